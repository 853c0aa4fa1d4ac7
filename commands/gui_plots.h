// Plots and the actual/fitted table of a model window (its Graphs menu and
// Analysis > Display actual, fitted, residual), and the standard ending of a
// plot made through the core.
#pragma once

#include "vemzo/dataset.h"

typedef struct _GtkAction GtkAction;
typedef void *gpointer;
struct FitResid;
struct Model;
struct PrintBuffer;
struct Selector;

// After a core plotting call: the error in a box, or the new plot in a window
// (the core's graph hook has shown it already when it ran; otherwise it is
// registered now).
void gui_graph_handler(int err);

// Model-window actions (data: the ViewerWindow of the model).
// "r:box" a boxplot of the residuals; "r:byobs" against time or observation;
// "r:xvar N" against series N; with the window's separation dummy
// (active_var) the residuals are split by it.
void resid_plot(GtkAction *action, gpointer data);
// "f:theil" actual against fitted; "f:byobs" fitted and actual against time
// or observation; "f:xvar N" against series N.
void fit_actual_plot(GtkAction *action, gpointer data);
// The dependent variable against the two regressors in 3-D, in an
// interactive gnuplot.
void fit_actual_splot(GtkAction *action, gpointer data);
// The table of actual, fitted and residual values (role 263 with the record;
// 105 for a model with its own dataset).
void display_fit_resid(GtkAction *action, gpointer data);

// Actual and fitted values of the model over its sample: a new record (free
// with delete), or NULL with *err set.
FitResid *get_fit_resid(const Model *pmod, const Dataset *dset, int *err);
// The plain table of such a record: observation, actual, fitted, residual
// (starred beyond 2.5 standard errors). 0 or an error code.
int text_print_fit_resid(const FitResid *fr, const Dataset *dset, PrintBuffer *prn);

// Completion callbacks of the one-list plot selections (Selector's list, code and options).
// Each writes its command line ("gnuplot LIST --time-series --with-lines" for a time-series
// plot, "gnuplot LIST --with-impulses" for impulses; "tsplots LIST" or "scatters LIST" for
// multiple plots; "boxplot LIST" with --notches for option O; "qqplot LIST"), has the core
// parse it, plots the parsed list with the parsed options, and on success records the
// line and shows the plot. 1 when the list is empty or the line does not parse (error
// shown); otherwise 0, also after the plotting error has been shown, except do_multi_plots,
// which returns the error code.
int do_graph_from_selector(Selector *sr);
int do_multi_plots(Selector *sr);
int do_regular_boxplot(Selector *sr);
int do_qq_from_selector(Selector *sr);
