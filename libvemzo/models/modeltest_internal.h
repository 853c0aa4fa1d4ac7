// Shared inner parts of the model tests: the data of an OLS model taken
// back from the dataset, auxiliary regressions, the asymptotic p-value of
// sup-F statistics and the printing of a result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <vemzo/modeltests.h>
#include <vemzo/ols.h>

namespace mtest {

// The observations an OLS model used, with its dependent variable, the
// columns of its kept regressors (in the order of its coefficients) and
// its residuals.
struct ModelFrame {
  int n = 0, k = 0;
  std::vector<int> obs;
  std::vector<double> y, X, u; // X: n by k, column-major
  std::vector<int> xlist;      // series of each column (0 the constant)
  int const_col = -1;          // column of the constant, -1 without
  bool contiguous = true;      // obs has no gaps
};

// Takes the model's data from dset. what names the test in messages.
// Refuses (a message naming the reason) a model that is not OLS (unless
// any_ls, which also admits WLS), one without residuals, and a dataset
// whose length or sample differs from the model's. 0 or an error code.
int model_frame(const Model *pmod, const Dataset *dset, const char *what, ModelFrame &f,
                bool any_ls = false);

// Refuses a dataset that is not a time series, and a model whose
// observations have gaps. 0 or E_PDWRONG / E_DATA with a message.
int need_time_series(const ModelFrame &f, const Dataset *dset, const char *what);

// model_frame and need_time_series in one: the frame of a test that reads
// the residuals in time order.
int ts_model_frame(const Model *pmod, const Dataset *dset, const char *what, ModelFrame &f);

// Refuses a lag order below 1. 0 or E_INVARG with a message.
int need_lag_order(int order, const char *what);

// Fits y on the n by k column-major Z; *err set on failure.
OlsResult aux_fit(const std::vector<double> &y, const std::vector<double> &Z, int n, int k,
                  int *err);

// Appends column c (n values) to Z.
void add_column(std::vector<double> &Z, const std::vector<double> &c);

// F statistic of q added columns: ((ess0 - ess1) / q) / (ess1 / df1).
double added_f(double ess0, double ess1, int q, int df1);

// Asymptotic p-value of a sup-Wald statistic x (chi-square form) over q
// restrictions, with the break fraction trimmed to [p1, p2]: the
// approximation to the tail of the supremum of a squared Bessel process.
// NaN for a statistic below the tail the approximation covers; *bound (may
// be NULL) then gets the value the p-value is known to exceed.
double supf_pvalue(double x, int q, double p1, double p2, double *bound = nullptr);

// The observation's label.
std::string obs_label(int t, const Dataset *dset);

// Prints the record, remembers it as the last test and, with option S,
// attaches it to the model. 0 or E_ALLOC.
int finish_test(Model *pmod, const ModelTestRecord &t, OptionFlags opt, PrintBuffer *prn);

// Remembers a statistic and p-value as the last test's.
void set_last_test(double stat, double pv);

// Sets the message "what: text" and returns err.
int fail(int err, const char *what, const std::string &text);

// Reads one linear restriction "terms = number", each term an optional
// number (with an optional '*') and a coefficient b followed by its
// reference ("[2]", "2", "[name]", "[1,2]" as resolve understands it):
// resolve gives the coefficient's index (0..ncoeffs-1) or sets *err. Fills
// row (ncoeffs entries) and *q. 0 or an error code (message set).
int parse_linear_restriction(const char *line, int ncoeffs,
                             const std::function<int(const std::string &, int *)> &resolve,
                             std::vector<double> &row, double *q);

} // namespace mtest
