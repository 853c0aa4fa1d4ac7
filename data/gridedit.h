// Typing into the grid of a matrix or scalars sheet: digits start editing the
// cell under the cursor, Enter commits and moves down (at the last row to the
// next column), Right at the end of the text commits and moves right, and an
// edit still open is committed before a button acts.
#pragma once

#include <gtk/gtk.h>

// Where the cursor goes after a committed edit.
enum GridMove { GRID_MOVE_DOWN = 0, GRID_MOVE_RIGHT = 1, GRID_MOVE_UP = 2, GRID_MOVE_NONE = 4 };

// The editing state of one sheet's tree view; the sheet owns it.
struct SheetGrid {
  GtkWidget *view = nullptr;
  GtkCellEditable *editor = nullptr; // the open cell editor, else NULL
  int next_move = GRID_MOVE_DOWN;
  int first_col = 1; // the leftmost column the cursor may enter by keys
  bool decimal_comma = false;
  bool letters_edit_names = false; // scalars sheet: letters start editing column 0
};

// Sets up grid for view: the view's "key-press-event" starts edits and moves
// the cursor. Each editable renderer must be passed to grid_watch_renderer.
void grid_attach(SheetGrid *grid, GtkWidget *view);

// Forgets the open editor (its signals no longer reach grid): the sheet
// calls it when it is freed, before its widgets go.
void grid_detach(SheetGrid *grid);

// Keeps track of the editors the renderer opens (keys inside them, closing).
void grid_watch_renderer(SheetGrid *grid, GtkCellRenderer *r);

// Number of rows of the view's model and index of the column `col` among the
// view's columns (0-based), for the cursor moves.
int grid_n_rows(const SheetGrid *grid);

// Puts the cursor on (row, col) and, with edit, opens the cell's editor.
void grid_set_cursor(SheetGrid *grid, int row, int col, bool edit);

// The cursor's row and column (-1 when there is none).
void grid_get_cursor(const SheetGrid *grid, int *row, int *col);

// Commits the text of the open editor (if any) without moving the cursor.
void grid_commit_open_edit(SheetGrid *grid);

// Moves the cursor after a committed edit of (row, col) by grid->next_move,
// then makes the next move "down" again. ncols: the last column that may be
// entered. Past the last (or first) row the cursor goes to the next column.
void grid_move_after_edit(SheetGrid *grid, int row, int col, int ncols);

// For a sheet's "button-press-event": on a left press an open edit is
// committed and *row, *col receive the clicked cell (the column's "colnum"
// object data; *row -1 when no cell is there). false for other presses,
// which the sheet passes on.
bool grid_left_click(SheetGrid *grid, GdkEventButton *event, int *row, int *col);

// "enter-notify-event" handler for a sheet's buttons: an open edit is
// committed (cursor kept) so that a click on the button includes it.
gboolean grid_button_entered(GtkWidget *button, GdkEvent *event, SheetGrid *grid);

// A number typed into a cell: "na"/"NA"/"nan" give NaN; with a decimal comma
// a typed point is read as the comma. 0 with *x set, or E_DATA with the
// library's message (the text is no number).
int grid_read_number(const SheetGrid *grid, const char *text, double *x);
