// The Levin-Lin-Chu panel unit-root test: a pooled Dickey-Fuller regression
// on the residuals of unit-by-unit regressions, each normalised by the unit's
// own error variance, with the bias and variance adjustments of Levin, Lin and
// Chu (2002) that make the t-ratio standard normal under the null.
#include "libvemzo/stats/tsa_common.h"

#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/ols.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/tsa.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr OptionFlags OPT_N = vemzo_opt('N');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_T = vemzo_opt('T');
constexpr OptionFlags OPT_V = vemzo_opt('V');

// Levin, Lin and Chu (2002), "Unit root tests in panel data: asymptotic and
// finite-sample properties", Journal of Econometrics 108, Table 2: the mean
// and standard-deviation adjustments by the number of periods T for the
// models without deterministic terms, with a constant, and with a constant
// and trend; the last row is the limit as T grows.
struct LlcRow {
  double T;
  double mu[3], sigma[3];
};

const LlcRow llc_table[] = {
    {25, {0.004, -0.554, -0.703}, {1.049, 0.919, 1.003}},
    {30, {0.003, -0.546, -0.674}, {1.035, 0.889, 0.949}},
    {35, {0.002, -0.541, -0.653}, {1.027, 0.867, 0.906}},
    {40, {0.002, -0.537, -0.637}, {1.021, 0.850, 0.871}},
    {45, {0.001, -0.533, -0.624}, {1.017, 0.837, 0.842}},
    {50, {0.001, -0.531, -0.614}, {1.014, 0.826, 0.818}},
    {60, {0.001, -0.527, -0.598}, {1.011, 0.810, 0.780}},
    {70, {0.000, -0.524, -0.587}, {1.008, 0.798, 0.751}},
    {80, {0.000, -0.521, -0.578}, {1.007, 0.789, 0.728}},
    {90, {0.000, -0.520, -0.571}, {1.006, 0.782, 0.710}},
    {100, {0.000, -0.518, -0.566}, {1.005, 0.776, 0.695}},
    {250, {0.000, -0.509, -0.533}, {1.001, 0.742, 0.603}},
    {INFINITY, {0.000, -0.500, -0.500}, {1.000, 0.707, 0.500}},
};

constexpr int llc_rows = sizeof llc_table / sizeof llc_table[0];

} // namespace

int levin_lin_adjustment(double T, int dcase, double *mu, double *sigma) {
  if (dcase < 0 || dcase > 2 || !(T >= llc_table[0].T)) {
    vemzo_errmsg_set("levinlin: the adjustment factors start at 25 periods per unit");
    return E_INVARG;
  }
  int i = 0;
  while (i + 1 < llc_rows && llc_table[i + 1].T <= T)
    i++;
  if (i + 1 == llc_rows) {
    *mu = llc_table[i].mu[dcase];
    *sigma = llc_table[i].sigma[dcase];
    return 0;
  }
  const LlcRow &a = llc_table[i], &b = llc_table[i + 1];
  // linear in T inside the table; between its last row and the limit,
  // linear in 1/T (which reaches the limit at 1/T = 0)
  double w = std::isinf(b.T) ? 1 - a.T / T : (T - a.T) / (b.T - a.T);
  *mu = a.mu[dcase] + w * (b.mu[dcase] - a.mu[dcase]);
  *sigma = a.sigma[dcase] + w * (b.sigma[dcase] - a.sigma[dcase]);
  return 0;
}

namespace {

// What one unit gives the pooled regression.
struct LlcUnit {
  int unit = 0;       // 1-based unit number
  int T = 0;          // periods used
  int lags = 0;       // lagged differences
  int m = 0;          // observations of the unit regressions (T - lags - 1)
  int K = 0;          // Bartlett truncation lag
  double delta = NAN; // the unit's own Dickey-Fuller coefficient
  double tratio = NAN;
  double s2 = NAN;  // short-run variance: sum of squared residuals / m
  double lrv = NAN; // long-run variance of the (detrended) differences
  double A = 0, B = 0, C = 0;
};

// Residuals of y on the columns of Z (n rows each); y itself without columns.
int residuals_on(const std::vector<double> &y, const std::vector<double> &Z, int n, int k,
                 std::vector<double> *out) {
  if (k == 0) {
    *out = y;
    return 0;
  }
  OlsResult r;
  int err = ols_fit(y.data(), Z.data(), n, k, r);
  if (err)
    return err;
  if (!r.dropped.empty()) {
    vemzo_errmsg_set("levinlin: the regressors of a unit are collinear");
    return E_SINGULAR;
  }
  *out = r.uhat;
  return 0;
}

// Bartlett-weighted variance of x (divisor n) with K lags.
double bartlett_lrv(const std::vector<double> &x, int K) {
  int n = (int)x.size();
  double s = 0;
  for (double v : x)
    s += v * v;
  s /= n;
  for (int L = 1; L <= K && L < n; L++) {
    double g = 0;
    for (int t = L; t < n; t++)
      g += x[t] * x[t - L];
    s += 2 * (1.0 - L / (K + 1.0)) * g / n;
  }
  return s;
}

int unit_regressions(const std::vector<double> &y, int dcase, LlcUnit &u) {
  int T = (int)y.size(), p = u.lags;
  int m = T - p - 1;
  int kz = p + (dcase >= 1) + (dcase >= 2);
  if (m < kz + 3) {
    vemzo_errmsg_sprintf("levinlin: unit %d has too few observations (%d) for lag order %d", u.unit,
                         T, p);
    return E_TOOFEW;
  }
  std::vector<double> dy(T - 1);
  for (int t = 1; t < T; t++)
    dy[t - 1] = y[t] - y[t - 1];
  // observation i of the regressions is period p + 1 + i
  std::vector<double> dep(m), lag(m), Z((size_t)m * kz);
  for (int i = 0; i < m; i++) {
    int t = p + 1 + i;
    dep[i] = y[t] - y[t - 1];
    lag[i] = y[t - 1];
    for (int j = 1; j <= p; j++)
      Z[(size_t)(j - 1) * m + i] = y[t - j] - y[t - j - 1];
    if (dcase >= 1)
      Z[(size_t)p * m + i] = 1.0;
    if (dcase >= 2)
      Z[(size_t)(p + 1) * m + i] = i + 1;
  }
  std::vector<double> e, v;
  int err = residuals_on(dep, Z, m, kz, &e);
  if (!err)
    err = residuals_on(lag, Z, m, kz, &v);
  if (err)
    return err;
  double ev = 0, vv = 0;
  for (int i = 0; i < m; i++) {
    ev += e[i] * v[i];
    vv += v[i] * v[i];
  }
  if (!(vv > 0)) {
    vemzo_errmsg_sprintf("levinlin: the lagged level of unit %d does not vary", u.unit);
    return E_DATA;
  }
  double d = ev / vv, ssr = 0;
  for (int i = 0; i < m; i++)
    ssr += (e[i] - d * v[i]) * (e[i] - d * v[i]);
  if (!(ssr > 0)) {
    vemzo_errmsg_sprintf("levinlin: the regression of unit %d fits exactly", u.unit);
    return E_DATA;
  }
  u.T = T;
  u.m = m;
  u.delta = d;
  u.s2 = ssr / m;
  // the usual Dickey-Fuller t-ratio, with the regression's degrees of freedom
  u.tratio = d / std::sqrt(ssr / (m - kz - 1) / vv);
  // the long-run variance of the differences, cleared of the deterministic
  // terms the model allows for
  std::vector<double> x = dy;
  if (dcase >= 1) {
    int n = (int)x.size();
    std::vector<double> D((size_t)n * dcase, 1.0);
    for (int t = 0; dcase >= 2 && t < n; t++)
      D[n + t] = t + 1;
    if ((err = residuals_on(dy, D, n, dcase, &x)))
      return err;
  }
  u.K = (int)std::lround(3.21 * std::cbrt((double)T));
  u.lrv = bartlett_lrv(x, u.K);
  double cc = 0;
  for (int i = 0; i < m; i++)
    cc += e[i] * e[i];
  u.A = ev / u.s2;
  u.B = vv / u.s2;
  u.C = cc / u.s2;
  return 0;
}

const char *llc_case_phrase(int dcase) {
  static const char *p[] = {"test without constant", "test with constant",
                            "with constant and trend"};
  return p[dcase];
}

} // namespace

int levin_lin_test(int v, const int *orders, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  if (!dset || !dset->values || dset->obs_count <= 0) {
    vemzo_errmsg_set("levinlin: no dataset is in place");
    return E_NODATA;
  }
  if (!dataset_is_panel(dset)) {
    vemzo_errmsg_set("levinlin: this test needs panel data");
    return E_PDWRONG;
  }
  if (v <= 0 || v >= dset->series_count) {
    vemzo_errmsg_set("levinlin: a series is needed");
    return E_DATA;
  }
  if ((opt & OPT_N) && (opt & OPT_T)) {
    vemzo_errmsg_set("levinlin: --nc and --ct cannot go together");
    return E_BADCOMBO;
  }
  int dcase = (opt & OPT_N) ? 0 : (opt & OPT_T) ? 2 : 1;
  int pd = panel_periods(dset), nunits = panel_units(dset);
  // the units the sample reaches
  int u1 = dset->sample_first / pd, u2 = dset->sample_last / pd;
  int nsample = u2 - u1 + 1;
  if (!orders || orders[0] < 1 || (orders[0] != 1 && orders[0] != nsample)) {
    vemzo_errmsg_sprintf("levinlin: give one lag order or one for each of the %d units", nsample);
    return E_ARGS;
  }
  for (int i = 1; i <= orders[0]; i++)
    if (orders[i] < 0) {
      vemzo_errmsg_set("levinlin: a lag order must not be negative");
      return E_INVARG;
    }
  const char *name = dset->series_names[v];
  const double *x = dset->values[v];
  std::vector<LlcUnit> units;
  int skipped = 0;
  for (int i = u1; i <= u2 && i < nunits; i++) {
    int a = std::max(i * pd, dset->sample_first), b = std::min(i * pd + pd - 1, dset->sample_last);
    while (a <= b && std::isnan(x[a]))
      a++;
    while (b >= a && std::isnan(x[b]))
      b--;
    if (a > b) {
      skipped++;
      continue;
    }
    for (int t = a; t <= b; t++)
      if (!std::isfinite(x[t])) {
        vemzo_errmsg_sprintf("levinlin: %s has missing values inside the sample of unit %d", name,
                             i + 1);
        return E_MISSDATA;
      }
    bool varies = false;
    for (int t = a + 1; t <= b && !varies; t++)
      varies = x[t] != x[a];
    if (!varies) {
      vemzo_errmsg_sprintf("levinlin: %s is a constant in unit %d", name, i + 1);
      return E_DATA;
    }
    LlcUnit u;
    u.unit = i + 1;
    u.lags = orders[0] == 1 ? orders[1] : orders[1 + i - u1];
    std::vector<double> y(x + a, x + b + 1);
    if (int err = unit_regressions(y, dcase, u))
      return err;
    units.push_back(u);
  }
  int N = (int)units.size();
  if (N < 2) {
    vemzo_errmsg_sprintf("levinlin: %s has observations for %d unit%s; at least 2 are needed", name,
                         N, N == 1 ? "" : "s");
    return E_TOOFEW;
  }
  double A = 0, B = 0, C = 0, S = 0, Tbar = 0, pbar = 0;
  int NT = 0, kmin = units[0].K, kmax = units[0].K, pmin = units[0].lags, pmax = units[0].lags;
  for (const LlcUnit &u : units) {
    A += u.A;
    B += u.B;
    C += u.C;
    S += std::sqrt(u.lrv / u.s2) / N;
    Tbar += (double)u.T / N;
    pbar += (double)u.lags / N;
    NT += u.m;
    kmin = std::min(kmin, u.K);
    kmax = std::max(kmax, u.K);
    pmin = std::min(pmin, u.lags);
    pmax = std::max(pmax, u.lags);
  }
  double mu, sigma;
  if (levin_lin_adjustment(Tbar, dcase, &mu, &sigma)) {
    vemzo_errmsg_sprintf("levinlin: the adjustment factors start at 25 periods per unit; the "
                         "units of %s have %g on average",
                         name, Tbar);
    return E_TOOFEW;
  }
  double delta = A / B;
  double s2 = (C - 2 * delta * A + delta * delta * B) / NT;
  double sd = std::sqrt(s2 / B);
  double t = delta / sd;
  double tstar = (t - NT * S / s2 * sd * mu) / sigma;
  double pv = normal_cdf(tstar);
  record_test_result(tstar, pv);
  if ((opt & OPT_Q) || !prn)
    return 0;
  pprintf(prn, "\nLevin-Lin-Chu pooled ADF test for %s\n", name);
  pputs(prn, "unit-root null hypothesis: a = 1 in every unit\n");
  pprintf(prn, "   %s\n", llc_case_phrase(dcase));
  if (pmin == pmax)
    pprintf(prn, "   including %d lag%s of (1-L)%s\n", pmin, pmin == 1 ? "" : "s", name);
  else
    pprintf(prn, "   including %d to %d lags of (1-L)%s (mean %g)\n", pmin, pmax, name, pbar);
  if (kmin == kmax)
    pprintf(prn, "   Bartlett truncation at %d lags\n", kmin);
  else
    pprintf(prn, "   Bartlett truncation at %d to %d lags\n", kmin, kmax);
  pprintf(prn, "   N,T = (%d,%g)", N, Tbar);
  if (skipped)
    pprintf(prn, ", %d unit%s without observations left out", skipped, skipped == 1 ? "" : "s");
  pputc(prn, '\n');
  if (opt & OPT_V) {
    pputs(prn, "\n   unit  lags  obs        delta    t-ratio    short-run var   long-run var\n");
    for (const LlcUnit &u : units)
      pprintf(prn, "   %4d  %4d  %3d  %11.6g  %9.5g  %15.7g  %13.7g\n", u.unit, u.lags, u.m,
              u.delta, u.tratio, u.s2, u.lrv);
  }
  pprintf(prn, "\n   pooled estimate of (a - 1): %.6g\n", delta);
  pprintf(prn, "   t-ratio %.6g, mean ratio of long-run to short-run deviation %.6g\n", t, S);
  pprintf(prn, "   adjustments for T = %g: mean %.4g, standard deviation %.4g\n", Tbar, mu, sigma);
  pprintf(prn, "   adjusted t-ratio: t* = %.6g\n", tstar);
  pprintf(prn, "   asymptotic p-value (normal) %.4g\n", pv);
  return 0;
}
