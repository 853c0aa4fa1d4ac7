// Closing what a plot test opened: plot windows and viewers, never the main
// window.
#pragma once

#include <gtk/gtk.h>

#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

// True when some pixel of the image within r of (px, py) is one that want
// (called with its red, green and blue) accepts.
inline bool pixel_near(GdkPixbuf *pb, int px, int py, int r, bool (*want)(const guchar *rgb)) {
  int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  const guchar *pix = gdk_pixbuf_read_pixels(pb);
  for (int y = py - r; y <= py + r; y++)
    for (int x = px - r; x <= px + r; x++) {
      if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(pb) || y >= gdk_pixbuf_get_height(pb))
        continue;
      if (want(pix + y * stride + x * n))
        return true;
    }
  return false;
}

// The item of a menu (a plot window's popup) with the label, or NULL.
inline GtkWidget *menu_item_labelled(GtkWidget *menu, const char *label) {
  GtkWidget *found = nullptr;
  GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = kids; l != nullptr; l = l->next)
    if (GTK_IS_MENU_ITEM(l->data) &&
        g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), label) == 0)
      found = GTK_WIDGET(l->data);
  g_list_free(kids);
  return found;
}

inline void close_plot_and_viewer_windows() {
  // held while others go: destroying one window may take its children with it
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next)
    g_object_ref(l->data);
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (gtk_widget_in_destruction(w))
      continue;
    auto *vwin = static_cast<ViewerWindow *>(g_object_get_data(G_OBJECT(w), "vwin"));
    if (plot_from_shell(w) != nullptr || (vwin != nullptr && vwin != mdata))
      gtk_widget_destroy(w);
  }
  g_list_free_full(tops, g_object_unref);
  pump_events();
}
