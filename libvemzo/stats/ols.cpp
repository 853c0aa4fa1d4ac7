// Ordinary least squares by Householder QR with column pivoting (Eigen) on
// unit-length columns, refitted in long double when ill-conditioned; fit
// statistics and HC0-HC3 covariance.

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/ols.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// |R_jj| of a unit-length column at or below this is exact collinearity.
constexpr double COLLINEAR_TOL = 1e-11;
// When the first-order error bound of the double-precision solution exceeds
// this, the fit is repeated in long double.
constexpr double REFIT_ERROR = 1e-13;

template <typename T> using Mat = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
template <typename T> using Vec = Eigen::Matrix<T, Eigen::Dynamic, 1>;

inline double xat(const double *X, int n, int t, int j) {
  return X[t + static_cast<size_t>(j) * n];
}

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
// columns by pivoted QR in precision T; rcond gets min |R_jj| / |R_11| and
// errbound the perturbation bound eps kappa (1 + kappa |r| / (|A| |b|)) of
// the least-squares solution (Golub and Van Loan, sec. 5.3), with kappa the
// Frobenius condition number of R.
template <typename T>
void qr_solve(const Mat<T> &A, const std::vector<long double> &y, int n,
              std::vector<long double> &b, std::vector<long double> &ainv, double &rcond,
              double &errbound) {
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

  long double kappa = static_cast<long double>(R.norm()) * static_cast<long double>(Rinv.norm());
  long double rnorm = (n > r) ? static_cast<long double>(qty.tail(n - r).norm()) : 0.0L;
  long double bnorm = static_cast<long double>(bs.norm());
  long double rho = (bnorm > 0) ? rnorm / (std::sqrt(static_cast<long double>(r)) * bnorm) : 0.0L;
  long double eps = std::numeric_limits<T>::epsilon();
  errbound = static_cast<double>(eps * kappa * (1 + kappa * rho));
  if (!std::isfinite(errbound)) {
    errbound = INFINITY;
  }

  b.resize(r);
  ainv.resize(static_cast<size_t>(r) * r);
  for (int i = 0; i < r; i++) {
    b[i] = static_cast<long double>(bs(i));
    for (int j = 0; j < r; j++) {
      ainv[i + static_cast<size_t>(j) * r] = static_cast<long double>(full(i, j));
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

bool column_is_const(const double *X, int n, int j) {
  double v0 = xat(X, n, 0, j);
  if (v0 == 0) {
    return false;
  }
  for (int t = 1; t < n; t++) {
    if (xat(X, n, t, j) != v0) {
      return false;
    }
  }
  return true;
}

} // namespace

int ols_fit(const double *y, const double *X, int n, int k, OlsResult &res) {
  res = OlsResult();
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
  std::vector<long double> scale(k);
  for (int j = 0; j < k; j++) {
    long double ss = 0;
    for (int t = 0; t < n; t++) {
      double v = xat(X, n, t, j);
      if (!std::isfinite(v)) {
        vemzo_errmsg_sprintf("Missing or non-finite value in regressor %d at observation %d", j + 1,
                             t + 1);
        return E_MISSDATA;
      }
      ss += static_cast<long double>(v) * v;
    }
    scale[j] = std::sqrt(ss);
  }

  res.n = n;
  res.k = k;
  // All-zero columns go at once, and every constant column after the first.
  std::vector<int> cols;
  int const_col = -1;
  for (int j = 0; j < k; j++) {
    if (scale[j] == 0) {
      res.dropped.push_back(j);
    } else if (column_is_const(X, n, j)) {
      if (const_col < 0) {
        const_col = j;
      } else {
        res.dropped.push_back(j);
      }
    } else {
      cols.push_back(j);
    }
  }
  if (cols.empty() && const_col < 0) {
    vemzo_errmsg_set("The regressors are all zero");
    return E_SINGULAR;
  }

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
  std::vector<long double> b, ainv;
  double rcond = 1, errbound = 0;
  if (!cols.empty()) {
    bool wide = static_cast<int>(cols.size()) > rows;
    if (!wide) {
      qr_solve<double>(scaled_columns<double>(X, n, cols, center, wscale), yw, n, b, ainv, rcond,
                       errbound);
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
        qr_solve<double>(scaled_columns<double>(X, n, cols, center, wscale), yw, n, b, ainv, rcond,
                         errbound);
      }
    }
    if (!cols.empty() && errbound > REFIT_ERROR) {
      qr_solve<long double>(scaled_columns<long double>(X, n, cols, center, wscale), yw, n, b, ainv,
                            rcond, errbound);
      res.extended = 1;
    }
  }
  std::sort(res.dropped.begin(), res.dropped.end());
  res.rcond = rcond;

  const int m = static_cast<int>(cols.size()); // working (non-constant) columns
  const int r = m + (const_col >= 0 ? 1 : 0);
  res.ncoeff = r;
  res.df = n - r;
  res.has_const = const_col >= 0;
  if (res.df < 1) {
    vemzo_errmsg_sprintf("Insufficient degrees of freedom: %d observations for %d "
                         "coefficients",
                         n, r);
    return E_DF;
  }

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
  if (const_col >= 0) {
    long double v = xat(X, n, 0, const_col);
    long double mb = 0, mam = 0;
    for (int i = 0; i < m; i++) {
      mb += center[i] * beta[1 + i];
      long double am = 0;
      for (int j = 0; j < m; j++) {
        am += full[(1 + i) + static_cast<size_t>(1 + j) * r] * center[j];
      }
      mam += center[i] * am;
      full[0 + static_cast<size_t>(1 + i) * r] = full[(1 + i)] = -am / v;
    }
    beta[0] = (ybar - mb) / v;
    full[0] = (1.0L / n + mam) / (v * v);
  }
  // Report in the order of X's columns.
  std::vector<int> order;
  if (const_col >= 0) {
    order.push_back(const_col);
  }
  order.insert(order.end(), cols.begin(), cols.end());
  std::vector<int> perm(r);
  for (int i = 0; i < r; i++) {
    perm[i] = i;
  }
  std::sort(perm.begin(), perm.end(), [&](int a, int c) { return order[a] < order[c]; });
  res.kept.resize(r);
  res.coeff.resize(r);
  res.xtx_inv.resize(static_cast<size_t>(r) * r);
  std::vector<long double> bsorted(r);
  for (int i = 0; i < r; i++) {
    res.kept[i] = order[perm[i]];
    bsorted[i] = beta[perm[i]];
    res.coeff[i] = static_cast<double>(bsorted[i]);
    for (int j = 0; j < r; j++) {
      res.xtx_inv[i + static_cast<size_t>(j) * r] =
          static_cast<double>(full[perm[i] + static_cast<size_t>(perm[j]) * r]);
    }
  }
  beta.swap(bsorted);
  cols = res.kept;

  // Residuals and sums in long double.
  res.uhat.resize(n);
  res.yhat.resize(n);
  long double ess = 0, sy = 0;
  for (int t = 0; t < n; t++) {
    long double f = 0;
    for (int c = 0; c < r; c++) {
      f += beta[c] * xat(X, n, t, cols[c]);
    }
    long double u = y[t] - f;
    res.yhat[t] = static_cast<double>(f);
    res.uhat[t] = static_cast<double>(u);
    ess += u * u;
    sy += y[t];
  }
  ybar = sy / n;
  long double tss = 0, dwnum = 0, u1u = 0, u1sq = 0;
  for (int t = 0; t < n; t++) {
    long double d = y[t] - ybar;
    tss += d * d;
    if (t > 0) {
      long double du = static_cast<long double>(res.uhat[t]) - res.uhat[t - 1];
      dwnum += du * du;
      u1u += static_cast<long double>(res.uhat[t]) * res.uhat[t - 1];
      u1sq += static_cast<long double>(res.uhat[t - 1]) * res.uhat[t - 1];
    }
  }
  res.ybar = static_cast<double>(ybar);
  res.sd_y = (n > 1) ? static_cast<double>(std::sqrt(tss / (n - 1))) : NaN;
  if (!res.has_const) {
    tss = 0;
    for (int t = 0; t < n; t++) {
      tss += static_cast<long double>(y[t]) * y[t];
    }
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
  return 0;
}

namespace {

// The kept columns of X and (X'X)^-1 as Eigen matrices, for the sandwich.
bool kept_design(const double *X, int n, int k, const OlsResult &res, Mat<double> &Xk,
                 Mat<double> &A) {
  const int r = res.ncoeff;
  if (X == nullptr || n != res.n || k != res.k || r < 1 ||
      res.xtx_inv.size() != static_cast<size_t>(r) * r ||
      res.uhat.size() != static_cast<size_t>(n)) {
    vemzo_errmsg_set("The regression result does not match the data");
    return false;
  }
  Xk.resize(n, r);
  for (int c = 0; c < r; c++) {
    Xk.col(c) = Eigen::Map<const Vec<double>>(X + static_cast<size_t>(res.kept[c]) * n, n);
  }
  A = Eigen::Map<const Mat<double>>(res.xtx_inv.data(), r, r);
  return true;
}

} // namespace

int ols_leverage(const double *X, int n, int k, const OlsResult &res, std::vector<double> &h) {
  Mat<double> Xk, A;
  if (!kept_design(X, n, k, res, Xk, A)) {
    return E_INVARG;
  }
  Mat<double> Z = Xk * A;
  h.resize(n);
  Eigen::Map<Vec<double>>(h.data(), n) = Z.cwiseProduct(Xk).rowwise().sum();
  return 0;
}

int ols_hc_vcv(const double *X, int n, int k, const OlsResult &res, int variant,
               std::vector<double> &vcv) {
  if (variant < 0 || variant > 3) {
    vemzo_errmsg_sprintf("Unknown HC covariance variant %d", variant);
    return E_INVARG;
  }
  Mat<double> Xk, A;
  if (!kept_design(X, n, k, res, Xk, A)) {
    return E_INVARG;
  }
  const int r = res.ncoeff;
  Vec<double> h;
  if (variant >= 2) {
    h = (Xk * A).cwiseProduct(Xk).rowwise().sum();
  }
  // Weights: the squared residuals, adjusted by the leverages for HC2/HC3.
  Vec<double> w(n);
  for (int t = 0; t < n; t++) {
    double u2 = res.uhat[t] * res.uhat[t];
    if (variant >= 2) {
      double m = 1 - h(t);
      if (m <= 1e-10) {
        w(t) = 0; // leverage 1: the residual is zero by construction
        continue;
      }
      u2 = (variant == 2) ? u2 / m : u2 / (m * m);
    }
    w(t) = u2;
  }
  Mat<double> meat = Xk.transpose() * (Xk.array().colwise() * w.array()).matrix();
  Mat<double> V = A * meat * A;
  if (variant == 1) {
    V *= static_cast<double>(n) / res.df;
  }
  vcv.resize(static_cast<size_t>(r) * r);
  Eigen::Map<Mat<double>>(vcv.data(), r, r) = V;
  return 0;
}
