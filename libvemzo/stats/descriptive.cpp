// Descriptive statistics of series: moments and order statistics computed in
// long double from deviations about a first-pass mean, and correlations.

#include <vemzo/descriptive.h>
#include <vemzo/distributions.h>
#include <vemzo/errors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool ok(double v) {
  return std::isfinite(v);
}

// Both ends are inclusive, so t1 == t2 is a valid range of one observation. The array's length is
// not known here; the caller must guarantee that x[t2] exists.
bool range_ok(int t1, int t2, const double *x) {
  return x != nullptr && t1 >= 0 && t2 >= t1;
}

// A bad range gives an empty vector, which the quantile and median helpers turn into NaN, so their
// callers need no range check of their own.
std::vector<double> valid_sorted(int t1, int t2, const double *x) {
  std::vector<double> v;
  if (!range_ok(t1, t2, x)) {
    return v;
  }
  v.reserve(t2 - t1 + 1);
  for (int t = t1; t <= t2; t++) {
    if (ok(x[t])) {
      v.push_back(x[t]);
    }
  }
  std::sort(v.begin(), v.end());
  return v;
}

// Quantile of sorted valid values (definition 6).
double sorted_quantile(const std::vector<double> &v, double p) {
  int n = static_cast<int>(v.size());
  // Written as a negation so that a NaN p is refused as well.
  if (n == 0 || !(p > 0 && p < 1)) {
    return NaN;
  }
  // h is a fractional rank counted from 1. With n = 9 and p = 0.25, h = 2.5, so the result lies
  // halfway between v[1] and v[2].
  double h = p * (n + 1);
  // Ranks outside the data are not clamped to the extremes: with n = 18 and p = 0.05, h = 0.95 and
  // the result is NaN.
  if (h < 1 || h > n) {
    return NaN;
  }
  int lo = static_cast<int>(std::floor(h));
  double frac = h - lo;
  // When h equals n there is no upper neighbour, and v[lo] would read past the end.
  if (lo >= n) {
    return v[n - 1];
  }
  return v[lo - 1] + frac * (v[lo] - v[lo - 1]);
}

double sorted_median(const std::vector<double> &v) {
  size_t n = v.size();
  if (n == 0) {
    return NaN;
  }
  return (n % 2) ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Mean of the valid values, with a correction pass for accuracy.
long double mean_ld(int t1, int t2, const double *x, int *count) {
  long double s = 0;
  int n = 0;
  for (int t = t1; t <= t2; t++) {
    if (ok(x[t])) {
      s += x[t];
      n++;
    }
  }
  *count = n;
  // The count is already stored, so callers can tell an empty series from a short one.
  if (n == 0) {
    return NaN;
  }
  // In exact arithmetic the deviations from m sum to zero; what c collects is the rounding error
  // of the first pass, and c / n takes it out of the mean.
  long double m = s / n, c = 0;
  for (int t = t1; t <= t2; t++) {
    if (ok(x[t])) {
      c += x[t] - m;
    }
  }
  return m + c / n;
}

} // namespace

double vemzo_mean(int t1, int t2, const double *x) {
  if (!range_ok(t1, t2, x)) {
    return NaN;
  }
  int n = 0;
  return static_cast<double>(mean_ld(t1, t2, x, &n));
}

double vemzo_variance(int t1, int t2, const double *x) {
  if (!range_ok(t1, t2, x)) {
    return NaN;
  }
  int n = 0;
  long double m = mean_ld(t1, t2, x, &n);
  if (n < 2) {
    return NaN;
  }
  long double ss = 0, s = 0;
  for (int t = t1; t <= t2; t++) {
    if (ok(x[t])) {
      long double d = x[t] - m;
      ss += d * d;
      // The sum of deviations would be zero for an exact mean; s * s / n removes what the mean's
      // rounding adds to ss.
      s += d;
    }
  }
  // Corrected two-pass formula (Chan, Golub and LeVeque).
  return static_cast<double>((ss - s * s / n) / (n - 1));
}

double vemzo_stddev(int t1, int t2, const double *x) {
  double v = vemzo_variance(t1, t2, x);
  // NaN has to be tested first, because std::max(0.0, NaN) returns 0.0 and would report a missing
  // variance as zero spread.
  return std::isnan(v) ? NaN : std::sqrt(std::max(0.0, v));
}

// Returns the number of valid values; when it is zero, both outputs are NaN. Either output pointer
// may be null.
int vemzo_minmax(int t1, int t2, const double *x, double *min, double *max) {
  double lo = NaN, hi = NaN;
  int n = 0;
  if (range_ok(t1, t2, x)) {
    for (int t = t1; t <= t2; t++) {
      if (ok(x[t])) {
        // The first valid value must be taken unconditionally, since comparisons with the initial
        // NaN are false.
        if (n == 0 || x[t] < lo) {
          lo = x[t];
        }
        if (n == 0 || x[t] > hi) {
          hi = x[t];
        }
        n++;
      }
    }
  }
  if (min != nullptr) {
    *min = lo;
  }
  if (max != nullptr) {
    *max = hi;
  }
  return n;
}

double vemzo_quantile(int t1, int t2, const double *x, double p) {
  return sorted_quantile(valid_sorted(t1, t2, x), p);
}

double vemzo_median(int t1, int t2, const double *x) {
  return sorted_median(valid_sorted(t1, t2, x));
}

double vemzo_acf1(int t1, int t2, const double *x) {
  if (!range_ok(t1, t2, x) || t2 == t1) {
    return NaN;
  }
  // Values are not skipped here as in the mean: a gap would break the pairing of each value with
  // its predecessor.
  for (int t = t1; t <= t2; t++) {
    if (!ok(x[t])) {
      return NaN;
    }
  }
  int n = 0;
  long double m = mean_ld(t1, t2, x, &n);
  long double num = 0, den = 0;
  for (int t = t1; t <= t2; t++) {
    long double d = x[t] - m;
    den += d * d;
    // The first deviation has no predecessor, so num has one term fewer than den. For 1, 2, 3, 4
    // the deviations are -1.5, -0.5, 0.5, 1.5, giving 1.25 / 5 = 0.25.
    if (t > t1) {
      num += d * (x[t - 1] - m);
    }
  }
  return den > 0 ? static_cast<double>(num / den) : NaN;
}

int series_summary(int t1, int t2, const double *x, SeriesSummary &s) {
  // Reset first, so that an error return leaves no results from an earlier call.
  s = SeriesSummary();
  if (!range_ok(t1, t2, x)) {
    vemzo_errmsg_set("Invalid observation range");
    return E_INVARG;
  }
  std::vector<double> v = valid_sorted(t1, t2, x);
  int n = static_cast<int>(v.size());
  s.n = n;
  // Both counts are set before the empty check, so they hold even when E_NOVALID is returned.
  s.missing = (t2 - t1 + 1) - n;
  if (n == 0) {
    return E_NOVALID;
  }
  int cnt = 0;
  long double m = mean_ld(t1, t2, x, &cnt);
  long double m2 = 0, m3 = 0, m4 = 0;
  for (double xv : v) {
    long double d = xv - m, d2 = d * d;
    m2 += d2;
    m3 += d2 * d;
    m4 += d2 * d2;
  }
  s.mean = static_cast<double>(m);
  s.min = v.front();
  s.max = v.back();
  s.median = sorted_median(v);
  s.sd = vemzo_stddev(t1, t2, x);
  // The absolute mean keeps the ratio non-negative for series with a negative mean.
  s.cv = (n >= 2 && s.mean != 0) ? s.sd / std::fabs(s.mean) : NaN;
  // These moments use divisor n, unlike s.sd, which uses n - 1. For 0, 0, 3 they are 2, 2 and 6,
  // giving skewness 2 / 2^1.5 = 0.71 and excess kurtosis 6 / 4 - 3 = -1.5.
  m2 /= n;
  m3 /= n;
  m4 /= n;
  if (m2 > 0) {
    s.skewness = static_cast<double>(m3 / std::pow(m2, 1.5L));
    s.excess_kurtosis = static_cast<double>(m4 / (m2 * m2) - 3);
  } else {
    s.skewness = s.excess_kurtosis = NaN;
  }
  s.p05 = sorted_quantile(v, 0.05);
  s.p95 = sorted_quantile(v, 0.95);
  // The quartiles exist from three valid values on: with n = 3 the ranks are 1 and 3.
  double q1 = sorted_quantile(v, 0.25), q3 = sorted_quantile(v, 0.75);
  s.iqr = (std::isnan(q1) || std::isnan(q3)) ? NaN : q3 - q1;
  return 0;
}

double vemzo_corr(int t1, int t2, const double *x, const double *y, int *nobs) {
  if (nobs != nullptr) {
    *nobs = 0;
  }
  if (!range_ok(t1, t2, x) || y == nullptr) {
    return NaN;
  }
  long double sx = 0, sy = 0;
  int n = 0;
  for (int t = t1; t <= t2; t++) {
    // Only complete pairs count, and both means come from those same pairs, so they may differ
    // from the means of each series alone.
    if (ok(x[t]) && ok(y[t])) {
      sx += x[t];
      sy += y[t];
      n++;
    }
  }
  if (nobs != nullptr) {
    *nobs = n;
  }
  if (n < 2) {
    return NaN;
  }
  long double mx = sx / n, my = sy / n, sxx = 0, syy = 0, sxy = 0;
  for (int t = t1; t <= t2; t++) {
    if (ok(x[t]) && ok(y[t])) {
      long double dx = x[t] - mx, dy = y[t] - my;
      sxx += dx * dx;
      syy += dy * dy;
      sxy += dx * dy;
    }
  }
  // A constant series has no correlation; this also avoids dividing by zero.
  if (sxx <= 0 || syy <= 0) {
    return NaN;
  }
  double r = static_cast<double>(sxy / std::sqrt(sxx * syy));
  // Rounding can push r slightly beyond 1 in absolute value.
  return std::max(-1.0, std::min(1.0, r));
}

int correlation_matrix(const double *X, int n, int k, int listwise, std::vector<double> &r,
                       std::vector<int> &nobs) {
  if (X == nullptr || n < 1 || k < 1) {
    vemzo_errmsg_set("Invalid arguments for a correlation matrix");
    return E_INVARG;
  }
  // X holds k series of n values one after another, series j starting at j * n. Widening to size_t
  // before multiplying keeps the products from overflowing int.
  r.assign(static_cast<size_t>(k) * k, NaN);
  nobs.assign(static_cast<size_t>(k) * k, 0);
  std::vector<double> copy;
  const double *data = X;
  if (listwise) {
    // Mark an observation missing everywhere when it is missing anywhere.
    copy.assign(X, X + static_cast<size_t>(n) * k);
    for (int t = 0; t < n; t++) {
      bool bad = false;
      for (int j = 0; j < k && !bad; j++) {
        bad = !ok(X[t + static_cast<size_t>(j) * n]);
      }
      if (bad) {
        for (int j = 0; j < k; j++) {
          // The NaN makes vemzo_corr skip this row for every pair, so all pairs share one sample.
          copy[t + static_cast<size_t>(j) * n] = NaN;
        }
      }
    }
    data = copy.data();
  }
  for (int i = 0; i < k; i++) {
    for (int j = i; j < k; j++) {
      int m = 0;
      double v = vemzo_corr(0, n - 1, data + static_cast<size_t>(i) * n,
                            data + static_cast<size_t>(j) * n, &m);
      // Replaces a rounded self-correlation by exactly 1; a constant series keeps its NaN.
      if (i == j && m >= 2 && !std::isnan(v)) {
        v = 1.0;
      }
      r[i + static_cast<size_t>(j) * k] = r[j + static_cast<size_t>(i) * k] = v;
      nobs[i + static_cast<size_t>(j) * k] = nobs[j + static_cast<size_t>(i) * k] = m;
    }
  }
  return 0;
}

double corr_critical_value(int n, double alpha) {
  if (n < 3 || !(alpha > 0 && alpha < 1)) {
    return NaN;
  }
  // Two-sided test, alpha / 2 in each tail. The next step inverts t = r sqrt(df / (1 - r^2)): for
  // n = 12 and alpha = 0.05, t = 2.228 and r = 2.228 / sqrt(10 + 4.964) = 0.576.
  double t = student_critval(n - 2, alpha / 2);
  return t / std::sqrt(n - 2 + t * t);
}

int forecast_stats_values(const double *y, const double *f, int t1, int t2, int theil_u2,
                          std::vector<double> &stats, int *n) {
  // Slots that cannot be computed simply keep this NaN.
  stats.assign(9, NaN);
  if (n != nullptr) {
    *n = 0;
  }
  if (!range_ok(t1, t2, y) || f == nullptr) {
    vemzo_errmsg_set("Invalid observation range");
    return E_INVARG;
  }
  for (int t = t1; t <= t2; t++) {
    if (!ok(y[t]) || !ok(f[t])) {
      vemzo_errmsg_sprintf("Missing value at observation %d", t + 1);
      return E_MISSDATA;
    }
  }
  const int m = t2 - t1 + 1;
  if (n != nullptr) {
    *n = m;
  }
  long double se = 0, sse = 0, sae = 0, spe = 0, sape = 0, syy = 0, sff = 0, sy = 0, sf = 0;
  bool zero_y = false;
  for (int t = t1; t <= t2; t++) {
    long double e = static_cast<long double>(y[t]) - f[t];
    se += e;
    sse += e * e;
    sae += std::fabs(e);
    // One zero actual value leaves both percentage measures undefined for the whole range, not
    // just for that observation.
    if (y[t] == 0) {
      zero_y = true;
    } else {
      spe += e / y[t];
      sape += std::fabs(e / y[t]);
    }
    syy += static_cast<long double>(y[t]) * y[t];
    sff += static_cast<long double>(f[t]) * f[t];
    sy += y[t];
    sf += f[t];
  }
  long double mse = sse / m;
  stats[0] = static_cast<double>(se / m);
  stats[1] = static_cast<double>(mse);
  stats[2] = static_cast<double>(sae / m);
  if (!zero_y) {
    stats[3] = static_cast<double>(100 * spe / m);
    stats[4] = static_cast<double>(100 * sape / m);
  }
  if (theil_u2) {
    long double num = 0, den = 0;
    bool bad = false;
    // Stops before t2 because each step reads t + 1. The forecast's relative error is set against
    // that of a no-change forecast: y = 100, 110 with f = 105 for the second gives 0.05 / 0.10 =
    // 0.5.
    for (int t = t1; t < t2; t++) {
      if (y[t] == 0) {
        bad = true;
        break;
      }
      long double a = (static_cast<long double>(f[t + 1]) - y[t + 1]) / y[t];
      long double b = (static_cast<long double>(y[t + 1]) - y[t]) / y[t];
      num += a * a;
      den += b * b;
    }
    if (!bad && den > 0) {
      stats[5] = static_cast<double>(std::sqrt(num / den));
    }
  } else {
    long double d = std::sqrt(syy / m) + std::sqrt(sff / m);
    if (d > 0) {
      stats[5] = static_cast<double>(std::sqrt(mse) / d);
    }
  }
  // A perfect forecast has no error to divide up, so the three shares stay NaN.
  if (mse > 0) {
    // Decomposition MSE = (fbar - ybar)^2 + (s_f - r s_y)^2 + (1 - r^2) s_y^2
    // with standard deviations of divisor m.
    long double ybar = sy / m, fbar = sf / m, vyy = 0, vff = 0, vyf = 0;
    for (int t = t1; t <= t2; t++) {
      long double dy = y[t] - ybar, df = f[t] - fbar;
      vyy += dy * dy;
      vff += df * df;
      vyf += dy * df;
    }
    long double sy_ = std::sqrt(vyy / m), sf_ = std::sqrt(vff / m);
    // With a constant series r is taken as 0, and the three parts still add up to the MSE.
    long double r = (vyy > 0 && vff > 0) ? vyf / std::sqrt(vyy * vff) : 0.0L;
    long double um = (fbar - ybar) * (fbar - ybar), ur = (sf_ - r * sy_) * (sf_ - r * sy_),
                ud = (1 - r * r) * sy_ * sy_;
    long double tot = um + ur + ud; // equals mse up to rounding
    // Dividing by tot rather than mse makes the shares sum to 1 up to rounding.
    stats[6] = static_cast<double>(um / tot);
    stats[7] = static_cast<double>(ur / tot);
    stats[8] = static_cast<double>(ud / tot);
  }
  return 0;
}
