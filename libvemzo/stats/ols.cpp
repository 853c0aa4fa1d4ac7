// Ordinary least squares by Householder QR with column pivoting (Eigen) on
// unit-length columns, refitted in long double when ill-conditioned; the
// same in double-double or MPFR with power terms formed in that precision;
// fit statistics and HC0-HC3 covariance.

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/ols.h>

#include <Eigen/Dense>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>

#include "libvemzo/stats/row_blocks.h"

namespace {

// Sorts the k columns of a design: zero ones (is_zero) are dropped, the first
// constant one (is_const) is the constant (its number in const_col, else -1),
// later constant ones are dropped, the rest go to cols. E_SINGULAR (message
// set) when nothing but zero columns is left.
template <typename Zero, typename Const>
int sort_columns(int k, Zero is_zero_col, Const is_const_col, std::vector<int> &dropped,
                 std::vector<int> &cols, int &const_col) {
  const_col = -1;
  for (int j = 0; j < k; j++) {
    if (is_zero_col(j)) {
      dropped.push_back(j);
    } else if (is_const_col(j)) {
      if (const_col < 0) {
        const_col = j;
      } else {
        dropped.push_back(j);
      }
    } else {
      cols.push_back(j);
    }
  }
  if (cols.empty() && const_col < 0) {
    vemzo_errmsg_set("The regressors are all zero");
    return E_SINGULAR;
  }
  return 0;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// |R_jj| of a unit-length column at or below this is exact collinearity.
constexpr double COLLINEAR_TOL = 1e-11;
// When the first-order error bound of the double-precision solution exceeds
// this, the fit is repeated in long double.
constexpr double REFIT_ERROR = 1e-13;
// When the error estimate of the long double refit still exceeds this, the
// fit is made in double-double.
constexpr double EXTENDED_ERROR = 1e-11;
// In multiple precision a column within this of the span of the earlier ones,
// relative to its own length, is collinear: its values, stored as doubles,
// cannot be told from an exact linear combination.
constexpr double MP_COLLINEAR_TOL = 1e-14;

template <typename T> using Mat = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
template <typename T> using Vec = Eigen::Matrix<T, Eigen::Dynamic, 1>;

inline double xat(const double *X, int n, int t, int j) {
  return X[t + static_cast<size_t>(j) * n];
}

// The columns of a design: one n by k column-major array X, or k separate
// columns of n values (ptr), as a data set holds its series.
struct Columns {
  const double *X = nullptr;
  const double *const *ptr = nullptr;
  int n = 0;
  const double *operator[](int j) const {
    return (ptr != nullptr) ? ptr[j] : X + static_cast<size_t>(j) * n;
  }
};

// Working columns: column cols[c] of X less center[c], divided by scale[c]
// (differences formed in long double).
template <typename T>
Mat<T> scaled_columns(const double *X, int n, const std::vector<int> &cols,
                      const std::vector<long double> &center,
                      const std::vector<long double> &scale) {
  Mat<T> A(n, static_cast<int>(cols.size()));
  for (int c = 0; c < static_cast<int>(cols.size()); c++) {
    for (int t = 0; t < n; t++) {
      A(t, c) = static_cast<T>((xat(X, n, t, cols[c]) - center[c]) / scale[c]);
    }
  }
  return A;
}

// Least-squares solution (scaled coordinates) and (A'A)^-1 of the scaled
// columns by pivoted QR in precision T, with L = P R^-1 (so that (A'A)^-1 =
// L L'); rcond gets min |R_jj| / |R_11| and errbound the perturbation bound
// eps kappa (1 + kappa |r| / (|A| |b|)) of the least-squares solution (Golub
// and Van Loan, sec. 5.3), with kappa the Frobenius condition number of R;
// it bounds the relative error of R^-1, and so of (A'A)^-1, too.
template <typename T>
void qr_solve(const Mat<T> &A, const std::vector<long double> &y, int n,
              std::vector<long double> &b, std::vector<long double> &ainv,
              std::vector<long double> &lmat, double &rcond, double &errbound, double &kappa_out,
              double &rnorm_out) {
  const int r = static_cast<int>(A.cols());
  Eigen::ColPivHouseholderQR<Mat<T>> qr(A);
  Mat<T> R = qr.matrixQR().topLeftCorner(r, r).template triangularView<Eigen::Upper>();
  T rmax = std::abs(R(0, 0)), rmin = rmax;
  for (int j = 1; j < r; j++) {
    rmin = std::min(rmin, static_cast<T>(std::abs(R(j, j))));
  }
  rcond = (rmax > 0) ? static_cast<double>(rmin / rmax) : 0.0;

  Vec<T> yv(n);
  for (int t = 0; t < n; t++) {
    yv(t) = static_cast<T>(y[t]);
  }
  Vec<T> qty = qr.householderQ().adjoint() * yv;
  Vec<T> z = R.template triangularView<Eigen::Upper>().solve(qty.head(r));
  Vec<T> bs = qr.colsPermutation() * z;
  Mat<T> Rinv = R.template triangularView<Eigen::Upper>().solve(Mat<T>::Identity(r, r));
  Mat<T> inner = Rinv * Rinv.transpose();
  Mat<T> full = qr.colsPermutation() * inner * qr.colsPermutation().transpose();
  Mat<T> L = qr.colsPermutation() * Rinv;

  long double kappa = static_cast<long double>(R.norm()) * static_cast<long double>(Rinv.norm());
  long double rnorm = (n > r) ? static_cast<long double>(qty.tail(n - r).norm()) : 0.0L;
  long double bnorm = static_cast<long double>(bs.norm());
  long double rho = (bnorm > 0) ? rnorm / (std::sqrt(static_cast<long double>(r)) * bnorm) : 0.0L;
  long double eps = std::numeric_limits<T>::epsilon();
  errbound = static_cast<double>(eps * kappa * (1 + kappa * rho));
  if (!std::isfinite(errbound)) {
    errbound = INFINITY;
  }
  kappa_out = std::isfinite(static_cast<double>(kappa)) ? static_cast<double>(kappa) : INFINITY;
  rnorm_out = static_cast<double>(rnorm);

  b.resize(r);
  ainv.resize(static_cast<size_t>(r) * r);
  lmat.resize(static_cast<size_t>(r) * r);
  for (int i = 0; i < r; i++) {
    b[i] = static_cast<long double>(bs(i));
    for (int j = 0; j < r; j++) {
      ainv[i + static_cast<size_t>(j) * r] = static_cast<long double>(full(i, j));
      lmat[i + static_cast<size_t>(j) * r] = static_cast<long double>(L(i, j));
    }
  }
}

// Positions (within cols) of columns that are linear combinations of the
// columns before them: unpivoted QR finds the first such column, which is
// removed before looking again, so the later of two collinear columns goes.
std::vector<int> collinear_columns(const double *X, int n, std::vector<int> cols,
                                   std::vector<long double> center,
                                   std::vector<long double> scale) {
  std::vector<int> dropped;
  for (;;) {
    if (cols.empty()) {
      break;
    }
    Mat<double> A = scaled_columns<double>(X, n, cols, center, scale);
    Eigen::HouseholderQR<Mat<double>> qr(A);
    int r = static_cast<int>(cols.size());
    int bad = -1;
    for (int j = 0; j < r; j++) {
      // Columns past n cannot be independent.
      if (j >= n || std::abs(qr.matrixQR()(j, j)) <= COLLINEAR_TOL) {
        bad = j;
        break;
      }
    }
    if (bad < 0) {
      break;
    }
    dropped.push_back(cols[bad]);
    cols.erase(cols.begin() + bad);
    center.erase(center.begin() + bad);
    scale.erase(scale.begin() + bad);
  }
  return dropped;
}

// A column of n values all equal and not zero.
bool values_const(const double *x, int n) {
  const double v0 = x[0];
  if (v0 == 0) {
    return false;
  }
  for (int t = 1; t < n; t++) {
    if (x[t] != v0) {
      return false;
    }
  }
  return true;
}

bool column_is_const(const double *X, int n, int j) {
  return values_const(X + static_cast<size_t>(j) * n, n);
}

// How much the recovery of the intercept magnifies the relative error of the
// centred fit: the intercept (ybar - m'beta) and its variance factor
// (1/n + w'w, w = L' D^-1 m) against the same sums taken in absolute
// values. 1 without a constant; the error estimate of a fit is its bound
// times this.
double intercept_magnification(const std::vector<long double> &b,
                               const std::vector<long double> &lmat,
                               const std::vector<long double> &center,
                               const std::vector<long double> &scale, long double ybar, int n) {
  const int m = static_cast<int>(b.size());
  long double num = std::fabs(ybar), mb = 0;
  for (int i = 0; i < m; i++) {
    long double v = center[i] * (b[i] / scale[i]);
    num += std::fabs(v);
    mb += v;
  }
  long double den = std::fabs(ybar - mb);
  double coef_mag = (den > 0) ? static_cast<double>(num / den) : (num > 0 ? INFINITY : 1.0);
  long double ww = 1.0L / n, aa = 1.0L / n;
  for (int l = 0; l < m; l++) {
    long double w = 0, a = 0;
    for (int i = 0; i < m; i++) {
      long double v = lmat[i + static_cast<size_t>(l) * m] * (center[i] / scale[i]);
      w += v;
      a += std::fabs(v);
    }
    ww += w * w;
    aa += a * a;
  }
  return std::max({1.0, coef_mag, static_cast<double>(aa / ww)});
}

// The sums over the observations that the statistics of a fit need.
struct FitSums {
  long double ybar = 0;  // mean of y
  long double tss_c = 0; // sum of (y - ybar)^2
  long double yy = 0;    // sum of y^2
  long double ess = 0;   // sum of u^2
  long double dwnum = 0; // sum of (u_t - u_t-1)^2
  long double u1u = 0;   // sum of u_t u_t-1
  long double u1sq = 0;  // sum of u_t-1^2
};

void fill_statistics(OlsResult &res, int n, const FitSums &s);

// The statistics of a fit from res.coeff, res.xtx_inv, res.uhat (filled by
// the caller, as are n, ncoeff, df and has_const) and the residual sum of
// squares ess: sums of squares, R-squared, sigma, likelihood and criteria,
// F, Durbin-Watson, rho, covariance, standard errors, t-ratios, p-values.
void fit_statistics(OlsResult &res, const double *y, int n, long double ess) {
  FitSums s;
  s.ess = ess;
  long double sy = 0;
  for (int t = 0; t < n; t++) {
    sy += y[t];
  }
  s.ybar = sy / n;
  for (int t = 0; t < n; t++) {
    long double d = y[t] - s.ybar;
    s.tss_c += d * d;
    s.yy += static_cast<long double>(y[t]) * y[t];
    if (t > 0) {
      long double du = static_cast<long double>(res.uhat[t]) - res.uhat[t - 1];
      s.dwnum += du * du;
      s.u1u += static_cast<long double>(res.uhat[t]) * res.uhat[t - 1];
      s.u1sq += static_cast<long double>(res.uhat[t - 1]) * res.uhat[t - 1];
    }
  }
  fill_statistics(res, n, s);
}

// The statistics of a fit from its sums (see fit_statistics).
void fill_statistics(OlsResult &res, int n, const FitSums &s) {
  const int r = res.ncoeff;
  const long double ybar = s.ybar, ess = s.ess, dwnum = s.dwnum, u1u = s.u1u, u1sq = s.u1sq;
  long double tss = s.tss_c;
  res.ybar = static_cast<double>(ybar);
  res.sd_y = (n > 1) ? static_cast<double>(std::sqrt(tss / (n - 1))) : NaN;
  if (!res.has_const) {
    tss = s.yy;
  }
  res.ess = static_cast<double>(ess);
  res.tss = static_cast<double>(tss);
  res.sigma = static_cast<double>(std::sqrt(ess / res.df));
  const int c0 = res.has_const ? 1 : 0;
  if (tss > 0) {
    res.rsq = static_cast<double>(1 - ess / tss);
    res.adj_rsq = 1 - (1 - res.rsq) * (n - c0) / res.df;
  } else {
    res.rsq = res.adj_rsq = NaN;
  }
  res.lnl = -0.5 * n * (1 + std::log(2 * M_PI) + std::log(static_cast<double>(ess / n)));
  res.aic = -2 * res.lnl + 2.0 * r;
  res.bic = -2 * res.lnl + r * std::log(static_cast<double>(n));
  res.hqc = (n > 2) ? -2 * res.lnl + 2.0 * r * std::log(std::log(static_cast<double>(n))) : NaN;
  res.df_num = r - c0;
  if (res.df_num > 0 && tss > 0) {
    long double mss = tss - ess;
    res.fstat = static_cast<double>((mss / res.df_num) / (ess / res.df));
    res.f_pvalue = snedecor_cdf_comp(res.df_num, res.df, res.fstat);
    if (ess == 0) {
      res.f_pvalue = 0;
    }
  } else {
    res.fstat = res.f_pvalue = NaN;
  }
  res.dw = (ess > 0 && n > 1) ? static_cast<double>(dwnum / ess) : NaN;
  res.rho = (u1sq > 0) ? static_cast<double>(u1u / u1sq) : NaN;

  const double s2 = res.sigma * res.sigma;
  res.vcv.resize(res.xtx_inv.size());
  res.std_err.resize(r);
  res.t_ratio.resize(r);
  res.p_value.resize(r);
  for (size_t i = 0; i < res.vcv.size(); i++) {
    res.vcv[i] = s2 * res.xtx_inv[i];
  }
  for (int i = 0; i < r; i++) {
    double v = res.vcv[i + static_cast<size_t>(i) * r];
    res.std_err[i] = std::sqrt(std::max(0.0, v));
    if (res.std_err[i] > 0) {
      res.t_ratio[i] = res.coeff[i] / res.std_err[i];
      res.p_value[i] = student_pvalue_2(res.df, res.t_ratio[i]);
    } else {
      // An exact fit: the coefficient is known without error.
      res.t_ratio[i] = (res.coeff[i] == 0) ? NaN : std::copysign(INFINITY, res.coeff[i]);
      res.p_value[i] = (res.coeff[i] == 0) ? NaN : 0.0;
    }
  }
}

// The checks every fit makes on its input; a message is set on error.
// Records the rank r of a fit of k columns to n observations; fewer than
// one degree of freedom is E_DF.
int set_fit_rank(OlsResult &res, int n, int k, int r, bool has_const) {
  res.ncoeff = r;
  res.df = n - r;
  res.has_const = has_const;
  if (res.df < 1) {
    // Count the columns asked for, not those kept: with fewer observations
    // than columns the pivoting keeps at most n, which would read "n for n".
    // (df < 1 with k <= n means every column was kept, so k is exact then.)
    vemzo_errmsg_sprintf("Insufficient degrees of freedom: %d observations for %d "
                         "coefficients",
                         n, k);
    return E_DF;
  }
  return 0;
}

int check_inputs(const double *y, const double *X, int n, int k) {
  if (k < 1 || X == nullptr) {
    vemzo_errmsg_set("No regressors were given");
    return E_NOVARS;
  }
  if (n < 1 || y == nullptr) {
    vemzo_errmsg_set("Too few observations");
    return E_TOOFEW;
  }
  bool yzero = true;
  for (int t = 0; t < n; t++) {
    if (!std::isfinite(y[t])) {
      vemzo_errmsg_sprintf("Missing or non-finite value in the dependent variable at "
                           "observation %d",
                           t + 1);
      return E_MISSDATA;
    }
    yzero = yzero && y[t] == 0;
  }
  if (yzero) {
    vemzo_errmsg_set("The dependent variable is all zeros");
    return E_ZERO;
  }
  for (int j = 0; j < k; j++) {
    for (int t = 0; t < n; t++) {
      if (!std::isfinite(xat(X, n, t, j))) {
        vemzo_errmsg_sprintf("Missing or non-finite value in regressor %d at observation %d", j + 1,
                             t + 1);
        return E_MISSDATA;
      }
    }
  }
  return 0;
}

// ---- High-precision scalars -------------------------------------------------

// Double-double: an unevaluated sum hi + lo with |lo| <= ulp(hi) / 2, about
// 106 bits (the algorithms of Dekker, and Hida, Li and Bailey's QD library).
struct DD {
  double hi = 0, lo = 0;
  DD() = default;
  DD(double h) : hi(h) {} // NOLINT: implicit like a double
  DD(double h, double l) : hi(h), lo(l) {}
};

inline DD quick_two_sum(double a, double b) {
  double s = a + b;
  return DD(s, b - (s - a));
}

inline DD two_sum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return DD(s, (a - (s - bb)) + (b - bb));
}

inline DD operator+(const DD &a, const DD &b) {
  DD s = two_sum(a.hi, b.hi);
  DD t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

inline DD operator-(const DD &a) {
  return DD(-a.hi, -a.lo);
}

inline DD operator-(const DD &a, const DD &b) {
  return a + (-b);
}

inline DD operator*(const DD &a, const DD &b) {
  double p = a.hi * b.hi;
  double e = std::fma(a.hi, b.hi, -p);
  e += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p, e);
}

inline DD operator/(const DD &a, const DD &b) {
  double q1 = a.hi / b.hi;
  DD r = a - DD(q1) * b;
  double q2 = r.hi / b.hi;
  r = r - DD(q2) * b;
  double q3 = r.hi / b.hi;
  return quick_two_sum(q1, q2) + DD(q3);
}

inline DD &operator+=(DD &a, const DD &b) {
  return a = a + b;
}

inline bool operator<(const DD &a, const DD &b) {
  return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

inline bool operator==(const DD &a, const DD &b) {
  return a.hi == b.hi && a.lo == b.lo;
}

inline DD hp_sqrt(const DD &a) {
  if (a.hi <= 0) {
    return DD(0);
  }
  double x = std::sqrt(a.hi);
  DD s(x);
  DD r = a - s * s; // one Newton step doubles the digits
  return s + DD(r.hi / (2 * x));
}

inline DD hp_abs(const DD &a) {
  return (a.hi < 0) ? -a : a;
}

inline long double to_ld(const DD &a) {
  return static_cast<long double>(a.hi) + a.lo;
}

inline void fma_acc(DD &acc, const DD &a, const DD &b) {
  acc = acc + a * b;
}

inline bool is_zero(const DD &a) {
  return a.hi == 0;
}

// An MPFR number at the precision of the innermost MpPrecision (the
// numbers of one fit are all made under one).
thread_local mpfr_prec_t mp_precision = 256;

struct MpPrecision {
  mpfr_prec_t saved;
  explicit MpPrecision(int bits) : saved(mp_precision) { mp_precision = bits; }
  ~MpPrecision() { mp_precision = saved; }
  MpPrecision(const MpPrecision &) = delete;
  MpPrecision &operator=(const MpPrecision &) = delete;
};

struct Mp {
  mpfr_t v;
  Mp() {
    mpfr_init2(v, mp_precision);
    mpfr_set_zero(v, 1);
  }
  Mp(double d) { // NOLINT: implicit like a double
    mpfr_init2(v, mp_precision);
    mpfr_set_d(v, d, MPFR_RNDN);
  }
  Mp(const Mp &o) {
    mpfr_init2(v, mpfr_get_prec(o.v));
    mpfr_set(v, o.v, MPFR_RNDN);
  }
  Mp(Mp &&o) noexcept {
    mpfr_init2(v, mpfr_get_prec(o.v));
    mpfr_swap(v, o.v);
  }
  Mp &operator=(const Mp &o) {
    if (this != &o) {
      mpfr_set(v, o.v, MPFR_RNDN);
    }
    return *this;
  }
  Mp &operator=(Mp &&o) noexcept {
    mpfr_swap(v, o.v);
    return *this;
  }
  ~Mp() { mpfr_clear(v); }
};

inline Mp operator+(const Mp &a, const Mp &b) {
  Mp r;
  mpfr_add(r.v, a.v, b.v, MPFR_RNDN);
  return r;
}

inline Mp operator-(const Mp &a, const Mp &b) {
  Mp r;
  mpfr_sub(r.v, a.v, b.v, MPFR_RNDN);
  return r;
}

inline Mp operator-(const Mp &a) {
  Mp r;
  mpfr_neg(r.v, a.v, MPFR_RNDN);
  return r;
}

inline Mp operator*(const Mp &a, const Mp &b) {
  Mp r;
  mpfr_mul(r.v, a.v, b.v, MPFR_RNDN);
  return r;
}

inline Mp operator/(const Mp &a, const Mp &b) {
  Mp r;
  mpfr_div(r.v, a.v, b.v, MPFR_RNDN);
  return r;
}

inline Mp &operator+=(Mp &a, const Mp &b) {
  mpfr_add(a.v, a.v, b.v, MPFR_RNDN);
  return a;
}

inline bool operator<(const Mp &a, const Mp &b) {
  return mpfr_less_p(a.v, b.v) != 0;
}

inline bool operator==(const Mp &a, const Mp &b) {
  return mpfr_equal_p(a.v, b.v) != 0;
}

inline Mp hp_sqrt(const Mp &a) {
  Mp r;
  mpfr_sqrt(r.v, a.v, MPFR_RNDN);
  return r;
}

inline Mp hp_abs(const Mp &a) {
  Mp r;
  mpfr_abs(r.v, a.v, MPFR_RNDN);
  return r;
}

inline long double to_ld(const Mp &a) {
  return mpfr_get_ld(a.v, MPFR_RNDN);
}

inline void fma_acc(Mp &acc, const Mp &a, const Mp &b) {
  mpfr_fma(acc.v, a.v, b.v, acc.v, MPFR_RNDN);
}

inline bool is_zero(const Mp &a) {
  return mpfr_zero_p(a.v) != 0;
}

// Puts the estimates in the order of X's columns, order[i] the column of
// working estimate i: fills res.kept, res.coeff (coef(i)) and res.xtx_inv
// (cov(i, j)) and returns the working position of each reported estimate.
template <typename Coef, typename Cov>
std::vector<int> report_in_column_order(const std::vector<int> &order, Coef coef, Cov cov,
                                        OlsResult &res) {
  const int r = static_cast<int>(order.size());
  std::vector<int> perm(r);
  for (int i = 0; i < r; i++) {
    perm[i] = i;
  }
  std::sort(perm.begin(), perm.end(), [&](int a, int c) { return order[a] < order[c]; });
  res.kept.resize(r);
  res.coeff.resize(r);
  res.xtx_inv.resize(static_cast<size_t>(r) * r);
  for (int i = 0; i < r; i++) {
    res.kept[i] = order[perm[i]];
    res.coeff[i] = coef(perm[i]);
    for (int j = 0; j < r; j++) {
      res.xtx_inv[i + static_cast<size_t>(j) * r] = cov(perm[i], perm[j]);
    }
  }
  return perm;
}

// ---- The high-precision fit ---------------------------------------------------

// Checks the power list against X: in range, each column described once,
// bases ordinary columns, powers 2 or more. kind[j] gets -1 for an ordinary
// column, else the index into powers.
int check_powers(const std::vector<OlsPower> &powers, int k, std::vector<int> &kind) {
  kind.assign(k, -1);
  for (size_t i = 0; i < powers.size(); i++) {
    const OlsPower &p = powers[i];
    if (p.col < 0 || p.col >= k || p.base < 0 || p.base >= k || p.col == p.base || p.power < 2 ||
        kind[p.col] >= 0) {
      vemzo_errmsg_sprintf("Invalid power term (column %d = column %d ^ %d)", p.col + 1, p.base + 1,
                           p.power);
      return E_INVARG;
    }
    kind[p.col] = static_cast<int>(i);
  }
  for (const OlsPower &p : powers) {
    if (kind[p.base] >= 0) {
      vemzo_errmsg_sprintf("Column %d is a power of column %d, itself a power", p.col + 1,
                           p.base + 1);
      return E_INVARG;
    }
  }
  return 0;
}

// Least squares in precision T (DD or Mp): the power columns formed in T,
// centring on the means when a constant column is present, unit-length
// columns, Householder QR without pivoting in the order of X's columns, so
// that of collinear columns the later one goes: column c is dropped when the
// norm of its part outside the span of the kept earlier columns is at most
// drop_tol times its centred length (relative = false) or its uncentred
// length (relative = true).
template <typename T>
int hp_fit(const double *y, const double *X, int n, int k, const std::vector<OlsPower> &powers,
           double drop_tol, bool relative, int bits, OlsResult &res) {
  res = OlsResult();
  if (int err = check_inputs(y, X, n, k)) {
    return err;
  }
  std::vector<int> kind;
  if (int err = check_powers(powers, k, kind)) {
    return err;
  }
  res.n = n;
  res.k = k;
  res.bits = bits;
  res.formed = powers;

  // The design in T.
  std::vector<T> Z(static_cast<size_t>(n) * k);
  auto z = [&](int t, int j) -> T & { return Z[t + static_cast<size_t>(j) * n]; };
  for (int j = 0; j < k; j++) {
    for (int t = 0; t < n; t++) {
      if (kind[j] < 0) {
        z(t, j) = T(xat(X, n, t, j));
      } else {
        const OlsPower &p = powers[kind[j]];
        T x(xat(X, n, t, p.base)), v = x;
        for (int i = 1; i < p.power; i++) {
          v = v * x;
        }
        z(t, j) = v;
      }
    }
  }

  // Zero columns go, and every constant column after the first.
  std::vector<int> cols;
  int const_col = -1;
  int err = sort_columns(
      k,
      [&](int j) {
        for (int t = 0; t < n; t++)
          if (!is_zero(z(t, j)))
            return false;
        return true;
      },
      [&](int j) {
        for (int t = 1; t < n; t++)
          if (!(z(t, j) == z(0, j)))
            return false;
        return true;
      },
      res.dropped, cols, const_col);
  if (err)
    return err;

  // Centring (with a constant) and unit length.
  const int m0 = static_cast<int>(cols.size());
  T ybar(0);
  for (int t = 0; t < n; t++) {
    ybar += T(y[t]);
  }
  ybar = ybar / T(static_cast<double>(n));
  std::vector<T> yw(n);
  for (int t = 0; t < n; t++) {
    yw[t] = (const_col >= 0) ? T(y[t]) - ybar : T(y[t]);
  }
  std::vector<T> A(static_cast<size_t>(n) * m0), center(m0), scale(m0);
  std::vector<double> tol(m0);
  auto a = [&](int t, int c) -> T & { return A[t + static_cast<size_t>(c) * n]; };
  for (int c = 0; c < m0; c++) {
    T mean(0), ss(0), ss0(0);
    if (const_col >= 0) {
      for (int t = 0; t < n; t++) {
        mean += z(t, cols[c]);
      }
      mean = mean / T(static_cast<double>(n));
    }
    for (int t = 0; t < n; t++) {
      a(t, c) = z(t, cols[c]) - mean;
      fma_acc(ss, a(t, c), a(t, c));
      fma_acc(ss0, z(t, cols[c]), z(t, cols[c]));
    }
    center[c] = mean;
    scale[c] = hp_sqrt(ss);
    tol[c] = drop_tol;
    if (relative) {
      tol[c] *= static_cast<double>(std::sqrt(to_ld(ss0) / to_ld(ss)));
    }
    T inv = T(1.0) / scale[c];
    for (int t = 0; t < n; t++) {
      a(t, c) = a(t, c) * inv;
    }
  }

  // Householder QR, column by column; reflector c is kept in A below row
  // rank and its R diagonal in diag.
  const int rows = (const_col >= 0) ? n - 1 : n; // centring uses up one
  std::vector<int> kpos;                         // positions (in cols) kept
  std::vector<T> diag;
  std::vector<char> drop(m0, 0);
  int rank = 0;
  for (int c = 0; c < m0; c++) {
    T nn(0);
    for (int t = rank; t < n; t++) {
      fma_acc(nn, a(t, c), a(t, c));
    }
    T nrm = hp_sqrt(nn);
    if (rank >= rows || !(T(tol[c]) < nrm)) {
      drop[c] = 1;
      continue;
    }
    // v = x - alpha e1 with alpha = -sign(x1) |x|; H = I - v v' / (|x| (|x| + |x1|)).
    T alpha = (a(rank, c) < T(0.0)) ? nrm : -nrm;
    T x1 = a(rank, c);
    a(rank, c) = x1 - alpha;
    T vtv_half = nn - x1 * alpha; // v'v / 2
    T minus_inv = -(T(1.0) / vtv_half);
    auto reflect = [&](auto &&col) {
      T w(0);
      for (int t = rank; t < n; t++) {
        fma_acc(w, a(t, c), col(t));
      }
      T f = w * minus_inv;
      for (int t = rank; t < n; t++) {
        fma_acc(col(t), f, a(t, c));
      }
    };
    for (int c2 = c + 1; c2 < m0; c2++) {
      reflect([&](int t) -> T & { return a(t, c2); });
    }
    reflect([&](int t) -> T & { return yw[t]; });
    diag.push_back(alpha);
    kpos.push_back(c);
    rank++;
  }

  const int m = rank;
  const int r = m + (const_col >= 0 ? 1 : 0);
  for (int c = 0; c < m0; c++) {
    if (drop[c]) {
      res.dropped.push_back(cols[c]);
    }
  }
  std::sort(res.dropped.begin(), res.dropped.end());
  if (int err = set_fit_rank(res, n, k, r, const_col >= 0)) {
    return err;
  }

  // R (m by m, row i of kept column j above the diagonal), the solution and
  // R^-1 by back substitution, (A'A)^-1 = R^-1 R^-T.
  auto R = [&](int i, int j) -> T { return (i == j) ? diag[i] : a(i, kpos[j]); };
  std::vector<T> b(m), Rinv(static_cast<size_t>(m) * m, T(0.0));
  for (int i = m - 1; i >= 0; i--) {
    T s = yw[i];
    for (int j = i + 1; j < m; j++) {
      fma_acc(s, -R(i, j), b[j]);
    }
    b[i] = s / diag[i];
  }
  for (int j = 0; j < m; j++) {
    Rinv[j + static_cast<size_t>(j) * m] = T(1.0) / diag[j];
    for (int i = j - 1; i >= 0; i--) {
      T s(0);
      for (int l = i + 1; l <= j; l++) {
        fma_acc(s, R(i, l), Rinv[l + static_cast<size_t>(j) * m]);
      }
      Rinv[i + static_cast<size_t>(j) * m] = -s / diag[i];
    }
  }
  if (m > 0) {
    T dmax = hp_abs(diag[0]), dmin = dmax;
    for (int i = 1; i < m; i++) {
      T d = hp_abs(diag[i]);
      dmax = (dmax < d) ? d : dmax;
      dmin = (d < dmin) ? d : dmin;
    }
    res.rcond = static_cast<double>(to_ld(dmin) / to_ld(dmax));
  } else {
    res.rcond = 1;
  }

  // Back to the original units (see ols_fit), the constant first.
  const int off = (const_col >= 0) ? 1 : 0;
  std::vector<T> beta(r), full(static_cast<size_t>(r) * r);
  auto F = [&](int i, int j) -> T & { return full[i + static_cast<size_t>(j) * r]; };
  for (int i = 0; i < m; i++) {
    beta[off + i] = b[i] / scale[kpos[i]];
    for (int j = i; j < m; j++) {
      T s(0);
      for (int l = j; l < m; l++) {
        fma_acc(s, Rinv[i + static_cast<size_t>(l) * m], Rinv[j + static_cast<size_t>(l) * m]);
      }
      F(off + i, off + j) = F(off + j, off + i) = s / (scale[kpos[i]] * scale[kpos[j]]);
    }
  }
  if (const_col >= 0) {
    T v = z(0, const_col);
    T mb(0), mam(0);
    for (int i = 0; i < m; i++) {
      fma_acc(mb, center[kpos[i]], beta[1 + i]);
      T am(0);
      for (int j = 0; j < m; j++) {
        fma_acc(am, F(1 + i, 1 + j), center[kpos[j]]);
      }
      fma_acc(mam, center[kpos[i]], am);
      F(0, 1 + i) = F(1 + i, 0) = -am / v;
    }
    beta[0] = (ybar - mb) / v;
    F(0, 0) = (T(1.0) / T(static_cast<double>(n)) + mam) / (v * v);
  }

  // In the order of X's columns.
  std::vector<int> order;
  if (const_col >= 0) {
    order.push_back(const_col);
  }
  for (int i = 0; i < m; i++) {
    order.push_back(cols[kpos[i]]);
  }
  std::vector<int> perm = report_in_column_order(
      order, [&](int i) { return static_cast<double>(to_ld(beta[i])); },
      [&](int i, int j) { return static_cast<double>(to_ld(F(i, j))); }, res);

  // Residuals from the design in T.
  res.uhat.resize(n);
  res.yhat.resize(n);
  T ess(0);
  for (int t = 0; t < n; t++) {
    T f(0);
    for (int i = 0; i < r; i++) {
      fma_acc(f, beta[perm[i]], z(t, res.kept[i]));
    }
    T u = T(y[t]) - f;
    res.yhat[t] = static_cast<double>(to_ld(f));
    res.uhat[t] = static_cast<double>(to_ld(u));
    fma_acc(ess, u, u);
  }
  fit_statistics(res, y, n, to_ld(ess));
  return 0;
}

} // namespace

namespace {

// The power p >= 2 such that column j of X is column b to the power p, each
// value within p units in the last place of the exact power (what pow() or
// repeated multiplication in double gives), or 0.
int power_of(const double *X, int n, int j, int b) {
  int p = 0;
  for (int t = 0; t < n && p == 0; t++) {
    double xb = std::fabs(xat(X, n, t, b)), xj = std::fabs(xat(X, n, t, j));
    if (xb != 0 && xb != 1 && xj != 0) {
      double lp = std::log(xj) / std::log(xb);
      if (!(lp > 1.5 && lp < 64.5)) {
        return 0;
      }
      p = static_cast<int>(std::lround(lp));
    }
  }
  if (p < 2) {
    return 0;
  }
  const double tol = p * std::ldexp(1.0, -52);
  for (int t = 0; t < n; t++) {
    DD x(xat(X, n, t, b)), v = x;
    for (int i = 1; i < p; i++) {
      v = v * x;
    }
    double exact = v.hi, got = xat(X, n, t, j);
    if (!std::isfinite(exact) || std::fabs(got - exact) > tol * std::fabs(exact)) {
      return 0;
    }
  }
  return p;
}

// A column that can be a base: finite, not constant, and not only 0 and +-1
// (whose powers are themselves or their absolute values).
bool can_be_base(const double *X, int n, int b) {
  bool other = false, varies = false;
  for (int t = 0; t < n; t++) {
    double v = xat(X, n, t, b);
    if (!std::isfinite(v)) {
      return false;
    }
    other = other || (v != 0 && std::fabs(v) != 1);
    varies = varies || v != xat(X, n, 0, b);
  }
  return other && varies;
}

} // namespace

std::vector<OlsPower> ols_find_powers(const double *X, int n, int k) {
  std::vector<OlsPower> found;
  if (X == nullptr || n < 1 || k < 2) {
    return found;
  }
  std::vector<char> base(k), is_power(k, 0);
  for (int j = 0; j < k; j++) {
    base[j] = can_be_base(X, n, j);
  }
  // First which columns are powers of any other, then for each its base
  // among the columns that are not: the root of a chain x, x^2, x^4.
  for (int j = 0; j < k; j++) {
    for (int b = 0; b < k && !is_power[j]; b++) {
      is_power[j] = b != j && base[b] && power_of(X, n, j, b) > 0;
    }
  }
  for (int j = 0; j < k; j++) {
    for (int b = 0; b < k && is_power[j]; b++) {
      if (b != j && base[b] && !is_power[b]) {
        int p = power_of(X, n, j, b);
        if (p > 0) {
          found.push_back(OlsPower{j, b, p});
          break;
        }
      }
    }
  }
  return found;
}

int ols_fit_powers(const double *y, const double *X, int n, int k,
                   const std::vector<OlsPower> &powers, OlsResult &res) {
  return hp_fit<DD>(y, X, n, k, powers, COLLINEAR_TOL, false, 106, res);
}

int ols_fit_mp(const double *y, const double *X, int n, int k, const std::vector<OlsPower> &powers,
               int bits, OlsResult &res) {
  if (bits < 64 || bits > MPFR_PREC_MAX) {
    res = OlsResult();
    vemzo_errmsg_sprintf("Invalid precision of %d bits", bits);
    return E_INVARG;
  }
  MpPrecision prec(bits);
  return hp_fit<Mp>(y, X, n, k, powers, MP_COLLINEAR_TOL, true, bits, res);
}

namespace {

// Back to the original units from the solution b, (A'A)^-1 = ainv and L
// (lmat) of the working columns (cols less center, divided by wscale), v
// the value of the constant column (when const_col >= 0):
// fills res.kept, res.coeff and res.xtx_inv (res.ncoeff set) in the order
// of X's columns and returns the coefficients in working order, the
// constant first when there is one.
std::vector<long double> original_units(long double v, int n, const std::vector<int> &cols,
                                        int const_col, const std::vector<long double> &center,
                                        const std::vector<long double> &wscale, long double ybar,
                                        const std::vector<long double> &b,
                                        const std::vector<long double> &ainv,
                                        const std::vector<long double> &lmat, OlsResult &res) {
  const int m = static_cast<int>(cols.size());
  const int r = res.ncoeff;
  // Back to the original units. Slopes: beta_c = b_c / s_c, and
  // A = (Zc'Zc)^-1 likewise. With a constant column of value v the intercept
  // is (ybar - m'beta) / v, and (X'X)^-1 has the blocks
  // [(1/n + m'A m)/v^2, -(A m)'/v; -(A m)/v, A].
  std::vector<long double> beta(r);
  std::vector<long double> full(static_cast<size_t>(r) * r);
  const int off = (const_col >= 0) ? 1 : 0; // the constant comes first when present
  for (int i = 0; i < m; i++) {
    beta[off + i] = b[i] / wscale[i];
    for (int j = 0; j < m; j++) {
      full[(off + i) + static_cast<size_t>(off + j) * r] =
          ainv[i + static_cast<size_t>(j) * m] / (wscale[i] * wscale[j]);
    }
  }
  // m'A m is taken as |w|^2 with w = L' D^-1 m (A = D^-1 L L' D^-1, D the
  // column scales): a sum of squares, where the sum over the entries of A
  // would cancel on a design at a large offset.
  if (const_col >= 0) {
    long double mb = 0, mam = 0;
    std::vector<long double> w(m, 0.0L);
    for (int l = 0; l < m; l++) {
      for (int i = 0; i < m; i++) {
        w[l] += lmat[i + static_cast<size_t>(l) * m] * (center[i] / wscale[i]);
      }
      mam += w[l] * w[l];
    }
    for (int i = 0; i < m; i++) {
      mb += center[i] * beta[1 + i];
      long double lw = 0;
      for (int l = 0; l < m; l++) {
        lw += lmat[i + static_cast<size_t>(l) * m] * w[l];
      }
      long double am = lw / wscale[i];
      full[0 + static_cast<size_t>(1 + i) * r] = full[(1 + i)] = -am / v;
    }
    beta[0] = (ybar - mb) / v;
    full[0] = (1.0L / n + mam) / (v * v);
  }
  // Report in the order of X's columns.
  std::vector<int> order(r);
  for (int i = 0; i < r; i++) {
    order[i] = (i < off) ? const_col : cols[i - off];
  }
  report_in_column_order(
      order, [&](int i) { return static_cast<double>(beta[i]); },
      [&](int i, int j) { return static_cast<double>(full[i + static_cast<size_t>(j) * r]); }, res);
  return beta;
}

// ---- The fast path: cross-products in one pass ------------------------------

// Rows a block: its columns (about 200 kB) stay in the cache between the
// reads that centre them and the product that sums them.
constexpr int ROW_BLOCK = 2048;
// The fast fit is kept when its error estimate is at most this (as the
// double QR fit is); else the fit is made by QR.
constexpr double GRAM_ERROR = REFIT_ERROR;

// The sum of x[0 .. n-1] in four interleaved parts, which the compiler can
// keep in vector registers (and which rounds no worse than one sum).
inline double block_sum(const double *x, int n) {
  double s[4] = {0, 0, 0, 0};
  int t = 0;
  for (; t + 4 <= n; t += 4) {
    for (int i = 0; i < 4; i++) {
      s[i] += x[t + i];
    }
  }
  for (; t < n; t++) {
    s[0] += x[t];
  }
  return (s[0] + s[1]) + (s[2] + s[3]);
}

bool values_zero(const double *x, int n) {
  for (int t = 0; t < n; t++) {
    if (x[t] != 0) {
      return false;
    }
  }
  return true;
}

// The sums of squares and products of the columns cols of X and, when y
// is given, of y after them, about their means (centred) or about zero, in
// one pass over the rows on several threads: block by block the columns
// less the block's means, their sums and their product, put together in
// long double by the exact update of the centred sums (Chan, Golub and
// LeVeque 1983). C gets the matrix, mean the means, last_c the sum of
// squares of the last column about its mean. false when memory runs out, a
// sum is not finite (a value that is not, or one too large to square) or a
// column has no spread.
bool centred_gram(const Columns &xc, int n, const std::vector<int> &cols, const double *y,
                  bool centred, Mat<long double> &C, Vec<long double> &mean, long double &last_c) {
  const int m = static_cast<int>(cols.size());
  const int p = m + (y != nullptr ? 1 : 0);
  const int nblocks = (n + ROW_BLOCK - 1) / ROW_BLOCK;
  std::vector<double> shift, dev, gram;
  try {
    shift.resize(static_cast<size_t>(nblocks) * p);
    dev.resize(static_cast<size_t>(nblocks) * p);
    gram.resize(static_cast<size_t>(nblocks) * p * p);
  } catch (const std::bad_alloc &) {
    return false;
  }
  auto column = [&](int j) { return (j < m) ? xc[cols[j]] : y; };
  std::atomic<bool> failed{false};
  for_row_blocks(nblocks, [&](int b) {
    thread_local std::vector<double> buf;
    const int t0 = b * ROW_BLOCK, nb = std::min(ROW_BLOCK, n - t0);
    try {
      buf.resize(static_cast<size_t>(ROW_BLOCK) * p);
    } catch (const std::bad_alloc &) {
      failed = true;
      return;
    }
    for (int j = 0; j < p; j++) {
      const double *x = column(j) + t0;
      double *z = buf.data() + static_cast<size_t>(j) * nb;
      const double mu = centred ? block_sum(x, nb) / nb : 0.0;
      for (int t = 0; t < nb; t++) {
        z[t] = x[t] - mu;
      }
      const double d = block_sum(z, nb);
      shift[static_cast<size_t>(b) * p + j] = mu;
      dev[static_cast<size_t>(b) * p + j] = d;
    }
    Eigen::Map<const Mat<double>> Z(buf.data(), nb, p);
    Eigen::Map<Mat<double>> G(gram.data() + static_cast<size_t>(b) * p * p, p, p);
    G.noalias() = Z.transpose() * Z;
  });
  if (failed) {
    return false;
  }

  // The means and the centred (or, without a constant, plain) sums of
  // squares and products: block b adds its sums about its own mean
  // mu_b = shift_b + dev_b / n_b, G_b - dev_b dev_b' / n_b, and
  // n_b (mu_b - mu)(mu_b - mu)'.
  mean = Vec<long double>::Zero(p);
  for (int b = 0; b < nblocks; b++) {
    const int nb = std::min(ROW_BLOCK, n - b * ROW_BLOCK);
    for (int j = 0; j < p; j++) {
      mean(j) += static_cast<long double>(shift[static_cast<size_t>(b) * p + j]) * nb +
                 dev[static_cast<size_t>(b) * p + j];
    }
  }
  mean /= n;
  C = Mat<long double>::Zero(p, p);
  last_c = 0;
  for (int b = 0; b < nblocks; b++) {
    const long double nb = std::min(ROW_BLOCK, n - b * ROW_BLOCK);
    const double *sh = shift.data() + static_cast<size_t>(b) * p;
    const double *dv = dev.data() + static_cast<size_t>(b) * p;
    const double *g = gram.data() + static_cast<size_t>(b) * p * p;
    Vec<long double> dmu(p);
    for (int j = 0; j < p; j++) {
      long double mub = sh[j] + dv[j] / nb;
      dmu(j) = centred ? mub - mean(j) : mub;
    }
    for (int j = 0; j < p; j++) {
      for (int i = j; i < p; i++) {
        C(i, j) += g[i + static_cast<size_t>(j) * p] -
                   static_cast<long double>(dv[i]) * dv[j] / nb + nb * dmu(i) * dmu(j);
      }
    }
    long double dl = sh[p - 1] + dv[p - 1] / nb - mean(p - 1);
    last_c += g[(p - 1) + static_cast<size_t>(p - 1) * p] -
              static_cast<long double>(dv[p - 1]) * dv[p - 1] / nb + nb * dl * dl;
  }
  for (int j = 0; j < p; j++) {
    for (int i = j; i < p; i++) {
      if (!std::isfinite(static_cast<double>(C(i, j)))) {
        return false;
      }
      C(j, i) = C(i, j);
    }
    if (!(C(j, j) > 0)) {
      return false;
    }
  }

  return true;
}

// The fit of a well-conditioned design from its centred cross-products
// (centred_gram): the Cholesky factor of the scaled matrix, the same working
// quantities as the QR fit, and the residuals in one more pass. Its error
// estimate is that of the normal equations, p eps kappa^2 (kappa the 2-norm
// condition number of the scaled columns), magnified as the QR fit's is;
// beyond GRAM_ERROR, or for anything unusual (a value that is not finite,
// collinear columns, too few rows, an exact fit), it gives way: returns -1
// and the caller takes the QR path. Else 0 or an error code, with res
// filled.
int gram_fit(const double *y, const Columns &xc, int n, int k, OlsResult &res) {
  if (k < 1 || (xc.X == nullptr && xc.ptr == nullptr) || n < 2 * ROW_BLOCK || y == nullptr) {
    return -1; // small fits go the careful way: it costs nothing there
  }
  std::vector<int> cols, dropped;
  int const_col = -1;
  if (sort_columns(
          k, [&](int j) { return values_zero(xc[j], n); },
          [&](int j) { return values_const(xc[j], n); }, dropped, cols, const_col) != 0) {
    return -1;
  }
  if (const_col >= 0 && !std::isfinite(xc[const_col][0])) {
    return -1;
  }
  const int m = static_cast<int>(cols.size());
  const int p = m + 1; // the columns and y
  const bool centred = const_col >= 0;
  if (m < 1 || m + 1 >= n) {
    return -1;
  }
  Mat<long double> C;
  Vec<long double> mean;
  long double tss_c = 0; // y about its mean, for its s.d. when not centred
  if (!centred_gram(xc, n, cols, y, centred, C, mean, tss_c)) {
    return -1;
  }
  const int nblocks = (n + ROW_BLOCK - 1) / ROW_BLOCK;

  // The Cholesky factor of the scaled matrix [A y/|y|]'[A y/|y|] is the R
  // of its QR: the last column holds A'y / |y| in its first m rows and
  // |r| / |y| on the diagonal.
  std::vector<long double> center(m), wscale(m);
  Vec<long double> d(p);
  for (int j = 0; j < p; j++) {
    d(j) = std::sqrt(C(j, j));
    if (j < m) {
      center[j] = centred ? mean(j) : 0.0L;
      wscale[j] = d(j);
    }
  }
  Mat<long double> S = d.cwiseInverse().asDiagonal() * C * d.cwiseInverse().asDiagonal();
  Eigen::LLT<Mat<long double>> llt(S);
  if (llt.info() != Eigen::Success) {
    return -1;
  }
  Mat<long double> R = llt.matrixU();
  const long double ynorm = d(m), rnorm = R(m, m) * ynorm;
  if (!(R(m, m) > 0)) {
    return -1; // an exact fit: the QR path sees it best
  }
  Mat<long double> Rxx = R.topLeftCorner(m, m);
  Mat<long double> Rinv =
      Rxx.triangularView<Eigen::Upper>().solve(Mat<long double>::Identity(m, m));
  Vec<long double> z = Rinv * (R.col(m).head(m) * ynorm);
  long double rmax = 0, rmin = INFINITY;
  for (int j = 0; j < m; j++) {
    rmax = std::max(rmax, std::fabs(Rxx(j, j)));
    rmin = std::min(rmin, std::fabs(Rxx(j, j)));
  }
  // kappa^2 = the 2-norm condition number of the scaled A'A, from its
  // eigenvalues (the Frobenius one of R, fine for QR's bound, would count
  // the m columns of even an orthogonal design twice over here).
  Eigen::SelfAdjointEigenSolver<Mat<long double>> eig(S.topLeftCorner(m, m),
                                                      Eigen::EigenvaluesOnly);
  const long double lmin = eig.eigenvalues()(0), lmax = eig.eigenvalues()(m - 1);
  if (eig.info() != Eigen::Success || !(lmin > 0)) {
    return -1;
  }
  const double kappa2 = static_cast<double>(lmax / lmin);
  const double eps = std::numeric_limits<double>::epsilon();
  const double errbound = p * eps * kappa2;
  std::vector<long double> bsol(m), ainv(static_cast<size_t>(m) * m), lmat(ainv.size());
  Mat<long double> A = Rinv * Rinv.transpose();
  for (int i = 0; i < m; i++) {
    bsol[i] = z(i);
    for (int j = 0; j < m; j++) {
      ainv[i + static_cast<size_t>(j) * m] = A(i, j);
      lmat[i + static_cast<size_t>(j) * m] = Rinv(i, j);
    }
  }
  const long double ybar = mean(m);
  double mag = centred ? intercept_magnification(bsol, lmat, center, wscale, ybar, n) : 1.0;
  double rerr = errbound * static_cast<double>(ynorm / rnorm);
  if (!std::isfinite(kappa2) || !(std::max(errbound * mag, rerr) <= GRAM_ERROR)) {
    return -1;
  }

  res.n = n;
  res.k = k;
  res.dropped = dropped;
  std::sort(res.dropped.begin(), res.dropped.end());
  res.rcond = static_cast<double>(rmin / rmax);
  const int r = m + (centred ? 1 : 0);
  res.ncoeff = r;
  res.df = n - r;
  res.has_const = centred;
  std::vector<long double> beta =
      original_units(centred ? xc[const_col][0] : 1.0, n, cols, const_col, center, wscale, ybar,
                     bsol, ainv, lmat, res);

  // Residuals (y - ybar) - sum beta_i (x_i - c_i) in double, block by
  // block; with a constant their mean, the rounding of the centres, which
  // the intercept takes up, is taken out in a second pass that also makes
  // the sums.
  const int off = centred ? 1 : 0;
  std::vector<double> bd(m), cd(m);
  for (int i = 0; i < m; i++) {
    bd[i] = static_cast<double>(beta[off + i]);
    cd[i] = static_cast<double>(center[i]);
  }
  const double ybd = centred ? static_cast<double>(ybar) : 0.0;
  try {
    res.uhat.resize(n);
    res.yhat.resize(n);
  } catch (const std::bad_alloc &) {
    vemzo_errmsg_set("Out of memory for the residuals");
    return E_ALLOC;
  }
  std::vector<double> usum(nblocks), ulast(nblocks);
  double *u = res.uhat.data();
  for_row_blocks(nblocks, [&](int b) {
    const int t0 = b * ROW_BLOCK, nb = std::min(ROW_BLOCK, n - t0);
    double *ub = u + t0;
    const double *yb = y + t0;
    for (int t = 0; t < nb; t++) {
      ub[t] = yb[t] - ybd;
    }
    for (int i = 0; i < m; i++) {
      const double *x = xc[cols[i]] + t0;
      const double bi = bd[i], ci = cd[i];
      for (int t = 0; t < nb; t++) {
        ub[t] -= bi * (x[t] - ci);
      }
    }
    usum[b] = block_sum(ub, nb);
    ulast[b] = ub[nb - 1];
  });
  long double ubar = 0;
  if (centred) {
    for (int b = 0; b < nblocks; b++) {
      ubar += usum[b];
    }
    ubar /= n;
  }
  const double ub0 = static_cast<double>(ubar);
  std::vector<double> sums(static_cast<size_t>(nblocks) * 4);
  for_row_blocks(nblocks, [&](int b) {
    const int t0 = b * ROW_BLOCK, nb = std::min(ROW_BLOCK, n - t0);
    double *ub = u + t0;
    double *fb = res.yhat.data() + t0;
    const double *yb = y + t0;
    double prev = (b > 0) ? ulast[b - 1] - ub0 : 0.0;
    double ee = 0, dw = 0, uu1 = 0, u1sq = 0;
    for (int t = 0; t < nb; t++) {
      const double ut = ub[t] - ub0;
      ub[t] = ut;
      fb[t] = yb[t] - ut;
      ee += ut * ut;
      if (t0 + t > 0) {
        dw += (ut - prev) * (ut - prev);
        uu1 += ut * prev;
        u1sq += prev * prev;
      }
      prev = ut;
    }
    double *sb = sums.data() + static_cast<size_t>(b) * 4;
    sb[0] = ee;
    sb[1] = dw;
    sb[2] = uu1;
    sb[3] = u1sq;
  });
  FitSums fs;
  for (int b = 0; b < nblocks; b++) {
    const double *sb = sums.data() + static_cast<size_t>(b) * 4;
    fs.ess += sb[0];
    fs.dwnum += sb[1];
    fs.u1u += sb[2];
    fs.u1sq += sb[3];
  }
  fs.ybar = ybar;
  fs.tss_c = centred ? C(m, m) : tss_c;
  fs.yy = centred ? tss_c + n * ybar * ybar : C(m, m);
  fill_statistics(res, n, fs);
  return 0;
}

// The fit by QR (see ols_fit), refitted in extended precision where its
// error estimate asks for it.
int careful_fit(const double *y, const double *X, int n, int k, OlsResult &res) {
  res = OlsResult();
  if (int err = check_inputs(y, X, n, k)) {
    return err;
  }
  std::vector<long double> scale(k);
  for (int j = 0; j < k; j++) {
    long double ss = 0;
    for (int t = 0; t < n; t++) {
      double v = xat(X, n, t, j);
      ss += static_cast<long double>(v) * v;
    }
    scale[j] = std::sqrt(ss);
  }

  res.n = n;
  res.k = k;
  // All-zero columns go at once, and every constant column after the first.
  std::vector<int> cols;
  int const_col = -1;
  int err = sort_columns(
      k, [&](int j) { return scale[j] == 0; }, [&](int j) { return column_is_const(X, n, j); },
      res.dropped, cols, const_col);
  if (err)
    return err;

  // With a constant the other columns and y are centred, an exact
  // reparametrisation that removes the main source of ill-conditioning in
  // economic data and polynomial designs; the intercept is recovered after.
  long double ybar = 0;
  for (int t = 0; t < n; t++) {
    ybar += y[t];
  }
  ybar /= n;
  std::vector<long double> center(cols.size(), 0.0L), wscale(cols.size());
  std::vector<long double> yw(n);
  for (int t = 0; t < n; t++) {
    yw[t] = (const_col >= 0) ? y[t] - ybar : static_cast<long double>(y[t]);
  }
  for (size_t c = 0; c < cols.size(); c++) {
    long double m = 0, ss = 0;
    if (const_col >= 0) {
      for (int t = 0; t < n; t++) {
        m += xat(X, n, t, cols[c]);
      }
      m /= n;
    }
    for (int t = 0; t < n; t++) {
      long double d = xat(X, n, t, cols[c]) - m;
      ss += d * d;
    }
    center[c] = m;
    wscale[c] = std::sqrt(ss);
  }

  // Rank: a pivoted QR, and where it shows a deficiency the sequence test.
  const int rows = (const_col >= 0) ? n - 1 : n; // centring uses up one
  std::vector<long double> b, ainv, lmat;
  double rcond = 1, errbound = 0, kappa = 1, rnorm = 0;
  long double ynorm = 0;
  for (int t = 0; t < n; t++) {
    ynorm += yw[t] * yw[t];
  }
  ynorm = std::sqrt(ynorm);
  // The error estimate of a fit in precision T: its bound, magnified by the
  // recovery of the intercept, and the error of the residuals (about eps
  // kappa |y| against |r|), which carries into sigma and every standard
  // error.
  auto error_estimate = [&](double eps) {
    if (cols.empty()) {
      return 0.0;
    }
    double mag = (const_col >= 0) ? intercept_magnification(b, lmat, center, wscale, ybar, n) : 1;
    double rerr = (rnorm > 0) ? eps * kappa * static_cast<double>(ynorm) / rnorm : 0.0;
    return std::max(errbound * mag, rerr);
  };
  if (!cols.empty()) {
    bool wide = static_cast<int>(cols.size()) > rows;
    if (!wide) {
      qr_solve<double>(scaled_columns<double>(X, n, cols, center, wscale), yw, n, b, ainv, lmat,
                       rcond, errbound, kappa, rnorm);
    }
    if (wide || rcond <= COLLINEAR_TOL) {
      std::vector<int> more = collinear_columns(X, n, cols, center, wscale);
      for (int j : more) {
        size_t c = std::find(cols.begin(), cols.end(), j) - cols.begin();
        cols.erase(cols.begin() + c);
        center.erase(center.begin() + c);
        wscale.erase(wscale.begin() + c);
        res.dropped.push_back(j);
      }
      rcond = 1;
      errbound = 0;
      if (!cols.empty()) {
        qr_solve<double>(scaled_columns<double>(X, n, cols, center, wscale), yw, n, b, ainv, lmat,
                         rcond, errbound, kappa, rnorm);
      }
    }
    if (error_estimate(std::numeric_limits<double>::epsilon()) > REFIT_ERROR) {
      // Regressors that are powers of another (a polynomial) were rounded
      // to doubles, which in an ill-conditioned design costs more digits
      // than any refit of those doubles can recover: form them again.
      std::vector<OlsPower> powers = ols_find_powers(X, n, k);
      if (!powers.empty()) {
        int err = hp_fit<DD>(y, X, n, k, powers, COLLINEAR_TOL, false, 106, res);
        res.extended = 1;
        return err;
      }
      qr_solve<long double>(scaled_columns<long double>(X, n, cols, center, wscale), yw, n, b, ainv,
                            lmat, rcond, errbound, kappa, rnorm);
      res.extended = 1;
      res.bits = std::numeric_limits<long double>::digits;
      if (error_estimate(std::numeric_limits<long double>::epsilon()) > EXTENDED_ERROR) {
        // Beyond long double: the whole fit in double-double.
        int err = hp_fit<DD>(y, X, n, k, {}, COLLINEAR_TOL, false, 106, res);
        res.extended = 1;
        return err;
      }
    }
  }
  std::sort(res.dropped.begin(), res.dropped.end());
  res.rcond = rcond;

  const int m = static_cast<int>(cols.size()); // working (non-constant) columns
  const int r = m + (const_col >= 0 ? 1 : 0);
  if (int err = set_fit_rank(res, n, k, r, const_col >= 0)) {
    return err;
  }

  std::vector<long double> beta =
      original_units((const_col >= 0) ? xat(X, n, 0, const_col) : 1.0, n, cols, const_col, center,
                     wscale, ybar, b, ainv, lmat, res);
  const int off = (const_col >= 0) ? 1 : 0;

  // Residuals and sums in long double, from the centred columns (with a
  // constant): the uncentred sum x'beta cancels at a large offset.
  res.uhat.resize(n);
  res.yhat.resize(n);
  long double ess = 0;
  for (int t = 0; t < n; t++) {
    long double f = 0;
    for (int i = 0; i < m; i++) {
      f += beta[off + i] * (xat(X, n, t, cols[i]) - center[i]);
    }
    long double u = yw[t] - f;
    res.yhat[t] = static_cast<double>(y[t] - u);
    res.uhat[t] = static_cast<double>(u);
    ess += u * u;
  }
  fit_statistics(res, y, n, ess);
  return 0;
}

} // namespace

int ols_fit(const double *y, const double *X, int n, int k, OlsResult &res) {
  res = OlsResult();
  if (int fast = gram_fit(y, Columns{X, nullptr, n}, n, k, res); fast >= 0) {
    return fast;
  }
  return careful_fit(y, X, n, k, res);
}

int ols_leverage(const double *X, int n, int k, const OlsResult &res, std::vector<double> &h) {
  std::vector<double> pt;
  return ols_pinv(X, n, k, res, pt, h);
}

int ols_hc_vcv(const double *X, int n, int k, const OlsResult &res, int variant,
               std::vector<double> &vcv) {
  if (variant < 0 || variant > 3) {
    vemzo_errmsg_sprintf("Unknown HC covariance variant %d", variant);
    return E_INVARG;
  }
  // sum_t w_t p_t p_t' over the rows of the pseudo-inverse, which keeps its
  // digits where A X' diag(w) X A would cancel.
  std::vector<double> pt, h;
  if (int err = ols_pinv(X, n, k, res, pt, h)) {
    return err;
  }
  const int r = res.ncoeff;
  if (res.uhat.size() != static_cast<size_t>(n)) {
    vemzo_errmsg_set("The regression result does not match the data");
    return E_INVARG;
  }
  // Weights: the squared residuals, adjusted by the leverages for HC2/HC3.
  Vec<double> w(n);
  for (int t = 0; t < n; t++) {
    double u2 = res.uhat[t] * res.uhat[t];
    if (variant >= 2) {
      double m = 1 - h[t];
      if (m <= 1e-10) {
        w(t) = 0; // leverage 1: the residual is zero by construction
        continue;
      }
      u2 = (variant == 2) ? u2 / m : u2 / (m * m);
    }
    w(t) = u2;
  }
  Eigen::Map<const Mat<double>> P(pt.data(), n, r);
  Mat<double> V = P.transpose() * (P.array().colwise() * w.array()).matrix();
  if (variant == 1) {
    V *= static_cast<double>(n) / res.df;
  }
  vcv.resize(static_cast<size_t>(r) * r);
  Eigen::Map<Mat<double>>(vcv.data(), r, r) = V;
  return 0;
}

namespace {

// The pseudo-inverse and leverages of ols_pinv in double, from the centred
// cross-products of the kept columns (sc, their positions in res.kept; the
// constant at cpos, or -1), block by block on several threads: with a the
// centred, unit-length row, q = R^-T a is the row of the thin Q, the slope
// rows D^-1 R^-1 q, the constant's (1/n - w'q) / v with w = R^-T D^-1 m,
// and h = 1/n + q'q. Taken when the error estimate of the normal equations,
// magnified by the cancellation in the constant's row, is within
// GRAM_ERROR; else -1 and the caller works in double-double.
int fast_pinv(const Columns &xc, int n, const OlsResult &res, const std::vector<int> &sc, int cpos,
              std::vector<double> &pt, std::vector<double> &h) {
  const int m = static_cast<int>(sc.size()), r = res.ncoeff;
  if (n < 2 * ROW_BLOCK || m < 1) {
    return -1;
  }
  std::vector<int> cols(m);
  for (int i = 0; i < m; i++) {
    cols[i] = res.kept[sc[i]];
  }
  const bool centred = cpos >= 0;
  Mat<long double> C;
  Vec<long double> mean;
  long double last = 0;
  if (!centred_gram(xc, n, cols, nullptr, centred, C, mean, last)) {
    return -1;
  }
  Vec<long double> d = C.diagonal().cwiseSqrt();
  Mat<long double> S = d.cwiseInverse().asDiagonal() * C * d.cwiseInverse().asDiagonal();
  Eigen::LLT<Mat<long double>> llt(S);
  Eigen::SelfAdjointEigenSolver<Mat<long double>> eig(S, Eigen::EigenvaluesOnly);
  if (llt.info() != Eigen::Success || eig.info() != Eigen::Success || !(eig.eigenvalues()(0) > 0)) {
    return -1;
  }
  const double kappa2 = static_cast<double>(eig.eigenvalues()(m - 1) / eig.eigenvalues()(0));
  Mat<long double> Rinv = Mat<long double>(llt.matrixU())
                              .triangularView<Eigen::Upper>()
                              .solve(Mat<long double>::Identity(m, m));
  // w and the cancellation in 1/n - w'q: |w| |q| against the result, with
  // |q| at most 1 and the result's size that of 1/n + |w|^2 (the variance
  // factor of the constant)
  Vec<long double> w = Vec<long double>::Zero(m);
  double mag = 1;
  if (centred) {
    w = Rinv.transpose() * (mean.array() / d.array()).matrix();
    const long double ww = w.squaredNorm(), inv_n = 1.0L / n;
    mag = static_cast<double>(
        std::max(1.0L, (inv_n + std::sqrt(ww)) / std::sqrt(inv_n + ww) / std::sqrt(inv_n)));
  }
  const double errbound = m * std::numeric_limits<double>::epsilon() * kappa2;
  if (!std::isfinite(kappa2) || !(errbound * mag <= GRAM_ERROR)) {
    return -1;
  }
  try {
    pt.assign(static_cast<size_t>(n) * r, 0.0);
    h.assign(n, 0.0);
  } catch (const std::bad_alloc &) {
    return -1;
  }
  const Mat<double> Ri = Rinv.cast<double>();
  const Vec<double> dinv = d.cwiseInverse().cast<double>(), md = mean.cast<double>(),
                    wd = w.cast<double>();
  const double inv_n = 1.0 / n;
  const double v = centred ? xc[res.kept[cpos]][0] : 1.0;
  std::atomic<bool> failed{false};
  for_row_blocks((n + ROW_BLOCK - 1) / ROW_BLOCK, [&](int b) {
    const int t0 = b * ROW_BLOCK, nb = std::min(ROW_BLOCK, n - t0);
    thread_local Mat<double> A, Q;
    try {
      A.resize(nb, m);
      Q.resize(nb, m);
    } catch (const std::bad_alloc &) {
      failed = true;
      return;
    }
    for (int i = 0; i < m; i++) {
      const double *x = xc[cols[i]] + t0;
      const double c = centred ? md(i) : 0.0, s = dinv(i);
      for (int t = 0; t < nb; t++) {
        A(t, i) = (x[t] - c) * s;
      }
    }
    Q.noalias() = A * Ri;
    A.noalias() = Q * Ri.transpose(); // the slope rows times D
    for (int i = 0; i < m; i++) {
      double *out = pt.data() + static_cast<size_t>(sc[i]) * n + t0;
      const double s = dinv(i);
      for (int t = 0; t < nb; t++) {
        out[t] = A(t, i) * s;
      }
    }
    for (int t = 0; t < nb; t++) {
      h[t0 + t] = (centred ? inv_n : 0.0) + Q.row(t).squaredNorm();
    }
    if (centred) {
      double *out = pt.data() + static_cast<size_t>(cpos) * n + t0;
      for (int t = 0; t < nb; t++) {
        out[t] = (inv_n - Q.row(t).dot(wd)) / v;
      }
    }
  });
  return failed ? -1 : 0;
}

// Checks that res is the fit of these n x k data (E_INVARG when not), puts the
// position of the constant among the kept columns in cpos (-1 for none) and
// the other kept positions in sc, and tries the fast pass: done is set when it
// gave pt and h.
int pinv_prepare(const Columns &cols, int n, int k, const OlsResult &res, int &cpos,
                 std::vector<int> &sc, std::vector<double> &pt, std::vector<double> &h,
                 bool &done) {
  const int r = res.ncoeff;
  if ((cols.X == nullptr && cols.ptr == nullptr) || n != res.n || k != res.k || r < 1 || n <= r ||
      res.kept.size() != static_cast<size_t>(r)) {
    vemzo_errmsg_set("The regression result does not match the data");
    return E_INVARG;
  }
  for (int i = 0; i < r; i++) {
    if (res.has_const && cpos < 0 && values_const(cols[res.kept[i]], n)) {
      cpos = i;
    } else {
      sc.push_back(i);
    }
  }
  done = fast_pinv(cols, n, res, sc, cpos, pt, h) == 0;
  return 0;
}

} // namespace

int ols_pinv(const double *X, int n, int k, const OlsResult &res, std::vector<double> &pt,
             std::vector<double> &h) {
  // The constant (when the fit had one) stands apart; the other kept
  // columns are centred on it and scaled to unit length, in double-double.
  int cpos = -1;
  std::vector<int> sc;
  bool done = false;
  if (int err = pinv_prepare(Columns{X, nullptr, n}, n, k, res, cpos, sc, pt, h, done);
      err || done) {
    return err;
  }
  const int r = res.ncoeff;
  const int m = static_cast<int>(sc.size());
  std::vector<DD> a(static_cast<size_t>(n) * m), center(m), scale(m);
  auto A = [&](int t, int c) -> DD & { return a[t + static_cast<size_t>(c) * n]; };
  for (int c = 0; c < m; c++) {
    const int j = res.kept[sc[c]];
    DD mean(0), ss(0);
    if (cpos >= 0) {
      for (int t = 0; t < n; t++) {
        mean += DD(xat(X, n, t, j));
      }
      mean = mean / DD(static_cast<double>(n));
    }
    for (int t = 0; t < n; t++) {
      A(t, c) = DD(xat(X, n, t, j)) - mean;
      fma_acc(ss, A(t, c), A(t, c));
    }
    center[c] = mean;
    scale[c] = hp_sqrt(ss);
    if (is_zero(scale[c])) {
      vemzo_errmsg_set("The regression result does not match the data");
      return E_INVARG;
    }
    DD inv = DD(1.0) / scale[c];
    for (int t = 0; t < n; t++) {
      A(t, c) = A(t, c) * inv;
    }
  }

  // Householder QR: reflector c below the diagonal of A (v'v / 2 in half),
  // R above it and on diag.
  std::vector<DD> diag(m), half(m);
  // Applies reflector c to the column v (a pointer to its n values).
  auto reflect = [&](int c, DD *v) {
    DD w(0);
    for (int t = c; t < n; t++) {
      fma_acc(w, A(t, c), v[t]);
    }
    DD f = -(w / half[c]);
    for (int t = c; t < n; t++) {
      fma_acc(v[t], f, A(t, c));
    }
  };
  for (int c = 0; c < m; c++) {
    DD nn(0);
    for (int t = c; t < n; t++) {
      fma_acc(nn, A(t, c), A(t, c));
    }
    DD nrm = hp_sqrt(nn);
    if (is_zero(nrm)) {
      vemzo_errmsg_set("The regressors are collinear");
      return E_SINGULAR;
    }
    DD alpha = (A(c, c) < DD(0.0)) ? nrm : -nrm;
    DD x1 = A(c, c);
    A(c, c) = x1 - alpha;
    half[c] = nn - x1 * alpha;
    diag[c] = alpha;
    for (int c2 = c + 1; c2 < m; c2++) {
      reflect(c, &A(0, c2));
    }
  }
  // The thin Q, column by column: H_0 ... H_{m-1} e_l.
  std::vector<DD> q(static_cast<size_t>(n) * m, DD(0.0));
  auto Q = [&](int t, int l) -> DD & { return q[t + static_cast<size_t>(l) * n]; };
  for (int l = 0; l < m; l++) {
    Q(l, l) = DD(1.0);
    for (int c = l; c >= 0; c--) {
      reflect(c, &Q(0, l));
    }
  }
  // R^-1 (upper triangular) by back substitution.
  std::vector<DD> rinv(static_cast<size_t>(m) * m, DD(0.0));
  auto Ri = [&](int i, int j) -> DD & { return rinv[i + static_cast<size_t>(j) * m]; };
  for (int j = 0; j < m; j++) {
    Ri(j, j) = DD(1.0) / diag[j];
    for (int i = j - 1; i >= 0; i--) {
      DD s(0);
      for (int l = i + 1; l <= j; l++) {
        fma_acc(s, A(i, l), Ri(l, j));
      }
      Ri(i, j) = -(s / diag[i]);
    }
  }
  // Slope rows D^-1 R^-1 Q'; the constant's row (1'/n - m' slope rows) / v,
  // formed in double-double, where its cancellation is harmless.
  pt.assign(static_cast<size_t>(n) * r, 0.0);
  h.assign(n, 0.0);
  const DD v = (cpos >= 0) ? DD(xat(X, n, 0, res.kept[cpos])) : DD(1.0);
  const DD inv_n = DD(1.0) / DD(static_cast<double>(n));
  for (int t = 0; t < n; t++) {
    DD p0 = inv_n, lev = (cpos >= 0) ? inv_n : DD(0.0);
    for (int i = 0; i < m; i++) {
      DD s(0);
      for (int l = i; l < m; l++) {
        fma_acc(s, Ri(i, l), Q(t, l));
      }
      s = s / scale[i];
      pt[t + static_cast<size_t>(sc[i]) * n] = static_cast<double>(to_ld(s));
      fma_acc(p0, -center[i], s);
      fma_acc(lev, Q(t, i), Q(t, i));
    }
    if (cpos >= 0) {
      pt[t + static_cast<size_t>(cpos) * n] = static_cast<double>(to_ld(p0 / v));
    }
    h[t] = static_cast<double>(to_ld(lev));
  }
  return 0;
}

namespace {

// The columns in one array, for the careful fits; E_ALLOC (message set)
// when there is no room.
int gather_columns(const double *const *cols, int n, int k, std::vector<double> &X) {
  try {
    X.resize(static_cast<size_t>(n) * k);
  } catch (const std::bad_alloc &) {
    vemzo_errmsg_sprintf("Out of memory for %d observations of %d regressors", n, k);
    return E_ALLOC;
  }
  for (int j = 0; j < k; j++) {
    std::copy(cols[j], cols[j] + n, X.begin() + static_cast<std::ptrdiff_t>(j) * n);
  }
  return 0;
}

} // namespace

int ols_fit_columns(const double *y, const double *const *cols, int n, int k, OlsResult &res) {
  res = OlsResult();
  if (cols == nullptr || k < 1) {
    return ols_fit(y, nullptr, n, k, res);
  }
  if (int fast = gram_fit(y, Columns{nullptr, cols, n}, n, k, res); fast >= 0) {
    return fast;
  }
  std::vector<double> X;
  if (int err = gather_columns(cols, n, k, X)) {
    return err;
  }
  return careful_fit(y, X.data(), n, k, res);
}

int ols_pinv_columns(const double *const *cols, int n, int k, const OlsResult &res,
                     std::vector<double> &pt, std::vector<double> &h) {
  int cpos = -1;
  std::vector<int> sc;
  bool done = false;
  if (int err = pinv_prepare(Columns{nullptr, cols, n}, n, k, res, cpos, sc, pt, h, done);
      err || done) {
    return err;
  }
  std::vector<double> X;
  if (int err = gather_columns(cols, n, k, X)) {
    return err;
  }
  return ols_pinv(X.data(), n, k, res, pt, h);
}
