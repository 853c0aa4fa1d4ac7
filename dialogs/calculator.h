// The statistical calculators: seven small notebook windows (p-value finder,
// critical values, test statistics, nonparametric tests, distribution graphs,
// the same graph window adding a curve to an open plot, random series). Each
// window's OK button, or Enter in one of its entries, runs the computation
// for the page that is showing.
#pragma once

#include <gtk/gtk.h>

struct PlotWindow;

// Also the index of the window slot.
enum CalculatorKind : unsigned {
  CALC_PVALUE = 0,
  CALC_CRITVAL = 1,
  CALC_TEST = 2,
  CALC_NONPARAM = 3,
  CALC_GRAPH = 4,
  CALC_GRAPH_ADD = 5,
  CALC_RANDOM = 6,
  CALC_KINDS = 7
};

enum CalculatorDistribution : int {
  DIST_UNIFORM = 0,
  DIST_NORMAL,
  DIST_T,
  DIST_CHISQ,
  DIST_F,
  DIST_GAMMA,
  DIST_BINOMIAL,
  DIST_POISSON,
  DIST_WEIBULL,
  DIST_DW,
  DIST_MAX
};

// Numeric kinds of entry_get_numeric_value.
enum {
  NUM_NONNEG_INT = 0, // integer >= 0
  NUM_POS_INT = 1,    // integer >= 1
  NUM_REAL = 2,       // any real
  NUM_POS_REAL = 3,   // real > 0
  NUM_PROB = 4        // real strictly between 0 and 1
};

// Widget slots of a test page (kinds 2 and 3).
enum { TEST_WIDGETS = 14 };

struct CalculatorWindow;
typedef void (*CalculatorHandler)(GtkWidget *button, CalculatorWindow *cw);

// One notebook page. Distribution pages (kinds 0, 1, 4, 5, 6) use cdf_flag,
// entries and cdf_check; test pages (kinds 2, 3) use kind, page and widgets.
struct CalculatorPage {
  // distribution form
  int cdf_flag;
  GtkWidget *entries[4]; // parameter entries, then the kind's extra entry
  GtkWidget *cdf_check;  // "CDF instead of density" (kind 4, normal) or NULL
  // test form
  unsigned kind;
  unsigned page;
  // 0-6 entries; 7 first series combo or selector; 8 second; 9 extra check;
  // 10-12 radio buttons; 13 the page's last check button
  GtkWidget *widgets[TEST_WIDGETS];
};

struct CalculatorWindow {
  unsigned kind;
  int page_count;
  GtkWidget *window;
  GtkWidget *vbox;
  GtkWidget *bbox;
  GtkWidget *notebook;
  CalculatorPage **pages;
  GtkWidget **slot;        // this kind's entry in the window table
  PlotWindow *target_plot; // kind 5: the plot curves are added to
  CalculatorHandler ok_handler;
};

// Menu callback of the main window's calculator actions: "PValues",
// "StatsTables", "TestStats", "NonparamTests", "DistGraphs", "AddRandom";
// "PlotCurve" opens the curve dialog; any other name gives the p-value finder.
void stats_calculator(GtkAction *action, gpointer data);

// Opens, converts (kind 4 to 5) or raises the window of the kind.
void real_stats_calculator(int kind, PlotWindow *plot);

// The plot window's "Add another curve..." item.
void dist_graph_add(PlotWindow *plot);

// The open window of a kind, or NULL (for tests and for raising).
GtkWidget *calculator_window_of_kind(int kind);

// Reads a number from an entry. On failure warns the user, selects the text,
// focuses the entry and returns -1 (kinds 0, 1) or NaN (kinds 2 to 4).
double entry_get_numeric_value(GtkWidget *entry, int numeric_kind);

// The distribution (CalculatorDistribution) of page in a window of kind: kind 0
// page + 1, kind 6 page, kinds 1, 4 and 5 the fixed table (a page above 8
// gives 0). A negative page means the page showing in the open window of the
// kind. -1 for the test kinds (2, 3) or when no such window is open.
int calc_page_distribution(int kind, int page);

// The core library's distribution code (DistCode) of a CalculatorDistribution
// index; 0 for any other index.
int d_to_pdist(int dist);

// Reads the parameter entries of a distribution page in order into params
// (slots not read stay 0) and their count into *count. 0, or 1 at the first
// entry refused (the entry has already warned the user).
int get_dist_entry_vector(CalculatorPage *page, int dist, double params[2], int *count);

// Row builders: each adds one row to a two-column grid and advances *row.
// Enter in the entry calls the window's OK handler.
GtkWidget *calc_entry_with_default(CalculatorWindow *cw, GtkWidget *grid, int *row,
                                   const char *label, const char *deflt);
// Makes the notebook page and its tab label insensitive.
void calc_disable_page(CalculatorWindow *cw, int page);
// Makes the calculator window transient for the plot's window and destroyed
// with it.
void make_graph_window_transient(GtkWidget *window, PlotWindow *plot);

// The OK handlers of the kinds.
void get_pvalue(GtkWidget *button, CalculatorWindow *cw);          // kind 0
void get_critical(GtkWidget *button, CalculatorWindow *cw);        // kind 1
void get_random(GtkWidget *button, CalculatorWindow *cw);          // kind 6
void h_test_global(GtkWidget *button, CalculatorWindow *cw);       // kind 2
void np_test_global(GtkWidget *button, CalculatorWindow *cw);      // kind 3
void dist_graph_callback(GtkWidget *button, CalculatorWindow *cw); // kinds 4, 5

// Fill the notebook of a kind 2 or 3 window with its test pages (page
// records allocated by the caller, kind and page set). Used while building.
void calc_fill_test_pages(CalculatorWindow *cw);

// Kind 5 opened fresh: show the page of the distribution the target plot
// already draws.
void calc_select_plot_page(CalculatorWindow *cw);

// The "Plot a curve" dialog.
void plot_curve_dialog(void);
