// The data of one estimation, taken from the dataset over its current sample:
// the dependent variable and the regressor columns at the observations where
// every variable the estimator needs is valid. And the filling of a Model
// from a least-squares fit.
#pragma once

#include <string>
#include <vector>

#include <vemzo/dataset.h>

struct Model;
struct OlsResult;

enum ModelDataFlags {
  MD_CONTIGUOUS = 1, // a missing value inside the range is an error (time-series estimators)
  MD_NEED_TS = 2,    // the dataset must be a time series
  MD_IN_PLACE = 4    // X is left empty when the observations run without a gap: the
                     // caller reads the series in place (a large sample is not copied)
};

struct ModelData {
  int t1 = 0, t2 = -1;             // first and last observation used
  int n = 0;                       // observations used
  int k = 0;                       // regressor columns
  int depvar = 0;                  // series number of y
  bool has_const = false;          // the constant (series 0) is a regressor
  bool has_gaps = false;           // invalid observations inside t1..t2 were skipped
  std::vector<int> obs;            // the n observation numbers used, increasing
  std::vector<double> y;           // n values
  std::vector<double> X;           // n * k values, column-major
  std::vector<int> xlist;          // series number of each column (0 the constant)
  std::vector<std::string> xnames; // display names of the columns ("const" for 0)
  std::string yname;
};

// Reads y (list[1]) and the regressors (list[2]... up to a -100 separator or
// the end) over the dataset's sample. Observations where y, a regressor or a
// series of also (count-first, may be NULL; weights, instruments...) is NaN
// or infinite are dropped; leading and trailing ones only narrow t1..t2.
// A series listed twice among the regressors is an error (E_DATA, named).
// 0; E_NODATA without data; E_INVARG for a bad list or series number;
// E_NOVARS without a dependent variable; E_MISSDATA with MD_CONTIGUOUS and
// a gap; E_PDWRONG with MD_NEED_TS on other data; E_TOOFEW with no usable
// observation. A message is set on error.
int model_data_setup(const int *list, const Dataset *dset, int flags, ModelData &md,
                     const int *also = nullptr);

// The values of series vars (count-first) at the observations of md, as
// an md.n by vars[0] column-major array (series 0 is the constant).
std::vector<double> model_data_columns(const ModelData &md, const Dataset *dset, const int *vars);

// The sub-list of list after its k-th -100 separator (k from 1), as a new
// count-first vector; empty (size 1, count 0) when there is none.
std::vector<int> list_sublist(const int *list, int k);

// Sets the parameter names (copied), the name of md's dependent variable and
// Model.dropped_list from dropped (series numbers of regressors left out as
// collinear; empty: none). 0 or E_ALLOC.
int model_set_names(Model *pmod, const ModelData &md, const std::vector<std::string> &names,
                    const std::vector<int> &dropped);
// model_set_names for a fit of md's columns: the names of the kept columns
// (positions in md.X, in coefficient order) and the series of the dropped ones.
int model_set_column_names(Model *pmod, const ModelData &md, const std::vector<int> &kept,
                           const std::vector<int> &dropped);

// Replaces the model's coefficients, standard errors and covariance by
// copies of the nc values of coef and se and the nc x nc column-major vcv
// (NULL: the model keeps no covariance).
void model_set_coefficients(Model *pmod, int nc, const double *coef, const double *se,
                            const double *vcv);

// Sets the model's command ci, its sample (md's, with its number of
// observations, and the dataset's) and its number of coefficients nc.
void model_set_sample(Model *pmod, int ci, const ModelData &md, const Dataset *dset, int nc);

// Replaces the model's residuals and fitted values by series of the dataset's
// length: uhat[i] and yhat[i] (md.n each) at observation md.obs[i], NA
// elsewhere.
void model_set_fitted(Model *pmod, const ModelData &md, const Dataset *dset, const double *uhat,
                      const double *yhat);

// Fills pmod from an ordinary least-squares fit of md: command ci, sample,
// var_list (list copied), coefficients and standard errors of the kept
// columns, classical covariance, ESS, TSS, R-squared and adjusted, sigma,
// lnL and criteria, F and its degrees of freedom, DW, rho, ybar, sdy,
// residuals and fitted values (full length, NaN outside the used
// observations), parameter names, and the dropped collinear regressors
// (listed in Model.dropped_list and in a note naming them). 0 or E_ALLOC.
int model_fill_from_ols(Model *pmod, int ci, const int *list, const ModelData &md,
                        const OlsResult &res, const Dataset *dset);
