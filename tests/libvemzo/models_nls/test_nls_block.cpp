// The nls block through the script language: parameters found from the
// function, the model as the last model, the end line's options, and the
// errors that must leave no model behind.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <vemzo/genr.h>
#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"

namespace {

// y = 3 (1 - exp(-0.2 x)) plus a small deterministic wobble
const char *const data_script = "nulldata 30 --preserve\n"
                                "series x = index\n"
                                "series y = 3*(1-exp(-0.2*x)) + 0.01*sin(3*x)\n";

class NlsBlock : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    // $coeff and the other accessors read the last model
    genr_set_model_accessor(model_genr_accessor, nullptr);
    set_last_model(nullptr);
    ASSERT_EQ(0, run(data_script));
  }
};

TEST_F(NlsBlock, ParametersComeFromTheFunctionAndTheModelIsTheLastModel) {
  ASSERT_EQ(0, run("scalar a = 1\nscalar k = 0.5\n"
                   "nls y = a*(1-exp(-k*x))\nend nls\n"
                   "scalar ca = $coeff[1]\nscalar se2 = $stderr[2]\nscalar e = $ess\n"))
      << out();
  EXPECT_TRUE(has("NLS, using observations 1-30")) << out();
  EXPECT_TRUE(has("Dependent variable: y")) << out();
  // the table names the parameters
  EXPECT_NE(out().find("\n  a "), std::string::npos) << out();
  EXPECT_NE(out().find("\n  k "), std::string::npos) << out();
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->n_coeffs, 2);
  EXPECT_NEAR(m->coeffs[0], 3.0, 0.01);
  EXPECT_NEAR(m->coeffs[1], 0.2, 0.002);
  EXPECT_EQ(scalar("a"), m->coeffs[0]);
  EXPECT_EQ(scalar("ca"), m->coeffs[0]);
  EXPECT_EQ(scalar("se2"), m->std_errors[1]);
  EXPECT_EQ(scalar("e"), m->error_ss);
  // the residuals the model keeps are y minus the fit at the estimates
  double ss = 0;
  for (int t = 0; t < 30; t++) {
    const double x = t + 1;
    const double y = 3 * (1 - std::exp(-0.2 * x)) + 0.01 * std::sin(3 * x);
    const double u = y - m->coeffs[0] * (1 - std::exp(-m->coeffs[1] * x));
    EXPECT_NEAR(m->uhat[t], u, 1e-12);
    ss += u * u;
  }
  EXPECT_NEAR(m->error_ss, ss, 1e-12 * ss);
  EXPECT_NEAR(m->sigma, std::sqrt(ss / 28), 1e-12);
}

TEST_F(NlsBlock, EndLineOptionsAreTakenAndUnknownOnesRefused) {
  ASSERT_EQ(0, run("scalar a = 1\nscalar k = 0.5\n"
                   "nls y = a*(1-exp(-k*x))\n  deriv a = 1-exp(-k*x)\n"
                   "  deriv k = a*x*exp(-k*x)\nend nls --robust --vcv\n"))
      << out();
  EXPECT_TRUE(has("Heteroskedasticity-robust standard errors, variant HC1")) << out();
  EXPECT_TRUE(has("Covariance matrix")) << out();
  set_last_model(nullptr);
  EXPECT_NE(0, run("nls y = a*(1-exp(-k*x))\nend nls --frobnicate\n"));
  EXPECT_TRUE(has("frobnicate")) << out();
  EXPECT_EQ(get_last_model(), nullptr);
}

// The classical and the robust (HC1) covariances against the formulas
// worked out here in closed form for the two parameters.
TEST_F(NlsBlock, CovariancesMatchTheirFormulasAtTheEstimates) {
  for (bool robust : {false, true}) {
    ASSERT_EQ(0, run(std::string("scalar a = 1\nscalar k = 0.5\nnls y = a*(1-exp(-k*x))\n"
                                 "end nls --quiet") +
                     (robust ? " --robust\n" : "\n")))
        << out();
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    const double a = m->coeffs[0], k = m->coeffs[1];
    const int n = 30;
    double xx[2][2] = {{0, 0}, {0, 0}}, meat[2][2] = {{0, 0}, {0, 0}}, ss = 0;
    for (int t = 0; t < n; t++) {
      const double x = t + 1;
      const double j[2] = {1 - std::exp(-k * x), a * x * std::exp(-k * x)};
      const double u = m->uhat[t];
      ss += u * u;
      for (int r = 0; r < 2; r++) {
        for (int c = 0; c < 2; c++) {
          xx[r][c] += j[r] * j[c];
          meat[r][c] += u * u * j[r] * j[c];
        }
      }
    }
    const double det = xx[0][0] * xx[1][1] - xx[0][1] * xx[1][0];
    const double inv[2][2] = {{xx[1][1] / det, -xx[0][1] / det}, {-xx[1][0] / det, xx[0][0] / det}};
    for (int i = 0; i < 2; i++) {
      double v = inv[i][i] * ss / (n - 2);
      if (robust) {
        v = 0;
        for (int r = 0; r < 2; r++) {
          for (int c = 0; c < 2; c++) {
            v += inv[i][r] * meat[r][c] * inv[c][i];
          }
        }
        v *= static_cast<double>(n) / (n - 2);
      }
      // the numerical Jacobian carries about 10 digits
      EXPECT_NEAR(m->std_errors[i], std::sqrt(v), 1e-8 * std::sqrt(v))
          << (robust ? "robust " : "classical ") << i;
    }
  }
}

// Each bad block gives its own error and no model.
TEST_F(NlsBlock, BadBlocksGiveAClearErrorAndNoModel) {
  struct Case {
    const char *script;
    const char *message;
  } cases[] = {
      {"scalar a = 1\nnls y = a*(1-exp(-kk*x))\n  deriv a = 1\n  deriv kk = x\nend nls\n",
       "the parameter 'kk' is not defined"},
      {"scalar a = 1\nnls y = a*(1-exp(-0.2*x))\n  params a zz\nend nls\n",
       "the parameter 'zz' is not defined"},
      {"scalar a = 1\nscalar k = 0.5\nnls y = a*(1-exp(-k*x))\n  params a k\n"
       "  deriv a = 1-exp(-k*x)\nend nls\n",
       "no derivative is given for 'k'"},
      {"scalar a = 2\nscalar k = 0.5\nnls y = a*(1-exp(-k*x))\n  deriv a = 1-exp(-k*x)\n"
       "  deriv k = x*exp(-k*x)\nend nls\n",
       "the derivative given for 'k' disagrees with the numerical one at the starting values"},
      // right at the start (a = 1 there), wrong at the estimates
      {"scalar a = 1\nscalar k = 0.5\nnls y = a*(1-exp(-k*x))\n  deriv a = 1-exp(-k*x)\n"
       "  deriv k = x*exp(-k*x)\nend nls\n",
       "the derivative given for 'k' disagrees with the numerical one at the estimates"},
      {"scalar a = 1\nnls nosuch = a*x\nend nls\n", "'nosuch' is not a series"},
      {"nls y = 2*x\nend nls\n", "uses no scalar parameter"},
      {"scalar a = 1\nnls y = a*x\n  frob a\nend nls\n", "not understood in the block"},
      // y is 2 everywhere and the logistic never reaches it: the sum of
      // squares falls for ever as b grows
      {"series y = 2\nscalar b = 0\nnls y = 1/(1+exp(-b))\nend nls\n", "did not converge after"},
  };
  for (const Case &c : cases) {
    set_last_model(nullptr);
    EXPECT_NE(0, run(c.script)) << c.script;
    EXPECT_TRUE(has(c.message)) << c.script << "\n" << out();
    EXPECT_EQ(get_last_model(), nullptr) << c.script;
  }
}

TEST_F(NlsBlock, NonConvergenceNamesTheIterationsAndTheGradientAndKeepsTheStart) {
  EXPECT_NE(0, run("series y = 2\nscalar b = 0\nnls y = 1/(1+exp(-b))\nend nls\n"));
  EXPECT_NE(out().find(" iterations (gradient norm "), std::string::npos) << out();
  EXPECT_EQ(scalar("b"), 0.0);
}

TEST_F(NlsBlock, AFailedBlockInAScriptStopsItAndALaterBlockWorks) {
  EXPECT_NE(0, run("scalar a = 1\nnls y = a*x\n  deriv zz = 1\nend nls\nscalar after = 1\n"));
  EXPECT_FALSE(vemzo_is_scalar("after"));
  ASSERT_EQ(0, run("scalar a = 1\nscalar k = 0.5\nnls y = a*(1-exp(-k*x))\nend nls --quiet\n"))
      << out();
  ASSERT_NE(get_last_model(), nullptr);
  EXPECT_EQ(get_last_model()->n_coeffs, 2);
}

} // namespace
