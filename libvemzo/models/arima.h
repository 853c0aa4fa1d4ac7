// ARIMA models with exogenous regressors: exact maximum likelihood by the
// Kalman filter, conditional least squares, and the matrix of information
// criteria over ARMA orders (lag selection).
#pragma once

#include <string>
#include <vector>

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct PrintBuffer;
struct Matrix;

// The orders of an ARIMA(p,d,q)(P,D,Q) model: the AR and MA lags in use (1..p,
// or a specific list such as {1 4}), the differences, and the seasonal
// orders (lags at multiples of the data's frequency).
struct ArmaOrders {
  std::vector<int> ar_lags;
  int d = 0;
  std::vector<int> ma_lags;
  int P = 0, D = 0, Q = 0;
  // conditional least squares: observations (after differencing) left out
  // at least, so that models of different orders share one sample
  int cond_min = 0;
};

// Reads the orders as the command writes them: "p d q" or "p d q ; P D Q",
// where p and q may be lag sets ("{1 4}"). 0, or E_PARSE with the message set.
int arma_orders_parse(const char *text, ArmaOrders *orders);

// The orders from a command's aux_list: p d q, or p d q -100 P D Q. 0, or
// E_ARGS with the message set.
int arma_orders_from_aux(const int *pdq, ArmaOrders *orders);

// Estimates an ARIMA model of list[1] on the regressors list[2..] (series 0
// in the list is ignored: the constant follows --nc). opt: C conditional
// least squares (else exact ML), N no constant, G OPG covariance, H the
// Hessian (the default), Y difference only the dependent variable, S save
// the residuals as series "ehat", V print the iterations to prn, X
// (X-12-ARIMA) refused. Under exact ML the MA polynomials are reported
// invertible (a root inside the unit circle replaced by its inverse, which
// leaves the likelihood as it is), and a maximum with an MA root on the unit
// circle is an estimate, with a note. Conditional least squares searches
// from the least-squares and the Hannan-Rissanen starts and keeps the lower
// minimum. The caller owns the returned Model; Model.error is
// non-zero on failure, with the message set and no estimates.
Model arma_estimate(const int *list, const ArmaOrders &orders, Dataset *dset, OptionFlags opt,
                    PrintBuffer *prn);

// The same from the plain orders of a command's aux_list (p d q, or
// p d q -100 P D Q): the form the GUI calls.
Model arma(const int *list, const int *pdq, Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// The matrix of criteria for every ARMA(p,q) with p and q from 0 up to the
// maxima of orders (the differences and seasonal orders kept): rows (p, q,
// log-likelihood, AIC, BIC, HQC), printed to prn with the best orders of each
// criterion marked. *result (may be NULL) receives the matrix (the caller
// frees it with vemzo_matrix_free). Orders that fail to converge get NaN
// entries. 0, or the first error that stops the whole run.
int arma_lag_select(const int *list, const ArmaOrders &orders, Dataset *dset, OptionFlags opt,
                    PrintBuffer *prn, Matrix **result);

// The plug-in "gui_arma_select": list is list[1] the dependent variable,
// then regressors; the orders come from the aux list (maxima p d q [; P D Q]).
int gui_arma_select(const int *list, const int *pdq, Dataset *dset, OptionFlags opt,
                    PrintBuffer *prn, Matrix **result);

// Registers "gui_arma_select" with the plug-in table. 0 or an error code.
int vemzo_arima_register_plugins(void);
