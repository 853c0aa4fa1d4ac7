// Vector autoregressions and vector error-correction models: estimation,
// lag selection, impulse responses with bootstrap bands, forecast-error
// variance decompositions, the roots of the companion matrix, forecasts,
// omission tests and the accessors the system windows read.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct Matrix;
struct PrintBuffer;
struct FitResid;

// Codes of the matrices vemzo_VAR_get_matrix gives.
enum VarMatrixCode {
  VAR_MATRIX_ALPHA = 72,     // VECM adjustments (n x r)
  VAR_MATRIX_BETA = 73,      // VECM cointegrating vectors, normalised ((n + restricted) x r)
  VAR_MATRIX_VBETA = 74,     // covariance of the free elements of beta (of all of vec(beta)
                             // for a VECM under restrictions)
  VAR_MATRIX_COEFF = 75,     // coefficients, one column per equation
  VAR_MATRIX_STDERR = 76,    // their standard errors
  VAR_MATRIX_SIGMA = 77,     // cross-equation covariance of the residuals (divisor T)
  VAR_MATRIX_COMPANION = 78, // companion matrix of the levels representation
  VAR_MATRIX_ALPHA_SE = 79,  // VECM: standard errors of alpha
  VAR_MATRIX_EIGEN = 80      // VECM: eigenvalues of the reduced-rank regression (a column)
};

// The largest lag order a VAR of the series of list (count-first; a -100
// separator and exogenous series after it allowed) can have with a
// constant over the current sample of dset: one that leaves each equation
// at least one residual degree of freedom. 0 when not even order 1 fits.
int var_max_order(const int *list, const Dataset *dset);

// Estimates a VAR of the given order by least squares equation by equation
// over the current sample (missing values trimmed at both ends, none
// inside). list: the endogenous series (count-first); exolist: exogenous
// series or NULL. Options: N no constant, T trend, D centred seasonal
// dummies, R robust (HC1) standard errors, H HAC standard errors (Bartlett
// kernel), I and F print impulse responses and decompositions, Q nothing
// printed, S (silent) the same. Prints to prn (may be NULL). The caller owns
// the result (vemzo_var_free, or references); NULL with *err and the message
// set: no series, an order the sample cannot
// hold (E_TOOFEW), a singular regressor matrix (E_SINGULAR).
VarSystem *vemzo_VAR(int order, const int *exolist, const int *list, const Dataset *dset,
                     OptionFlags opt, PrintBuffer *prn, int *err);

// The same with a specific set of lags (count-first, ascending positive
// lags, e.g. {3, 1, 2, 4}); the order is the largest of them.
VarSystem *vemzo_VAR_lags(const int *lags, const int *exolist, const int *list, const Dataset *dset,
                          OptionFlags opt, PrintBuffer *prn, int *err);

// The same with the endogenous series, a separator (-100) and the
// exogenous terms in one list, as a command line or the selector gives them.
VarSystem *vemzo_VAR_from_list(const int *lags, const int *list, const Dataset *dset,
                               OptionFlags opt, PrintBuffer *prn, int *err);

// Lag selection: VARs of orders 1 to order estimated over the same sample
// (the one of order), with the log-likelihood, the LR test of each order
// against the one below, and AIC, BIC and HQC (the minimum of each starred).
// *mout (may be NULL) gets an order x 5 matrix (loglik, LR p-value, AIC,
// BIC, HQC), owned by the caller. 0 or an error code (message set).
// list: the endogenous series, maybe a separator and exogenous terms.
int gui_VAR_lagsel(int order, const int *list, const Dataset *dset, OptionFlags opt,
                   PrintBuffer *prn, Matrix **mout);
// The same with exogenous series in a list of their own.
int var_lag_selection(int order, const int *exolist, const int *list, const Dataset *dset,
                      OptionFlags opt, PrintBuffer *prn, Matrix **mout);

// Estimates a VECM by Johansen's maximum likelihood: order is the lag order
// of the levels VAR (at least 1), rank the number of cointegrating vectors
// (1 to n - 1). Options N, R, (default) U, C, T pick the deterministic case
// (no constant; restricted constant; unrestricted constant; restricted trend
// with unrestricted constant; unrestricted trend and constant); D centred
// seasonal dummies; V more detail. exolist: unrestricted exogenous series,
// rexolist: exogenous series restricted to the cointegration space (either
// may be NULL). beta is normalised so that its first rank rows are the
// identity. The caller owns the result; NULL with *err set.
VarSystem *vemzo_VECM(int order, int rank, const int *list, const Dataset *dset, OptionFlags opt,
                      PrintBuffer *prn, int *err);
VarSystem *vemzo_VECM_full(int order, int rank, const int *list, const int *exolist,
                           const int *rexolist, const Dataset *dset, OptionFlags opt,
                           PrintBuffer *prn, int *err);

// Prints the system as estimation printed it.
int vemzo_VAR_print(const VarSystem *var, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// ---- Accessors ----------------------------------------------------------

int vemzo_VAR_get_n_equations(const VarSystem *var);
// Series number of endogenous variable i (from 0), -1 when out of range.
int vemzo_VAR_get_variable_number(const VarSystem *var, int i);
// Last observation used (0-based).
int vemzo_VAR_get_t2(const VarSystem *var);
// The exogenous list (borrowed) or NULL.
const int *vemzo_VAR_get_exo_list(const VarSystem *var);
// Cointegration rank of a VECM, 0 for a VAR.
int vemzo_VECM_rank(const VarSystem *var);
// Number of the VECM in the run (1, 2, ...), 0 for a VAR.
int vemzo_VECM_id(const VarSystem *var);
// First and last observation of the estimation range: 0, or E_DATA.
int vemzo_var_get_sample(const VarSystem *var, int *t1, int *t2);
// The residuals (T x n), a new matrix, or NULL.
Matrix *vemzo_VAR_get_residual_matrix(const VarSystem *var);
// A new copy of the matrix of the given VarMatrixCode; NULL with *err set
// (E_BADSTAT for a VECM matrix of a VAR).
Matrix *vemzo_VAR_get_matrix(const VarSystem *var, int code, int *err);
// Sets the Cholesky ordering (a vector holding a permutation of 0..n-1,
// taken over) or clears it (NULL). 0, or E_INVARG when ord is no
// permutation (ord is freed then too).
int vemzo_VAR_set_ordering(VarSystem *var, Matrix *ord);
// The error-correction term i (from 0) of a VECM as a new series of
// dset->obs_count values (NaN outside the estimation range), as it enters
// the equations at t: beta_i' times the levels at t - 1 and the restricted
// terms. NULL with *err set.
double *vemzo_VECM_get_EC(const VarSystem *var, int i, const Dataset *dset, int *err);

// The cross-equation covariance matrix and correlations of the residuals.
int vemzo_VAR_print_sigma(const VarSystem *var, PrintBuffer *prn);

// ---- Impulse responses, decompositions, roots ------------------------

// Responses of every variable to a one-standard-deviation orthogonalised
// (Cholesky, in the system's ordering) shock in variable shock, at
// horizons 0 .. horizon-1: a new horizon x n matrix (column i: the response
// of variable i). NULL with *err set.
Matrix *vemzo_VAR_get_impulse_responses(const VarSystem *var, int shock, int horizon, int *err);
// The same for target variable targ and shock, with a bootstrap band:
// columns are the response, the alpha/2 and 1 - alpha/2 quantiles of iters
// residual-resampling replications (0 < alpha < 1; iters at least 50;
// iters 0 takes the library's bootstrap setting). The draws come from the
// library's random generator, so a fixed seed gives the same band.
Matrix *vemzo_VAR_get_irf_band(const VarSystem *var, int targ, int shock, int horizon, double alpha,
                               int iters, const Dataset *dset, int *err);
// Forecast-error variance decomposition of variable targ: a horizon x n
// matrix (column j: the share of shock j, rows summing to 1).
Matrix *vemzo_VAR_get_fcast_decomp(const VarSystem *var, int targ, int horizon, int *err);
// Eigenvalues of the companion matrix (the inverse roots of the AR
// polynomial): an m x 3 matrix of real part, imaginary part and modulus,
// by decreasing modulus.
Matrix *vemzo_VAR_get_roots(const VarSystem *var, int *err);

int vemzo_VAR_print_impulse_response(const VarSystem *var, int shock, int horizon,
                                     const Dataset *dset, PrintBuffer *prn);
int vemzo_VAR_print_all_impulse_responses(const VarSystem *var, const Dataset *dset, int horizon,
                                          PrintBuffer *prn);
int vemzo_VAR_print_fcast_decomp(const VarSystem *var, int targ, int horizon, const Dataset *dset,
                                 PrintBuffer *prn);
int vemzo_VAR_print_all_fcast_decomps(const VarSystem *var, const Dataset *dset, int horizon,
                                      PrintBuffer *prn);
int vemzo_VAR_print_roots(const VarSystem *var, PrintBuffer *prn);

// The default horizon of responses and decompositions: 20 for quarterly
// data, 24 monthly, 10 otherwise.
int default_VAR_horizon(const Dataset *dset);

// ---- Forecasts ------------------------------------------------------------

// Forecasts of endogenous variable i from t1 to t2 (0-based). Within the
// estimation range they are one-step-ahead (static) unless option D;
// beyond it they are dynamic from the first observation after the range
// (the exogenous series must have values there). The standard errors of
// dynamic forecasts come from the moving-average form (Sigma with divisor
// T), h steps ahead sqrt of the diagonal of sum_{s<h} Phi_s Sigma Phi_s';
// static ones carry those of one step. NULL with *err set. The caller owns it.
FitResid *get_VAR_forecast(const VarSystem *var, int i, int t1, int t2, int pre_n,
                           const Dataset *dset, OptionFlags opt, int *err);
// The same entry the system windows call (role 138 or 141 of the window):
// ci CMD_VAR or CMD_VECM for a VarSystem; any other code takes p as an
// estimated EquationSystem, i its endogenous variable (the order of its
// endog list, else the equations' dependent variables, then the
// identities'), forecast statically from its reduced form (D refused).
FitResid *get_system_forecast(void *p, int ci, int i, int t1, int t2, int pre_n, Dataset *dset,
                              OptionFlags opt, int *err);

// ---- Omission tests ---------------------------------------------------

// Wald test (F form, by equation summed as a chi-square over the system)
// that the exogenous series of list (NULL with option T: the trend; option
// E: the seasonal dummies) have zero coefficients in every equation.
// Prints the test and records its statistic and p-value. 0 or an error code.
int vemzo_VAR_wald_omit_test(VarSystem *var, const int *list, const Dataset *dset, OptionFlags opt,
                             PrintBuffer *prn);
// Re-estimates the VAR without the exogenous series of list (same sample)
// and prints the likelihood-ratio test of the restriction. The caller owns
// the new system; NULL with *err set.
VarSystem *vemzo_VAR_omit_test(VarSystem *var, const int *list, const Dataset *dset,
                               OptionFlags opt, PrintBuffer *prn, int *err);

// Frees the estimation detail a VarSystem holds (vemzo_var_free calls it).
void var_detail_free(VarDetail *d);

// The last VAR or VECM a command estimated (the executor sets it; the store
// holds a reference, NULL clears it). Borrowed.
void set_last_var(VarSystem *var);
VarSystem *get_last_var(void);
