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

// The Baxter-King weights w_0..w_k of the band of periods f1 to f2, made to
// sum (over the 2k + 1 symmetric taps) to zero.
std::vector<double> bk_weights(double f1, double f2, int k) {
  double w1 = 2 * M_PI / f2, w2 = 2 * M_PI / f1;
  std::vector<double> wt(k + 1);
  wt[0] = (w2 - w1) / M_PI;
  for (int j = 1; j <= k; j++)
    wt[j] = (std::sin(j * w2) - std::sin(j * w1)) / (M_PI * j);
  double sum = wt[0];
  for (int j = 1; j <= k; j++)
    sum += 2 * wt[j];
  double adj = sum / (2 * k + 1);
  for (double &v : wt)
    v -= adj;
  return wt;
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

// Where a filter's output goes: the observations t1..t2 of a full-length
// array of n values.
struct Span {
  int n, t1, t2;
};

Span dataset_span(const Dataset *dset) {
  if (dset == nullptr || dset->obs_count <= 0)
    fail(E_NODATA, "no data");
  Span s{dset->obs_count, std::max(0, dset->sample_first),
         std::min(dset->sample_last, dset->obs_count - 1)};
  return s;
}

// The sample trimmed of missing values at both ends; a missing value inside
// is an error.
void trim_span(const double *x, const char *fname, Span *sp, int min_obs) {
  if (series_adjust_sample(x, &sp->t1, &sp->t2) != 0)
    fail(E_MISSDATA, "%s: the series has no valid values", fname);
  for (int t = sp->t1; t <= sp->t2; t++)
    if (std::isnan(x[t]))
      fail(E_MISSDATA, "%s: missing values inside the sample", fname);
  if (sp->t2 - sp->t1 + 1 < min_obs)
    fail(E_TOOFEW, "%s: too few observations", fname);
}

// The Hodrick-Prescott cycle (or, with trend, x minus it). One-sided, the
// value at t is the end point of the two-sided filter of the observations up
// to t (so no later data are used).
void hp_range(const double *x, double *out, Span sp, double lambda, bool onesided, bool trend) {
  if (!(lambda > 0))
    fail(E_INVARG, "hpfilt: lambda must be positive");
  trim_span(x, "hpfilt", &sp, 4);
  if (onesided) {
    for (int t = sp.t1; t <= sp.t2; t++) {
      double cyc = 0; // up to two points the trend is the data
      if (t - sp.t1 >= 2) {
        Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(x + sp.t1, t - sp.t1 + 1);
        cyc = difference_filter_cycle(y, 2, 0, 1.0 / lambda, "hpfilt")[t - sp.t1];
      }
      out[t] = trend ? x[t] - cyc : cyc;
    }
    return;
  }
  Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(x + sp.t1, sp.t2 - sp.t1 + 1);
  // (I + lambda K'K) tau = y, so y - tau = K'(lambda^-1 I + KK')^-1 K y.
  Eigen::VectorXd cyc = difference_filter_cycle(y, 2, 0, 1.0 / lambda, "hpfilt");
  for (int t = sp.t1; t <= sp.t2; t++)
    out[t] = trend ? x[t] - cyc[t - sp.t1] : cyc[t - sp.t1];
}

// The Butterworth low-pass trend of order n, cut-off deg degrees (gain 1/2 there).
void bw_range(const double *x, double *out, Span sp, double n, double deg) {
  if (n != std::floor(n) || n < 1 || n > 20)
    fail(E_INVARG, "bwfilt: the order must be 1 to 20");
  if (!(deg > 0 && deg < 180))
    fail(E_INVARG, "bwfilt: the cut-off must lie between 0 and 180 degrees");
  trim_span(x, "bwfilt", &sp, (int)n + 2);
  double wc = deg * M_PI / 180.0;
  double w = std::pow(std::tan(wc / 2), 2 * n); // 1/lambda
  Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(x + sp.t1, sp.t2 - sp.t1 + 1);
  Eigen::VectorXd cyc = difference_filter_cycle(y, (int)n, (int)n, w, "bwfilt");
  for (int t = sp.t1; t <= sp.t2; t++)
    out[t] = x[t] - cyc[t - sp.t1];
}

// The Baxter-King band-pass component for periods f1 to f2 with k leads and
// lags; the first and last k observations are left missing.
void bk_range(const double *x, double *out, Span sp, double f1, double f2, double kk) {
  if (!(f1 >= 2 && f2 > f1) || kk != std::floor(kk) || kk < 1 || kk > 1e6)
    fail(E_INVARG, "bkfilt: invalid periods or order");
  int k = (int)kk;
  trim_span(x, "bkfilt", &sp, 2 * k + 1);
  std::vector<double> wt = bk_weights(f1, f2, k);
  for (int t = sp.t1 + k; t <= sp.t2 - k; t++) {
    double v = wt[0] * x[t];
    for (int j = 1; j <= k; j++)
      v += wt[j] * (x[t - j] + x[t + j]);
    out[t] = v;
  }
}

// (1 - L)^d x, the expansion starting at the first valid observation.
void fracdiff_range(const double *x, double *out, Span sp, double d) {
  if (std::isnan(d))
    fail(E_INVARG, "fracdiff: d is missing");
  trim_span(x, "fracdiff", &sp, 1);
  int n = sp.t2 - sp.t1 + 1;
  std::vector<double> psi(n);
  psi[0] = 1;
  for (int k = 1; k < n; k++)
    psi[k] = psi[k - 1] * (k - 1 - d) / k;
  for (int t = sp.t1; t <= sp.t2; t++) {
    double v = 0;
    for (int k = 0; k <= t - sp.t1; k++)
      v += psi[k] * x[t - k];
    out[t] = v;
  }
}

// The k-period moving average (centred: k values for odd k, the 2 x k
// average for even k); values outside the sample enter the windows, and a
// window reaching past the data or over a missing value gives a missing value.
void movavg_range(const double *x, double *out, Span sp, double p, bool centred) {
  if (p != std::floor(p) || p < 1 || p > sp.n)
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
  for (int t = sp.t1; t <= sp.t2; t++) {
    if (t - back < 0 || t + fwd >= sp.n)
      continue;
    double v = 0;
    for (int j = t - back; j <= t + fwd; j++)
      v += (even && (j == t - back || j == t + fwd)) ? x[j] / 2 : x[j];
    out[t] = na_fix(v / k);
  }
}

// The exponential average s_t = p x_t + (1-p) s_{t-1} over the sample
// trimmed of missing ends; s before it is init when given, else the mean of
// the first n values (n 0: of all of them). A missing value inside restarts
// the average at the next valid value.
void ema_range(const double *x, double *out, Span sp, double p, double n, double init) {
  if (!(p > 0 && p < 1))
    fail(E_INVARG, "movavg: the weight must lie between 0 and 1, not %g", p);
  if (series_adjust_sample(x, &sp.t1, &sp.t2) != 0)
    fail(E_MISSDATA, "movavg: the series has no valid values");
  int T = sp.t2 - sp.t1 + 1;
  if (n != std::floor(n) || n < 0 || n > T)
    fail(E_INVARG, "movavg: invalid number of initial observations %g", n);
  double prev = init;
  if (std::isnan(init)) {
    int m = n >= 1 ? (int)n : T;
    prev = 0;
    for (int t = sp.t1; t < sp.t1 + m; t++)
      prev += x[t] / m;
  }
  for (int t = sp.t1; t <= sp.t2; t++) {
    prev = std::isnan(prev) ? x[t] : p * x[t] + (1 - p) * prev;
    out[t] = prev;
  }
}

Span ctx_span(const Ctx &c) {
  need_data(c);
  return Span{c.n, c.t1, c.t2};
}

} // namespace

// hpfilt(y [, lambda [, onesided]]): the cyclical part of y by the
// Hodrick-Prescott filter, lambda 100 times the squared periodicity by
// default.
Value fn_hpfilt(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "hpfilt");
  Span sp = ctx_span(c);
  double pd = c.d->frequency > 0 ? c.d->frequency : 1;
  double lambda = a.size() > 1 ? to_scalar(a[1], "hpfilt") : 100 * pd * pd;
  bool onesided = a.size() > 2 && to_scalar(a[2], "hpfilt") != 0;
  auto s = new_series(c);
  hp_range(x, s->data(), sp, lambda, onesided, false);
  return Value::series(s);
}

// bwfilt(y, n, omega): the trend of y by the Butterworth low-pass filter.
Value fn_bwfilt(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "bwfilt");
  double n = a.size() > 1 ? to_scalar(a[1], "bwfilt") : 8;
  double deg = a.size() > 2 ? to_scalar(a[2], "bwfilt") : 67;
  Span sp = ctx_span(c);
  auto s = new_series(c);
  bw_range(x, s->data(), sp, n, deg);
  return Value::series(s);
}

// bkfilt(y [, f1, f2, k]): the Baxter-King band-pass component (defaults by
// periodicity).
Value fn_bkfilt(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "bkfilt");
  Span sp = ctx_span(c);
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
  auto s = new_series(c);
  bk_range(x, s->data(), sp, f1, f2, kk);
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

// The polynomial trend of order q over the sample trimmed of missing ends,
// by least squares weighted with the scheme's weights (uniform: ordinary).
static void poly_range(const double *x, double *out, Span sp, double qd, unsigned scheme,
                       double wmax, double midfrac) {
  if (qd != std::floor(qd) || qd < 0 || qd > 20)
    fail(E_INVARG, "polyfit: invalid order %g", qd);
  int q = (int)qd;
  if (series_adjust_sample(x, &sp.t1, &sp.t2) != 0)
    fail(E_MISSDATA, "polyfit: the series has no valid values");
  std::vector<int> obs;
  for (int t = sp.t1; t <= sp.t2; t++) {
    if (std::isnan(x[t]))
      fail(E_MISSDATA, "polyfit: missing values inside the sample");
    obs.push_back(t);
  }
  int T = (int)obs.size();
  if (T <= q)
    fail(E_DF, "polyfit: too few observations for order %d", q);
  std::vector<double> w(T);
  if (poly_weights(w.data(), T, wmax, midfrac, scheme) != 0) {
    std::string msg = errmsg_get_with_default(E_INVARG);
    fail(E_INVARG, "%s", msg.c_str());
  }
  fit_poly_trend(x, obs, scheme == POLY_WEIGHTS_UNIFORM ? nullptr : w.data(), q, sp.t1, sp.t2, out);
}

// The scheme named in a script: "uniform", "quadratic", "cosine" or "steps".
static unsigned poly_scheme_arg(const Value &v) {
  if (v.type != TYPE_STRING)
    fail(E_TYPES, "polyfit: the weighting scheme must be a string");
  static const struct {
    const char *name;
    unsigned code;
  } schemes[] = {{"uniform", POLY_WEIGHTS_UNIFORM},
                 {"quadratic", POLY_WEIGHTS_QUADRATIC},
                 {"cosine", POLY_WEIGHTS_COSINE},
                 {"steps", POLY_WEIGHTS_STEPS}};
  for (const auto &s : schemes)
    if (*v.str == s.name)
      return s.code;
  fail(E_INVARG, "polyfit: unknown weighting scheme \"%s\"", v.str->c_str());
}

// polyfit(y, q [, scheme, wmax, midfrac]): fitted values of a polynomial
// trend of order q by least squares, weighted when a scheme is given
// (maximum weight wmax, default 2; central fraction midfrac, default 0.4).
Value fn_polyfit(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "polyfit");
  double qd = to_scalar(a[1], "polyfit");
  unsigned scheme = a.size() > 2 ? poly_scheme_arg(a[2]) : POLY_WEIGHTS_UNIFORM;
  double wmax = a.size() > 3 ? to_scalar(a[3], "polyfit") : 2.0;
  double midfrac = a.size() > 4 ? to_scalar(a[4], "polyfit") : 0.4;
  Span sp = ctx_span(c);
  auto s = new_series(c);
  poly_range(x, s->data(), sp, qd, scheme, wmax, midfrac);
  return Value::series(s);
}

// fracdiff(y, d): (1 - L)^d y over the sample.
Value fn_fracdiff(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "fracdiff");
  double d = to_scalar(a[1], "fracdiff");
  Span sp = ctx_span(c);
  auto s = new_series(c);
  fracdiff_range(x, s->data(), sp, d);
  return Value::series(s);
}

// movavg(x, p [, control [, y0]]): for p >= 1 the mean of the last p values
// (or, when control is non-zero, centred on t: p values for odd p, the 2 x p
// average for even p); for 0 < p < 1 the exponential average
// s_t = p x_t + (1-p) s_{t-1} over the sample's valid values, where s before
// them is y0 when given, else the mean of their first control values
// (control 0 or absent: the average starts at the first value).
Value fn_movavg(Ctx &c, std::vector<Value> &a, const Node &) {
  const double *x = series_arg(a[0], "movavg");
  double p = to_scalar(a[1], "movavg");
  double control = a.size() > 2 ? to_scalar(a[2], "movavg") : 0;
  Span sp = ctx_span(c);
  auto s = new_series(c);
  if (p > 0 && p < 1) {
    double y0 = NAN;
    if (a.size() > 3) {
      y0 = to_scalar(a[3], "movavg");
      if (!std::isfinite(y0))
        fail(E_INVARG, "movavg: the starting value must be a number");
    } else if (control == 0) {
      control = 1;
    }
    ema_range(x, s->data(), sp, p, control, y0);
  } else {
    if (a.size() > 3)
      fail(E_INVARG, "movavg: a starting value needs a weight between 0 and 1");
    movavg_range(x, s->data(), sp, p, control != 0);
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

namespace {

// Runs one filter over the sample of dset: the error code with the message set
// instead of the generator's exception.
template <typename F> int run_on_sample(const Dataset *dset, const double *x, double *out, F f) {
  try {
    if (x == nullptr || out == nullptr)
      genr::fail(E_INVARG, "filter: no data");
    f(genr::dataset_span(dset));
  } catch (const genr::GenrError &e) {
    vemzo_errmsg_set(e.msg.c_str());
    return e.code;
  }
  return 0;
}

} // namespace

int weighted_poly_trend(const double *x, double *out, const Dataset *dset, int order,
                        unsigned scheme, double wmax, double midfrac) {
  return run_on_sample(dset, x, out, [&](genr::Span sp) {
    genr::poly_range(x, out, sp, order, scheme, wmax, midfrac);
  });
}

int movavg_series(const double *x, double *out, const Dataset *dset, int k, int centered) {
  return run_on_sample(dset, x, out,
                       [&](genr::Span sp) { genr::movavg_range(x, out, sp, k, centered != 0); });
}

int exponential_movavg_series(const double *x, double *out, const Dataset *dset, double weight,
                              int n, double init) {
  return run_on_sample(dset, x, out,
                       [&](genr::Span sp) { genr::ema_range(x, out, sp, weight, n, init); });
}

int hp_filter(const double *x, double *out, const Dataset *dset, double lambda, int onesided,
              int trend) {
  return run_on_sample(dset, x, out, [&](genr::Span sp) {
    genr::hp_range(x, out, sp, lambda, onesided != 0, trend != 0);
  });
}

int bkbp_filter(const double *x, double *out, const Dataset *dset, int lower, int upper, int k) {
  return run_on_sample(dset, x, out,
                       [&](genr::Span sp) { genr::bk_range(x, out, sp, lower, upper, k); });
}

int butterworth_filter(const double *x, double *out, const Dataset *dset, int order,
                       double cutoff) {
  return run_on_sample(dset, x, out,
                       [&](genr::Span sp) { genr::bw_range(x, out, sp, order, cutoff); });
}

int fracdiff_series(const double *x, double *out, const Dataset *dset, double d) {
  return run_on_sample(dset, x, out, [&](genr::Span sp) { genr::fracdiff_range(x, out, sp, d); });
}

void butterworth_pole(int k, int n, double cutoff, double *re, double *im) {
  double s = std::tan(cutoff * M_PI / 180.0 * 0.5);
  double theta = (2 * k - 1) * M_PI / (2.0 * n);
  double d = 1 + 2 * s * std::sin(theta) + s * s;
  *re = (1 - s * s) / d;
  *im = 2 * s * std::cos(theta) / d;
}

Matrix *bkbp_gain(int lower, int upper, int k) {
  if (!(lower >= 2 && upper > lower) || k < 1)
    return nullptr;
  std::vector<double> wt = genr::bk_weights(lower, upper, k);
  return gain_matrix([&](double w) {
    double g = wt[0];
    for (int j = 1; j <= k; j++)
      g += 2 * wt[j] * std::cos(j * w);
    return std::fabs(g);
  });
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
