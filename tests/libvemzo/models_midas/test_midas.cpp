// MIDAS regression run as scripts by the executor, against R
// (tests/fixtures/models/midas/make_midas.R printed expected.txt: lm() on the
// U-MIDAS and Almon-polynomial designs, optim() and nls() on the weighted
// ones, each written from its own formulas). Tolerances: linear fits 1e-8,
// nonlinear coefficients 1e-5 relative (R's nls stops at a relative offset
// near 1e-8), their standard errors 1e-4 (R differentiates numerically).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/estimators.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/models_midas/reference_check.h"
#include "tests/support/test_support.h"

namespace {

const ReferenceValues &ref() {
  static ReferenceValues r = read_reference_values({"models/midas/expected.txt"});
  return r;
}

void expect_close(const std::vector<double> &got, const std::string &tag, double tol) {
  expect_reference(ref(), got.data(), got.size(), tag, tol);
}

class Midas : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(0, libvemzo_init());
    ASSERT_EQ(0, run("open \"" + fixture_path("models/midas/midas.csv") + "\" --quiet\n")) << out();
    // x_m3 x_m2 x_m1: the monthly x, the last month of each quarter first
    const char *names[] = {"x_m3", "x_m2", "x_m1"};
    for (int j = 0; j < 3; j++) {
      const int v = current_series_index(dset, names[j]);
      ASSERT_GT(v, 0);
      series_set_midas_period(dset, v, 3 - j);
      if (j == 0) {
        series_set_midas_anchor(dset, v, 1);
        series_set_midas_freq(dset, v, 12);
      }
    }
    ASSERT_EQ(0, run("list X = x_m3 x_m2 x_m1\n")) << out();
  }
  std::vector<double> coeffs() {
    const Model *m = get_last_model();
    EXPECT_NE(m, nullptr);
    return m ? std::vector<double>(m->coeffs, m->coeffs + m->n_coeffs) : std::vector<double>{};
  }
  std::vector<double> stderrs() {
    const Model *m = get_last_model();
    return m ? std::vector<double>(m->std_errors, m->std_errors + m->n_coeffs)
             : std::vector<double>{};
  }
};

// The linear schemes are least squares on the lag design: U-MIDAS with lag 0
// (the quarter's last month) and the Almon polynomial in the lag number.
TEST_F(Midas, LinearSchemesAreLeastSquares) {
  ASSERT_EQ(0, run("midasreg y 0 z ; mds(X, 0, 5, 0)\n")) << out();
  EXPECT_TRUE(has("MIDAS (OLS)")) << out();
  expect_close(coeffs(), "umidas_coef", 1e-8);
  expect_close(stderrs(), "umidas_se", 1e-8);
  const Model *m = get_last_model();
  EXPECT_NEAR(m->error_ss, ref().at("umidas_ess")[0], 1e-8);
  EXPECT_EQ(m->n_used_obs, 99); // lag 5 reaches before the first quarter's months
  EXPECT_EQ(vemzo_model_get_int(m, "umidas"), 1);
  EXPECT_TRUE(has("X_L0")) << out();

  ASSERT_EQ(0, run("midasreg y 0 z ; mds(X, 1, 9, 4, 3)\n")) << out();
  expect_close(coeffs(), "almonp_coef", 1e-8);
  expect_close(stderrs(), "almonp_se", 1e-8);
  m = get_last_model();
  EXPECT_EQ(vemzo_model_get_int(m, "umidas"), 0);
  // the lag coefficients are the polynomial at 1..9
  const Matrix *mc = static_cast<const Matrix *>(vemzo_model_get_data(m, "midas_coeffs"));
  ASSERT_NE(mc, nullptr);
  ASSERT_EQ(mc->rows, 9);
  const std::vector<double> &a = ref().at("almonp_coef");
  for (int i = 1; i <= 9; i++)
    EXPECT_NEAR(mc->val[i - 1], a[2] + a[3] * i + a[4] * i * i, 1e-8);
}

// The weighted schemes by nonlinear least squares.
TEST_F(Midas, WeightedSchemesMatchNls) {
  struct Case {
    const char *line, *tag;
  } cases[] = {
      {"midasreg y 0 z ; mds(X, 1, 9, 1, 2)\n", "nealmon"},
      {"midasreg y 0 z ; mds(X, 1, 12, 2)\n", "beta0"},
      {"midasreg y 0 z ; mds(X, 1, 12, beta0, null)\n", "beta0"},
      {"midasreg y 0 z ; mds(X, 1, 12, 3)\n", "betan"},
      {"midasreg y 0 z ; mds(X, 1, 12, 2) --clamp-beta\n", "beta1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(0, run(c.line)) << out();
    EXPECT_TRUE(has("MIDAS (NLS)")) << out();
    expect_close(coeffs(), std::string(c.tag) + "_coef", 1e-5);
    expect_close(stderrs(), std::string(c.tag) + "_se", 1e-4);
    EXPECT_NEAR(get_last_model()->error_ss, ref().at(std::string(c.tag) + "_ess")[0], 1e-8);
  }
  // the weights of a normalized scheme sum to one: the lag coefficients sum
  // to the slope
  ASSERT_EQ(0, run("midasreg y 0 z ; mds(X, 1, 9, 1, 2) --quiet\n")) << out();
  const Model *m = get_last_model();
  const Matrix *mc = static_cast<const Matrix *>(vemzo_model_get_data(m, "midas_coeffs"));
  ASSERT_NE(mc, nullptr);
  double sum = 0;
  for (int i = 0; i < mc->rows; i++)
    sum += mc->val[i];
  EXPECT_NEAR(sum, m->coeffs[2], 1e-12);
  const Matrix *info = static_cast<const Matrix *>(vemzo_model_get_data(m, "midas_info"));
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->rows, 1);
  EXPECT_STREQ(vemzo_matrix_get_rowname(info, 0), "X");
  EXPECT_EQ(info->val[0], 1);
  EXPECT_EQ(info->val[1], 9);
  EXPECT_EQ(info->val[2], 1);
  EXPECT_EQ(info->val[3], 2);
}

// A term given as a list of lag series (mdsl) is the same model as the
// MIDAS list with those lags.
TEST_F(Midas, LagListTermEqualsMidasList) {
  ASSERT_EQ(0, run("midasreg y 0 z ; mds(X, 1, 9, 1, 2) --quiet\n")) << out();
  const std::vector<double> b = coeffs();
  // the lags of the monthly x by hand: lag 1 of a quarter is its second month
  ASSERT_EQ(0, run("series h1 = x_m2\nseries h2 = x_m1\nseries h3 = x_m3(-1)\n"
                   "series h4 = x_m2(-1)\nseries h5 = x_m1(-1)\nseries h6 = x_m3(-2)\n"
                   "series h7 = x_m2(-2)\nseries h8 = x_m1(-2)\nseries h9 = x_m3(-3)\n"
                   "list HL = h1 h2 h3 h4 h5 h6 h7 h8 h9\n"
                   "midasreg y 0 z ; mdsl(HL, 1, 2) --quiet\n"))
      << out();
  const std::vector<double> b2 = coeffs();
  ASSERT_EQ(b.size(), b2.size());
  for (size_t i = 0; i < b.size(); i++)
    EXPECT_NEAR(b[i], b2[i], 1e-7) << i;
}

// Leads (negative lags) reach into the next quarter: lag -1 is its first
// month. U-MIDAS over lags -1 to 1 is OLS on those three series; the
// specification is printed on request.
TEST_F(Midas, LeadsReachTheNextPeriod) {
  ASSERT_EQ(0, run("midasreg y 0 z ; mds(X, -1, 1, 0) --print-spec\n")) << out();
  EXPECT_TRUE(has("X: lags -1 to 1, U-MIDAS, 3 parameters")) << out();
  EXPECT_TRUE(has("X_F1")) << out();
  const std::vector<double> b = coeffs();
  EXPECT_EQ(get_last_model()->n_used_obs, 99); // the last quarter has no lead
  ASSERT_EQ(0, run("ols y 0 z x_m1(+1) x_m3 x_m2 --quiet\n")) << out();
  const std::vector<double> bo = coeffs();
  ASSERT_EQ(b.size(), bo.size());
  for (size_t i = 0; i < b.size(); i++)
    EXPECT_NEAR(b[i], bo[i], 1e-10) << i;
}

TEST_F(Midas, BadTermsAreRefused) {
  struct Bad {
    const char *line, *msg;
  } bad[] = {
      {"midasreg y 0 z ; mds(z, 1, 9, 1)\n", "not a MIDAS list"},
      {"list N = x_m1 x_m2 x_m3\nmidasreg y 0 z ; mds(N, 1, 9, 1)\n", "not a MIDAS list"},
      {"midasreg y 0 z ; mds(X, 5, 2, 0)\n", "no lags"},
      {"midasreg y 0 z ; mds(X, 1, 9, 7)\n", "not one of 0 to 4"},
      {"midasreg y 0 z ; mds(X, 1, 9, 2, 4)\n", "fixed number of parameters"},
      {"midasreg y 0 z ; mds(X, 1, 9, 0, 3)\n", "one coefficient per lag"},
      {"midasreg y 0 z ; mds(X, 1, 2, 2)\n", "at least 3 lags"},
      {"midasreg y 0 z ; mds(X, 1, 9, 1) --clamp-beta\n", "no term has beta weights"},
      {"midasreg y 0 z ; mds(X, 1, 12, 2) mds(X, 1, 6, 0) --clamp-beta\n",
       "One-parameter beta term cannot be combined with others"},
      {"midasreg y 0 z ; mds(X, 1, 90, 0)\n", "too few"},
      {"midasreg y 0 z ; mds(X, 1, 3, 0) mds(X, 1, 3, 0)\n", "collinear"},
  };
  for (const Bad &c : bad) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(0, run(c.line));
    EXPECT_TRUE(has(c.msg)) << out();
  }
}

} // namespace
