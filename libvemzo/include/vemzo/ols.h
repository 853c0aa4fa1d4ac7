// Ordinary least squares on plain arrays: QR with column pivoting, exact
// collinearity detection, fit statistics and heteroskedasticity-robust
// covariance. The estimator layer builds models on top of these.
#pragma once

#include <vector>

// Result of ols_fit. Coefficient arrays cover the kept columns only, in the
// order of `kept`; columns of X dropped as exactly collinear are listed in
// `dropped` (0-based column numbers of X, in increasing order).
struct OlsResult {
  int n = 0;         // observations
  int k = 0;         // columns of X given
  int ncoeff = 0;    // columns kept (the rank of X)
  int df = 0;        // residual degrees of freedom, n - ncoeff
  int has_const = 0; // a kept column is constant and non-zero
  std::vector<int> kept, dropped;
  std::vector<double> coeff, std_err, t_ratio, p_value; // ncoeff each
  std::vector<double> xtx_inv;      // (X'X)^-1 of the kept columns, ncoeff^2, column-major
  std::vector<double> vcv;          // classical covariance sigma^2 (X'X)^-1, same layout
  std::vector<double> uhat, yhat;   // n each
  double ess = 0;                   // error (residual) sum of squares
  double tss = 0;                   // total sum of squares: centred with a constant, else sum y^2
  double rsq = 0;                   // 1 - ess/tss (uncentred without a constant)
  double adj_rsq = 0;               // 1 - (1 - rsq)(n - c)/df, c = 1 with a constant else 0
  double sigma = 0;                 // sqrt(ess/df)
  double lnl = 0;                   // -n/2 (1 + log(2 pi) + log(ess/n))
  double aic = 0, bic = 0, hqc = 0; // -2 lnL + 2k, + k log n, + 2k log log n
  double fstat = 0;                 // overall F of the non-constant coefficients
  int df_num = 0;                   // its numerator degrees of freedom (ncoeff - c)
  double f_pvalue = 0;
  double ybar = 0, sd_y = 0; // mean and standard deviation of y
  double dw = 0;             // Durbin-Watson statistic of the residuals
  double rho = 0;            // first-order autocorrelation of the residuals
  // Smallest |R_jj| / |R_11| of the column-scaled, pivoted QR: a measure of
  // how close X is to collinear (about the reciprocal condition number).
  double rcond = 0;
  int extended = 0; // 1 when the fit was repeated in extended precision
};

// Fits y on the n by k column-major array X (no intercept is added: include
// a column of ones for one). Columns are scaled to unit length; a column that
// is a linear combination of earlier ones (to within 1e-11 of its length) is
// dropped and named in res.dropped. When the error bound of the double
// precision solution exceeds 1e-13 (ill-conditioned columns, or a large
// residual with moderately conditioned ones) the fit is repeated in long
// double and res.extended is set. Missing values are
// not allowed. Returns 0; E_NOVARS for k < 1; E_TOOFEW for n < 1; E_MISSDATA
// for a NaN or infinity in y or X; E_ZERO when y is all zeros; E_DF when
// fewer observations than kept columns + 1 remain; E_SINGULAR when no column
// can be kept. A message is set on error. res is owned by the caller.
int ols_fit(const double *y, const double *X, int n, int k, OlsResult &res);

// Heteroskedasticity-consistent covariance of the coefficients of a fit made
// by ols_fit on the same X: HC0 (A X' diag(u^2) X A with A = (X'X)^-1), HC1
// (HC0 times n/df), HC2 (u^2 / (1 - h)) and HC3 (u^2 / (1 - h)^2), h the
// leverages. An observation with leverage 1 (to 1e-10) has a zero residual and adds
// nothing. vcv gets ncoeff^2 values, column-major. 0, or E_INVARG for a
// variant outside 0..3 or a result that does not match X.
int ols_hc_vcv(const double *X, int n, int k, const OlsResult &res, int variant,
               std::vector<double> &vcv);

// Leverages h_t = x_t' (X'X)^-1 x_t of the kept columns of X; 0 or E_INVARG.
int ols_leverage(const double *X, int n, int k, const OlsResult &res, std::vector<double> &h);
