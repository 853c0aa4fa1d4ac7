// Distributions against table values and closed forms, p-value/critical
// value inversion, seeded random draws and the Durbin-Watson bounds.

#include <vemzo/distributions.h>
#include <vemzo/errors.h>
#include <vemzo/plugins.h>
#include <vemzo/print.h>

#include <gtest/gtest.h>

#include "libvemzo/stats/mt19937.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

double rel(double a, double b) {
  return std::fabs(a - b) / std::fabs(b);
}

double binom_pmf_sum(double p, int n, int k) {
  // Direct summation of C(n, i) p^i (1-p)^(n-i), i = 0..k.
  double s = 0;
  for (int i = 0; i <= k && i <= n; i++) {
    double c = std::exp(std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0));
    s += c * std::pow(p, i) * std::pow(1 - p, n - i);
  }
  return s;
}

double poisson_pmf_sum(double lambda, int k) {
  double term = std::exp(-lambda), s = 0;
  for (int i = 0; i <= k; i++) {
    s += term;
    term *= lambda / (i + 1);
  }
  return s;
}

} // namespace

// Known quantiles and tail areas, from tables or closed forms. Relative
// tolerance 1e-12 unless stated.
TEST(Distributions, KnownValues) {
  EXPECT_LT(rel(normal_critval(0.025), 1.959963984540054), 1e-14);
  EXPECT_LT(rel(normal_cdf_inverse(0.975), 1.959963984540054), 1e-14);
  EXPECT_LT(rel(student_critval(10, 0.025), 2.228138851986273), 1e-13);
  EXPECT_LT(rel(tcrit95(10), 2.228138851986273), 1e-13);
  EXPECT_LT(rel(chisq_cdf_comp(1, 3.841458820694124), 0.05), 1e-13);
  EXPECT_LT(rel(chisq_critval(1, 0.05), 3.841458820694124), 1e-13);
  // Far right tail of the normal: Q(10) = 7.6198530241605e-24.
  EXPECT_LT(rel(normal_cdf_comp(10), 7.6198530241605269e-24), 1e-12);

  const double xs[] = {0.1, 0.5, 1.0, 2.5, 7.0};
  for (double x : xs) {
    // F(2, 10): P(F > x) = (1 + x/5)^-5.
    EXPECT_LT(rel(snedecor_cdf_comp(2, 10, x), std::pow(1 + x / 5, -5)), 1e-12) << x;
    // t(1) is Cauchy; t(2) has cdf 1/2 + x / (2 sqrt(2 + x^2)).
    EXPECT_LT(rel(student_cdf_comp(1, x), 0.5 - std::atan(x) / M_PI), 1e-12) << x;
    EXPECT_LT(rel(student_cdf(2, x), 0.5 + x / (2 * std::sqrt(2 + x * x))), 1e-12) << x;
    // chi-square(2) is exponential with mean 2.
    EXPECT_LT(rel(chisq_cdf_comp(2, x), std::exp(-x / 2)), 1e-12) << x;
    // Gamma with shape 1 is exponential; shape 2: 1 - (1 + x/s) exp(-x/s).
    EXPECT_LT(rel(gamma_cdf_comp(1, 3, x), std::exp(-x / 3)), 1e-12) << x;
    EXPECT_LT(rel(gamma_cdf(2, 1.5, x), 1 - (1 + x / 1.5) * std::exp(-x / 1.5)), 1e-12) << x;
    // Weibull: 1 - exp(-(x/scale)^shape).
    EXPECT_LT(rel(weibull_cdf(1.7, 2.0, x), -std::expm1(-std::pow(x / 2, 1.7))), 1e-12) << x;
  }
  // F(2, 10) 5% point: 5 (0.05^(-1/5) - 1).
  EXPECT_LT(rel(snedecor_critval(2, 10, 0.05), 5 * (std::pow(0.05, -0.2) - 1)), 1e-12);

  const double unif[2] = {2, 6};
  EXPECT_DOUBLE_EQ(vemzo_get_cdf(D_UNIFORM, unif, 3), 0.25);
  EXPECT_DOUBLE_EQ(vemzo_get_pvalue(D_UNIFORM, unif, 5), 0.25);
  EXPECT_DOUBLE_EQ(vemzo_get_critval(D_UNIFORM, unif, 0.25), 5.0);
  const double norm[2] = {1, 2};
  EXPECT_LT(rel(vemzo_get_cdf(D_NORMAL, norm, 1 + 2 * 1.959963984540054), 0.975), 1e-14);
}

// Binomial and Poisson cdfs against direct summation of the mass function.
TEST(Distributions, DiscreteCdfsMatchDirectSums) {
  struct B {
    double p;
    int n;
  };
  const B bs[] = {{0.3, 10}, {0.5, 25}, {0.02, 200}, {0.9, 40}};
  for (const B &b : bs) {
    for (int k = 0; k <= b.n; k += 1 + b.n / 10) {
      double want = binom_pmf_sum(b.p, b.n, k);
      EXPECT_NEAR(binomial_cdf(b.p, b.n, k), want, 1e-12 * std::max(1.0, want))
          << b.p << " " << b.n << " " << k;
    }
    EXPECT_EQ(binomial_cdf(b.p, b.n, -1), 0.0);
    EXPECT_EQ(binomial_cdf(b.p, b.n, b.n), 1.0);
  }
  const double lambdas[] = {0.5, 3, 12.5, 60};
  for (double l : lambdas) {
    for (int k = 0; k <= 3 * l + 5; k += 1 + static_cast<int>(l / 4)) {
      double want = poisson_pmf_sum(l, k);
      EXPECT_NEAR(poisson_cdf(l, k), want, 1e-12 * want) << l << " " << k;
    }
  }
  // The right-tail p-value of a count includes the count: P(X >= x).
  const double bp[2] = {0.3, 10};
  EXPECT_NEAR(vemzo_get_pvalue(D_BINOMIAL, bp, 4), 1 - binom_pmf_sum(0.3, 10, 3), 1e-14);
  const double pm = 3;
  EXPECT_NEAR(vemzo_get_pvalue(D_POISSON, &pm, 0), 1.0, 1e-15);
  EXPECT_NEAR(vemzo_get_pvalue(D_POISSON, &pm, 5), 1 - poisson_pmf_sum(3, 4), 1e-14);
}

// p-value and critical value invert each other for every distribution.
TEST(Distributions, PvalueAndCriticalValueInvert) {
  struct Case {
    int code;
    double p[2];
  };
  const Case cases[] = {
      {D_UNIFORM, {-1, 3}}, {D_NORMAL, {0, 1}},    {D_STUDENT, {4.5, 0}}, {D_STUDENT, {300, 0}},
      {D_CHISQ, {7, 0}},    {D_SNEDECOR, {3, 17}}, {D_GAMMA, {2.5, 0.7}}, {D_WEIBULL, {0.8, 3}},
  };
  const double alphas[] = {0.5, 0.1, 0.05, 0.01, 1e-6};
  for (const Case &c : cases) {
    for (double a : alphas) {
      double x = vemzo_get_critval(c.code, c.p, a);
      ASSERT_TRUE(std::isfinite(x)) << c.code << " " << a;
      EXPECT_LT(rel(vemzo_get_pvalue(c.code, c.p, x), a), 1e-9) << c.code << " " << a;
      // The lower-tail inverse agrees with the right-tail critical value.
      EXPECT_LT(std::fabs(vemzo_get_cdf_inverse(c.code, c.p, 1 - a) - x),
                1e-8 * std::max(1.0, std::fabs(x)))
          << c.code << " " << a;
    }
  }
  // Discrete: c is the smallest count with P(X >= c) <= a.
  const Case discrete[] = {{D_BINOMIAL, {0.3, 20}}, {D_POISSON, {4, 0}}, {D_POISSON, {150, 0}}};
  for (const Case &c : discrete) {
    for (double a : alphas) {
      double k = vemzo_get_critval(c.code, c.p, a);
      ASSERT_TRUE(std::isfinite(k)) << c.code << " " << a;
      EXPECT_EQ(k, std::floor(k));
      EXPECT_LE(vemzo_get_pvalue(c.code, c.p, k), a);
      EXPECT_GT(vemzo_get_pvalue(c.code, c.p, k - 1), a);
    }
  }
}

TEST(Distributions, TwoSidedPvaluesNeverExceedOne) {
  const double zs[] = {0.0, -0.0, 1e-300, -1e-300, 0.3, -2.0, 40.0};
  for (double z : zs) {
    double p = normal_pvalue_2(z);
    EXPECT_LE(p, 1.0) << z;
    EXPECT_GE(p, 0.0) << z;
    for (double df : {1.0, 3.0, 1e6}) {
      double pt = student_pvalue_2(df, z);
      EXPECT_LE(pt, 1.0) << z << " " << df;
      EXPECT_GE(pt, 0.0) << z << " " << df;
    }
  }
  EXPECT_EQ(normal_pvalue_2(0), 1.0);
  // Mean test of the calculator: z = 2 gives 0.0455 two-tailed.
  EXPECT_NEAR(normal_pvalue_2(2.0), 0.04550026389635842, 1e-15);
  EXPECT_NEAR(normal_pvalue_2(-2.0), normal_pvalue_2(2.0), 0);
}

TEST(Distributions, BadArgumentsGiveNaN) {
  const double bad_t = -1, bad_unif[2] = {5, 5}, bad_binom[2] = {1.2, 10},
               bad_trials[2] = {0.5, 2.5};
  EXPECT_TRUE(std::isnan(vemzo_get_pvalue(D_STUDENT, &bad_t, 1)));
  EXPECT_TRUE(std::isnan(vemzo_get_cdf(D_UNIFORM, bad_unif, 5)));
  EXPECT_TRUE(std::isnan(vemzo_get_cdf(D_BINOMIAL, bad_binom, 1)));
  EXPECT_TRUE(std::isnan(vemzo_get_cdf(D_BINOMIAL, bad_trials, 1)));
  EXPECT_TRUE(std::isnan(vemzo_get_critval(D_CHISQ, &bad_t, 0.05)));
  const double df = 3;
  EXPECT_TRUE(std::isnan(vemzo_get_critval(D_CHISQ, &df, 0)));
  EXPECT_TRUE(std::isnan(vemzo_get_critval(D_CHISQ, &df, 1)));
  EXPECT_TRUE(std::isnan(vemzo_get_pvalue(D_CHISQ, &df, NAN)));
  EXPECT_TRUE(std::isnan(vemzo_get_pvalue(99, &df, 1)));
  EXPECT_EQ(chisq_cdf_comp(3, -1), 1.0);
  EXPECT_EQ(vemzo_get_pvalue(D_STUDENT, &df, INFINITY), 0.0);
}

TEST(Distributions, WelchSatterthwaiteDf) {
  // (0.4 + 0.6)^2 / (0.4^2/9 + 0.6^2/14) = 22.99...
  EXPECT_EQ(satterthwaite_df(4, 10, 9, 15), 22);
  EXPECT_EQ(satterthwaite_df(1, 1, 1, 5), 0);
}

// 5% bounds from the Savin-White tables (three decimals).
TEST(DurbinWatson, BoundsMatchPublishedTables) {
  struct Row {
    int n, k;
    double dl, du;
  };
  const Row rows[] = {
      {6, 1, 0.610, 1.400},   {15, 1, 1.077, 1.361}, {20, 1, 1.201, 1.411}, {50, 1, 1.503, 1.585},
      {100, 1, 1.654, 1.694}, {30, 3, 1.214, 1.650}, {40, 2, 1.391, 1.600}, {100, 5, 1.571, 1.780},
  };
  for (const Row &r : rows) {
    double dl = 0, du = 0;
    ASSERT_EQ(durbin_watson_bounds(r.n, r.k, 0.05, &dl, &du), 0) << r.n << " " << r.k;
    EXPECT_NEAR(dl, r.dl, 0.0006) << r.n << " " << r.k;
    EXPECT_NEAR(du, r.du, 0.0006) << r.n << " " << r.k;
  }
  // With no regressor besides the constant the two bounds would coincide;
  // k = 0 and too few observations are refused, not guessed.
  double dl = 0, du = 0;
  EXPECT_EQ(durbin_watson_bounds(10, 0, 0.05, &dl, &du), E_INVARG);
  EXPECT_EQ(durbin_watson_bounds(4, 2, 0.05, &dl, &du), E_INVARG);
  EXPECT_EQ(durbin_watson_bounds(3000, 2, 0.05, &dl, &du), E_INVARG);
  EXPECT_STRNE(vemzo_errmsg_get(), "");
  vemzo_error_clear();
}

// Every row of the table kept as a fixture (typed from the published 5%
// table), to its three decimals.
TEST(DurbinWatson, BoundsMatchTheTableFixture) {
  std::ifstream in(fixture_path("statistics/dw_bounds_5pct.txt"));
  ASSERT_TRUE(in.good()) << "the table fixture is missing";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream ls(line);
    int n = 0, k = 0;
    double tdl = 0, tdu = 0;
    ASSERT_TRUE(ls >> n >> k >> tdl >> tdu) << line;
    double dl = 0, du = 0;
    ASSERT_EQ(durbin_watson_bounds(n, k, 0.05, &dl, &du), 0) << line;
    EXPECT_NEAR(dl, tdl, 0.0005) << line;
    EXPECT_NEAR(du, tdu, 0.0005) << line;
    // asked again (the bounds are kept), the same figures
    double dl2 = 0, du2 = 0;
    ASSERT_EQ(durbin_watson_bounds(n, k, 0.05, &dl2, &du2), 0);
    EXPECT_EQ(dl2, dl);
    EXPECT_EQ(du2, du);
    rows++;
  }
  EXPECT_GT(rows, 0);
}

TEST(DurbinWatson, PluginLookupGivesBoundsAndSize) {
  ASSERT_EQ(vemzo_stats_register_plugins(), 0);
  using dw_fn = int (*)(int, int, double *);
  auto fn = reinterpret_cast<dw_fn>(get_plugin_function("dw_lookup"));
  ASSERT_NE(fn, nullptr);
  double vals[4] = {0, 0, 0, 0};
  ASSERT_EQ(fn(15, 1, vals), 0);
  EXPECT_NEAR(vals[0], 1.077, 0.0006);
  EXPECT_NEAR(vals[1], 1.361, 0.0006);
  EXPECT_EQ(vals[2], 15);
  EXPECT_EQ(vals[3], 1);
  EXPECT_EQ(fn(2, 1, vals), E_INVARG);
  const double p[2] = {15, 1};
  EXPECT_NEAR(vemzo_get_critval(D_DW, p, 0.05), 1.077, 0.0006);
}

TEST(RandomDraws, SeededDrawsAreReproducible) {
  const double np[2] = {0, 1};
  std::vector<double> a(50), b(50), c(50);
  vemzo_rand_set_seed(12345);
  EXPECT_EQ(vemzo_rand_get_seed(), 12345u);
  ASSERT_EQ(vemzo_rand_fill(D_NORMAL, np, a.data(), 50), 0);
  vemzo_rand_set_seed(12345);
  ASSERT_EQ(vemzo_rand_fill(D_NORMAL, np, b.data(), 50), 0);
  vemzo_rand_set_seed(12346);
  ASSERT_EQ(vemzo_rand_fill(D_NORMAL, np, c.data(), 50), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// The library's engine against the standard library's MT19937: the same
// words over several refills of the state, seeded by a number (the tempering
// and the twist's three parts) or by a seed sequence (as the long normal
// fills seed their segments), and the uniform draws after "set seed" are
// those of std::mt19937 with that seed.
TEST(RandomDraws, TheEngineGivesTheStandardMersenneTwistersWords) {
  for (uint32_t seed : {0u, 1u, 5489u, 20261228u, 0xffffffffu}) {
    std::mt19937 want(seed);
    Mt19937 got(seed);
    for (int i = 0; i < 3 * 624 + 5; i++)
      ASSERT_EQ(got(), want()) << "seed " << seed << ", word " << i;
  }
  std::seed_seq q1{7u, 0u, 0xdeadbeefu, 42u}, q2{7u, 0u, 0xdeadbeefu, 42u};
  std::mt19937 want(q1);
  Mt19937 got(q2);
  for (int i = 0; i < 2000; i++)
    ASSERT_EQ(got(), want()) << "seed sequence, word " << i;
  // pairs taken at odd and even places, across refills of the state
  for (int i = 0; i < 1500; i++) {
    if (i % 7 == 0) {
      ASSERT_EQ(got(), want()) << "single word " << i;
    }
    uint64_t hi = want();
    ASSERT_EQ(got.next64(), (hi << 32) | want()) << "pair " << i;
  }

  const double up[2] = {-2, 3};
  std::vector<double> u(1500);
  vemzo_rand_set_seed(777);
  ASSERT_EQ(vemzo_rand_fill(D_UNIFORM, up, u.data(), (int)u.size()), 0);
  std::mt19937 ref(777);
  std::uniform_real_distribution<double> ud(-2, 3);
  for (size_t i = 0; i < u.size(); i++)
    ASSERT_EQ(u[i], ud(ref)) << i;
}

// 65536 and a million standard normal draws against the normal CDF worked out here
// (erfc): the Kolmogorov-Smirnov distance, a chi-square over 1000 cells of
// equal probability (fine enough to see one layer or wedge of a table-driven
// generator go wrong) and the frequencies beyond 3, 3.65 (where such a
// generator hands over to its tail sampler) and 4 standard deviations.
TEST(RandomDraws, NormalDrawsFollowTheNormalDistribution) {
  const int cells = 1000, seg = 65536;
  const double np[2] = {0, 1};
  auto cdf = [](double v) { return 0.5 * std::erfc(-v / std::sqrt(2.0)); };
  const double edges[3] = {3.0, 3.6541528853610088, 4.0};
  vemzo_rand_set_seed(20261228);
  // one segment (drawn from the library's generator itself) and many
  for (int n : {seg, 1000000}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    ASSERT_EQ(vemzo_rand_fill(D_NORMAL, np, x.data(), n), 0);
    std::vector<int> count(cells, 0);
    int beyond[3] = {0, 0, 0};
    for (double v : x) {
      ASSERT_TRUE(std::isfinite(v));
      count[std::min(cells - 1, (int)(cdf(v) * cells))]++;
      for (int k = 0; k < 3; k++)
        beyond[k] += std::fabs(v) > edges[k];
    }
    // Long fills draw segments of 65536 from generators of their own: no
    // segment may echo another, nor a draw its neighbour.
    auto corr = [&](int a, int b, int len) {
      double s = 0;
      for (int i = 0; i < len; i++)
        s += x[a + i] * x[b + i];
      return s / len;
    };
    for (int k = 1; k < 4 && (k + 1) * seg <= n; k++)
      EXPECT_LT(std::fabs(corr(0, k * seg, seg)), 5 / std::sqrt((double)seg)) << "segment " << k;
    EXPECT_LT(std::fabs(corr(0, 1, n - 1)), 5 / std::sqrt((double)n));
    double chi2 = 0, e = (double)n / cells;
    for (int c : count)
      chi2 += (c - e) * (c - e) / e;
    // 999 degrees of freedom: mean 999, sd 44.7; 1220 is beyond the 0.9999 point
    EXPECT_LT(chi2, 1220);
    EXPECT_GT(chi2, 800); // too even a spread is as wrong as too rough a one
    std::sort(x.begin(), x.end());
    double d = 0;
    for (int i = 0; i < n; i++) {
      double f = cdf(x[i]);
      d = std::max({d, f - (double)i / n, (i + 1.0) / n - f});
    }
    EXPECT_LT(std::sqrt((double)n) * d, 1.95); // the 0.999 point of Kolmogorov's law
    for (int k = 0; k < 3; k++) {
      double p = std::erfc(edges[k] / std::sqrt(2.0));
      EXPECT_NEAR(beyond[k], n * p, 5 * std::sqrt(n * p) + 2) << "beyond " << edges[k];
    }
  }
}

// Draws of every distribution have the right mean (and support), checked
// with a fixed seed against 6 standard errors of the sample mean.
TEST(RandomDraws, MomentsMatchTheDistribution) {
  struct Case {
    int code;
    double p[2];
    double mean, var;
  };
  const double g1 = std::tgamma(1 + 1 / 1.5), g2 = std::tgamma(1 + 2 / 1.5);
  const Case cases[] = {
      {D_UNIFORM, {2, 5}, 3.5, 9.0 / 12},
      {D_NORMAL, {1, 2}, 1, 4},
      {D_STUDENT, {5, 0}, 0, 5.0 / 3},
      {D_CHISQ, {4, 0}, 4, 8},
      {D_SNEDECOR, {5, 12}, 1.2, 2 * 144.0 * 15 / (5 * 100 * 8)},
      {D_GAMMA, {2, 3}, 6, 18},
      {D_BINOMIAL, {0.3, 20}, 6, 4.2},
      {D_POISSON, {3.5, 0}, 3.5, 3.5},
      {D_WEIBULL, {1.5, 2}, 2 * g1, 4 * (g2 - g1 * g1)},
  };
  const int n = 20000;
  std::vector<double> x(n);
  vemzo_rand_set_seed(20261221);
  for (const Case &c : cases) {
    ASSERT_EQ(vemzo_rand_fill(c.code, c.p, x.data(), n), 0) << c.code;
    double s = 0;
    for (double v : x) {
      s += v;
      if (c.code == D_BINOMIAL || c.code == D_POISSON) {
        EXPECT_EQ(v, std::floor(v));
      }
    }
    EXPECT_NEAR(s / n, c.mean, 6 * std::sqrt(c.var / n)) << "code " << c.code;
  }
  const double bad[2] = {5, 5};
  EXPECT_EQ(vemzo_rand_fill(D_UNIFORM, bad, x.data(), 10), E_INVARG);
  EXPECT_EQ(vemzo_rand_fill(D_DW, bad, x.data(), 10), E_INVARG);
  vemzo_error_clear();
}

// The calculator reports name the distribution and carry the figures.
TEST(Distributions, CalculatorReports) {
  PrintBuffer *prn = vemzo_print_new_with_buffer(nullptr);
  ASSERT_NE(prn, nullptr);
  const double df = 10;
  print_pvalue(D_STUDENT, &df, 2.228138851986273, 0.025, prn);
  std::string out = vemzo_print_get_buffer(prn);
  EXPECT_NE(out.find("t(10)"), std::string::npos) << out;
  EXPECT_NE(out.find("area to the right of 2.22814 = 0.025"), std::string::npos) << out;
  EXPECT_NE(out.find("two-tailed value = 0.05"), std::string::npos) << out;
  vemzo_print_reset_buffer(prn);
  const double fp[2] = {2, 10};
  print_critval(D_SNEDECOR, fp, 0.05, snedecor_critval(2, 10, 0.05), prn);
  out = vemzo_print_get_buffer(prn);
  EXPECT_NE(out.find("F(2, 10)"), std::string::npos) << out;
  EXPECT_NE(out.find("Critical value = 4.10282"), std::string::npos) << out;
  vemzo_print_reset_buffer(prn);
  const double bp[2] = {0.5, 10};
  print_pvalue(D_BINOMIAL, bp, 8, vemzo_get_pvalue(D_BINOMIAL, bp, 8), prn);
  out = vemzo_print_get_buffer(prn);
  EXPECT_NE(out.find("P(X >= 8) = 0.0546875"), std::string::npos) << out;
  EXPECT_NE(out.find("P(X = 8) = 0.0439453"), std::string::npos) << out;
  vemzo_print_destroy(prn);
}
