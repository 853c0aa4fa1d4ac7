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
