// One-list selection dialogs: the candidates on the left, the choice on the right, for the
// commands that need no dependent variable (tests on a model, plots, statistics of series),
// and the two-list variant that picks a subset of a given list.
#pragma once

#include "selector/selector.h"

typedef struct _GtkWidget GtkWidget;
struct ViewerWindow;

// A one-list dialog for code with its title, whose OK assembles the list and runs callback
// (0 closes the dialog). parent: the window it sits over (NULL: the main window). When a
// selector is open already it is presented and returned. NULL when no candidates exist (or,
// for the sum of coefficients and the confidence region, fewer than two): "No suitable data
// are available" has been shown.
Selector *simple_selection(int ci, const char *title, SelectorCallback callback, GtkWidget *parent);
Selector *simple_selection_with_data(int ci, const char *title, SelectorCallback callback,
                                     GtkWidget *parent, void *data);

// The same over a viewer: the dialog sits over the viewer's top-level and carries the viewer
// as its data (selector_get_data). For the tests on a model (add 1, omit 94, sum of
// coefficients 16, confidence region 241, Chow subset 14) the candidates come from the
// viewer's Model. While the dialog is open the viewer's menu bar is insensitive.
Selector *simple_selection_for_viewer(int ci, const char *title, SelectorCallback callback,
                                      ViewerWindow *vwin);

// A two-list dialog picking a subset of full (a count-first series list): the right list
// starts with the members of initial (count-first, may be NULL); at most 25 rows for the
// coefficient-tracking code (276).
Selector *sublist_selection(int ci, const char *title, SelectorCallback callback, GtkWidget *parent,
                            const int *full, const int *initial, void *data);

// The instruction label of a one-list dialog for code (e.g. "Select variables to add"); for
// another code the title without a leading "vemzo: ". A new label, or NULL without a title.
GtkWidget *simple_selection_top_label(int ci, const char *title);
// The text that label shows ("" when none).
const char *simple_selection_label_text(int ci, const char *title);
