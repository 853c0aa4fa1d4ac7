// Quantile regression on plain arrays: the exact linear-programming fit
// (simplex over the observations a solution interpolates) and the
// sparsity-based covariances. The LAD and quantreg estimators build on it.
#pragma once

#include <vector>

// Result of rq_fit_exact.
struct RqFit {
  std::vector<double> coeff; // k estimates
  std::vector<double> resid; // n residuals y - Xb (exactly 0 at the basis)
  std::vector<int> basis;    // the k observations the fit passes through
  double objective = 0;      // sum of rho_tau(resid)
  bool nonunique = false;    // another vertex attains the same objective
  bool degenerate = false;   // more than k residuals are zero (ties)
  int iterations = 0;
};

// Minimises sum rho_tau(y_i - x_i'b), rho_tau(u) = u (tau - I(u < 0)), over b
// for the n by k column-major X of full column rank, by descent along the
// edges of the vertex set with an exact line search over the residual sign
// changes (each step passes every vertex that lowers the objective, as in
// Barrodale and Roberts' algorithm). Degenerate vertices (ties) are left
// through a tiny perturbation of y; the returned vertex is computed from the
// unperturbed data. 0; E_INVARG for tau outside (0, 1); E_NOVARS for k < 1;
// E_DF for n < k; E_MISSDATA for a non-finite value; E_SINGULAR when X has
// not full column rank; E_NOCONV when the iteration limit is reached. A
// message is set on error.
int rq_fit_exact(const double *y, const double *X, int n, int k, double tau, RqFit &fit);

// Hall-Sheather bandwidth for quantile tau and n observations at level alpha:
// n^(-1/3) z^(2/3) (1.5 phi(q)^2 / (2 q^2 + 1))^(1/3), z the 1 - alpha/2
// normal quantile and q that of tau.
double rq_bandwidth_hs(double tau, int n, double alpha = 0.05);

// Covariance of the coefficients under iid errors (Koenker and Bassett):
// tau (1 - tau) s^2 (X'X)^-1, the sparsity s estimated as the slope of the
// median regression of the sorted residuals next to zero on their ranks over
// a Hall-Sheather window. vcv gets k * k values, column-major; *sparsity
// (may be NULL) the estimate. 0, or an error code with a message set.
int rq_vcv_iid(const double *X, int n, int k, double tau, const RqFit &fit,
               std::vector<double> &vcv, double *sparsity);

// Hendricks-Koenker sandwich tau (1 - tau) (X'FX)^-1 X'X (X'FX)^-1 with the
// local densities f_i = max(0, 2h / (x_i'(b(tau + h) - b(tau - h)) - eps)),
// h the Hall-Sheather bandwidth (halved until tau +/- h lies in [0, 1]).
// *n_nonpos (may be NULL) gets the number of non-positive density estimates.
// 0, or an error code with a message set.
int rq_vcv_nid(const double *y, const double *X, int n, int k, double tau, std::vector<double> &vcv,
               int *n_nonpos);

// Columns of the n by k X to keep: each column that is (to within 1e-11 of
// its length) a linear combination of earlier kept columns goes to dropped.
// Returns the kept column numbers in order.
std::vector<int> rq_independent_columns(const double *X, int n, int k, std::vector<int> &dropped);

// Confidence intervals for each coefficient by inverting the regression
// rank-score test (Koenker 1994, iid form): coefficient j's interval holds
// the values b at which the test of beta_j = b, from the rank scores of the
// fit of y - b x_j on the other columns, does not reject at level alpha
// against Student's t with n - k degrees of freedom. The statistic is a step
// function of b; each bound is interpolated linearly across the last step
// that accepts. fit is rq_fit_exact's result on the same data. lower and
// upper get k values (-/+ infinity when the test never rejects). 0, or an
// error code with a message set. *ambiguous (may be NULL) is set when a
// step's rank scores were tied (a basis score at 0 or 1), where the test
// statistic and so the bound depend on the choice of basis.
int rq_rank_ci(const double *y, const double *X, int n, int k, double tau, const RqFit &fit,
               double alpha, std::vector<double> &lower, std::vector<double> &upper,
               bool *ambiguous = nullptr);
