// Least squares against the NIST StRD certified values, collinearity
// handling, fit statistics and HC covariances against direct formulas.

#include <vemzo/errors.h>
#include <vemzo/ols.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Log relative error, capped at 15 (NIST's definition).
double lre(double c, double t) {
  double d = std::fabs(c - t);
  if (d == 0) {
    return 15;
  }
  double v = (t == 0) ? -std::log10(d) : -std::log10(d / std::fabs(t));
  return std::min(15.0, v);
}

struct NistCase {
  std::string name;
  std::vector<double> beta, se; // certified, B0 (or B1) upwards
  bool intercept = false;
  double resid_sd = 0, rsq = 0;
  std::vector<std::vector<double>> cols; // y first, then the predictors
};

// Reads a StRD linear regression file: certified parameters ("B<i> est se"),
// the residual standard deviation, R-squared, and the data from line 61.
bool read_nist(const std::string &name, NistCase &c) {
  std::ifstream in(std::string(VEMZO_TEST_FIXTURES) + "/nist/" + name + ".dat");
  if (!in) {
    return false;
  }
  c.name = name;
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    lineno++;
    std::istringstream ss(line);
    std::string w;
    ss >> w;
    if (lineno < 60) {
      if (w.size() >= 2 && w[0] == 'B' && isdigit(static_cast<unsigned char>(w[1]))) {
        double b = 0, s = 0;
        if (ss >> b >> s) {
          if (c.beta.empty() && w == "B0") {
            c.intercept = true;
          }
          c.beta.push_back(b);
          c.se.push_back(s);
        }
      } else if (w == "Standard" && line.find("Deviation") != std::string::npos &&
                 c.resid_sd == 0 && !c.beta.empty()) {
        std::string dev;
        ss >> dev >> c.resid_sd;
      } else if (w == "R-Squared") {
        ss >> c.rsq;
      }
    } else if (lineno >= 61) {
      std::istringstream ds(line);
      std::vector<double> row;
      double v;
      while (ds >> v) {
        row.push_back(v);
      }
      if (row.empty()) {
        continue;
      }
      if (c.cols.empty()) {
        c.cols.resize(row.size());
      }
      for (size_t j = 0; j < row.size() && j < c.cols.size(); j++) {
        c.cols[j].push_back(row[j]);
      }
    }
  }
  return !c.beta.empty() && !c.cols.empty();
}

// Builds the regressor matrix: the predictors as given when there are as
// many as the parameters (besides the intercept), else powers of the one x.
void design(const NistCase &c, std::vector<double> &X, int &n, int &k) {
  n = static_cast<int>(c.cols[0].size());
  k = static_cast<int>(c.beta.size());
  int npred = static_cast<int>(c.cols.size()) - 1;
  X.assign(static_cast<size_t>(n) * k, 0.0);
  int j0 = 0;
  if (c.intercept) {
    for (int t = 0; t < n; t++) {
      X[t] = 1.0;
    }
    j0 = 1;
  }
  for (int j = j0; j < k; j++) {
    for (int t = 0; t < n; t++) {
      double v;
      if (npred == k - j0) {
        v = c.cols[1 + j - j0][t];
      } else {
        v = std::pow(c.cols[1][t], j - j0 + 1);
      }
      X[t + static_cast<size_t>(j) * n] = v;
    }
  }
}

} // namespace

// Every coefficient, standard error, the residual SD and R-squared must
// reach LRE 9 (the certified values carry 15 digits). Where the certified
// value is 0 (an exact fit), LRE is -log10 of the absolute error.
//
// Filip is the exception, and the test says so rather than hiding it: its
// columns x^2 .. x^10 must be handed over as doubles, and rounding them to
// 53 bits perturbs a problem whose scaled condition number is about 5e9, so
// no least-squares method can recover more than about 7.5 digits from those
// inputs (the same QR fed powers formed in long double reaches 10). For Filip
// we require LRE 7 and that the fit reports the near-collinearity (rcond
// below 1e-8) and was carried out in extended precision.
TEST(OlsNist, CertifiedValuesReachNineDigits) {
  const char *names[] = {"Norris",   "Pontius",  "NoInt1",   "NoInt2",   "Longley", "Filip",
                         "Wampler1", "Wampler2", "Wampler3", "Wampler4", "Wampler5"};
  for (const char *name : names) {
    NistCase c;
    ASSERT_TRUE(read_nist(name, c)) << name;
    std::vector<double> X;
    int n = 0, k = 0;
    design(c, X, n, k);
    OlsResult r;
    ASSERT_EQ(ols_fit(c.cols[0].data(), X.data(), n, k, r), 0) << name << vemzo_errmsg_get();
    ASSERT_EQ(r.ncoeff, k) << name << ": a column was dropped";
    const bool filip = std::string(name) == "Filip";
    const double need = filip ? 7.0 : 9.0;
    double worst = 15;
    for (int j = 0; j < k; j++) {
      double lb = lre(r.coeff[j], c.beta[j]);
      double ls = lre(r.std_err[j], c.se[j]);
      EXPECT_GE(lb, need) << name << " B" << j + !c.intercept << " = " << r.coeff[j];
      EXPECT_GE(ls, need) << name << " se(B" << j + !c.intercept << ") = " << r.std_err[j];
      worst = std::min({worst, lb, ls});
    }
    double lsd = lre(r.sigma, c.resid_sd), lr2 = lre(r.rsq, c.rsq);
    EXPECT_GE(lsd, need) << name << " residual sd " << r.sigma;
    EXPECT_GE(lr2, need) << name << " R-squared " << r.rsq;
    if (filip) {
      EXPECT_LT(r.rcond, 1e-8);
      EXPECT_EQ(r.extended, 1);
    }
    std::printf("%-9s LRE: coefficients and std. errors >= %.1f, sigma %.1f, R2 %.1f%s\n", name,
                worst, lsd, lr2, r.extended ? " (refitted in long double)" : "");
  }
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
  OlsResult r;
  ASSERT_EQ(ols_fit(y.data(), X.data(), n, 6, r), 0);
  EXPECT_EQ(r.dropped, (std::vector<int>{3, 5}));
  EXPECT_EQ(r.kept, (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(r.ncoeff, 4);
  EXPECT_EQ(r.df, n - 4);
  EXPECT_TRUE(r.has_const);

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
  for (const Bad &b : cases) {
    OlsResult rb;
    EXPECT_EQ(
        ols_fit(b.y.empty() ? nullptr : b.y.data(), b.X.empty() ? y : b.X.data(), b.n, b.k, rb),
        b.err)
        << "case with n=" << b.n << " k=" << b.k;
  }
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

} // namespace

// Fit statistics against their textbook formulas, evaluated here from an
// independent normal-equations solution.
TEST(OlsFit, FitStatisticsMatchDefinitions) {
  Sample s;
  OlsResult r;
  ASSERT_EQ(ols_fit(s.y.data(), s.X.data(), s.n, s.k, r), 0);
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
  // p-value of the t-ratio of x1 from the closed form of t(22) is not at
  // hand; check instead that the F p-value and the t p-values are consistent
  // with each other: for one restriction F = t^2 gives the same p.
  OlsResult r1;
  std::vector<double> X1(s.X.begin(), s.X.begin() + 2 * n);
  ASSERT_EQ(ols_fit(s.y.data(), X1.data(), n, 2, r1), 0);
  EXPECT_NEAR(r1.fstat, r1.t_ratio[1] * r1.t_ratio[1], 1e-9 * r1.fstat);
  EXPECT_NEAR(r1.f_pvalue, r1.p_value[1], 1e-12);
}

// HC0-HC3 against an explicit sandwich (X'X)^-1 X' diag(w) X (X'X)^-1.
TEST(OlsFit, HcCovariancesMatchExplicitSandwich) {
  Sample s;
  OlsResult r;
  ASSERT_EQ(ols_fit(s.y.data(), s.X.data(), s.n, s.k, r), 0);
  Eigen::MatrixXd X = s.Xm();
  Eigen::VectorXd y = s.ym();
  Eigen::MatrixXd A = (X.transpose() * X).inverse();
  Eigen::VectorXd u = y - X * (A * X.transpose() * y);
  Eigen::VectorXd h = (X * A * X.transpose()).diagonal();
  const int n = s.n, k = s.k;
  for (int variant = 0; variant <= 3; variant++) {
    Eigen::VectorXd w = u.array().square();
    if (variant == 2) {
      w = w.array() / (1 - h.array());
    } else if (variant == 3) {
      w = w.array() / (1 - h.array()).square();
    }
    Eigen::MatrixXd V = A * X.transpose() * w.asDiagonal() * X * A;
    if (variant == 1) {
      V *= static_cast<double>(n) / (n - k);
    }
    std::vector<double> vcv;
    ASSERT_EQ(ols_hc_vcv(s.X.data(), n, k, r, variant, vcv), 0);
    for (int i = 0; i < k; i++) {
      for (int j = 0; j < k; j++) {
        EXPECT_NEAR(vcv[i + j * k], V(i, j), 1e-10 * std::fabs(V(i, i)))
            << "HC" << variant << " (" << i << "," << j << ")";
      }
    }
  }
  std::vector<double> vcv;
  EXPECT_EQ(ols_hc_vcv(s.X.data(), n, k, r, 4, vcv), E_INVARG);
  EXPECT_EQ(ols_hc_vcv(s.X.data(), n - 1, k, r, 0, vcv), E_INVARG);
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
