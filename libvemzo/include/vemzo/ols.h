// Ordinary least squares on plain arrays: QR with column pivoting, exact
// collinearity detection, fit statistics and heteroskedasticity-robust
// covariance. The estimator layer builds models on top of these.
#pragma once

#include <vector>

// A regressor that is a power of another: column `col` of X is x^power with
// x the column `base` (an ordinary column, not itself a power). The
// high-precision fits form x^power from the double x themselves, so the
// rounding of x^power to a double (which costs a degree-10 polynomial fit
// several digits) never enters; the double in column col of X is read only
// by ols_hc_vcv and ols_leverage, so it should hold x^power rounded.
struct OlsPower {
  int col = 0;
  int base = 0;
  int power = 2; // 2 or more
};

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
  // The power columns the fit formed again from their base (in the order of
  // X's columns); empty when every column was used as given.
  std::vector<OlsPower> formed;
  // Bits of the significand the final fit was computed with: 53 (double),
  // 64 (long double), 106 (double-double, ols_fit_powers) or the MPFR
  // precision (ols_fit_mp).
  int bits = 53;
};

// Fits y on the n by k column-major array X (no intercept is added: include
// a column of ones for one). A sample of 4096 observations or more is first
// fitted from the centred cross-products of its columns, formed in one pass
// over blocks of rows on several threads (OMP_NUM_THREADS, when set, caps
// them; the results do not depend on their number); that fit stands when
// its error estimate (p eps kappa^2 of the normal equations, kappa the
// condition number of the scaled columns, magnified as below) is within
// 1e-13, else the fit is made by QR as follows. Columns are scaled to unit
// length; a column that is a linear combination of earlier ones (to within
// 1e-11 of its length) is dropped and named in res.dropped. When the error estimate of the double
// precision fit exceeds 1e-13 (its perturbation bound, magnified by the
// recovery of the intercept from the centred fit, or the error of residuals
// small against y: ill-conditioned columns, a large offset, a large residual
// with moderately conditioned ones) the fit is repeated in long double and
// res.extended is set; when then some columns are powers of another
// (ols_find_powers), as in a polynomial, the fit is made by ols_fit_powers
// instead (res.bits 106, res.formed lists them); when the estimate of the
// long double fit still exceeds 1e-11 the fit is made in double-double
// (res.bits 106, nothing formed). Missing values are
// not allowed. Returns 0; E_NOVARS for k < 1; E_TOOFEW for n < 1; E_MISSDATA
// for a NaN or infinity in y or X; E_ZERO when y is all zeros; E_DF when
// fewer observations than kept columns + 1 remain; E_SINGULAR when no column
// can be kept. A message is set on error. res is owned by the caller.
int ols_fit(const double *y, const double *X, int n, int k, OlsResult &res);

// The columns of X that are powers of another column: each value within p
// units in the last place of x^p (as pow() or repeated multiplication make
// it), p from 2 to 64, the base not constant, not a power itself and not
// only 0 and +-1. For each such column one entry, in column order.
std::vector<OlsPower> ols_find_powers(const double *X, int n, int k);

// Like ols_fit, with every step (the power columns, centring, an unpivoted
// Householder QR that drops a column whose part outside the span of the
// earlier ones is below 1e-11 of its centred length, the solution,
// residuals and sums of squares) carried out in double-double arithmetic
// (106 bits). For polynomial designs and other ill-conditioned data where
// the double fit loses digits; powers may be empty. res.bits is 106,
// res.rcond is min |R_jj| / max |R_jj| of the unpivoted QR. Errors as
// ols_fit, plus E_INVARG for a malformed power list.
int ols_fit_powers(const double *y, const double *X, int n, int k,
                   const std::vector<OlsPower> &powers, OlsResult &res);

// The same fit carried out in MPFR with bits of precision (at least 64;
// LIBSET_MP_BITS is the users' setting). Here a column is dropped as
// collinear when its part outside the span of the earlier columns is below
// 1e-14 of its own (uncentred) length: values stored as doubles cannot tell
// it from an exact linear combination. Errors as ols_fit_powers, plus
// E_INVARG for bits below 64.
int ols_fit_mp(const double *y, const double *X, int n, int k, const std::vector<OlsPower> &powers,
               int bits, OlsResult &res);

// Heteroskedasticity-consistent covariance of the coefficients of a fit made
// by ols_fit on the same X: HC0 (A X' diag(u^2) X A with A = (X'X)^-1), HC1
// (HC0 times n/df), HC2 (u^2 / (1 - h)) and HC3 (u^2 / (1 - h)^2), h the
// leverages. An observation with leverage 1 (to 1e-10) has a zero residual and adds
// nothing. vcv gets ncoeff^2 values, column-major. 0, or E_INVARG for a
// variant outside 0..3 or a result that does not match X.
int ols_hc_vcv(const double *X, int n, int k, const OlsResult &res, int variant,
               std::vector<double> &vcv);

// The pseudo-inverse (X'X)^-1 X' of the kept columns of X for a fit made by
// ols_fit on the same X: pt gets its transpose, n by ncoeff column-major
// (column i for the coefficient i, in the order of res.kept), and h the n
// leverages. Computed in double-double from a Householder QR of the kept
// columns centred on their means (when the fit had a constant) and scaled
// to unit length, so that a sandwich built on it, sum_t w_t p_t p_t', keeps
// its digits on designs at a large offset where A X' diag(w) X A cancels.
// 0; E_INVARG when res does not match X or leaves no degrees of freedom;
// E_SINGULAR when the kept columns are collinear.
int ols_pinv(const double *X, int n, int k, const OlsResult &res, std::vector<double> &pt,
             std::vector<double> &h);

// Leverages h_t = x_t' (X'X)^-1 x_t of the kept columns of X; 0 or E_INVARG.
int ols_leverage(const double *X, int n, int k, const OlsResult &res, std::vector<double> &h);

// ols_fit of the k columns at cols[0] .. cols[k-1] (n values each, as a
// data set holds its series), read in place: a large well-conditioned
// sample is fitted without a copy; where the careful fit is needed the
// columns are first copied into one array (E_ALLOC when there is no room).
// Results and errors as ols_fit.
int ols_fit_columns(const double *y, const double *const *cols, int n, int k, OlsResult &res);

// ols_pinv of a fit made by ols_fit_columns on the same columns, read in
// place where the pseudo-inverse is formed in double (else copied first).
int ols_pinv_columns(const double *const *cols, int n, int k, const OlsResult &res,
                     std::vector<double> &pt, std::vector<double> &h);
