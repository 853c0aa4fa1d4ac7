// The test-statistic calculator's pages (z, t, chi-square and F tests from
// summary statistics typed in or taken from a series), the sampling-
// distribution graph, and the series selectors shared with the
// nonparametric pages.
#pragma once

#include <cstdio>
#include <string>

#include <gtk/gtk.h>

struct CalculatorPage;
struct CalculatorWindow;
struct Dataset;
struct PrintBuffer;

// Test pages of the calculator (kind 2), in notebook order.
enum HTestPage {
  HT_MEAN = 0,
  HT_VARIANCE = 1,
  HT_PROPORTION = 2,
  HT_TWO_MEANS = 3,
  HT_TWO_VARIANCES = 4,
  HT_TWO_PROPORTIONS = 5,
  HT_PAGES = 6
};

// Sampling distributions of htest_graph.
enum HTestGraph {
  HT_GRAPH_NONE = 0,
  HT_GRAPH_NORMAL = 1,
  HT_GRAPH_T = 2,
  HT_GRAPH_CHISQ = 3,
  HT_GRAPH_F = 4
};

// The numbers a test page reads, in the page's entry order (x[0..6]); flag
// is the state of the page's extra check button (population sd on the mean
// page, common sd on the two-means page).
struct HTestInput {
  int page = 0;
  double x[7] = {0};
  int flag = 0;
};

// What a test computed, for the graph.
struct HTestResult {
  int graph = HT_GRAPH_NONE; // HTestGraph
  double stat = 0;
  double params[2] = {0, 0};
};

// Computes the test of in and prints its working and p-values to prn.
// 0 on success; 1 when the proportion test is abandoned because the normal
// approximation does not hold (nothing printed; the caller tells the user);
// E_TOOFEW when a test on a sample variance has a sample of fewer than two
// (nothing printed); E_INVARG for a page number out of range. Two-tailed p-values never exceed
// 1; the one-tailed value is the tail in the direction of the alternative.
int htest_compute(const HTestInput &in, PrintBuffer *prn, HTestResult *res);

// The sampling-distribution plot's settings, literal lines, plot command and
// data (what follows the plot-type comment) for test_kind (HTestGraph),
// written to fp in the C numeric locale. 0, or 1 when the range cannot be
// computed (nothing written).
int write_htest_graph(FILE *fp, int test_kind, double stat, const double *params);

// Writes the sampling-distribution plot and shows it in a plot window; an
// error box when it cannot be drawn.
void htest_graph(int test_kind, double stat, const double *params);

// Computes and shows the test of one page (also "activate" of its entries).
void h_test(GtkWidget *w, CalculatorPage *page);

// Fills a page's entries from the series chosen in a "Use variable from
// dataset" combo (a series name or "name (condvar OP value)").
void populate_stats(GtkWidget *combo);

// Whether series v may be offered on a page: not hidden and, on the
// proportion pages, a dummy over the current sample.
bool var_is_ok(const Dataset *dset, int v, const CalculatorPage *page);
// The number of usable dummies (0/1 series over the current sample, not
// hidden) of the dataset in use.
int n_ok_dummies(void);
// Fills combo with the usable series of page and shows the first; the second
// combo of a page lists them from the second usable series on, the first
// usable one last, so that the two start on different series.
void add_vars_to_combo(GtkWidget *combo, const CalculatorPage *page, int second);

// Row builders of the test pages: each adds a row to a two-column grid and
// advances *row. test_entry's Enter runs h_test for the page.
GtkWidget *test_entry(GtkWidget *grid, int *row, CalculatorPage *page, const char *label);
GtkWidget *add_test_check(GtkWidget *grid, int *row, CalculatorPage *page, const char *label,
                          gboolean on);
void add_test_label(GtkWidget *grid, int *row, const char *label);
// A "Use variable from dataset" row filling entries from pos on (the combo
// goes to widgets[7] when pos is 0, else widgets[8]).
void add_test_combo(GtkWidget *grid, int *row, CalculatorPage *page, int pos);
// A series selector row of the nonparametric pages ("Variable", or
// "Variable 1" / "Variable 2" when numbered): the combo's inner entry becomes
// widgets[index], the combo widgets[7 + index].
void add_test_var_selector(GtkWidget *grid, int *row, CalculatorPage *page, int index,
                           int numbered);

// Fills one nonparametric page (page->page 0 difference test, 1 runs test,
// 2 correlation) into grid.
void fill_nptest_page(GtkWidget *grid, CalculatorPage *page);

// The nonparametric pages' command line for the page showing, without
// running it: "difftest a b --sign", "runs a --difference", "corr a b
// --kendall --verbose"... Empty with the error code in *err (14 for a name
// that is not a series).
std::string np_test_command(CalculatorPage *page, int *err);
