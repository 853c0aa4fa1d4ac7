// Unit-root tests: augmented Dickey-Fuller (OLS or GLS detrending, fixed or
// tested-down lag order), KPSS, and the Engle-Granger cointegration test,
// with MacKinnon p-values and the KPSS table.
#include "libvemzo/stats/tsa_common.h"

#include <vemzo/calendar.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/ols.h>
#include <vemzo/print.h>
#include <vemzo/statistics.h>
#include <vemzo/strings.h>
#include <vemzo/tsa.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace vtsa {

// Trims NaN from both ends of the sample for series v and checks what is left. The codes run from
// no dataset, panel data and bad index to missing values, too few observations and no variation.
// With a sample of 0..9 and NaN at 0, 1 and 9, t1 is 2 and t2 is 8, which counts as 7
// observations. t1 and t2 are written only on success, so a caller must test the return value
// before using them.
int series_span(const char *who, int v, const Dataset *dset, int min_obs, bool need_variation,
                int *t1, int *t2) {
  if (!dset || !dset->values || dset->obs_count <= 0) {
    vemzo_errmsg_sprintf("%s: no dataset is in place", who);
    return E_NODATA;
  }
  if (dataset_is_panel(dset)) {
    vemzo_errmsg_sprintf("%s: this test needs a time series, not panel data", who);
    return E_PDWRONG;
  }
  if (v <= 0 || v >= dset->series_count) {
    vemzo_errmsg_sprintf("%s: a series is needed", who);
    return E_DATA;
  }
  const char *name = dset->series_names[v];
  const double *x = dset->values[v];
  int a = dset->sample_first, b = dset->sample_last;
  // If the whole sample is NaN, this loop leaves a at b + 1, the second loop does not run, and the
  // a > b test below reports it.
  while (a <= b && std::isnan(x[a]))
    a++;
  while (b >= a && std::isnan(x[b]))
    b--;
  if (a > b) {
    vemzo_errmsg_sprintf("%s: %s has no valid values in the sample", who, name);
    return E_MISSDATA;
  }
  for (int t = a; t <= b; t++) {
    // The trimming above removes only NaN, so an infinity at either end of the span, like one
    // inside it, is refused here.
    if (!std::isfinite(x[t])) {
      vemzo_errmsg_sprintf("%s: %s has missing values inside the sample", who, name);
      return E_MISSDATA;
    }
  }
  if (b - a + 1 < min_obs) {
    vemzo_errmsg_sprintf("%s: too few observations of %s (%d; at least %d are needed)", who, name,
                         b - a + 1, min_obs);
    return E_TOOFEW;
  }
  if (need_variation) {
    bool varies = false;
    // Comparing with the first value alone is enough: if no later value differs from x[a], all of
    // them are equal. The comparison is exact, with no tolerance.
    for (int t = a + 1; t <= b && !varies; t++)
      varies = x[t] != x[a];
    if (!varies) {
      vemzo_errmsg_sprintf("%s: %s is a constant", who, name);
      return E_DATA;
    }
  }
  *t1 = a;
  *t2 = b;
  return 0;
}

// Intersects the spans of several series: the latest start and the earliest end. Each series must
// first pass series_span on its own, then the overlap must also hold min_obs observations. Spans
// 0..50 and 20..90 give 20..50. The first series sets t1 and t2, so with an empty vars they keep
// what the caller put there.
int common_span(const char *who, const std::vector<int> &vars, const Dataset *dset, int min_obs,
                int *t1, int *t2) {
  for (size_t i = 0; i < vars.size(); i++) {
    int a, b;
    int err = series_span(who, vars[i], dset, min_obs, true, &a, &b);
    if (err)
      return err;
    *t1 = i == 0 ? a : std::max(*t1, a);
    *t2 = i == 0 ? b : std::min(*t2, b);
  }
  if (*t2 - *t1 + 1 < min_obs) {
    vemzo_errmsg_sprintf("%s: the series have too few observations in common", who);
    return E_TOOFEW;
  }
  return 0;
}

// Both ends are included, hence the + 1 on the end pointer: t1 = 2 and t2 = 8 give 7 values, with
// element 0 holding observation 2.
std::vector<double> span_values(int v, const Dataset *dset, int t1, int t2) {
  return std::vector<double>(dset->values[v] + t1, dset->values[v] + t2 + 1);
}

// Builds pd - 1 centred seasonal dummies for the n observations from t1, leaving out season 0 so
// that they are not collinear with a constant. With pd = 4 an entry is 0.75 in its season and
// -0.25 otherwise, so a column sums to zero over a full year. The season comes from the position
// in the dataset, so t1 must be a dataset index and not an offset into a trimmed series.
std::vector<std::vector<double>> seasonal_columns(const Dataset *dset, int t1, int n) {
  int pd = dset->frequency;
  std::vector<std::vector<double>> cols;
  if (pd < 2)
    return cols;
  for (int j = 1; j < pd; j++) {
    std::vector<double> c(n);
    for (int i = 0; i < n; i++)
      c[i] = ((t1 + i) % pd == j ? 1.0 : 0.0) - 1.0 / pd;
    cols.push_back(c);
  }
  return cols;
}

int check_seasonals(const char *who, const Dataset *dset) {
  if (dset && dset->frequency >= 2)
    return 0;
  vemzo_errmsg_sprintf("%s --seasonals: the data have no seasons (annual or undated)", who);
  return E_PDWRONG;
}

// Gives lags 1 to p, with lag k in r[k - 1]. The sums for all lags are divided by the same
// full-sample sum of squares, although lag k has only n - k products. A series without variation
// gives NAN instead of a division by zero.
std::vector<double> autocorrelations(const std::vector<double> &x, int p) {
  int n = (int)x.size();
  double mean = 0;
  for (double v : x)
    mean += v / n;
  double ss = 0;
  for (double v : x)
    ss += (v - mean) * (v - mean);
  std::vector<double> r(p);
  for (int k = 1; k <= p; k++) {
    double s = 0;
    for (int t = k; t < n; t++)
      s += (x[t] - mean) * (x[t - k] - mean);
    r[k - 1] = ss > 0 ? s / ss : NAN;
  }
  return r;
}

} // namespace vtsa

using namespace vtsa;

namespace {

// How the letters are used below: N, C, T and R choose the deterministic terms, D adds seasonal
// dummies, F differences the series, G selects GLS detrending, E tests the lag order down, U
// chooses that order on the OLS-detrended series, S skips the single-series tests of the
// cointegration procedure, Q stops printing and V prints more detail.
constexpr OptionFlags OPT_C = vemzo_opt('C');
constexpr OptionFlags OPT_D = vemzo_opt('D');
constexpr OptionFlags OPT_E = vemzo_opt('E');
constexpr OptionFlags OPT_F = vemzo_opt('F');
constexpr OptionFlags OPT_G = vemzo_opt('G');
constexpr OptionFlags OPT_N = vemzo_opt('N');
constexpr OptionFlags OPT_Q = vemzo_opt('Q');
constexpr OptionFlags OPT_R = vemzo_opt('R');
constexpr OptionFlags OPT_S = vemzo_opt('S');
constexpr OptionFlags OPT_T = vemzo_opt('T');
constexpr OptionFlags OPT_U = vemzo_opt('U');
constexpr OptionFlags OPT_V = vemzo_opt('V');

// MacKinnon (1994), "Approximate asymptotic distribution functions for
// unit-root and cointegration tests", Journal of Business and Economic
// Statistics 12, Table 3 (tau statistics): for N = 1..6 series, the
// polynomial in tau whose normal cdf is the p-value, cubic above tau* and
// quadratic below it, and the range tau_min..tau_max outside which the
// p-value is 0 or 1. Indexed [case][N - 1].
struct TauSurface {
  double tmin, tstar, tmax;
  // Coefficients of both polynomials run from the constant term upwards, the order in which
  // mackinnon_pvalue nests them.
  double small[3];
  double large[4];
};

// The outer index is the DfCase value itself, so the four blocks must stay in the order of that
// enumeration. The infinite tmax in the first row means that no finite tau is cut off to a p-value
// of 1 there.
const TauSurface tau_surfaces[4][6] = {
    {// no constant
     {-19.04, -1.04, INFINITY, {0.6344, 1.2378, 3.2496e-2}, {0.4797, 0.93557, -0.06999, 0.033066}},
     {-19.62, -1.53, 1.51, {1.9129, 1.3857, 3.5322e-2}, {1.5578, 0.8558, -0.2083, -0.033549}},
     {-21.21, -2.68, 0.86, {2.7648, 1.4502, 3.4186e-2}, {2.2268, 0.68093, -0.32362, -0.054448}},
     {-23.25, -3.09, 0.88, {3.4336, 1.4835, 3.19e-2}, {2.7654, 0.64502, -0.30811, -0.044946}},
     {-21.63, -3.07, 1.05, {4.0999, 1.5533, 3.59e-2}, {3.2684, 0.68051, -0.26778, -0.034972}},
     {-25.74, -3.77, 1.24, {4.5388, 1.5344, 2.9807e-2}, {3.7268, 0.7167, -0.23648, -0.028288}}},
    {// constant
     {-18.83, -1.61, 2.74, {2.1659, 1.4412, 3.8269e-2}, {1.7339, 0.93202, -0.12745, -0.010368}},
     {-18.86, -2.62, 0.92, {2.92, 1.5012, 3.9796e-2}, {2.1945, 0.64695, -0.29198, -0.042881}},
     {-23.48, -3.13, 0.55, {3.4699, 1.4856, 3.164e-2}, {2.5893, 0.45168, -0.36529, -0.059884}},
     {-28.07, -3.47, 0.61, {3.9673, 1.4777, 2.6315e-2}, {3.0387, 0.45452, -0.33666, -0.041921}},
     {-25.96, -3.78, 0.79, {4.5509, 1.5338, 2.9545e-2}, {3.5049, 0.52098, -0.29158, -0.033468}},
     {-23.27, -3.93, 1.0, {5.1399, 1.6036, 3.4445e-2}, {3.9489, 0.58933, -0.25359, -0.02721}}},
    {// constant and trend
     {-16.18, -2.89, 0.7, {3.2512, 1.6047, 4.9588e-2}, {2.5261, 0.61654, -0.37956, -0.060285}},
     {-21.15, -3.19, 0.63, {3.6646, 1.5419, 3.6448e-2}, {2.85, 0.5272, -0.36622, -0.051695}},
     {-25.37, -3.5, 0.71, {4.0983, 1.5173, 2.9898e-2}, {3.221, 0.5255, -0.32685, -0.041501}},
     {-26.63, -3.65, 0.93, {4.5844, 1.5338, 2.8796e-2}, {3.652, 0.59758, -0.27483, -0.032081}},
     {-26.53, -3.8, 1.19, {5.0722, 1.5634, 2.9472e-2}, {4.0712, 0.66428, -0.23464, -0.02546}},
     {-26.18, -4.36, 1.42, {5.53, 1.5914, 3.0392e-2}, {4.4735, 0.71757, -0.20681, -0.021196}}},
    {// constant, trend and trend squared
     {-17.17, -3.21, 0.54, {4.0003, 1.658, 4.8288e-2}, {3.0778, 0.49529, -0.41477, -0.059359}},
     {-21.1, -3.51, 0.79, {4.3534, 1.6016, 3.7947e-2}, {3.4713, 0.5967, -0.32507, -0.042286}},
     {-24.33, -3.81, 1.08, {4.7343, 1.5768, 3.2396e-2}, {3.8637, 0.67852, -0.26286, -0.031381}},
     {-24.03, -3.83, 1.43, {5.214, 1.6077, 3.3449e-2}, {4.2736, 0.76199, -0.21534, -0.024026}},
     {-24.33, -4.12, 3.49, {5.6481, 1.6274, 3.3455e-2}, {4.6679, 0.82618, -0.1822, -0.019147}},
     {-28.22, -4.63, 1.92, {5.9296, 1.5929, 2.8223e-2}, {5.0009, 0.83735, -0.16994, -0.016928}}}};

const char *case_phrase(DfCase c) {
  switch (c) {
  case DF_NC:
    return "test without constant";
  case DF_C:
    return "test with constant";
  case DF_CT:
    return "with constant and trend";
  default:
    return "with constant, linear and quadratic trend";
  }
}

// Indexed directly by the enumeration value, so DF_NC, DF_C, DF_CT and DF_CTT must be 0, 1, 2 and
// 3. The >= comparisons in df_regression lean on the same order.
const char *tau_name(DfCase c) {
  static const char *names[] = {"tau_nc", "tau_c", "tau_ct", "tau_ctt"};
  return names[c];
}

// None means that the given lag order is used as it stands; the others make choose_order search
// downwards from it.
enum class Crit { None, AIC, BIC, TStat };

// One Dickey-Fuller regression: (1-L)y on y(-1), the deterministic terms
// and k lagged differences, over observations first..n-1 of y.
struct DfFit {
  int k = 0;
  // Must be at least k + 1, since the longest lagged difference at t reads y[t - k - 1].
  int first = 0;
  OlsResult ols;
  // gamma is the coefficient on y(-1), that is a - 1, and tau is its t-ratio. ac1 is the first
  // autocorrelation of the residuals, shown as a check on whether enough lags are in.
  double gamma = NAN, tau = NAN, ac1 = NAN;
  // One name per regressor column, in column order; look names up through ols.kept when printing.
  std::vector<std::string> names;
};

struct DfSpec {
  DfCase dcase = DF_C;
  bool seasonals = false;
  // Needed only for the seasonal frequency, so it may stay null when seasonals is false.
  const Dataset *dset = nullptr;
  int t0 = 0; // dataset observation of y[0]
};

// Builds the regressors column by column and fits them. Two positions matter to other code: y(-1)
// comes first, so coeff[0] is gamma, and the lagged differences come last, so t_ratio.back() in
// choose_order belongs to the longest lag. With n = 10, k = 2 and first = 3 there are 7 rows, t =
// 3..9, and the second lagged difference in row 0 is y[1] - y[0].
int df_regression(const std::vector<double> &y, const DfSpec &sp, int k, int first, DfFit &fit,
                  const std::string &yname) {
  int n = (int)y.size();
  int m = n - first;
  std::vector<std::vector<double>> cols;
  std::vector<std::string> names;
  // Takes the column by value, so the scratch vector c can be refilled for the next regressor
  // after each call.
  auto add = [&](std::vector<double> c, const std::string &nm) {
    cols.push_back(std::move(c));
    names.push_back(nm);
  };
  std::vector<double> dep(m), c(m);
  for (int i = 0; i < m; i++) {
    int t = first + i;
    dep[i] = y[t] - y[t - 1];
    c[i] = y[t - 1];
  }
  add(c, yname + "_1");
  if (sp.dcase >= DF_C)
    add(std::vector<double>(m, 1.0), "const");
  if (sp.seasonals && sp.dset) {
    // Row 0 describes y[first], which is dataset observation t0 + first; passing anything else
    // would shift the seasons.
    auto s = seasonal_columns(sp.dset, sp.t0 + first, m);
    for (size_t j = 0; j < s.size(); j++)
      add(s[j], "S" + std::to_string(j + 1));
  }
  if (sp.dcase >= DF_CT) {
    // The trend is counted from the start of y and not from the first row, so a given observation
    // has the same trend value at whatever lag order.
    for (int i = 0; i < m; i++)
      c[i] = first + i + 1;
    add(c, "time");
  }
  if (sp.dcase >= DF_CTT) {
    // Dividing by n keeps the squared trend on the scale of the linear one: both end at n in the
    // last row. It rescales the coefficient but leaves its t-ratio and tau alone.
    for (int i = 0; i < m; i++)
      c[i] = std::pow(first + i + 1, 2) / n;
    add(c, "timesq");
  }
  for (int j = 1; j <= k; j++) {
    for (int i = 0; i < m; i++) {
      int t = first + i;
      c[i] = y[t - j] - y[t - j - 1];
    }
    add(c, "d_" + yname + "_" + std::to_string(j));
  }
  int kc = (int)cols.size();
  // Requires at least two residual degrees of freedom. This is the exact test, which counts the
  // deterministic terms and dummies that check_order knows nothing of.
  if (m <= kc + 1) {
    vemzo_errmsg_sprintf("adf: the sample is too short for lag order %d (%d observations)", k, n);
    return E_TOOFEW;
  }
  // The matrix is stored by columns: regressor j takes up the m entries from j * m.
  std::vector<double> X((size_t)m * kc);
  for (int j = 0; j < kc; j++)
    std::copy(cols[j].begin(), cols[j].end(), X.begin() + (size_t)j * m);
  // Clears what a former fit left behind. From here on fit changes even when the call ends in an
  // error.
  fit = DfFit();
  fit.k = k;
  fit.first = first;
  fit.names = names;
  int err = ols_fit(dep.data(), X.data(), m, kc, fit.ols);
  if (err)
    return err;
  // A dropped regressor would shift the coefficients, and coeff[0] might then no longer belong to
  // y(-1), so collinearity is an error here and is not worked around.
  if (!fit.ols.dropped.empty()) {
    vemzo_errmsg_sprintf("adf: the regressors of the test on %s are collinear", yname.c_str());
    return E_SINGULAR;
  }
  fit.gamma = fit.ols.coeff[0];
  fit.tau = fit.ols.t_ratio[0];
  auto r = autocorrelations(fit.ols.uhat, 1);
  fit.ac1 = r[0];
  return 0;
}

// A null or empty text means AIC. Case is ignored by ASCII rules whatever the locale. An unknown
// word gives Crit::None with *err set, so callers must look at err: None by itself is also the
// value for no testing down.
Crit parse_crit(const char *s, int *err) {
  *err = 0;
  if (!s || !*s || g_ascii_strcasecmp(s, "AIC") == 0)
    return Crit::AIC;
  if (g_ascii_strcasecmp(s, "BIC") == 0)
    return Crit::BIC;
  if (g_ascii_strcasecmp(s, "tstat") == 0)
    return Crit::TStat;
  vemzo_errmsg_sprintf("adf --test-down: unknown criterion '%s' (AIC, BIC or tstat)", s);
  *err = E_INVARG;
  return Crit::None;
}

const char *crit_name(Crit c, bool gls) {
  switch (c) {
  case Crit::AIC:
    return gls ? "modified AIC" : "AIC";
  case Crit::BIC:
    return gls ? "modified BIC" : "BIC";
  default:
    return "t-statistic";
  }
}

// The lag order chosen from kmax down: every order is fitted over the
// sample of the largest (so the criteria compare like with like). AIC and
// BIC are -2 lnL + c k; for the GLS test the modified criteria of Ng and
// Perron (2001); the t-statistic rule keeps the longest lag significant at
// 10 per cent (two-sided, normal).
int choose_order(const std::vector<double> &y, const DfSpec &sp, int kmax, Crit crit, bool gls,
                 const std::string &yname, int *kbest) {
  // Leaves room for kmax lags whatever k is tried. With 100 values and kmax = 4, each order is
  // fitted on the same 95 rows.
  int first = kmax + 1;
  double best = INFINITY;
  *kbest = 0;
  for (int k = kmax; k >= 0; k--) {
    DfFit f;
    int err = df_regression(y, sp, k, first, f, yname);
    if (err)
      return err;
    if (crit == Crit::TStat) {
      // The lags come last in the regression, so back() is the t-ratio of lag k. Order 0 has no
      // lag to test and is accepted when no longer one was significant.
      if (k == 0 || std::fabs(f.ols.t_ratio.back()) > 1.6448536269514722) {
        *kbest = k;
        return 0;
      }
      continue;
    }
    double m = f.ols.n;
    double val;
    // The modified criteria add a data-dependent term to k in the penalty: gamma squared times the
    // sum of squared y(-1) over s2, taken over the rows of the fit. It has to be computed again
    // for each k because gamma and s2 change with the lag order.
    if (gls) {
      double s2 = f.ols.ess / m, sy = 0;
      for (int t = first; t < (int)y.size(); t++)
        sy += y[t - 1] * y[t - 1];
      double tau = f.gamma * f.gamma * sy / s2;
      double ct = crit == Crit::AIC ? 2.0 : std::log(m);
      val = std::log(s2) + ct * (tau + k) / m;
    } else {
      double pen = crit == Crit::AIC ? 2.0 : std::log(m);
      // The penalty counts all coefficients, not just the lags. The deterministic terms are the
      // same at each k, so they add a constant and do not affect the ranking.
      val = -2 * f.ols.lnl + pen * f.ols.ncoeff;
    }
    // Since k falls, <= gives a tie to the shorter lag order.
    if (val <= best) {
      best = val;
      *kbest = k;
    }
  }
  return 0;
}

// GLS detrending of Elliott, Rothenberg and Stock (1996): quasi-differences
// with alpha = 1 + cbar/T, cbar -7 (constant) or -13.5 (trend).
std::vector<double> gls_detrend(const std::vector<double> &y, bool trend) {
  int n = (int)y.size();
  // The constant depends on the sample size: for n = 100, a is 0.93 with a constant and 0.865 with
  // a trend.
  double a = 1.0 + (trend ? -13.5 : -7.0) / n;
  int kz = trend ? 2 : 1;
  std::vector<double> ya(n), Z((size_t)n * kz);
  // Observation 0 has no predecessor and enters undifferenced, as do its regressors. Later rows
  // apply the same filter to both sides: the constant becomes 1 - a, and the trend t + 1 becomes
  // (t + 1) - a * t.
  for (int t = 0; t < n; t++) {
    ya[t] = t == 0 ? y[0] : y[t] - a * y[t - 1];
    Z[t] = t == 0 ? 1.0 : 1.0 - a;
    if (trend)
      Z[n + t] = t == 0 ? 1.0 : (t + 1) - a * t;
  }
  OlsResult r;
  std::vector<double> yd(n);
  if (ols_fit(ya.data(), Z.data(), n, kz, r) != 0 || r.ncoeff < kz)
    return yd;
  // The coefficients come from the quasi-differenced regression but are taken off the original
  // levels, so the result is a detrended y and not a quasi-difference.
  for (int t = 0; t < n; t++)
    yd[t] = y[t] - r.coeff[0] - (trend ? r.coeff[1] * (t + 1) : 0.0);
  return yd;
}

// y less its least-squares fit on a constant (and a trend).
std::vector<double> ols_detrend(const std::vector<double> &y, bool trend) {
  int n = (int)y.size();
  int kz = trend ? 2 : 1;
  // Filling with ones makes the constant column. The loop below overwrites the second column,
  // which exists only with a trend, hence the test of trend in its condition.
  std::vector<double> Z((size_t)n * kz, 1.0);
  for (int t = 0; trend && t < n; t++)
    Z[n + t] = t + 1;
  OlsResult r;
  if (ols_fit(y.data(), Z.data(), n, kz, r) != 0)
    return y;
  return r.uhat;
}

// Coefficient j belongs to column kept[j], so names are reached through kept and not by j.
void print_regression(const DfFit &f, PrintBuffer *prn) {
  pputs(prn, "\n             coefficient   std. error   t-ratio\n");
  for (int j = 0; j < f.ols.ncoeff; j++)
    pprintf(prn, "  %-10s %12.6g %12.6g %9.3f\n", f.names[f.ols.kept[j]].c_str(), f.ols.coeff[j],
            f.ols.std_err[j], f.ols.t_ratio[j]);
  pprintf(prn, "\n  AIC: %g   BIC: %g\n", f.ols.aic, f.ols.bic);
}

// pvalue stays NAN where no p-value exists, as in the GLS test with a trend.
struct AdfOutcome {
  double tau = NAN, pvalue = NAN;
  int k = 0;
};

// One ADF variant on y (already GLS-detrended for the GLS test, whose
// regression then has no deterministic terms: sp.dcase DF_NC and the case
// the user chose in shown); prints its block unless prn is NULL. nvars > 1:
// the residual of a cointegrating regression of nvars series.
int adf_variant(const std::vector<double> &y, const DfSpec &sp, DfCase shown, int order, Crit crit,
                bool gls, bool verbose, const std::string &yname, PrintBuffer *prn, AdfOutcome *out,
                int nvars = 1) {
  // Stays at the given order unless a criterion is set; at order 0 there is nothing to test down.
  int k = order;
  if (crit != Crit::None && order > 0) {
    int err = choose_order(y, sp, order, crit, gls, yname, &k);
    if (err)
      return err;
  }
  DfFit f;
  // The chosen order is fitted again on all the rows it allows. With 100 values tested down from 4
  // to 1, the choice was made on 95 rows, but the reported regression uses 98.
  int err = df_regression(y, sp, k, k + 1, f, yname);
  if (err)
    return err;
  // The GLS test with a constant has the Dickey-Fuller distribution without
  // one; with a trend its own, tabulated by Elliott, Rothenberg and Stock.
  bool trend_gls = gls && shown == DF_CT;
  // nvars picks the column of the table and the case picks its block. The case comes from shown
  // and not from sp.dcase, because a residual or detrended series is tested without deterministic
  // terms although its distribution depends on those removed earlier.
  double pv = trend_gls ? NAN : mackinnon_pvalue(f.tau, nvars, gls ? DF_NC : shown);
  out->tau = f.tau;
  out->pvalue = pv;
  out->k = k;
  // The outcome is already filled in, so callers that pass no print buffer, such as panel_adf,
  // still get their numbers.
  if (!prn)
    return 0;
  // For cointegration residuals the heading is left out, as the caller has already printed its own
  // step line.
  if (nvars == 1)
    pprintf(prn, "\n   %s%s%s\n", case_phrase(shown), gls ? " (GLS)" : "",
            sp.seasonals ? " plus seasonal dummies" : "");
  pprintf(prn, "   including %d lag%s of (1-L)%s\n", k, k == 1 ? "" : "s", yname.c_str());
  pprintf(prn, "   sample size %d\n", f.ols.n);
  if (verbose)
    print_regression(f, prn);
  pprintf(prn, "   estimated value of (a - 1): %.6g\n", f.gamma);
  if (trend_gls) {
    pprintf(prn, "   test statistic: tau = %.6g\n", f.tau);
    // Elliott, Rothenberg and Stock (1996), Econometrica 64, Table 1, T infinite
    pputs(prn, "\n                     10%      5%      1%\n");
    pputs(prn, "   Critical values: -2.57   -2.89   -3.48\n");
  } else {
    pprintf(prn, "   test statistic: %s(%d) = %.6g\n", gls ? "tau" : tau_name(shown), nvars, f.tau);
    pprintf(prn, "   asymptotic p-value %.4g\n", pv);
  }
  pprintf(prn, "   1st-order autocorrelation coeff. for e: %.3f\n", f.ac1);
  return 0;
}

// Several cases may be asked for at once and come back in the order none, constant, trend,
// quadratic trend, whatever the order of the options. Without an option the constant alone is
// tested.
std::vector<DfCase> requested_cases(OptionFlags opt) {
  std::vector<DfCase> v;
  if (opt & OPT_N)
    v.push_back(DF_NC);
  if (opt & OPT_C)
    v.push_back(DF_C);
  if (opt & OPT_T)
    v.push_back(DF_CT);
  if (opt & OPT_R)
    v.push_back(DF_CTT);
  if (v.empty())
    v.push_back(DF_C);
  return v;
}

// A quick bound before any regression: 20 observations allow an order up to 8. It does not count
// deterministic terms, so an order that passes can still be refused by df_regression: with n = 20,
// order 8 and a constant there are 11 rows for 10 regressors.
int check_order(const char *who, int order, int n) {
  if (order < 0) {
    vemzo_errmsg_sprintf("%s: the lag order must not be negative", who);
    return E_INVARG;
  }
  if (order > n / 2 - 2) {
    vemzo_errmsg_sprintf("%s: lag order %d is too large for %d observations", who, order, n);
    return E_TOOFEW;
  }
  return 0;
}

// The series to test: its values over its span, differenced with F.
int test_series(const char *who, int v, const Dataset *dset, bool diff, int min_obs,
                std::vector<double> *y, int *t0) {
  int t1, t2;
  int err = series_span(who, v, dset, min_obs, true, &t1, &t2);
  if (err)
    return err;
  *y = span_values(v, dset, t1, t2);
  *t0 = t1;
  // The first difference belongs to the second observation, so t0 moves on by one to keep the
  // seasonal dummies aligned. min_obs was applied to the levels, so the differenced series may be
  // one shorter than that.
  if (diff) {
    std::vector<double> d(y->size() - 1);
    for (size_t i = 1; i < y->size(); i++)
      d[i - 1] = (*y)[i] - (*y)[i - 1];
    *y = d;
    *t0 = t1 + 1;
  }
  return 0;
}

// Runs the test for one series in each requested case. last is overwritten by each case, so after
// several cases it holds the one with the most deterministic terms.
int real_adf(int order, int v, const Dataset *dset, OptionFlags opt, Crit crit, PrintBuffer *prn,
             AdfOutcome *last) {
  bool diff = opt & OPT_F, gls = opt & OPT_G;
  std::vector<double> y;
  int t0;
  int err = test_series("adf", v, dset, diff, 6, &y, &t0);
  if (err)
    return err;
  if ((err = check_order("adf", order, (int)y.size())))
    return err;
  std::string yname = dset->series_names[v];
  if (diff)
    yname = "d_" + yname;
  if (prn) {
    pprintf(prn, "\n%s test for %s\n",
            gls ? "Augmented Dickey-Fuller (GLS)" : "Augmented Dickey-Fuller", yname.c_str());
    if (crit != Crit::None && order > 0)
      pprintf(prn, "testing down from %d lag%s, criterion %s\n", order, order == 1 ? "" : "s",
              crit_name(crit, gls));
    pputs(prn, "unit-root null hypothesis: a = 1\n");
  }
  std::vector<DfCase> cases;
  if (gls)
    cases.push_back((opt & OPT_T) ? DF_CT : DF_C);
  else
    cases = requested_cases(opt);
  for (DfCase c : cases) {
    DfSpec sp;
    // Detrending has already taken out the constant or trend, so the GLS regression has no
    // deterministic terms; adf_variant gets the user's case separately as c.
    sp.dcase = gls ? DF_NC : c;
    sp.seasonals = (opt & OPT_D) && !gls;
    sp.dset = dset;
    sp.t0 = t0;
    std::vector<double> yy = gls ? gls_detrend(y, c == DF_CT) : y;
    int k = order;
    Crit kcrit = crit;
    if (gls && (opt & OPT_U) && order > 0) {
      // Perron and Qu (2007): the modified criterion picks the order on
      // the OLS-detrended series; the test then runs on the GLS-detrended one
      err = choose_order(ols_detrend(y, c == DF_CT), sp, order, crit, true, yname, &k);
      if (err)
        return err;
      // Without this, adf_variant would test down a second time, from k and on the GLS-detrended
      // series, and could replace the order just chosen.
      kcrit = Crit::None;
    }
    err = adf_variant(yy, sp, c, k, kcrit, gls, opt & OPT_V, yname, prn, last);
    if (err)
      return err;
  }
  return 0;
}

// Rejects option combinations before any data are touched, and sets crit. Without OPT_E the
// criterion stays None and crit_text is only compared for the tstat clash.
int check_adf_options(OptionFlags opt, const char *crit_text, Crit *crit) {
  *crit = Crit::None;
  if ((opt & OPT_U) && (!(opt & OPT_G) || !(opt & OPT_E))) {
    vemzo_errmsg_set("adf --perron-qu: this goes with --gls and --test-down");
    return E_BADCOMBO;
  }
  if ((opt & OPT_U) && crit_text && g_ascii_strcasecmp(crit_text, "tstat") == 0) {
    vemzo_errmsg_set("adf --perron-qu: the criterion must be AIC or BIC");
    return E_BADCOMBO;
  }
  if ((opt & OPT_G) && (opt & (OPT_N | OPT_R | OPT_D))) {
    vemzo_errmsg_set(
        "adf --gls: only the constant or the constant and trend (--ct) may go with it");
    return E_BADCOMBO;
  }
  if (opt & OPT_E) {
    int err = 0;
    *crit = parse_crit(crit_text, &err);
    return err;
  }
  return 0;
}

// Kwiatkowski, Phillips, Schmidt and Shin (1992), Journal of Econometrics
// 54, Table 1: upper-tail critical values of eta_mu and eta_tau.
const double kpss_probs[4] = {0.10, 0.05, 0.025, 0.01};
// Critical values rise while the matching entries of kpss_probs fall; kpss_pvalue relies on both
// orders and on equal positions in the arrays.
const double kpss_level[4] = {0.347, 0.463, 0.574, 0.739};
const double kpss_trend[4] = {0.119, 0.146, 0.176, 0.216};

} // namespace

// Returns NAN for more than six series, an unknown case or a NaN statistic, which also keeps the
// table indices in range.
double mackinnon_pvalue(double tau, int nvars, DfCase dcase) {
  if (nvars < 1 || nvars > 6 || dcase < DF_NC || dcase > DF_CTT || std::isnan(tau))
    return NAN;
  const TauSurface &s = tau_surfaces[dcase][nvars - 1];
  if (tau <= s.tmin)
    return 0.0;
  if (tau >= s.tmax)
    return 1.0;
  double z;
  // Example with one series and a constant: tau = -2.86 is below tstar = -1.61, so z = 2.1659 -
  // 2.86 * (1.4412 - 2.86 * 0.038269), about -1.643, and the p-value is about 0.050.
  if (tau <= s.tstar)
    z = s.small[0] + tau * (s.small[1] + tau * s.small[2]);
  else
    z = s.large[0] + tau * (s.large[1] + tau * (s.large[2] + tau * s.large[3]));
  return normal_cdf(z);
}

// Interpolates linearly between tabulated points. Outside the table the nearest tabulated
// probability is returned and bound tells the side: 1 when the true p-value is above 0.10, -1 when
// it is below 0.01. Callers must read bound before showing the number as an estimate.
double kpss_pvalue(double stat, bool trend, int *bound) {
  const double *cv = trend ? kpss_trend : kpss_level;
  *bound = 0;
  if (stat < cv[0]) {
    *bound = 1;
    return 0.10;
  }
  if (stat > cv[3]) {
    *bound = -1;
    return 0.01;
  }
  // Example without a trend: 0.5 lies a third of the way from 0.463 to 0.574, so p = 0.05 - 0.025
  // / 3, about 0.042.
  for (int i = 0; i < 3; i++)
    if (stat <= cv[i + 1])
      return kpss_probs[i] +
             (stat - cv[i]) / (cv[i + 1] - cv[i]) * (kpss_probs[i + 1] - kpss_probs[i]);
  return 0.01;
}

// Panel forms of adf and kpss: the test of each unit of the panel, then the
// statistics that pool them.
namespace {

struct UnitSeries {
  // Taken from the position in the dataset and not from the place in the result, so numbering
  // shows a gap where an empty unit was left out.
  int unit; // from 1
  std::vector<double> y;
};

// The values of v in each unit over its valid span within the sample
// (differenced with diff). Units without observations are left out; a gap
// inside a unit's span, a unit with fewer than min_obs values or a unit
// whose series is constant is an error naming the unit.
int panel_unit_series(const char *who, int v, const Dataset *dset, bool diff, int min_obs,
                      std::vector<UnitSeries> &out) {
  out.clear();
  if (v <= 0 || v >= dset->series_count) {
    vemzo_errmsg_sprintf("%s: a series is needed", who);
    return E_DATA;
  }
  const char *name = dset->series_names[v];
  const double *x = dset->values[v];
  // In panel data the frequency field is the number of observations per unit.
  const int T = dset->frequency;
  // Starts at the beginning of the unit that holds sample_first, so a sample may begin inside a
  // unit. With T = 10 and sample_first = 25, u0 is 20, the unit is 3, and the next line clips its
  // start to 25.
  for (int u0 = dset->sample_first / T * T; u0 <= dset->sample_last; u0 += T) {
    int a = std::max(u0, dset->sample_first), b = std::min(u0 + T - 1, dset->sample_last);
    while (a <= b && !std::isfinite(x[a]))
      a++;
    while (b >= a && !std::isfinite(x[b]))
      b--;
    if (a > b)
      continue;
    const int unit = u0 / T + 1;
    UnitSeries us{unit, {}};
    for (int t = a; t <= b; t++) {
      if (!std::isfinite(x[t])) {
        vemzo_errmsg_sprintf("%s: %s has missing values inside the observations of unit %d", who,
                             name, unit);
        return E_MISSDATA;
      }
      us.y.push_back(x[t]);
    }
    if (diff) {
      // Runs backwards so that each step still finds its predecessor undifferenced. {1, 4, 9}
      // becomes {1, 3, 5}, and dropping the first element leaves {3, 5}.
      for (size_t i = us.y.size() - 1; i > 0; i--)
        us.y[i] -= us.y[i - 1];
      us.y.erase(us.y.begin());
    }
    const int n = static_cast<int>(us.y.size());
    // Applied after differencing, so min_obs counts the values that the test will really use.
    if (n < min_obs) {
      vemzo_errmsg_sprintf("%s: too few observations of %s in unit %d (%d; at least %d are needed)",
                           who, name, unit, n, min_obs);
      return E_TOOFEW;
    }
    if (std::all_of(us.y.begin(), us.y.end(), [&](double z) { return z == us.y[0]; })) {
      vemzo_errmsg_sprintf("%s: %s is constant in unit %d", who, name, unit);
      return E_DATA;
    }
    out.push_back(std::move(us));
  }
  if (out.size() < 2) {
    vemzo_errmsg_sprintf("%s: the panel test needs at least two units with observations of %s", who,
                         name);
    return E_TOOFEW;
  }
  return 0;
}

// Mean and variance of the Dickey-Fuller t-ratio under the unit-root null
// for n observations, p lagged differences and a constant (or a constant
// and trend), by simulating Gaussian random walks: the moments Im, Pesaran
// and Shin (2003, Table 3) tabulate for a grid of n and p, here for the n
// and p at hand. 100,000 replications from a fixed seed put them within
// about 0.003 (mean) and 0.5 per cent (variance) of the exact values;
// each (n, p, case) is simulated once per run.
void df_tau_moments(int n, int p, bool trend, double *mean, double *var) {
  // The cache is shared by all callers and guarded by the mutex, which stays locked during the
  // simulation. Threads asking at the same time wait, and a second request for the same key finds
  // the stored result.
  static std::mutex mu;
  static std::map<std::tuple<int, int, bool>, std::pair<double, double>> done;
  std::lock_guard<std::mutex> lock(mu);
  auto key = std::make_tuple(n, p, trend);
  if (auto it = done.find(key); it != done.end()) {
    *mean = it->second.first;
    *var = it->second.second;
    return;
  }
  const int reps = 100000;
  // Columns are y(-1), the constant, the trend if any, and p lagged differences. The rows must
  // outnumber them; panel_adf guarantees this because df_regression has already accepted the same
  // n and lag order.
  const int k = 2 + (trend ? 1 : 0) + p;
  const int m = n - 1 - p; // rows of the regression
  // The seed depends only on the key, so the moments do not change with the order in which units
  // or series are handled.
  std::mt19937_64 rng(20030101u + 1000u * n + 10u * p + (trend ? 1u : 0u));
  std::normal_distribution<double> z(0.0, 1.0);
  std::vector<double> y(n), dy(n - 1), row(k), XX(static_cast<size_t>(k) * k), Xy(k), w(k);
  double s1 = 0, s2 = 0;
  int used = 0;
  for (int r = 0; r < reps; r++) {
    y[0] = z(rng);
    for (int t = 1; t < n; t++)
      y[t] = y[t - 1] + z(rng);
    for (int t = 1; t < n; t++)
      dy[t - 1] = y[t] - y[t - 1];
    std::fill(XX.begin(), XX.end(), 0.0);
    std::fill(Xy.begin(), Xy.end(), 0.0);
    double yy = 0;
    for (int i = 0; i < m; i++) {
      const int t = p + i; // dy[t] = y[t + 1] - y[t]
      int c = 0;
      row[c++] = y[t];
      row[c++] = 1.0;
      if (trend)
        row[c++] = i + 1.0;
      for (int j = 1; j <= p; j++)
        row[c++] = dy[t - j];
      for (int a = 0; a < k; a++) {
        Xy[a] += row[a] * dy[t];
        // Only the lower triangle is built, which is all that the factorisation below reads.
        for (int b = 0; b <= a; b++)
          XX[a * k + b] += row[a] * row[b];
      }
      yy += dy[t] * dy[t];
    }
    // Cholesky L L' of the cross-products (lower triangle, in place)
    bool pd = true;
    for (int j = 0; j < k && pd; j++) {
      double d = XX[j * k + j];
      for (int q = 0; q < j; q++)
        d -= XX[j * k + q] * XX[j * k + q];
      // A pivot that is not positive means that the cross-products are numerically singular. The
      // square root may then be NaN, but both loops stop and the replication is thrown away.
      pd = d > 0;
      d = std::sqrt(d);
      XX[j * k + j] = d;
      for (int i = j + 1; i < k && pd; i++) {
        double v = XX[i * k + j];
        for (int q = 0; q < j; q++)
          v -= XX[i * k + q] * XX[j * k + q];
        XX[i * k + j] = v / d;
      }
    }
    if (!pd)
      continue;
    // L g = X'y; the residual sum of squares is y'y - g'g; b = L'^-1 g
    double gg = 0;
    // w first receives g, and gg is summed on the way, because the back-substitution that follows
    // overwrites w with the coefficients.
    for (int i = 0; i < k; i++) {
      double v = Xy[i];
      for (int q = 0; q < i; q++)
        v -= XX[i * k + q] * w[q];
      w[i] = v / XX[i * k + i];
      gg += w[i] * w[i];
    }
    for (int i = k - 1; i >= 0; i--) {
      double v = w[i];
      // The indices are swapped against the forward step because L' is needed but only L is
      // stored.
      for (int q = i + 1; q < k; q++)
        v -= XX[q * k + i] * w[q];
      w[i] = v / XX[i * k + i];
    }
    const double b0 = w[0];
    // (X'X)^-1 at (0, 0): the squared length of L^-1 e0
    double h = 0;
    // row is reused as work space: the regressors it held have already gone into the
    // cross-products.
    for (int i = 0; i < k; i++) {
      double v = i == 0 ? 1.0 : 0.0;
      for (int q = 0; q < i; q++)
        v -= XX[i * k + q] * row[q];
      row[i] = v / XX[i * k + i];
      h += row[i] * row[i];
    }
    const double v0 = h * (yy - gg) / (m - k);
    // Written as a negation so that NaN is skipped as well as zero and negative values.
    if (!(v0 > 0))
      continue;
    const double tau = b0 / std::sqrt(v0);
    s1 += tau;
    s2 += tau * tau;
    used++;
  }
  *mean = s1 / used;
  *var = (s2 - used * *mean * *mean) / (used - 1);
  done[key] = {*mean, *var};
}

// The pooled statistics of unit p-values pv (Choi 2001): inverse
// chi-square, inverse normal, logit and the modified inverse chi-square.
void print_choi(const std::vector<double> &pv, PrintBuffer *prn) {
  // Each p-value must lie strictly between 0 and 1, or the logarithms and the inverse normal
  // become infinite; panel_adf checks this before calling.
  const double N = static_cast<double>(pv.size());
  double P = 0, Z = 0, L = 0;
  for (double p : pv) {
    P -= 2 * std::log(p);
    Z += normal_cdf_inverse(p);
    L += std::log(p / (1 - p));
  }
  Z /= std::sqrt(N);
  const double ldf = 5 * N + 4;
  // Scales the sum of logits so that it can be compared with a t distribution on 5N + 4 degrees of
  // freedom.
  const double Ls = L * std::sqrt(3 * ldf / (M_PI * M_PI * N * (5 * N + 2)));
  // Under the null -2 log p has mean 2 and variance 4, hence the centring and scaling. Small
  // p-values push P and Pm up but Z and L down, so the first two use the upper tail and the others
  // the lower. Two p-values of 0.05 give P = 11.98, Pm = 2.82 and Z = -2.33.
  const double Pm = (P - 2 * N) / (2 * std::sqrt(N));
  pputs(prn, "\n   Choi's combinations of the unit p-values:\n");
  pprintf(prn, "   Inverse chi-square(%d) = %.6g [%.4f]\n", 2 * static_cast<int>(N), P,
          chisq_cdf_comp(2 * N, P));
  pprintf(prn, "   Inverse normal test = %.6g [%.4f]\n", Z, normal_cdf(Z));
  pprintf(prn, "   Logit test: t(%d) = %.6g [%.4f]\n", static_cast<int>(ldf), Ls,
          student_cdf(ldf, Ls));
  pprintf(prn, "   Modified inverse chi-square = %.6g [%.4f]\n", Pm, normal_cdf_comp(Pm));
}

// For each variable, runs adf_variant silently on each unit, collects the t-ratios, p-values, lag
// orders and lengths, and then pools them. Lag orders may differ between units when testing down.
// An error in one unit ends the whole call.
int panel_adf(int order, const std::vector<int> &vars, const Dataset *dset, OptionFlags opt,
              Crit crit, PrintBuffer *prn) {
  if (opt & (OPT_N | OPT_R | OPT_D | OPT_U)) {
    vemzo_errmsg_set("adf on panel data: the tests are with a constant, or with --ct a constant "
                     "and trend; --nc, --ctt, --seasonals and --perron-qu do not apply");
    return E_BADOPT;
  }
  const bool trend = (opt & OPT_T) != 0, gls = (opt & OPT_G) != 0, diff = (opt & OPT_F) != 0;
  const DfCase c = trend ? DF_CT : DF_C;
  for (int v : vars) {
    std::vector<UnitSeries> us;
    int err = panel_unit_series("adf", v, dset, diff, 6, us);
    if (err)
      return err;
    std::string yname = dset->series_names[v];
    if (diff)
      yname = "d_" + yname;
    std::vector<double> tau, pv;
    std::vector<int> lags, nobs;
    for (const UnitSeries &u : us) {
      if ((err = check_order("adf", order, static_cast<int>(u.y.size()))))
        return err;
      DfSpec sp;
      sp.dcase = gls ? DF_NC : c;
      sp.dset = dset;
      AdfOutcome o;
      err = adf_variant(gls ? gls_detrend(u.y, trend) : u.y, sp, c, order, crit, gls, false, yname,
                        nullptr, &o);
      if (err)
        return err;
      tau.push_back(o.tau);
      pv.push_back(o.pvalue);
      lags.push_back(o.k);
      nobs.push_back(static_cast<int>(u.y.size()));
    }
    const int N = static_cast<int>(us.size());
    double tbar = 0;
    for (double t : tau)
      tbar += t / N;
    // Im, Pesaran and Shin's W: each unit's t-ratio against the moments
    // for its own length and lag order
    double W = NAN, Wp = NAN;
    // The simulated moments describe a regression with its own constant or trend, so they do not
    // fit the GLS t-ratios, and W stays NAN there.
    if (!gls) {
      double em = 0, ev = 0;
      for (int i = 0; i < N; i++) {
        double mi, vi;
        df_tau_moments(nobs[i], lags[i], trend, &mi, &vi);
        em += mi / N;
        ev += vi / N;
      }
      W = std::sqrt(static_cast<double>(N)) * (tbar - em) / std::sqrt(ev);
      // Lower tail: strongly negative t-ratios speak against the unit root.
      Wp = normal_cdf(W);
    }
    // False for the GLS test with a trend, whose p-values are NAN, and also when a t-ratio falls
    // outside the range of the table and gets exactly 0 or 1.
    const bool have_p = std::all_of(pv.begin(), pv.end(), [](double p) { return p > 0 && p < 1; });
    double Z = NAN;
    if (have_p) {
      Z = 0;
      for (double p : pv)
        Z += normal_cdf_inverse(p);
      Z /= std::sqrt(static_cast<double>(N));
    }
    // The recorded result is W for the OLS test and the inverse normal combination for the GLS
    // one. This happens before the print check, so quiet runs record it too.
    if (!gls)
      record_test_result(W, Wp);
    else
      record_test_result(Z, have_p ? normal_cdf(Z) : NAN);
    if (!prn)
      continue;
    pprintf(prn, "\n%s tests for %s, %d units\n",
            gls ? "Panel Augmented Dickey-Fuller (GLS)" : "Panel Augmented Dickey-Fuller",
            yname.c_str(), N);
    pprintf(prn, "   %s%s\n", case_phrase(c), gls ? " (GLS)" : "");
    if (crit != Crit::None && order > 0)
      pprintf(prn, "   lag order tested down from %d in each unit, criterion %s\n", order,
              crit_name(crit, gls));
    else
      pprintf(prn, "   including %d lag%s of (1-L)%s\n", order, order == 1 ? "" : "s",
              yname.c_str());
    pputs(prn, "   unit-root null hypothesis: a = 1 in every unit\n");
    if (opt & OPT_V) {
      pputs(prn, "\n   unit      T   lags        tau   p-value\n");
      for (int i = 0; i < N; i++)
        pprintf(prn, "   %4d %6d %6d %10.5f %9.4f\n", us[i].unit, nobs[i], lags[i], tau[i], pv[i]);
    }
    pprintf(prn, "\n   Im-Pesaran-Shin t-bar = %.6g\n", tbar);
    if (!gls)
      pprintf(prn, "   W_tbar = %.6g [%.4f]\n", W, Wp);
    else
      pputs(prn, "   (W_tbar is given for the OLS-detrended test only)\n");
    if (have_p)
      print_choi(pv, prn);
    else
      pputs(prn, "\n   (the GLS test with a trend has no p-values to combine)\n");
  }
  return 0;
}

// The KPSS statistic of residuals e with the Bartlett long-run variance of
// order lags.
double kpss_stat(const std::vector<double> &e, int order) {
  const int n = static_cast<int>(e.size());
  double s2 = 0, css = 0, cum = 0;
  for (double u : e)
    s2 += u * u;
  // The weights fall linearly, 2/3 and 1/3 for order 2, which keeps the variance estimate from
  // going negative. Each autocovariance is doubled because it stands for both the lead and the
  // lag.
  for (int lag = 1; lag <= order; lag++) {
    double g = 0;
    for (int t = lag; t < n; t++)
      g += e[t] * e[t - lag];
    s2 += 2.0 * (1.0 - lag / (order + 1.0)) * g;
  }
  s2 /= n;
  // Example: residuals 1, -1, 1, -1 with order 0 have partial sums 1, 0, 1, 0, so css = 2, s2 = 1
  // and the statistic is 2 / 16 = 0.125.
  for (double u : e) {
    cum += u;
    css += cum * cum;
  }
  return css / (static_cast<double>(n) * n * s2);
}

// Panel KPSS: the unit statistics (each with its own long-run variance)
// and their mean standardised by the asymptotic moments of Hadri (2000).
int panel_kpss(int order, const std::vector<int> &vars, const Dataset *dset, OptionFlags opt,
               PrintBuffer *prn) {
  if (opt & OPT_D) {
    vemzo_errmsg_set("kpss on panel data: --seasonals does not apply");
    return E_BADOPT;
  }
  const bool trend = (opt & OPT_T) != 0;
  for (int v : vars) {
    std::vector<UnitSeries> us;
    int err = panel_unit_series("kpss", v, dset, opt & OPT_F, 6, us);
    if (err)
      return err;
    std::vector<double> eta;
    for (const UnitSeries &u : us) {
      const int n = static_cast<int>(u.y.size());
      // Checked against each unit's own length, so in an unbalanced panel one short unit can rule
      // out an order that suits the others.
      if (order < 0 || order >= n - 2) {
        vemzo_errmsg_sprintf("kpss: lag order %d is too large for %d observations in unit %d",
                             order, n, u.unit);
        return E_TOOFEW;
      }
      const std::vector<double> e = ols_detrend(u.y, trend);
      eta.push_back(kpss_stat(e, order));
    }
    const int N = static_cast<int>(eta.size());
    double mean = 0;
    for (double x : eta)
      mean += x / N;
    // Mean and variance of the limiting distribution of one unit's statistic, without and with a
    // trend. Nine units averaging 0.3 without a trend give Z = 3 * (0.3 - 1/6) / sqrt(1/45), about
    // 2.68.
    const double xi = trend ? 1.0 / 15 : 1.0 / 6, zeta2 = trend ? 11.0 / 6300 : 1.0 / 45;
    const double Z = std::sqrt(static_cast<double>(N)) * (mean - xi) / std::sqrt(zeta2);
    // Upper tail: large statistics speak against stationarity, the reverse of the unit-root tests
    // above.
    const double p = normal_cdf_comp(Z);
    record_test_result(Z, p);
    if (!prn)
      continue;
    std::string yname = dset->series_names[v];
    if (opt & OPT_F)
      yname = "d_" + yname;
    pprintf(prn, "\nPanel KPSS test for %s%s, %d units\n", yname.c_str(),
            trend ? " (including trend)" : "", N);
    pprintf(prn, "   Lag truncation parameter = %d\n", order);
    pputs(prn, "   stationarity null hypothesis in every unit\n");
    if (opt & OPT_V) {
      pputs(prn, "\n   unit      T   statistic\n");
      for (int i = 0; i < N; i++)
        pprintf(prn, "   %4d %6d %11.6g\n", us[i].unit, static_cast<int>(us[i].y.size()), eta[i]);
    }
    pprintf(prn, "\n   Mean of the unit statistics = %.6g\n", mean);
    pprintf(prn, "   Hadri's z = %.6g [%.4f]\n", Z, p);
  }
  return 0;
}

} // namespace

// Checks options, then the list, and then hands over to panel_adf or to real_adf for each series.
// The first failure ends the run, so results of earlier series may already be printed and
// recorded.
int adf_test(int order, const int *list, Dataset *dset, OptionFlags opt, const char *crit_text,
             PrintBuffer *prn) {
  Crit crit;
  int err = check_adf_options(opt, crit_text, &crit);
  if (err)
    return err;
  if ((opt & OPT_D) && (err = check_seasonals("adf", dset)))
    return err;
  std::vector<int> vars = vemzo_list_terms(list);
  if (vars.empty()) {
    vemzo_errmsg_set("adf: a series is needed");
    return E_ARGS;
  }
  // Quiet mode is just a null buffer: the computation and the recorded results are the same.
  PrintBuffer *out = (opt & OPT_Q) ? nullptr : prn;
  if (dataset_is_panel(dset))
    return panel_adf(order, vars, dset, opt, crit, out);
  for (int v : vars) {
    AdfOutcome o;
    err = real_adf(order, v, dset, opt, crit, out, &o);
    if (err)
      return err;
    // o comes from the last case that real_adf ran, so with several cases only that one is
    // recorded here.
    record_test_result(o.tau, o.pvalue);
  }
  return 0;
}

// Regresses each series on the chosen deterministic terms and passes the residuals to kpss_stat.
// Panel data go to panel_kpss instead, which detrends unit by unit.
int kpss_test(int order, const int *list, Dataset *dset, OptionFlags opt, PrintBuffer *prn) {
  std::vector<int> vars = vemzo_list_terms(list);
  if (vars.empty()) {
    vemzo_errmsg_set("kpss: a series is needed");
    return E_ARGS;
  }
  if (opt & OPT_D) {
    if (int err = check_seasonals("kpss", dset); err)
      return err;
  }
  bool trend = opt & OPT_T, seas = opt & OPT_D;
  PrintBuffer *out = (opt & OPT_Q) ? nullptr : prn;
  if (dataset_is_panel(dset))
    return panel_kpss(order, vars, dset, opt, out);
  for (int v : vars) {
    std::vector<double> y;
    int t0;
    int err = test_series("kpss", v, dset, opt & OPT_F, 6, &y, &t0);
    if (err)
      return err;
    int n = (int)y.size();
    if (order < 0 || order >= n - 2) {
      vemzo_errmsg_sprintf("kpss: lag order %d is too large for %d observations", order, n);
      return E_TOOFEW;
    }
    std::vector<std::vector<double>> cols;
    std::vector<std::string> names{"const"};
    cols.emplace_back(n, 1.0);
    if (trend) {
      std::vector<double> c(n);
      for (int i = 0; i < n; i++)
        c[i] = i + 1;
      cols.push_back(c);
      names.push_back("time");
    }
    if (seas) {
      // Uses t0 from test_series, which already allows for the observation lost by differencing.
      auto s = seasonal_columns(dset, t0, n);
      for (size_t j = 0; j < s.size(); j++) {
        cols.push_back(s[j]);
        names.push_back("S" + std::to_string(j + 1));
      }
    }
    std::vector<double> X;
    for (auto &c : cols)
      X.insert(X.end(), c.begin(), c.end());
    OlsResult r;
    // Dropped columns are no error here, unlike in df_regression: only the residuals matter, and
    // they are the same whichever of several collinear columns is left out.
    if ((err = ols_fit(y.data(), X.data(), n, (int)cols.size(), r)))
      return err;
    double stat = kpss_stat(r.uhat, order);
    int bound = 0;
    double pv = kpss_pvalue(stat, trend, &bound);
    record_test_result(stat, pv);
    if (!out)
      continue;
    std::string yname = dset->series_names[v];
    if ((opt & OPT_F))
      yname = "d_" + yname;
    pprintf(out, "\nKPSS test for %s%s%s\n", yname.c_str(), trend ? " (including trend)" : "",
            seas ? " (including seasonals)" : "");
    if (opt & OPT_V) {
      pputs(out, "\n             coefficient   std. error   t-ratio\n");
      for (int j = 0; j < r.ncoeff; j++)
        pprintf(out, "  %-10s %12.6g %12.6g %9.3f\n", names[r.kept[j]].c_str(), r.coeff[j],
                r.std_err[j], r.t_ratio[j]);
    }
    pprintf(out, "\nT = %d\n", n);
    pprintf(out, "Lag truncation parameter = %d\n", order);
    pprintf(out, "Test statistic = %.6g\n", stat);
    const double *cv = trend ? kpss_trend : kpss_level;
    pputs(out, "\n                   10%      5%    2.5%      1%\n");
    pprintf(out, "Critical values: %6.3f  %6.3f  %6.3f  %6.3f\n", cv[0], cv[1], cv[2], cv[3]);
    // Outside the table only a bound is printed, while the value recorded above is the limit
    // itself, 0.10 or 0.01.
    if (bound > 0)
      pputs(out, "P-value > .10\n");
    else if (bound < 0)
      pputs(out, "P-value < .01\n");
    else
      pprintf(out, "Interpolated p-value %.3f\n", pv);
  }
  return 0;
}

// Works in three stages on one common sample: a unit-root test of each series, a regression of the
// first series on the others, and a unit-root test of its residuals. Only the last is recorded as
// the result.
int engle_granger_test(int order, const int *list, Dataset *dset, OptionFlags opt,
                       const char *crit_text, PrintBuffer *prn) {
  Crit crit = Crit::None;
  if (opt & OPT_E) {
    int err = 0;
    crit = parse_crit(crit_text, &err);
    if (err)
      return err;
  }
  std::vector<int> vars = vemzo_list_terms(list);
  if (vars.size() < 2) {
    vemzo_errmsg_set("coint: at least two series are needed");
    return E_ARGS;
  }
  // The p-value table covers at most six series.
  if (vars.size() > 6) {
    vemzo_errmsg_set("coint: at most six series are supported");
    return E_LIMIT;
  }
  // The double negation turns each flag into 0 or 1, so the sum counts how many were given.
  int nopts = !!(opt & OPT_N) + !!(opt & OPT_T) + !!(opt & OPT_R);
  if (nopts > 1) {
    vemzo_errmsg_set("coint: --nc, --ct and --ctt cannot go together");
    return E_BADCOMBO;
  }
  if (opt & OPT_D) {
    if (int err = check_seasonals("coint", dset); err)
      return err;
  }
  DfCase dcase = (opt & OPT_N) ? DF_NC : (opt & OPT_T) ? DF_CT : (opt & OPT_R) ? DF_CTT : DF_C;
  PrintBuffer *out = (opt & (OPT_Q | vemzo_opt('I'))) ? nullptr : prn;
  int t1 = 0, t2 = 0;
  // The individual tests use this common span too, so all steps rest on the same observations.
  if (int err = common_span("coint", vars, dset, 8, &t1, &t2); err)
    return err;
  int n = t2 - t1 + 1;
  if (int err = check_order("coint", order, n); err)
    return err;
  // Counts the printed steps. With three series the regression is step 4, or step 1 when the
  // individual tests are skipped.
  int step = 1;
  if (!(opt & OPT_S)) {
    for (int v : vars) {
      if (out)
        pprintf(out, "\nStep %d: testing for a unit root in %s\n", step++, dset->series_names[v]);
      std::vector<double> y = span_values(v, dset, t1, t2);
      DfSpec sp;
      sp.dcase = dcase;
      sp.seasonals = opt & OPT_D;
      sp.dset = dset;
      sp.t0 = t1;
      AdfOutcome o;
      int err =
          adf_variant(y, sp, dcase, order, crit, false, false, dset->series_names[v], out, &o);
      if (err)
        return err;
    }
  }
  // the cointegrating regression
  std::vector<double> yv = span_values(vars[0], dset, t1, t2);
  std::vector<std::vector<double>> cols;
  std::vector<std::string> names;
  if (dcase >= DF_C) {
    cols.emplace_back(n, 1.0);
    names.push_back("const");
  }
  // Starts at 1 because the first series in the list is the dependent variable; changing the list
  // order changes the regression and its residuals.
  for (size_t i = 1; i < vars.size(); i++) {
    cols.push_back(span_values(vars[i], dset, t1, t2));
    names.push_back(dset->series_names[vars[i]]);
  }
  if (opt & OPT_D) {
    auto s = seasonal_columns(dset, t1, n);
    for (size_t j = 0; j < s.size(); j++) {
      cols.push_back(s[j]);
      names.push_back("S" + std::to_string(j + 1));
    }
  }
  if (dcase >= DF_CT) {
    std::vector<double> c(n);
    for (int i = 0; i < n; i++)
      c[i] = i + 1;
    cols.push_back(c);
    names.push_back("time");
  }
  if (dcase >= DF_CTT) {
    std::vector<double> c(n);
    for (int i = 0; i < n; i++)
      c[i] = std::pow(i + 1, 2) / n;
    cols.push_back(c);
    names.push_back("timesq");
  }
  std::vector<double> X;
  for (auto &c : cols)
    X.insert(X.end(), c.begin(), c.end());
  OlsResult r;
  if (int err = ols_fit(yv.data(), X.data(), n, (int)cols.size(), r); err)
    return err;
  // A lost regressor would also make the number of series passed to the p-value table wrong, so
  // the test stops here.
  if (!r.dropped.empty()) {
    vemzo_errmsg_set("coint: the series of the cointegrating regression are collinear");
    return E_SINGULAR;
  }
  if (out) {
    pprintf(out, "\nStep %d: cointegrating regression\n\n", step++);
    pprintf(out, "Cointegrating regression - OLS, using observations %d, dependent variable %s\n",
            n, dset->series_names[vars[0]]);
    pputs(out, "\n             coefficient   std. error   t-ratio\n");
    for (int j = 0; j < r.ncoeff; j++)
      pprintf(out, "  %-10s %12.6g %12.6g %9.3f\n", names[r.kept[j]].c_str(), r.coeff[j],
              r.std_err[j], r.t_ratio[j]);
    pprintf(out, "\n  R-squared %.6f   Durbin-Watson %.6f\n", r.rsq, r.dw);
    pprintf(out, "\nStep %d: testing for a unit root in uhat\n", step++);
  }
  DfSpec sp;
  // The residuals come from a regression that already holds the deterministic terms, so none are
  // added again. dcase is still passed as the shown case, because it chooses the block of the
  // p-value table.
  sp.dcase = DF_NC;
  AdfOutcome o;
  // The number of series, counting the dependent one, selects the distribution. Residuals fitted
  // to look stationary need stricter values than an observed series, so the default of 1 would
  // give p-values that are too small.
  int err = adf_variant(r.uhat, sp, dcase, order, crit, false, opt & OPT_V, "uhat", out, &o,
                        (int)vars.size());
  if (err)
    return err;
  record_test_result(o.tau, o.pvalue);
  if (out) {
    pputs(out, "\nThere is evidence for a cointegrating relationship if:\n"
               "(a) The unit-root hypothesis is not rejected for the individual variables, and\n"
               "(b) the unit-root hypothesis is rejected for the residuals (uhat) from the\n"
               "    cointegrating regression.\n");
  }
  return 0;
}
