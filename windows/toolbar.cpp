// Toolbars of viewer windows: the temporary Stop bar of a running script.
#include "windows/toolbar.h"

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include "commands/scripts.h"
#include "core/varlist.h"
#include "windows/viewers.h"

namespace {

// Takes w out of its box, keeping it alive under key on the box.
void take_out_of_box(GtkWidget *hbox, GtkWidget *w, const char *key) {
  if (w == nullptr || gtk_widget_get_parent(w) != hbox) {
    return;
  }
  // the box holds the reference while w is out, so a window closed meanwhile frees it
  g_object_ref(w);
  gtk_container_remove(GTK_CONTAINER(hbox), w);
  g_object_set_data_full(G_OBJECT(hbox), key, w, g_object_unref);
}

// Puts back what take_out_of_box kept under key and drops the extra reference.
void put_back_in_box(GtkWidget *hbox, const char *key, bool at_start, int padding) {
  auto *w = static_cast<GtkWidget *>(g_object_steal_data(G_OBJECT(hbox), key));
  if (w == nullptr) {
    return;
  }
  if (at_start) {
    gtk_box_pack_start(GTK_BOX(hbox), w, FALSE, FALSE, padding);
  } else {
    gtk_box_pack_end(GTK_BOX(hbox), w, FALSE, FALSE, padding);
  }
  g_object_unref(w);
}

void stop_clicked(GtkToolButton *, gpointer) {
  do_stop_script(nullptr, nullptr);
}

void destroy_child(GtkWidget *w, gpointer) {
  if (GTK_IS_SPINNER(w)) {
    gtk_spinner_stop(GTK_SPINNER(w));
  }
  gtk_widget_destroy(w);
}

} // namespace

void vwin_add_tmpbar(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->window == nullptr || vwin->vbox == nullptr) {
    return;
  }
  auto *hbox = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->window), "top-hbox"));
  if (hbox != nullptr) {
    take_out_of_box(hbox, vwin->mbar, "kept-mbar");
    take_out_of_box(hbox, vwin->finder, "kept-finder");
    take_out_of_box(hbox, static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(hbox), "winlist")),
                    "kept-winlist");
  } else {
    hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g_object_set_data(G_OBJECT(vwin->window), "top-hbox", hbox);
    gtk_box_pack_start(GTK_BOX(vwin->vbox), hbox, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(vwin->vbox), hbox, 0);
  }

  GtkWidget *bar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(bar), GTK_TOOLBAR_ICONS);
  GtkWidget *img = gtk_image_new_from_icon_name("process-stop", GTK_ICON_SIZE_SMALL_TOOLBAR);
  GtkToolItem *stop = gtk_tool_button_new(img, _("Stop"));
  gtk_tool_item_set_tooltip_text(stop, _("Stop"));
  gtk_widget_set_name(GTK_WIDGET(stop), "stop-button");
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(stop)), _("Stop"));
  g_signal_connect(stop, "clicked", G_CALLBACK(stop_clicked), nullptr);
  gtk_toolbar_insert(GTK_TOOLBAR(bar), stop, 0);
  gtk_box_pack_start(GTK_BOX(hbox), bar, FALSE, FALSE, 5);

  GtkWidget *spinner = vwin_start_wait(vwin);
  if (spinner != nullptr) {
    gtk_box_pack_end(GTK_BOX(hbox), spinner, FALSE, FALSE, 5);
  }
  gtk_widget_show_all(hbox);
  if (spinner != nullptr) {
    gtk_spinner_start(GTK_SPINNER(spinner));
  }
  while (gtk_events_pending()) {
    gtk_main_iteration();
  }
}

void vwin_reinstate_toolbar(ViewerWindow *vwin) {
  if (vwin == nullptr || vwin->window == nullptr) {
    return;
  }
  auto *hbox = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(vwin->window), "top-hbox"));
  if (hbox == nullptr) {
    return;
  }
  gtk_container_foreach(GTK_CONTAINER(hbox), destroy_child, nullptr);
  put_back_in_box(hbox, "kept-mbar", true, 0);
  put_back_in_box(hbox, "kept-winlist", false, 0);
  put_back_in_box(hbox, "kept-finder", false, 5);
  gtk_widget_show_all(hbox);
}

// Not built yet: the tables and the builders follow.
GtkIconSize toolbar_icon_size = GTK_ICON_SIZE_MENU;
const ToolbarItem viewbar_items[] = {{"Copy", "gtk-copy", nullptr, 6}};
const int n_viewbar_items = 1;
const ToolbarItem mainbar_items[] = {{"new script", "gtk-edit", nullptr, 0}};
const int n_mainbar_items = 1;
void vemzo_stock_icons_init(void) {}
const char *vemzo_icon_name(const char *stock_id) {
  return stock_id;
}
bool vemzo_stock_icon_registered(const char *) {
  return false;
}
GtkWidget *vemzo_stock_image(const char *stock_id, GtkIconSize size) {
  return gtk_image_new_from_icon_name(stock_id, size);
}
GtkWidget *vemzo_toolbar_new(GtkWidget *) {
  return gtk_toolbar_new();
}
void vemzo_tool_item_set_tip(GtkWidget *item, const ToolbarItem *tool) {
  gtk_widget_set_tooltip_text(item, _(tool->tooltip));
}
void vemzo_tooltips_add(GtkWidget *w, const char *text) {
  gtk_widget_set_tooltip_text(w, text);
}
GtkToolItem *vemzo_toolbar_insert(GtkWidget *, const ToolbarItem *, ToolCallback, void *, int) {
  return nullptr;
}
GtkToolItem *vwin_toolbar_insert(const ToolbarItem *, ToolCallback, GtkWidget *, ViewerWindow *,
                                 int) {
  return nullptr;
}
ToolCallback tool_item_get_callback(ToolCallback, int, ViewerWindow *, bool, bool, bool, bool) {
  return nullptr;
}
void vwin_add_viewbar(ViewerWindow *, unsigned) {}
void vwin_pack_toolbar(ViewerWindow *) {}
GtkWidget *build_text_popup(ViewerWindow *) {
  return gtk_menu_new();
}
gboolean text_popup_handler(GtkWidget *, GdkEventButton *, gpointer) {
  return FALSE;
}
void add_mainwin_toolbar(GtkWidget *) {}
