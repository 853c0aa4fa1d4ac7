// Keys and cursor moves of the matrix and scalars sheets' grids.
#include "data/gridedit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gdk/gdkkeysyms.h>

#include <vemzo/errors.h>
#include <vemzo/textutil.h>

namespace {

// NULL when col is outside the view's columns, which is why callers test the result before using
// it.
GtkTreeViewColumn *view_column(const SheetGrid *grid, int col) {
  return gtk_tree_view_get_column(GTK_TREE_VIEW(grid->view), col);
}

// The column's first renderer when it is an editable text renderer.
GtkCellRenderer *editable_text_renderer(GtkTreeViewColumn *c) {
  if (c == nullptr) {
    return nullptr;
  }
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
  GtkCellRenderer *r = cells != nullptr ? GTK_CELL_RENDERER(cells->data) : nullptr;
  // Only the list is freed; the renderers in it still belong to the column.
  g_list_free(cells);
  gboolean editable = FALSE;
  if (r != nullptr && GTK_IS_CELL_RENDERER_TEXT(r)) {
    g_object_get(r, "editable", &editable, nullptr);
  }
  return editable ? r : nullptr;
}

// An editor that closes is let go of for good: none of its later signals
// reach the grid (the sheet may be gone by then).
void forget_editor(GtkCellEditable *editable, SheetGrid *grid) {
  // The pointer is cleared only if it still names this editor, so a late signal from an old one
  // can't drop a newer one.
  if (grid->editor == editable) {
    grid->editor = nullptr;
  }
  g_signal_handlers_disconnect_by_data(editable, grid);
}

// The keys go back to the grid when its editor closes, also in a window
// that is not the active one (GTK gives focus back only to an active one).
void editor_closing(GtkCellEditable *editable, SheetGrid *grid) {
  // Disconnecting first means that the focus change below can't call back into the grid through
  // the old editor.
  forget_editor(editable, grid);
  GtkWidget *top = gtk_widget_get_toplevel(grid->view);
  GtkWidget *focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // Focus that has already moved to some other widget in the window is left where it is.
  if (GTK_IS_WINDOW(top) && (focus == nullptr || focus == GTK_WIDGET(editable))) {
    gtk_widget_grab_focus(grid->view);
  }
}

// Each key overwrites next_move, so the last one before the edit ends decides where
// grid_move_after_edit goes: Up and a Right that ends the edit have their own moves, anything else
// means down.
gboolean editor_key(GtkWidget *w, GdkEventKey *event, SheetGrid *grid) {
  grid->next_move = GRID_MOVE_DOWN;
  if (event->keyval == GDK_KEY_Up) {
    grid->next_move = GRID_MOVE_UP; // the entry ends the edit itself
    return FALSE;
  }
  if (event->keyval == GDK_KEY_Right && GTK_IS_ENTRY(w)) {
    int pos = gtk_editable_get_position(GTK_EDITABLE(w));
    // Right leaves the cell only from the end of the text: in "12.5" it ends the edit at position
    // 4, while at position 2 it just moves the caret.
    if (pos == gtk_entry_get_text_length(GTK_ENTRY(w))) {
      // A local copy is needed because closing the editor runs editor_closing, which sets
      // grid->editor to NULL. editing_done has to come before remove_widget, so the text is taken
      // before the entry goes.
      GtkCellEditable *ed = grid->editor;
      grid->next_move = GRID_MOVE_RIGHT;
      if (ed != nullptr) {
        gtk_cell_editable_editing_done(ed);
        gtk_cell_editable_remove_widget(ed);
      }
      return TRUE;
    }
  }
  return FALSE;
}

void editing_started(GtkCellRenderer *, GtkCellEditable *editable, const char *, SheetGrid *grid) {
  // Editors that are not plain entries are never tracked, so grid->editor stays as it was for
  // them.
  if (!GTK_IS_ENTRY(editable)) {
    return;
  }
  grid->editor = editable;
  g_signal_connect(editable, "key-press-event", G_CALLBACK(editor_key), grid);
  g_signal_connect(editable, "remove-widget", G_CALLBACK(editor_closing), grid);
  g_signal_connect(editable, "destroy", G_CALLBACK(forget_editor), grid);
}

// The character a key types into a number (keypad digits as digits), or 0.
gunichar number_char(const SheetGrid *grid, guint keyval) {
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    // The keypad keysyms are consecutive, so KP_7 gives '0' + 7, which is '7'.
    return '0' + (keyval - GDK_KEY_KP_0);
  }
  if ((keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) || keyval == GDK_KEY_minus ||
      keyval == GDK_KEY_period) {
    return gdk_keyval_to_unicode(keyval);
  }
  if (keyval == GDK_KEY_KP_Subtract) {
    return '-';
  }
  if (keyval == GDK_KEY_KP_Decimal) {
    return '.';
  }
  if (keyval == GDK_KEY_comma && grid->decimal_comma) {
    return ',';
  }
  return 0;
}

// Opens the editor of (row, col) holding the typed character.
gboolean start_edit_with(SheetGrid *grid, int row, int col, gunichar c) {
  if (editable_text_renderer(view_column(grid, col)) == nullptr) {
    // The key counts as handled although nothing opens, so the tree view doesn't act on it either.
    return TRUE;
  }
  // Opening the editor emits "editing-started", and editing_started fills grid->editor before this
  // call returns; the next test relies on that.
  grid_set_cursor(grid, row, col, true);
  if (grid->editor != nullptr && GTK_IS_ENTRY(grid->editor)) {
    // g_unichar_to_utf8 writes at most 6 bytes and no terminator; the zeroed buffer supplies it.
    char buf[8] = {0};
    g_unichar_to_utf8(c, buf);
    gtk_entry_set_text(GTK_ENTRY(grid->editor), buf);
    // Position -1 puts the caret after the character, so the next key typed follows it.
    gtk_editable_set_position(GTK_EDITABLE(grid->editor), -1);
  }
  return TRUE;
}

// Runs before the tree view's own key handling: TRUE stops the key here, FALSE passes it on to
// GTK.
gboolean view_key(GtkWidget *, GdkEventKey *event, SheetGrid *grid) {
  int row = -1;
  int col = -1;
  grid_get_cursor(grid, &row, &col);
  const guint k = event->keyval;
  if (k == GDK_KEY_Tab || row < 0 || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) {
    return FALSE;
  }
  if (k == GDK_KEY_Left) {
    // Left is swallowed at first_col or before it, which keeps the cursor out of the columns to
    // its left.
    return col <= grid->first_col;
  }
  if (k == GDK_KEY_Up || k == GDK_KEY_Down) {
    int r = row + (k == GDK_KEY_Up ? -1 : 1);
    if (r >= 0 && r < grid_n_rows(grid)) {
      grid_set_cursor(grid, r, col, false);
    }
    return TRUE;
  }
  if (gunichar c = number_char(grid, k); c != 0) {
    if (grid->letters_edit_names && col == 0) {
      return TRUE; // names do not start with a digit
    }
    return start_edit_with(grid, row, col, c);
  }
  if (grid->letters_edit_names &&
      ((k >= GDK_KEY_a && k <= GDK_KEY_z) || (k >= GDK_KEY_A && k <= GDK_KEY_Z))) {
    // letters name a scalar; in its value they mean nothing
    return col == 0 ? start_edit_with(grid, row, 0, gdk_keyval_to_unicode(k)) : TRUE;
  }
  return FALSE;
}

} // namespace

// The handlers keep the address of grid, so it must not move or be freed while the view can still
// send keys.
void grid_attach(SheetGrid *grid, GtkWidget *view) {
  grid->view = view;
  // typing is for the cells: no search box pops up over them
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
  g_signal_connect(view, "key-press-event", G_CALLBACK(view_key), grid);
}

// Drops an open editor without storing its text; call grid_commit_open_edit first where the text
// matters.
void grid_detach(SheetGrid *grid) {
  if (grid->editor != nullptr) {
    g_signal_handlers_disconnect_by_data(grid->editor, grid);
    grid->editor = nullptr;
  }
}

void grid_watch_renderer(SheetGrid *grid, GtkCellRenderer *r) {
  g_signal_connect(r, "editing-started", G_CALLBACK(editing_started), grid);
}

int grid_n_rows(const SheetGrid *grid) {
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(grid->view));
  // A NULL parent counts the top-level rows. Without a model the count is 0, so the range checks
  // elsewhere refuse every row.
  return m != nullptr ? gtk_tree_model_iter_n_children(m, nullptr) : 0;
}

// A column or row out of range is ignored and the cursor stays put. With edit true the cell's
// first renderer also opens its editor.
void grid_set_cursor(SheetGrid *grid, int row, int col, bool edit) {
  GtkTreeViewColumn *c = view_column(grid, col);
  if (c == nullptr || row < 0 || row >= grid_n_rows(grid)) {
    return;
  }
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
  GtkCellRenderer *r = cells != nullptr ? GTK_CELL_RENDERER(cells->data) : nullptr;
  g_list_free(cells);
  GtkTreePath *path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor_on_cell(GTK_TREE_VIEW(grid->view), path, c, r, edit);
  gtk_tree_path_free(path);
}

void grid_get_cursor(const SheetGrid *grid, int *row, int *col) {
  GtkTreePath *path = nullptr;
  GtkTreeViewColumn *c = nullptr;
  // The path is a new copy to be freed here, while the column is only borrowed. Either may be
  // NULL, and then its index is reported as -1.
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(grid->view), &path, &c);
  *row = path != nullptr ? gtk_tree_path_get_indices(path)[0] : -1;
  *col = -1;
  if (c != nullptr) {
    GList *cols = gtk_tree_view_get_columns(GTK_TREE_VIEW(grid->view));
    *col = g_list_index(cols, c);
    g_list_free(cols);
  }
  if (path != nullptr) {
    gtk_tree_path_free(path);
  }
}

void grid_commit_open_edit(SheetGrid *grid) {
  GtkCellEditable *ed = grid->editor;
  if (ed != nullptr) {
    // With GRID_MOVE_NONE, a grid_move_after_edit that runs during the commit leaves the cursor
    // alone. The default is restored afterwards in case it was not called.
    grid->next_move = GRID_MOVE_NONE;
    gtk_cell_editable_editing_done(ed);
    gtk_cell_editable_remove_widget(ed);
    grid->next_move = GRID_MOVE_DOWN;
  }
}

// Uses up next_move and resets it to down. A vertical move past the first or last row turns into a
// move right: in a grid of 5 rows, down from row 4 gives r = 5, so the cursor goes to col + 1 of
// row 4. ncols is the highest column index that can be reached this way.
void grid_move_after_edit(SheetGrid *grid, int row, int col, int ncols) {
  const int move = grid->next_move;
  grid->next_move = GRID_MOVE_DOWN;
  if (move == GRID_MOVE_NONE) {
    return;
  }
  if (move == GRID_MOVE_DOWN || move == GRID_MOVE_UP) {
    int r = row + (move == GRID_MOVE_UP ? -1 : 1);
    if (r >= 0 && r < grid_n_rows(grid)) {
      grid_set_cursor(grid, r, col, false);
      return;
    }
  }
  if (col + 1 <= ncols) {
    grid_set_cursor(grid, row, col + 1, false);
  }
}

// False for other buttons and for the extra events of a double click, with *row and *col
// untouched. True for any single left press, with both at -1 when it misses the rows.
bool grid_left_click(SheetGrid *grid, GdkEventButton *event, int *row, int *col) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) {
    return false;
  }
  // Committed before the position is looked up, so the press is resolved with the editor already
  // closed.
  grid_commit_open_edit(grid);
  GtkTreePath *path = nullptr;
  GtkTreeViewColumn *c = nullptr;
  *row = -1;
  *col = -1;
  // The column number comes from the "colnum" data on the column, not from its position; a column
  // without it reads as 0.
  if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(grid->view), static_cast<int>(event->x),
                                    static_cast<int>(event->y), &path, &c, nullptr, nullptr)) {
    *row = gtk_tree_path_get_indices(path)[0];
    *col = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c), "colnum"));
    gtk_tree_path_free(path);
  }
  return true;
}

gboolean grid_button_entered(GtkWidget *, GdkEvent *, SheetGrid *grid) {
  grid_commit_open_edit(grid);
  return FALSE;
}

// Returns 0 with *x set, or the error of check_atof with *x unchanged. Outer white space is
// dropped, so " 3.5 " reads as "3.5".
int grid_read_number(const SheetGrid *grid, const char *text, double *x) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && g_ascii_isspace(s.back())) {
    s.pop_back();
  }
  size_t b = 0;
  while (b < s.size() && g_ascii_isspace(s[b])) {
    b++;
  }
  s = s.substr(b);
  // Missing values are matched in these exact spellings and before check_atof, so they give NAN
  // instead of being parsed as digits.
  if (s == "na" || s == "NA" || s == "nan") {
    *x = NAN;
    return 0;
  }
  if (grid->decimal_comma) {
    // the keypad's point is typed as often as the comma
    for (char &c : s) {
      if (c == '.') {
        c = ',';
      }
    }
  }
  // The check must come first, since atof returns 0 for text that is no number and reports no
  // error. atof also follows the locale's decimal character, so "2.5" turned into "2,5" above
  // needs a comma locale to read as 2.5.
  if (int err = check_atof(s.c_str()); err != 0) {
    return err;
  }
  *x = std::atof(s.c_str());
  return 0;
}
