// The data spreadsheet: a window in which the user types series values,
// adds series and observations and applies them to the dataset, and the lock
// it, the series attributes dialogs and the filter dialog hold on the dataset.
// The cells are read from the sheet's working state (data/sheetmodel.h)
// through a list model of its own, so a sheet of a million rows opens without
// copying them.
#include "data/ssheet.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glib/gi18n.h>

#include "core/base_utils.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/editdlg.h"
#include "core/treeutils.h"
#include "core/varlist.h"
#include "core/varname.h"
#include "core/vemzo.h"
#include "data/sheetmodel.h"
#include "dialogs/rangedlg.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/statistics.h"
#include "vemzo/strings.h"
#include "vemzo/uservar.h"
#include "windows/focus.h"
#include "windows/menustate.h"
#include "windows/toolbar.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

// ---- A list model over the sheet's working state -------------------------

struct SheetStore {
  // This must stay the first member: GObject and store_of treat a pointer to the store and a
  // pointer to its parent as the same address.
  GObject parent;
  // Borrowed from the Spreadsheet record, not owned. It is set to null when the store is replaced
  // or the sheet is freed, and the functions below then report an empty list.
  DataSheetModel *model;
  gint stamp;
};

struct SheetStoreClass {
  GObjectClass parent_class;
};

namespace {

// Declared ahead because the type definition macro below names it, while its body needs the
// functions that come later.
void sheet_store_tree_model_init(GtkTreeModelIface *iface);

} // namespace

// The macro defines sheet_store_get_type and expects sheet_store_init and sheet_store_class_init
// under exactly these names.
G_DEFINE_TYPE_WITH_CODE(SheetStore, sheet_store, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, sheet_store_tree_model_init))

static void sheet_store_init(SheetStore *store) {
  store->model = nullptr;
  store->stamp = g_random_int();
}

static void sheet_store_class_init(SheetStoreClass *) {}

namespace {

SheetStore *store_of(GtkTreeModel *m) {
  return reinterpret_cast<SheetStore *>(m);
}

// The row number itself is packed into the iterator's pointer field, so an iterator owns no memory
// and needs no freeing.
int iter_row(const GtkTreeIter *iter) {
  return GPOINTER_TO_INT(iter->user_data);
}

// The rows of the store: none once its sheet is gone (the view and the
// accessibility layer may still ask while the window is torn down).
int store_rows(SheetStore *s) {
  return s->model != nullptr ? s->model->rows() : 0;
}

// Iterators are filled in only here, so the range check covers every way of reaching a row.
// Stepping past the last row or before the first gives false, which is how a walk over the list
// ends; the zero stamp marks the iterator as invalid.
bool set_iter(SheetStore *s, GtkTreeIter *iter, int row) {
  if (row < 0 || row >= store_rows(s)) {
    iter->stamp = 0;
    return false;
  }
  iter->stamp = s->stamp;
  iter->user_data = GINT_TO_POINTER(row);
  iter->user_data2 = nullptr;
  iter->user_data3 = nullptr;
  return true;
}

GtkTreeModelFlags store_get_flags(GtkTreeModel *) {
  return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY | GTK_TREE_MODEL_ITERS_PERSIST);
}

// Column 0 is the row label, so there is one more column than there are series; without a model
// only the label column remains.
gint store_get_n_columns(GtkTreeModel *m) {
  const SheetStore *s = store_of(m);
  return s->model != nullptr ? s->model->cols() + 1 : 1;
}

GType store_get_column_type(GtkTreeModel *, gint) {
  return G_TYPE_STRING;
}

// The list is flat, so a valid path has exactly one index, the row.
gboolean store_get_iter(GtkTreeModel *m, GtkTreeIter *iter, GtkTreePath *path) {
  if (gtk_tree_path_get_depth(path) != 1) {
    return FALSE;
  }
  return set_iter(store_of(m), iter, gtk_tree_path_get_indices(path)[0]);
}

GtkTreePath *store_get_path(GtkTreeModel *, GtkTreeIter *iter) {
  return gtk_tree_path_new_from_indices(iter_row(iter), -1);
}

void store_get_value(GtkTreeModel *m, GtkTreeIter *iter, gint column, GValue *value) {
  // The value is initialised even when the model is gone, because the caller expects a string
  // value back; it then holds a null string. Texts are made anew on each request, so a redraw is
  // enough to show changed cells.
  g_value_init(value, G_TYPE_STRING);
  const SheetStore *s = store_of(m);
  if (s->model != nullptr) {
    g_value_set_string(value, s->model->cell_text(column, iter_row(iter)).c_str());
  }
}

gboolean store_iter_next(GtkTreeModel *m, GtkTreeIter *iter) {
  return set_iter(store_of(m), iter, iter_row(iter) + 1);
}

gboolean store_iter_previous(GtkTreeModel *m, GtkTreeIter *iter) {
  return set_iter(store_of(m), iter, iter_row(iter) - 1);
}

// A null parent stands for the top level, whose first child is row 0. Rows have no children, so
// any other parent gives false.
gboolean store_iter_children(GtkTreeModel *m, GtkTreeIter *iter, GtkTreeIter *parent) {
  return parent == nullptr && set_iter(store_of(m), iter, 0);
}

gboolean store_iter_has_child(GtkTreeModel *, GtkTreeIter *) {
  return FALSE;
}

// A null iterator asks for the number of top-level rows.
gint store_iter_n_children(GtkTreeModel *m, GtkTreeIter *iter) {
  return iter == nullptr ? store_rows(store_of(m)) : 0;
}

gboolean store_iter_nth_child(GtkTreeModel *m, GtkTreeIter *iter, GtkTreeIter *parent, gint n) {
  return parent == nullptr && set_iter(store_of(m), iter, n);
}

gboolean store_iter_parent(GtkTreeModel *, GtkTreeIter *, GtkTreeIter *) {
  return FALSE;
}

void sheet_store_tree_model_init(GtkTreeModelIface *iface) {
  iface->get_flags = store_get_flags;
  iface->get_n_columns = store_get_n_columns;
  iface->get_column_type = store_get_column_type;
  iface->get_iter = store_get_iter;
  iface->get_path = store_get_path;
  iface->get_value = store_get_value;
  iface->iter_next = store_iter_next;
  iface->iter_previous = store_iter_previous;
  iface->iter_children = store_iter_children;
  iface->iter_has_child = store_iter_has_child;
  iface->iter_n_children = store_iter_n_children;
  iface->iter_nth_child = store_iter_nth_child;
  iface->iter_parent = store_iter_parent;
}

// ---- The sheet window -----------------------------------------------------

struct Spreadsheet {
  GtkWidget *view = nullptr;
  GtkWidget *window = nullptr;
  GtkWidget *locator = nullptr;    // status bar: the current cell
  GtkWidget *edit_entry = nullptr; // the cell editor while a cell is edited
  GtkWidget *popup = nullptr;      // the "Add..." menu, built on first use
  GtkWidget *apply_button = nullptr;
  GtkCellRenderer *label_renderer = nullptr;
  // The text last put in the status bar, kept so that update_cell_position can skip a repeat.
  std::string location_text;
  // The store points into this member, so the record must not be deleted before that pointer is
  // cleared; free_spreadsheet keeps this order.
  DataSheetModel model;
  // Holds for one finished edit only: move_after_edit reads it and sets it back to down.
  int next_move = SHEET_MOVE_DOWN;
  int mode = SHEET_EDIT_SELECTED;
  guint locator_context = 0;
  int insert_point = 0; // 1 while the next new observation is inserted at the cursor
};

// One data sheet edits the dataset at a time, whichever route opened it.
Spreadsheet *the_sheet = nullptr;

// How many windows and dialogs hold the dataset.
int holders = 0;

// A width of 0 means not measured yet, so each listed sample is measured once and then reused for
// later columns and sheets. Text that is not in the table is measured on every call.
int cached_width(const char *sample) {
  struct Cache {
    const char *text;
    int width;
  };
  static Cache cache[] = {{"XXXXXXXXXXXXXXX", 0}, {"XXXXXXXXX", 0},
                          {"XXXXXX", 0},          {"XXXX", 0},
                          {"-00.0000000000", 0},  {"-0.000000000e-00", 0}};
  for (auto &c : cache) {
    if (std::strcmp(c.text, sample) == 0) {
      if (c.width == 0) {
        c.width = get_string_width(c.text);
      }
      return c.width;
    }
  }
  return get_string_width(sample);
}

// The number is attached to each column when it is created and matches both the store's column and
// the model's, with 0 for the labels.
int colnum_of(GtkTreeViewColumn *col) {
  return col != nullptr ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(col), "colnum")) : -1;
}

// The cursor's row and data column (-1 when there is none).
void get_cursor(Spreadsheet *sheet, int *row, int *col) {
  GtkTreePath *path = nullptr;
  GtkTreeViewColumn *column = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(sheet->view), &path, &column);
  *row = path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
  *col = colnum_of(column);
  // The view hands over a newly allocated path, which the caller has to free.
  if (path != nullptr) {
    gtk_tree_path_free(path);
  }
}

// The view's columns are appended in number order, so the column number also serves as the
// position in the view. A cell outside the sheet is ignored. With edit set, the cell editor opens
// before this returns, which catch_spreadsheet_key depends on.
void set_cursor_cell(Spreadsheet *sheet, int row, int col, bool edit) {
  GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(sheet->view), col);
  if (column == nullptr || row < 0 || row >= sheet->model.rows()) {
    return;
  }
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(sheet->view), path, column, edit);
  gtk_tree_path_free(path);
}

void set_apply_sensitive(Spreadsheet *sheet) {
  if (sheet->apply_button != nullptr) {
    gtk_widget_set_sensitive(sheet->apply_button, sheet->model.modified());
  }
}

// Tells the view that a row changed or was inserted.
void emit_row(Spreadsheet *sheet, int row, bool inserted) {
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(sheet->view));
  GtkTreeIter iter;
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  // The model must already contain the row when this is called; for a row beyond its end there is
  // no iterator and no signal is sent.
  if (gtk_tree_model_get_iter(m, &iter, path)) {
    if (inserted) {
      gtk_tree_model_row_inserted(m, path, &iter);
    } else {
      gtk_tree_model_row_changed(m, path, &iter);
    }
  }
  gtk_tree_path_free(path);
}

// In the last column the cursor stays where it is.
void move_to_next_column(Spreadsheet *sheet, int row, int col) {
  if (col + 1 <= sheet->model.cols()) {
    set_cursor_cell(sheet, row, col + 1, false);
  }
}

// Moves the cursor after a finished edit of (row, col), as next_move says.
void move_after_edit(Spreadsheet *sheet, int row, int col) {
  // The move is read and reset before anything else, so a move asked for by one key does not carry
  // over to the next edit.
  const int move = sheet->next_move;
  sheet->next_move = SHEET_MOVE_DOWN;
  if (move == SHEET_MOVE_NONE) {
    return;
  }
  if (move == SHEET_MOVE_RIGHT) {
    move_to_next_column(sheet, row, col);
    return;
  }
  // On a sheet of 10 rows, Enter in row 9 of column 2 has target 10, which does not exist, so the
  // cursor goes to row 9 of column 3. Up from row 0 also goes one column to the right.
  const int target = move == SHEET_MOVE_UP ? row - 1 : row + 1;
  if (target < 0 || target >= sheet->model.rows()) {
    // at the end of a column Enter goes on in the next one
    move_to_next_column(sheet, row, col);
  } else {
    set_cursor_cell(sheet, target, col, false);
  }
}

// "edited" of a data column's renderer: the number check, the store, the move.
void sheet_cell_edited(GtkCellRendererText *r, const gchar *path_string, const gchar *text,
                       Spreadsheet *sheet) {
  // The signal passes only the row's path, so the column number comes from the renderer, which
  // each data column has to itself.
  const int col = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(r), "colnum"));
  GtkTreePath *path = gtk_tree_path_new_from_string(path_string);
  if (path == nullptr || gtk_tree_path_get_depth(path) != 1) {
    g_printerr("get_iter failed for path '%s'!\n", path_string);
    if (path != nullptr) {
      gtk_tree_path_free(path);
    }
    return;
  }
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  const int err = sheet->model.edit_cell(col, row, text);
  // Refused text leaves the cell and the cursor as they were, and the pending move is dropped so
  // that it cannot affect the next edit.
  if (err == E_DATA) {
    sheet->next_move = SHEET_MOVE_DOWN;
    errbox(vemzo_errmsg_get());
    return;
  }
  // A result of 1 means that the text was unchanged: there is nothing to redraw or to apply, but
  // the cursor still moves on.
  if (err == 0) {
    emit_row(sheet, row, false);
    set_apply_sensitive(sheet);
  }
  move_after_edit(sheet, row, col);
}

// Commits the open editor's text (as Enter would, but with the given move).
void cell_edited_callback(Spreadsheet *sheet, int move) {
  if (sheet->edit_entry == nullptr) {
    return;
  }
  // This has to be set before the editor is told to finish, because sheet_cell_edited runs inside
  // that call and uses the move.
  sheet->next_move = move;
  // Finishing the edit can destroy the entry, and nullify_sheet_entry then clears edit_entry. The
  // extra reference keeps the pointer valid for the comparison and the calls that follow.
  GtkWidget *entry = GTK_WIDGET(g_object_ref(sheet->edit_entry));
  gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(entry));
  // the view may have taken the editor away already
  if (sheet->edit_entry == entry) {
    gtk_cell_editable_remove_widget(GTK_CELL_EDITABLE(entry));
  }
  g_object_unref(entry);
}

gboolean catch_sheet_edit_key(GtkWidget *entry, GdkEventKey *event, Spreadsheet *sheet) {
  // Any key resets the move to down, so Enter goes down even if an arrow key had set something
  // else before.
  sheet->next_move = SHEET_MOVE_DOWN;
  // Returning FALSE lets GTK handle the key and end the edit; move_after_edit then finds the
  // upward move set here.
  if (event->keyval == GDK_KEY_Up) {
    sheet->next_move = SHEET_MOVE_UP;
    return FALSE;
  }
  if (event->keyval == GDK_KEY_Right) {
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    // The caret position counts characters, so it is compared with the UTF-8 length and not with
    // bytes. Before the end of the text, Right just moves the caret as usual.
    if (gtk_editable_get_position(GTK_EDITABLE(entry)) == g_utf8_strlen(text, -1)) {
      cell_edited_callback(sheet, SHEET_MOVE_RIGHT);
      return TRUE;
    }
  }
  return FALSE;
}

// The editor is gone: the keys go to the grid again (GTK hands the focus
// back only when the window is the active one).
void nullify_sheet_entry(GtkWidget *, Spreadsheet *sheet) {
  sheet->edit_entry = nullptr;
  // The editor may also go because the whole window is being torn down, and then the view must not
  // be given the focus.
  if (sheet->view != nullptr && !gtk_widget_in_destruction(sheet->view)) {
    gtk_widget_grab_focus(sheet->view);
  }
}

void cell_edit_start(GtkCellRenderer *, GtkCellEditable *editable, const gchar *,
                     Spreadsheet *sheet) {
  if (GTK_IS_ENTRY(editable)) {
    sheet->edit_entry = GTK_WIDGET(editable);
    atk_object_set_name(gtk_widget_get_accessible(sheet->edit_entry), _("Cell value"));
    g_signal_connect(editable, "key-press-event", G_CALLBACK(catch_sheet_edit_key), sheet);
    // This connection keeps edit_entry from pointing at a destroyed widget; the rest of the code
    // takes a non-null edit_entry to mean that an edit is open.
    g_signal_connect(editable, "destroy", G_CALLBACK(nullify_sheet_entry), sheet);
  }
}

// Sends ch to the cell editor just opened as if typed there.
void manufacture_keystroke(Spreadsheet *sheet, const GdkEventKey *orig, guint keyval) {
  // The editor may not have opened, and then there is nothing to type into.
  if (sheet->edit_entry == nullptr) {
    return;
  }
  GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
  // Freeing the event releases its window, so the event needs a reference of its own.
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(sheet->window)));
  ev->key.send_event = TRUE;
  ev->key.time = orig->time;
  ev->key.state = 0;
  ev->key.keyval = keyval;
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  GdkKeymap *km = gdk_keymap_get_for_display(gtk_widget_get_display(sheet->window));
  // The keyval alone does not describe a key press, so the keycode and group of a key that
  // produces it are filled in as well. If the keymap has none, both stay zero.
  if (gdk_keymap_get_entries_for_keyval(km, keyval, &keys, &n) && n > 0) {
    ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    ev->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  // GTK expects a key event to carry a device, so the one from the real key press is reused.
  gdk_event_set_device(ev, gdk_event_get_device(reinterpret_cast<const GdkEvent *>(orig)));
  gtk_main_do_event(ev);
  gdk_event_free(ev);
}

// Returns the plain key for a key that can begin a number, and 0 for any other. Keypad digits map
// onto the main row: keypad 7 gives GDK_KEY_0 + 7, the key 7.
guint number_keyval(guint keyval, bool decimal_comma) {
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    return GDK_KEY_0 + (keyval - GDK_KEY_KP_0);
  }
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) {
    return keyval;
  }
  switch (keyval) {
  case GDK_KEY_minus:
  case GDK_KEY_KP_Subtract:
    return GDK_KEY_minus;
  // The keypad's decimal key always gives a point, also where the locale uses a comma; edit_cell
  // turns it into a comma when the edit is finished.
  case GDK_KEY_period:
  case GDK_KEY_KP_Decimal:
    return GDK_KEY_period;
  case GDK_KEY_comma:
    return decimal_comma ? GDK_KEY_comma : 0;
  default:
    return 0;
  }
}

gboolean catch_spreadsheet_key(GtkWidget *, GdkEventKey *event, Spreadsheet *sheet) {
  int row = 0, col = 0;
  get_cursor(sheet, &row, &col);
  if ((event->state & GDK_CONTROL_MASK) &&
      (event->keyval == GDK_KEY_w || event->keyval == GDK_KEY_W)) {
    // as the close box, with its question
    gtk_window_close(GTK_WINDOW(sheet->window));
    return TRUE;
  }
  switch (event->keyval) {
  // Left to GTK, so that Tab can still take the focus out of the grid.
  case GDK_KEY_Tab:
    return FALSE;
  case GDK_KEY_Left:
  case GDK_KEY_Right: {
    // along the row, never into the label column
    const int target = col + (event->keyval == GDK_KEY_Left ? -1 : 1);
    // The lower bound of 1 keeps the cursor out of the labels. At either edge the key is still
    // consumed, so GTK's own cursor movement does not take over.
    if (row >= 0 && target >= 1 && target <= sheet->model.cols()) {
      set_cursor_cell(sheet, row, target, false);
    }
    return TRUE;
  }
  case GDK_KEY_Up:
  case GDK_KEY_Down: {
    const int target = row + (event->keyval == GDK_KEY_Up ? -1 : 1);
    if (row >= 0 && col > 0 && target >= 0 && target < sheet->model.rows()) {
      set_cursor_cell(sheet, target, col, false);
    }
    return TRUE;
  }
  default:
    break;
  }
  const guint kv = number_keyval(event->keyval, sheet->model.flags() & SHEET_DECIMAL_COMMA);
  // Control and Alt combinations are excluded so that they stay available as shortcuts instead of
  // starting an edit.
  if (kv != 0 && row >= 0 && col > 0 && !(event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    // The editor has to be open before the key is sent, since manufacture_keystroke does nothing
    // without one. The effect is that typing a digit on a cell begins an edit with that digit.
    set_cursor_cell(sheet, row, col, true);
    manufacture_keystroke(sheet, event, kv);
    return TRUE;
  }
  return FALSE;
}

void build_sheet_popup(Spreadsheet *sheet);

gboolean catch_spreadsheet_click(GtkWidget *, GdkEventButton *event, Spreadsheet *sheet) {
  if (event->type != GDK_BUTTON_PRESS) {
    return FALSE;
  }
  if (event->button == 3) {
    build_sheet_popup(sheet);
    gtk_menu_popup_at_pointer(GTK_MENU(sheet->popup), reinterpret_cast<GdkEvent *>(event));
    return TRUE;
  }
  // Clicks on the column headers arrive on other windows and are left to GTK, so resizing a column
  // still works. The position lookup below also needs coordinates relative to this bin window.
  if (event->button != 1 ||
      event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(sheet->view))) {
    return FALSE;
  }
  // An edit still open in another cell is stored first, without moving the cursor, because the
  // click decides where it goes next.
  cell_edited_callback(sheet, SHEET_MOVE_NONE);
  GtkTreePath *path = nullptr;
  GtkTreeViewColumn *column = nullptr;
  if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(sheet->view), static_cast<gint>(event->x),
                                     static_cast<gint>(event->y), &path, &column, nullptr,
                                     nullptr)) {
    return TRUE;
  }
  const int col = colnum_of(column);
  // A click on a label is consumed without effect; on a data cell a single click opens the editor.
  if (col > 0) {
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(sheet->view), path, column, TRUE);
  }
  gtk_tree_path_free(path);
  return TRUE;
}

// A click on Apply includes the edit being typed.
gboolean button_entered(GtkWidget *, GdkEventCrossing *, Spreadsheet *sheet) {
  cell_edited_callback(sheet, SHEET_MOVE_NONE);
  return FALSE;
}

void update_cell_position(GtkTreeView *, Spreadsheet *sheet) {
  int row = 0, col = 0;
  get_cursor(sheet, &row, &col);
  if (row < 0 || col <= 0 || sheet->locator == nullptr) {
    return;
  }
  std::string text = sheet->model.column_title(col) + ", " + sheet->model.cell_text(0, row);
  // Moving within the grid can report the same cell more than once, and the status bar is then
  // left alone.
  if (text == sheet->location_text) {
    return;
  }
  sheet->location_text = text;
  // The old message is removed before the new one is added, so the messages do not pile up in the
  // status bar.
  gtk_statusbar_pop(GTK_STATUSBAR(sheet->locator), sheet->locator_context);
  gtk_statusbar_push(GTK_STATUSBAR(sheet->locator), sheet->locator_context, text.c_str());
}

GtkTreeViewColumn *add_treeview_column_with_title(Spreadsheet *sheet, int colnum,
                                                  const std::string &title) {
  GtkCellRenderer *r = gtk_cell_renderer_text_new();
  g_object_set(r, "xalign", 1.0, "xpad", 8, "ypad", 1, "family", "Monospace", "editable", TRUE,
               nullptr);
  // The number is stored on the renderer for sheet_cell_edited, and on the column further down for
  // get_cursor and the click handler. Both must be the same.
  g_object_set_data(G_OBJECT(r), "colnum", GINT_TO_POINTER(colnum));
  g_signal_connect(r, "editing-started", G_CALLBACK(cell_edit_start), sheet);
  g_signal_connect(r, "edited", G_CALLBACK(sheet_cell_edited), sheet);
  const std::string shown = doubled_underscores(title);
  GtkTreeViewColumn *col =
      gtk_tree_view_column_new_with_attributes(shown.c_str(), r, "text", colnum, nullptr);
  gtk_tree_view_column_set_alignment(col, 0.5);
  // fixed widths let the view lay out a long sheet without measuring every row
  gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
  // The width is measured on the original name, because the doubled underscores are shown as
  // single ones.
  const int w = std::max(cached_width("-0.000000000e-00"), get_string_width(title.c_str())) + 12;
  gtk_tree_view_column_set_fixed_width(col, std::max(w, cached_width("-00.0000000000")));
  gtk_tree_view_column_set_resizable(col, TRUE);
  gtk_tree_view_column_set_expand(col, TRUE);
  g_object_set_data(G_OBJECT(col), "colnum", GINT_TO_POINTER(colnum));
  gtk_tree_view_append_column(GTK_TREE_VIEW(sheet->view), col);
  return col;
}

// The caller owns the returned reference and drops it once the view holds its own.
GtkTreeModel *new_sheet_store(Spreadsheet *sheet) {
  auto *store = static_cast<SheetStore *>(g_object_new(sheet_store_get_type(), nullptr));
  store->model = &sheet->model;
  return GTK_TREE_MODEL(store);
}

// ---- Adding series and observations ----------------------------------------

void name_new_var(GtkWidget *, EditDialog *ed) {
  auto *sheet = static_cast<Spreadsheet *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr || sheet == nullptr) {
    return;
  }
  std::string name(text, strnlen(text, VNAMELEN - 1));
  // When the name is refused, the dialog stays open so that the user can correct it.
  if (gui_validate_varname_strict(name.c_str(), TYPE_SERIES, edit_dialog_get_window(ed)) != 0) {
    return;
  }
  // The model checks the name again, since it also knows the columns that were added but not yet
  // applied.
  if (sheet->model.add_series(name.c_str()) != 0) {
    errbox(vemzo_errmsg_get());
    return;
  }
  edit_dialog_close(ed);
  // the store's column count changed: the view gets a new one
  GtkTreeModel *old = gtk_tree_view_get_model(GTK_TREE_VIEW(sheet->view));
  // The reference keeps the old store alive past the exchange, so that its model pointer can be
  // cleared afterwards.
  g_object_ref(old);
  GtkTreeModel *store = new_sheet_store(sheet);
  gtk_tree_view_set_model(GTK_TREE_VIEW(sheet->view), store);
  g_object_unref(store);
  store_of(old)->model = nullptr; // should anything still hold it
  g_object_unref(old);
  const int col = sheet->model.cols();
  // The column is added only after the new store is in place, because its renderer reads a column
  // number that must exist in the store.
  add_treeview_column_with_title(sheet, col, name);
  set_apply_sensitive(sheet);
  set_cursor_cell(sheet, 0, col, true);
  GtkWidget *sw = gtk_widget_get_parent(sheet->view);
  if (GTK_IS_SCROLLED_WINDOW(sw)) {
    GtkAdjustment *adj = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(sw));
    // The adjustment limits the value to its upper end less one page, so this asks for the far
    // right, where the new column is.
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj));
  }
}

void popup_sheet_add_var(GtkMenuItem *, Spreadsheet *sheet) {
  char *info =
      g_strdup_printf(_("Enter name for new variable\n(max. %d characters)"), VNAMELEN - 1);
  edit_dialog(231, _("vemzo: name variable"), info, nullptr, name_new_var, sheet, 0, sheet->window);
  g_free(info);
}

void real_add_new_obs(Spreadsheet *sheet, const char *marker, int n) {
  // An open edit has to be stored before rows move, because the editor refers to its cell by the
  // old row number.
  cell_edited_callback(sheet, SHEET_MOVE_NONE);
  if (sheet->insert_point) {
    int row = 0, col = 0;
    get_cursor(sheet, &row, &col);
    // Without a cursor the row is -1, and the new observation goes in at the top.
    row = std::max(row, 0);
    if (sheet->model.insert_obs(row, marker) != 0) {
      return;
    }
    // The signal comes after the model has grown, as emit_row requires.
    emit_row(sheet, row, true);
    // calendar labels of the later rows and their values moved by one
    gtk_widget_queue_draw(sheet->view);
    set_cursor_cell(sheet, row, 1, false);
  } else {
    const int first = sheet->model.rows();
    if (sheet->model.append_obs(n, marker) != 0) {
      return;
    }
    // With 20 rows and n = 3, rows 20, 21 and 22 are announced in ascending order.
    for (int r = first; r < sheet->model.rows(); r++) {
      emit_row(sheet, r, true);
    }
    set_cursor_cell(sheet, first, 1, false);
    GtkTreePath *path = gtk_tree_path_new_from_indices(sheet->model.rows() - 1, -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(sheet->view), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
  }
  set_apply_sensitive(sheet);
}

void name_new_obs(GtkWidget *, EditDialog *ed) {
  auto *sheet = static_cast<Spreadsheet *>(edit_dialog_get_data(ed));
  const char *text = edit_dialog_get_text(ed);
  if (text == nullptr || sheet == nullptr) {
    return;
  }
  // The text is copied before the dialog closes, so that it does not depend on anything the dialog
  // holds.
  const std::string marker(text);
  edit_dialog_close(ed);
  real_add_new_obs(sheet, marker.c_str(), 1);
}

void new_case_dialog(Spreadsheet *sheet) {
  // The limit of 15 is the length at which append_obs and insert_obs cut a marker.
  char *info = g_strdup_printf(_("Enter case marker for new obs\n(max. %d characters)"), 15);
  edit_dialog(231, _("vemzo: case marker"), info, nullptr, name_new_obs, sheet, 0, sheet->window);
  g_free(info);
}

void popup_sheet_add_obs(GtkMenuItem *, Spreadsheet *sheet) {
  // Both menu entries may go through the same case marker dialog, and real_add_new_obs reads this
  // only after that dialog is answered, so each entry has to set it first.
  sheet->insert_point = 0;
  if (dataset->marker_kind != MARKERS_NONE) {
    new_case_dialog(sheet);
    return;
  }
  const int n = add_obs_dialog(nullptr, 0, nullptr, sheet->window);
  if (n > 0) {
    real_add_new_obs(sheet, nullptr, n);
  }
}

void popup_sheet_insert_obs(GtkMenuItem *, Spreadsheet *sheet) {
  sheet->insert_point = 1;
  if (dataset->marker_kind != MARKERS_NONE) {
    new_case_dialog(sheet);
  } else {
    real_add_new_obs(sheet, nullptr, 1);
  }
}

void build_sheet_popup(Spreadsheet *sheet) {
  if (sheet->popup != nullptr) {
    return;
  }
  sheet->popup = gtk_menu_new();
  // The menu belongs to no container, so the sheet takes ownership of it here and free_spreadsheet
  // releases it.
  g_object_ref_sink(sheet->popup);
  add_popup_item(_("Add Variable"), sheet->popup, G_CALLBACK(popup_sheet_add_var), sheet);
  // The model settles these flags when the sheet is opened, so the menu can be built once and
  // kept.
  if (sheet->model.flags() & SHEET_ADD_OBS_OK) {
    add_popup_item(_("Add Observation"), sheet->popup, G_CALLBACK(popup_sheet_add_obs), sheet);
  }
  if (sheet->model.flags() & SHEET_INSERT_OBS_OK) {
    add_popup_item(_("Insert Observation"), sheet->popup, G_CALLBACK(popup_sheet_insert_obs),
                   sheet);
  }
}

// Toolbar "Add...": the sheet menu below the button.
void sheet_show_popup(GtkToolButton *button, Spreadsheet *sheet) {
  build_sheet_popup(sheet);
  gtk_widget_show_all(sheet->popup);
  gtk_menu_popup_at_widget(GTK_MENU(sheet->popup), GTK_WIDGET(button), GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

// ---- Commit and closing -----------------------------------------------------

// Writes the sheet into the dataset. 0 on success (or with nothing to write).
int get_data_from_sheet(Spreadsheet *sheet) {
  // An edit still being typed counts as a change, so it must be stored before modified() is asked.
  cell_edited_callback(sheet, SHEET_MOVE_NONE);
  if (!sheet->model.modified()) {
    infobox(_("No changes were made"));
    return 0;
  }
  SheetCommitResult res;
  const int err = sheet->model.commit(dataset, &res);
  if (err) {
    errbox(vemzo_errmsg_get());
    // A failed commit leaves the model modified, so Apply stays available for another try.
    set_apply_sensitive(sheet);
    return err;
  }
  register_data(REG_MODIFIED);
  if (res.missing_written) {
    infobox(_("Warning: there were missing observations"));
  }
  set_apply_sensitive(sheet);
  // Applied cells are now printed from the dataset instead of showing the typed text: a typed 1.50
  // becomes 1.5.
  gtk_widget_queue_draw(sheet->view);
  return 0;
}

void apply_clicked(GtkToolButton *, Spreadsheet *sheet) {
  get_data_from_sheet(sheet);
}

// When a new dataset's sheet closes: warns about an empty or gappy series.
void empty_dataset_guard(void) {
  // A series count of 2 means the constant and one series. If more series were added in the sheet,
  // no check is made.
  if (dataset == nullptr || dataset->series_count != 2 || dataset->values == nullptr) {
    return;
  }
  int missing = 0;
  for (int t = 0; t < dataset->obs_count; t++) {
    // Infinities count as missing here, just as the sheet shows them blank.
    missing += std::isfinite(dataset->values[1][t]) ? 0 : 1;
  }
  if (missing == dataset->obs_count) {
    warnbox_printf(_("Warning: series %s is empty"), dataset->series_names[1]);
  } else if (missing > 0) {
    warnbox(_("Warning: there were missing observations"));
  }
  register_data(REG_MODIFIED);
}

gboolean sheet_delete_event(GtkWidget *, GdkEvent *, Spreadsheet *sheet) {
  // Storing the open edit first makes sure that the question below also covers a value still being
  // typed.
  cell_edited_callback(sheet, SHEET_MOVE_NONE);
  if (sheet->model.modified()) {
    const int resp = yes_no_cancel_dialog(_("vemzo"),
                                          _("Do you want to save changes you have\n"
                                            "made to the current data set?"),
                                          sheet->window);
    // Returning TRUE stops the window from closing. Answering no falls through to FALSE, and the
    // pending changes are lost with the record.
    if (resp == ANSWER_CANCEL) {
      return TRUE;
    }
    // a save that failed keeps the sheet and its changes
    if (resp == ANSWER_YES && get_data_from_sheet(sheet) != 0) {
      return TRUE;
    }
  }
  // This runs after any saving, so it looks at the values that have really reached the dataset.
  if (sheet->mode == SHEET_NEW_DATASET) {
    empty_dataset_guard();
  }
  return FALSE;
}

// Nothing of the window may call the record once it is freed: the cell
// editor and the renderers go after the window's own "destroy".
void disconnect_sheet(Spreadsheet *sheet) {
  if (sheet->edit_entry != nullptr) {
    g_signal_handlers_disconnect_by_data(sheet->edit_entry, sheet);
  }
  GList *cols = gtk_tree_view_get_columns(GTK_TREE_VIEW(sheet->view));
  for (GList *c = cols; c != nullptr; c = c->next) {
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c->data));
    for (GList *r = cells; r != nullptr; r = r->next) {
      g_signal_handlers_disconnect_by_data(r->data, sheet);
    }
    // The lists belong to the caller, but the renderers and columns in them do not, so only the
    // lists are freed.
    g_list_free(cells);
  }
  g_list_free(cols);
  g_signal_handlers_disconnect_by_data(sheet->view, sheet);
  g_signal_handlers_disconnect_by_data(sheet->window, sheet);
  if (sheet->apply_button != nullptr) {
    g_signal_handlers_disconnect_by_data(sheet->apply_button, sheet);
  }
}

void free_spreadsheet(GtkWidget *, Spreadsheet *sheet) {
  // The handlers go first, so that signals the view sends while it loses its model do not reach
  // the sheet.
  disconnect_sheet(sheet);
  // the store reads the record: the view lets go of it first, and a store
  // still held elsewhere sees no rows
  GtkTreeModel *store = gtk_tree_view_get_model(GTK_TREE_VIEW(sheet->view));
  if (store != nullptr) {
    g_object_ref(store);
    gtk_tree_view_set_model(GTK_TREE_VIEW(sheet->view), nullptr);
    store_of(store)->model = nullptr;
    g_object_unref(store);
  }
  if (sheet->popup != nullptr) {
    // Destroying the menu takes it apart; the unref gives back the reference taken when it was
    // built.
    gtk_widget_destroy(sheet->popup);
    g_object_unref(sheet->popup);
  }
  // Cleared before the record is deleted, so that data_sheet_window cannot return a dead window
  // and the next request opens a new sheet.
  if (the_sheet == sheet) {
    the_sheet = nullptr;
  }
  delete sheet;
  // Matches the lock taken at the end of real_show_spreadsheet; without it the Data and Sample
  // menus would stay off.
  set_dataset_locked(0);
}

gboolean winlist_press(GtkWidget *button, GdkEvent *event, GtkWidget *window) {
  window_list_popup(button, event, window);
  return TRUE;
}

GtkWidget *winlist_tool(GtkWidget *window) {
  GtkWidget *tb = vemzo_toolbar_new(nullptr);
  gtk_toolbar_insert(GTK_TOOLBAR(tb), winlist_tool_item(G_CALLBACK(winlist_press), window), -1);
  return tb;
}

// The tip arrives untranslated, marked with N_, and is translated here for the tooltip, the label
// and the accessible name.
GtkToolItem *sheet_tool(GtkWidget *tb, const char *tip, const char *stock, GCallback cb,
                        Spreadsheet *sheet) {
  GtkToolItem *ti = gtk_tool_button_new(vemzo_stock_image(stock, toolbar_icon_size), nullptr);
  gtk_widget_set_tooltip_text(GTK_WIDGET(ti), _(tip));
  gtk_tool_button_set_label(GTK_TOOL_BUTTON(ti), _(tip));
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(ti)), _(tip));
  // the button inside the tool item is what a screen reader (and a test) meets
  if (GtkWidget *inner = gtk_bin_get_child(GTK_BIN(ti)); inner != nullptr) {
    atk_object_set_name(gtk_widget_get_accessible(inner), _(tip));
  }
  g_signal_connect(ti, "clicked", cb, sheet);
  gtk_toolbar_insert(GTK_TOOLBAR(tb), ti, -1);
  return ti;
}

void real_show_spreadsheet(Spreadsheet *sheet) {
  const int n_listed = static_cast<int>(sheet->model.varlist().size());
  sheet->window = vemzo_gtk_window();
  gtk_window_set_title(GTK_WINDOW(sheet->window), _("vemzo: edit data"));
  // One or two series get a window of natural width without horizontal scrolling. From three on,
  // the width allows for at most four columns, so 6 series open with four in view and a scroll
  // bar.
  const bool wide = n_listed >= 3;
  if (!wide) {
    gtk_window_set_default_size(GTK_WINDOW(sheet->window), -1, 400);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(sheet->window),
                                cached_width("XXXXXXXXX") + 40 +
                                    std::min(n_listed, 4) * cached_width("-00.0000000000"),
                                400);
  }
  g_signal_connect(sheet->window, "delete-event", G_CALLBACK(sheet_delete_event), sheet);

  GtkWidget *vbox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 5);
  gtk_container_add(GTK_CONTAINER(sheet->window), vbox);

  GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget *tb = vemzo_toolbar_new(nullptr);
  sheet_tool(tb, N_("Add..."), "gtk-add", G_CALLBACK(sheet_show_popup), sheet);
  GtkToolItem *apply = sheet_tool(tb, N_("Apply"), "gtk-apply", G_CALLBACK(apply_clicked), sheet);
  sheet->apply_button = GTK_WIDGET(apply);
  gtk_widget_set_sensitive(sheet->apply_button, FALSE);
  // the pointer enters the button inside the tool item
  g_signal_connect(gtk_bin_get_child(GTK_BIN(apply)), "enter-notify-event",
                   G_CALLBACK(button_entered), sheet);
  gtk_box_pack_start(GTK_BOX(hbox), tb, FALSE, FALSE, 0);
  sheet->locator = gtk_statusbar_new();
  gtk_widget_set_size_request(sheet->locator, 2 * cached_width("XXXXXXXXX"), 20);
  sheet->locator_context =
      gtk_statusbar_get_context_id(GTK_STATUSBAR(sheet->locator), "current row and column");
  gtk_box_pack_start(GTK_BOX(hbox), sheet->locator, FALSE, FALSE, 5);
  gtk_box_pack_end(GTK_BOX(hbox), winlist_tool(sheet->window), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);

  GtkTreeModel *store = new_sheet_store(sheet);
  sheet->view = gtk_tree_view_new_with_model(store);
  // The view holds its own reference, so after this it alone keeps the store alive.
  g_object_unref(store);
  GtkTreeView *view = GTK_TREE_VIEW(sheet->view);
  gtk_tree_view_set_grid_lines(view, GTK_TREE_VIEW_GRID_LINES_BOTH);
  // GTK's type-ahead search would otherwise react to typed keys that catch_spreadsheet_key uses to
  // start an edit.
  gtk_tree_view_set_enable_search(view, FALSE);
  gtk_tree_selection_set_mode(gtk_tree_view_get_selection(view), GTK_SELECTION_NONE);
  atk_object_set_name(gtk_widget_get_accessible(sheet->view), _("Data values"));

  sheet->label_renderer = gtk_cell_renderer_text_new();
  g_object_set(sheet->label_renderer, "xalign", 1.0, "ypad", 1, "background", "#DEDEDE", "editable",
               FALSE, nullptr);
  GtkTreeViewColumn *col0 =
      gtk_tree_view_column_new_with_attributes("", sheet->label_renderer, "text", 0, nullptr);
  gtk_tree_view_column_set_sizing(col0, GTK_TREE_VIEW_COLUMN_FIXED);
  int label_width = cached_width("XXXXXXXXX");
  const int longest = max_obs_marker_length(dataset);
  // The default width fits 9 characters; a longest marker of 12 widens the column to twelve X's.
  if (longest > 9) {
    label_width = get_string_width(std::string(static_cast<size_t>(longest), 'X').c_str());
  }
  gtk_tree_view_column_set_fixed_width(col0, label_width + 8);
  g_object_set_data(G_OBJECT(col0), "colnum", GINT_TO_POINTER(0));
  gtk_tree_view_append_column(view, col0);
  for (int c = 1; c <= sheet->model.cols(); c++) {
    add_treeview_column_with_title(sheet, c, sheet->model.column_title(c));
  }
  // This mode requires every column to have fixed sizing, so it is set after all the columns are
  // in place, and columns added later use fixed sizing too.
  gtk_tree_view_set_fixed_height_mode(view, TRUE);
  g_signal_connect(view, "cursor-changed", G_CALLBACK(update_cell_position), sheet);

  GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw),
                                 wide ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(sw), sheet->view);
  gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);

  g_signal_connect(sheet->window, "destroy", G_CALLBACK(free_spreadsheet), sheet);
  g_signal_connect(view, "key-press-event", G_CALLBACK(catch_spreadsheet_key), sheet);
  g_signal_connect(view, "button-press-event", G_CALLBACK(catch_spreadsheet_click), sheet);
  window_list_add(sheet->window, ROLE_SPREADSHEET);
  gtk_widget_show_all(sheet->window);

  set_cursor_cell(sheet, 0, 1, false);
  update_cell_position(view, sheet);
  gtk_widget_grab_focus(sheet->view);
  // The sheet holds the dataset from here until free_spreadsheet lets go of it.
  set_dataset_locked(1);
}

void open_data_sheet(int mode, int v) {
  // The open sheet is brought to the front whatever mode or series was asked for, so its unsaved
  // edits are kept.
  if (the_sheet != nullptr) {
    gtk_window_present(GTK_WINDOW(the_sheet->window));
    return;
  }
  // A count of 1 means that only the constant is there.
  if (dataset == nullptr || dataset->series_count <= 1) {
    warnbox(_("Please add a variable to the dataset first"));
    return;
  }
  int *list = nullptr;
  if (mode == SHEET_NEW_DATASET) {
    list = vemzo_list_new(1);
    list[1] = 1;
  } else if (mode == SHEET_EDIT_SELECTED && v > 0) {
    list = vemzo_list_new(1);
    list[1] = v;
  } else if (mode == SHEET_EDIT_SELECTED) {
    list = main_window_selection_as_list();
  } else {
    list = full_var_list(dataset, nullptr, nullptr);
  }
  auto *sheet = new Spreadsheet;
  sheet->mode = mode;
  const int err = sheet->model.open(dataset, list, mode == SHEET_NEW_DATASET);
  // The model has copied the IDs that it needs, so the list can go whether or not the opening
  // succeeded.
  vemzo_list_free(list);
  if (err) {
    errbox(_("No series to edit"));
    delete sheet;
    return;
  }
  the_sheet = sheet;
  real_show_spreadsheet(sheet);
}

} // namespace

void show_spreadsheet(int mode) {
  if (mode < SHEET_EDIT_SELECTED || mode > SHEET_NEW_DATASET) {
    return;
  }
  open_data_sheet(mode, 0);
}

void show_spreadsheet_for_series(int v) {
  // Zero or a negative ID falls back to the series selected in the main window.
  open_data_sheet(SHEET_EDIT_SELECTED, v > 0 ? v : 0);
}

GtkWidget *data_sheet_window(void) {
  return the_sheet != nullptr ? the_sheet->window : nullptr;
}

// Asks without telling the user anything; dataset_locked is the variant that also shows the
// message.
int dataset_lock_held(void) {
  return holders > 0;
}

int dataset_locked(void) {
  if (holders > 0) {
    errbox(_("The dataset cannot be modified at present"));
    return 1;
  }
  return 0;
}

void set_dataset_locked(int on) {
  const int before = holders;
  if (on) {
    holders++;
  } else if (holders > 0) {
    holders--;
  }
  // the menus that change the data stay off until the last holder lets go
  if (mdata != nullptr && (before == 0) != (holders == 0)) {
    flip(mdata->ui, "/menubar/Data", holders == 0);
    flip(mdata->ui, "/menubar/Sample", holders == 0);
  }
}
