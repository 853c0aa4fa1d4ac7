// Tree-view helpers: the list box of list windows with its sort rules,
// selection modes and handlers, and the selection, cell and row helpers.
#include "core/treeutils.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include <vemzo/dataset.h>
#include <vemzo/strings.h>

#include "commands/gui_plots.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/vemzo.h"
#include "data/datafiles.h"
#include "data/dbread.h"
#include "data/dbwin.h"
#include "windows/finder.h"
#include "windows/viewers.h"

namespace {

// The rule for the constant: with the toolkit reversing results in a
// descending sort, it stays on top in both orders.
bool constant_order(GtkTreeModel *model, int ida, int idb, int *ret) {
  GtkSortType order = GTK_SORT_ASCENDING;
  gint col = 0;
  gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(model), &col, &order);
  if (ida == 0) {
    *ret = (order == GTK_SORT_DESCENDING) ? 1 : 0;
    return true;
  }
  if (idb == 0) {
    *ret = (order == GTK_SORT_DESCENDING) ? 0 : 1;
    return true;
  }
  return false;
}

// The constant (series 0) never joins the main list's selection.
gboolean main_list_select(GtkTreeSelection *, GtkTreeModel *model, GtkTreePath *path, gboolean,
                          gpointer) {
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter(model, &iter, path)) {
    return FALSE;
  }
  return tree_row_id(model, &iter) != 0;
}

bool is_db_list(int role) {
  return role == ROLE_NATIVE_DB || role == ROLE_RATS_DB || role == ROLE_PCGIVE_DB ||
         role == ROLE_REMOTE_DB;
}

bool is_pkg_list(int role) {
  return role == ROLE_LOCAL_PACKAGES || role == ROLE_SERVER_PACKAGES;
}

// A toggle cell that is off turns on; one that is on stays on.
void bool_col_toggled(GtkCellRendererToggle *, gchar *path, GtkTreeView *view) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(model, &iter, path)) {
    return;
  }
  int col = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "boolcol"));
  gboolean on = FALSE;
  gtk_tree_model_get(model, &iter, col, &on, -1);
  if (!on) {
    if (GTK_IS_LIST_STORE(model)) {
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, col, TRUE, -1);
    } else {
      gtk_tree_store_set(GTK_TREE_STORE(model), &iter, col, TRUE, -1);
    }
  }
}

// Database lists keep the selection to one frequency: that of the selected
// row highest in the list.
void db_selection_changed(GtkTreeSelection *sel, ViewerWindow *vwin) {
  int id = 0;
  int n = tree_selection_count(sel, &id);
  if (n == 1) {
    GList *rows = gtk_tree_selection_get_selected_rows(sel, nullptr);
    vwin->active_var = tree_path_get_row_number(static_cast<GtkTreePath *>(rows->data));
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return;
  }
  if (n < 2) {
    return;
  }
  GtkTreeModel *model = nullptr;
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  char first = '\0';
  for (GList *l = rows; l != nullptr; l = l->next) {
    GtkTreeIter iter;
    auto *path = static_cast<GtkTreePath *>(l->data);
    if (!gtk_tree_model_get_iter(model, &iter, path)) {
      continue;
    }
    char *freq = nullptr;
    gtk_tree_model_get(model, &iter, 2, &freq, -1);
    char c = freq != nullptr ? freq[0] : '\0';
    g_free(freq);
    if (l == rows) {
      first = c;
    } else if (c != first) {
      gtk_tree_selection_unselect_path(sel, path);
    }
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
}

// The row (top-level number) under the pointer, or -1.
int row_at_pointer(GtkWidget *view, double x, double y, GtkTreePath **ppath) {
  GtkTreePath *path = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), static_cast<gint>(x),
                                     static_cast<gint>(y), &path, nullptr, nullptr, nullptr)) {
    return -1;
  }
  int row = tree_path_get_row_number(path);
  if (ppath != nullptr) {
    *ppath = path;
  } else {
    gtk_tree_path_free(path);
  }
  return row;
}

// The rows of the main list whose series numbers lie in [v1, v2], selected
// in place of the current selection.
void select_series_range(GtkTreeView *view, int v1, int v2) {
  GtkTreeSelection *sel = gtk_tree_view_get_selection(view);
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  gtk_tree_selection_unselect_all(sel);
  GtkTreeIter iter;
  gboolean ok = gtk_tree_model_get_iter_first(model, &iter);
  while (ok) {
    int id = tree_row_id(model, &iter);
    if (id >= v1 && id <= v2) {
      gtk_tree_selection_select_iter(sel, &iter);
    }
    ok = gtk_tree_model_iter_next(model, &iter);
  }
}

// The MIDAS group around series v: its first and last members. FALSE when v
// has no MIDAS period.
bool midas_group(int v, int *first, int *last) {
  int m = series_get_midas_period(dataset, v);
  if (m <= 0) {
    return false;
  }
  auto member = [&](int j) { return series_get_midas_period(dataset, j) == m + v - j; };
  int j1 = v;
  if (!series_is_midas_anchor(dataset, v)) {
    while (j1 > 1 && member(j1 - 1)) {
      j1--;
      if (series_is_midas_anchor(dataset, j1)) {
        break;
      }
    }
  }
  int j2 = v;
  while (j2 < dataset->series_count - 1 && member(j2 + 1) &&
         series_get_midas_period(dataset, j2 + 1) != 0) {
    j2++;
  }
  *first = j1;
  *last = j2;
  return true;
}

// The row of tree path "row" of the view's model.
bool iter_for_row(GtkTreeView *view, int row, GtkTreeModel **pmodel, GtkTreeIter *iter) {
  GtkTreeModel *model = gtk_tree_view_get_model(view);
  if (model == nullptr || row < 0) {
    return false;
  }
  char path[32];
  g_snprintf(path, sizeof path, "%d", row);
  if (!gtk_tree_model_get_iter_from_string(model, iter, path)) {
    return false;
  }
  *pmodel = model;
  return true;
}

void add_selected_id(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer data) {
  auto **plist = static_cast<int **>(data);
  if (*plist != nullptr) {
    if (vemzo_list_append_term(plist, tree_row_id(model, iter)) == nullptr) {
      vemzo_list_free(*plist);
      *plist = nullptr;
    }
  }
}

gint presort_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p) {
  char *sa = nullptr;
  char *sb = nullptr;
  gtk_tree_model_get(model, a, 0, &sa, -1);
  gtk_tree_model_get(model, b, 0, &sb, -1);
  char *la = g_ascii_strdown(sa != nullptr ? sa : "", -1);
  char *lb = g_ascii_strdown(sb != nullptr ? sb : "", -1);
  int ret = strcmp(la, lb);
  if (ret == 0 && p != nullptr) {
    *static_cast<int *>(p) = 1;
  }
  g_free(la);
  g_free(lb);
  g_free(sa);
  g_free(sb);
  return ret;
}

} // namespace

int tree_row_id(GtkTreeModel *model, GtkTreeIter *iter) {
  char *s = nullptr;
  gtk_tree_model_get(model, iter, 0, &s, -1);
  int id = s != nullptr ? atoi(s) : 0;
  g_free(s);
  return id;
}

void not_available_yet(const char *what) {
  warnbox_printf(_("%s is not available yet"), what);
}

gint list_id_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer) {
  int ida = tree_row_id(model, a);
  int idb = tree_row_id(model, b);
  int ret = 0;
  if (constant_order(model, ida, idb, &ret)) {
    return ret;
  }
  return ida - idb;
}

gint list_alpha_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p) {
  int ida = tree_row_id(model, a);
  int idb = tree_row_id(model, b);
  int ret = 0;
  if (constant_order(model, ida, idb, &ret)) {
    return ret;
  }
  int col = GPOINTER_TO_INT(p);
  char *sa = nullptr;
  char *sb = nullptr;
  gtk_tree_model_get(model, a, col, &sa, -1);
  gtk_tree_model_get(model, b, col, &sb, -1);
  ret = strcmp(sa != nullptr ? sa : "", sb != nullptr ? sb : "");
  g_free(sa);
  g_free(sb);
  return ret;
}

gint db_series_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p) {
  GtkSortType order = GTK_SORT_ASCENDING;
  gint col = 0;
  gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(model), &col, &order);
  if (order == GTK_SORT_DESCENDING) {
    // Reversed by the toolkit, the comparison of places gives the
    // database's own order back; no arrow claims a name order then.
    if (p != nullptr) {
      gtk_tree_view_column_set_sort_indicator(GTK_TREE_VIEW_COLUMN(p), FALSE);
    }
    int pa = 0;
    int pb = 0;
    gtk_tree_model_get(model, a, 3, &pa, -1);
    gtk_tree_model_get(model, b, 3, &pb, -1);
    return pb - pa;
  }
  if (p != nullptr) {
    gtk_tree_view_column_set_sort_indicator(GTK_TREE_VIEW_COLUMN(p), TRUE);
  }
  char *sa = nullptr;
  char *sb = nullptr;
  gtk_tree_model_get(model, a, 0, &sa, -1);
  gtk_tree_model_get(model, b, 0, &sb, -1);
  int ret = strcmp(sa != nullptr ? sa : "", sb != nullptr ? sb : "");
  g_free(sa);
  g_free(sb);
  return ret;
}

int tree_path_get_row_number(GtkTreePath *path) {
  gint depth = 0;
  gint *idx = gtk_tree_path_get_indices_with_depth(path, &depth);
  return (idx != nullptr && depth > 0) ? idx[0] : 0;
}

gboolean tree_model_get_iter_last(GtkTreeModel *model, GtkTreeIter *iter) {
  int n = gtk_tree_model_iter_n_children(model, nullptr);
  if (n == 0) {
    return FALSE;
  }
  return gtk_tree_model_iter_nth_child(model, iter, nullptr, n - 1);
}

int tree_model_count_rows(GtkTreeModel *model) {
  return gtk_tree_model_iter_n_children(model, nullptr);
}

gboolean tree_model_iter_prev(GtkTreeModel *model, GtkTreeIter *iter) {
  GtkTreeIter tmp = *iter;
  if (!gtk_tree_model_iter_previous(model, &tmp)) {
    return FALSE;
  }
  *iter = tmp;
  return TRUE;
}

int tree_selection_count(GtkTreeSelection *selection, int *id) {
  if (selection == nullptr) {
    return 0;
  }
  int n = gtk_tree_selection_count_selected_rows(selection);
  if (n == 1 && id != nullptr) {
    GtkTreeModel *model = nullptr;
    GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
    GtkTreeIter iter;
    if (rows != nullptr &&
        gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(rows->data))) {
      *id = tree_row_id(model, &iter);
    }
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  }
  return n;
}

int vwin_selection_count(ViewerWindow *vwin, int *id) {
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return 0;
  }
  return tree_selection_count(gtk_tree_view_get_selection(GTK_TREE_VIEW(vwin->listbox)), id);
}

int *main_window_selection_as_list(void) {
  if (mdata == nullptr || mdata->listbox == nullptr) {
    return nullptr;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(mdata->listbox));
  if (gtk_tree_selection_count_selected_rows(sel) == 0) {
    return nullptr;
  }
  int *list = vemzo_list_new(0);
  if (list == nullptr) {
    return nullptr;
  }
  // The foreach walks the rows in the list's order, children after their parent.
  gtk_tree_selection_selected_foreach(sel, add_selected_id, &list);
  return list;
}

char *series_list_to_string(const int *list) {
  if (list == nullptr) {
    return nullptr;
  }
  std::string s;
  for (int i = 1; i <= list[0]; i++) {
    int v = list[i];
    if (dataset != nullptr && v >= 0 && v < dataset->series_count) {
      s += ' ';
      s += dataset->series_names[v];
    }
  }
  return g_strdup(s.c_str());
}

char *main_window_selection_as_string(void) {
  int *list = main_window_selection_as_list();
  if (list == nullptr) {
    return nullptr;
  }
  char *s = series_list_to_string(list);
  vemzo_list_free(list);
  return s;
}

void presort_treelist(ViewerWindow *vwin, int *dups) {
  if (dups != nullptr) {
    *dups = 0;
  }
  if (vwin == nullptr || vwin->listbox == nullptr) {
    return;
  }
  GtkTreeSortable *s = GTK_TREE_SORTABLE(gtk_tree_view_get_model(GTK_TREE_VIEW(vwin->listbox)));
  gtk_tree_sortable_set_sort_func(s, 0, presort_compare, dups, nullptr);
  gtk_tree_sortable_set_sort_column_id(s, 0, GTK_SORT_ASCENDING);
}

void set_main_colheads_clickable(gboolean on) {
  if (mdata == nullptr || mdata->listbox == nullptr) {
    return;
  }
  gtk_tree_view_set_headers_clickable(GTK_TREE_VIEW(mdata->listbox), on);
  if (!on) {
    gtk_widget_grab_focus(mdata->listbox);
  }
}

void tree_view_get_bool(GtkTreeView *view, int row, int col, gboolean *val) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (iter_for_row(view, row, &model, &iter)) {
    gtk_tree_model_get(model, &iter, col, val, -1);
  }
}

void tree_view_get_int(GtkTreeView *view, int row, int col, int *val) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (iter_for_row(view, row, &model, &iter)) {
    gtk_tree_model_get(model, &iter, col, val, -1);
  }
}

void tree_view_get_string(GtkTreeView *view, int row, int col, char **val) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (iter_for_row(view, row, &model, &iter)) {
    gtk_tree_model_get(model, &iter, col, val, -1);
  }
}

void list_store_set_string(GtkTreeView *view, int row, int col, const char *val) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (iter_for_row(view, row, &model, &iter) && GTK_IS_LIST_STORE(model)) {
    gtk_list_store_set(GTK_LIST_STORE(model), &iter, col, val, -1);
  }
}

void tree_store_set_string(GtkTreeView *view, int row, int col, const char *val) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (iter_for_row(view, row, &model, &iter) && GTK_IS_TREE_STORE(model)) {
    gtk_tree_store_set(GTK_TREE_STORE(model), &iter, col, val, -1);
  }
}

void my_gtk_entry_append_text(GtkEntry *entry, const char *text) {
  std::string s = gtk_entry_get_text(entry);
  s += text;
  gtk_entry_set_text(entry, s.c_str());
  gtk_editable_set_position(GTK_EDITABLE(entry), -1);
}

// An open edit dialog that waits for series gets the clicked one: its ID
// after a space in an ID entry, its name appended to a name entry, or its
// name at the cursor of a text.
static void feed_edit_dialog(int id) {
  const char *name = series_get_name(dataset, id);
  if (GtkWidget *e = get_active_edit_id(); e != nullptr && GTK_IS_ENTRY(e)) {
    const char *cur = gtk_entry_get_text(GTK_ENTRY(e));
    char *s = g_strdup_printf(cur != nullptr && *cur != '\0' ? " %d" : "%d", id);
    my_gtk_entry_append_text(GTK_ENTRY(e), s);
    g_free(s);
  } else if (GtkWidget *e = get_active_edit_name(); e != nullptr && GTK_IS_ENTRY(e)) {
    if (name != nullptr) {
      my_gtk_entry_append_text(GTK_ENTRY(e), name);
    }
  } else if (GtkWidget *e = get_active_edit_text(); e != nullptr && GTK_IS_TEXT_VIEW(e)) {
    if (name != nullptr) {
      gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(e)), name, -1);
    }
  }
}

gboolean main_varclick(GtkWidget *widget, GdkEventButton *event, ViewerWindow *vwin) {
  if (dataset == nullptr || dataset->series_count == 0 || dataset->obs_count == 0) {
    return TRUE;
  }
  GtkTreePath *path = nullptr;
  int row = row_at_pointer(widget, event->x, event->y, &path);
  if (row < 0) {
    return FALSE;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
  GtkTreeIter iter;
  int id = 0;
  if (gtk_tree_model_get_iter(model, &iter, path)) {
    id = tree_row_id(model, &iter);
  }
  gtk_tree_path_free(path);
  if (id == 0) {
    return TRUE; // the constant cannot be clicked into the selection
  }
  g_object_set_data(G_OBJECT(widget), "active_row", GINT_TO_POINTER(row));
  vwin->active_var = id;

  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    int first = 0;
    int last = 0;
    if (midas_group(id, &first, &last) && last > first) {
      select_series_range(GTK_TREE_VIEW(widget), first, last);
      return TRUE;
    }
  }
  feed_edit_dialog(id);
  return FALSE; // the normal selection follows
}

gboolean catch_listbox_key(GtkWidget *, GdkEventKey *event, ViewerWindow *vwin) {
  guint key = event->keyval;
  bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  bool is_main = vwin->role == ROLE_MAIN_WINDOW;
  if (key == GDK_KEY_q) {
    if (!is_main) {
      gtk_widget_destroy(vwin_toplevel(vwin));
    }
    return TRUE;
  }
  if (key == GDK_KEY_f || key == GDK_KEY_g) {
    if (is_main && data_status == 0) {
      return TRUE;
    }
    if (ctrl) {
      if (key == GDK_KEY_f) {
        listbox_find(nullptr, vwin);
      } else {
        listbox_find_again(nullptr, vwin);
      }
      return TRUE;
    }
  }
  return FALSE;
}

void listbox_select_row(GtkTreeSelection *selection, ViewerWindow *vwin) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    vwin->active_var = tree_path_get_row_number(path);
    gtk_tree_path_free(path);
  }
}

gboolean listbox_double_click(GtkWidget *widget, GdkEventButton *event, ViewerWindow *vwin) {
  if (event->type != GDK_2BUTTON_PRESS || event->button != 1) {
    return FALSE;
  }
  if (vwin->role == ROLE_MAIN_WINDOW) {
    if (dataset != nullptr && dataset->series_count > 0) {
      display_var();
    }
  } else if (vwin->role == ROLE_DATA_FILES) {
    browser_open_data(widget, vwin);
  } else if (vwin->role == ROLE_SCRIPT_FILES) {
    // opening a script closes the browser: nothing may touch the list after it
    browser_open_ps(widget, vwin);
    return TRUE;
  } else if (vwin->role == ROLE_LOCAL_DATABASES) {
    // so does opening a database from the databases browser
    open_db_index(widget, vwin);
    return TRUE;
  } else if (vwin->role >= ROLE_NATIVE_DB && vwin->role <= ROLE_REMOTE_DB) {
    display_db_series(vwin);
  } else {
    not_available_yet(_("Opening the item of this list"));
  }
  return FALSE;
}

gboolean listbox_drag(GtkWidget *widget, GdkEventMotion *event, ViewerWindow *) {
  static int lastrow = -1;
  GdkModifierType state = static_cast<GdkModifierType>(event->state);
  double x = event->x;
  double y = event->y;
  if (event->is_hint) {
    gint ix = 0;
    gint iy = 0;
    widget_get_pointer_info(widget, &ix, &iy, &state);
    x = ix;
    y = iy;
  }
  if (!(state & GDK_BUTTON1_MASK)) {
    return FALSE;
  }
  int row = row_at_pointer(widget, x, y, nullptr);
  if (row < 0 || row == lastrow) {
    return FALSE;
  }
  int anchor = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "active_row"));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
  char p1[32];
  char p2[32];
  g_snprintf(p1, sizeof p1, "%d", MIN(anchor, row));
  g_snprintf(p2, sizeof p2, "%d", MAX(anchor, row));
  GtkTreePath *start = gtk_tree_path_new_from_string(p1);
  GtkTreePath *end = gtk_tree_path_new_from_string(p2);
  gtk_tree_selection_unselect_all(sel);
  gtk_tree_selection_select_range(sel, start, end);
  gtk_tree_path_free(start);
  gtk_tree_path_free(end);
  lastrow = row;
  return FALSE;
}

void vwin_add_list_box(ViewerWindow *vwin, GtkBox *box, int columns, int hidden, GType *types,
                       const char **titles, int tree) {
  GtkTreeModel *store;
  if (tree) {
    store = GTK_TREE_MODEL(gtk_tree_store_newv(columns, types));
  } else {
    store = GTK_TREE_MODEL(gtk_list_store_newv(columns, types));
  }
  GtkWidget *view = gtk_tree_view_new_with_model(store);
  g_object_unref(store);
  vwin->listbox = view;

  bool is_main = vwin->role == ROLE_MAIN_WINDOW;
  bool is_pkg = is_pkg_list(vwin->role);
  bool is_db = is_db_list(vwin->role);

  GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
  g_object_set(renderer, "ypad", 0, nullptr);
  GtkCellRenderer *ellipsized = nullptr;
  if (is_pkg || is_db) {
    ellipsized = gtk_cell_renderer_text_new();
    g_object_set(ellipsized, "ypad", 0, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  }

  int visible = columns - hidden;
  for (int i = 0; i < visible; i++) {
    GtkTreeViewColumn *column;
    if (types[i] == G_TYPE_BOOLEAN) {
      GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
      column = gtk_tree_view_column_new_with_attributes(_(titles[i]), toggle, "active", i, nullptr);
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, 50);
      GtkWidget *main_widget = vwin->window != nullptr ? vwin->window : view;
      g_object_set_data(G_OBJECT(main_widget), "boolcol", GINT_TO_POINTER(i));
      g_object_set_data(G_OBJECT(view), "boolcol", GINT_TO_POINTER(i));
      g_signal_connect(toggle, "toggled", G_CALLBACK(bool_col_toggled), view);
    } else {
      bool ell = ellipsized != nullptr && ((is_pkg && i >= 3) || (is_db && i >= 1));
      column = gtk_tree_view_column_new_with_attributes(_(titles[i]), ell ? ellipsized : renderer,
                                                        "text", i, nullptr);
      if (ell) {
        const char *tmpl =
            (is_pkg && i == 3)
                ? " Firstname Longsurname-Xy "
                : "   Industrial Production: Equipment: Business Equipment, 2017=100    ";
        gtk_tree_view_column_set_min_width(column, get_string_width(tmpl));
      }
    }
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    if (is_pkg && i == 1) {
      gtk_tree_view_column_set_resizable(column, TRUE);
      continue;
    }
    gtk_tree_view_column_set_sort_column_id(column, i);
    if (!is_main) {
      gtk_tree_view_column_set_resizable(column, TRUE);
    } else if (i == 1 || i == 2) {
      gtk_tree_view_column_set_sort_indicator(column, TRUE);
    }
    if (is_db && i == 0) {
      gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), 0, db_series_compare, column,
                                      nullptr);
    }
  }
  for (int i = visible; i < columns; i++) {
    GtkTreeViewColumn *column =
        gtk_tree_view_column_new_with_attributes(nullptr, renderer, "text", i, nullptr);
    gtk_tree_view_column_set_visible(column, FALSE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  }

  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  if (is_main) {
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
    gtk_tree_selection_set_select_function(sel, main_list_select, nullptr, nullptr);
    gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(listbox_drag), vwin);
  } else if (is_db) {
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
    g_signal_connect(sel, "changed", G_CALLBACK(db_selection_changed), vwin);
  } else {
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
    g_signal_connect(sel, "changed", G_CALLBACK(listbox_select_row), vwin);
  }
  g_signal_connect(view, "key-press-event", G_CALLBACK(catch_listbox_key), vwin);
  g_signal_connect(view, "button-press-event", G_CALLBACK(listbox_double_click), vwin);

  if (is_main) {
    GtkTreeSortable *sortable = GTK_TREE_SORTABLE(store);
    gtk_tree_sortable_set_sort_func(sortable, 0, list_id_compare, nullptr, nullptr);
    gtk_tree_sortable_set_sort_func(sortable, 1, list_alpha_compare, GINT_TO_POINTER(1), nullptr);
    gtk_tree_sortable_set_sort_func(sortable, 2, list_alpha_compare, GINT_TO_POINTER(2), nullptr);
  }

  GtkWidget *scroller = pack_in_scroller(box, view);
  gtk_widget_show(view);
  gtk_widget_show(scroller);
}

GtkWidget *pack_in_scroller(GtkBox *box, GtkWidget *child) {
  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), child);
  if (box != nullptr)
    gtk_box_pack_start(box, scroller, TRUE, TRUE, 0);
  return scroller;
}
