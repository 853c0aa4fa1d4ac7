// GARCH(p,q) by maximum likelihood: a linear regression whose errors have
// the conditional variance h_t = alpha0 + sum alpha_i e_{t-i}^2 + sum beta_j h_{t-j}.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

// Estimates GARCH(p,q) (p GARCH terms, q ARCH terms) of list[1] on the
// regressors list[2..] (series 0 in the list is ignored: the constant of the
// mean follows --nc). Pre-sample squared errors and variances are the mean
// squared least-squares residual. opt: N no constant, R robust
// (Bollerslev-Wooldridge quasi-ML) covariance, Z standardized residuals, V the
// iterations to prn; A (--arma-init) and F (--fcp) are refused by name. The
// alphas and betas are kept at or above zero: one that ends at zero is an
// estimate, with a note (its standard error NA where the Hessian of the
// free coefficients alone is definite but the whole one is not). The
// caller owns the returned Model; Model.error is non-zero on failure, with the
// message set and no estimates.
Model garch_model(const int *list, int p, int q, Dataset *dset, OptionFlags opt, PrintBuffer *prn);
