// The selector's variable lists: the list stores and how their rows encode series, lags, the
// constant, named lists, restriction status and MIDAS terms; the list views and the buttons that
// move entries between them; the dependent-variable entry; the table helpers that place rows.
#pragma once

#include "selector/lagpref.h"

#include <gtk/gtk.h>

struct Selector;

// Where a list view sits in the dialog (object data "locus" of every list view).
enum SelectorLocus {
  SR_LVARS = 1,  // left list: available series and named lists (Selector.lvars)
  SR_RVARS1 = 2, // first right-hand list: regressors, endogenous or selected series
  SR_RVARS2 = 3, // second right-hand list: instruments, exogenous series, MIDAS terms
  SR_LVARS2 = 4  // MIDAS regression: the dataset's MIDAS series groups
};

// Columns of the standard store (every list) and of the status store (the second list of VECM
// and of the Johansen test), which adds the restriction status "U" or "R".
enum VarlistColumn { COL_ID = 0, COL_LAG = 1, COL_NAME = 2, COL_FLAG = 3 };

// Columns of the MIDAS term store (the second list of MIDAS regression). The first column holds
// the term's first series, or -1 for a named list; the MIDAS series list (locus 4) uses the
// first three only: first series (or -1), group size m, name.
enum MidasTermColumn {
  MIDAS_COL_FIRST = 0,
  MIDAS_COL_M = 1,
  MIDAS_COL_NAME = 2,
  MIDAS_COL_MINLAG = 3,
  MIDAS_COL_MAXLAG = 4,
  MIDAS_COL_PTYPE = 5,
  MIDAS_COL_NPARM = 6
};

// The list separator of count-first integer lists (the restricted part of an exogenous list).
constexpr int VARLIST_SEPARATOR = -100;

// ---- Building -------------------------------------------------------------------------------

// A new list view for the selector's code and locus over the store that code and locus need,
// with its handlers, packed in a scrolled window into box (expanding). The view owns its
// store; object data "sr" and "locus" are set. Returns the view.
GtkWidget *var_list_box_new(GtkBox *box, Selector *sr, int locus);

// The first (Selector.rvars1) and second (Selector.rvars2) right-hand lists with their heading,
// their Add/Remove buttons in the middle column and the content remembered from the last
// specification; attached in column 2 of Selector.table (a GtkTable of Selector.n_rows rows and
// 3 columns that the dialog builder made). Remembered members that are no longer series of the
// dataset are left out.
void primary_rhs_varlist(Selector *sr);
void secondary_rhs_varlist(Selector *sr);

// push_pull_buttons flags: store Add in Selector.add_button, Remove in Selector.remove_button.
enum PushPullFlags { PP_STORE_ADD = 1 << 0, PP_STORE_REMOVE = 1 << 17 };

// The middle-column buttons of one right-hand list: Add (the Right arrow key clicks it), "All ->"
// for the export codes, Remove (the Left arrow key) and, when lags_slot is given, an insensitive
// "lags..." button stored there. add_callback and remove_callback are "clicked" handlers that
// take the Selector as user data.
void push_pull_buttons(Selector *sr, GCallback add_callback, GCallback remove_callback,
                       GtkWidget **lags_slot, int flags);

// A button showing the named icon, 64 pixels wide, with a tooltip (also its accessible name).
GtkWidget *pix_button(const char *icon, const char *tooltip);

// Places widgets in Selector.table: column 2 at Selector.row, advancing it (filled both ways,
// or only horizontally with no_vertical_fill); column 1 at Selector.row without advancing it;
// column 0 over rows top to bottom; an empty spacer in column 2. The table grows by one row
// when Selector.row has reached Selector.n_rows. vbox_add_vwedge packs a spacer into a vbox.
void table_add_right(Selector *sr, GtkWidget *w, int no_vertical_fill);
void table_add_mid(Selector *sr, GtkWidget *w);
void alt_table_add_left(Selector *sr, GtkWidget *w, int top, int bottom);
void table_add_vwedge(Selector *sr);
void vbox_add_vwedge(GtkWidget *vbox);

// ---- Filling and editing rows ------------------------------------------------------------------

// Non-zero when series i is offered in the left list of the selector's code; exclude is NULL or
// a NULL-terminated array of names never offered. Holding back a lagged series sets SR_HIDE_LAGS
// in Selector.flags.
int list_show_var(Selector *sr, int i, int show_lags, const char **exclude);

// Appends one row (-1, 0, name) per saved named list that exists, is not empty and does not
// start with a MIDAS high-frequency series.
void list_append_named_lists(GtkListStore *store, GtkTreeIter *iter);

// Appends one MIDAS series row for the m series starting at first (a three-column row).
void list_append_midas_var(GtkListStore *store, GtkTreeIter *iter, int first, int m);

// Fills the row at iter: series v at lag k ("name(-k)" for k > 0). In a status store the row's
// status is that of the series' other rows, or the status new rows take.
void real_varlist_set_var(int v, int k, GtkListStore *store, GtkTreeIter *iter);

// Appends the rows of series v (one per lag when a lag preference applies to the list).
void list_append_var(GtkListStore *store, GtkTreeIter *iter, int v, Selector *sr, int locus);
// The same, but rewrites the rows of v in place when a lag preference applies.
void varlist_insert_var_full(int v, GtkListStore *store, GtkTreeIter *iter, Selector *sr,
                             int locus);
// Removes every row of series v; returns the position of the first removed row, or -1.
int varlist_remove_var_full(int v, GtkListStore *store, GtkTreeIter *iter);

// Appends the constant's row to the view's store.
void varlist_insert_const(GtkWidget *view);

// Fills the view's store (emptied first when clear) with one row per member of a count-first
// series list; members that are not series of the dataset are left out.
void add_to_rvars1_from_named_list(GtkWidget *view, const int *list, int clear);

// Selection-walk callback over the main window's series list (column 0: the series number as
// text): appends the series at lag 0 to Selector.rvars1.
void set_right_var_from_main(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *iter,
                             gpointer sr);

// ---- Moving (GTK handlers; user data the Selector unless said otherwise) ------------------

void add_to_rvars1_callback(GtkWidget *w, Selector *sr);
void add_all_to_rvars1_callback(GtkWidget *w, Selector *sr);
void add_to_rvars2_callback(GtkWidget *w, Selector *sr);
void remove_from_rvars1_callback(GtkWidget *w, Selector *sr);
void remove_from_rvars2_callback(GtkWidget *w, Selector *sr);
// Removes the selected rows of view (a right-hand list).
void remove_from_right(GtkWidget *button, Selector *sr, GtkWidget *view);

// "key-press-event" of the dialog: Right clicks the Add button given as user data, Left the
// Remove button; keys typed in a text entry pass.
gboolean accept_right_arrow(GtkWidget *w, GdkEventKey *event, GtkWidget *button);
gboolean accept_left_arrow(GtkWidget *w, GdkEventKey *event, GtkWidget *button);

// "button-press-event" of the left lists.
gboolean lvars_right_click(GtkWidget *widget, GdkEventButton *event, Selector *sr);
gboolean dblclick_lvars_row(GtkWidget *widget, GdkEventButton *event, Selector *sr);
gboolean set_active_var(GtkWidget *widget, GdkEventButton *event, Selector *sr);

// The reorder menu of a right-hand list (user data: the view). move_selected_rows runs from a
// menu item whose "down" data is 0 (up) or 1 (down); swap_row_content exchanges columns 0 to 2 of
// two rows and returns the former series number of row b.
gboolean listvar_reorder_click(GtkWidget *widget, GdkEventButton *event, GtkWidget *view);
void move_selected_rows(GtkWidget *item, GtkWidget *view);
int swap_row_content(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b);

// The restriction-status menu of a status list (user data: the view); items carry "opt" 0 ("U")
// or 1 ("R"). maybe_flip_vecm_flag is the selection walk that sets the status (data: "U"/"R").
gboolean listvar_flagcol_click(GtkWidget *widget, GdkEventButton *event, GtkWidget *view);
void flag_popup_activated(GtkWidget *item, GtkWidget *view);
void maybe_flip_vecm_flag(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *iter, gpointer flag);

// MIDAS terms: editing a term (right-click on the term list) and moving a row between the MIDAS
// series list and the term list (the source store tells the direction).
gboolean listvar_midas_click(GtkWidget *widget, GdkEventButton *event, Selector *sr);
void move_midas_term(GtkTreeModel *src, GtkTreeIter *iter, Selector *sr);

// Non-zero when n entries are the most the view takes.
int selection_at_max(int ci, GtkWidget *view, int n);

// ---- The dependent variable -----------------------------------------------------------------

// "clicked" of the "Choose" button: the selected left-list row becomes the dependent variable.
void set_dependent_var_callback(GtkWidget *w, Selector *sr);
// Selection-walk function behind it (data: the Selector).
void real_set_dependent_var(GtkTreeModel *model, GtkTreePath *path, GtkTreeIter *iter, gpointer sr);
// Before v becomes the dependent variable: drops the old one's lag rows and every row of v from
// the first right-hand list, and turns the dependent variable's lags off.
void dependent_var_cleanup(Selector *sr, int v);
// Removes every row of series v from the view's store.
void remove_as_indep_var(GtkWidget *view, int v);
// 0 when series v is 0/1 over the sample; otherwise an error box naming it and 1.
int binary_var_check(int v, const char *name);
// The series named in the dependent-variable entry, or -1 (no selector, no entry, empty entry,
// not a series). A NULL sr reads the open selector.
int selector_get_depvar_number(const Selector *sr);

// ---- Reading back -----------------------------------------------------------------------------

// Rows of Selector.rvars1 (locus 2) or Selector.rvars2 (any other locus); 0 for a missing or
// insensitive list (entries then untouched). entries, when given, gets the number of entries:
// rows that are not lag placeholders.
int varlist_row_count(const Selector *sr, int locus, int *entries);

// ---- Lag preferences: selector/lagpref.h ----------------------------------------------------
