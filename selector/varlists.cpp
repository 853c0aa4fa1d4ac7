// The selector's variable lists: stores and row encodings, the list views and their handlers,
// moving entries between the lists, the dependent-variable entry and the table helpers.
#include "selector/varlists.h"

#include "commands/library.h"
#include "core/dialogs.h"
#include "core/treeutils.h"
#include "core/vemzo.h"
#include "dialogs/dialogs.h"
#include "selector/selector.h"
#include "selector/remembered.h"
#include "windows/textbuf.h"

#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/statistics.h"
#include "vemzo/uservar.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <glib/gi18n.h>

namespace {

// GUI codes that have no name in the command layer's table.
constexpr int CMD_MATRIX_FROM_SERIES = 248;
constexpr int CMD_COPY_FIRST = 319; // export and copy codes 319 to 330
// Inclusive upper bound: push_pull_buttons_named gives an "All ->" button to codes from 319 up to
// and including 330.
constexpr int CMD_COPY_LAST = 330;
constexpr int CMD_FUNC_LIST = 354;

// The status new rows of a status store take: "U" except while a remembered restricted list is
// loaded or after the status question was answered "Restricted".
char varflag[2] = "U";
// Rows of the correlation list.
int nv = 0;

bool in_set(int ci, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), ci) != set.end();
}

// Codes that take regressors: the lag codes and the two ARIMA codes.
bool regression_code(int ci) {
  // deplag_code, sr_get_lag_context and the headings build on this test, so a code added here also
  // gets the constant in its first list, lag rows and the check that keeps the dependent variable
  // out of the regressors.
  return selector_is_lag_code(ci) || ci == CMD_ARIMA || ci == CMD_ALAGSEL;
}

// Codes whose dependent variable may enter among the regressors with lags.
bool deplag_code(int ci) {
  // ARIMA, dynamic panel and MIDAS are regression codes, but they are taken out here, so choosing
  // their dependent variable puts no lag rows of it in the regressor list.
  return regression_code(ci) && ci != CMD_ARIMA && ci != CMD_DPANEL && ci != CMD_MIDASREG;
}

// For these codes the second list is seeded from instlist and its lags are kept under LAG_CTX_W,
// apart from the regressors' LAG_CTX_X.
bool instrument_code(int ci) {
  return in_set(ci, {CMD_BIPROBIT, CMD_HECKIT, CMD_TSLS, CMD_IV_LIML, CMD_IV_GMM});
}

// In a system the lag preferences belong to the second (exogenous) list: sr_get_lag_context gives
// LAG_CTX_X there and 0 for the endogenous list.
bool system_code(int ci) {
  return in_set(ci, {CMD_VAR, CMD_VECM, CMD_VLAGSEL});
}

// A true result also means that dataset is not NULL, so callers may index it straight after. Index
// 0, the constant, passes; the -1 of a named list does not.
bool valid_series(int v) {
  return dataset != nullptr && v >= 0 && v < dataset->series_count;
}

// The pointer belongs to the dataset and must not be freed. An index outside the dataset gives ""
// so that the result can go straight into a format string.
const char *series_name(int v) {
  return valid_series(v) ? dataset->series_names[v] : "";
}

// Gives the store without taking a reference. NULL covers a missing widget, one that is not a tree
// view and a view over another kind of model, so callers need just one test before touching rows.
GtkListStore *view_store(GtkWidget *view) {
  if (view == nullptr || !GTK_IS_TREE_VIEW(view)) {
    return nullptr;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  return (model != nullptr && GTK_IS_LIST_STORE(model)) ? GTK_LIST_STORE(model) : nullptr;
}

// Stores are told apart by column count alone: 3 for a plain list, 4 with the restriction status,
// 7 for MIDAS terms. Adding a column in var_list_box_new must be matched here and in
// is_midas_term_store.
bool is_status_store(GtkTreeModel *model) {
  return gtk_tree_model_get_n_columns(model) == 4;
}

bool is_midas_term_store(GtkTreeModel *model) {
  return gtk_tree_model_get_n_columns(model) == 7;
}

int row_int(GtkTreeModel *model, GtkTreeIter *iter, int col) {
  int v = 0;
  gtk_tree_model_get(model, iter, col, &v, -1);
  return v;
}

std::string row_name(GtkTreeModel *model, GtkTreeIter *iter) {
  char *s = nullptr;
  // For a string column gtk_tree_model_get hands out a copy, which is why it is freed once it is
  // in the std::string.
  gtk_tree_model_get(model, iter, COL_NAME, &s, -1);
  std::string ret = s != nullptr ? s : "";
  g_free(s);
  return ret;
}

// Compares positions rather than the iterator structs, whose fields are private to the model. Both
// paths are new allocations and are freed here.
bool same_row(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b) {
  GtkTreePath *pa = gtk_tree_model_get_path(model, a);
  GtkTreePath *pb = gtk_tree_model_get_path(model, b);
  bool same = gtk_tree_path_compare(pa, pb) == 0;
  gtk_tree_path_free(pa);
  gtk_tree_path_free(pb);
  return same;
}

// The selected rows of a view as row references (they stay valid while rows are removed).
std::vector<GtkTreeRowReference *> selected_row_refs(GtkWidget *view) {
  std::vector<GtkTreeRowReference *> refs;
  GtkTreeModel *model = nullptr;
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  // The list and the paths in it belong to the caller, hence the full free below. The references
  // made from them live on until free_row_refs is called.
  GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
  for (GList *l = rows; l != nullptr; l = l->next) {
    refs.push_back(gtk_tree_row_reference_new(model, static_cast<GtkTreePath *>(l->data)));
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return refs;
}

// Each reference is tracked by the model until it is freed, so whoever calls selected_row_refs
// must end with this. Clearing the vector keeps the freed pointers from being used again.
void free_row_refs(std::vector<GtkTreeRowReference *> &refs) {
  for (GtkTreeRowReference *r : refs) {
    gtk_tree_row_reference_free(r);
  }
  refs.clear();
}

// The name of the saved list whose members are exactly the m series from first on, or "".
std::string get_listname_by_consecutive_content(int first, int m) {
  std::string ret;
  int n = 0;
  char **names = user_var_names_for_type(TYPE_LIST, &n);
  for (int i = 0; names != nullptr && names[i] != nullptr && ret.empty(); i++) {
    const int *list = get_list_by_name(names[i]);
    // The count is compared first, so a longer list that merely begins with the right series is no
    // match. With first 7 and m 3, the list {3, 7, 8, 9} matches, while {4, 7, 8, 9, 10} and {3,
    // 7, 9, 8} do not.
    if (list == nullptr || list[0] != m) {
      continue;
    }
    bool match = true;
    for (int j = 1; j <= m && match; j++) {
      match = list[j] == first + j - 1;
    }
    if (match) {
      ret = names[i];
    }
  }
  // The name was copied into ret, so the array can go. The loop has stopped at the first match,
  // which settles the choice when two saved lists have the same members.
  g_strfreev(names);
  return ret;
}

// Draws named lists (negative series numbers) bold.
void render_varname(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                    GtkTreeIter *iter, gpointer) {
  int v = row_int(model, iter, COL_ID);
  // The weight is set for ordinary rows too: one renderer draws the whole column, so a bold left
  // from a named list would carry over to the rows drawn after it.
  g_object_set(cell, "weight", v < 0 ? 700 : 400, nullptr);
}

// The row under a button event, or -1; *iter is set when given and a row was found.
int row_at_event(GtkWidget *view, GdkEventButton *event, GtkTreeIter *iter) {
  GtkTreePath *path = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), static_cast<int>(event->x),
                                     static_cast<int>(event->y), &path, nullptr, nullptr,
                                     nullptr)) {
    // A click on the empty space below the last row ends here, with *iter left as it was. Callers
    // must test the row before they use the iterator.
    return -1;
  }
  int row = tree_path_get_row_number(path);
  if (iter != nullptr) {
    gtk_tree_model_get_iter(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), iter, path);
  }
  gtk_tree_path_free(path);
  return row;
}

void set_accessible_name(GtkWidget *w, const char *name) {
  AtkObject *obj = gtk_widget_get_accessible(w);
  if (obj != nullptr && name != nullptr) {
    atk_object_set_name(obj, name);
  }
}

// Whether a difference order is chosen in the ARIMA dialog (its spins, when they exist).
void update_xdiff_button(Selector *sr) {
  if (sr->xdiff_button != nullptr) {
    // Differencing applies to the series in the dialog, so the button follows arima_selected and
    // is refreshed after each add that leaves rows in the list.
    gtk_widget_set_sensitive(sr->xdiff_button, arima_selected(sr) != 0);
  }
}

// Grows the table by one row when the next free row is past its end.
void maybe_grow_table(Selector *sr) {
  // sr->row is the index of the next free row, so with 3 rows and row at 3 the table grows to 4.
  // One row is enough because the helpers advance row by one at a time.
  if (sr->row >= sr->n_rows) {
    sr->n_rows += 1;
    if (GTK_IS_TABLE(sr->table)) {
      gtk_table_resize(GTK_TABLE(sr->table), sr->n_rows, 3);
    }
  }
}

void table_attach(Selector *sr, GtkWidget *w, int col, int top, int bottom, int xopts, int yopts,
                  int xpad, int ypad) {
  // The widget spans one column and the rows from top up to but not including bottom, so (row, row
  // + 1) is a single cell.
  gtk_table_attach(GTK_TABLE(sr->table), w, col, col + 1, top, bottom,
                   static_cast<GtkAttachOptions>(xopts), static_cast<GtkAttachOptions>(yopts), xpad,
                   ypad);
}

constexpr int TABLE_ALL = GTK_EXPAND | GTK_SHRINK | GTK_FILL;

// ---- Adding -------------------------------------------------------------------------------

struct AddItem {
  int v;
  std::string text; // kept text of a "keep-names" row
};

// ADD_CANCELLED is reserved for a dismissed status question. A duplicate, a full list or a saved
// list that cannot be read gives ADD_DONE, so the caller goes on with the next selected row.
enum AddResult { ADD_DONE = 0, ADD_CANCELLED = 1 };

// The other right-hand list loses every row holding a series of the list just added to: a
// series is never endogenous and exogenous at once, a function never public and helper.
void exclude_from_other_list(Selector *sr, int locus) {
  // locus names the list that was just added to, and that list wins: its series are collected
  // first and then taken out of the opposite one. Matching is by series number, so every lag row
  // of a shared series goes.
  GtkListStore *src = view_store(locus == SR_RVARS1 ? sr->rvars1 : sr->rvars2);
  GtkListStore *other = view_store(locus == SR_RVARS1 ? sr->rvars2 : sr->rvars1);
  if (src == nullptr || other == nullptr) {
    return;
  }
  std::vector<int> ids;
  GtkTreeIter it;
  GtkTreeModel *sm = GTK_TREE_MODEL(src);
  for (gboolean ok = gtk_tree_model_get_iter_first(sm, &it); ok;
       ok = gtk_tree_model_iter_next(sm, &it)) {
    ids.push_back(row_int(sm, &it, COL_ID));
  }
  GtkTreeModel *om = GTK_TREE_MODEL(other);
  gboolean ok = gtk_tree_model_get_iter_first(om, &it);
  while (ok) {
    int v = row_int(om, &it, COL_ID);
    if (std::find(ids.begin(), ids.end(), v) != ids.end()) {
      // Removing a row already moves the iterator to the following one and returns false at the
      // end; a further iter_next here would skip a row.
      ok = gtk_list_store_remove(other, &it);
    } else {
      ok = gtk_tree_model_iter_next(om, &it);
    }
  }
}

// Adds one left-list row to the first (locus 2) or second (locus 3) right-hand list.
AddResult real_add_generic(GtkTreeModel *srcmodel, GtkTreeIter *srciter, Selector *sr, int locus) {
  GtkWidget *target = locus == SR_RVARS1 ? sr->rvars1 : sr->rvars2;
  GtkListStore *store = view_store(target);
  if (store == nullptr) {
    return ADD_DONE;
  }
  GtkTreeModel *tmodel = GTK_TREE_MODEL(store);
  int ci = sr->ci;
  // With "keep-names" on the left list, a negative number does not mean a saved list to expand:
  // the row is copied with its own text instead of a name looked up in the dataset.
  bool keep_names = sr->lvars != nullptr && g_object_get_data(G_OBJECT(sr->lvars), "keep-names");
  int v = row_int(srcmodel, srciter, COL_ID);
  std::string name = row_name(srcmodel, srciter);

  std::vector<AddItem> items;
  if (v < 0 && !keep_names) {
    const int *list = get_list_by_name(name.c_str());
    if (list == nullptr) {
      gui_errmsg(E_DATA);
      return ADD_DONE;
    }
    // The value -1 switches the test below off, since a valid series number is never negative. The
    // dependent variable is filtered here as well as in add_selected_left_rows, because it may be
    // hidden inside a named list.
    int y = (locus == SR_RVARS1 && regression_code(ci)) ? selector_get_depvar_number(sr) : -1;
    for (int i = 1; i <= list[0]; i++) {
      // A saved list may name series deleted since, or the dependent variable: neither is
      // added.
      if (valid_series(list[i]) && list[i] != y) {
        items.push_back({list[i], ""});
      }
    }
  } else {
    items.push_back({v, keep_names ? name : std::string()});
  }

  int j = 0;
  bool full = false;
  bool cancelled = false;
  // A named list is added member by member, so a limit can cut it short. With room for 6 and 5
  // rows present, the first new member brings j to 6, full becomes true and the remaining members
  // are dropped.
  for (size_t idx = 0; idx < items.size() && !full && !cancelled; idx++) {
    const AddItem &item = items[idx];
    bool present = false;
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(tmodel, &it); ok;
         ok = gtk_tree_model_iter_next(tmodel, &it)) {
      // The existing rows are counted on the first pass only; after that j is kept up to date by
      // the additions, and counting again would double it.
      if (idx == 0) {
        j++;
        full = full || selection_at_max(ci, target, j);
      }
      // Only the series number is compared, so a series that is there at some lag counts as
      // present and is not added a second time.
      present = present || row_int(tmodel, &it, COL_ID) == item.v;
    }
    if (full || present) {
      continue;
    }
    if (keep_names) {
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, COL_ID, item.v, COL_LAG, 0, COL_NAME, item.text.c_str(), -1);
      if (is_status_store(tmodel)) {
        gtk_list_store_set(store, &it, COL_FLAG, varflag, -1);
      }
    } else {
      // The answer is left in varflag, from which real_varlist_set_var takes the status of the new
      // row. The question therefore has to come before the insertion, and it is put again for each
      // member of a named list.
      if (locus == SR_RVARS2 && (ci == CMD_VECM || ci == CMD_COINT2)) {
        const char *opts[] = {_("Unrestricted"), _("Restricted")};
        char *title = g_strdup_printf(_("vemzo: %s"), _("add exogenous variable"));
        char *text = g_strdup_printf(_("Status of '%s' in VECM:"), series_name(item.v));
        int resp = radio_dialog(title, text, opts, 2, 0, 0, sr->dlg);
        g_free(title);
        g_free(text);
        // Dismissing the question stops the whole add, but members already inserted stay in the
        // list with the status chosen for them.
        if (resp < 0) {
          cancelled = true;
          break;
        }
        varflag[0] = resp == 1 ? 'R' : 'U';
      }
      varlist_insert_var_full(item.v, store, &it, sr, locus);
    }
    j++;
    full = selection_at_max(ci, target, j);
  }
  if (cancelled) {
    // The status is put back to "U" on both ways out; otherwise a "Restricted" answer would stick
    // to rows added later by other routes.
    varflag[0] = 'U';
    return ADD_CANCELLED;
  }
  varflag[0] = 'U';

  // remove_from_right turns the button on again once the count no longer equals the limit.
  if (full && sr->add_button != nullptr) {
    gtk_widget_set_sensitive(sr->add_button, FALSE);
  }
  // The option in extra[0] needs at least three series. nv keeps the same count, and
  // remove_from_right updates both when rows go.
  if (locus == SR_RVARS1 && ci == CMD_CORR) {
    nv = j;
    if (sr->extra[0] != nullptr) {
      gtk_widget_set_sensitive(sr->extra[0], j > 2);
    }
  }
  // Nothing is in the list, so the lag and difference buttons stay as they are.
  if (j == 0) {
    return ADD_DONE;
  }
  if (locus == SR_RVARS1) {
    if (regression_code(ci) && sr->lags_button != nullptr) {
      gtk_widget_set_sensitive(sr->lags_button, TRUE);
    }
    if ((ci == CMD_VAR || ci == CMD_VECM) && sr->extra[7] != nullptr) {
      gtk_widget_set_sensitive(sr->extra[7], TRUE);
    }
  } else if ((system_code(ci) || instrument_code(ci)) && sr->lags_button != nullptr) {
    gtk_widget_set_sensitive(sr->lags_button, TRUE);
  }
  if (ci == CMD_ARIMA || ci == CMD_ALAGSEL) {
    update_xdiff_button(sr);
  }
  // Done after the rows are in, because exclude_from_other_list reads the series to drop from the
  // list that has just been filled.
  if (system_code(ci) || in_set(ci, {CMD_COINT2, CMD_FUNC_LIST, CMD_EDIT_PACKAGE_LIST})) {
    exclude_from_other_list(sr, locus);
  }
  return ADD_DONE;
}

// Adds the selected rows of the left list, in order, to a right-hand list; a cancelled status
// question ends the whole add.
void add_selected_left_rows(Selector *sr, int locus) {
  if (sr == nullptr || sr->lvars == nullptr || !GTK_IS_TREE_VIEW(sr->lvars)) {
    return;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(sr->lvars));
  // The rows are held as references and resolved one by one, as the status question may run a
  // dialog between two additions. A row that has gone in the meantime gives a NULL path and is
  // skipped.
  std::vector<GtkTreeRowReference *> refs = selected_row_refs(sr->lvars);
  int y = (locus == SR_RVARS1 && regression_code(sr->ci)) ? selector_get_depvar_number(sr) : -1;
  for (GtkTreeRowReference *ref : refs) {
    GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
    GtkTreeIter iter;
    bool ok = path != nullptr && gtk_tree_model_get_iter(model, &iter, path);
    gtk_tree_path_free(path);
    if (!ok) {
      continue;
    }
    // The dependent variable is never also a regressor.
    if (y >= 0 && row_int(model, &iter, COL_ID) == y) {
      continue;
    }
    // Cancelling for one row gives up the remaining selected rows too; the references are still
    // freed below.
    if (real_add_generic(model, &iter, sr, locus) == ADD_CANCELLED) {
      break;
    }
  }
  free_row_refs(refs);
}

// ---- The dependent variable -----------------------------------------------------------------

// Makes series v (named name) the dependent variable, as "Choose" does; false when refused.
bool set_depvar_from_row(Selector *sr, int v, const char *name) {
  // A named list, or the constant, is no dependent variable.
  if (v <= 0 || !valid_series(v) || sr->depvar == nullptr || !GTK_IS_ENTRY(sr->depvar)) {
    return false;
  }
  // A refusal has already shown its error box, and it comes before any change, so the old
  // dependent variable and the regressors are kept.
  if ((sr->ci == CMD_PROBIT || sr->ci == CMD_BIPROBIT) && binary_var_check(v, name)) {
    return false;
  }
  // This must run before the entry is set: dependent_var_cleanup reads the old dependent variable
  // from the entry. With the order turned round, old and new would be equal and the cleanup would
  // return without removing anything.
  if (regression_code(sr->ci)) {
    dependent_var_cleanup(sr, v);
  }
  gtk_entry_set_text(GTK_ENTRY(sr->depvar), name);
  if (deplag_code(sr->ci)) {
    // The context 0 is read as LAG_CTX_Y_X. This follows the cleanup, so lag rows of the new
    // dependent variable are added to a list that no longer holds it as a regressor.
    maybe_insert_or_revise_depvar_lags(sr, v, 0, 0);
  }
  return true;
}

// ---- Menus ---------------------------------------------------------------------------------

void popup_menu(GtkWidget *menu, GdkEventButton *event) {
  // The menu has no owner after the popup; it destroys itself once a choice is made or it is
  // dismissed.
  g_signal_connect(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
}

// Sets column 3 of a selected row to the status given, leaving rows that have it alone.
void flip_row_flag(GtkTreeModel *model, GtkTreeIter *iter, const char *flag) {
  char *s = nullptr;
  gtk_tree_model_get(model, iter, COL_FLAG, &s, -1);
  // A row without a status is left alone too, and rows that already have the status cause no
  // needless change signal.
  if (s != nullptr && strcmp(s, flag) != 0) {
    gtk_list_store_set(GTK_LIST_STORE(model), iter, COL_FLAG, flag, -1);
  }
  g_free(s);
}

} // namespace

// ---- Table helpers -----------------------------------------------------------------------------

void table_add_right(Selector *sr, GtkWidget *w, int no_vertical_fill) {
  // This helper moves on to the next row, while table_add_mid does not. Buttons for a list must
  // therefore be added before the list itself to land beside it: mid at row 3, then right at row
  // 3, then row becomes 4.
  maybe_grow_table(sr);
  table_attach(sr, w, 2, sr->row, sr->row + 1, TABLE_ALL, no_vertical_fill ? 0 : TABLE_ALL, 4, 2);
  sr->row += 1;
}

void table_add_mid(Selector *sr, GtkWidget *w) {
  maybe_grow_table(sr);
  // sr->row is deliberately left unchanged here, so the next table_add_right fills the cell to the
  // right.
  table_attach(sr, w, 1, sr->row, sr->row + 1, 0, 0, 4, 2);
}

// The caller gives the rows and the table is not grown here, so it must already reach bottom.
// sr->row advances by one however many rows the widget spans.
void alt_table_add_left(Selector *sr, GtkWidget *w, int top, int bottom) {
  table_attach(sr, w, 0, top, bottom, TABLE_ALL, TABLE_ALL, 4, 2);
  sr->row += 1;
}

void table_add_vwedge(Selector *sr) {
  GtkWidget *w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  maybe_grow_table(sr);
  table_attach(sr, w, 2, sr->row, sr->row + 1, 0, 0, 0, 2);
  sr->row += 1;
}

void vbox_add_vwedge(GtkWidget *vbox) {
  GtkWidget *w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(vbox), w, FALSE, FALSE, 2);
  gtk_widget_show(w);
}

// ---- Which series the left list offers ----------------------------------------------------------

int list_show_var(Selector *sr, int i, int show_lags, const char **exclude) {
  if (!valid_series(i)) {
    return 0;
  }
  const char *name = dataset->series_names[i];
  // exclude is a NULL-terminated array of names and may itself be NULL. It is tested before the
  // rules for each code, so an excluded name is refused whatever the dialog.
  for (int k = 0; exclude != nullptr && exclude[k] != nullptr; k++) {
    if (strcmp(exclude[k], name) == 0) {
      return 0;
    }
  }
  int ci = sr != nullptr ? sr->ci : 0;
  // For these two codes lagged series are offered even when the caller asked to hide them.
  if (ci == CMD_LOESS || ci == CMD_NADARWAT) {
    show_lags = 1;
  }
  // The constant is settled here and skips the later tests. It is offered when defining a list or
  // a matrix, and to the regression codes except ARIMA, GARCH and regularized least squares.
  if (i == 0) {
    return ci == CMD_DEFINE_LIST || ci == CMD_MATRIX_FROM_SERIES ||
           (regression_code(ci) && ci != CMD_ARIMA && ci != CMD_GARCH && ci != CMD_REGULARIZED_LS);
  }
  if (series_is_hidden(dataset, i)) {
    return 0;
  }
  // The series that holds the panel group names is bookkeeping and is not offered as data.
  if (dataset->panel_groups_name != nullptr && strcmp(dataset->panel_groups_name, name) == 0) {
    return 0;
  }
  // Setting SR_HIDE_LAGS records that at least one candidate was withheld for being a lag. It
  // happens after the hidden-series test, so hidden series do not raise the flag.
  if (series_get_lag(dataset, i) != 0 && !show_lags) {
    if (sr != nullptr) {
      sr->flags |= SR_HIDE_LAGS;
    }
    return 0;
  }
  if (ci == CMD_XTAB && !accept_as_discrete(dataset, i, 0)) {
    return 0;
  }
  // High-frequency series are left out of the main list of a MIDAS regression, which has a
  // separate list for them (lvars2).
  if (ci == CMD_MIDASREG && series_get_midas_period(dataset, i) != 0) {
    return 0;
  }
  return 1;
}

// ---- Rows ----------------------------------------------------------------------------------

void list_append_named_lists(GtkListStore *store, GtkTreeIter *iter) {
  int n = 0;
  char **names = user_var_names_for_type(TYPE_LIST, &n);
  for (int i = 0; names != nullptr && names[i] != nullptr; i++) {
    const int *list = get_list_by_name(names[i]);
    // An empty list would add nothing when chosen, so it gets no row. The test also guarantees
    // that list[1] exists for the check that follows.
    if (list == nullptr || list[0] < 1) {
      continue;
    }
    if (valid_series(list[1]) && series_get_midas_period(dataset, list[1]) != 0) {
      continue;
    }
    gtk_list_store_append(store, iter);
    // The number -1 marks the row as a named list: render_varname draws it bold and
    // real_add_generic looks the name up again to expand it.
    gtk_list_store_set(store, iter, COL_ID, -1, COL_LAG, 0, COL_NAME, names[i], -1);
  }
  g_strfreev(names);
}

// One row stands for the m consecutive series from first on, with m kept in the lag column. When a
// saved list has exactly these members the row shows that list's name and the number -1; otherwise
// it carries the first series and a shortened name.
void list_append_midas_var(GtkListStore *store, GtkTreeIter *iter, int first, int m) {
  std::string name = get_listname_by_consecutive_content(first, m);
  int id = -1;
  if (name.empty()) {
    id = first;
    name = series_name(first);
    // Cuts the name at its last underscore, so a first series called "gdp_x_m3" is shown as
    // "gdp_x". A name without an underscore is kept whole.
    size_t cut = name.rfind('_');
    if (cut != std::string::npos) {
      name.resize(cut);
    }
  }
  gtk_list_store_append(store, iter);
  gtk_list_store_set(store, iter, COL_ID, id, COL_LAG, m, COL_NAME, name.c_str(), -1);
}

// Fills a row that the caller has already appended or inserted. Series 4, named "inc", gives "inc"
// at lag 0 and "inc(-2)" at lag 2, and the lag column keeps the number for reading back. In a
// status store the restriction status is set as well.
void real_varlist_set_var(int v, int k, GtkListStore *store, GtkTreeIter *iter) {
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  if (k > 0) {
    char *s = g_strdup_printf("%s(-%d)", series_name(v), k);
    gtk_list_store_set(store, iter, COL_ID, v, COL_LAG, k, COL_NAME, s, -1);
    g_free(s);
  } else {
    gtk_list_store_set(store, iter, COL_ID, v, COL_LAG, 0, COL_NAME, series_name(v), -1);
  }
  if (!is_status_store(model)) {
    return;
  }
  std::string flag = varflag;
  // The lags of one series share a status: a new lag row takes it from the first other lag of the
  // series that has one, in preference to varflag. If x(-1) is "R", a new x(-2) becomes "R" too.
  if (k > 0) {
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it)) {
      // The row being filled must be skipped because its number and lag were set above while its
      // status is not there yet.
      if (same_row(model, &it, iter) || row_int(model, &it, COL_ID) != v ||
          row_int(model, &it, COL_LAG) == k) {
        continue;
      }
      char *s = nullptr;
      gtk_tree_model_get(model, &it, COL_FLAG, &s, -1);
      if (s != nullptr) {
        flag = s;
        g_free(s);
        break;
      }
    }
  }
  gtk_list_store_set(store, iter, COL_FLAG, flag.c_str(), -1);
}

namespace {

// The lags a series takes in a list, or NULL for one row at lag 0.
int *lags_for_list(int v, Selector *sr, int locus) {
  // The constant and named lists have no lags, and neither do data that are not time series or
  // panel. A non-NULL result is count-first and must be freed by the caller.
  if (v <= 0 || sr == nullptr || !selector_ts_or_panel()) {
    return nullptr;
  }
  int ctx = sr_get_lag_context(sr, locus);
  return ctx != 0 ? get_lag_pref_as_list(v, ctx) : nullptr;
}

} // namespace

// Appends without looking for the series, which suits filling a fresh list. Adding to a list that
// may already hold it is the job of varlist_insert_var_full. Lags {2, 1, 3} give two rows, v(-1)
// and v(-3).
void list_append_var(GtkListStore *store, GtkTreeIter *iter, int v, Selector *sr, int locus) {
  int *lags = lags_for_list(v, sr, locus);
  if (lags != nullptr) {
    for (int i = 1; i <= lags[0]; i++) {
      gtk_list_store_append(store, iter);
      real_varlist_set_var(v, lags[i], store, iter);
    }
    g_free(lags);
    return;
  }
  gtk_list_store_append(store, iter);
  real_varlist_set_var(v, 0, store, iter);
}

void varlist_insert_var_full(int v, GtkListStore *store, GtkTreeIter *iter, Selector *sr,
                             int locus) {
  int *lags = lags_for_list(v, sr, locus);
  // Without lag preferences the row is simply appended; real_add_generic has already made sure
  // that the series is not in the list.
  if (lags == nullptr) {
    gtk_list_store_append(store, iter);
    real_varlist_set_var(v, 0, store, iter);
    return;
  }
  // The old lag rows are replaced as a block where they stood. If they began at row 2 and the lags
  // are {2, 1, 2}, the new rows go in at 2 and 3; a series that was not present gives -1 and is
  // appended.
  int pos = varlist_remove_var_full(v, store, iter);
  for (int i = 1; i <= lags[0]; i++) {
    if (pos >= 0) {
      gtk_list_store_insert(store, iter, pos++);
    } else {
      gtk_list_store_append(store, iter);
    }
    real_varlist_set_var(v, lags[i], store, iter);
  }
  g_free(lags);
}

// Removes every row of series v, whatever its lag, and returns the position of the first, or -1
// when there was none. Numbers 0, 5, 5, 7 with v 5 give 1. The iterator is used for the walk and
// points at no row afterwards.
int varlist_remove_var_full(int v, GtkListStore *store, GtkTreeIter *iter) {
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  int first = -1;
  int pos = 0;
  gboolean ok = gtk_tree_model_get_iter_first(model, iter);
  while (ok) {
    if (row_int(model, iter, COL_ID) == v) {
      if (first < 0) {
        first = pos;
      }
      // pos stays put here because the next row slides into the place of the removed one.
      ok = gtk_list_store_remove(store, iter);
    } else {
      ok = gtk_tree_model_iter_next(model, iter);
      pos++;
    }
  }
  return first;
}

void varlist_insert_const(GtkWidget *view) {
  GtkListStore *store = view_store(view);
  if (store == nullptr) {
    return;
  }
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  real_varlist_set_var(0, 0, store, &iter);
}

void add_to_rvars1_from_named_list(GtkWidget *view, const int *list, int clear) {
  GtkListStore *store = view_store(view);
  if (store == nullptr) {
    return;
  }
  // The clearing comes before the test for a NULL list, so a NULL list with clear set empties the
  // view.
  if (clear) {
    gtk_list_store_clear(store);
  }
  GtkTreeIter iter;
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    // Members that the dataset no longer has are passed over. The rows go in at lag 0 without
    // consulting the lag preferences.
    if (valid_series(list[i])) {
      gtk_list_store_append(store, &iter);
      gtk_list_store_set(store, &iter, COL_ID, list[i], COL_LAG, 0, COL_NAME, series_name(list[i]),
                         -1);
    }
  }
}

void set_right_var_from_main(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer p) {
  auto *sr = static_cast<Selector *>(p);
  GtkListStore *store = sr != nullptr ? view_store(sr->rvars1) : nullptr;
  if (store == nullptr) {
    return;
  }
  char *id = nullptr;
  gtk_tree_model_get(model, iter, 0, &id, -1);
  // The first column of that model holds the series number as text, so it is converted; a missing
  // text becomes -1 and is refused below.
  int v = id != nullptr ? atoi(id) : -1;
  g_free(id);
  if (valid_series(v)) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    real_varlist_set_var(v, 0, store, &it);
  }
}

// ---- List views -----------------------------------------------------------------------------

GtkWidget *var_list_box_new(GtkBox *box, Selector *sr, int locus) {
  // The width is 18 characters of the dialog's font, or 160 pixels when the font gives no width.
  // Scaling passes on 40 percent of the enlargement: with 8-pixel characters and gui_scale 1.5,
  // 144 is multiplied by 1.2 and cut to 172.
  int w = 160;
  int cw = get_char_width(sr->dlg != nullptr ? sr->dlg : GTK_WIDGET(box));
  if (cw > 0) {
    w = 18 * cw;
  }
  if (gui_scale > 1.0f) {
    w = static_cast<int>(w * (1.0 + 0.4 * (gui_scale - 1.0)));
  }

  GtkListStore *store = nullptr;
  bool status = locus == SR_RVARS2 && (sr->ci == CMD_COINT2 || sr->ci == CMD_VECM);
  bool midas_terms = locus == SR_RVARS2 && sr->ci == CMD_MIDASREG;
  // The first three columns are the same in the three layouts, so the row helpers work on any of
  // them. The status column serves cointegration tests and VECMs; the four extra integers hold the
  // lag range, type and parameter count of a MIDAS term.
  if (status) {
    store = gtk_list_store_new(4, G_TYPE_INT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING);
  } else if (midas_terms) {
    store = gtk_list_store_new(7, G_TYPE_INT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT,
                               G_TYPE_INT, G_TYPE_INT);
  } else {
    store = gtk_list_store_new(3, G_TYPE_INT, G_TYPE_INT, G_TYPE_STRING);
  }
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference, so dropping this one makes the store go away with the view.
  g_object_unref(store);

  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ypad", 0, nullptr);
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes(nullptr, cell, "text", COL_NAME, nullptr);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), col);
  if (status) {
    GtkCellRenderer *fcell = gtk_cell_renderer_text_new();
    g_object_set(fcell, "ypad", 0, nullptr);
    GtkTreeViewColumn *fcol =
        gtk_tree_view_column_new_with_attributes(nullptr, fcell, "text", COL_FLAG, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), fcol);
  } else {
    gtk_tree_view_column_set_cell_data_func(col, cell, render_varname, nullptr, nullptr);
  }
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_set_reorderable(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), TRUE);
  gtk_tree_view_set_search_column(GTK_TREE_VIEW(view), COL_NAME);
  if (midas_terms) {
    gtk_widget_set_tooltip_text(view, _("Select and right-click to edit specification"));
  }

  // remove_from_right reads both values back from the view to find the lag context of the rows it
  // removes.
  g_object_set_data(G_OBJECT(view), "sr", sr);
  g_object_set_data(G_OBJECT(view), "locus", GINT_TO_POINTER(locus));

  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  bool multiple = true;
  if (locus == SR_LVARS) {
    // The order of connection matters. A right click is consumed by the first handler, so the
    // other two do not see it; set_active_var must come before dblclick_lvars_row, which reads the
    // series it stored.
    g_signal_connect(view, "button-press-event", G_CALLBACK(lvars_right_click), sr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(set_active_var), sr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(dblclick_lvars_row), sr);
    set_accessible_name(view, _("Available series"));
  } else if (locus == SR_LVARS2) {
    // move_selected_midas_row asks for the one selected row, a call that GTK does not allow in
    // multiple selection mode.
    multiple = false;
    g_signal_connect(view, "button-press-event", G_CALLBACK(lvars_right_click), sr);
    set_accessible_name(view, _("MIDAS series"));
  } else {
    // With NULL in place of the selector the handler records the clicked row on the view but
    // leaves sr->active_var, which belongs to the left list, alone.
    g_signal_connect(view, "button-press-event", G_CALLBACK(set_active_var), nullptr);
    if (status) {
      g_signal_connect(view, "button-press-event", G_CALLBACK(listvar_flagcol_click), view);
    } else if (midas_terms) {
      multiple = false;
      g_signal_connect(view, "button-press-event", G_CALLBACK(listvar_midas_click), sr);
    } else {
      g_signal_connect(view, "button-press-event", G_CALLBACK(listvar_reorder_click), view);
    }
  }
  gtk_tree_selection_set_mode(sel, multiple ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
  if (multiple) {
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(listbox_drag), nullptr);
  }

  GtkWidget *scroller = pack_in_scroller(box, view);
  gtk_widget_set_size_request(view, w, -1);
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), w);
  gtk_widget_show(view);
  gtk_widget_show(scroller);
  return view;
}

gboolean set_active_var(GtkWidget *widget, GdkEventButton *event, Selector *sr) {
  GtkTreeIter iter;
  int row = row_at_event(widget, event, &iter);
  if (row < 0) {
    return FALSE;
  }
  if (sr != nullptr) {
    sr->active_var = row_int(gtk_tree_view_get_model(GTK_TREE_VIEW(widget)), &iter, COL_ID);
  }
  g_object_set_data(G_OBJECT(widget), "active_row", GINT_TO_POINTER(row));
  // The event is passed on so that the later handlers and GTK's own selection still work.
  return FALSE;
}

// ---- Buttons -----------------------------------------------------------------------------------

GtkWidget *pix_button(const char *icon, const char *tooltip) {
  GtkWidget *button = gtk_button_new();
  GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_container_add(GTK_CONTAINER(button), image);
  gtk_widget_set_size_request(button, 64, -1);
  gtk_widget_set_tooltip_text(button, tooltip);
  set_accessible_name(button, tooltip);
  return button;
}

namespace {

// push_pull_buttons, with accessible names that tell the second list's buttons from the
// first list's (heading NULL: the plain "Add" and "Remove").
void push_pull_buttons_named(Selector *sr, GCallback add_callback, GCallback remove_callback,
                             GtkWidget **lags_slot, int flags, const char *heading) {
  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_box_set_homogeneous(GTK_BOX(vbox), TRUE);
  gtk_widget_set_halign(vbox, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(vbox, GTK_ALIGN_CENTER);
  // A column without a lags button gets wider spacing, since it has fewer buttons to fill the
  // height.
  int pad = (lags_slot == nullptr || (flags & PP_STORE_ADD)) ? 15 : 5;

  GtkWidget *add = pix_button("go-next-symbolic", _("Add"));
  g_signal_connect(add, "clicked", add_callback, sr);
  gtk_box_pack_start(GTK_BOX(vbox), add, FALSE, FALSE, pad);
  if (flags & PP_STORE_ADD) {
    sr->add_button = add;
  }
  if (sr->dlg != nullptr) {
    // With two lists, both pairs of buttons listen to the dialog's keys. The pair connected first
    // is asked first, and its click ends the event; if its button is greyed out, the key goes on
    // to the second list's button.
    g_signal_connect(sr->dlg, "key-press-event", G_CALLBACK(accept_right_arrow), add);
  }

  int ci = sr->ci;
  // Offered where taking everything is a common wish. For coefficient tracking it depends on
  // having at most 20 candidates.
  if (ci == CMD_EXPORT || (ci >= CMD_COPY_FIRST && ci <= CMD_COPY_LAST) ||
      (ci == CMD_TRACK_COEFFS && sr->n_left <= 20)) {
    GtkWidget *all = gtk_button_new_with_label(_("All ->"));
    g_signal_connect(all, "clicked", G_CALLBACK(add_all_to_rvars1_callback), sr);
    gtk_box_pack_start(GTK_BOX(vbox), all, FALSE, FALSE, pad);
  }

  GtkWidget *remove = pix_button("go-previous-symbolic", _("Remove"));
  g_signal_connect(remove, "clicked", remove_callback, sr);
  gtk_box_pack_start(GTK_BOX(vbox), remove, FALSE, FALSE, pad);
  if (flags & PP_STORE_REMOVE) {
    sr->remove_button = remove;
  }
  if (sr->dlg != nullptr) {
    g_signal_connect(sr->dlg, "key-press-event", G_CALLBACK(accept_left_arrow), remove);
  }

  // The tooltips remain "Add" and "Remove"; only the accessible names are replaced, so that a
  // screen reader can tell the two pairs apart.
  if (heading != nullptr) {
    char *s = g_strdup_printf(_("Add to %s"), heading);
    set_accessible_name(add, s);
    g_free(s);
    s = g_strdup_printf(_("Remove from %s"), heading);
    set_accessible_name(remove, s);
    g_free(s);
  }

  if (lags_slot != nullptr) {
    GtkWidget *lags = gtk_button_new_with_label(_("lags..."));
    g_signal_connect(lags, "clicked", G_CALLBACK(lags_dialog_driver), sr);
    // The button starts greyed out and is turned on when a series that can take lags enters the
    // list. This is why build_rhs_list creates the buttons before it fills the list.
    gtk_widget_set_sensitive(lags, FALSE);
    gtk_box_pack_start(GTK_BOX(vbox), lags, FALSE, FALSE, pad);
    *lags_slot = lags;
  }
  gtk_widget_show_all(vbox);
  table_add_mid(sr, vbox);
}

} // namespace

void push_pull_buttons(Selector *sr, GCallback add_callback, GCallback remove_callback,
                       GtkWidget **lags_slot, int flags) {
  push_pull_buttons_named(sr, add_callback, remove_callback, lags_slot, flags, nullptr);
}

// ---- The right-hand lists --------------------------------------------------------------------

namespace {

// The particular codes are tested before the groups, so a bivariate probit gets its own heading
// even if it also counts as a regression code. NULL means that the list has no label.
const char *primary_heading(int ci) {
  if (ci == CMD_COINT || ci == CMD_COINT2) {
    return _("Variables to test");
  } else if (system_code(ci)) {
    return _("Endogenous variables");
  } else if (ci == CMD_BIPROBIT) {
    return _("Equation 1 regressors");
  } else if (regression_code(ci)) {
    return _("Regressors");
  } else if (ci == CMD_SCATTERPLOT || ci == CMD_IMPULSEPLOT) {
    return _("Y-axis variables");
  } else if (ci == CMD_SCATTERS) {
    return _("X-axis variables");
  } else if (ci == CMD_FUNC_LIST || ci == CMD_EDIT_PACKAGE_LIST) {
    return _("Public functions");
  }
  return nullptr;
}

const char *secondary_heading(int ci) {
  if (ci == CMD_COINT2 || system_code(ci)) {
    return _("Exogenous variables");
  } else if (ci == CMD_BIPROBIT) {
    return _("Equation 2 regressors");
  } else if (ci == CMD_HECKIT) {
    return _("Selection regressors");
  } else if (ci == CMD_MIDASREG) {
    return _("High-frequency");
  } else if (ci == CMD_TSLS || ci == CMD_IV_LIML || ci == CMD_IV_GMM) {
    return _("Instruments");
  } else if (ci == CMD_FUNC_LIST || ci == CMD_EDIT_PACKAGE_LIST) {
    return _("Helper functions");
  }
  return nullptr;
}

// Reads a count-first list, so the search starts at index 1 and 0 can be looked for as a member
// (the constant). A NULL list contains nothing.
bool list_contains(const int *list, int v) {
  for (int i = 1; list != nullptr && i <= list[0]; i++) {
    if (list[i] == v) {
      return true;
    }
  }
  return false;
}

// The label kept for the multiple-scatterplots dialog to relabel.
GtkWidget *multiplot_label = nullptr;

void fill_primary(Selector *sr, GtkListStore *store) {
  int ci = sr->ci;
  GtkTreeIter iter;
  if (regression_code(ci)) {
    bool no_const = in_set(ci, {CMD_ARIMA, CMD_GARCH, CMD_ALAGSEL, CMD_REGULARIZED_LS});
    // With no remembered list the constant is the default; with one, it comes back only if it was
    // there last time, so a user who removed it does not find it again.
    if (!no_const && (xlist == nullptr || list_contains(xlist, 0))) {
      gtk_list_store_append(store, &iter);
      real_varlist_set_var(0, 0, store, &iter);
    }
    int added = 0;
    for (int i = 1; xlist != nullptr && i <= xlist[0]; i++) {
      // Members the dataset no longer has are dropped.
      if (xlist[i] > 0 && valid_series(xlist[i])) {
        list_append_var(store, &iter, xlist[i], sr, SR_RVARS1);
        added++;
      }
    }
    // Counts the series alone, so an ARIMA dialog without regressors keeps its lags button greyed
    // out.
    if (ci == CMD_ARIMA && added > 0 && sr->lags_button != nullptr) {
      gtk_widget_set_sensitive(sr->lags_button, TRUE);
    }
  } else if (system_code(ci) || ci == CMD_COINT || ci == CMD_COINT2) {
    int added = 0;
    for (int i = 1; veclist != nullptr && i <= veclist[0]; i++) {
      if (veclist[i] > 0 && valid_series(veclist[i])) {
        list_append_var(store, &iter, veclist[i], sr, SR_RVARS1);
        added++;
      }
    }
    // This slot holds the lags button of the endogenous list when the dialog has one, and it is of
    // use once there is a series to lag.
    if (added > 0 && sr->extra[7] != nullptr) {
      gtk_widget_set_sensitive(sr->extra[7], TRUE);
    }
  }
}

void fill_secondary(Selector *sr, GtkListStore *store) {
  int ci = sr->ci;
  GtkTreeIter iter;
  if (ci == CMD_MIDASREG) {
    return;
  }
  if (instrument_code(ci) && instlist != nullptr) {
    for (int i = 1; i <= instlist[0]; i++) {
      if (valid_series(instlist[i])) {
        list_append_var(store, &iter, instlist[i], sr, SR_RVARS2);
      }
    }
    // A remembered instrument list is taken as it is, including whether it has the constant.
    // Without one, control falls to the end, where the constant is the starting row.
    return;
  }
  if ((system_code(ci) || ci == CMD_COINT2) && vecxlist != nullptr) {
    varflag[0] = 'U';
    for (int i = 1; i <= vecxlist[0]; i++) {
      // The separator splits the remembered list into unrestricted and restricted series. With {4,
      // 5, SEP, 8, 9}, where SEP is the separator, series 5 is loaded with "U" and 8 and 9 with
      // "R".
      if (vecxlist[i] == VARLIST_SEPARATOR) {
        varflag[0] = 'R';
      } else if (vecxlist[i] > 0 && valid_series(vecxlist[i])) {
        list_append_var(store, &iter, vecxlist[i], sr, SR_RVARS2);
        if (sr->lags_button != nullptr) {
          gtk_widget_set_sensitive(sr->lags_button, TRUE);
        }
      }
    }
    // The status is shared by all later additions, so it goes back to the default once the list is
    // loaded.
    varflag[0] = 'U';
    return;
  }
  // Cointegration tests, systems and function lists start empty, since a constant would be
  // meaningless there or is not chosen as a row.
  if (!in_set(ci, {CMD_COINT, CMD_COINT2, CMD_FUNC_LIST, CMD_EDIT_PACKAGE_LIST}) &&
      !system_code(ci)) {
    gtk_list_store_append(store, &iter);
    real_varlist_set_var(0, 0, store, &iter);
  }
}

// Builds one right-hand list in a fixed order: heading, view, buttons, contents, then the place in
// the table. The view must be stored in sr before the buttons can act on it, and the buttons must
// exist before filling may enable them.
void build_rhs_list(Selector *sr, int locus) {
  int ci = sr->ci;
  bool first = locus == SR_RVARS1;
  const char *heading = first ? primary_heading(ci) : secondary_heading(ci);
  if (heading != nullptr) {
    GtkWidget *label = gtk_label_new(heading);
    gtk_widget_show(label);
    table_add_right(sr, label, 1);
    if (first && ci == CMD_SCATTERS) {
      multiplot_label = label;
    }
  }
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *view = var_list_box_new(GTK_BOX(hbox), sr, locus);
  set_accessible_name(view, heading != nullptr ? heading
                            : first            ? _("Selected series")
                                               : _("Second list"));
  // Points at the field that is to receive the lags button; NULL means no such button. A VAR has
  // two, so the endogenous list uses extra[7] and leaves lags_button to the exogenous list.
  GtkWidget **lags_slot = nullptr;
  if (first) {
    sr->rvars1 = view;
    if (ci == CMD_ARIMA || ci == CMD_ALAGSEL) {
      lags_slot = &sr->lags_button;
    } else if (ci == CMD_VAR) {
      lags_slot = &sr->extra[7];
    }
    push_pull_buttons_named(sr, G_CALLBACK(add_to_rvars1_callback),
                            G_CALLBACK(remove_from_rvars1_callback), lags_slot, 0, nullptr);
  } else {
    sr->rvars2 = view;
    if (system_code(ci)) {
      lags_slot = &sr->lags_button;
    }
    push_pull_buttons_named(sr, G_CALLBACK(add_to_rvars2_callback),
                            G_CALLBACK(remove_from_rvars2_callback), lags_slot, 0,
                            heading != nullptr ? heading : _("Second list"));
  }
  GtkListStore *store = view_store(view);
  gtk_list_store_clear(store);
  if (first) {
    fill_primary(sr, store);
  } else {
    fill_secondary(sr, store);
  }
  gtk_widget_show(hbox);
  // The buttons were put in the middle column without advancing the row, so the list lands beside
  // them.
  table_add_right(sr, hbox, 0);
}

} // namespace

void primary_rhs_varlist(Selector *sr) {
  build_rhs_list(sr, SR_RVARS1);
}

void secondary_rhs_varlist(Selector *sr) {
  build_rhs_list(sr, SR_RVARS2);
}

// ---- Moving -----------------------------------------------------------------------------------

int selection_at_max(int ci, GtkWidget *view, int n) {
  if (ci == CMD_QQPLOT || ci == CMD_XCORRGM || ci == CMD_CONF_ELLIPSE) {
    // The test is for equality, not for "at least", so it has to be made after each single
    // addition; a count that jumped past the limit would not be caught.
    return n == 2;
  }
  // The limit is attached to the view by whoever builds the dialog. When it is absent the lookup
  // gives 0, which stands for no limit.
  int selmax = view != nullptr ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "selmax")) : 0;
  return selmax > 0 && selmax == n;
}

void add_to_rvars1_callback(GtkWidget *, Selector *sr) {
  add_selected_left_rows(sr, SR_RVARS1);
}

void add_all_to_rvars1_callback(GtkWidget *w, Selector *sr) {
  if (sr == nullptr || sr->lvars == nullptr || !GTK_IS_TREE_VIEW(sr->lvars)) {
    return;
  }
  // Works through the ordinary add, so a limit, duplicates and the dependent variable are treated
  // as they are for a manual selection. The left list stays selected afterwards.
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars)));
  add_to_rvars1_callback(w, sr);
}

namespace {

// Moves the selected row of the MIDAS series list or of the term list to the other one.
void move_selected_midas_row(GtkWidget *view, Selector *sr) {
  if (view == nullptr || !GTK_IS_TREE_VIEW(view)) {
    return;
  }
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  // The direction is not decided here: move_midas_term finds it from the layout of the model the
  // row belongs to.
  if (gtk_tree_selection_get_selected(sel, &model, &iter)) {
    move_midas_term(model, &iter, sr);
  }
}

} // namespace

void add_to_rvars2_callback(GtkWidget *, Selector *sr) {
  if (sr == nullptr) {
    return;
  }
  if (sr->ci == CMD_MIDASREG) {
    move_selected_midas_row(sr->lvars2, sr);
    return;
  }
  add_selected_left_rows(sr, SR_RVARS2);
}

void remove_from_right(GtkWidget *, Selector *sr, GtkWidget *view) {
  GtkListStore *store = view_store(view);
  if (store == nullptr || sr == nullptr) {
    return;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  if (gtk_tree_selection_count_selected_rows(sel) == 0) {
    return;
  }
  // The count is taken once and lowered with each row removed; the button states further down
  // depend on it.
  int n = tree_model_count_rows(model);
  int context = 0;
  void *vsr = g_object_get_data(G_OBJECT(view), "sr");
  int locus = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "locus"));
  if (vsr != nullptr && locus > 0 && selector_ts_or_panel()) {
    // Zero means that no lag preferences are kept for this list, so removing a row needs no
    // further bookkeeping.
    context = sr_get_lag_context(static_cast<Selector *>(vsr), locus);
  }
  // The selection is taken before anything goes: when the row under the cursor (the one
  // the user clicked) is removed, the view moves the cursor to a neighbour and selects it,
  // so testing the selection while removing would take every row above as well.
  std::vector<GtkTreeRowReference *> refs = selected_row_refs(view);
  GtkTreeIter iter;
  for (GtkTreeRowReference *ref : refs) {
    GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
    if (path != nullptr && gtk_tree_model_get_iter(model, &iter, path)) {
      if (context != 0) {
        // The stored lag is dropped while the row can still be read. Without this the lag would
        // reappear the next time rows are made from the preferences.
        remove_specific_lag(row_int(model, &iter, COL_ID), row_int(model, &iter, COL_LAG), context);
      }
      gtk_list_store_remove(store, &iter);
      n--;
    }
    gtk_tree_path_free(path);
  }
  free_row_refs(refs);
  // Undoes the greying done by real_add_generic when the list was full.
  if (sr->add_button != nullptr && !gtk_widget_get_sensitive(sr->add_button) &&
      !selection_at_max(sr->ci, view, n)) {
    gtk_widget_set_sensitive(sr->add_button, TRUE);
  }
  if (sr->ci == CMD_CORR) {
    nv = n;
    if (sr->extra[0] != nullptr) {
      gtk_widget_set_sensitive(sr->extra[0], n > 2);
    }
  }
  if (n > 0) {
    // In a MIDAS regression the constant alone leaves nothing to lag, so the lags button goes off
    // although the list is not empty.
    if (sr->ci == CMD_MIDASREG && context != 0 && n == 1 && sr->lags_button != nullptr &&
        gtk_tree_model_get_iter_first(model, &iter) && row_int(model, &iter, COL_ID) == 0) {
      gtk_widget_set_sensitive(sr->lags_button, FALSE);
    }
    return;
  }
  if (context != 0 && sr->lags_button != nullptr) {
    // Even with no regressors left, the lags of a chosen dependent variable can still be set, so
    // the button stays on for the codes that allow them.
    bool keep = deplag_code(sr->ci) && selector_get_depvar_number(sr) > 0;
    gtk_widget_set_sensitive(sr->lags_button, keep);
  }
  if (view == sr->rvars1 && (sr->ci == CMD_ARIMA || sr->ci == CMD_ALAGSEL) &&
      sr->xdiff_button != nullptr) {
    gtk_widget_set_sensitive(sr->xdiff_button, FALSE);
  }
}

void remove_from_rvars1_callback(GtkWidget *w, Selector *sr) {
  if (sr != nullptr) {
    remove_from_right(w, sr, sr->rvars1);
  }
}

void remove_from_rvars2_callback(GtkWidget *w, Selector *sr) {
  if (sr == nullptr) {
    return;
  }
  if (sr->ci == CMD_MIDASREG) {
    // A term is moved back to the series list instead of being deleted; otherwise it could not be
    // chosen again.
    move_selected_midas_row(sr->rvars2, sr);
    return;
  }
  remove_from_right(w, sr, sr->rvars2);
}

namespace {

// An arrow key clicks the button, unless the key goes to a text field (where it moves the
// cursor) or the button is greyed out.
gboolean arrow_clicks(GtkWidget *w, GdkEventKey *event, GtkWidget *button, guint key) {
  if (event->keyval != key || button == nullptr || !GTK_IS_BUTTON(button)) {
    return FALSE;
  }
  // Arrows with Control, Alt or Shift are left to the widgets, which use them for selection and
  // navigation.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK)) {
    return FALSE;
  }
  // The handler sits on the dialog, so it sees the key before the focused widget does and has to
  // step aside for text fields itself.
  GtkWidget *focus = GTK_IS_WINDOW(w) ? gtk_window_get_focus(GTK_WINDOW(w)) : nullptr;
  if (focus != nullptr && GTK_IS_EDITABLE(focus)) {
    return FALSE;
  }
  if (!gtk_widget_is_sensitive(button)) {
    return FALSE;
  }
  gtk_button_clicked(GTK_BUTTON(button));
  return TRUE;
}

} // namespace

gboolean accept_right_arrow(GtkWidget *w, GdkEventKey *event, GtkWidget *button) {
  return arrow_clicks(w, event, button, GDK_KEY_Right);
}

gboolean accept_left_arrow(GtkWidget *w, GdkEventKey *event, GtkWidget *button) {
  return arrow_clicks(w, event, button, GDK_KEY_Left);
}

gboolean lvars_right_click(GtkWidget *widget, GdkEventButton *event, Selector *sr) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 3 || sr == nullptr) {
    return FALSE;
  }
  // The MIDAS list has its own action and no menu. The click is consumed even for another code.
  if (widget == sr->lvars2) {
    if (sr->ci == CMD_MIDASREG) {
      add_to_rvars2_callback(nullptr, sr);
    }
    return TRUE;
  }
  int ci = sr->ci;
  // In these dialogs the right click sets the extra or third variable, as there is no first
  // right-hand list to add to in the usual way.
  if (in_set(ci, {CMD_LOESS, CMD_NADARWAT, CMD_GR_FBOX, CMD_FSUMMARY})) {
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    std::vector<GtkTreeRowReference *> refs = selected_row_refs(widget);
    for (GtkTreeRowReference *ref : refs) {
      GtkTreePath *path = gtk_tree_row_reference_get_path(ref);
      GtkTreeIter iter;
      if (path != nullptr && gtk_tree_model_get_iter(model, &iter, path)) {
        int v = row_int(model, &iter, COL_ID);
        std::string name = row_name(model, &iter);
        if (ci == CMD_LOESS || ci == CMD_NADARWAT) {
          real_set_extra_var(sr, v, name.c_str());
        } else {
          real_set_third_var(sr, v, name.c_str());
        }
      }
      gtk_tree_path_free(path);
    }
    free_row_refs(refs);
  } else {
    add_to_rvars1_callback(nullptr, sr);
  }
  // Consuming the click keeps GTK from reducing a multiple selection to the row under the pointer.
  return TRUE;
}

gboolean dblclick_lvars_row(GtkWidget *, GdkEventButton *event, Selector *sr) {
  if (sr == nullptr || sr->depvar == nullptr || event->type != GDK_2BUTTON_PRESS) {
    return FALSE;
  }
  // The series was stored by set_active_var during the same click. A named list carries -1 and is
  // refused by the next test.
  int v = sr->active_var;
  if (!valid_series(v)) {
    return FALSE;
  }
  if (!set_depvar_from_row(sr, v, dataset->series_names[v])) {
    return FALSE;
  }
  // One series cannot be both variables of the smoother, so the other field is emptied when it
  // holds the name just chosen.
  if ((sr->ci == CMD_LOESS || sr->ci == CMD_NADARWAT) && sr->extra[0] != nullptr &&
      GTK_IS_ENTRY(sr->extra[0]) &&
      strcmp(gtk_entry_get_text(GTK_ENTRY(sr->extra[0])), dataset->series_names[v]) == 0) {
    gtk_entry_set_text(GTK_ENTRY(sr->extra[0]), "");
  }
  if (sr->default_check != nullptr && GTK_IS_TOGGLE_BUTTON(sr->default_check)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(sr->default_check), TRUE);
  }
  return FALSE;
}

// ---- Reordering -------------------------------------------------------------------------------

int swap_row_content(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b) {
  int va = row_int(model, a, COL_ID);
  int ka = row_int(model, a, COL_LAG);
  std::string na = row_name(model, a);
  int vb = row_int(model, b, COL_ID);
  int kb = row_int(model, b, COL_LAG);
  std::string nb = row_name(model, b);
  GtkListStore *store = GTK_LIST_STORE(model);
  gtk_list_store_set(store, a, COL_ID, vb, COL_LAG, kb, COL_NAME, nb.c_str(), -1);
  gtk_list_store_set(store, b, COL_ID, va, COL_LAG, ka, COL_NAME, na.c_str(), -1);
  return vb;
}

gboolean listvar_reorder_click(GtkWidget *, GdkEventButton *event, GtkWidget *view) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) {
    return FALSE;
  }
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  int top = 10000;
  int bottom = -1;
  int last = -1;
  bool const_first = false;
  bool const_selected = false;
  GtkTreeIter iter;
  int pos = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter), pos++) {
    bool selected = gtk_tree_selection_iter_is_selected(sel, &iter);
    // A constant in the first row is fixed: it cannot be moved, and other rows cannot go above it.
    if (pos == 0 && row_int(model, &iter, COL_ID) == 0) {
      const_first = true;
      const_selected = selected;
    }
    if (selected) {
      top = std::min(top, pos);
      bottom = std::max(bottom, pos);
    }
    last = pos;
  }
  if (const_selected) {
    return TRUE;
  }
  bool empty = last < 0;
  // Upward moves need a free row above the selection. Without a constant the topmost selected row
  // may be 1 or more; with one in row 0 it must be at least 2, since row 1 already touches the
  // constant.
  bool up = empty || top >= (const_first ? 2 : 1);
  // The lowest selected row must have another below it. In a list of 5 rows last is 4, so a
  // selection ending at row 4 cannot go down.
  bool down = empty || (bottom >= 0 && bottom < last);
  if (!up && !down) {
    return TRUE;
  }
  GtkWidget *menu = gtk_menu_new();
  if (up) {
    GtkWidget *item = gtk_image_menu_item_new_from_stock("gtk-go-up", nullptr);
    g_object_set_data(G_OBJECT(item), "down", GINT_TO_POINTER(0));
    g_signal_connect(item, "activate", G_CALLBACK(move_selected_rows), view);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  if (down) {
    GtkWidget *item = gtk_image_menu_item_new_from_stock("gtk-go-down", nullptr);
    g_object_set_data(G_OBJECT(item), "down", GINT_TO_POINTER(1));
    g_signal_connect(item, "activate", G_CALLBACK(move_selected_rows), view);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  popup_menu(menu, event);
  return TRUE;
}

void move_selected_rows(GtkWidget *item, GtkWidget *view) {
  bool down = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "down")) != 0;
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  std::vector<int> moved;
  GtkTreeIter iter;
  // Only contents move: the selection keeps marking the rows that were selected, so a selected
  // block walks over the unselected row beside it as a whole. A selected block at the end it
  // moves towards stays put, and so does the constant at the top.
  if (down) {
    if (tree_model_get_iter_last(model, &iter)) {
      GtkTreeIter below = iter;
      bool pinned = gtk_tree_selection_iter_is_selected(sel, &iter);
      // Walking from the bottom lets a block move as one. For A, B, C, D with B and C selected, C
      // changes places with D, then B with D, which gives A, D, B, C.
      while (tree_model_iter_prev(model, &iter)) {
        bool selected = gtk_tree_selection_iter_is_selected(sel, &iter);
        // pinned holds only while the selected rows reach unbroken to the bottom; the first
        // unselected row clears it for good. With A, B, C and the last two selected, both stay
        // pinned and nothing moves.
        pinned = selected && pinned;
        if (selected && !pinned) {
          moved.push_back(row_int(model, &iter, COL_ID));
          swap_row_content(model, &iter, &below);
        }
        below = iter;
      }
    }
  } else if (gtk_tree_model_get_iter_first(model, &iter)) {
    GtkTreeIter above = iter;
    // The constant counts as pinned even when it is not selected, so a selected row directly
    // beneath it stays where it is.
    bool pinned =
        gtk_tree_selection_iter_is_selected(sel, &iter) || row_int(model, &iter, COL_ID) == 0;
    while (gtk_tree_model_iter_next(model, &iter)) {
      bool selected = gtk_tree_selection_iter_is_selected(sel, &iter);
      pinned = selected && pinned;
      if (selected && !pinned) {
        moved.push_back(row_int(model, &iter, COL_ID));
        swap_row_content(model, &iter, &above);
      }
      above = iter;
    }
  }
  // Nothing changed place, so the selection is left as it was.
  if (moved.empty()) {
    return;
  }
  // The moved rows stay selected: the first rows, from the top, that hold a moved series.
  gtk_tree_selection_unselect_all(sel);
  // Several rows may hold the same series at different lags, so the search stops after as many
  // rows as were moved rather than selecting every match.
  size_t nsel = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok && nsel < moved.size();
       ok = gtk_tree_model_iter_next(model, &iter)) {
    int v = row_int(model, &iter, COL_ID);
    if (std::find(moved.begin(), moved.end(), v) != moved.end()) {
      gtk_tree_selection_select_iter(sel, &iter);
      nsel++;
    }
  }
}

// ---- Restriction status -------------------------------------------------------------------------

void maybe_flip_vecm_flag(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer flag) {
  flip_row_flag(model, iter, static_cast<const char *>(flag));
}

void flag_popup_activated(GtkWidget *item, GtkWidget *view) {
  int opt = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "opt"));
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  static const char U[] = "U";
  static const char R[] = "R";
  // The walk over the selection finishes before this call returns, and the flag text is copied
  // into the rows. The cast is there because the callback's data pointer is not const, although
  // the text is only read.
  gtk_tree_selection_selected_foreach(sel, maybe_flip_vecm_flag,
                                      const_cast<char *>(opt == 1 ? R : U));
}

gboolean listvar_flagcol_click(GtkWidget *, GdkEventButton *event, GtkWidget *view) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) {
    return FALSE;
  }
  GtkWidget *menu = gtk_menu_new();
  const char *labels[] = {_("Unrestricted"), _("Restricted")};
  // The index doubles as the choice: 0 is unrestricted and 1 restricted, which
  // flag_popup_activated reads back from the item.
  for (int i = 0; i < 2; i++) {
    GtkWidget *item = gtk_menu_item_new_with_label(labels[i]);
    g_object_set_data(G_OBJECT(item), "opt", GINT_TO_POINTER(i));
    g_signal_connect(item, "activate", G_CALLBACK(flag_popup_activated), view);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  popup_menu(menu, event);
  return TRUE;
}

// ---- MIDAS terms ---------------------------------------------------------------------------

void move_midas_term(GtkTreeModel *src, GtkTreeIter *iter, Selector *sr) {
  GtkListStore *terms = view_store(sr->rvars2);
  GtkListStore *series = view_store(sr->lvars2);
  if (terms == nullptr || series == nullptr) {
    return;
  }
  // Number, size and name are read before anything else, because the row is removed at the end and
  // they are needed for the new one.
  int first = row_int(src, iter, MIDAS_COL_FIRST);
  int m = row_int(src, iter, MIDAS_COL_M);
  std::string name = row_name(src, iter);
  GtkTreeIter it;
  // The source's layout gives the direction: seven columns mean a term going back. Its lag range
  // and parameter settings are lost on the way, so adding it again opens the dialog anew.
  if (is_midas_term_store(src)) {
    // Back to the MIDAS series list.
    gtk_list_store_append(series, &it);
    gtk_list_store_set(series, &it, MIDAS_COL_FIRST, first, MIDAS_COL_M, m, MIDAS_COL_NAME,
                       name.c_str(), -1);
    gtk_list_store_remove(GTK_LIST_STORE(src), iter);
    return;
  }
  GtkTreeModel *tm = GTK_TREE_MODEL(terms);
  int others = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(tm, &it); ok;
       ok = gtk_tree_model_iter_next(tm, &it)) {
    others++;
    // Type 5 is the one-parameter beta, which must stand alone: a single term of that type blocks
    // further ones. The dialog is also told whether other terms exist.
    if (row_int(tm, &it, MIDAS_COL_PTYPE) == 5) {
      warnbox(_("A one-parameter beta term cannot be combined with others"));
      return;
    }
  }
  // Without remembered settings the lags run from 1 to twice the number of series, so m 3 gives 1
  // to 6. A remembered pair is used when its first value is below its second, and then replaces
  // both ends.
  int minlag = 1;
  int maxlag = 2 * m;
  if (mds_quad[0] < mds_quad[1]) {
    minlag = mds_quad[0];
    maxlag = mds_quad[1];
  }
  int ptype = mds_quad[2];
  int nparm = mds_quad[3];
  // Dismissing the dialog returns before either list is touched, so the series stays available on
  // the left.
  if (midas_term_dialog(name.c_str(), m, &minlag, &maxlag, &ptype, &nparm, others > 0, sr->dlg) <
      0) {
    return;
  }
  gtk_list_store_append(terms, &it);
  gtk_list_store_set(terms, &it, MIDAS_COL_FIRST, first, MIDAS_COL_M, m, MIDAS_COL_NAME,
                     name.c_str(), MIDAS_COL_MINLAG, minlag, MIDAS_COL_MAXLAG, maxlag,
                     MIDAS_COL_PTYPE, ptype, MIDAS_COL_NPARM, nparm, -1);
  gtk_list_store_remove(GTK_LIST_STORE(src), iter);
}

gboolean listvar_midas_click(GtkWidget *widget, GdkEventButton *event, Selector *sr) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) {
    return FALSE;
  }
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget));
  if (gtk_tree_selection_get_selected(sel, &model, &iter) && is_midas_term_store(model)) {
    std::string name = row_name(model, &iter);
    int m = row_int(model, &iter, MIDAS_COL_M);
    int minlag = row_int(model, &iter, MIDAS_COL_MINLAG);
    int maxlag = row_int(model, &iter, MIDAS_COL_MAXLAG);
    int ptype = row_int(model, &iter, MIDAS_COL_PTYPE);
    int nparm = row_int(model, &iter, MIDAS_COL_NPARM);
    // The count includes the clicked row itself, so there are other terms from two rows up.
    int others = tree_model_count_rows(model) > 1;
    // The values are copied out of the row, edited by the dialog and written back on acceptance,
    // so a cancelled edit leaves the term as it was.
    if (midas_term_dialog(name.c_str(), m, &minlag, &maxlag, &ptype, &nparm, others,
                          sr != nullptr ? sr->dlg : nullptr) == 0) {
      gtk_list_store_set(GTK_LIST_STORE(model), &iter, MIDAS_COL_MINLAG, minlag, MIDAS_COL_MAXLAG,
                         maxlag, MIDAS_COL_PTYPE, ptype, MIDAS_COL_NPARM, nparm, -1);
    }
  }
  return TRUE;
}

// ---- The dependent variable ------------------------------------------------------------------

void real_set_dependent_var(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer p) {
  auto *sr = static_cast<Selector *>(p);
  int v = row_int(model, iter, COL_ID);
  std::string name = row_name(model, iter);
  // This runs for each selected row, so with several selected the last one accepted is what
  // remains in the entry. Rows that are refused leave the earlier choice in place.
  set_depvar_from_row(sr, v, name.c_str());
}

void set_dependent_var_callback(GtkWidget *, Selector *sr) {
  if (sr == nullptr || sr->depvar == nullptr || sr->lvars == nullptr ||
      !GTK_IS_TREE_VIEW(sr->lvars)) {
    return;
  }
  GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(sr->lvars));
  gtk_tree_selection_selected_foreach(sel, real_set_dependent_var, sr);
}

void dependent_var_cleanup(Selector *sr, int v) {
  if (sr == nullptr || sr->rvars1 == nullptr || !GTK_IS_TREE_VIEW(sr->rvars1)) {
    return;
  }
  int y = selector_get_depvar_number(sr);
  // Choosing the same variable again changes nothing, so its lag rows and settings are kept.
  if (v == y) {
    return;
  }
  if (y > 0) {
    // What this removes are the lag rows of the former dependent variable, which would otherwise
    // stay behind as ordinary regressors.
    remove_as_indep_var(sr->rvars1, y);
  }
  // Lags of the dependent variable were switched on for the old one; the new one starts without
  // them.
  y_x_lags_enabled = 0;
  y_w_lags_enabled = 0;
  remove_as_indep_var(sr->rvars1, v);
}

void remove_as_indep_var(GtkWidget *view, int v) {
  GtkListStore *store = view_store(view);
  if (store != nullptr) {
    GtkTreeIter iter;
    varlist_remove_var_full(v, store, &iter);
  }
}

int binary_var_check(int v, const char *name) {
  // Only the observations in the current sample are examined, so the same series may pass or fail
  // as the sample changes. Note the sense of the result: 0 accepts, 1 refuses after the error box.
  if (dataset != nullptr && valid_series(v) &&
      vemzo_isdummy(v, dataset->sample_first, dataset->sample_last, dataset)) {
    return 0;
  }
  errbox_printf(_("The variable '%s' is not a 0/1 variable."), name);
  return 1;
}

int selector_get_depvar_number(const Selector *sr) {
  if (sr == nullptr) {
    // NULL stands for the selector that is open now, for callers that have none at hand.
    sr = open_selector;
  }
  if (sr == nullptr || sr->depvar == nullptr || !GTK_IS_ENTRY(sr->depvar) || dataset == nullptr) {
    return -1;
  }
  const char *s = gtk_entry_get_text(GTK_ENTRY(sr->depvar));
  if (s == nullptr || *s == '\0') {
    return -1;
  }
  int v = series_index(dataset, s);
  // A name that matches no series yields an index at or past the series count, which is turned
  // into -1 here. Callers can then test for a valid number by sign alone.
  return v < dataset->series_count ? v : -1;
}

// ---- Reading back -----------------------------------------------------------------------------

int varlist_row_count(const Selector *sr, int locus, int *entries) {
  if (sr == nullptr) {
    return 0;
  }
  GtkWidget *view = locus == SR_RVARS1 ? sr->rvars1 : sr->rvars2;
  GtkListStore *store = view_store(view);
  // A greyed-out list counts as empty, because its contents do not apply to the command. On this
  // path *entries is not written, so the caller must give it a value beforehand.
  if (store == nullptr || !gtk_widget_get_sensitive(view)) {
    return 0;
  }
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  int n = tree_model_count_rows(model);
  if (entries != nullptr) {
    int context = selector_ts_or_panel() ? sr_get_lag_context(sr, locus) : 0;
    if (context == 0) {
      *entries = n;
    } else {
      int count = 0;
      GtkTreeIter iter;
      for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
           ok = gtk_tree_model_iter_next(model, &iter)) {
        // Rows that exist merely as lag placeholders are shown but are not real terms, so they
        // count as rows and not as entries. The returned value still includes them.
        if (!is_lag_dummy(row_int(model, &iter, COL_ID), row_int(model, &iter, COL_LAG), context)) {
          count++;
        }
      }
      *entries = count;
    }
  }
  return n;
}

// ---- Lag preferences --------------------------------------------------------------------------

int sr_get_lag_context(const Selector *sr, int locus) {
  // Data that are neither time series nor panel have no lags, so the context is 0 whatever the
  // code.
  if (sr == nullptr || !selector_ts_or_panel()) {
    return 0;
  }
  if (locus == SR_RVARS1) {
    return regression_code(sr->ci) ? LAG_CTX_X : 0;
  }
  if (locus == SR_RVARS2) {
    // Instruments keep lags of their own, so a series that is both regressor and instrument can
    // have different lags in the two roles.
    if (instrument_code(sr->ci)) {
      return LAG_CTX_W;
    }
    return system_code(sr->ci) ? LAG_CTX_X : 0;
  }
  return 0;
}

void maybe_insert_or_revise_depvar_lags(Selector *sr, int y, int context, int remove) {
  if (sr == nullptr) {
    return;
  }
  if (context == 0) {
    // Zero is the callers' shorthand for lags of the dependent variable among the regressors;
    // LAG_CTX_Y_W selects the second list instead.
    context = LAG_CTX_Y_X;
  }
  GtkListStore *store = view_store(context == LAG_CTX_Y_W ? sr->rvars2 : sr->rvars1);
  if (store == nullptr) {
    return;
  }
  GtkTreeIter iter;
  int *lags = get_lag_pref_as_list(y, context);
  if (lags == nullptr) {
    // With no lags set, existing rows are left alone unless the caller asks for their removal, so
    // merely choosing a variable does not disturb the list.
    if (remove) {
      varlist_remove_var_full(y, store, &iter);
    }
    return;
  }
  // Old rows go first, so that the position found below already allows for their absence and no
  // lag appears twice.
  varlist_remove_var_full(y, store, &iter);
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  int pos = 0;
  bool found = false;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter), pos++) {
    // Finds the first real series, so that the lags go after the constant and ahead of the other
    // regressors. For const, x with lags {2, 1, 2} the result is const, y(-1), y(-2), x.
    if (row_int(model, &iter, COL_ID) > 0) {
      found = true;
      break;
    }
  }
  for (int i = 1; i <= lags[0]; i++) {
    if (found) {
      gtk_list_store_insert(store, &iter, pos++);
    } else {
      // The list holds no series, or just the constant, so appending gives the same order.
      gtk_list_store_append(store, &iter);
    }
    real_varlist_set_var(y, lags[i], store, &iter);
  }
  g_free(lags);
}
