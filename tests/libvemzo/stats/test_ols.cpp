// Least squares against the NIST StRD certified values, collinearity
// handling, fit statistics and HC covariances against direct formulas.

#include <vemzo/errors.h>
#include <vemzo/ols.h>

#include "tests/libvemzo/stats/nist_data.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nist::design;
using nist::lre;
using nist::NistCase;
using nist::read_nist;

// The LRE of every certified figure of a fit; fails below need and prints
// the worst coefficient / standard error LRE, and those of sigma and R2.
void check_lre(const NistCase &c, const OlsResult &r, double need, const char *how) {
  const int k = static_cast<int>(c.beta.size());
  ASSERT_EQ(r.ncoeff, k) << c.name << ": a column was dropped";
  double worst = 15;
  for (int j = 0; j < k; j++) {
    double lb = lre(r.coeff[j], c.beta[j]);
    double ls = lre(r.std_err[j], c.se[j]);
    EXPECT_GE(lb, need) << c.name << " B" << j + !c.intercept << " = " << r.coeff[j];
    EXPECT_GE(ls, need) << c.name << " se(B" << j + !c.intercept << ") = " << r.std_err[j];
    worst = std::min({worst, lb, ls});
  }
  double lsd = lre(r.sigma, c.resid_sd), lr2 = lre(r.rsq, c.rsq);
  EXPECT_GE(lsd, need) << c.name << " residual sd " << r.sigma;
  EXPECT_GE(lr2, need) << c.name << " R-squared " << r.rsq;
  std::printf("%-9s %-34s LRE: coefficients and std. errors >= %4.1f, sigma %4.1f, R2 %4.1f\n",
              c.name.c_str(), how, worst, lsd, lr2);
}

const char *how_fitted(const OlsResult &r) {
  switch (r.bits) {
  case 53:
    return "in double";
  case 64:
    return "refitted in long double";
  case 106:
    return "in double-double";
  default:
    return "in MPFR";
  }
}

// The three kernels, for the tests every one of them must pass.
struct Fitter {
  const char *name;
  int (*fit)(const double *y, const double *X, int n, int k, OlsResult &res);
};

int fit_dd(const double *y, const double *X, int n, int k, OlsResult &res) {
  return ols_fit_powers(y, X, n, k, {}, res);
}

int fit_mp(const double *y, const double *X, int n, int k, OlsResult &res) {
  return ols_fit_mp(y, X, n, k, {}, 128, res);
}

const Fitter fitters[] = {{"ols_fit", ols_fit}, {"ols_fit_powers", fit_dd}, {"ols_fit_mp", fit_mp}};

// Calls check(c, X, n, k, powers) on the design of every linear certified
// set (see design()); stops at the first fatal failure.
template <class Check> void each_linear_design(Check check) {
  for (const char *name : nist::linear_sets) {
    NistCase c;
    ASSERT_TRUE(read_nist(name, c)) << name;
    std::vector<double> X;
    std::vector<OlsPower> powers;
    int n = 0, k = 0;
    design(c, X, n, k, &powers);
    check(c, X, n, k, powers);
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
}

} // namespace

// Every coefficient, standard error, the residual SD and R-squared must
// reach LRE 9 (the certified values carry 15 digits). Where the certified
// value is 0 (an exact fit), LRE is -log10 of the absolute error.
//
// The certified values are exact for the data as printed, with the powers
// x^2 .. x^p formed exactly from the printed x. What each fit is fed:
// - ols_fit: the design a dataset would hold, every column a double (for
//   the polynomials Pontius, Filip and Wampler1-5 the powers rounded to
//   doubles by pow()). Where the design is ill-conditioned, ols_fit finds
//   the columns that are powers of x and forms them in double-double.
// - ols_fit_powers: the same doubles with the power columns described as
//   powers of the x column.
TEST(OlsNist, CertifiedValuesReachNineDigits) {
  each_linear_design([](const NistCase &c, const std::vector<double> &X, int n, int k,
                        const std::vector<OlsPower> &powers) {
    OlsResult r;
    ASSERT_EQ(ols_fit(c.cols[0].data(), X.data(), n, k, r), 0) << c.name << vemzo_errmsg_get();
    check_lre(c, r, 9, (std::string("ols_fit, ") + how_fitted(r)).c_str());
    if (c.name == "Filip") {
      EXPECT_EQ(r.extended, 1);
      EXPECT_EQ(r.bits, 106);
      EXPECT_LT(r.rcond, 1e-6);
    }
    if (!powers.empty()) {
      OlsResult rp;
      ASSERT_EQ(ols_fit_powers(c.cols[0].data(), X.data(), n, k, powers, rp), 0)
          << c.name << vemzo_errmsg_get();
      EXPECT_EQ(rp.bits, 106);
      check_lre(c, rp, 9, "ols_fit_powers");
    }
  });
}

// Why Filip's powers must be formed again: fitted exactly (MPFR, 256 bits)
// on x^2 .. x^10 rounded to doubles, the result is still far from the
// certified values (about LRE 7.6), while the double x and y alone cost
// nothing (the same fit with the powers formed from x reaches 14, below).
// The rounding of the powers dominates every other error, and no solver or
// refinement of those doubles can undo it.
TEST(OlsNist, FilipRoundedPowersHoldFewerThanNineDigits) {
  NistCase c;
  ASSERT_TRUE(read_nist("Filip", c));
  std::vector<double> X;
  int n = 0, k = 0;
  design(c, X, n, k);
  OlsResult r;
  ASSERT_EQ(ols_fit_mp(c.cols[0].data(), X.data(), n, k, {}, 256, r), 0) << vemzo_errmsg_get();
  ASSERT_EQ(r.ncoeff, k);
  double worst = 15;
  for (int j = 0; j < k; j++) {
    worst = std::min({worst, lre(r.coeff[j], c.beta[j]), lre(r.std_err[j], c.se[j])});
  }
  EXPECT_LT(worst, 9);
  std::printf("Filip     exact fit of the rounded powers  LRE: coefficients and std. errors >= "
              "%4.1f\n",
              worst);
}

// Which columns are taken for powers: pow() and repeated multiplication
// (within p ulps), negative bases, a chain x, x^2, x^4 rooted at x; not
// the constant, a dummy, a column a few ulps too far from the power, or
// an unrelated column.
TEST(OlsNist, PowerColumnsAreRecognised) {
  const int n = 9;
  std::vector<double> X(static_cast<size_t>(n) * 9);
  auto col = [&](int j) { return X.data() + static_cast<size_t>(j) * n; };
  for (int t = 0; t < n; t++) {
    double x = -2.3 + 0.61 * t + 0.01 * std::sin(t);
    col(0)[t] = 1;                            // const
    col(1)[t] = std::pow(x, 4);               // x^4, before its base
    col(2)[t] = x;                            // x
    col(3)[t] = x * x * x;                    // x^3 by multiplication
    col(4)[t] = std::pow(x, 2);               // x^2
    col(5)[t] = t % 2;                        // a dummy
    col(6)[t] = t % 2;                        // its square (the same), no power
    col(7)[t] = std::pow(x, 7) * (1 + 3e-14); // not x^7
    col(8)[t] = std::exp(0.3 * t);            // unrelated
  }
  std::vector<OlsPower> p = ols_find_powers(X.data(), n, 9);
  ASSERT_EQ(p.size(), 3u);
  const int expect[3][3] = {{1, 2, 4}, {3, 2, 3}, {4, 2, 2}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(p[i].col, expect[i][0]);
    EXPECT_EQ(p[i].base, expect[i][1]) << "column " << p[i].col;
    EXPECT_EQ(p[i].power, expect[i][2]) << "column " << p[i].col;
  }
}

// The multiple-precision kernel (256 bits, the default of mp_bits) on the
// same designs as above: LRE 12 everywhere, Filip with its powers formed in
// MPFR. (The mpols estimator over a dataset is tested in test_mpols.cpp.)
TEST(OlsNist, MultiplePrecisionReachesTwelveDigits) {
  each_linear_design([](const NistCase &c, const std::vector<double> &X, int n, int k,
                        const std::vector<OlsPower> &powers) {
    OlsResult r;
    ASSERT_EQ(ols_fit_mp(c.cols[0].data(), X.data(), n, k, powers, 256, r), 0)
        << c.name << vemzo_errmsg_get();
    EXPECT_EQ(r.bits, 256);
    check_lre(c, r, 12, "ols_fit_mp, 256 bits");
  });
}

TEST(OlsFit, ExactCollinearityDropsTheLaterColumn) {
  // Columns: const, x1, x2, x1 + 2 x2 (collinear), x3, const again.
  const int n = 12;
  std::vector<double> X(static_cast<size_t>(n) * 6), y(n);
  for (int t = 0; t < n; t++) {
    double x1 = 0.3 * t + std::sin(t), x2 = std::cos(1.7 * t), x3 = t * t * 0.01;
    X[t] = 1;
    X[t + n] = x1;
    X[t + 2 * n] = x2;
    X[t + 3 * n] = x1 + 2 * x2;
    X[t + 4 * n] = x3;
    X[t + 5 * n] = 1;
    y[t] = 1 + 2 * x1 - x2 + 0.5 * x3 + 0.1 * std::sin(3.1 * t);
  }
  for (const Fitter &f : fitters) {
    OlsResult r;
    ASSERT_EQ(f.fit(y.data(), X.data(), n, 6, r), 0) << f.name;
    EXPECT_EQ(r.dropped, (std::vector<int>{3, 5})) << f.name;
    EXPECT_EQ(r.kept, (std::vector<int>{0, 1, 2, 4})) << f.name;
    EXPECT_EQ(r.ncoeff, 4) << f.name;
    EXPECT_EQ(r.df, n - 4) << f.name;
    EXPECT_TRUE(r.has_const) << f.name;
  }
  OlsResult r;
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, 6, r), 0);

  // The same fit without the redundant columns gives the same numbers.
  std::vector<double> X2(static_cast<size_t>(n) * 4);
  const int keep[] = {0, 1, 2, 4};
  for (int j = 0; j < 4; j++) {
    for (int t = 0; t < n; t++) {
      X2[t + j * n] = X[t + keep[j] * n];
    }
  }
  OlsResult r2;
  ASSERT_EQ(ols_fit(y.data(), X2.data(), n, 4, r2), 0);
  EXPECT_TRUE(r2.dropped.empty());
  for (int j = 0; j < 4; j++) {
    EXPECT_NEAR(r.coeff[j], r2.coeff[j], 1e-12 * (1 + std::fabs(r2.coeff[j])));
    EXPECT_NEAR(r.std_err[j], r2.std_err[j], 1e-12 * r2.std_err[j]);
  }
}

TEST(OlsFit, ZeroColumnIsDroppedAndErrorsAreReported) {
  const int n = 5;
  double y[n] = {1, 2, 3, 5, 4};
  double X[2 * n] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
  OlsResult r;
  ASSERT_EQ(ols_fit(y, X, n, 2, r), 0);
  EXPECT_EQ(r.dropped, (std::vector<int>{1}));
  EXPECT_NEAR(r.coeff[0], 3.0, 1e-15);

  struct Bad {
    std::vector<double> y, X;
    int n, k, err;
  };
  const double nan = NAN;
  const Bad cases[] = {
      {{1, 2, 3}, {1, 1, 1}, 3, 0, E_NOVARS},
      {{}, {}, 0, 1, E_TOOFEW},
      {{1, nan, 3}, {1, 1, 1}, 3, 1, E_MISSDATA},
      {{1, 2, 3}, {1, INFINITY, 1}, 3, 1, E_MISSDATA},
      {{0, 0, 0}, {1, 1, 1}, 3, 1, E_ZERO},
      {{1, 2}, {1, 1, 1, 2}, 2, 2, E_DF},       // exact fit, no df left
      {{1, 2, 3}, {0, 0, 0}, 3, 1, E_SINGULAR}, // nothing to keep
      {{1, 2}, {1, 1, 2, 3, 5, 7}, 2, 3, E_DF}, // more columns than rows
  };
  for (const Fitter &f : fitters) {
    for (const Bad &b : cases) {
      OlsResult rb;
      EXPECT_EQ(
          f.fit(b.y.empty() ? nullptr : b.y.data(), b.X.empty() ? y : b.X.data(), b.n, b.k, rb),
          b.err)
          << f.name << ": case with n=" << b.n << " k=" << b.k;
    }
  }

  // Malformed power lists and precisions.
  double Xp[3 * n] = {1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 1, 4, 9, 16, 25};
  struct BadPower {
    std::vector<OlsPower> p;
    int bits;
  };
  const BadPower bad_powers[] = {
      {{{2, 1, 1}}, 256},            // power below 2
      {{{3, 1, 2}}, 256},            // no such column
      {{{2, 2, 2}}, 256},            // its own base
      {{{2, 1, 2}, {2, 1, 3}}, 256}, // a column described twice
      {{{2, 1, 2}, {1, 0, 2}}, 256}, // the base is a power itself
      {{}, 32},                      // too few bits
  };
  for (const BadPower &b : bad_powers) {
    OlsResult rb;
    EXPECT_EQ(ols_fit_mp(y, Xp, n, 3, b.p, b.bits, rb), E_INVARG) << b.p.size() << " " << b.bits;
    if (b.bits >= 64) {
      EXPECT_EQ(ols_fit_powers(y, Xp, n, 3, b.p, rb), E_INVARG) << b.p.size();
    }
  }
  OlsResult rp;
  EXPECT_EQ(ols_fit_mp(y, Xp, n, 3, {{2, 1, 2}}, 64, rp), 0) << vemzo_errmsg_get();
}

namespace {

// A small heteroskedastic regression for the statistics and HC tests.
struct Sample {
  int n = 25, k = 3;
  std::vector<double> X, y;
  Sample() {
    X.resize(static_cast<size_t>(n) * k);
    y.resize(n);
    for (int t = 0; t < n; t++) {
      double x1 = t + 1, x2 = std::sin(0.7 * t) * 3;
      X[t] = 1;
      X[t + n] = x1;
      X[t + 2 * n] = x2;
      double e = std::cos(2.3 * t + 0.4) * (0.2 + 0.1 * x1);
      y[t] = 2 + 0.5 * x1 - 1.5 * x2 + e;
    }
  }
  Eigen::MatrixXd Xm() const { return Eigen::Map<const Eigen::MatrixXd>(X.data(), n, k); }
  Eigen::VectorXd ym() const { return Eigen::Map<const Eigen::VectorXd>(y.data(), n); }
};

// Fit statistics against their textbook formulas, evaluated here from an
// independent normal-equations solution.
void check_statistics(const Fitter &f) {
  Sample s;
  OlsResult r;
  ASSERT_EQ(f.fit(s.y.data(), s.X.data(), s.n, s.k, r), 0);
  Eigen::MatrixXd X = s.Xm();
  Eigen::VectorXd y = s.ym();
  Eigen::MatrixXd XtXi = (X.transpose() * X).inverse();
  Eigen::VectorXd b = XtXi * X.transpose() * y;
  Eigen::VectorXd u = y - X * b;
  const int n = s.n, k = s.k, df = n - k;
  double ess = u.squaredNorm();
  double tss = (y.array() - y.mean()).square().sum();
  double s2 = ess / df;
  double lnl = -0.5 * n * (1 + std::log(2 * M_PI) + std::log(ess / n));
  double dw = 0;
  for (int t = 1; t < n; t++) {
    dw += (u(t) - u(t - 1)) * (u(t) - u(t - 1));
  }
  dw /= ess;

  const double tol = 1e-10;
  for (int j = 0; j < k; j++) {
    EXPECT_NEAR(r.coeff[j], b(j), tol * (1 + std::fabs(b(j))));
    double se = std::sqrt(s2 * XtXi(j, j));
    EXPECT_NEAR(r.std_err[j], se, tol * se);
    EXPECT_NEAR(r.t_ratio[j], b(j) / se, tol * (1 + std::fabs(b(j) / se)));
    EXPECT_GE(r.p_value[j], 0.0);
    EXPECT_LE(r.p_value[j], 1.0);
  }
  EXPECT_NEAR(r.ess, ess, tol * ess);
  EXPECT_NEAR(r.tss, tss, tol * tss);
  EXPECT_NEAR(r.rsq, 1 - ess / tss, tol);
  EXPECT_NEAR(r.adj_rsq, 1 - (ess / df) / (tss / (n - 1)), tol);
  EXPECT_NEAR(r.sigma, std::sqrt(s2), tol);
  EXPECT_NEAR(r.lnl, lnl, tol * std::fabs(lnl));
  EXPECT_NEAR(r.aic, -2 * lnl + 2 * k, 1e-9);
  EXPECT_NEAR(r.bic, -2 * lnl + k * std::log(n), 1e-9);
  EXPECT_NEAR(r.hqc, -2 * lnl + 2 * k * std::log(std::log(n)), 1e-9);
  EXPECT_EQ(r.df_num, 2);
  double F = ((tss - ess) / 2) / s2;
  EXPECT_NEAR(r.fstat, F, tol * F);
  EXPECT_NEAR(r.dw, dw, tol);
  EXPECT_NEAR(r.ybar, y.mean(), tol);
  EXPECT_EQ(r.extended, 0);
  EXPECT_EQ(r.bits, (f.fit == ols_fit) ? 53 : (f.fit == fit_dd) ? 106 : 128);
  // p-value of the t-ratio of x1 from the closed form of t(22) is not at
  // hand; check instead that the F p-value and the t p-values are consistent
  // with each other: for one restriction F = t^2 gives the same p.
  OlsResult r1;
  std::vector<double> X1(s.X.begin(), s.X.begin() + 2 * n);
  ASSERT_EQ(f.fit(s.y.data(), X1.data(), n, 2, r1), 0);
  EXPECT_NEAR(r1.fstat, r1.t_ratio[1] * r1.t_ratio[1], 1e-9 * r1.fstat);
  EXPECT_NEAR(r1.f_pvalue, r1.p_value[1], 1e-12);
}

} // namespace

// Every kernel against the definitions.
TEST(OlsFit, FitStatisticsMatchDefinitions) {
  for (const Fitter &f : fitters) {
    SCOPED_TRACE(f.name);
    check_statistics(f);
  }
}

// HC0-HC3 of ols_hc_vcv against an explicit sandwich
// (X'X)^-1 X' diag(w) X (X'X)^-1 formed in long double.
void check_hc_sandwich(const std::vector<double> &yv, const std::vector<double> &Xv, int n, int k) {
  using MatL = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
  using VecL = Eigen::Matrix<long double, Eigen::Dynamic, 1>;
  OlsResult r;
  ASSERT_EQ(ols_fit(yv.data(), Xv.data(), n, k, r), 0);
  MatL X = Eigen::Map<const Eigen::MatrixXd>(Xv.data(), n, k).cast<long double>();
  VecL y = Eigen::Map<const Eigen::VectorXd>(yv.data(), n).cast<long double>();
  MatL A = (X.transpose() * X).inverse();
  VecL u = y - X * (A * (X.transpose() * y));
  VecL h = (X * A).cwiseProduct(X).rowwise().sum();
  std::vector<double> lev;
  ASSERT_EQ(ols_leverage(Xv.data(), n, k, r, lev), 0);
  for (int t = 0; t < n; t += 997) {
    EXPECT_NEAR(lev[t], static_cast<double>(h(t)), 1e-12) << "leverage " << t;
  }
  for (int variant = 0; variant <= 3; variant++) {
    VecL w = u.array().square();
    if (variant == 2) {
      w = w.array() / (1 - h.array());
    } else if (variant == 3) {
      w = w.array() / (1 - h.array()).square();
    }
    MatL V = A * (X.transpose() * w.asDiagonal() * X) * A;
    if (variant == 1) {
      V *= static_cast<long double>(n) / (n - k);
    }
    std::vector<double> vcv;
    ASSERT_EQ(ols_hc_vcv(Xv.data(), n, k, r, variant, vcv), 0);
    for (int i = 0; i < k; i++) {
      for (int j = 0; j < k; j++) {
        EXPECT_NEAR(vcv[i + j * k], static_cast<double>(V(i, j)),
                    1e-10 * static_cast<double>(std::fabs(V(i, i))))
            << "HC" << variant << " (" << i << "," << j << ")";
      }
    }
  }
  std::vector<double> vcv;
  EXPECT_EQ(ols_hc_vcv(Xv.data(), n, k, r, 4, vcv), E_INVARG);
  EXPECT_EQ(ols_hc_vcv(Xv.data(), n - 1, k, r, 0, vcv), E_INVARG);
}

// A dummy that picks out one observation gives it leverage 1; HC2 and HC3
// must stay finite and leave that observation out.
TEST(OlsFit, HcWithUnitLeverageStaysFinite) {
  const int n = 8;
  std::vector<double> X(3 * n), y(n);
  for (int t = 0; t < n; t++) {
    X[t] = 1;
    X[t + n] = t * 0.5 + std::sin(t);
    X[t + 2 * n] = (t == 3) ? 1 : 0;
    y[t] = 1 + X[t + n] + 0.3 * std::cos(2.0 * t);
  }
  OlsResult r;
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, 3, r), 0);
  std::vector<double> h;
  ASSERT_EQ(ols_leverage(X.data(), n, 3, r, h), 0);
  EXPECT_NEAR(h[3], 1.0, 1e-12);
  for (int variant = 2; variant <= 3; variant++) {
    std::vector<double> vcv;
    ASSERT_EQ(ols_hc_vcv(X.data(), n, 3, r, variant, vcv), 0);
    for (double v : vcv) {
      EXPECT_TRUE(std::isfinite(v)) << "HC" << variant;
    }
  }
}

TEST(OlsFit, NoInterceptUsesUncentredRsquared) {
  const int n = 6;
  double x[n] = {1, 2, 3, 4, 5, 6}, y[n] = {2.1, 3.9, 6.2, 7.8, 10.1, 12.0};
  OlsResult r;
  ASSERT_EQ(ols_fit(y, x, n, 1, r), 0);
  EXPECT_FALSE(r.has_const);
  double sxy = 0, sxx = 0, syy = 0;
  for (int t = 0; t < n; t++) {
    sxy += x[t] * y[t];
    sxx += x[t] * x[t];
    syy += y[t] * y[t];
  }
  double b = sxy / sxx, ess = syy - b * sxy;
  EXPECT_NEAR(r.coeff[0], b, 1e-14);
  EXPECT_NEAR(r.rsq, 1 - ess / syy, 1e-12);
  EXPECT_NEAR(r.adj_rsq, 1 - (ess / (n - 1)) / (syy / n), 1e-12);
  EXPECT_EQ(r.df_num, 1);
}

namespace {

// A seeded design of n rows for the large-sample tests: column 0 the
// constant (when asked), then the regressors that make() gives for row t.
struct LargeDesign {
  const char *name;
  bool constant;
  int k; // regressors besides the constant
  std::function<double(std::mt19937_64 &, int t, int j, const std::vector<double> &row)> make;
};

void build_large(const LargeDesign &d, int n, std::vector<double> &y, std::vector<double> &X,
                 int &k) {
  std::mt19937_64 rng(424242);
  std::normal_distribution<double> nd(0, 1);
  k = d.k + (d.constant ? 1 : 0);
  X.assign(static_cast<size_t>(n) * k, 0.0);
  y.assign(n, 0.0);
  std::vector<double> row(d.k);
  double e = 0;
  for (int t = 0; t < n; t++) {
    double yt = d.constant ? 0.5 : 0.0;
    for (int j = 0; j < d.k; j++) {
      row[j] = d.make(rng, t, j, row);
      yt += (j % 2 ? -1.0 : 1.0) * row[j] / (j + 1);
    }
    // autocorrelated errors, so that Durbin-Watson and rho mean something
    e = 0.3 * e + nd(rng);
    y[t] = yt + e;
    for (int j = 0; j < k; j++) {
      X[t + static_cast<size_t>(j) * n] =
          (d.constant && j == 0) ? 1.0 : row[j - (d.constant ? 1 : 0)];
    }
  }
}

} // namespace

// Samples large enough to be fitted from their cross-products (blocks of
// rows on several threads) against the same fit in 256-bit MPFR: every
// figure to 9 digits, whether the fit kept the fast way or gave way to QR
// (near-collinear, offset or one-observation columns), and the dropped
// column of an exact combination named as for a small sample.
TEST(OlsFit, LargeSamplesMatchMultiplePrecision) {
  auto normal = [](std::mt19937_64 &r, int, int, const std::vector<double> &) {
    return std::normal_distribution<double>(0, 1)(r);
  };
  const LargeDesign designs[] = {
      {"plain", true, 5, normal},
      {"no constant", false, 4,
       [](std::mt19937_64 &r, int, int j, const std::vector<double> &) {
         return 2.0 + j + std::normal_distribution<double>(0, 1)(r);
       }},
      {"offset 1e4", true, 3,
       [](std::mt19937_64 &r, int, int j, const std::vector<double> &) {
         return 1e4 * (j + 1) + std::normal_distribution<double>(0, 1)(r);
       }},
      {"near collinear", true, 3,
       [](std::mt19937_64 &r, int, int j, const std::vector<double> &row) {
         double z = std::normal_distribution<double>(0, 1)(r);
         return j == 1 ? row[0] + 1e-5 * z : z;
       }},
      {"one-row dummy", true, 3,
       [](std::mt19937_64 &r, int t, int j, const std::vector<double> &) {
         return j == 2 ? (t == 5000 ? 1.0 : 0.0) : std::normal_distribution<double>(0, 1)(r);
       }},
      {"scaled 1e-6..1e6", true, 3,
       [](std::mt19937_64 &r, int, int j, const std::vector<double> &) {
         return std::pow(1e6, j - 1.0) * std::normal_distribution<double>(0, 1)(r);
       }},
  };
  const int n = 20011; // blocks of rows and a ragged last one
  for (const LargeDesign &d : designs) {
    SCOPED_TRACE(d.name);
    std::vector<double> y, X;
    int k = 0;
    build_large(d, n, y, X, k);
    OlsResult r, e;
    ASSERT_EQ(ols_fit(y.data(), X.data(), n, k, r), 0);
    ASSERT_EQ(ols_fit_mp(y.data(), X.data(), n, k, {}, 256, e), 0);
    ASSERT_EQ(r.ncoeff, e.ncoeff);
    for (int j = 0; j < r.ncoeff; j++) {
      EXPECT_GE(lre(r.coeff[j], e.coeff[j]), 9) << "coefficient " << j;
      EXPECT_GE(lre(r.std_err[j], e.std_err[j]), 9) << "std. error " << j;
    }
    for (int i = 0; i < r.ncoeff * r.ncoeff; i++) {
      EXPECT_NEAR(r.xtx_inv[i], e.xtx_inv[i], 1e-9 * std::fabs(e.xtx_inv[i]) + 1e-300) << i;
    }
    EXPECT_GE(lre(r.sigma, e.sigma), 9);
    EXPECT_GE(lre(r.rsq, e.rsq), 9);
    EXPECT_GE(lre(r.tss, e.tss), 9);
    EXPECT_GE(lre(r.sd_y, e.sd_y), 9);
    EXPECT_GE(lre(r.dw, e.dw), 9);
    EXPECT_GE(lre(r.rho, e.rho), 9);
    EXPECT_GE(lre(r.fstat, e.fstat), 9);
    for (int t : {0, 2047, 2048, 4095, 4096, n - 1}) {
      EXPECT_NEAR(r.uhat[t], e.uhat[t], 1e-9 * e.sigma) << "residual " << t;
      EXPECT_NEAR(r.yhat[t], e.yhat[t], 1e-9 * std::fabs(e.yhat[t]) + 1e-9 * e.sigma) << t;
    }
  }

  // an exact combination is dropped, the later column, as in small samples
  std::vector<double> y, X;
  int k = 0;
  build_large(designs[0], n, y, X, k);
  for (int t = 0; t < n; t++) {
    X[t + static_cast<size_t>(4) * n] = X[t + static_cast<size_t>(1) * n] - X[t + 2 * n];
  }
  OlsResult r;
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, k, r), 0);
  EXPECT_EQ(r.dropped, (std::vector<int>{4}));
}

// The fast way's results do not depend on the number of threads, and its
// refusals are those of the careful way: a missing value names its place,
// a dependent variable of zeros and a sample too small are errors.
TEST(OlsFit, LargeSamplesSameOnAnyThreadsAndErrorsAsSmall) {
  std::vector<double> y, X;
  int k = 0;
  const int n = 30000;
  build_large({"plain", true, 6,
               [](std::mt19937_64 &r, int, int, const std::vector<double> &) {
                 return std::normal_distribution<double>(0, 1)(r);
               }},
              n, y, X, k);
  const char *saved = std::getenv("OMP_NUM_THREADS");
  std::string keep = saved ? saved : "";
  OlsResult one, many;
  setenv("OMP_NUM_THREADS", "1", 1);
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, k, one), 0);
  setenv("OMP_NUM_THREADS", "7", 1);
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, k, many), 0);
  if (saved)
    setenv("OMP_NUM_THREADS", keep.c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
  EXPECT_EQ(one.coeff, many.coeff);
  EXPECT_EQ(one.xtx_inv, many.xtx_inv);
  EXPECT_EQ(one.uhat, many.uhat);
  EXPECT_EQ(one.ess, many.ess);

  std::vector<double> yb = y, Xb = X;
  Xb[12345 + static_cast<size_t>(3) * n] = NAN;
  OlsResult r;
  EXPECT_EQ(ols_fit(y.data(), Xb.data(), n, k, r), E_MISSDATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("regressor 4 at observation 12346"),
            std::string::npos)
      << vemzo_errmsg_get();
  yb[29999] = INFINITY;
  EXPECT_EQ(ols_fit(yb.data(), X.data(), n, k, r), E_MISSDATA);
  std::fill(yb.begin(), yb.end(), 0.0);
  EXPECT_EQ(ols_fit(yb.data(), X.data(), n, k, r), E_ZERO);
  // values too large to square still fit, through the scaled QR
  std::vector<double> Xh = X, yh = y;
  for (int t = 0; t < n; t++) {
    Xh[t + static_cast<size_t>(1) * n] *= 1e200;
  }
  OlsResult h, base;
  ASSERT_EQ(ols_fit(y.data(), Xh.data(), n, k, h), 0);
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, k, base), 0);
  EXPECT_GE(lre(h.coeff[1] * 1e200, base.coeff[1]), 9);
  EXPECT_GE(lre(h.sigma, base.sigma), 9);
}

// The sandwich of a small sample (in double-double) and of large ones (in
// double from the cross-products, where well-conditioned), with and without
// a constant.
TEST(OlsFit, HcCovariancesMatchExplicitSandwich) {
  Sample s;
  check_hc_sandwich(s.y, s.X, s.n, s.k);
  for (bool constant : {true, false}) {
    SCOPED_TRACE(constant ? "large, constant" : "large, no constant");
    std::vector<double> y, X;
    int k = 0;
    const int n = 12007;
    build_large({"hc", constant, 4,
                 [](std::mt19937_64 &r, int, int j, const std::vector<double> &) {
                   // heteroskedastic through a skewed regressor
                   double z = std::normal_distribution<double>(0, 1)(r);
                   return j == 0 ? std::exp(z) : z + 0.5 * j;
                 }},
                n, y, X, k);
    check_hc_sandwich(y, X, n, k);
  }
}

// Columns read in place give the fit and pseudo-inverse of the same columns
// in one array, on a large sample (fitted in place) and a small one (copied
// for the careful fit).
TEST(OlsFit, ColumnsInPlaceFitAsOneArray) {
  for (int n : {9001, 40}) {
    SCOPED_TRACE(n);
    std::vector<double> y, X;
    int k = 0;
    build_large({"cols", true, 3,
                 [](std::mt19937_64 &r, int, int j, const std::vector<double> &) {
                   return j + std::normal_distribution<double>(0, 1)(r);
                 }},
                n, y, X, k);
    std::vector<const double *> cols(k);
    for (int j = 0; j < k; j++) {
      cols[j] = X.data() + static_cast<size_t>(j) * n;
    }
    OlsResult a, b;
    ASSERT_EQ(ols_fit(y.data(), X.data(), n, k, a), 0);
    ASSERT_EQ(ols_fit_columns(y.data(), cols.data(), n, k, b), 0);
    EXPECT_EQ(a.coeff, b.coeff);
    EXPECT_EQ(a.xtx_inv, b.xtx_inv);
    EXPECT_EQ(a.uhat, b.uhat);
    std::vector<double> pa, ha, pb, hb;
    ASSERT_EQ(ols_pinv(X.data(), n, k, a, pa, ha), 0);
    ASSERT_EQ(ols_pinv_columns(cols.data(), n, k, b, pb, hb), 0);
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(ha, hb);
  }
}
