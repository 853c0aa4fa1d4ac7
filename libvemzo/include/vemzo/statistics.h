// Statistics of series for the commands summary, corr, freq, normtest, xtab,
// pca and mahal, and the kernel density estimate: result records, their
// printers and the computing functions behind them.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/descriptive.h>

struct PrintBuffer;
struct Matrix;

// ---- Helpers on series --------------------------------------------------

// A new count-first list (g_malloc'd, the caller frees it) of every series
// of dset but the constant and hidden series; *nvars (may be NULL) gets the
// count. NULL with E_NOVARS (message set) when there is none; err may be NULL.
int *full_var_list(const Dataset *dset, int *nvars, int *err);

// Non-zero when every valid value of series v over t1..t2 is 0 or 1 and
// there is at least one valid value.
int vemzo_isdummy(int v, int t1, int t2, const Dataset *dset);

// Non-zero when series v may be tabulated by its values: it is marked
// discrete (or string-valued), or all its valid values over the sample are
// integers and there are at most 32 distinct ones (strict non-zero) or at
// most 100 (strict zero).
int accept_as_discrete(const Dataset *dset, int v, int strict);

// ---- Test results --------------------------------------------------------

// The statistic and p-value of the last test a routine of this module ran
// (per thread); NaN when none. Routines overwrite them on each test.
void record_test_result(double stat, double pvalue);
double get_last_test_statistic(void);
double get_last_pvalue(void);

// ---- Summary statistics ----------------------------------------------------

// Summary of a list of series over the sample (option S: the main statistics
// only when printed).
struct Summary {
  OptionFlags opt;      // options the record was made with
  int t1, t2;           // sample range, 0-based inclusive
  int *list;            // count-first copy of the series list (g_malloc'd)
  SeriesSummary *stats; // list[0] records, in list order (g_malloc'd)
  int wvar;             // the weight series of a weighted summary, else 0
};

// Computes the summary of each series of list (count-first; NULL or empty:
// every series but the constant) over the sample of dset. A series with no
// valid value keeps n = 0. opt: S simple (printing only). prn is unused
// (may be NULL). The caller owns the record (free_summary). NULL on error
// with *err set (E_NODATA, E_NOVARS, E_DATA for a bad series number, E_ALLOC).
Summary *get_summary(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                     int *err);

// As get_summary, each observation weighted by series wvar (frequency
// weights: with whole-number weights the result is that of the data with
// each row repeated w times). Observations with a missing or zero weight are
// left out; a negative weight is E_DATA. Mean and moments are weighted; the
// standard deviation has divisor (sum of weights - 1); the percentiles are
// those of the weighted distribution (the average of the two values where
// the cumulative weight meets p exactly).
Summary *get_weighted_summary(const int *list, int wvar, const Dataset *dset, OptionFlags opt,
                              int *err);

// Prints the record: for one series a column of every statistic, for more a
// table (main statistics with option S, else all statistics in three
// blocks). Undefined statistics print as "NA".
void print_summary(const Summary *summ, const Dataset *dset, PrintBuffer *prn);

// Prints the record of one series (nothing for more) as print_summary does,
// the statistics with digits significant figures, or with places > 0 that
// many decimal places; both 0 give the standard print. At most 15 of either.
void print_summary_single(const Summary *summ, int digits, int places, const Dataset *dset,
                          PrintBuffer *prn);

// Frees the record; NULL is fine.
void free_summary(Summary *summ);

// Summary of the series of list for each distinct value of series byvar
// over the sample (the observations where byvar is missing are left out),
// printed into prn with a heading per value. opt as for get_summary.
// 0, E_DATA (bad byvar, or more than 100 distinct values) or another code.
int summary_statistics_by(const int *list, int byvar, const Dataset *dset, OptionFlags opt,
                          PrintBuffer *prn);

// ---- Correlation matrix ------------------------------------------------------

// Kind of coefficient held in VMatrix.kind.
enum CorrKind { CORR_PEARSON = 0, CORR_SPEARMAN = 1, CORR_KENDALL = 2 };

// A correlation matrix of series (also what principal components start from).
struct VMatrix {
  int ci;          // command code it was made for (CMD_CORR or CMD_PCA)
  int kind;        // CorrKind
  OptionFlags opt; // options it was made with
  int dim;         // number of series
  int t1, t2;      // sample range
  int n;           // observations behind every entry, or -1 when they vary
  int listwise;    // 1 when one sample (all series valid) was used
  int missing;     // listwise: observations of the range dropped
  int *list;       // count-first series list (g_malloc'd)
  char **names;    // dim names (g_strdup'd, NULL-terminated)
  double *vec;     // dim * dim coefficients, column-major (NaN where undefined)
  int *nobs;       // dim * dim observation counts
  double *xbar;    // listwise only: dim means, else NULL
  double *sd;      // listwise only: dim standard deviations (n - 1), else NULL
  double *cov;     // listwise only: dim * dim covariances (divisor n - 1), else NULL
  double stat;     // two series: the coefficient's test statistic (t for Pearson
                   // and Spearman with n - 2 df, z for Kendall), else NaN
  double pvalue;   // its two-tailed p-value, else NaN
};

// The correlation matrix of the series of list (at least 2) over the sample.
// ci CMD_CORR: pairwise observations by default, one listwise sample with
// option N (uniform); option S Spearman's rho, K Kendall's tau-b. ci CMD_PCA
// (or any other code): always listwise, Pearson, with means, sds and
// covariances. The caller owns the record (free_vmatrix). NULL on error with
// *err set (E_ARGS fewer than 2 series, E_BADCOMBO for K with S, E_TOOFEW
// for fewer than 3 usable observations, E_DATA for a constant series in PCA).
VMatrix *corrlist(int ci, const int *list, const Dataset *dset, OptionFlags opt, int *err);

// Prints the matrix: the heading, the sample, the 5% two-tailed critical
// value for Pearson coefficients with a fixed n, then the upper triangle in
// blocks of five columns; with option T (kept in the record) the lower
// triangle with the names on the left. With two series the coefficient's
// test is printed as well.
void print_corrmat(const VMatrix *corr, const Dataset *dset, PrintBuffer *prn);

void free_vmatrix(VMatrix *corr);

// ---- Frequency distribution ---------------------------------------------------

// A frequency distribution of one series.
struct FreqDist {
  char varname[VNAMELEN];
  int discrete; // 1: tabulated by value (midpt holds the values)
  int dist;     // test: 0 none, D_NORMAL or D_GAMMA (distributions.h)
  int numbins;  // rows of the table
  int n;        // valid observations
  int t1, t2;
  double xbar, sdx, xmin, xmax;
  double *endpt;    // numbins + 1 bin limits (continuous), else NULL
  double *midpt;    // numbins midpoints, or the values when discrete
  int *f;           // numbins counts
  double *expected; // numbins expected counts under the test's distribution, or NULL
  double test;      // test statistic (NaN when none)
  int test_df;      // its chi-square degrees of freedom
  double pvalue;
  double shape, scale; // gamma: the moment estimates
};

// Default layout of the distribution of series v over the sample: *n valid
// values, *xmax, *xmin, *bins the default count (Sturges' rule:
// ceil(log2 n) + 1, at least 3 and at most the number of values), *width
// (xmax - xmin) / bins: the bins run from xmin to xmax, the last one closed.
// Any pointer may be NULL. 0, E_NOVALID (no valid value, message set),
// E_DATA (a constant series) or E_TOOFEW (fewer than 2 valid values).
int freq_setup(int v, const Dataset *dset, int *n, double *xmax, double *xmin, int *bins,
               double *width);

// The distribution of series v over the sample. A series that
// accept_as_discrete (non-strict) accepts is tabulated by value unless bins
// or fmin/fwidth are given. Otherwise fmin (the left end of the first bin)
// and fwidth together (both finite; NaN when unset) fix the layout, else
// bins (0 for freq_setup's default). params: parameters of the fitted
// distribution the caller wants counted (kept for the interface; the
// tests below count their own). opt: Z the Doornik-Hansen normality test and
// expected normal counts; O the gamma test (all values must be positive;
// moment estimates shape = mean^2/var, scale = var/mean; chi-square
// goodness of fit on the bins, neighbouring bins merged until each expects
// at least 5, df = cells - 3). The caller owns the record (free_freq). NULL
// on error with *err set (E_NOVALID, E_DATA, E_TOOFEW, E_INVARG bad layout,
// E_NONPOS gamma with a value <= 0, E_BADCOMBO Z with O).
FreqDist *get_freq(int v, const Dataset *dset, double fmin, double fwidth, int bins, int params,
                   OptionFlags opt, int *err);

// Prints the table (interval, midpoint, frequency, relative and cumulative
// per cent, a bar of stars) and, with a test, the expected counts and the
// test line. v and dset give the sample labels.
void print_freq(const FreqDist *freq, int v, const Dataset *dset, PrintBuffer *prn);

void free_freq(FreqDist *freq);

// ---- Normality tests ------------------------------------------------------------

// Normality statistics of the valid values of x[0..n-1].
// Doornik and Hansen (1994/2008): skewness and kurtosis transformed to
// approximately standard normal z1, z2 (D'Agostino's and Shenton-Bowman's
// transformations); stat = z1^2 + z2^2, chi-square(2). Needs n >= 8.
int doornik_hansen_test(const double *x, int n, double *stat, double *pvalue);
// Shapiro-Wilk W with Royston's (1995) approximations for the coefficients
// and the p-value; 3 <= n <= 5000.
int shapiro_wilk_test(const double *x, int n, double *w, double *pvalue);
// Lilliefors: Kolmogorov-Smirnov distance to the normal with the sample mean
// and sd (n - 1); p-value by Dallal and Wilkinson's (1986) approximation,
// with Stephens' modified statistic where that gives p > 0.1. Needs n >= 5.
int lilliefors_test(const double *x, int n, double *d, double *pvalue);
// Jarque-Bera: n/6 (S^2 + K^2/4) with moment skewness S and excess
// kurtosis K, chi-square(2). Needs n >= 3.
int jarque_bera_test(const double *x, int n, double *stat, double *pvalue);
// Each returns 0, E_TOOFEW (too few valid values) or E_DATA (constant data),
// with the message set.

// Runs the tests on series v over the sample and prints them: option A all
// four, D Doornik-Hansen, W Shapiro-Wilk, L Lilliefors, J Jarque-Bera (any
// combination), Doornik-Hansen when none is given; Q prints nothing. The last
// test run is recorded (record_test_result). 0 or an error code (message set).
int vemzo_normality_test(int v, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// ---- Cross tabulation -----------------------------------------------------------

// A two-way table of counts.
struct Xtab {
  char rvarname[VNAMELEN], cvarname[VNAMELEN];
  int rows, cols;
  double *rval, *cval;       // the distinct values of each series
  char **rlabels, **clabels; // labels of string-valued series (NULL otherwise)
  int *rtotal, *ctotal;
  int *f;      // rows * cols counts, row-major: f[i * cols + j]
  int n;       // observations counted
  int missing; // observations of the range left out (a value missing)
  int t1, t2;
  double chisq; // Pearson chi-square (NaN when a row or column is empty)
  int df;
  double pvalue;
  int n_small; // cells with expected count below 5
  OptionFlags opt;
};

// The table of the first series of list (rows) against the second
// (columns) over the sample. Each must be discrete: marked discrete or
// string-valued, or integer-valued with at most 100 distinct values;
// otherwise E_DATA naming the series. opt R row, C column percentages, Z
// print zeros, T no totals, Q quiet: the table is printed into prn unless
// Q. The caller owns the record (free_xtab). NULL on error, *err set.
Xtab *single_crosstab(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                      int *err);

// Tables for more series: with a list separator, each series before it
// against each after it; otherwise every pair (i, j), i < j, in list order.
// Printed into prn. 0 or an error code.
int crosstab(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Prints a table as single_crosstab does.
void print_xtab(const Xtab *tab, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

void free_xtab(Xtab *tab);

// The counts of the table as a rows x cols matrix (no totals), rows and
// columns named by the values (or labels) of the two series. NULL without
// memory. The caller frees it (vemzo_matrix_free).
Matrix *xtab_to_matrix(const Xtab *tab);

// ---- Principal components ------------------------------------------------------

// Eigenanalysis of the correlation matrix held in cmat (of the covariance
// matrix with option C; cmat must be listwise, as corrlist makes it for
// CMD_PCA): eigenvalues with their proportions and cumulative proportions
// and the eigenvectors, printed into prn unless option Q. Each eigenvector is
// signed so that its largest element in absolute value is positive. Option O
// (save, value n: the first n components; no value: those whose eigenvalue
// exceeds the mean eigenvalue), D (as O without value) or A (all) add the
// component scores to dset as series PC1, PC2... (replacing series of those
// names), computed on the observations where every series is valid.
// 0 or an error code (message set).
int call_pca_plugin(VMatrix *cmat, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Eigenvalues (descending) and eigenvectors (column-major, dim by dim) of
// a symmetric dim x dim matrix m (column-major), signed as above.
// 0 or E_DATA (a non-finite entry).
int pca_eigen(const double *m, int dim, double *evals, double *evecs);

// ---- Mahalanobis distances ---------------------------------------------------

// Distances of the observations from the centroid of the series of list.
struct MahalDist {
  int *list; // count-first (g_malloc'd)
  int obs;   // dset->obs_count when made; d has this many values
  int t1, t2;
  int n;     // observations with every series valid
  double *d; // distances sqrt((x - m)' S^-1 (x - m)), NaN where not computed
};

// Computes the distances over the sample with the sample covariance S
// (divisor n - 1) of the observations where all series are valid. opt V
// also prints the covariance matrix, S adds (or replaces) the series
// "mdist", Q prints nothing; otherwise the distances are printed into prn.
// The caller owns the record (free_mahal_dist). NULL on error, *err set
// (E_ARGS empty list, E_TOOFEW, E_SINGULAR).
MahalDist *get_mahal_distances(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn,
                               int *err);
// The record's distances (obs values) and series list; borrowed.
const double *mahal_dist_get_distances(const MahalDist *md);
const int *mahal_dist_get_varlist(const MahalDist *md);
void free_mahal_dist(MahalDist *md);

// ---- Kernel density ---------------------------------------------------------------

// Bandwidth of the kernel density estimate of the valid values of x[0..n-1]:
// scale * 0.9 * min(sd, IQR/1.349) * m^(-1/5), m the count of valid values,
// the IQR from vemzo_quantile (definition 6), sd the one when the IQR is 0.
// NaN when fewer than 2 valid values or no spread.
double kernel_bandwidth(const double *x, int n, double scale);

// The estimate f(g) = (1/(m h)) sum K((g - x_i) / h) at each of the npts
// points of grid, into f; Gaussian K, or with epanechnikov set the
// Epanechnikov kernel K(u) = 3/4 (1 - u^2) on |u| <= 1. 0 or E_INVARG.
int kernel_density_at(const double *x, int n, double h, int epanechnikov, const double *grid,
                      int npts, double *f);

// The estimate on an even grid of 200 points as a new 200 x 2 Matrix of
// rows (x, f(x)) (free with vemzo_matrix_free): from min - 3h to max + 3h for
// the Gaussian kernel, min - h to max + h for the Epanechnikov (option O).
// scale multiplies the bandwidth (kernel_bandwidth). NULL on error, *err
// set (E_TOOFEW fewer than 2 valid values, E_DATA no spread, E_INVARG scale
// not positive).
Matrix *kernel_density_matrix(const double *x, int n, double scale, OptionFlags opt, int *err);
