// Driving the grid of a sheet window as a user would: keys sent through the
// window, clicks on cells, menu items found by their action, cell texts read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "tests/support/test_support.h"
#include "tests/windows/viewer_keys.h"

// The first widget inside w (w included) that pred accepts, or NULL.
inline GtkWidget *find_descendant(GtkWidget *w, const std::function<bool(GtkWidget *)> &pred) {
  if (w == nullptr) {
    return nullptr;
  }
  if (pred(w)) {
    return w;
  }
  GtkWidget *found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l != nullptr && found == nullptr; l = l->next) {
      found = find_descendant(GTK_WIDGET(l->data), pred);
    }
    g_list_free(kids);
  }
  if (found == nullptr && GTK_IS_MENU_ITEM(w)) {
    found = find_descendant(gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)), pred);
  }
  return found;
}

inline GtkTreeView *sheet_view(GtkWidget *window) {
  return GTK_TREE_VIEW(find_descendant(window, [](GtkWidget *w) { return GTK_IS_TREE_VIEW(w); }));
}

// The menu item of the window's menu bar whose action is named action.
inline GtkWidget *sheet_menu_item(GtkWidget *window, const char *action) {
  return find_descendant(window, [action](GtkWidget *w) {
    if (!GTK_IS_MENU_ITEM(w) || !GTK_IS_ACTIVATABLE(w)) {
      return false;
    }
    GtkAction *a = gtk_activatable_get_related_action(GTK_ACTIVATABLE(w));
    return a != nullptr && std::string(gtk_action_get_name(a)) == action;
  });
}

inline bool menu_action_sensitive(GtkWidget *window, const char *action) {
  GtkWidget *item = sheet_menu_item(window, action);
  GtkAction *a =
      item != nullptr ? gtk_activatable_get_related_action(GTK_ACTIVATABLE(item)) : nullptr;
  return a != nullptr && gtk_action_is_sensitive(a);
}

// Chooses the menu item as a click on it would.
inline bool activate_menu_action(GtkWidget *window, const char *action) {
  GtkWidget *item = sheet_menu_item(window, action);
  if (item == nullptr) {
    return false;
  }
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  pump_events();
  return true;
}

inline std::string cell_text(GtkWidget *window, int row, int col) {
  GtkTreeModel *m = gtk_tree_view_get_model(sheet_view(window));
  GtkTreeIter it;
  if (!gtk_tree_model_iter_nth_child(m, &it, nullptr, row)) {
    return "<no row>";
  }
  char *t = nullptr;
  gtk_tree_model_get(m, &it, col, &t, -1);
  std::string s = t != nullptr ? t : "";
  g_free(t);
  return s;
}

inline int sheet_rows(GtkWidget *window) {
  return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(sheet_view(window)), nullptr);
}

// The title a column's header shows.
inline std::string column_title(GtkWidget *window, int col) {
  GtkTreeViewColumn *c = gtk_tree_view_get_column(sheet_view(window), col);
  GtkWidget *label = c != nullptr
                         ? find_descendant(gtk_tree_view_column_get_button(c),
                                           [](GtkWidget *w) { return GTK_IS_LABEL(w) != FALSE; })
                         : nullptr;
  return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "<no column>";
}

inline void cursor_of(GtkWidget *window, int *row, int *col) {
  GtkTreePath *path = nullptr;
  GtkTreeViewColumn *c = nullptr;
  gtk_tree_view_get_cursor(sheet_view(window), &path, &c);
  *row = path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
  GList *cols = gtk_tree_view_get_columns(sheet_view(window));
  *col = c != nullptr ? g_list_index(cols, c) : -1;
  g_list_free(cols);
  if (path != nullptr) {
    gtk_tree_path_free(path);
  }
}

// Types text into the focused widget of window, one key a character, then
// the final key (0: none).
inline void type_keys(GtkWidget *window, const std::string &text, guint final_key) {
  for (char c : text) {
    send_key(window, gdk_unicode_to_keyval(static_cast<guchar>(c)));
    pump_events();
  }
  if (final_key != 0) {
    send_key(window, final_key);
    pump_events();
  }
}

// A left click on cell (row, col) of the sheet's view.
inline void click_cell(GtkWidget *window, int row, int col) {
  GtkTreeView *view = sheet_view(window);
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle rect;
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, col), &rect);
  gtk_tree_path_free(path);
  GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
  ev->button.send_event = TRUE;
  ev->button.time = GDK_CURRENT_TIME;
  ev->button.x = rect.x + rect.width / 2.0;
  ev->button.y = rect.y + rect.height / 2.0;
  ev->button.button = 1;
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  gtk_widget_event(GTK_WIDGET(view), ev);
  gdk_event_free(ev);
  pump_events();
}
