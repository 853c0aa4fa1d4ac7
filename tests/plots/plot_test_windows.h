// Closing what a plot test opened: plot windows and viewers, never the main
// window.
#pragma once

#include <gtk/gtk.h>

#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "plots/plotwin_record.h"
#include "tests/support/test_support.h"
#include "windows/viewers.h"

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
