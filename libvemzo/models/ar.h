// Regressions with autoregressive errors of any lag list (feasible GLS,
// iterated) and with ARCH errors (weighted least squares on the fitted
// conditional variances).
#pragma once

#include <vector>

#include <vemzo/modeldata.h>
#include <vemzo/ols.h>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

// y = X b + u with u_t = sum rho_l u_{t-l} + e_t over the lags of arlags
// (increasing, positive): least squares, then the rho of the residuals and
// the regression on the rho-differenced data, repeated until the error sum
// of squares settles. list: y and the regressors as given (0 the constant).
// prn (may be NULL) receives the iterations. The caller owns the returned
// Model; Model.error is non-zero on failure, with the message set.
Model ar_model(const std::vector<int> &arlags, const int *list, Dataset *dset, OptionFlags opt,
               PrintBuffer *prn);

// ARCH(order): least squares, the regression of the squared residuals on
// their order lags (the LM test attached), then weighted least squares with
// weights the inverse fitted variances. An error when a fitted variance is
// not positive. The caller owns the returned Model.
Model arch_model(const int *list, int order, Dataset *dset, OptionFlags opt);

// The residuals of the untransformed data at the coefficients b: y - X b.
std::vector<double> level_resids(const ModelData &md, const std::vector<double> &b);

// The statistics of a regression fitted on transformed data tr (rho
// differenced or weighted) of the original data md: R-squared against the
// centred total sum of squares of the transformed y when the equation has
// an intercept (column const_pos of X, -1 for none; after a Prais-Winsten
// transformation that column is no longer constant), the Wald F of the
// slopes, no likelihood, and the mean and s.d. of the original y over the
// last tr.n observations.
void transformed_fit_stats(const ModelData &md, const ModelData &tr, int const_pos, OlsResult &res);
