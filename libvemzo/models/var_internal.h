// What the VAR and VECM sources share: the estimation detail a VarSystem
// keeps, the regressors of one observation and the moving-average form.
#pragma once

#include <vemzo/command.h>
#include <vemzo/var.h>

#include <Eigen/Dense>

#include <cmath>
#include <string>
#include <vector>

struct VarDetail {
  int n = 0;             // equations
  int p = 0;             // largest lag of the levels
  std::vector<int> lags; // lags of the levels (VAR) or of the differences (VECM: 1..p-1)
  std::vector<int> endog, exog, rexog;
  int t1 = 0, t2 = 0; // estimation range (0-based, inclusive)
  int T = 0;
  bool has_const = false, has_trend = false, seasonals = false;
  int pd = 1; // periodicity of the seasonal dummies
  OptionFlags opt = 0;
  // The regressions: Y (T x n) on X (T x k), B (k x n), standard errors,
  // residuals, and the residual covariance with divisor T.
  Eigen::MatrixXd X, Y, B, SE, E, Sigma;
  std::vector<Eigen::MatrixXd> Vb; // coefficient covariance of each equation (k x k)
  std::vector<std::string> xnames; // column names of X
  std::vector<std::string> ynames; // endogenous names
  int nlagcols = 0;                // columns of X that are lags (after the constant)
  std::string vcv_name;            // "" classical, "HC1", "HAC ..."
  // Levels representation Y_t = sum_l A[l-1] Y_{t-l} + ...
  std::vector<Eigen::MatrixXd> A;
  // VECM
  int jcase = 0, rank = 0;
  std::vector<double> evals;
  Eigen::MatrixXd alpha, beta, alpha_se, vbeta, Pi; // Pi = alpha beta' (n x rows of beta)
  std::vector<std::string> bnames;                  // rows of beta
  // A VECM under restrictions on alpha and beta: vbeta is then the
  // covariance of the whole vec(beta) (m r x m r), and the LR test against
  // the VECM of the same rank without them.
  bool restricted = false;
  int lr_df = 0;
  double lr = NAN, lr_pvalue = NAN, ll_unrestricted = NAN;
  std::vector<std::string> rlines; // the restriction lines
};

// Linear restrictions on a VECM: rows on vec(beta) (m r, vector after
// vector) and on vec(alpha) (n r), with their right-hand sides.
struct VecmRestrictions {
  std::vector<Eigen::VectorXd> Rb, Ra;
  std::vector<double> qb, qa;
  int r_start = -1; // first row of the last "R = matrix" line, for its "q = matrix"
  // every restriction is homogeneous and the same on each vector, so that
  // the estimate may be normalised on the first rank variables
  bool common = true;
  std::vector<std::string> lines;
};

namespace varx {

// The unrestricted deterministic and exogenous values of observation t:
// constant, exogenous series, centred seasonal dummies, trend (t + 1), in
// that order (the VAR's columns after its lags; the VECM's after its
// differences).
std::vector<double> det_row(const VarDetail &d, const Dataset *dset, int t);
// Their names.
std::vector<std::string> det_names(const VarDetail &d, const Dataset *dset);

// The restricted terms of a VECM at observation t: levels at t - 1,
// restricted constant or trend, restricted exogenous at t - 1.
std::vector<double> restricted_row(const VarDetail &d, const Dataset *dset, int t);

// The companion matrix of the levels representation (n p x n p).
Eigen::MatrixXd companion(const VarDetail &d);
// Moving-average matrices Phi_0 .. Phi_{h-1} (n x n each).
std::vector<Eigen::MatrixXd> ma_matrices(const VarDetail &d, int h);
// The Cholesky factor of Sigma in the system's ordering, given back in the
// original order of variables: Sigma = P P' with P lower-triangular after
// the permutation. Empty when Sigma is not positive definite.
Eigen::MatrixXd cholesky_factor(const VarSystem *var, const Eigen::MatrixXd &Sigma);

// The part of the setup a VAR and a VECM share once their lists, d.p and
// the deterministic terms are set: the seasonal check, the series names and
// the estimation range d.t1..d.t2 (d.p lags after the first observation where
// every series in all is valid, given back in *first_valid when not NULL).
int var_span_setup(const char *who, VarDetail &d, const std::vector<int> &all, const Dataset *dset,
                   int *first_valid);

// The endogenous (list) and exogenous (exolist) terms of a VAR or VECM into d.endog and d.exog:
// 0, or E_NODATA with the message when there is no dataset.
int var_lists_setup(VarDetail &d, const int *list, const int *exolist, const Dataset *dset);

// True, with the message naming who, when d.endog[i] stands earlier in d.endog too.
bool endog_repeated(const char *who, const VarDetail &d, size_t i, const Dataset *dset);

// The heading of a VECM's printout: its lag order, the estimation range, the cointegration
// rank and the deterministic case.
void print_vecm_heading(const VarDetail &d, int order, const Dataset *dset, PrintBuffer *prn);

// Least squares of every column of Y on X: B, residuals, classical (or
// robust by opt: R HC1, H HAC) covariances. E_SINGULAR with the message
// naming who when X has not full column rank.
int ols_system(const char *who, VarDetail &d, OptionFlags opt);

// Log-likelihood of n Gaussian equations with residual covariance S (divisor T).
double gaussian_ll(int T, int n, const Eigen::MatrixXd &S, double *ldet);

// A new matrix holding a; NULL when memory is short.
Matrix *from_eigen(const Eigen::MatrixXd &a);
// A new count-first list of the terms.
int *to_list(const std::vector<int> &v);
// The parts of a count-first list between its separators (at least one).
std::vector<std::vector<int>> split_list(const int *list);
// The selector's list cut at its separators into n count-first lists, each for
// the caller to g_free: the first always there, a later one NULL when missing
// or empty. More parts than n sets msg and gives E_ARGS.
int split_to_lists(const int *list, size_t n, const char *msg, int **out);

// Prints a coefficient table block: name, coefficient, std. error, t, p.
void print_coeff_row(PrintBuffer *prn, const std::string &name, double b, double se, int df);

// The one-step prediction of every endogenous variable at observation t,
// with the levels of earlier observations taken from Yf (obs_count x n):
// E_MISSDATA (message set) when an exogenous value is missing at t.
int varx_predict(const VarDetail &d, const Dataset *dset, const Eigen::MatrixXd &Yf, int t,
                 Eigen::VectorXd &out);

// The VECM's regressions over the estimation range: differences dY, the
// restricted terms Y1 and the unrestricted ones U, one row per observation.
// The levels come from the dataset, or from levels (obs_count x n) when
// given.
void vecm_data(const VarDetail &d, const Dataset *dset, Eigen::MatrixXd &dY, Eigen::MatrixXd &Y1,
               Eigen::MatrixXd &U, const Eigen::MatrixXd *levels = nullptr);
// Estimates the VECM set up in d by Johansen's method (levels as for
// vecm_data): E_SINGULAR with the message when the moments are singular or
// beta cannot be normalised.
int vecm_estimate_on(VarDetail &d, const Dataset *dset, const Eigen::MatrixXd *levels);
// The number of the next VECM of the run.
int next_vecm_id();
// Pi = alpha beta' and the levels representation from alpha, beta and the
// short-run coefficients in B.
void vecm_levels(VarDetail &d);

// Adds one restriction line on the VECM var: "b[2,LRY] + b[2,3] = 0",
// "a[1,2] = 0" (vector, then variable or equation), a single index for
// the same restriction on every vector, or "R = name", "q = name",
// "H = name" (beta = H phi), "A = name" (alpha = A psi) with named matrices.
int vecm_restriction_line(const VarSystem *var, const char *line, VecmRestrictions &vr);
// The VECM var re-estimated under vr by maximum likelihood, with the LR
// test; NULL with *err set (and the message) when the set is empty,
// dependent, unidentified, leaves beta unnormalised or does not converge.
// The caller owns the new system.
VarSystem *vecm_restricted(const VarSystem *var, const VecmRestrictions &vr, const Dataset *dset,
                           int *err);
// Prints the restriction set, its LR test and the restricted alpha and beta.
void vecm_print_restricted(const VarSystem *var, PrintBuffer *prn);

// Prints a VECM (vecm.cpp).
int vecm_print(const VarSystem *var, const Dataset *dset, OptionFlags opt, PrintBuffer *prn);

// Fills the members of the record from the detail (taken over) for code ci.
void fill_record(VarSystem *var, VarDetail *d, int ci);

} // namespace varx
