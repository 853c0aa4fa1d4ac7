// The matrix editor: the "Matrix" dialog, the sheet over a working copy of a
// user matrix (its Fill, Transform, format and column names, Save and Save
// as), and the text view of matrices too large for a sheet.
#include "data/matrix_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glib/gi18n.h>
#include <gtk/gtk.h>

#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/matrix.h>
#include <vemzo/numlocale.h>
#include <vemzo/print.h>
#include <vemzo/strings.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/genr_cmds.h"
#include "commands/library.h"
#include "core/base_utils.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/editdlg.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/gridedit.h"
#include "data/sheetmodel.h"
#include "models/iconview.h"
#include "models/session.h"
#include "packages/fncall.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"
#include "windows/focus.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

// Passed to simple_selection_with_data when a matrix is to be built from series.
constexpr int CODE_DEFINE_MATRIX = 248;
// Longest column name in bytes, without the terminating zero. name_matrix_col cuts to it and
// attach_column_names allocates COLNAME_MAX + 1 bytes for each name, so the two must stay in step.
// The prompt in name_column_dialog states the same 12 in words.
constexpr int COLNAME_MAX = 12;

// The sheet's record; it lives as long as its window.
struct MatrixSheet {
  // The window carries two pieces of object data: "msheet", which points back to this record, and
  // "object", the user variable the sheet stands for.
  GtkWidget *window = nullptr;
  GtkWidget *view = nullptr;
  GtkWidget *locator = nullptr;
  // Stays null until build_matrix_sheet has made the button, which is why set_modified tests it.
  GtkWidget *save_button = nullptr;
  GtkUIManager *ui = nullptr;
  // Not owned here: build_matrix_sheet drops its own reference once the UI manager holds the
  // group, so this pointer is good only as long as ui lives.
  GtkActionGroup *actions = nullptr;
  // Signal handlers receive the address of this member, so the record has to stay at one place in
  // memory. It is allocated with new and never copied.
  SheetGrid grid;
  Matrix *matrix = nullptr;          // the working copy, owned
  std::string name;                  // the user matrix it is bound to
  // Entry 0 belongs to matrix column 0, which is tree view column 1, since the view's column 0
  // holds the row labels. Code that starts from a "colnum" therefore subtracts 1.
  std::vector<std::string> colnames; // the column titles
  std::vector<std::string> rownames; // the row labels (empty: numbers)
  // digits and conv together form the printf format of the cells. They affect only the text shown,
  // never the values in matrix.
  int digits = 15;
  char conv = 'g';
  // True while the working copy or its column names differ from what was last saved. Change it
  // through set_modified so that the Save button follows.
  bool modified = false;
  // Set only when the user names a column. Names that were merely numbered for display are not
  // written to the user matrix while this is false.
  bool colnames_changed = false;
  // Records which radio button the format dialog starts with.
  bool custom_format = false;
  // A modal sheet runs inside its own gtk_main, started by gui_edit_matrix, and free_matrix_sheet
  // must end that loop.
  bool modal = false;
  guint locator_context = 0;
};

// Gives null both for a null widget and for a window that is no matrix sheet, so callers can pass
// in whatever window they have found.
MatrixSheet *sheet_of(GtkWidget *w) {
  return w != nullptr ? static_cast<MatrixSheet *>(g_object_get_data(G_OBJECT(w), "msheet"))
                      : nullptr;
}

// ---- Printing cells --------------------------------------------------------

std::string cell_text(const MatrixSheet *s, double x) {
  if (std::isnan(x)) {
    return "nan";
  }
  if (x == 0.0) {
    x = 0.0; // a negative zero prints as 0
  }
  char *t = g_strdup_printf(s->conv == 'f' ? "%.*f" : "%.*g", s->digits, x);
  std::string out = t;
  g_free(t);
  return out;
}

// Values are stored column after column. In a 3 x 2 matrix the element at row 1, column 1 (both
// from 0) is val[1 * 3 + 1] = val[4]. The cast makes the product in size_t rather than int. No
// range is checked.
double mval(const Matrix *m, int i, int j) {
  return m->val[static_cast<size_t>(j) * m->rows + i];
}

std::string number_label(int i) {
  return std::to_string(i + 1);
}

// Never less than the width of "XXXX". Labels are compared by length in bytes, and only the
// longest one is measured.
int row_label_width(const MatrixSheet *s) {
  static int width = 0; // the first sheet that asks fixes it for the run
  if (width == 0) {
    std::string longest = "XXXX";
    for (const std::string &r : s->rownames) {
      if (r.size() > longest.size()) {
        longest = r;
      }
    }
    width = get_string_width(longest.c_str());
  }
  return width;
}

// The pixel width the data columns need for their longest printed cells
// (in the cells' monospace font, with the cells' padding), each at least
// the columns' least width.
int printed_width(MatrixSheet *s) {
  PangoLayout *layout = gtk_widget_create_pango_layout(s->view, nullptr);
  PangoFontDescription *fd = pango_font_description_from_string("Monospace");
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  const Matrix *m = s->matrix;
  int total = 0;
  for (int j = 0; j < m->cols; j++) {
    size_t longest = 0;
    std::string widest;
    for (int i = 0; i < m->rows; i++) {
      std::string t = cell_text(s, mval(m, i, j));
      if (t.size() > longest) {
        longest = t.size();
        widest = t;
      }
    }
    int pw = 0;
    pango_layout_set_text(layout, widest.c_str(), -1);
    pango_layout_get_pixel_size(layout, &pw, nullptr);
    total += std::max(pw + 12, get_string_width("-00.0000000000")); // the column's least width
  }
  g_object_unref(layout);
  return total;
}

// The width is planned for at least two data columns and the result is capped at 640 x 480, beyond
// which the scrolled window takes over. Five rows ask for 20 * 5 + 160 = 260 pixels of height, and
// from 16 rows on the cap of 480 holds.
void size_matrix_window(MatrixSheet *s) {
  int w = row_label_width(s) + std::max(s->matrix->cols, 2) * get_string_width("-00.0000000000");
  if (s->view != nullptr) {
    // 15 significant digits are wider than the sample: room for what is printed
    w = std::max(w, row_label_width(s) + printed_width(s));
  }
  w = std::min(640, w + 30);
  const int h = std::min(480, 20 * s->matrix->rows + 160);
  gtk_window_resize(GTK_WINDOW(s->window), w, h);
}

// ---- Modified state and menus ----------------------------------------------

void set_modified(MatrixSheet *s, bool on) {
  s->modified = on;
  if (s->save_button != nullptr) {
    gtk_widget_set_sensitive(s->save_button, on);
  }
}

// An unknown name is silently ignored, so a name here that differs from its entry in matrix_items
// leaves that menu item unchanged without any message.
void set_action_sensitive(MatrixSheet *s, const char *name, bool on) {
  GtkAction *a = gtk_action_group_get_action(s->actions, name);
  if (a != nullptr) {
    gtk_action_set_sensitive(a, on);
  }
}

// Has to run again after each change of values or shape, because what is allowed depends on both.
// Typing one number can make a symmetric matrix unsymmetric, and Cholesky must then be greyed.
void set_ok_transforms(MatrixSheet *s) {
  const int ok = matrix_ok_transforms(s->matrix);
  set_action_sensitive(s, "FillIdentity", (ok & MT_FILL_IDENTITY) != 0);
  set_action_sensitive(s, "ScalarMult", (ok & MT_SCALAR_MULT) != 0);
  set_action_sensitive(s, "ScalarDiv", (ok & MT_SCALAR_DIV) != 0);
  set_action_sensitive(s, "XTX", (ok & MT_XTX) != 0);
  set_action_sensitive(s, "Cholesky", (ok & MT_CHOLESKY) != 0);
  set_action_sensitive(s, "Invert", (ok & MT_INVERT) != 0);
  set_action_sensitive(s, "Transpose", (ok & MT_TRANSPOSE) != 0);
}

// ---- The grid --------------------------------------------------------------

void name_column_dialog(GtkTreeViewColumn *col, MatrixSheet *s);
void cell_edited(GtkCellRendererText *r, const char *path, const char *text, MatrixSheet *s);

// All columns are strings, one more than the matrix has: column 0 is the row label and matrix
// column j is store column j + 1. A list store's column count is fixed once it is created, so a
// change of shape needs a new store. The caller owns the reference.
GtkListStore *new_store(int cols) {
  std::vector<GType> types(static_cast<size_t>(cols) + 1, G_TYPE_STRING);
  return gtk_list_store_newv(cols + 1, types.data());
}

// Appends to the store, so it expects an empty one. Store row i must remain matrix row i, since
// cell_edited and reprint_cells go from one to the other by position. Rows beyond the known labels
// get their number.
void fill_store(MatrixSheet *s, GtkListStore *store) {
  const Matrix *m = s->matrix;
  for (int i = 0; i < m->rows; i++) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    std::string label = i < static_cast<int>(s->rownames.size()) ? s->rownames[i] : number_label(i);
    gtk_list_store_set(store, &it, 0, label.c_str(), -1);
    // The temporary string may die at the end of the statement because the list store keeps its
    // own copy.
    for (int j = 0; j < m->cols; j++) {
      gtk_list_store_set(store, &it, j + 1, cell_text(s, mval(m, i, j)).c_str(), -1);
    }
  }
}

// Here j is the view's column number and starts at 1, with matrix column j - 1 behind it. The
// function appends at the right end, so it must be called with rising j for "colnum" to match the
// real position.
void add_data_column(MatrixSheet *s, int j) {
  GtkCellRenderer *r = gtk_cell_renderer_text_new();
  g_object_set(r, "xalign", 1.0, "ypad", 1, "family", "Monospace", "editable", TRUE, nullptr);
  // The number is kept on the renderer as well as on the column below: the "edited" signal hands
  // over only the renderer, while clicks and naming start from the column.
  g_object_set_data(G_OBJECT(r), "colnum", GINT_TO_POINTER(j));
  g_signal_connect(r, "edited", G_CALLBACK(cell_edited), s);
  grid_watch_renderer(&s->grid, r);
  // A column header reads an underscore as the mark of a mnemonic, so "my_col" would lose it.
  // Doubling makes it visible as typed.
  const std::string title = doubled_underscores(
      j - 1 < static_cast<int>(s->colnames.size()) ? s->colnames[j - 1] : number_label(j - 1));
  GtkTreeViewColumn *c =
      gtk_tree_view_column_new_with_attributes(title.c_str(), r, "text", j, nullptr);
  gtk_tree_view_column_set_alignment(c, 0.5);
  gtk_tree_view_column_set_resizable(c, TRUE);
  gtk_tree_view_column_set_expand(c, TRUE);
  gtk_tree_view_column_set_min_width(c, get_string_width("-00.0000000000"));
  gtk_tree_view_column_set_clickable(c, TRUE);
  g_object_set_data(G_OBJECT(c), "colnum", GINT_TO_POINTER(j));
  g_signal_connect(c, "clicked", G_CALLBACK(name_column_dialog), s);
  gtk_tree_view_append_column(GTK_TREE_VIEW(s->view), c);
}

// The sheet after the working copy changed shape or values: titles and row
// labels become numbers, every cell is printed again.
void update_sheet_from_matrix(MatrixSheet *s, bool dims_changed) {
  GtkTreeView *view = GTK_TREE_VIEW(s->view);
  // The label column is not counted.
  const int old_cols = gtk_tree_view_get_n_columns(view) - 1;
  const int cols = s->matrix->cols;
  s->rownames.clear();
  s->colnames.clear();
  for (int j = 0; j < cols; j++) {
    s->colnames.push_back(number_label(j));
  }
  // Goes from right to left so that the numbers of the columns still to be removed do not shift.
  for (int j = old_cols; j > cols; j--) {
    gtk_tree_view_remove_column(view, gtk_tree_view_get_column(view, j));
  }
  for (int j = 1; j <= cols; j++) {
    if (GtkTreeViewColumn *c = gtk_tree_view_get_column(view, j); c != nullptr) {
      gtk_tree_view_column_set_title(c, doubled_underscores(s->colnames[j - 1]).c_str());
    } else {
      add_data_column(s, j);
    }
  }
  GtkListStore *store = new_store(cols);
  fill_store(s, store);
  gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
  // The view holds its own reference to the model, so dropping this one leaves the view as owner.
  g_object_unref(store);
  set_modified(s, true);
  set_ok_transforms(s);
  if (dims_changed) {
    size_matrix_window(s);
  }
}

// Receives each committed cell edit, including those that grid_commit_open_edit forces before a
// button or menu acts. The value goes from text to number, then to the store as printed text and
// to the working copy unrounded. A text that is no number changes nothing and leaves the cursor
// where it is.
void cell_edited(GtkCellRendererText *r, const char *path, const char *text, MatrixSheet *s) {
  const int j = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r), "colnum"));
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(s->view));
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_from_string(model, &it, path)) {
    fprintf(stderr, "get_iter failed for path '%s'!\n", path);
    return;
  }
  // The model is a flat list, so the path is just the row number: path "4" is the fifth row.
  const int i = atoi(path);
  // Clears any earlier message so that the box below can show only what this reading produced.
  vemzo_error_clear();
  double x = 0;
  if (int err = grid_read_number(&s->grid, text, &x); err != 0) {
    errbox(vemzo_errmsg_get());
    vemzo_error_clear();
    return;
  }
  char *old = nullptr;
  gtk_tree_model_get(model, &it, j, &old, -1);
  // the text the cell shows already (Enter on an unchanged cell) keeps the
  // value unrounded
  const bool same = old != nullptr && strcmp(text, old) == 0;
  g_free(old);
  if (!same) {
    // the value goes into the working copy at once: Save never reads cells back
    gtk_list_store_set(GTK_LIST_STORE(model), &it, j, cell_text(s, x).c_str(), -1);
    s->matrix->val[static_cast<size_t>(j - 1) * s->matrix->rows + i] = x;
    set_modified(s, true);
    set_ok_transforms(s);
  }
  // Reached for unchanged cells too, so Enter walks down a column without altering it. The last
  // argument is the last view column, which equals the number of matrix columns because the labels
  // take column 0.
  grid_move_after_edit(&s->grid, i, j, s->matrix->cols);
}

// The row is counted from 0 and needs 1 added, while the column already counts from 1 because of
// the label column. The first data cell therefore shows as "1, 1". Without a cursor, or with it on
// the labels, the old text stays.
void update_locator(GtkTreeView *, MatrixSheet *s) {
  int row = -1;
  int col = -1;
  grid_get_cursor(&s->grid, &row, &col);
  if (row < 0 || col < 1 || s->locator == nullptr) {
    return;
  }
  char *t = g_strdup_printf("%d, %d", row + 1, col);
  // Removes the previous position first, otherwise the status bar's stack would grow with each
  // move of the cursor.
  gtk_statusbar_pop(GTK_STATUSBAR(s->locator), s->locator_context);
  gtk_statusbar_push(GTK_STATUSBAR(s->locator), s->locator_context, t);
  g_free(t);
}

// A left click on the row labels does nothing; elsewhere an open edit is
// committed first and the clicked cell starts editing.
gboolean sheet_click(GtkWidget *, GdkEventButton *event, MatrixSheet *s) {
  int row = -1;
  int col = -1;
  if (!grid_left_click(&s->grid, event, &row, &col)) {
    return FALSE;
  }
  if (row >= 0 && col > 0) {
    grid_set_cursor(&s->grid, row, col, true);
  }
  // The press is consumed even when it hit no data cell, so the tree view's own handling of left
  // clicks does not run.
  return TRUE;
}

// ---- Save and Save as ------------------------------------------------------

void bind_window_to_var(MatrixSheet *s) {
  g_object_set_data(G_OBJECT(s->window), "object", get_user_var_by_name(s->name.c_str()));
}

// Keeps the title bar and the entry in the window list in step with s->name.
void set_sheet_title(MatrixSheet *s) {
  char *title = g_strdup_printf("vemzo: %s", s->name.c_str());
  gtk_window_set_title(GTK_WINDOW(s->window), title);
  window_list_revise_label(s->window, s->name.c_str());
  g_free(title);
}

// The sheet follows its matrix when it was renamed meanwhile (the icon
// view's Rename): its record is the same, under another name. The record
// is only read while the store still lists it.
void follow_rename(MatrixSheet *s) {
  auto *uv = static_cast<UserVar *>(g_object_get_data(G_OBJECT(s->window), "object"));
  if (uv == nullptr || get_user_var_by_name(s->name.c_str()) == uv) {
    return;
  }
  // Compares addresses only, so a record that has been deleted is never looked into. If it is not
  // in the list, the sheet keeps its old name and saving goes by that name.
  GList *vars = user_var_list_for_type(TYPE_MATRIX);
  const bool live = g_list_find(vars, uv) != nullptr;
  g_list_free(vars);
  if (live) {
    s->name = user_var_get_name(uv);
    set_sheet_title(s);
  }
}

// target is the user matrix, not the working copy. It does nothing unless a column was named in
// this sheet, so names the matrix already had are not rewritten by a plain save of values.
void attach_column_names(MatrixSheet *s, Matrix *target) {
  if (!s->colnames_changed || target == nullptr) {
    return;
  }
  char **S = strings_array_new_with_length(target->cols, COLNAME_MAX + 1);
  if (S == nullptr) {
    nomem();
    return;
  }
  for (int j = 0; j < target->cols && j < static_cast<int>(s->colnames.size()); j++) {
    g_strlcpy(S[j], s->colnames[j].c_str(), COLNAME_MAX + 1);
  }
  // On success the matrix takes over the array, and only on failure does it have to be freed here.
  if (vemzo_matrix_set_colnames(target, S) != 0) {
    strings_array_free(S, target->cols);
  }
  s->colnames_changed = false;
}

// Writes the working copy, as it stands, into the user matrix. 0 on success.
int save_matrix_sheet(MatrixSheet *s) {
  // Comes before the test of modified, because the text still in the editor may be the only
  // change.
  grid_commit_open_edit(&s->grid);
  if (!s->modified) {
    infobox(_("No changes were made"));
    return 0;
  }
  // Before the lookup by name: otherwise a matrix renamed in the meantime would not be found and a
  // second one would be created under the old name.
  follow_rename(s);
  const Matrix *m = s->matrix;
  Matrix *um = get_matrix_by_name(s->name.c_str());
  if (um == nullptr && user_var_get_type_by_name(s->name.c_str()) != 0) {
    // a command gave the name to another kind of object: saving would destroy it
    vemzo_errmsg_sprintf(_("%s is no longer a matrix: use \"Save as\" to keep the changes"),
                         s->name.c_str());
    gui_errmsg(E_TYPES);
    return E_TYPES;
  }
  if (um != nullptr && um->rows == m->rows && um->cols == m->cols) {
    vemzo_matrix_copy_values(um, m);
  } else if (um != nullptr && um->rows * um->cols == m->rows * m->cols) {
    // The attached information describes the old shape, so it is dropped before the dimensions
    // change.
    vemzo_matrix_destroy_info(um);
    um->rows = m->rows;
    um->cols = m->cols;
    vemzo_matrix_copy_values(um, m);
  } else {
    Matrix *c = vemzo_matrix_copy(m);
    if (c == nullptr) {
      nomem();
      return E_ALLOC;
    }
    int err = um != nullptr ? user_matrix_replace_matrix_by_name(s->name.c_str(), c)
                            : user_var_add_or_replace(s->name.c_str(), TYPE_MATRIX, c);
    if (err != 0) {
      gui_errmsg(err);
      return err;
    }
    // The earlier pointer may no longer be valid after a replacement, so the matrix and the
    // window's record are both looked up afresh.
    um = get_matrix_by_name(s->name.c_str());
    bind_window_to_var(s);
  }
  // Comes after the values are in place, since um must be the final matrix with its final number
  // of columns.
  attach_column_names(s, um);
  mark_session_changed();
  set_modified(s, false);
  set_ok_transforms(s);
  return 0;
}

void save_clicked(GtkWidget *, MatrixSheet *s) {
  save_matrix_sheet(s);
}

// OK handler of the name dialog; the result travels through the string that save_as_clicked passed
// as dialog data. A name that is refused keeps the dialog open, and the string stays empty until a
// valid one is given.
void save_as_name_ok(GtkWidget *, EditDialog *ed) {
  auto *out = static_cast<std::string *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr) {
    return;
  }
  if (gui_validate_varname(text, TYPE_MATRIX, edit_dialog_get_window(ed)) != 0) {
    edit_dialog_reset(ed);
    return;
  }
  *out = std::string(text).substr(0, VNAMELEN - 1);
  edit_dialog_close(ed);
}

// Stores a separate copy under the new name and then moves the sheet over to it, so later saves go
// to the new matrix and the original keeps its last saved state. The working copy itself remains
// with the sheet.
void save_as_clicked(GtkWidget *, MatrixSheet *s) {
  grid_commit_open_edit(&s->grid);
  std::string newname;
  int cancel = 0;
  blocking_edit_dialog(0, _("vemzo: save matrix"), _("Enter a name"), nullptr, save_as_name_ok,
                       &newname, EDIT_HOOK_NONE, s->window, &cancel);
  // The blocking dialog has finished by now, so newname holds either a validated name or nothing.
  if (cancel || newname.empty()) {
    return;
  }
  Matrix *c = vemzo_matrix_copy(s->matrix);
  if (c == nullptr) {
    nomem();
    return;
  }
  if (int err = user_var_add_or_replace(newname.c_str(), TYPE_MATRIX, c); err != 0) {
    gui_errmsg(err);
    return;
  }
  // The name has to change first, because the title, the binding and the lookup that follow all
  // read s->name. All this happens only after the store accepted the copy, so a failure leaves the
  // sheet bound to its old matrix.
  s->name = newname;
  set_sheet_title(s);
  bind_window_to_var(s);
  attach_column_names(s, get_matrix_by_name(s->name.c_str()));
  mark_session_changed();
  set_modified(s, false);
}

// ---- Closing -----------------------------------------------------------------

void close_clicked(GtkWidget *, MatrixSheet *s) {
  grid_commit_open_edit(&s->grid);
  if (s->modified) {
    int resp = yes_no_dialog(_("vemzo"), _("Save changes?"), s->window);
    if (resp == ANSWER_CANCEL || (resp == ANSWER_YES && save_matrix_sheet(s) != 0)) {
      return; // a failed save keeps the changes where the user can see them
    }
  }
  // Destroying a widget directly does not emit "delete-event", so sheet_delete_event does not ask
  // the same question again. The "destroy" handler frees the record, and s must not be used after
  // this line.
  gtk_widget_destroy(s->window);
}

// Handles closing through the window manager. Returning TRUE keeps the window, which happens on
// Cancel and when a requested save fails; FALSE lets GTK destroy it.
gboolean sheet_delete_event(GtkWidget *, GdkEvent *, MatrixSheet *s) {
  grid_commit_open_edit(&s->grid);
  if (!s->modified) {
    return FALSE;
  }
  int resp = yes_no_cancel_dialog(_("vemzo"), _("Save changes?"), s->window);
  if (resp == ANSWER_YES) {
    return save_matrix_sheet(s) != 0;
  }
  return resp == ANSWER_CANCEL;
}

// Runs on the window's "destroy" signal and releases everything the sheet owns. The grid is
// detached first, so that an editor closing together with its widgets does not call into a record
// that is being freed.
void free_matrix_sheet(GtkWidget *, MatrixSheet *s) {
  grid_detach(&s->grid);
  if (s->modal) {
    // Only asks the inner loop to stop. gtk_main in gui_edit_matrix returns after this handler has
    // finished, by which time the record is deleted, and that function does not touch it again.
    gtk_main_quit();
  }
  vemzo_matrix_free(s->matrix);
  if (s->ui != nullptr) {
    g_object_unref(s->ui);
  }
  delete s;
}

// ---- Fill and Transform ------------------------------------------------------

void matrix_fill_callback(GtkAction *action, MatrixSheet *s) {
  grid_commit_open_edit(&s->grid);
  const char *what = gtk_action_get_name(action);
  Matrix *m = s->matrix;
  if (strcmp(what, "FillIdentity") == 0) {
    // Clears the whole matrix first, as the next call is only there to put in the identity.
    std::fill(m->val, m->val + static_cast<size_t>(m->rows) * m->cols, 0.0);
    vemzo_matrix_inscribe_I(m, 0, 0, std::min(m->rows, m->cols));
  } else {
    vemzo_matrix_random_fill(m, strcmp(what, "FillUniform") == 0 ? D_UNIFORM : D_NORMAL);
  }
  update_sheet_from_matrix(s, false);
}

// Starts as NaN, which the caller treats as no answer, so a dialog closed without a valid number
// changes nothing.
struct ScalarAnswer {
  double x = NAN;
};

void sheet_get_scalar(GtkWidget *, EditDialog *ed) {
  auto *ans = static_cast<ScalarAnswer *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr) {
    return;
  }
  int err = 0;
  double x = gui_double_from_string(text, &err);
  ans->x = err ? NAN : x; // invalid text cancels
  edit_dialog_close(ed);
}

// Serves all the Transform items, by action name. The operations work directly on the working
// copy, and the user matrix changes only on Save.
void matrix_edit_callback(GtkAction *action, MatrixSheet *s) {
  grid_commit_open_edit(&s->grid);
  const char *what = gtk_action_get_name(action);
  Matrix *m = s->matrix;
  // The dimensions are remembered because an operation may change them in place: X'X of a 3 x 2
  // matrix is 2 x 2. The window is resized only in such a case.
  const int r0 = m->rows;
  const int c0 = m->cols;
  if (strcmp(what, "ScalarMult") == 0 || strcmp(what, "ScalarDiv") == 0) {
    ScalarAnswer ans;
    int cancel = 0;
    blocking_edit_dialog(0, _("vemzo: specify scalar"), _("Enter a numerical value"), nullptr,
                         sheet_get_scalar, &ans, EDIT_HOOK_NONE, s->window, &cancel);
    // Infinite input is refused along with NaN.
    if (cancel || !std::isfinite(ans.x)) {
      return;
    }
    // Both names begin with the six letters "Scalar", so the character at index 6 is 'M' for
    // ScalarMult and 'D' for ScalarDiv.
    if (what[6] == 'M') {
      vemzo_matrix_multiply_by_scalar(m, ans.x);
    } else {
      vemzo_matrix_divide_by_scalar(m, ans.x);
    }
  } else {
    // The last branch takes every name not listed before it, so a new Transform item needs its own
    // test here or it would invert the matrix.
    int err = strcmp(what, "XTX") == 0         ? matrix_XTX_in_place(m)
              : strcmp(what, "Transpose") == 0 ? matrix_transpose_in_place(m)
              : strcmp(what, "Cholesky") == 0  ? matrix_cholesky_in_place(m)
                                               : matrix_invert_in_place(m);
    if (err != 0) {
      gui_errmsg(err);
      return;
    }
  }
  update_sheet_from_matrix(s, m->rows != r0 || m->cols != c0);
}

void matrix_props_callback(GtkAction *, MatrixSheet *s) {
  view_matrix_properties(s->matrix, s->name.c_str());
}

// ---- Number format -------------------------------------------------------------

struct FormatChoice {
  MatrixSheet *sheet;
  GtkWidget *standard;
  GtkWidget *spin;
  GtkWidget *combo;
  GtkWidget *dlg;
};

// Rewrites the texts in the existing store from the unrounded values, so switching to 2 digits and
// back to 15 loses nothing. It relies on store rows and matrix rows being in the same order and
// number. The modified flag is not touched, since no value changes.
void reprint_cells(MatrixSheet *s) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(s->view));
  GtkTreeIter it;
  int i = 0;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
       ok = gtk_tree_model_iter_next(model, &it), i++) {
    for (int j = 0; j < s->matrix->cols; j++) {
      gtk_list_store_set(GTK_LIST_STORE(model), &it, j + 1,
                         cell_text(s, mval(s->matrix, i, j)).c_str(), -1);
    }
  }
  gtk_tree_view_columns_autosize(GTK_TREE_VIEW(s->view));
}

// Cells are reprinted only if something really changed. Choosing "Show" while leaving 15
// significant figures as they are counts as no change, so custom_format stays false and the dialog
// opens on the standard format next time.
void reformat_sheet_callback(GtkWidget *, FormatChoice *fc) {
  MatrixSheet *s = fc->sheet;
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fc->standard))) {
    if (s->custom_format) {
      s->digits = 15;
      s->conv = 'g';
      s->custom_format = false;
      reprint_cells(s);
    }
  } else {
    int digits = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(fc->spin));
    // Entry 1 of the combo box is "decimal places", as filled in matrix_format_callback; the order
    // of the entries there matters.
    char conv = gtk_combo_box_get_active(GTK_COMBO_BOX(fc->combo)) == 1 ? 'f' : 'g';
    if (digits != s->digits || conv != s->conv) {
      s->digits = digits;
      s->conv = conv;
      s->custom_format = true;
      reprint_cells(s);
    }
  }
  gtk_widget_destroy(fc->dlg);
}

void sheet_toggle_custom(GtkToggleButton *standard, FormatChoice *fc) {
  bool custom = !gtk_toggle_button_get_active(standard);
  gtk_widget_set_sensitive(fc->spin, custom);
  gtk_widget_set_sensitive(fc->combo, custom);
}

void matrix_format_callback(GtkAction *, MatrixSheet *s) {
  FormatChoice fc{s, nullptr, nullptr, nullptr, nullptr};
  fc.dlg = vemzo_dialog_new(_("vemzo: data format"), s->window, DLG_BLOCKING);
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(fc.dlg));
  GtkWidget *label = gtk_label_new(_("Select data format"));
  gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 5);
  fc.standard = gtk_radio_button_new_with_label(nullptr, _("Standard format"));
  gtk_box_pack_start(GTK_BOX(vbox), fc.standard, FALSE, FALSE, 0);
  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *show =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(fc.standard), _("Show"));
  fc.spin = gtk_spin_button_new_with_range(1, 16, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(fc.spin), s->digits);
  fc.combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fc.combo), _("significant figures"));
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(fc.combo), _("decimal places"));
  gtk_combo_box_set_active(GTK_COMBO_BOX(fc.combo), s->conv == 'f' ? 1 : 0);
  gtk_box_pack_start(GTK_BOX(hbox), show, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), fc.spin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), fc.combo, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(s->custom_format ? show : fc.standard), TRUE);
  // Called once by hand because the button's state was set before the handler was connected. One
  // connection is enough afterwards: the two radio buttons form a group, so choosing either of
  // them toggles the standard one.
  sheet_toggle_custom(GTK_TOGGLE_BUTTON(fc.standard), &fc);
  g_signal_connect(fc.standard, "toggled", G_CALLBACK(sheet_toggle_custom), &fc);
  g_object_set_data(G_OBJECT(fc.dlg), "show", show);
  g_object_set_data(G_OBJECT(fc.dlg), "spin", fc.spin);
  g_object_set_data(G_OBJECT(fc.dlg), "combo", fc.combo);
  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(fc.dlg));
  cancel_delete_button(aa, fc.dlg);
  GtkWidget *ok = ok_button(aa);
  g_signal_connect(ok, "clicked", G_CALLBACK(reformat_sheet_callback), &fc);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(fc.dlg); // blocks until the dialog is gone
}

// ---- Column names ----------------------------------------------------------------

void name_matrix_col(GtkWidget *, EditDialog *ed) {
  auto *col = static_cast<GtkTreeViewColumn *>(edit_dialog_get_data(ed));
  auto *s = static_cast<MatrixSheet *>(g_object_get_data(G_OBJECT(col), "sheet"));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr || s == nullptr) {
    return;
  }
  if (gui_validate_varname(text, 0, edit_dialog_get_window(ed)) != 0) {
    return;
  }
  std::string name = std::string(text).substr(0, COLNAME_MAX);
  const int j = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(col), "colnum"));
  // An unchanged name does not mark the sheet as modified. The comparison is made after the cut to
  // 12 bytes, so it sees what would really be stored.
  if (name != s->colnames[j - 1]) {
    gtk_tree_view_column_set_title(col, doubled_underscores(name).c_str());
    s->colnames[j - 1] = name;
    s->colnames_changed = true;
    set_modified(s, true);
  }
  edit_dialog_close(ed);
}

void name_column_dialog(GtkTreeViewColumn *col, MatrixSheet *s) {
  grid_commit_open_edit(&s->grid);
  // The edit dialog carries a single data pointer, which is used for the column, so the sheet is
  // attached to the column for name_matrix_col to find.
  g_object_set_data(G_OBJECT(col), "sheet", s);
  edit_dialog(0, _("vemzo: name column"), _("Enter name for column\n(max. 12 characters)"),
              s->colnames[GPOINTER_TO_INT(g_object_get_data(G_OBJECT(col), "colnum")) - 1].c_str(),
              name_matrix_col, col, EDIT_HOOK_NONE, s->window);
}

// ---- Building the sheet ------------------------------------------------------------

const GtkActionEntry matrix_items[] = {
    {"View", nullptr, N_("_View"), nullptr, nullptr, nullptr},
    {"ViewFmt", nullptr, N_("_Format..."), nullptr, nullptr, G_CALLBACK(matrix_format_callback)},
    {"ViewProps", nullptr, N_("_Properties"), nullptr, nullptr, G_CALLBACK(matrix_props_callback)},
    {"Fill", nullptr, N_("_Fill"), nullptr, nullptr, nullptr},
    {"FillIdentity", nullptr, N_("_Identity matrix"), nullptr, nullptr,
     G_CALLBACK(matrix_fill_callback)},
    {"FillUniform", nullptr, N_("_Uniform random"), nullptr, nullptr,
     G_CALLBACK(matrix_fill_callback)},
    {"FillNormal", nullptr, N_("_Normal random"), nullptr, nullptr,
     G_CALLBACK(matrix_fill_callback)},
    {"Transform", nullptr, N_("_Transform"), nullptr, nullptr, nullptr},
    {"XTX", nullptr, N_("_X'X"), nullptr, nullptr, G_CALLBACK(matrix_edit_callback)},
    {"Transpose", nullptr, N_("_Transpose"), nullptr, nullptr, G_CALLBACK(matrix_edit_callback)},
    {"Cholesky", nullptr, N_("_Cholesky"), nullptr, nullptr, G_CALLBACK(matrix_edit_callback)},
    {"Invert", nullptr, N_("_Invert"), nullptr, nullptr, G_CALLBACK(matrix_edit_callback)},
    {"ScalarMult", nullptr, N_("_Multiply by scalar"), nullptr, nullptr,
     G_CALLBACK(matrix_edit_callback)},
    {"ScalarDiv", nullptr, N_("_Divide by scalar"), nullptr, nullptr,
     G_CALLBACK(matrix_edit_callback)},
};

// Each action name must match an entry in matrix_items. The same names are also used by
// set_ok_transforms to grey items and by the callbacks to tell operations apart, so renaming one
// means changing all of these places.
const char *const matrix_ui =
    "<ui><menubar name='menubar'>"
    "<menu action='View'><menuitem action='ViewFmt'/>"
    "<menuitem action='ViewProps'/></menu>"
    "<menu action='Fill'><menuitem action='FillIdentity'/>"
    "<menuitem action='FillUniform'/><menuitem action='FillNormal'/></menu>"
    "<menu action='Transform'><menuitem action='XTX'/>"
    "<menuitem action='Transpose'/><menuitem action='Cholesky'/>"
    "<menuitem action='Invert'/><menuitem action='ScalarMult'/>"
    "<menuitem action='ScalarDiv'/></menu>"
    "</menubar></ui>";

// Entering the button with the pointer commits an open cell edit, so the click that follows works
// on the number the user sees.
GtkWidget *sheet_button(GtkWidget *box, const char *stock, const char *label, GCallback cb,
                        MatrixSheet *s) {
  GtkWidget *b = gtk_button_new_with_mnemonic(label);
  gtk_button_set_image(GTK_BUTTON(b), gtk_image_new_from_icon_name(stock, GTK_ICON_SIZE_BUTTON));
  g_signal_connect(b, "clicked", cb, s);
  g_signal_connect(b, "enter-notify-event", G_CALLBACK(grid_button_entered), &s->grid);
  gtk_container_add(GTK_CONTAINER(box), b);
  return b;
}

// Expects matrix, name and the label vectors to be filled in already. The order matters in places:
// the view must exist before columns are added, column 0 goes in before the data columns, and the
// window is sized once the view can be measured.
void build_matrix_sheet(MatrixSheet *s) {
  s->window = vemzo_gtk_window();
  g_object_set_data(G_OBJECT(s->window), "msheet", s);
  char *title = g_strdup_printf("vemzo: %s", s->name.c_str());
  gtk_window_set_title(GTK_WINDOW(s->window), title);
  g_free(title);
  g_signal_connect(s->window, "delete-event", G_CALLBACK(sheet_delete_event), s);

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 5);
  gtk_container_add(GTK_CONTAINER(s->window), vbox);

  s->ui = gtk_ui_manager_new();
  s->actions = gtk_action_group_new("SheetActions");
  gtk_action_group_set_translation_domain(s->actions, "vemzo");
  gtk_action_group_add_actions(s->actions, matrix_items, G_N_ELEMENTS(matrix_items), s);
  gtk_ui_manager_insert_action_group(s->ui, s->actions, 0);
  // The UI manager took its own reference, so the group now lives and dies with s->ui.
  g_object_unref(s->actions);
  gtk_ui_manager_add_ui_from_string(s->ui, matrix_ui, -1, nullptr);
  gtk_box_pack_start(GTK_BOX(vbox), gtk_ui_manager_get_widget(s->ui, "/menubar"), FALSE, FALSE, 0);
  gtk_window_add_accel_group(GTK_WINDOW(s->window), gtk_ui_manager_get_accel_group(s->ui));

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  s->locator = gtk_statusbar_new();
  gtk_widget_set_size_request(s->locator, 2 * row_label_width(s), 20);
  s->locator_context =
      gtk_statusbar_get_context_id(GTK_STATUSBAR(s->locator), "current row and column");
  gtk_box_pack_start(GTK_BOX(hbox), s->locator, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

  GtkListStore *store = new_store(s->matrix->cols);
  fill_store(s, store);
  s->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(s->view), GTK_TREE_VIEW_GRID_LINES_BOTH);
  // Row selection is off because the sheet works with single cells and the cursor.
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(s->view)),
                              GTK_SELECTION_NONE);
  atk_object_set_name(gtk_widget_get_accessible(s->view), _("matrix cells"));
  grid_attach(&s->grid, s->view);
  s->grid.decimal_comma = get_local_decpoint() == ',';

  GtkCellRenderer *lr = gtk_cell_renderer_text_new();
  // The label cells are grey and cannot be edited; sheet_click and update_locator likewise leave
  // column 0 alone.
  g_object_set(lr, "xalign", 1.0, "ypad", 1, "background", "#DEDEDE", "editable", FALSE, nullptr);
  GtkTreeViewColumn *c0 = gtk_tree_view_column_new_with_attributes("", lr, "text", 0, nullptr);
  gtk_tree_view_column_set_min_width(c0, row_label_width(s));
  g_object_set_data(G_OBJECT(c0), "colnum", GINT_TO_POINTER(0));
  gtk_tree_view_append_column(GTK_TREE_VIEW(s->view), c0);
  for (int j = 1; j <= s->matrix->cols; j++) {
    add_data_column(s, j);
  }
  g_signal_connect(s->view, "cursor-changed", G_CALLBACK(update_locator), s);
  g_signal_connect(s->view, "button-press-event", G_CALLBACK(sheet_click), s);

  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(sw), s->view);
  gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);

  GtkWidget *bbox = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(bbox), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(bbox), 10);
  sheet_button(bbox, "document-save-as", _("Save _as"), G_CALLBACK(save_as_clicked), s);
  s->save_button = sheet_button(bbox, "document-save", _("_Save"), G_CALLBACK(save_clicked), s);
  gtk_widget_set_sensitive(s->save_button, FALSE);
  sheet_button(bbox, "window-close", _("_Close"), G_CALLBACK(close_clicked), s);
  gtk_box_pack_start(GTK_BOX(vbox), bbox, FALSE, FALSE, 0);

  // From here on, destroying the window frees s.
  g_signal_connect(s->window, "destroy", G_CALLBACK(free_matrix_sheet), s);
  set_ok_transforms(s);
  size_matrix_window(s);
  window_list_add(s->window, ROLE_SPREADSHEET);
  gtk_widget_show_all(s->window);
  // Places the cursor on the first data cell without opening an editor, so a newly opened sheet
  // has no pending edit.
  grid_set_cursor(&s->grid, 0, 1, false);
  update_locator(nullptr, s);
  gtk_widget_grab_focus(s->view);
}

// ---- Large matrices as text ---------------------------------------------------------

void view_matrix_as_text(const Matrix *m, const char *name) {
  const int r = m->rows;
  const int c = m->cols;
  int rshow = r;
  int cshow = c;
  int width = 120;
  int height = 500;
  char *heading = nullptr;
  if (r == 1 || c == 1) {
    heading =
        g_strdup_printf(_("%s is %d x %d; showing the first %d elements\n\n"), name, r, c, 50);
    rshow = r == 1 ? 1 : 50;
    cshow = r == 1 ? 50 : 1;
    width = r == 1 ? 120 : 70;
    height = r == 1 ? 200 : 500;
  } else {
    rshow = std::min(r, 50);
    cshow = std::min(c, 50);
    heading = g_strdup_printf(_("%s is %d x %d; showing north-west %d x %d submatrix\n\n"), name, r,
                              c, rshow, cshow);
    if (r <= 50) {
      // With 10 rows the height is 24 * 10 + 48 = 288. The value is kept between 200 and 500, so a
      // few rows still give a usable window.
      height = std::max(200, std::min(500, 24 * r + 48));
    } else if (c <= 50) {
      // With 8 columns the width is 80; it is kept between 70 and 120. This is only considered
      // when there are more than 50 rows.
      width = std::max(70, std::min(120, 10 * c));
    }
  }
  Matrix *part = vemzo_matrix_alloc(rshow, cshow);
  PrintBuffer *prn = nullptr;
  if (part == nullptr || bufopen(&prn) != 0) {
    vemzo_matrix_free(part);
    g_free(heading);
    if (part == nullptr) {
      nomem();
    }
    return;
  }
  for (int j = 0; j < cshow; j++) {
    for (int i = 0; i < rshow; i++) {
      // The part has its own column length, rshow, so its index is formed with that and not with
      // the number of rows of m.
      part->val[static_cast<size_t>(j) * rshow + i] = mval(m, i, j);
    }
  }
  pputs(prn, heading);
  vemzo_matrix_print_to_prn(part, nullptr, prn);
  vemzo_matrix_free(part);
  g_free(heading);
  char *title = g_strdup_printf("vemzo: %s %s", _("matrix"), name);
  preset_viewer_flag(VWIN_FLAG_NO_SAVE_AS);
  view_buffer(prn, width, height, title, ROLE_PRINT, nullptr);
  g_free(title);
}

// ---- The "Matrix" dialog -----------------------------------------------------------

struct MatrixSpec {
  std::string name;
  int rows = 2;
  int cols = 2;
  double fill = 0;
  std::string formula;
  bool from_series = false;
};

// The widgets the handlers need, plus pointers to the caller's spec and result. It sits on the
// stack of run_matrix_dialog and is valid while that function blocks.
struct MatrixDialog {
  GtkWidget *dlg = nullptr;
  GtkWidget *name_entry = nullptr;
  GtkWidget *fill_entry = nullptr;
  GtkWidget *numeric_box = nullptr;
  GtkWidget *formula_entry = nullptr;
  GtkWidget *rows_spin = nullptr;
  GtkWidget *cols_spin = nullptr;
  MatrixSpec *spec = nullptr;
  int *result = nullptr;
};

// Switching a radio group emits "toggled" twice, for the button going off and for the one going
// on, and only the second is acted upon. Route 0 is series, 1 formula and 2 numeric. The
// sensitivity set here is also how matrix_dialog_ok learns which route was chosen.
void choose_route(GtkToggleButton *b, MatrixDialog *md) {
  if (!gtk_toggle_button_get_active(b)) {
    return;
  }
  const int route = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "route"));
  gtk_widget_set_sensitive(md->formula_entry, route == 1);
  gtk_widget_set_sensitive(md->numeric_box, route == 2);
}

// The result is -1 until every check has passed, so closing the dialog after a refused OK counts
// as cancelling. Each refusal returns with the dialog still open.
void matrix_dialog_ok(GtkWidget *, MatrixDialog *md) {
  *md->result = -1;
  const char *name = gtk_entry_get_text(GTK_ENTRY(md->name_entry));
  if (name == nullptr || *name == '\0') {
    infobox(_("You must give the matrix a name"));
    return;
  }
  // A fixed name is shown in a greyed entry and belongs to a matrix that exists already, so it is
  // not checked as a new one.
  if (gtk_widget_is_sensitive(md->name_entry) &&
      gui_validate_varname(name, TYPE_MATRIX, md->dlg) != 0) {
    return;
  }
  MatrixSpec *spec = md->spec;
  spec->from_series = false;
  if (gtk_widget_is_sensitive(md->formula_entry)) {
    const char *f = gtk_entry_get_text(GTK_ENTRY(md->formula_entry));
    // Leading blanks are skipped, so a formula of blanks alone counts as empty.
    while (f != nullptr && g_ascii_isspace(*f)) {
      f++;
    }
    if (f == nullptr || *f == '\0') {
      errbox(_("The matrix formula is empty"));
      return;
    }
    spec->formula = f;
  } else if (gtk_widget_is_sensitive(md->numeric_box)) {
    int err = 0;
    double x = gui_double_from_string(gtk_entry_get_text(GTK_ENTRY(md->fill_entry)), &err);
    if (err) {
      gtk_editable_select_region(GTK_EDITABLE(md->fill_entry), 0, -1);
      // Marks the refused text and puts the cursor there, so that typing replaces it.
      gtk_widget_grab_focus(md->fill_entry);
      return;
    }
    spec->fill = x;
    spec->rows = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(md->rows_spin));
    spec->cols = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(md->cols_spin));
  } else {
    spec->from_series = true;
  }
  // Copied before the dialog is destroyed, because the text belongs to the entry widget.
  spec->name = name;
  *md->result = 0;
  gtk_widget_destroy(md->dlg);
}

GtkWidget *labelled_row(GtkWidget *grid, int row, const char *label, GtkWidget *w) {
  GtkWidget *l = gtk_label_new(label);
  atk_object_set_name(gtk_widget_get_accessible(w), label); // the label names the widget
  gtk_widget_set_halign(l, GTK_ALIGN_END);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), w, 1, row, 1, 1);
  return w;
}

// The dialog; 0 with spec filled when OK went through, -1 when cancelled.
int run_matrix_dialog(const char *fixed_name, const char *suggested, bool allow_series, int flags,
                      GtkWidget *parent, MatrixSpec *spec) {
  int result = -1;
  MatrixDialog md;
  md.spec = spec;
  md.result = &result;
  md.dlg = vemzo_dialog_new(_("Matrix"), parent, DLG_MODAL | DLG_BLOCKING);
  if (md.dlg == nullptr) {
    return -1;
  }
  GtkWidget *vbox = gtk_dialog_get_content_area(GTK_DIALOG(md.dlg));
  GtkWidget *head = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(head), _("<b>New matrix</b>"));
  gtk_box_pack_start(GTK_BOX(vbox), head, FALSE, FALSE, 5);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  GtkWidget *name_label = gtk_label_new(_("Name:"));
  gtk_box_pack_start(GTK_BOX(hbox), name_label, FALSE, FALSE, 0);
  md.name_entry = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(md.name_entry), _("Name:"));
  gtk_entry_set_max_length(GTK_ENTRY(md.name_entry), VNAMELEN - 1);
  gtk_entry_set_width_chars(GTK_ENTRY(md.name_entry), 24);
  if (fixed_name != nullptr) {
    gtk_entry_set_text(GTK_ENTRY(md.name_entry), fixed_name);
    gtk_widget_set_sensitive(md.name_entry, FALSE);
  } else {
    if (suggested != nullptr) {
      gtk_entry_set_text(GTK_ENTRY(md.name_entry), suggested);
    }
    gtk_entry_set_activates_default(GTK_ENTRY(md.name_entry), TRUE);
  }
  gtk_box_pack_start(GTK_BOX(hbox), md.name_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 5);

  // The group is built up button by button. Without the series button it is still null when the
  // formula button is created, which then starts the group.
  GSList *group = nullptr;
  GtkWidget *series_rb = nullptr;
  if (allow_series) {
    series_rb = gtk_radio_button_new_with_label(group, _("Build from series"));
    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(series_rb));
    g_object_set_data(G_OBJECT(series_rb), "route", GINT_TO_POINTER(0));
    gtk_box_pack_start(GTK_BOX(vbox), series_rb, FALSE, FALSE, 0);
  }
  GtkWidget *formula_rb = gtk_radio_button_new_with_label(group, _("Build from formula"));
  group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(formula_rb));
  g_object_set_data(G_OBJECT(formula_rb), "route", GINT_TO_POINTER(1));
  md.formula_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(md.formula_entry), 512);
  gtk_entry_set_width_chars(GTK_ENTRY(md.formula_entry), 32);
  atk_object_set_name(gtk_widget_get_accessible(md.formula_entry), _("formula"));
  hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(hbox), formula_rb, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(hbox), md.formula_entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

  GtkWidget *numeric_rb = gtk_radio_button_new_with_label(group, _("Build numerically"));
  g_object_set_data(G_OBJECT(numeric_rb), "route", GINT_TO_POINTER(2));
  gtk_box_pack_start(GTK_BOX(vbox), numeric_rb, FALSE, FALSE, 0);
  md.numeric_box = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(md.numeric_box), 5);
  gtk_grid_set_column_spacing(GTK_GRID(md.numeric_box), 5);
  gtk_widget_set_margin_start(md.numeric_box, 20);
  md.rows_spin = labelled_row(md.numeric_box, 0, _("Number of rows:"),
                              gtk_spin_button_new_with_range(1, 1000, 1));
  md.cols_spin = labelled_row(md.numeric_box, 1, _("Number of columns:"),
                              gtk_spin_button_new_with_range(1, 1000, 1));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(md.rows_spin), 2);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(md.cols_spin), 2);
  md.fill_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(md.fill_entry), 31);
  gtk_entry_set_width_chars(GTK_ENTRY(md.fill_entry), 16);
  gtk_entry_set_text(GTK_ENTRY(md.fill_entry), "0");
  labelled_row(md.numeric_box, 2, _("Initial fill value:"), md.fill_entry);
  gtk_box_pack_start(GTK_BOX(vbox), md.numeric_box, FALSE, FALSE, 5);

  // the start state: flags 1 (a package call) starts from a formula
  if (flags == 1) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(formula_rb), TRUE);
    gtk_widget_set_sensitive(md.numeric_box, FALSE);
  } else {
    gtk_widget_set_sensitive(md.formula_entry, FALSE);
    if (allow_series) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(series_rb), TRUE);
      gtk_widget_set_sensitive(md.numeric_box, FALSE);
    } else {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(numeric_rb), TRUE);
    }
  }
  // Connected only after the start state was set, so choose_route does not run for it; that is why
  // the sensitivities above are set by hand. The series button may be missing, hence the null
  // test.
  for (GtkWidget *rb : {series_rb, formula_rb, numeric_rb}) {
    if (rb != nullptr) {
      g_signal_connect(rb, "toggled", G_CALLBACK(choose_route), &md);
    }
  }
  for (auto [key, w] : {std::pair<const char *, GtkWidget *>{"name", md.name_entry},
                        {"series", series_rb},
                        {"formula-radio", formula_rb},
                        {"formula", md.formula_entry},
                        {"numeric", numeric_rb},
                        {"rows", md.rows_spin},
                        {"cols", md.cols_spin},
                        {"fill", md.fill_entry}}) {
    g_object_set_data(G_OBJECT(md.dlg), key, w);
  }

  GtkWidget *aa = gtk_dialog_get_action_area(GTK_DIALOG(md.dlg));
  cancel_delete_button(aa, md.dlg);
  GtkWidget *ok = ok_validate_button(aa, &result, nullptr);
  g_signal_connect(ok, "clicked", G_CALLBACK(matrix_dialog_ok), &md);
  gtk_widget_grab_default(ok);
  gtk_widget_show_all(md.dlg); // returns once the dialog is gone
  return result;
}

// Completion of the series selection: the matrix is made by the command line
// that the log then keeps, so that replaying the log makes the same matrix.
int gui_matrix_from_list(Selector *sr) {
  const char *name = static_cast<const char *>(selector_get_data(sr));
  const char *text = selector_list(sr);
  if (text == nullptr || *text == '\0') {
    warnbox(_("No variables are selected"));
    return 1;
  }
  // Names are turned into series numbers here and back into names below; list[0] holds the count
  // and the numbers start at list[1].
  int err = 0;
  int *list = command_list_from_string(text, &err);
  if (list == nullptr) {
    return 1;
  }
  // With the name m and the series x1 and x2 the line becomes "matrix m = {x1,x2}".
  std::string line = std::string("matrix ") + name + " = {";
  for (int i = 1; i <= list[0]; i++) {
    line += (i > 1 ? "," : "");
    line += dataset->series_names[list[i]];
  }
  line += "}";
  g_free(list);
  err = gui_run_genr(line.c_str(), dataset, 0, nullptr);
  if (err != 0) {
    gui_errmsg(err);
    return 1;
  }
  add_command_to_stack(line.c_str(), 0);
  mark_session_changed();
  return 0;
}

// Runs the line that makes the matrix; logs it when it succeeded.
int run_matrix_line(const std::string &line, const char *name) {
  int err = gui_run_genr(line.c_str(), dataset, 0, nullptr);
  if (err != 0) {
    gui_errmsg(err);
    return err;
  }
  // A line can run without error and still leave no matrix under that name. Such a line is not
  // logged, and the caller gets an error code.
  if (get_matrix_by_name(name) == nullptr) {
    return E_DATA;
  }
  add_command_to_stack(line.c_str(), 0);
  mark_session_changed();
  return 0;
}

// A number as the command line writes it: the shortest of 15 or 17
// significant digits that reads back as the same value.
std::string line_number(double x) {
  vemzo_push_c_numeric_locale();
  char buf[40];
  snprintf(buf, sizeof buf, "%.15g", x);
  if (g_ascii_strtod(buf, nullptr) != x) {
    snprintf(buf, sizeof buf, "%.17g", x);
  }
  vemzo_pop_c_numeric_locale();
  return buf;
}

// Runs the dialog and then takes one of three routes, each of which makes the matrix by a command
// line that can be logged. Only the numeric route opens the sheet afterwards. flags 1 is a call
// from a package's function window: the suggested name and the permission to use series come from
// there, and the sheet is modal.
void real_gui_new_matrix(const char *fixed_name, GtkWidget *parent, int flags) {
  bool allow_series = dataset != nullptr && dataset->series_count > 1;
  char *suggested = nullptr;
  if (flags == 1) {
    int series_ok = 1;
    get_fncall_param_info(parent, &series_ok, &suggested);
    allow_series = allow_series && series_ok;
  }
  MatrixSpec spec;
  int ret = run_matrix_dialog(fixed_name, suggested, allow_series, flags, parent, &spec);
  g_free(suggested);
  if (ret != 0) {
    return;
  }
  if (spec.from_series) {
    simple_selection_with_data(CODE_DEFINE_MATRIX, _("Define matrix"), gui_matrix_from_list, parent,
                               const_cast<char *>(spec.name.c_str()));
    return;
  }
  if (!spec.formula.empty()) {
    run_matrix_line("matrix " + spec.name + " = " + spec.formula, spec.name.c_str());
    return;
  }
  char *line = nullptr;
  if (!std::isfinite(spec.fill)) {
    line =
        g_strdup_printf("matrix %s = ones(%d,%d) * 0/0", spec.name.c_str(), spec.rows, spec.cols);
  } else {
    // A 2 x 3 matrix m filled with 1.5 gives "matrix m = zeros(2,3) + 1.5".
    line = g_strdup_printf("matrix %s = zeros(%d,%d) + %s", spec.name.c_str(), spec.rows, spec.cols,
                           line_number(spec.fill).c_str());
  }
  int err = run_matrix_line(line, spec.name.c_str());
  g_free(line);
  if (err == 0) {
    // Cannot be null here, as run_matrix_line returns 0 only after it has found the matrix.
    Matrix *m = get_matrix_by_name(spec.name.c_str());
    gui_edit_matrix(m, spec.name.c_str(), flags == 1);
  }
}

} // namespace

// ---- Public ------------------------------------------------------------------------

int matrix_ok_transforms(const Matrix *m) {
  if (m == nullptr || m->rows == 0 || m->cols == 0) {
    return 0;
  }
  const bool z = vemzo_is_zero_matrix(m) != 0;
  const int st = vemzo_matrix_get_structure(m);
  int ok = 0;
  if (m->rows == m->cols) {
    ok |= MT_FILL_IDENTITY;
  }
  if (!z) {
    ok |= MT_SCALAR_MULT | MT_SCALAR_DIV;
  }
  // X'X is offered for every matrix that is not square, even one of zeros, but for a square one
  // only if it is neither zero nor the identity.
  if (st == MAT_NOT_SQUARE || (st != MAT_IDENTITY && !z)) {
    ok |= MT_XTX;
  }
  if (st == MAT_SYMMETRIC && !z) {
    ok |= MT_CHOLESKY;
  }
  if (st > MAT_NOT_SQUARE && st != MAT_IDENTITY && !z) {
    ok |= MT_INVERT;
  }
  if (st <= MAT_UPPER_TRIANGULAR) {
    ok |= MT_TRANSPOSE;
  }
  return ok;
}

// Opens a sheet on a copy, so the user matrix stays as it is until Save. The column titles and row
// labels are read from m itself. A modal call returns null, just like a failure, because its
// window is already gone when it comes back.
GtkWidget *gui_edit_matrix(Matrix *m, const char *name, int modal) {
  if (m == nullptr || name == nullptr) {
    return nullptr;
  }
  auto *s = new MatrixSheet;
  s->matrix = vemzo_matrix_copy(m);
  if (s->matrix == nullptr) {
    delete s;
    nomem();
    return nullptr;
  }
  s->name = name;
  s->modal = modal != 0;
  for (int j = 0; j < m->cols; j++) {
    const char *cn = vemzo_matrix_get_colname(m, j);
    s->colnames.push_back(cn != nullptr ? cn : number_label(j));
  }
  if (vemzo_matrix_get_rownames(m) != nullptr) {
    for (int i = 0; i < m->rows; i++) {
      const char *rn = vemzo_matrix_get_rowname(m, i);
      s->rownames.push_back(std::string(rn != nullptr ? rn : "").substr(0, VNAMELEN - 1));
    }
  }
  build_matrix_sheet(s);
  GtkWidget *w = s->window;
  // Needs the window, so it can only follow the building.
  bind_window_to_var(s);
  if (s->modal) {
    vemzo_set_window_modal(w);
    gtk_main(); // until the sheet's window is destroyed
    return nullptr;
  }
  return w;
}

void gui_new_matrix(GtkWidget *parent) {
  real_gui_new_matrix(nullptr, parent, 0);
}

void fncall_add_matrix(GtkWidget *fncall_window) {
  real_gui_new_matrix(nullptr, fncall_window, 1);
}

// Opens a matrix in the way that suits its size. An existing window for the same variable is
// brought to the front instead, so no second working copy arises whose saves would compete with
// the first. An empty matrix goes to the creation dialog with its name fixed.
void edit_or_view_matrix(const char *name, GtkWidget *) {
  UserVar *uv = name != nullptr ? get_user_var_of_type_by_name(name, TYPE_MATRIX) : nullptr;
  Matrix *m = uv != nullptr ? static_cast<Matrix *>(user_var_get_value(uv)) : nullptr;
  if (m == nullptr) {
    errbox_printf(_("Couldn't open '%s'"), name != nullptr ? name : "");
    return;
  }
  if (GtkWidget *w = get_window_for_data(uv); w != nullptr) {
    gtk_window_present(GTK_WINDOW(w));
    return;
  }
  if (m->rows == 0 || m->cols == 0) {
    real_gui_new_matrix(name, nullptr, 0);
  } else if (static_cast<long>(m->rows) * m->cols <= MATRIX_SHEET_MAX_CELLS) {
    gui_edit_matrix(m, name, 0);
  } else {
    view_matrix_as_text(m, name);
  }
}

// The matrix still belongs to the sheet: do not free it, and do not keep the pointer beyond the
// life of the window. Text in an editor that is still open is not part of it yet.
Matrix *matrix_sheet_working_copy(GtkWidget *w) {
  MatrixSheet *s = sheet_of(w);
  return s != nullptr ? s->matrix : nullptr;
}

// A window found for the variable may be of another kind, and null is returned for it, so the
// result can be passed on to matrix_sheet_working_copy.
GtkWidget *matrix_sheet_for_name(const char *name) {
  UserVar *uv = name != nullptr ? get_user_var_of_type_by_name(name, TYPE_MATRIX) : nullptr;
  GtkWidget *w = uv != nullptr ? get_window_for_data(uv) : nullptr;
  return sheet_of(w) != nullptr ? w : nullptr;
}
