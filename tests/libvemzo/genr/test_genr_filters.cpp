// The filters the filter dialog shares with the generator: starting values of
// the exponential average, weighted polynomial trends, missing values at the
// ends, the Butterworth poles and the Baxter-King gain.
#include "tests/libvemzo/genr/genr_fixture.h"

#include <Eigen/Dense>

#include <functional>

#include <vemzo/matrix.h>
#include <vemzo/tsa.h>

namespace {

// y = a wavy trend with a little curvature, so that no filter is exact on it.
std::vector<double> wavy(int n) {
  std::vector<double> y(n);
  for (int t = 0; t < n; t++)
    y[t] = 10 + 0.3 * t + 2.5 * std::sin(0.7 * t) + 0.01 * t * t;
  return y;
}

// s_t = w x_t + (1 - w) s_{t-1} from s0, over x[a..b], written by hand.
std::vector<double> ema_by_hand(const std::vector<double> &x, int a, int b, double w, double s0) {
  std::vector<double> s(x.size(), NAN);
  double prev = s0;
  for (int t = a; t <= b; t++) {
    prev = w * x[t] + (1 - w) * prev;
    s[t] = prev;
  }
  return s;
}

} // namespace

// The EMA starts from a typed value, from the mean of the first n values, or
// from the first value; leading missing values are passed over, so that the
// mean is taken of values that exist.
TEST_F(GenrTest, ExponentialAverageStartingValues) {
  const int n = 20;
  make_quarterly(n);
  std::vector<double> y = wavy(n);
  y[0] = y[1] = NAN;
  add_series("y", y);
  const double m4 = (y[2] + y[3] + y[4] + y[5]) / 4;
  struct {
    const char *formula;
    double s0;
  } cases[] = {
      {"movavg(y, 0.3, 0, -7.25)", -7.25},
      {"movavg(y, 0.3, 4)", m4},
      {"movavg(y, 0.3)", y[2]}, // s_t0 = x_t0
      {"movavg(y, 0.3, 1)", y[2]},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.formula);
    ASSERT_EQ(gen(std::string("series e = ") + c.formula), 0) << vemzo_errmsg_get();
    std::vector<double> want = ema_by_hand(y, 2, n - 1, 0.3, c.s0);
    const double *e = series("e");
    EXPECT_TRUE(std::isnan(e[0]) && std::isnan(e[1]));
    for (int t = 2; t < n; t++)
      EXPECT_NEAR(e[t], want[t], 1e-12) << t;
  }
  // The dialog's "mean of the whole series" is the mean of all valid values.
  std::vector<double> out(n, NAN);
  double all = 0;
  for (int t = 2; t < n; t++)
    all += y[t];
  all /= n - 2;
  ASSERT_EQ(exponential_movavg_series(y.data(), out.data(), d, 0.3, 0, NAN), 0);
  std::vector<double> want = ema_by_hand(y, 2, n - 1, 0.3, all);
  for (int t = 2; t < n; t++)
    EXPECT_NEAR(out[t], want[t], 1e-12) << t;
  // and the script's form of it, the mean of the first T values, is the same to the bit
  ASSERT_EQ(gen("series ew = movavg(y, 0.3, 18)"), 0);
  for (int t = 2; t < n; t++)
    EXPECT_EQ(series("ew")[t], out[t]) << t;

  EXPECT_NE(gen("series bad = movavg(y, 4, 0, 1)"), 0); // a start needs an EMA
  EXPECT_NE(gen("series bad = movavg(y, 0.3, 0, NA)"), 0);
  EXPECT_NE(gen("series bad = movavg(y, 0.3, 19)"), 0); // more than the 18 valid values
}

// A weighted polynomial trend is the weighted least-squares fit with the
// scheme's weights, solved here from the normal equations in raw time.
TEST_F(GenrTest, WeightedPolynomialTrend) {
  const int n = 30;
  make_quarterly(n);
  std::vector<double> y = wavy(n);
  add_series("y", y);
  struct {
    const char *name;
    unsigned scheme;
  } schemes[] = {{"quadratic", POLY_WEIGHTS_QUADRATIC},
                 {"cosine", POLY_WEIGHTS_COSINE},
                 {"steps", POLY_WEIGHTS_STEPS}};
  for (const auto &s : schemes) {
    SCOPED_TRACE(s.name);
    std::string f = std::string("series p = polyfit(y, 2, \"") + s.name + "\", 3.5, 0.3)";
    ASSERT_EQ(gen(f), 0) << vemzo_errmsg_get();
    std::vector<double> w(n);
    ASSERT_EQ(poly_weights(w.data(), n, 3.5, 0.3, s.scheme), 0);
    Eigen::MatrixXd X(n, 3);
    Eigen::VectorXd Y(n);
    Eigen::MatrixXd W = Eigen::MatrixXd::Zero(n, n);
    for (int t = 0; t < n; t++) {
      X(t, 0) = 1;
      X(t, 1) = t;
      X(t, 2) = double(t) * t;
      Y[t] = y[t];
      W(t, t) = w[t];
    }
    Eigen::VectorXd b = (X.transpose() * W * X).ldlt().solve(X.transpose() * W * Y);
    Eigen::VectorXd fit = X * b;
    for (int t = 0; t < n; t++)
      EXPECT_NEAR(series("p")[t], fit[t], 1e-9) << t;
    // the weights matter: the fit differs from the ordinary one
    ASSERT_EQ(gen("series p0 = polyfit(y, 2)"), 0);
    EXPECT_GT(std::fabs(series("p")[0] - series("p0")[0]), 1e-6);
  }
  ASSERT_EQ(gen("series pu = polyfit(y, 2, \"uniform\")"), 0);
  for (int t = 0; t < n; t++)
    EXPECT_EQ(series("pu")[t], series("p0")[t]) << t;
  EXPECT_NE(gen("series bad = polyfit(y, 2, \"bell\")"), 0);
  EXPECT_NE(gen("series bad = polyfit(y, 2, 3)"), 0);
  EXPECT_NE(gen("series bad = polyfit(y, 2, \"steps\", 0.5)"), 0); // maximum below 1
}

// Missing values at the ends of the sample are left out by every filter, and
// what the library functions write is what the formula gives.
TEST_F(GenrTest, FiltersSkipMissingEndsAndMatchTheFormulas) {
  const int n = 40;
  make_quarterly(n);
  std::vector<double> y = wavy(n);
  y[0] = y[39] = NAN;
  add_series("y", y);
  struct {
    const char *formula;
    std::function<int(double *)> direct;
  } cases[] = {
      {"hpfilt(y, 1600, 0)", [&](double *o) { return hp_filter(y.data(), o, d, 1600, 0, 0); }},
      {"y - hpfilt(y, 1600, 1)", [&](double *o) { return hp_filter(y.data(), o, d, 1600, 1, 1); }},
      {"bkfilt(y, 6, 32, 3)", [&](double *o) { return bkbp_filter(y.data(), o, d, 6, 32, 3); }},
      {"bwfilt(y, 4, 40)", [&](double *o) { return butterworth_filter(y.data(), o, d, 4, 40); }},
      {"polyfit(y, 3)", [&](double *o) { return weighted_poly_trend(y.data(), o, d, 3, 0, 1, 0); }},
      {"fracdiff(y, 0.4)", [&](double *o) { return fracdiff_series(y.data(), o, d, 0.4); }},
      {"movavg(y, 4, 1)", [&](double *o) { return movavg_series(y.data(), o, d, 4, 1); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.formula);
    ASSERT_EQ(gen(std::string("series f = ") + c.formula), 0) << vemzo_errmsg_get();
    std::vector<double> out(n, NAN);
    ASSERT_EQ(c.direct(out.data()), 0) << vemzo_errmsg_get();
    const double *f = series("f");
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[39]));
    int valid = 0;
    for (int t = 0; t < n; t++) {
      if (std::isnan(out[t])) {
        EXPECT_TRUE(std::isnan(f[t])) << t;
      } else {
        EXPECT_EQ(f[t], out[t]) << t;
        valid++;
      }
    }
    EXPECT_GT(valid, 20);
  }
  // a gap inside is an error, with the message
  y[10] = NAN;
  std::vector<double> out(n, NAN);
  EXPECT_EQ(hp_filter(y.data(), out.data(), d, 1600, 0, 0), E_MISSDATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("missing"), std::string::npos);
}

// For n = 2 and a cut-off of 90 degrees, tan(pi/4) = 1: the two poles lie on
// the imaginary axis at radius sqrt(2) - 1.
TEST(ButterworthPoles, TwoPolesAtNinetyDegrees) {
  for (int k = 1; k <= 2; k++) {
    double re = 1, im = 0;
    butterworth_pole(k, 2, 90, &re, &im);
    EXPECT_NEAR(re, 0, 1e-15);
    EXPECT_NEAR(std::fabs(im), std::sqrt(2.0) - 1, 1e-15);
    EXPECT_NEAR(std::atan2(im, re), k == 1 ? M_PI / 2 : -M_PI / 2, 1e-14);
  }
}

// The Baxter-King gain at w is what the filter does to a cosine of frequency
// w: a symmetric filter returns G(w) cos(wt) at every inner observation.
TEST_F(GenrTest, BaxterKingGainIsTheFiltersEffectOnACosine) {
  const int n = 200, k = 12;
  make_quarterly(n);
  Matrix *g = bkbp_gain(6, 32, k);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->rows, 181);
  EXPECT_NEAR(g->val[181], 0, 1e-14); // the weights sum to zero
  for (int i : {5, 20, 45, 90, 150}) {
    const double w = g->val[i];
    std::vector<double> c(n), out(n, NAN);
    for (int t = 0; t < n; t++)
      c[t] = std::cos(w * t);
    ASSERT_EQ(bkbp_filter(c.data(), out.data(), d, 6, 32, k), 0);
    for (int t = k; t < n - k; t++)
      EXPECT_NEAR(std::fabs(out[t]), g->val[181 + i] * std::fabs(c[t]), 1e-10) << w << " " << t;
  }
  vemzo_matrix_free(g);
  EXPECT_EQ(bkbp_gain(6, 6, 3), nullptr);
}
