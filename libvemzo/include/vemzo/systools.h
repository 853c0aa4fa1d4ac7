// What the system windows ask of a VAR, a VECM or a system of equations
// beyond its estimates: residual tests (autocorrelation, ARCH, normality),
// the cross-equation covariance of a system, residual tables, and the
// plots of responses, decompositions, roots, error-correction terms and
// residuals.
#pragma once

#include <vemzo/dataset.h>
#include <vemzo/model.h>

struct Matrix;
struct PrintBuffer;

// ---- Residual tests ---------------------------------------------------------

// Autocorrelation of the residuals up to lag order: for each equation the
// Ljung-Box Q (chi-square, order df), then the multivariate portmanteau
// statistic Q = T sum_{j=1..order} tr(C_j' C_0^-1 C_j C_0^-1) (C_j the
// residual autocovariances, divisor T) with the adjusted form
// T^2 sum_j tr(...)/(T-j), chi-square with n^2 (order - p) df (p the VAR's
// lag order; n^2 order for a system), no p-value when the df are not
// positive. 0, or E_INVARG for an order below 1 or not below T, E_DATA for
// a record without residuals (message set).
int vemzo_VAR_autocorrelation_test(const VarSystem *var, int order, const Dataset *dset,
                                   OptionFlags opt, PrintBuffer *prn);
int system_autocorrelation_test(const EquationSystem *sys, int order, OptionFlags opt,
                                PrintBuffer *prn);

// ARCH of order q in each equation: the regression of the squared residual
// on a constant and its q lags; LM = (T - q) R^2, chi-square with q df.
// Errors as above.
int vemzo_VAR_arch_test(const VarSystem *var, int order, const Dataset *dset, OptionFlags opt,
                        PrintBuffer *prn);
int system_arch_test(const EquationSystem *sys, int order, OptionFlags opt, PrintBuffer *prn);

// Multivariate normality of the residuals (Lutkepohl): the residuals are
// centred and standardised by the Cholesky factor of their covariance
// (divisor T); with b1, b2 the third and fourth moments of each component,
// skewness T b1'b1/6 and kurtosis T (b2-3)'(b2-3)/24, each chi-square(n),
// and their sum chi-square(2n). Per equation the Jarque-Bera statistic as
// well. E_DATA without residuals, E_SINGULAR for a singular covariance.
int vemzo_VAR_normality_test(const VarSystem *var, OptionFlags opt, PrintBuffer *prn);
int system_normality_test(const EquationSystem *sys, OptionFlags opt, PrintBuffer *prn);

// The residual matrix of a window's record: ci CMD_VAR or CMD_VECM takes p
// as a VarSystem, any other code as an EquationSystem. A new T x n matrix
// the caller frees, or NULL (no record, no residuals).
Matrix *system_residual_matrix(const void *p, int ci);

// The system's cross-equation covariance matrix of the residuals with the
// correlations below it. 0 or E_DATA (not estimated).
int system_print_sigma(const EquationSystem *sys, PrintBuffer *prn);

// Prints m (one row per observation from t1 on) under title, its columns
// headed by heads (m->cols of them) and its rows by the observation labels
// of dset. 0 or E_DATA (a row outside the dataset).
int vemzo_matrix_print_with_col_heads(const Matrix *m, const char *title, const char **heads,
                                      const Dataset *dset, int t1, PrintBuffer *prn);

// ---- Plots ------------------------------------------------------------------
// Each writes a plot file and hands it to the program's graph hook (as the
// plot commands do); 0 or an error code with the message set.

// The response of variable targ to a shock in variable shock over horizon
// periods, with a bootstrap band when alpha is between 0 and 1 (the
// library's replication setting; vemzo_VAR_get_irf_band): a shaded band,
// or error bars when opt is non-zero.
int vemzo_VAR_plot_impulse_response(const VarSystem *var, int targ, int shock, int horizon,
                                    double alpha, const Dataset *dset, OptionFlags opt);
// All n x n responses in one figure (row: target, column: shock), bands as
// above.
int vemzo_VAR_plot_multiple_irf(const VarSystem *var, int horizon, double alpha,
                                const Dataset *dset, OptionFlags opt);
// The forecast-error variance decomposition of variable targ: stacked bars
// when opt is non-zero, else one line per shock.
int vemzo_VAR_plot_FEVD(const VarSystem *var, int targ, int horizon, const Dataset *dset,
                        OptionFlags opt);
// The inverse roots of the AR polynomial against the unit circle.
int vemzo_VAR_roots_plot(const VarSystem *var);
// The error-correction terms of a VECM over its estimation range, one curve
// each.
int vemzo_VECM_combined_EC_plot(const VarSystem *var, const Dataset *dset);
// Residuals against time: equation eqn (from 1), or all in one plot when
// eqn is 0; ci as for system_residual_matrix.
int vemzo_system_residual_plot(const void *p, int ci, int eqn, const Dataset *dset);
// One panel of residuals per equation.
int vemzo_system_residual_mplot(const void *p, int ci, const Dataset *dset);
