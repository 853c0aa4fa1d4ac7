// Plots and the actual/fitted table of a model window (its Graphs menu and
// Analysis > Display actual, fitted, residual), plots and value displays of
// series chosen in the main window or the selector, and the standard ending
// of a plot made through the core.
#pragma once

#include "vemzo/dataset.h"

#include <string>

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
// Code CMD_GR_FBOX: "boxplot X D --factorized" (two series, the second
// discrete); CMD_FSUMMARY: "summary X --by=D" (--simple with option S) shown
// in a window. 1 with "You must supply two variables, the second of which is
// discrete" (a summary with other than two words returns 1 silently).
int do_factorized_command(Selector *sr);
// "gnuplot Y X D --dummy": 1 with "You must supply three variables, the last
// of which is discrete" unless the third of three series is discrete.
int do_dummy_graph(Selector *sr);
// "gnuplot Y X Z --control": Y against X controlling for Z; 1 with "You must
// supply three variables" for another count.
int do_xyz_graph(Selector *sr);
// The 3-D plot of the selector's three series, in gnuplot's own window when
// the selector's option I is set and gnuplot has one; nothing is recorded.
// The plotting error's code (shown), 1 for an unusable list.
int do_splot_from_selector(Selector *sr);

// ---- One series ------------------------------------------------------------
// Boxplot of series v: with P in flags one box per panel unit, with S a single
// box, otherwise P exactly when boxplot_panel_rule says so; O adds notches.
// The line "boxplot NAME ..." is recorded on success. v < 0 does nothing.
void do_boxplot_var(int v, OptionFlags flags);
// True when a boxplot of series v should have a box per unit: a panel sample
// of more than one unit and more than one period per unit, in which every
// unit holds at least one value that differs from the unit's first value.
bool boxplot_panel_rule(const Dataset *dset, int v);
// The default graph of series v: frequency plot for cross-section data, a
// time-series plot, or for a panel sample of several units the plot kind the
// user picks (the sample narrowed to the chosen units while it is drawn, and
// put back afterwards whatever happens). v < 1 does nothing.
void do_graph_var(int v);
// "VarTSPlot" and "PanPlot": do_graph_var of the main window's active series.
void ts_plot_callback(GtkAction *action, gpointer data);

// Options a plot against time gets by the dataset's structure: T, plus O for a
// time series, special time series and (residual plots only) a panel.
OptionFlags resid_time_plot_options(const Dataset *dset);
OptionFlags fitted_time_plot_options(const Dataset *dset);

// ---- The main window's selection ------------------------------------------------
// Plot of the selected series: CMD_TSPLOT a time-series plot (one graph or
// small multiples, asked when more than one series is selected),
// CMD_SCATTERPLOT an X-Y scatter (the x variable asked), else a plain plot.
void plot_from_selection(int code);
// The values of the active series in a series view (role ROLE_SERIES_VIEW).
void display_var(void);
// The values of the selected series ("DisplayValues").
void display_selected(GtkAction *action, gpointer data);
// The warning for a display of nvalues values ("Too many data values (%d) for
// display.\nYou might try limiting the sample range."), or "" when they may be
// shown (at most 1000000).
std::string display_size_refusal(long nvalues);
// A MIDAS list (list, or the list called name when list is NULL): action 'i'
// shows its values, 'g' plots it; any other action says it is not there.
void midas_list_callback(const int *list, const char *name, char action);

// The highest series ID that a window, the session or a saved object refers
// to; series up to it must not be deleted or renumbered. 0 when none.
int max_untouchable_series_ID(void);
