// Time-series filters of the generator: Hodrick-Prescott, Baxter-King,
// Butterworth, polynomial trends, fractional differences, moving averages;
// and the kernel density estimate.
#include "libvemzo/genr/genr_eval.h"

#include <vemzo/errors.h>
#include <vemzo/sample.h>
#include <vemzo/statistics.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include <Eigen/Sparse>

namespace genr {

namespace {

// The span of sample observations a filter runs over: missing values are
// trimmed at both ends; a missing value inside is an error.
void filter_span(const Ctx &c, const double *x, const char *fname, int *a, int *b, int min_obs) {
  need_data(c);
  *a = c.t1;
  *b = c.t2;
  if (series_adjust_sample(x, a, b) != 0)
    fail(E_MISSDATA, "%s: the series has no valid values", fname);
  for (int t = *a; t <= *b; t++)
    if (std::isnan(x[t]))
      fail(E_MISSDATA, "%s: missing values inside the sample", fname);
  if (*b - *a + 1 < min_obs)
    fail(E_TOOFEW, "%s: too few observations", fname);
}

const double *series_arg(const Value &v, const char *fname) {
  if (v.type != TYPE_SERIES)
    fail(E_TYPES, "%s: a series is needed, not a %s", fname, vemzo_type_get_name(v.type));
  return v.sview;
}

double binom(int n, int k) {
  if (k < 0 || k > n)
    return 0;
  double r = 1;
  for (int i = 1; i <= k; i++)
    r = r * (n - k + i) / i;
  return r;
}

// Solves the banded positive definite system M z = rhs.
Eigen::VectorXd banded_solve(const std::vector<Eigen::Triplet<double>> &trip, int m,
                             const Eigen::VectorXd &rhs, const char *fname) {
  Eigen::SparseMatrix<double> M(m, m);
  M.setFromTriplets(trip.begin(), trip.end());
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(M);
  if (solver.info() != Eigen::Success)
    fail(E_NOCONV, "%s: the filter's system could not be solved", fname);
  Eigen::VectorXd z = solver.solve(rhs);
  if (solver.info() != Eigen::Success)
    fail(E_NOCONV, "%s: the filter's system could not be solved", fname);
  return z;
}

// The cycle y - Q (w Sigma + Q'Q)^{-1} Q'y, where Q' takes d-th differences
// and Sigma is the banded dispersion of (1+L)^s (identity for s = 0). The HP
// filter is d = 2, s = 0, w = 1/lambda; Butterworth is d = s = n.
Eigen::VectorXd difference_filter_cycle(const Eigen::VectorXd &y, int d, int s, double w,
                                        const char *fname) {
  int T = (int)y.size();
  int m = T - d;
  std::vector<double> q(d + 1); // coefficients of (1-L)^d
  for (int k = 0; k <= d; k++)
    q[k] = ((k % 2) ? -1 : 1) * binom(d, k);
  std::vector<Eigen::Triplet<double>> trip;
  // Q'Q: (Q'Q)_{ij} = sum_t q_{t-i} q_{t-j} for rows i, j of the differences.
  for (int i = 0; i < m; i++) {
    for (int j = std::max(0, i - d); j <= std::min(m - 1, i + d); j++) {
      double v = 0;
      int lag = j - i;
      for (int k = 0; k <= d; k++)
        if (k + lag >= 0 && k + lag <= d)
          v += q[k] * q[k + lag];
      if (std::abs(lag) <= s)
        v += w * binom(2 * s, s + lag);
      trip.emplace_back(i, j, v);
    }
  }
  Eigen::VectorXd qy(m);
  for (int i = 0; i < m; i++) {
    double v = 0;
    for (int k = 0; k <= d; k++)
      v += q[k] * y[i + d - k];
    qy[i] = v;
  }
  Eigen::VectorXd z = banded_solve(trip, m, qy, fname);
  Eigen::VectorXd cyc = Eigen::VectorXd::Zero(T);
  for (int i = 0; i < m; i++)
    for (int k = 0; k <= d; k++)
      cyc[i + d - k] += q[k] * z[i];
  return cyc;
}

} // namespace

// hpfilt(y [, lambda [, onesided]]): the cyclical part of y by the
// Hodrick-Prescott filter, lambda 100 times the squared periodicity by
// default. One-sided, the trend at t is the end point of the two-sided trend
// of the observations up to t (so no later data are used).
Value fn_hpfilt(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "hpfilt");
  need_data(c);
  double pd = c.d->frequency > 0 ? c.d->frequency : 1;
  double lambda = a.size() > 1 ? to_scalar(a[1], "hpfilt") : 100 * pd * pd;
  if (!(lambda > 0))
    fail(E_INVARG, "hpfilt: lambda must be positive");
  bool onesided = a.size() > 2 && to_scalar(a[2], "hpfilt") != 0;
  int t0, t1;
  filter_span(c, x, "hpfilt", &t0, &t1, 4);
  auto s = new_series(c);
  if (onesided) {
    for (int t = t0; t <= t1; t++) {
      if (t - t0 < 2) {
        (*s)[t] = 0; // up to two points the trend is the data
        continue;
      }
      Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(x + t0, t - t0 + 1);
      (*s)[t] = difference_filter_cycle(y, 2, 0, 1.0 / lambda, "hpfilt")[t - t0];
    }
    return Value::series(s);
  }
  Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(x + t0, t1 - t0 + 1);
  // (I + lambda K'K) tau = y, so y - tau = K'(lambda^-1 I + KK')^-1 K y.
  Eigen::VectorXd cyc = difference_filter_cycle(y, 2, 0, 1.0 / lambda, "hpfilt");
  for (int t = t0; t <= t1; t++)
    (*s)[t] = cyc[t - t0];
  return Value::series(s);
}

// bwfilt(y, n, omega): the trend of y by the Butterworth low-pass filter of
// order n with cut-off omega degrees (gain 1/2 there).
Value fn_bwfilt(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "bwfilt");
  double n = a.size() > 1 ? to_scalar(a[1], "bwfilt") : 8;
  double deg = a.size() > 2 ? to_scalar(a[2], "bwfilt") : 67;
  if (n != std::floor(n) || n < 1 || n > 20)
    fail(E_INVARG, "bwfilt: the order must be 1 to 20");
  if (!(deg > 0 && deg < 180))
    fail(E_INVARG, "bwfilt: the cut-off must lie between 0 and 180 degrees");
  int t0, t1;
  filter_span(c, x, "bwfilt", &t0, &t1, (int)n + 2);
  double wc = deg * M_PI / 180.0;
  double w = std::pow(std::tan(wc / 2), 2 * n); // 1/lambda
  Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(x + t0, t1 - t0 + 1);
  Eigen::VectorXd cyc = difference_filter_cycle(y, (int)n, (int)n, w, "bwfilt");
  auto s = new_series(c);
  for (int t = t0; t <= t1; t++)
    (*s)[t] = y[t - t0] - cyc[t - t0];
  return Value::series(s);
}

// bkfilt(y [, f1, f2, k]): the Baxter-King band-pass component for periods
// f1 to f2 with k leads and lags (defaults by periodicity); the first and
// last k observations are missing.
Value fn_bkfilt(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "bkfilt");
  need_data(c);
  int lo, hi;
  get_bkbp_periods(c.d, &lo, &hi);
  double f1 = lo, f2 = hi;
  double kk = get_bkbp_k(c.d);
  if (a.size() > 1)
    f1 = to_scalar(a[1], "bkfilt");
  if (a.size() > 2)
    f2 = to_scalar(a[2], "bkfilt");
  if (a.size() > 3)
    kk = to_scalar(a[3], "bkfilt");
  if (!(f1 >= 2 && f2 > f1) || kk != std::floor(kk) || kk < 1 || kk > 1e6)
    fail(E_INVARG, "bkfilt: invalid periods or order");
  int k = (int)kk;
  int t0, t1;
  filter_span(c, x, "bkfilt", &t0, &t1, 2 * k + 1);
  double w1 = 2 * M_PI / f2, w2 = 2 * M_PI / f1;
  std::vector<double> wt(k + 1);
  wt[0] = (w2 - w1) / M_PI;
  for (int j = 1; j <= k; j++)
    wt[j] = (std::sin(j * w2) - std::sin(j * w1)) / (M_PI * j);
  double sum = wt[0];
  for (int j = 1; j <= k; j++)
    sum += 2 * wt[j];
  double adj = sum / (2 * k + 1); // the weights are made to sum to zero
  for (double &v : wt)
    v -= adj;
  auto s = new_series(c);
  for (int t = t0 + k; t <= t1 - k; t++) {
    double v = wt[0] * x[t];
    for (int j = 1; j <= k; j++)
      v += wt[j] * (x[t - j] + x[t + j]);
    (*s)[t] = v;
  }
  return Value::series(s);
}

// kdensity(x, scale, control): kernel density estimate of series x over the
// sample, a 200 x 2 matrix of (x, f(x)) rows; scale multiplies the rule-of-thumb
// bandwidth; control non-zero chooses the Epanechnikov kernel over the Gaussian.
Value fn_kdensity(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "kdensity");
  double scale = a.size() > 1 ? to_scalar(a[1], "kdensity") : 1.0;
  bool epa = a.size() > 2 && to_scalar(a[2], "kdensity") != 0;
  need_data(c);
  int err = 0;
  Matrix *m =
      kernel_density_matrix(x + c.t1, c.t2 - c.t1 + 1, scale, epa ? vemzo_opt('O') : 0, &err);
  if (m == nullptr) {
    std::string msg = errmsg_get_with_default(err);
    fail(err ? err : E_DATA, "kdensity: %s", msg.c_str());
  }
  Eigen::MatrixXd e = Eigen::Map<Eigen::MatrixXd>(m->val, m->rows, m->cols);
  vemzo_matrix_free(m);
  return matrix_value(e);
}

// Fitted values over t1..t2 of the polynomial trend of order q fitted by
// least squares to the observations obs (weights w, one per observation, or
// none for ordinary least squares), written to out[t1..t2].
static void fit_poly_trend(const double *x, const std::vector<int> &obs, const double *w, int q,
                           int t1, int t2, double *out) {
  // Time rescaled to [-1, 1] keeps the powers well conditioned.
  double mid = (t1 + t2) / 2.0, half = std::max(1.0, (t2 - t1) / 2.0);
  auto power = [&](int t, int j) { return std::pow((t - mid) / half, j); };
  Eigen::MatrixXd X(obs.size(), q + 1);
  Eigen::VectorXd y(obs.size());
  for (size_t i = 0; i < obs.size(); i++) {
    double r = w ? std::sqrt(w[i]) : 1.0;
    for (int j = 0; j <= q; j++)
      X(i, j) = r * power(obs[i], j);
    y[i] = r * x[obs[i]];
  }
  Eigen::VectorXd b = X.colPivHouseholderQr().solve(y);
  for (int t = t1; t <= t2; t++) {
    double v = 0;
    for (int j = 0; j <= q; j++)
      v += b[j] * power(t, j);
    out[t] = v;
  }
}

// polyfit(y, q): fitted values of a polynomial trend of order q by least squares.
Value fn_polyfit(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "polyfit");
  double qd = to_scalar(a[1], "polyfit");
  if (qd != std::floor(qd) || qd < 0 || qd > 20)
    fail(E_INVARG, "polyfit: invalid order %g", qd);
  int q = (int)qd;
  need_data(c);
  std::vector<int> obs;
  for (int t = c.t1; t <= c.t2; t++)
    if (!std::isnan(x[t]))
      obs.push_back(t);
  if ((int)obs.size() <= q)
    fail(E_DF, "polyfit: too few observations for order %d", q);
  auto s = new_series(c);
  fit_poly_trend(x, obs, nullptr, q, c.t1, c.t2, s->data());
  return Value::series(s);
}

// fracdiff(y, d): (1 - L)^d y over the sample, the expansion starting at the
// first valid observation.
Value fn_fracdiff(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "fracdiff");
  double d = to_scalar(a[1], "fracdiff");
  if (std::isnan(d))
    fail(E_INVARG, "fracdiff: d is missing");
  int t0, t1;
  filter_span(c, x, "fracdiff", &t0, &t1, 1);
  int n = t1 - t0 + 1;
  std::vector<double> psi(n);
  psi[0] = 1;
  for (int k = 1; k < n; k++)
    psi[k] = psi[k - 1] * (k - 1 - d) / k;
  auto s = new_series(c);
  for (int t = t0; t <= t1; t++) {
    double v = 0;
    for (int k = 0; k <= t - t0; k++)
      v += psi[k] * x[t - k];
    (*s)[t] = v;
  }
  return Value::series(s);
}

// movavg(x, p [, control]): for p >= 1 the mean of the last p values (or,
// when control is non-zero, centred on t: p values for odd p, the 2 x p
// average for even p); for 0 < p < 1 the
// exponential average s_t = p x_t + (1-p) s_{t-1}, where s before the sample
// is the mean of its first control values (control 0 or absent: the average
// starts at the first value).
Value fn_movavg(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "movavg");
  double p = to_scalar(a[1], "movavg");
  double control = a.size() > 2 ? to_scalar(a[2], "movavg") : 0;
  bool centred = control != 0;
  need_data(c);
  auto s = new_series(c);
  if (p > 0 && p < 1) {
    if (control != std::floor(control) || control < 0 || control > c.t2 - c.t1 + 1)
      fail(E_INVARG, "movavg: invalid number of initial observations %g", control);
    double prev = NAN;
    if (control >= 1) {
      prev = 0;
      for (int t = c.t1; t < c.t1 + (int)control; t++)
        prev += x[t] / control;
    }
    for (int t = c.t1; t <= c.t2; t++) {
      prev = std::isnan(prev) ? x[t] : p * x[t] + (1 - p) * prev;
      (*s)[t] = prev;
    }
    return Value::series(s);
  }
  if (p != std::floor(p) || p < 1 || p > c.n)
    fail(E_INVARG, "movavg: invalid length %g", p);
  int k = (int)p;
  // A centred average of even length k is the mean of the two k-period
  // averages around t (the 2 x k average: half weights at both ends), as a
  // centred quarterly or monthly average must be.
  bool even = centred && k % 2 == 0;
  int back = centred ? k / 2 : k - 1;
  int fwd = centred ? k / 2 : 0;
  if (centred && !even) {
    back = (k - 1) / 2;
    fwd = back;
  }
  for (int t = c.t1; t <= c.t2; t++) {
    if (t - back < 0 || t + fwd >= c.n)
      continue;
    double v = 0;
    for (int j = t - back; j <= t + fwd; j++)
      v += (even && (j == t - back || j == t + fwd)) ? x[j] / 2 : x[j];
    (*s)[t] = na_fix(v / k);
  }
  return Value::series(s);
}

} // namespace genr

int get_bkbp_k(const Dataset *dset) {
  int pd = dset ? dset->frequency : 1;
  return pd == 4 ? 12 : pd == 12 ? 36 : 3;
}

void get_bkbp_periods(const Dataset *dset, int *lower, int *upper) {
  int pd = dset ? dset->frequency : 1;
  *lower = pd == 4 ? 6 : pd == 12 ? 18 : 2;
  *upper = pd == 4 ? 32 : pd == 12 ? 96 : 8;
}

namespace {

template <typename F> Matrix *gain_matrix(F gain) {
  const int n = 181;
  Matrix *m = vemzo_matrix_alloc(n, 2);
  if (!m)
    return nullptr;
  for (int i = 0; i < n; i++) {
    double w = M_PI * i / (n - 1);
    m->val[i] = w;
    m->val[n + i] = gain(w);
  }
  return m;
}

} // namespace

int poly_weights(double *w, int T, double wmax, double midfrac, unsigned scheme) {
  if (!w || T < 1 || !(wmax >= 1) || !(midfrac >= 0 && midfrac <= 1)) {
    vemzo_errmsg_set("polynomial weights: the maximum weight must be at least 1 and the central "
                     "fraction from 0 to 1");
    return E_INVARG;
  }
  if (scheme != POLY_WEIGHTS_UNIFORM && scheme != POLY_WEIGHTS_QUADRATIC &&
      scheme != POLY_WEIGHTS_COSINE && scheme != POLY_WEIGHTS_STEPS) {
    vemzo_errmsg_sprintf("polynomial weights: unknown weighting scheme %u", scheme);
    return E_INVARG;
  }
  for (int t = 0; t < T; t++) {
    // distance from the middle of the sample: 0 there, 1 at either end
    double s = T > 1 ? std::fabs(2.0 * t / (T - 1) - 1.0) : 0.0;
    double u = s <= midfrac || midfrac >= 1 ? 0.0 : (s - midfrac) / (1 - midfrac);
    double rise = scheme == POLY_WEIGHTS_QUADRATIC ? u * u
                  : scheme == POLY_WEIGHTS_COSINE  ? (1 - std::cos(M_PI * u)) / 2
                  : scheme == POLY_WEIGHTS_STEPS   ? (u > 0 ? 1.0 : 0.0)
                                                   : 0.0;
    w[t] = 1 + (wmax - 1) * rise;
  }
  return 0;
}

int weighted_poly_trend(const double *x, double *out, const Dataset *dset, int order,
                        unsigned scheme, double wmax, double midfrac) {
  if (!x || !out || !dset || dset->obs_count <= 0) {
    vemzo_errmsg_set("polynomial trend: no data");
    return E_NODATA;
  }
  if (order < 0 || order > 20) {
    vemzo_errmsg_sprintf("polynomial trend: invalid order %d", order);
    return E_INVARG;
  }
  int t1 = dset->sample_first, t2 = dset->sample_last;
  if (series_adjust_sample(x, &t1, &t2) != 0) {
    vemzo_errmsg_set("polynomial trend: the series has no valid values");
    return E_MISSDATA;
  }
  std::vector<int> obs;
  for (int t = t1; t <= t2; t++) {
    if (std::isnan(x[t])) {
      vemzo_errmsg_set("polynomial trend: missing values inside the sample");
      return E_MISSDATA;
    }
    obs.push_back(t);
  }
  int T = (int)obs.size();
  if (T <= order) {
    vemzo_errmsg_sprintf("polynomial trend: too few observations for order %d", order);
    return E_DF;
  }
  std::vector<double> w(T);
  if (int err = poly_weights(w.data(), T, wmax, midfrac, scheme))
    return err;
  genr::fit_poly_trend(x, obs, w.data(), order, t1, t2, out);
  return 0;
}

Matrix *hp_gain(double lambda, int hipass) {
  if (!(lambda > 0))
    return nullptr;
  return gain_matrix([&](double w) {
    double g = 1.0 / (1.0 + 4.0 * lambda * std::pow(1.0 - std::cos(w), 2));
    return hipass ? 1.0 - g : g;
  });
}

Matrix *butterworth_gain(int n, double wc, int hipass) {
  if (n < 1 || !(wc > 0 && wc < M_PI))
    return nullptr;
  double tc = std::tan(wc / 2);
  return gain_matrix([&](double w) {
    // at w = pi tan is infinite and the low-pass gain 0
    double g = w >= M_PI ? 0.0 : 1.0 / (1.0 + std::pow(std::tan(w / 2) / tc, 2 * n));
    return hipass ? 1.0 - g : g;
  });
}
