// A selector window for list tests: a dataset of a few series made the one in use, the left
// list filled as the dialog fills it, a dependent-variable entry with its Choose button and the
// right-hand lists of the code, all in real widgets; and helpers that drive them as a user does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "commands/library.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "selector/varlists.h"
#include "tests/support/test_support.h"

#include "vemzo/dataset.h"

using Row = std::tuple<int, int, std::string>;

// Rows (series, lag, name) of a list view.
inline std::vector<Row> view_rows(GtkWidget *view) {
  std::vector<Row> rows;
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
       ok = gtk_tree_model_iter_next(model, &it)) {
    int v = 0;
    int k = 0;
    char *s = nullptr;
    gtk_tree_model_get(model, &it, COL_ID, &v, COL_LAG, &k, COL_NAME, &s, -1);
    rows.emplace_back(v, k, s != nullptr ? s : "");
    g_free(s);
  }
  return rows;
}

// The names shown by a list view, top to bottom.
inline std::vector<std::string> view_names(GtkWidget *view) {
  std::vector<std::string> names;
  for (const Row &r : view_rows(view)) {
    names.push_back(std::get<2>(r));
  }
  return names;
}

// Column 3 (the restriction status) of every row of a status list.
inline std::vector<std::string> view_flags(GtkWidget *view) {
  std::vector<std::string> flags;
  for (int i = 0, n = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)),
                                                     nullptr);
       i < n; i++) {
    char *s = nullptr;
    tree_view_get_string(GTK_TREE_VIEW(view), i, COL_FLAG, &s);
    flags.push_back(s != nullptr ? s : "");
    g_free(s);
  }
  return flags;
}

// Selects exactly the rows whose names are given.
inline void select_by_name(GtkWidget *view, const std::vector<std::string> &names) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  gtk_tree_selection_unselect_all(sel);
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
       ok = gtk_tree_model_iter_next(model, &it)) {
    char *s = nullptr;
    gtk_tree_model_get(model, &it, COL_NAME, &s, -1);
    for (const std::string &n : names) {
      if (s != nullptr && n == s) {
        gtk_tree_selection_select_iter(sel, &it);
      }
    }
    g_free(s);
  }
}

inline std::vector<std::string> selected_names(GtkWidget *view) {
  std::vector<std::string> names;
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
       ok = gtk_tree_model_iter_next(model, &it)) {
    if (gtk_tree_selection_iter_is_selected(sel, &it)) {
      char *s = nullptr;
      gtk_tree_model_get(model, &it, COL_NAME, &s, -1);
      names.push_back(s != nullptr ? s : "");
      g_free(s);
    }
  }
  return names;
}

namespace varlists_detail {

inline void collect(GtkWidget *w, gpointer data) {
  auto *out = static_cast<std::vector<GtkWidget *> *>(data);
  out->push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    gtk_container_forall(GTK_CONTAINER(w), collect, data);
  }
}

} // namespace varlists_detail

// The widget inside top whose accessible name is name (of the type given, when given), or NULL.
inline GtkWidget *find_by_accessible_name(GtkWidget *top, const std::string &name,
                                          GType type = G_TYPE_INVALID) {
  std::vector<GtkWidget *> all;
  varlists_detail::collect(top, &all);
  for (GtkWidget *w : all) {
    if (type != G_TYPE_INVALID && !G_TYPE_CHECK_INSTANCE_TYPE(w, type)) {
      continue;
    }
    AtkObject *obj = gtk_widget_get_accessible(w);
    const char *n = obj != nullptr ? atk_object_get_name(obj) : nullptr;
    if (n != nullptr && name == n) {
      return w;
    }
  }
  return nullptr;
}

// A button press (type GDK_BUTTON_PRESS or GDK_2BUTTON_PRESS) of the given button over a row of
// a list view, delivered to the view as the window system would.
inline void press_on_row(GtkWidget *view, int row, unsigned button,
                         GdkEventType type = GDK_BUTTON_PRESS) {
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  GdkRectangle rect;
  gtk_tree_view_get_cell_area(GTK_TREE_VIEW(view), path,
                              gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0), &rect);
  gtk_tree_path_free(path);
  GdkEvent *ev = gdk_event_new(type);
  ev->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(GTK_TREE_VIEW(view))));
  ev->button.send_event = TRUE;
  ev->button.time = GDK_CURRENT_TIME;
  ev->button.x = rect.x + 5;
  ev->button.y = rect.y + rect.height / 2.0;
  ev->button.button = button;
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_pointer(seat));
  gtk_widget_event(view, ev);
  gdk_event_free(ev);
  pump_events();
}

// A key press delivered to a window.
inline void press_key(GtkWidget *window, guint keyval) {
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = keyval;
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(ev, gdk_seat_get_keyboard(seat));
  gtk_widget_event(window, ev);
  gdk_event_free(ev);
  pump_events();
}

// The items of the popup menu on screen (NULL-free; empty when none is up).
inline std::vector<GtkWidget *> popup_menu_items(GtkWidget **menu_out = nullptr) {
  std::vector<GtkWidget *> items;
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    GtkWidget *w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(w) ||
        gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP) {
      continue;
    }
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
    if (child == nullptr || !GTK_IS_MENU(child)) {
      continue;
    }
    if (menu_out != nullptr) {
      *menu_out = child;
    }
    GList *kids = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList *k = kids; k != nullptr; k = k->next) {
      items.push_back(GTK_WIDGET(k->data));
    }
    g_list_free(kids);
  }
  g_list_free(tops);
  return items;
}

inline std::string menu_item_label(GtkWidget *item) {
  const char *l = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  return l != nullptr ? l : "";
}

// Chooses a menu item as a click would: the menu closes and the item activates.
inline void choose_menu_item(GtkWidget *menu, GtkWidget *item) {
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
  pump_events();
}

// Names of the series the fixture's dataset holds, from series 1 on.
struct SeriesSpec {
  std::string name;
  std::vector<double> values;
};

// A new dataset (the caller destroys it) of nobs observations holding the series given, each
// filled by repeating its values, with the given structure.
inline Dataset *series_dataset(const std::vector<SeriesSpec> &series, int structure, int nobs) {
  Dataset *dset = create_new_dataset(1, nobs, 0);
  for (const SeriesSpec &s : series) {
    std::vector<double> x(nobs, 0.0);
    for (int t = 0; t < nobs && !s.values.empty(); t++) {
      x[t] = s.values[t % s.values.size()];
    }
    dataset_add_named_series(dset, s.name.c_str(), x.data());
  }
  dset->structure = structure;
  return dset;
}

class SelectorWindow {
public:
  // A dataset of nobs observations with the series given (values repeat to fill), made the one
  // in use, and a selector window for code ci with its lists.
  SelectorWindow(int ci, const std::vector<SeriesSpec> &series, int structure = DS_CROSS_SECTION,
                 int nobs = 8) {
    dset = series_dataset(series, structure, nobs);
    saved = dataset;
    dataset = dset;
    ci_ = ci;
  }

  // Builds the window; called by the test after it has set the remembered lists or flags it
  // wants the lists to start from.
  void build(bool second_list = false) {
    sr = new Selector();
    sr->ci = ci_;
    win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), "vemzo: list test");
    gtk_window_set_default_size(GTK_WINDOW(win), 560, 420);
    sr->dlg = win;
    GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
    gtk_container_add(GTK_CONTAINER(win), vbox);
    sr->table = gtk_table_new(1, 3, FALSE);
    GtkWidget *left = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    sr->lvars = var_list_box_new(GTK_BOX(left), sr, SR_LVARS);
    fill_left();

    if (selector_is_depvar_code(ci_)) {
      GtkWidget *label = gtk_label_new("Dependent variable");
      table_add_right(sr, label, 1);
      choose = pix_button("go-next-symbolic", "Choose");
      g_signal_connect(choose, "clicked", G_CALLBACK(set_dependent_var_callback), sr);
      table_add_mid(sr, choose);
      sr->depvar = gtk_entry_new();
      table_add_right(sr, sr->depvar, 1);
      table_add_vwedge(sr);
    }
    primary_rhs_varlist(sr);
    int midas_row = sr->row;
    if (second_list) {
      table_add_vwedge(sr);
      midas_row = sr->row;
      secondary_rhs_varlist(sr);
    }
    if (ci_ == CMD_MIDASREG) {
      // The left column split as the dialog splits it: the MIDAS series list below.
      int r = midas_row;
      alt_table_add_left(sr, left, 0, r);
      GtkWidget *left2 = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      sr->lvars2 = var_list_box_new(GTK_BOX(left2), sr, SR_LVARS2);
      GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars2)));
      GtkTreeIter it;
      for (const auto &g : midas_groups) {
        list_append_midas_var(store, &it, g.first, g.second);
      }
      alt_table_add_left(sr, left2, r + 1, sr->n_rows);
    } else {
      alt_table_add_left(sr, left, 0, sr->n_rows);
    }
    gtk_box_pack_start(GTK_BOX(vbox), sr->table, TRUE, TRUE, 0);
    gtk_widget_show_all(win);
    open_selector = sr;
    pump_events();
  }

  void fill_left() {
    GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars)));
    gtk_list_store_clear(store);
    GtkTreeIter it;
    for (int i = 0; i < dataset->series_count; i++) {
      if (list_show_var(sr, i, 0, nullptr)) {
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, COL_ID, i, COL_LAG, 0, COL_NAME, dataset->series_names[i],
                           -1);
      }
      if (i == 0) {
        list_append_named_lists(store, &it);
      }
    }
  }

  ~SelectorWindow() {
    if (open_selector == sr) {
      open_selector = nullptr;
    }
    if (win != nullptr) {
      gtk_widget_destroy(win);
    }
    delete sr;
    pump_events();
    dataset = saved;
    destroy_dataset(dset);
  }

  GtkWidget *button(const std::string &accessible_name) const {
    return find_by_accessible_name(win, accessible_name);
  }

  void click(const std::string &accessible_name) const {
    GtkWidget *b = button(accessible_name);
    ASSERT_NE(b, nullptr) << accessible_name;
    gtk_button_clicked(GTK_BUTTON(b));
    pump_events();
  }

  std::string depvar_text() const { return gtk_entry_get_text(GTK_ENTRY(sr->depvar)); }

  Dataset *dset = nullptr;
  Dataset *saved = nullptr;
  Selector *sr = nullptr;
  // MIDAS groups (first series, size) for the MIDAS series list of CMD_MIDASREG.
  std::vector<std::pair<int, int>> midas_groups;
  GtkWidget *win = nullptr;
  GtkWidget *choose = nullptr;

private:
  int ci_ = 0;
};

// Sets a remembered list to the given members (count first is added); an empty vector makes a
// remembered empty list.
inline void remember_list(int **plist, const std::vector<int> &members) {
  g_free(*plist);
  *plist = static_cast<int *>(g_malloc((members.size() + 1) * sizeof(int)));
  (*plist)[0] = static_cast<int>(members.size());
  for (size_t i = 0; i < members.size(); i++) {
    (*plist)[i + 1] = members[i];
  }
}

inline void forget_list(int **plist) {
  g_free(*plist);
  *plist = nullptr;
}
