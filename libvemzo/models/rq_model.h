// Quantile-regression estimates of one equation and their Model form: the
// part the lad and quantreg commands share.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <vemzo/dataset.h>

#include "libvemzo/models/rq_fit.h"

struct Model;
struct ModelData;

// How the coefficient covariance is estimated.
enum RqVcvKind {
  RQ_VCV_NONE = 0, // no standard errors
  RQ_VCV_IID = 1,  // Koenker-Bassett, iid errors
  RQ_VCV_NID = 2   // Hendricks-Koenker sandwich
};

// One quantile regression of md: the fit on the linearly independent
// columns and its covariance.
struct RqEstimate {
  double tau = 0.5;
  std::vector<int> kept, dropped; // columns of md.X used / dropped as collinear
  RqFit fit;
  std::vector<double> vcv;                // kept^2, column-major; empty with RQ_VCV_NONE
  int n_nonpos = 0;                       // non-positive density estimates (sandwich)
  std::string vcv_problem;                // why the covariance asked for is missing, or empty
  double ci_alpha = NAN;                  // level of the rank-inversion intervals, NaN: none
  std::vector<double> ci_lower, ci_upper; // the intervals, kept values each
  bool ci_ambiguous = false;              // tied rank scores met on the way
};

// Estimates the quantile regression of md.y on md.X at tau with covariance
// kind vcv_kind and, when ci_alpha is a number in (0, 1), rank-inversion
// intervals at level ci_alpha (coverage 1 - ci_alpha). Exactly collinear columns are dropped (named
// in est.dropped). When the covariance cannot be estimated (too few observations for the sparsity
// window, no positive density estimates) the coefficients stand, est.vcv is empty and
// est.vcv_problem says why. 0; E_DF unless more observations than kept columns remain; E_SINGULAR
// when no column is left; the solver's errors. A message is set on error.
int rq_estimate(const ModelData &md, double tau, int vcv_kind, RqEstimate &est,
                double ci_alpha = NAN);

// Fills pmod from est as estimator ci with options opt: sample, var_list (a
// copy of list), coefficients, standard errors and covariance, residuals
// and fitted values over the full length of dset (NaN outside the used
// observations), parameter names, dropped regressors, the statistics
// ("Median depend. var", "Sum absolute resid", sum of squared residuals,
// the asymmetric-Laplace log-likelihood and criteria) and notes on
// non-unique solutions; with intervals the item "coeff_intervals" (a
// kept x 2 Matrix: lower, upper) and a note with their table. 0 or E_ALLOC.
int rq_fill_model(Model *pmod, int ci, OptionFlags opt, const int *list, const ModelData &md,
                  const Dataset *dset, const RqEstimate &est);
