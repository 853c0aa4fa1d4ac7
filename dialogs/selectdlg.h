// Generic selection and naming dialogs: one item from a list of strings, a
// series from a list, a named list, the name of a new object, and the rows
// other dialogs add for a confidence level or a number of bootstrap
// iterations.
#pragma once

#include <gtk/gtk.h>

#include "core/dlgutils.h"

// A blocking dialog (default title) with the label line and a combo box of
// the strings of list (untranslated, used as given) with entry deflt active.
// Returns the index chosen at OK, or -1 when cancelled, closed, or refused
// because another blocking dialog is open (that one is raised).
int combo_selector_dialog(GList *list, const char *label, int deflt, GtkWidget *parent);

// "vemzo: select variable": a combo box of the series whose IDs the
// count-first list holds (the last active), under the label line. opts, when
// given, adds one radio per choice (type 0) or one check box for choice 0
// (type 2) that set or clear the choice's bits in *opts->optp as they are
// toggled (also when the dialog is then cancelled); any other type says the
// item is not implemented and adds no control. hcode non-zero adds Help.
// Returns the chosen series ID at OK, or -1 when cancelled, closed, refused
// (another blocking dialog is open) or the list holds no series.
int select_var_from_list_with_opt(const int *list, const char *label, DialogOptions *opts,
                                  int hcode, GtkWidget *parent);

// "Choose named list" among the user's named lists. listname (at least 32
// bytes) receives the first list's name at once and the chosen one at each
// change. 0 at OK; -1 when cancelled, closed, refused because another
// blocking dialog is open, or when no named list exists (a warning says so).
int select_list_dialog(char *listname);

// "vemzo: name variable": asks the name of a new object of ValueType type,
// starting from the proposal in name (a buffer of at least 32 bytes). descrip,
// when given, is translated and shown first. With show, and a type other than
// string or array, a check box "show scalars window" (scalars) or "show icons
// window" starts from *show and writes it at each toggle. OK accepts the name
// only when gui_validate_varname does (which explains a refusal; the dialog
// then stays): the name is copied into the buffer and 0 returned. -1 when
// cancelled, closed or refused because another blocking dialog is open; the
// buffer then holds the proposal unchanged.
int object_name_entry_dialog(char *name, int type, const char *descrip, int *show,
                             GtkWidget *parent);

// Appends to dlg a row "1 - α =" with a spin box (0.6 to 0.99, two decimals)
// that writes *level at each change; with bars, the radios "shaded area" and
// "error bars" (error bars when *bars is non-zero) writing 1 into *bars for
// error bars, 0 for a shaded area. When dlg carries a single check box (see
// build_checks_dialog) the rows are sensitive only while it is ticked. A
// level outside the spin's range is written back as the value shown.
void dialog_add_confidence_selector(GtkWidget *dlg, double *level, int *bars);

// Appends to dlg a row "bootstrap iterations" with a spin box (499 to
// 999999, steps of 500) writing *iters at each change; it follows the
// dialog's single check box as above.
void dialog_add_iters_spin(GtkWidget *dlg, int *iters);

// "toggled" handler of the option controls: sets the bits of the toggle's
// choice ("i", 0 when absent) in *opts->optp while it is active, else clears
// them.
void dialog_option_callback(GtkWidget *w, DialogOptions *opts);
