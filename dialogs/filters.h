// The time-series filters dialog (moving averages, Hodrick-Prescott,
// Baxter-King, Butterworth, polynomial trend, fractional difference), the
// series it saves with their descriptions and logged commands, and its plots.
#pragma once

#include <string>

#include <gtk/gtk.h>

struct Dataset;

// The filter of a dialog; the number is the menu's order.
enum FilterKind : unsigned {
  FILTER_SMA = 1,
  FILTER_EMA = 2,
  FILTER_HP = 3,
  FILTER_BK = 4,
  FILTER_BW = 5,
  FILTER_POLY = 6,
  FILTER_FD = 7
};

// Bits of FilterInfo.graph_opt and save_opt.
enum FilterGraphBits { FILTER_GRAPH_SMOOTHED = 1, FILTER_GRAPH_CYCLE = 2, FILTER_GRAPH_GAIN = 4 };
enum FilterSaveBits { FILTER_SAVE_FIRST = 1, FILTER_SAVE_SECOND = 2 };

// The record behind one filter dialog; it lives as long as the dialog and
// keeps the last settings, so that repeated OKs reuse them. The widgets are
// the dialog's own (NULL when the kind has none).
struct FilterInfo {
  unsigned kind;
  int v; // the series filtered
  char vname[32];
  int t1, t2;    // its usable range (missing values at both ends left out)
  int n;         // SMA span; EMA: observations averaged for the start (0: not used)
  int centered;  // SMA centred
  int onesided;  // HP one-sided
  double lambda; // EMA weight, HP smoothing, polynomial maximum weight, fractional d
  double init;   // EMA starting value typed by the user (NaN when not given)
  int bk_k, bk_lower, bk_upper;
  int order;  // Butterworth or polynomial order
  int cutoff; // Butterworth cut-off in degrees
  double midfrac;
  unsigned wscheme; // polynomial weights: a PolyWeightScheme
  unsigned graph_opt;
  unsigned save_opt;
  char save1[32], save2[32];
  char label1[128], label2[128];
  GtkWidget *dialog;
  GtkWidget *entry1, *entry2;
  GtkWidget *spin_a, *spin_b;
  GtkWidget *spin_c, *spin_d;
  GtkWidget *weights_button;
  GtkWidget *warning_label;
};

// The kind of a menu action name ("FilterSMA" ... "FilterFD"); an unknown
// name gives FILTER_SMA.
FilterKind filter_kind_from_action(const char *name);

// Fills finfo (zeroed first) for filtering series v of dset over t1..t2 with
// the kind's defaults, each clamped to the range its spin button allows, so
// that the filter runs with the value shown.
void filter_info_init(FilterInfo *finfo, FilterKind kind, const Dataset *dset, int v, int t1,
                      int t2);

// The default name of output which (1 or 2): the kind's prefix and the series
// name, cut to 31 characters, into save1 or save2.
void filter_make_savename(FilterInfo *finfo, int which);

// The description of output which for the settings in finfo (at most 127
// bytes, cut at a character boundary).
std::string filter_description(const FilterInfo *finfo, int which);

// Whether a Butterworth filter of order n with cut-off c degrees may be
// numerically unstable (the dialog's warning).
bool filter_bw_may_be_unstable(int n, int c);

// Runs the filter of finfo on x over t1..t2 of dset (its sample is set for
// the run and restored): out1 the first output (NULL for Baxter-King), out2
// (may be NULL; Baxter-King's only output) x minus the first output, or the
// band-pass series. Both arrays have one slot per observation, NaN outside
// what the filter writes. 0 or the core's error code (message set).
int filter_run(const FilterInfo *finfo, Dataset *dset, double *out1, double *out2);

// The command-log entry that remakes what was saved under finfo->save_opt:
// the assignment of the first saved output from the filter's function at
// full precision and its description, then the other output as the
// difference. Empty when nothing is saved. label1/label2 must hold the
// descriptions (save_filtered_var sets them).
std::string filter_log_commands(const FilterInfo *finfo);

// Saves values (one per observation, taken over: *values becomes NULL) as
// output which under save1 or save2: a new series, or the values of an
// existing one replaced; its description set and kept in label1 or label2.
// *added becomes 1 when a series was appended. 0 or an error code.
int save_filtered_var(FilterInfo *finfo, double **values, int which, int *added);

// The dialog's OK: reads the names and spins, runs the filter, draws the
// chosen plots, saves the chosen outputs and logs them.
void filter_dialog_ok(GtkWidget *button, FilterInfo *finfo);

// Main-window actions "FilterSMA" ... "FilterFD": the dialog for the selected
// series (blocking; the dataset is locked while it is open).
void filter_callback(GtkAction *action);

// The plots of the dialog. Each writes a gnuplot file through the core and
// shows it. The series plots (graph bits 1 and 2) of x and the outputs: no
// plot and no message when the time axis or the file is not available.
void filter_series_plot(const FilterInfo *finfo, const Dataset *dset, const double *x,
                        const double *out1, const double *out2);
// The gain of the HP or Butterworth filter; 0 or an error code.
int filter_gain_plot(const FilterInfo *finfo);
// The poles of the Butterworth filter of finfo's order and cut-off.
int butterworth_poles_plot(const FilterInfo *finfo);
// The weights of the weighted polynomial trend over the dataset's sample.
int poly_weights_plot(const FilterInfo *finfo, const Dataset *dset);
