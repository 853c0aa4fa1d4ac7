// Tree-view helpers behind every list window: the list box a window gets for
// its role, with columns, sort rules, selection mode and handlers, and the
// small selection, cell and row helpers that list windows and dialogs share.
#pragma once

#include <gtk/gtk.h>

struct ViewerWindow;

// Builds the viewer's tree view (stored in its listbox) over a new list store,
// or a tree store with tree set, of `columns` columns of the given GTypes,
// the last `hidden` of them invisible, titled by the (untranslated) titles,
// and packs it in a scrolled window into box. The view holds the only
// reference to the store. Keys go to catch_listbox_key, button presses to
// listbox_double_click; the main window's list allows several rows (never
// the constant's) and extends the selection by dragging, database series
// lists allow several rows of one frequency, other lists one row.
void vwin_add_list_box(ViewerWindow *vwin, GtkBox *box, int columns, int hidden, GType *types,
                       const char **titles, int tree);

// Puts child in a new scrolled window (scroll bars as needed, an inset frame),
// packed to fill box when box is given; returns the scrolled window.
GtkWidget *pack_in_scroller(GtkBox *box, GtkWidget *child);

// Column 0 of the row (the series number in the main list) as an integer.
int tree_row_id(GtkTreeModel *model, GtkTreeIter *iter);

// Sort rules of the main series list: the constant (ID 0) stays first in
// either order; then by ID, or by the text of the sort column (given as the
// user data).
gint list_id_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p);
gint list_alpha_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p);

// Sort rule of column 0 of database series lists: ascending by name byte by
// byte; descending gives back the database's own order (hidden column 3).
gint db_series_compare(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer p);

// "button-press-event" handler of the main series list: returns TRUE when
// the click was used up (no data, the constant's row, a MIDAS group
// selected whole).
gboolean main_varclick(GtkWidget *widget, GdkEventButton *event, ViewerWindow *vwin);

// "key-press-event" handler of every list built here: q closes the window
// (not the main window), Ctrl+f / Ctrl+g search. TRUE when the key was used.
gboolean catch_listbox_key(GtkWidget *widget, GdkEventKey *event, ViewerWindow *vwin);

// List-window handlers: the selected row becomes the viewer's active_var;
// a double click opens what the row stands for (one that opens an example
// script or a database, which closes its browser, stops the event); a drag with button 1
// selects the rows from the last clicked one to the one under the pointer.
// None of them stops the event.
void listbox_select_row(GtkTreeSelection *selection, ViewerWindow *vwin);
gboolean listbox_double_click(GtkWidget *widget, GdkEventButton *event, ViewerWindow *vwin);
gboolean listbox_drag(GtkWidget *widget, GdkEventMotion *event, ViewerWindow *vwin);

// Number of selected rows; when exactly one is selected and id is not NULL,
// *id receives column 0 of that row as an integer. A NULL selection gives 0.
int tree_selection_count(GtkTreeSelection *selection, int *id);
// The same for the viewer's list.
int vwin_selection_count(ViewerWindow *vwin, int *id);

// The series selected in the main window, in the list's order, as a new
// count-first list (vemzo_list_free), or NULL when none is selected.
int *main_window_selection_as_list(void);

// The names of the selected series, each preceded by a blank, as a new
// string (g_free), or NULL when none is selected.
char *main_window_selection_as_string(void);

// The series names of a count-first list, each preceded by a blank, as a
// new string (g_free); NULL for a NULL list. Numbers outside the dataset are
// left out.
char *series_list_to_string(const int *list);

// Sorts the viewer's list by column 0, ascending, ignoring case; when dups
// is not NULL it becomes 1 when two rows compared equal, else 0.
void presort_treelist(ViewerWindow *vwin, int *dups);

// Makes the main list's three column heads clickable or not; when switched
// off the list takes the keyboard focus.
void set_main_colheads_clickable(gboolean on);

// Cells by top-level row number (nothing happens, and out values are left,
// when there is no such row). Strings come back as new copies (g_free).
void tree_view_get_bool(GtkTreeView *view, int row, int col, gboolean *val);
void tree_view_get_int(GtkTreeView *view, int row, int col, int *val);
void tree_view_get_string(GtkTreeView *view, int row, int col, char **val);
void list_store_set_string(GtkTreeView *view, int row, int col, const char *val);
void tree_store_set_string(GtkTreeView *view, int row, int col, const char *val);

// Row navigation: the first index of a path; the last top-level row (iter
// left unset, FALSE, for an empty model); the number of top-level rows; the
// previous sibling (FALSE and iter unchanged at the first row).
int tree_path_get_row_number(GtkTreePath *path);
gboolean tree_model_get_iter_last(GtkTreeModel *model, GtkTreeIter *iter);
int tree_model_count_rows(GtkTreeModel *model);
gboolean tree_model_iter_prev(GtkTreeModel *model, GtkTreeIter *iter);

// Appends text to an entry and puts the cursor at the end.
void my_gtk_entry_append_text(GtkEntry *entry, const char *text);

// A warning box saying that what (translated by the caller) is not part of
// the program yet: "%s is not available yet".
void not_available_yet(const char *what);
