// One-list selection dialogs: the candidates on the left, the choice on the right, for the
// commands that need no dependent variable (tests on a model, plots, statistics of series),
// and the two-list variant that picks a subset of a given list.
#pragma once

#include "selector/selector.h"

#include <string>

typedef struct _GtkWidget GtkWidget;
struct ViewerWindow;

// A one-list dialog for code with its title, whose OK assembles the list and runs callback
// (0 closes the dialog). parent: the window it sits over (NULL: the main window). When a
// selector is open already it is presented and returned. NULL when no candidates exist (or,
// for the sum of coefficients and the confidence region, fewer than two): "No suitable data
// are available" has been shown. The right list starts with a series preset by
// selector_set_varnum when it is a candidate; else, by code, with the main window's selected
// series (statistics: two or more; boxplots and multiple plots: two to six; Q-Q plot and
// cross-correlogram: exactly two), or with the only candidate. Defining a list (247) without
// data has a name entry (a combo of the saved lists when there are any); with data (a
// package call's list argument) it is refused as not available yet. Defining a matrix from
// series (248) is modal: the call returns NULL once the dialog has gone.
Selector *simple_selection(int ci, const char *title, SelectorCallback callback, GtkWidget *parent);
Selector *simple_selection_with_data(int ci, const char *title, SelectorCallback callback,
                                     GtkWidget *parent, void *data);

// The same over a viewer: the dialog sits over the viewer's top-level and carries the viewer
// as its data (selector_get_data). For the tests on a model (add 1, omit 94, sum of
// coefficients 16, confidence region 241, Chow subset 14) the candidates come from the
// viewer's Model; for omit from a VAR or VECM (246) they are the system's exogenous series.
// While the dialog is open the viewer's menu bar is insensitive (a tab: the dialog is bound
// to the tab).
Selector *simple_selection_for_viewer(int ci, const char *title, SelectorCallback callback,
                                      ViewerWindow *vwin);

// A two-list dialog picking a subset of full (a count-first series list): the right list
// starts with the members of initial (count-first, may be NULL); at most 25 rows for the
// coefficient-tracking code (276). NULL when another selector is open (it is presented): its
// list is never this caller's.
Selector *sublist_selection(int ci, const char *title, SelectorCallback callback, GtkWidget *parent,
                            const int *full, const int *initial, void *data);

// The instruction label of a one-list dialog for code (e.g. "Select variables to add"); for
// another code the title without a leading "vemzo: ". A new label, or NULL without a title.
GtkWidget *simple_selection_top_label(int ci, const char *title);
// The text that label shows ("" when none).
const char *simple_selection_label_text(int ci, const char *title);

// ---- Export and copy ------------------------------------------------------------------

// The modal series choice of an export (CMD_EXPORT, 163), a save of selected series or a copy
// (the chooser codes 319 to 330; 330 copies). The open selector is raised instead when there
// is one, and the call returns at once with nothing chosen. Otherwise it returns once the
// dialog is gone; the choice is then in the store list (get_selector_storelist), which is
// empty after Cancel. For everything but a copy, OK goes on to the CSV options (for CSV) and
// the file chooser of the chosen format, whose saver takes the store list.
void data_export_selection_wrapper(int code);

// OK of that dialog: an empty choice warns "No variables are selected" and keeps the dialog
// (1); otherwise the list becomes the store list, the dialog closes and, unless copying, the
// CSV options and the chooser follow (0).
int data_export_selection_callback(Selector *sr);

// The chooser code of an export: for CMD_EXPORT the format chosen in the dialog's options
// (the format letters in opts: CSV, R, Octave, JMulTi, gnuplot, Stata, database, GeoJSON,
// binary, else the native format); any other code is its own.
int export_chooser_code(int ci, int opts);

// ---- Function packages -------------------------------------------------------------------

// Non-zero when name (a trailing ".vpk" taken off) is a valid package name: an ASCII letter
// first, then ASCII letters, digits and '_', 31 characters at most. base, when given, receives
// the name without ".vpk".
int package_name_is_valid(const char *name, std::string *base);

// The modal "Select functions" dialog that starts a new package from the user functions
// (asking to write one when there are none). parent: the window it sits over.
void functions_selection_wrapper(GtkWidget *parent);
// Its OK: checks the package name (error box and the entry focused when invalid), gathers
// the public and private functions and hands them to the package editor; 0 closes.
int functions_selected_callback(Selector *sr);

// The names of the public (Selector.rvars1) and private (Selector.rvars2) lists as two
// NULL-terminated arrays with their counts (the caller g_strfreev's both). An empty public
// list warns "You must specify a public interface" and gives 1 (nothing allocated).
int get_selected_function_names(Selector *sr, char ***pubnames, int *npub, char ***privnames,
                                int *npriv);

// The modal dialog that edits which of a package's functions are public and which private:
// the lists start with the given names (names the package does not know are left out); pkg
// is the FunctionPackage, editor the package editor's data that OK hands the lists to.
void add_remove_functions_dialog(char **pubnames, int npub, char **privnames, int npriv, void *pkg,
                                 void *editor);
// Its OK: gathers the names and hands them to the package editor; 0 closes.
int pkg_add_remove_callback(Selector *sr);
