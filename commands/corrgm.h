// The correlogram and periodogram of a series or of a model's residual, and
// the Chow test limited to a subset of the regressors, shared by the series
// menus, the model windows' graphs and the model tests.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include <vemzo/dataset.h>

struct DialogOptions;
struct Selector;

// The options of the correlogram dialog, kept for the rest of the run: A (no
// partial autocorrelations) and B (Bartlett standard errors).
OptionFlags corrgm_options(void);

// Asks for the lag order and the two options (checks_dialog over parent) and
// shows the correlogram with its plot. dset is the data to use (the program's
// or a model's own); with resid set its last series is a model's residual and
// nparam the number of ARMA parameters taken off the Ljung-Box degrees of
// freedom. Otherwise the main window's active series is used and the
// "corrgm" line is recorded.
void real_do_corrgm(Dataset *dset, int resid, int nparam, GtkWidget *parent);

// The Variable menu's "corrgm" action: real_do_corrgm on the main window's
// active series (a box asks for one when none is chosen).
void corrgm_callback(GtkAction *action, gpointer data);

// The same for the periodogram (pergm_dialog), recording "pergm" for a series.
void real_do_pergm(Dataset *dset, int resid, GtkWidget *parent);

// The completion callback of the one-list selection that limits a Chow test to
// some regressors: the selector's data is the model window, whose top widget
// carries the "chowparms" of the Chow dialog (break observation, dummy
// series or 0). Saves the list as "chow_args_", runs the test, appends it to
// the model window and records both lines under the model's number. 1 (the
// selector stays open) when no regressor was chosen, else 0.
int real_limited_chow(Selector *sr);

// The cross-correlogram of two series: those chosen in a one-list selection (sr), or with sr
// NULL the two selected in the main window. Asks for the lag order (1 to a quarter of the
// sample, starting from the correlogram's default), then writes "xcorrgm LIST ORDER", has the
// core parse it, shows the correlations with their plot and records the line. 1 when there
// is no list or the line does not parse (shown); else 0, also after a cancelled order or an
// error of the core (shown).
int do_xcorrgm(Selector *sr);

// Plots series v against time with lines (the core's gnuplot with options O
// and T) and, on success, records "gnuplot NAME --time-series --with-lines".
// The error code, which the caller shows.
int regular_ts_plot(int v);

// Lets the user pick which series of the list text (blank-separated names)
// is the X axis (a "select variable" dialog, with the caller's options); the
// chosen series is swapped with the last one and *list rewritten as the
// names each preceded by a blank. 0, 1 when cancelled, or an error code when
// a name is no series.
int maybe_reorder_list(std::string *list, DialogOptions *opts);
