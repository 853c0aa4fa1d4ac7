// Tree-view helpers: the list box of list windows, with the sort rules of the
// main series list.
#include "core/treeutils.h"

#include <cstdlib>
#include <cstring>

#include <glib/gi18n.h>

#include "windows/viewers.h"

namespace {

int row_id(GtkTreeModel *model, GtkTreeIter *iter) {
  char *s = nullptr;
  gtk_tree_model_get(model, iter, 0, &s, -1);
  int id = s != nullptr ? atoi(s) : 0;
  g_free(s);
  return id;
}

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
  return row_id(model, &iter) != 0;
}

} // namespace

gint list_id_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer) {
  int ida = row_id(model, a);
  int idb = row_id(model, b);
  int ret = 0;
  if (constant_order(model, ida, idb, &ret)) {
    return ret;
  }
  return ida - idb;
}

gint list_alpha_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p) {
  int ida = row_id(model, a);
  int idb = row_id(model, b);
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

int tree_model_count_rows(GtkTreeModel *model) {
  return gtk_tree_model_iter_n_children(model, nullptr);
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
  bool ellipsize_from = vwin->role == ROLE_LOCAL_PACKAGES || vwin->role == ROLE_SERVER_PACKAGES ||
                        vwin->role == ROLE_NATIVE_DB || vwin->role == ROLE_RATS_DB ||
                        vwin->role == ROLE_PCGIVE_DB || vwin->role == ROLE_REMOTE_DB;

  GtkCellRenderer *renderer = gtk_cell_renderer_text_new();
  g_object_set(renderer, "ypad", 0, nullptr);
  GtkCellRenderer *ellipsized = nullptr;
  if (ellipsize_from) {
    ellipsized = gtk_cell_renderer_text_new();
    g_object_set(ellipsized, "ypad", 0, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  }
  bool is_pkg = vwin->role == ROLE_LOCAL_PACKAGES || vwin->role == ROLE_SERVER_PACKAGES;

  int visible = columns - hidden;
  for (int i = 0; i < visible; i++) {
    GtkTreeViewColumn *column;
    if (types[i] == G_TYPE_BOOLEAN) {
      GtkCellRenderer *toggle = gtk_cell_renderer_toggle_new();
      column = gtk_tree_view_column_new_with_attributes(_(titles[i]), toggle, "active", i, nullptr);
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, 50);
    } else {
      bool ell = ellipsized != nullptr && ((is_pkg && i >= 3) || (!is_pkg && i >= 1));
      column = gtk_tree_view_column_new_with_attributes(_(titles[i]), ell ? ellipsized : renderer,
                                                        "text", i, nullptr);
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
    GtkTreeSortable *sortable = GTK_TREE_SORTABLE(store);
    gtk_tree_sortable_set_sort_func(sortable, 0, list_id_compare, nullptr, nullptr);
    gtk_tree_sortable_set_sort_func(sortable, 1, list_alpha_compare, GINT_TO_POINTER(1), nullptr);
    gtk_tree_sortable_set_sort_func(sortable, 2, list_alpha_compare, GINT_TO_POINTER(2), nullptr);
  } else if (ellipsize_from && !is_pkg) {
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
  } else {
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
  }
  // Row clicks, drags and list keys are connected by the list windows'
  // callbacks as those arrive.

  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_box_pack_start(box, scroller, TRUE, TRUE, 0);
  gtk_widget_show(view);
  gtk_widget_show(scroller);
}
