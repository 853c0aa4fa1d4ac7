// Descriptive statistics against NIST StRD univariate certified values and a
// hand-computed series.

#include <vemzo/descriptive.h>
#include <vemzo/errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double lre(double c, double t) {
  double d = std::fabs(c - t);
  if (d == 0) {
    return 15;
  }
  return std::min(15.0, (t == 0) ? -std::log10(d) : -std::log10(d / std::fabs(t)));
}

double last_number(const std::string &line) {
  std::istringstream ss(line);
  std::string w, last;
  while (ss >> w) {
    last = w;
  }
  return std::stod(last);
}

struct Univariate {
  double mean = 0, sd = 0, acf1 = 0;
  std::vector<double> x;
};

bool read_univariate(const std::string &name, Univariate &u) {
  std::ifstream in(std::string(VEMZO_TEST_FIXTURES) + "/nist/univariate/" + name + ".dat");
  if (!in) {
    return false;
  }
  std::string line, prev;
  bool data = false;
  while (std::getline(in, line)) {
    if (data) {
      std::istringstream ss(line);
      double v;
      if (ss >> v) {
        u.x.push_back(v);
      }
    } else if (line.rfind("Sample Mean", 0) == 0) {
      u.mean = last_number(line);
    } else if (line.rfind("Sample Standard Deviation", 0) == 0) {
      u.sd = last_number(line);
    } else if (line.rfind("Sample Autocorrelation", 0) == 0) {
      u.acf1 = last_number(line);
    } else if (prev.rfind("Data:", 0) == 0 && line.rfind("---", 0) == 0) {
      data = true;
    }
    prev = line;
  }
  return !u.x.empty();
}

// Exact mean, standard deviation and lag-1 autocorrelation of the doubles as
// stored, by integer arithmetic: every value times a common power of two is
// an integer, and the deviations n X_t - sum X are formed exactly in 128
// bits. False when the data do not fit that scheme.
bool exact_stats(const std::vector<double> &x, long double &mean, long double &sd,
                 long double &acf1) {
  int shift = -10000;
  for (double v : x) {
    if (v != 0) {
      int e = 0;
      std::frexp(v, &e);
      shift = std::max(shift, 53 - e);
    }
  }
  const __int128 n = static_cast<__int128>(x.size());
  std::vector<__int128> X;
  __int128 S = 0;
  for (double v : x) {
    long double scaled = std::ldexp(static_cast<long double>(v), shift);
    if (std::fabs(scaled) >= 9.0e18L || scaled != std::floor(scaled)) {
      return false;
    }
    X.push_back(static_cast<__int128>(static_cast<long long>(scaled)));
    S += X.back();
  }
  std::vector<__int128> d;
  // Keep n d^2 below 2^126 so that the sums cannot overflow.
  int lg = 0;
  while ((static_cast<__int128>(1) << lg) < n) {
    lg++;
  }
  const __int128 limit = static_cast<__int128>(1) << ((126 - lg) / 2);
  for (__int128 xi : X) {
    d.push_back(n * xi - S);
    if (d.back() >= limit || d.back() <= -limit) {
      return false;
    }
  }
  __int128 ss = 0, sp = 0;
  for (size_t t = 0; t < d.size(); t++) {
    ss += d[t] * d[t];
    if (t > 0) {
      sp += d[t] * d[t - 1];
    }
  }
  long double nn = static_cast<long double>(n);
  mean = std::ldexp(static_cast<long double>(S) / nn, -shift);
  // sum (x - m)^2 = ss / n^2 in scaled units.
  sd = std::ldexp(std::sqrt(static_cast<long double>(ss) / (nn * nn * (nn - 1))), -shift);
  acf1 = static_cast<long double>(sp) / static_cast<long double>(ss);
  return true;
}

} // namespace

// Mean, standard deviation and lag-1 autocorrelation with LRE >= 13.
//
// NumAcc3 and NumAcc4 hold values such as 1000000.2 and 10000000.2 that have
// no exact binary form: rounding them to doubles on input moves their
// standard deviation (0.1) in the ninth and eighth digit, before any
// computation. For them the certified value is out of reach of any method
// working on the stored doubles, so the test requires LRE >= 13 against the
// exact statistics of the stored values (integer arithmetic above) and
// prints both figures; where the stored data do represent the certified
// values (all the other files) LRE >= 13 against the certified value.
TEST(DescriptiveNist, UnivariateCertifiedValues) {
  const char *names[] = {"Lew",     "Lottery", "Mavro",   "Michelso",
                         "NumAcc1", "NumAcc2", "NumAcc3", "NumAcc4"};
  for (const char *name : names) {
    Univariate u;
    ASSERT_TRUE(read_univariate(name, u)) << name;
    int t2 = static_cast<int>(u.x.size()) - 1;
    double m = vemzo_mean(0, t2, u.x.data());
    double s = vemzo_stddev(0, t2, u.x.data());
    double r = vemzo_acf1(0, t2, u.x.data());
    long double em = 0, es = 0, er = 0;
    bool exact = exact_stats(u.x, em, es, er);
    double cert[3] = {u.mean, u.sd, u.acf1};
    double got[3] = {m, s, r};
    double ex[3] = {static_cast<double>(em), static_cast<double>(es), static_cast<double>(er)};
    const char *what[3] = {"mean", "sd", "r(1)"};
    std::printf("%-9s LRE:", name);
    for (int i = 0; i < 3; i++) {
      bool representable = !exact || lre(ex[i], cert[i]) >= 13;
      if (representable) {
        EXPECT_GE(lre(got[i], cert[i]), 13) << name << " " << what[i] << " " << got[i];
        std::printf(" %s %.1f", what[i], lre(got[i], cert[i]));
      } else {
        EXPECT_GE(lre(got[i], ex[i]), 13) << name << " " << what[i] << " " << got[i];
        std::printf(" %s %.1f (certified %.1f, limit of the stored data %.1f)", what[i],
                    lre(got[i], ex[i]), lre(got[i], cert[i]), lre(ex[i], cert[i]));
      }
    }
    std::printf("\n");
  }
}

// The series 2, 4, 4, 4, 5, 5, 7, 9 and a missing value, by hand:
// mean 5, deviations -3 -1 -1 -1 0 0 2 4; sum of squares 32, so sd =
// sqrt(32/7); m2 = 4, m3 = (-27 - 3 + 8 + 64)/8 = 5.25, m4 = (81 + 3 + 16 +
// 256)/8 = 44.5; skewness = 5.25/8 = 0.65625, excess kurtosis 44.5/16 - 3 =
// -0.21875. Quantiles at p (n + 1) = 9p: p05 at 0.45 and p95 at 8.55 fall
// outside [1, 8] (NaN); Q1 at 2.25: 4; Q3 at 6.75: 5 + 0.75*2 = 6.5; IQR 2.5.
TEST(Descriptive, HandComputedSummary) {
  const double x[] = {2, 4, NAN, 4, 4, 5, 5, 7, 9};
  SeriesSummary s;
  ASSERT_EQ(series_summary(0, 8, x, s), 0);
  EXPECT_EQ(s.n, 8);
  EXPECT_EQ(s.missing, 1);
  EXPECT_DOUBLE_EQ(s.mean, 5);
  EXPECT_DOUBLE_EQ(s.median, 4.5);
  EXPECT_DOUBLE_EQ(s.min, 2);
  EXPECT_DOUBLE_EQ(s.max, 9);
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(32.0 / 7));
  EXPECT_DOUBLE_EQ(s.cv, std::sqrt(32.0 / 7) / 5);
  EXPECT_DOUBLE_EQ(s.skewness, 0.65625);
  EXPECT_DOUBLE_EQ(s.excess_kurtosis, -0.21875);
  EXPECT_TRUE(std::isnan(s.p05));
  EXPECT_TRUE(std::isnan(s.p95));
  EXPECT_DOUBLE_EQ(s.iqr, 2.5);
}

// Twenty values 1..20: p05 at 21*0.05 = 1.05 -> 1.05; p95 at 19.95 -> 19.95.
TEST(Descriptive, PercentilesInterpolate) {
  std::vector<double> x(20);
  for (int i = 0; i < 20; i++) {
    x[i] = 20 - i; // order must not matter
  }
  SeriesSummary s;
  ASSERT_EQ(series_summary(0, 19, x.data(), s), 0);
  EXPECT_NEAR(s.p05, 1.05, 1e-14);
  EXPECT_NEAR(s.p95, 19.95, 1e-14);
  EXPECT_NEAR(s.iqr, 15.75 - 5.25, 1e-14);
  EXPECT_NEAR(vemzo_quantile(0, 19, x.data(), 0.5), 10.5, 1e-14);
  EXPECT_DOUBLE_EQ(s.skewness, 0);
  // Discrete uniform on 1..20: excess kurtosis -6(n^2 + 1) / (5(n^2 - 1)).
  EXPECT_NEAR(s.excess_kurtosis, -6.0 * 401 / (5.0 * 399), 1e-13);
}

TEST(Descriptive, EdgeCases) {
  const double nan = NAN;
  const double allmiss[] = {nan, INFINITY, nan};
  SeriesSummary s;
  EXPECT_EQ(series_summary(0, 2, allmiss, s), E_NOVALID);
  EXPECT_EQ(s.missing, 3);
  EXPECT_EQ(series_summary(2, 1, allmiss, s), E_INVARG);
  vemzo_error_clear();

  const double one[] = {3.5};
  ASSERT_EQ(series_summary(0, 0, one, s), 0);
  EXPECT_EQ(s.mean, 3.5);
  EXPECT_TRUE(std::isnan(s.sd));
  EXPECT_TRUE(std::isnan(s.cv));
  EXPECT_TRUE(std::isnan(s.skewness));

  const double flat[] = {2, 2, 2, 2};
  ASSERT_EQ(series_summary(0, 3, flat, s), 0);
  EXPECT_EQ(s.sd, 0);
  EXPECT_TRUE(std::isnan(s.skewness));
  EXPECT_TRUE(std::isnan(s.excess_kurtosis));

  const double zero_mean[] = {-1, 1};
  ASSERT_EQ(series_summary(0, 1, zero_mean, s), 0);
  EXPECT_TRUE(std::isnan(s.cv));

  double lo = 0, hi = 0;
  const double mm[] = {nan, 3, -2, 8, nan};
  EXPECT_EQ(vemzo_minmax(0, 4, mm, &lo, &hi), 3);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 8);
  EXPECT_EQ(vemzo_minmax(0, 0, mm, &lo, &hi), 0);
  EXPECT_TRUE(std::isnan(lo));
  EXPECT_TRUE(std::isnan(vemzo_acf1(0, 4, mm))); // a gap breaks the lag structure
}

// Correlation: an exact linear relation, a hand value, pairwise versus
// listwise deletion and the significance threshold.
TEST(Descriptive, Correlation) {
  const double x[] = {1, 2, 3, 4, 5}, y[] = {2, 1, 4, 3, 5}, z[] = {3, 5, 7, 9, 11};
  int n = 0;
  // Sxy = 8, Sxx = Syy = 10.
  EXPECT_NEAR(vemzo_corr(0, 4, x, y, &n), 0.8, 1e-15);
  EXPECT_EQ(n, 5);
  EXPECT_DOUBLE_EQ(vemzo_corr(0, 4, x, z, nullptr), 1.0);
  const double flat[] = {1, 1, 1, 1, 1};
  EXPECT_TRUE(std::isnan(vemzo_corr(0, 4, x, flat, nullptr)));

  // Column-major 5 x 3 with one gap in the third column.
  const double X[] = {1, 2, 3, 4, 5, 2, 1, 4, 3, 5, 3, 5, NAN, 9, 11};
  std::vector<double> r;
  std::vector<int> nobs;
  ASSERT_EQ(correlation_matrix(X, 5, 3, 0, r, nobs), 0);
  EXPECT_NEAR(r[1 * 3 + 0], 0.8, 1e-15); // pairwise keeps all 5 for (x, y)
  EXPECT_EQ(nobs[1 * 3 + 0], 5);
  EXPECT_EQ(nobs[2 * 3 + 0], 4);
  EXPECT_EQ(r[0], 1.0);
  ASSERT_EQ(correlation_matrix(X, 5, 3, 1, r, nobs), 0);
  EXPECT_EQ(nobs[1 * 3 + 0], 4); // listwise drops observation 3 everywhere
  // x and y without observation 3: (1,2) (2,1) (4,3) (5,5): Sxy = 8, Sxx = 10,
  // Syy = 8.75.
  EXPECT_NEAR(r[1 * 3 + 0], 8 / std::sqrt(10 * 8.75), 1e-15);

  // n = 12: t(10) 2.5% point 2.228138851986273; r = t / sqrt(10 + t^2).
  double t = 2.228138851986273;
  EXPECT_NEAR(corr_critical_value(12, 0.05), t / std::sqrt(10 + t * t), 1e-13);
  EXPECT_TRUE(std::isnan(corr_critical_value(2, 0.05)));
}

// y = 2 4 5 8 forecast by 3 3 6 7: errors -1 1 -1 1. By hand: ME 0, MSE 1,
// MAE 1, MPE 100 (-1/2 + 1/4 - 1/5 + 1/8)/4 = -8.125, MAPE 26.875. Means are
// both 4.75 (no bias); variances (divisor 4) 4.6875 and 3.1875, covariance
// 3.4375, so UR = (3.1875 - 3.4375)^2 / 3.1875 and UD = 1 - UR.
TEST(Descriptive, ForecastEvaluationStatistics) {
  const double y[] = {2, 4, 5, 8}, f[] = {3, 3, 6, 7};
  std::vector<double> s;
  int n = 0;
  ASSERT_EQ(forecast_stats_values(y, f, 0, 3, 0, s, &n), 0);
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(n, 4);
  EXPECT_NEAR(s[0], 0, 1e-15);
  EXPECT_NEAR(s[1], 1, 1e-15);
  EXPECT_NEAR(s[2], 1, 1e-15);
  EXPECT_NEAR(s[3], -8.125, 1e-13);
  EXPECT_NEAR(s[4], 26.875, 1e-13);
  EXPECT_NEAR(s[5], 1 / (std::sqrt(27.25) + std::sqrt(25.75)), 1e-15);
  double ur = 0.0625 / 3.1875;
  EXPECT_NEAR(s[6], 0, 1e-15);
  EXPECT_NEAR(s[7], ur, 1e-14);
  EXPECT_NEAR(s[8], 1 - ur, 1e-14);
  // U2: relative changes (-0.5, 0.25, -0.2) against (1, 0.25, 0.6).
  ASSERT_EQ(forecast_stats_values(y, f, 0, 3, 1, s, &n), 0);
  EXPECT_NEAR(s[5], std::sqrt(0.3525 / 1.4225), 1e-14);

  const double y0[] = {0, 1, 2}, f0[] = {0.5, 1, 2};
  ASSERT_EQ(forecast_stats_values(y0, f0, 0, 2, 1, s, &n), 0);
  EXPECT_TRUE(std::isnan(s[3])); // a zero actual value: no percentage errors
  EXPECT_TRUE(std::isnan(s[5]));
  const double ym[] = {1, NAN, 2};
  EXPECT_EQ(forecast_stats_values(ym, f0, 0, 2, 0, s, &n), E_MISSDATA);
  vemzo_error_clear();
}
