// Systems of equations, VARs and VECMs, nonlinear models typed as equations (NLS, maximum
// likelihood, GMM), the loess and Nadaraya-Watson smoothers, and the OLS fit a plot asks for:
// each reads a dialog, runs the core, shows the result and records the command lines.
#pragma once

#include <gtk/gtk.h>

struct EditDialog;
struct Selector;
struct ViewerWindow;

// OK function of the "system" edit dialog: reads the block line by line ("system ...",
// "equation ...", "equations ...", identities, "endog", "instr", "end system"), estimates it
// with the method chosen in the dialog and shows the system's window (role 133, holding one
// reference on the system; titled by its name when the text gave one). On success the block
// is recorded with the method line first and "end system" last. A line the core refuses is
// shown and the dialog stays open with its text; an estimation that fails is printed into the
// window, which then holds the system as built (no estimates) and records nothing.
void do_eqn_system(GtkWidget *w, EditDialog *ed);

// OK function of the edit dialog that re-estimates a system window's system (the dialog's
// data: the EquationSystem, borrowed): sets its method from the dialog, estimates it and
// shows it in a new window (role 133, one more reference). Records nothing.
void do_saved_eqn_system(GtkWidget *w, EditDialog *ed);

// Completion callback of the VAR (138), VECM (141) and VAR lag-selection (245) dialogs:
// estimates and shows the system (roles 138/141, holding one reference) or the lag table
// (role 245, holding the matrix), and records the command line. A lag order the sample
// cannot hold is refused before estimation (error 45). 0 on success; non-zero keeps the
// dialog open (the reason has been shown).
int do_vector_model(Selector *sr);

// OK functions of the "nls", "mle" and "gmm" edit dialogs (real_do_nonlinear_model with
// codes 90, 83 and 51).
void do_nls_model(GtkWidget *w, EditDialog *ed);
void do_mle_model(GtkWidget *w, EditDialog *ed);
void do_gmm_model(GtkWidget *w, EditDialog *ed);

// Reads a nonlinear block from the edit dialog: generate statements before the model lines
// run at once (and are recorded through finish_genr); a first model line without the command
// word gets it; the closing "end WORD" carries the dialog's options (maximum likelihood's HAC
// choice as --robust=hac). On success the model lines and the closing line are recorded, the
// dialog closes and the model window opens; on failure the reason is shown and the dialog
// stays open. 0 or an error code.
int real_do_nonlinear_model(EditDialog *ed, int ci);

// Completion callback of the loess (282) and Nadaraya-Watson (283) dialogs: fits the smoother
// of the first selected series on the second, records "loess(...)" or "nadarwat(...)", and
// shows the fit in a window of that role holding a bundle ("function", "yname", "xname", "m"
// and the smoother's parameters). A core error is shown. 1 when the selection gives no two
// series, else 0.
int do_nonparam_model(Selector *sr);

// Plot button of a loess or Nadaraya-Watson window (vwin->data: its bundle): the dependent
// series, the fit and the explanatory series over the current sample, sorted by the
// explanatory series when it is not in order, drawn as one plot. 0 or an error code (shown).
int do_nonparam_plot(ViewerWindow *vwin);

// OLS fit asked for by a plot window: list is count-first (dependent, constant 0, regressor);
// fit kind 2 adds the regressor's square, 4 uses its reciprocal instead, others use the list
// as given. Estimates, records the "ols" line and opens the model window; refreshes the series
// list when a series was added. 0 or an error code (shown).
int do_graph_model(const int *list, int fit);
