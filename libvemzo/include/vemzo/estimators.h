// The estimators. Each returns a whole Model by value; the caller owns what
// it holds and takes it over with model_take_over (or frees it with
// model_free_contents; C++ callers hold it through vemzo::own_model of
// vemzo/handles.h). On failure Model.error holds the error code and the
// library's message is set; nothing else in the record is to be read.
// Lists are count-first: dependent variable, regressors (0 = constant),
// and for some estimators -100 and a second sub-list.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;

// OLS (CMD_OLS) and WLS (CMD_WLS: the first list entry is the weight series,
// then the dependent variable and regressors). Options: R robust (HC or HAC
// by the settings), C cluster (value: the cluster series), J jackknife
// (HC3a), N no degrees-of-freedom correction, Z (WLS) allow zero weights.
Model lsq(const int *list, Dataset *dset, int ci, OptionFlags opt);

// Feasible GLS with AR(1) errors: Cochrane-Orcutt (default), Prais-Winsten
// (P), Hildreth-Lu (H). N: no final Cochrane-Orcutt refinement after HILU.
Model ar1_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Heteroskedasticity-corrected least squares; N: no squares in the
// auxiliary regression.
Model hsk_model(const int *list, Dataset *dset, OptionFlags opt);

// Two-stage least squares: regressors, -100, instruments. R robust; S no
// tests. L (LIML) and G (GMM) give E_NOTIMP.
Model ivreg(const int *list, Dataset *dset, OptionFlags opt);

// Binary logit (CMD_LOGIT) and probit (CMD_PROBIT); ordered when the dependent
// variable takes more than two non-negative integer values; M with logit:
// multinomial. P: p-values instead of slopes at the means. R robust (QML).
Model logit_probit(const int *list, Dataset *dset, int ci, OptionFlags opt, PrintBuffer *prn);

// Poisson (CMD_POISSON) and negative binomial (CMD_NEGBIN; M: NB1, else NB2).
// A second sub-list may name an offset (exposure) series.
Model count_model(const int *list, int ci, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Least absolute deviations.
Model lad_model(const int *list, Dataset *dset, OptionFlags opt);

// Quantile regression at the quantile(s) given by param (a number, or the
// name of a matrix holding several). I: coefficient intervals.
Model quantreg_driver(const char *param, const int *list, Dataset *dset, OptionFlags opt,
                      PrintBuffer *prn);

// OLS in multiple precision (MPFR, bits per value from the mp_bits setting).
Model mp_ols(const int *list, Dataset *dset, OptionFlags opt);

// Tobit by ML: censored at zero from below unless L (--llimit, a number,
// a scalar or NA) or M (--rlimit) sets the limits; M alone means no lower
// limit. The coefficients are the slopes; sigma is Model.sigma. R robust
// (QML), C cluster. Model items "llimit" and "rlimit" (one double each,
// -inf / +inf on a side without limit).
Model tobit_driver(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Heckman's selection model: y x... ; s z... (list: y, regressors, -100,
// the 0/1 selection series, its regressors). By ML, or the two-step
// estimator (T). R robust (ML: QML), C cluster (ML).
Model heckit_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Interval regression (list: lower bound, upper bound, regressors; NA
// bounds are open ends, equal bounds a point observation) by ML with
// normal errors.
Model interval_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Duration models by ML in the accelerated-failure-time form: Weibull
// (default), exponential (E), log-logistic (L), log-normal (Z). A second
// sub-list may name a censoring series (1 = censored). M: medians as the
// fitted values.
Model duration_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Logistic regression of a share: OLS of log(y / (ymax - y)); the maximum
// from M (--ymax), else 1 for shares in (0, 1) and 100 for percentages.
Model logistic_driver(const int *list, Dataset *dset, OptionFlags opt);

// Bivariate probit (list: y1, y2, regressors of both equations, or y1, y2,
// the first equation's regressors, -100, the second's) by ML. The
// coefficients are those of the first equation, then the second; rho is
// the model item "rho" (one double), with the LR test of rho = 0.
Model biprobit_model(const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Analysis of variance of the response list[1] by the treatment list[2]
// and, when given, the block list[3] (sums of squares in that order),
// printed to prn unless Q; the treatment's F and p-value become the last
// test result. 0 or an error code with the message set.
int anova(const int *list, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// MIDAS regression: list holds y and the low-frequency regressors; param the
// terms "mds(list, minlag, maxlag, type[, nparm])" (list a MIDAS list, lag 0
// the last high-frequency period of each low-frequency one) and
// "mdsl(lags, type[, nparm])" (lags a list of high-frequency lag series), with
// type 0 U-MIDAS, 1 normalized exponential Almon, 2 normalized beta with a
// zero last lag, 3 beta with a non-zero last lag, 4 Almon polynomial; nparm
// may be "null" or the name of a matrix of starting values. Linear terms
// only: least squares; else nonlinear least squares (Levenberg-Marquardt,
// option L names that method). C: the beta term's first parameter fixed at 1
// (one-parameter beta). P: print the terms to prn; V: the iterations. Model
// items "midas_coeffs" (lag coefficients, one column per term), "midas_info"
// (a matrix, one row per term named by its list: minlag, maxlag, type,
// nparm; type 5 for the one-parameter beta) and the int "umidas".
Model midas_model(const int *list, const char *param, Dataset *dset, OptionFlags opt,
                  PrintBuffer *prn);

struct Bundle;
struct Matrix;

// Regularised least squares of y (n values) on the n x k regressors X (no
// constant: an intercept is always fitted, unpenalized): LASSO, ridge or
// elastic net, minimising (1/2n)|y - a - Xb|^2 + lambda (alpha |b|_1 +
// (1 - alpha)/2 |b|^2) on standardized data (y scaled by its standard
// deviation for the fit, as glmnet does). params: "ridge" 1 or "alpha" (default
// 1, LASSO); "lfrac" (fractions of lambda_max, decreasing) or "nlambda"
// (default 25, log-spaced from 1 to 1e-4); "xvalidate" 1 with "nfolds"
// (default 10), "randfolds" 1 (random folds, "seed"), "use_1se" 1 (the
// one-standard-error choice); "stdize" 0 (no scaling); "ccd" for ridge (0,
// the default: closed form; 1 coordinate descent); "timer"; "thresh". The
// result (the caller owns it): "B" (k+1 rows, intercept first, a column per
// lambda), "lfrac", "lambda", "lmax", "nzb", "R2", "crit", and with
// cross-validation "XVC" (mean MSE and its s.e. per lambda), "idxmin",
// "idx1se", "lfmin", "lf1se"; "b" and "idx" the chosen column (a single
// lambda, or by cross-validation). A table is printed to prn unless it is
// NULL. NULL with *err and the message set on failure.
Bundle *regls(const Matrix *X, const Matrix *y, const Bundle *params, PrintBuffer *prn, int *err);
