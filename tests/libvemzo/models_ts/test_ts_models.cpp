// ARIMA (exact ML and conditional least squares, seasonal, regressors,
// specific lags), GARCH, AR errors and ARCH through the script language,
// against the values R printed for the same data (make_reference.R beside
// the fixtures), and the errors that must leave no model behind.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/genr.h>
#include <vemzo/model.h>
#include <vemzo/plugins.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/arima.h"
#include "libvemzo/models/arima_internal.h"
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

using Ref = ReferenceValues;

const Ref &reference() {
  static const Ref ref = read_reference_values({"models/arima/reference.txt"});
  return ref;
}

std::vector<double> rv(const std::string &key) {
  auto it = reference().find(key);
  EXPECT_NE(it, reference().end()) << key;
  return it == reference().end() ? std::vector<double>{} : it->second;
}

// relative difference, measured against 1 for values near 0
double reldiff(double a, double b) {
  return std::fabs(a - b) / std::max(1.0, std::fabs(b));
}

class TsModels : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    // what libvemzo_init does for the programs
    vemzo_arima_register_plugins();
    genr_set_model_accessor(model_genr_accessor, nullptr);
    set_last_model(nullptr);
  }
  void open_quarterly(const char *file) {
    ASSERT_EQ(0, run("open \"" + fixture_path(std::string("models/arima/") + file) +
                     "\" --quiet\nsetobs 4 1960:1 --time-series\n"))
        << out();
  }
  const Model *fit(const std::string &cmd) {
    set_last_model(nullptr);
    int err = run(cmd + "\n");
    EXPECT_EQ(0, err) << cmd << "\n" << out() << vemzo_errmsg_get();
    return err ? nullptr : get_last_model();
  }
};

// One ARIMA case: our command, the R tag, and where each of our
// coefficients sits in R's coefficient vector (R orders ar, ma, seasonal,
// intercept, regressors; we order const, AR, seasonal AR, MA, seasonal MA,
// regressors).
struct ArimaCase {
  const char *cmd;
  const char *tag;
  std::vector<int> r_index;
  bool css = false;      // stats::arima "CSS"
  bool df_sigma = false; // forecast::Arima: sigma^2 on n - k degrees of freedom
};

// Exact ML: parameters at 1e-4 relative, standard errors at 2e-3 (R takes
// them from a finite-difference Hessian of its optimiser), the
// log-likelihood at 1e-6 relative; conditional least squares the same.
// Two conventions differ from R's and are converted here: R's CSS
// log-likelihood counts n observations where m = n - p enter the sum of
// squares (its Hessian likewise, so its standard errors are ours times
// sqrt(m / n)); forecast::Arima divides the sum of squares by n - k.
TEST_F(TsModels, ArimaMatchesR) {
  open_quarterly("arma.csv");
  const std::vector<ArimaCase> cases = {
      {"arima 1 0 1 ; y", "ml11", {2, 0, 1}},
      {"arima 1 0 1 ; y --conditional", "css11", {2, 0, 1}, true},
      {"arima 2 0 1 ; y x", "ml21x", {3, 0, 1, 2, 4}},
      {"arima 1 1 1 ; w", "ml111", {2, 0, 1}},
      {"arima 1 1 0 ; w x --y-diff-only", "ydiff", {1, 0, 2}},
      {"arima {1 4} 0 0 ; y", "mlsub", {4, 0, 3}},
      {"arima 0 1 1 ; 0 1 1 ; z x --nc", "sar", {0, 1, 2}, false, true},
      {"arima 1 0 0 ; 1 0 1 ; q4", "sarma", {3, 0, 1, 2}, false, true},
  };
  for (const ArimaCase &c : cases) {
    SCOPED_TRACE(c.cmd);
    const Model *m = fit(c.cmd);
    ASSERT_NE(m, nullptr);
    std::vector<double> rc = rv(std::string(c.tag) + ".coef");
    std::vector<double> rse = rv(std::string(c.tag) + ".se");
    // R prints no standard error for a coefficient held fixed
    std::vector<int> se_index = c.r_index;
    if (std::string(c.tag) == "mlsub")
      se_index = {2, 0, 1};
    ASSERT_EQ(m->n_coeffs, static_cast<int>(c.r_index.size()));
    const double n = m->n_used_obs + (c.css ? 1 : 0), k = m->n_coeffs;
    const double se_scale = c.css ? std::sqrt(m->n_used_obs / n) : 1.0;
    for (int i = 0; i < m->n_coeffs; i++) {
      EXPECT_LT(reldiff(m->coeffs[i], rc[c.r_index[i]]), 1e-4)
          << i << ": " << m->coeffs[i] << " vs " << rc[c.r_index[i]];
      const double se = m->std_errors[i] * se_scale;
      EXPECT_LT(std::fabs(se - rse[se_index[i]]) / rse[se_index[i]], 2e-3)
          << i << ": " << se << " vs " << rse[se_index[i]];
    }
    const double ll = c.css ? m->log_likelihood * n / m->n_used_obs : m->log_likelihood;
    EXPECT_LT(std::fabs(ll / rv(std::string(c.tag) + ".loglik")[0] - 1), 1e-6) << ll;
    const double s2 = m->sigma * m->sigma * (c.df_sigma ? n / (n - k) : 1.0);
    EXPECT_LT(std::fabs(s2 / rv(std::string(c.tag) + ".sigma2")[0] - 1), 1e-4) << s2;
    if (!c.css) {
      EXPECT_LT(std::fabs(m->info_criteria[0] - rv(std::string(c.tag) + ".aic")[0]), 1e-4);
    }
  }
}

TEST_F(TsModels, ArimaPrintsItsModelAndRoots) {
  open_quarterly("arma.csv");
  ASSERT_NE(fit("arima 1 1 1 ; w"), nullptr);
  EXPECT_TRUE(has("ARIMA, using observations 1960:2-2019:4")) << out();
  EXPECT_TRUE(has("Dependent variable: (1-L)w")) << out();
  EXPECT_TRUE(has("phi_1")) << out();
  EXPECT_TRUE(has("theta_1")) << out();
  EXPECT_TRUE(has("Akaike criterion")) << out();
  EXPECT_TRUE(has("exact maximum likelihood")) << out();
  EXPECT_TRUE(has("Root  1")) << out();
  // the AR root is 1/phi, the MA root -1/theta
  const Model *m = get_last_model();
  const double phi = m->coeffs[1], theta = m->coeffs[2];
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", 1 / phi);
  EXPECT_TRUE(has(buf)) << out();
  std::snprintf(buf, sizeof buf, "%.4f", -1 / theta);
  EXPECT_TRUE(has(buf)) << out();
  // residuals: the innovations, NaN before the first observation used
  EXPECT_TRUE(std::isnan(m->uhat[0]));
  double ss = 0;
  for (int t = 1; t < m->full_obs; t++)
    ss += m->uhat[t] * m->uhat[t];
  EXPECT_NEAR(ss, m->error_ss, 1e-9 * ss);
  ASSERT_NE(fit("arima 1 0 1 ; y --opg --vcv"), nullptr);
  EXPECT_TRUE(has("Standard errors: OPG")) << out();
  EXPECT_TRUE(has("Covariance matrix")) << out();
  // --verbose shows the solver's iterations, --quiet prints nothing
  ASSERT_NE(fit("arima 1 0 1 ; y --verbose"), nullptr);
  EXPECT_TRUE(has("teration")) << out();
  ASSERT_NE(fit("arima 1 0 1 ; y --quiet"), nullptr);
  EXPECT_EQ(out(), "");
  // forecasts of ARMA models are not computed: refused by name
  EXPECT_NE(0, run("fcast 2010:1 2019:4\n"));
  EXPECT_TRUE(has("OLS and WLS models only")) << out();
}

// The OPG covariance against the Hessian one: the same model, the two
// agree to sampling accuracy (information-matrix equality) but not exactly.
TEST_F(TsModels, OpgCovarianceDiffersFromHessianButAgreesRoughly) {
  open_quarterly("arma.csv");
  const Model *m = fit("arima 1 0 1 ; y");
  ASSERT_NE(m, nullptr);
  std::vector<double> h(m->std_errors, m->std_errors + 3);
  m = fit("arima 1 0 1 ; y --opg");
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(m->std_errors[i], h[i]);
    EXPECT_NEAR(m->std_errors[i] / h[i], 1.0, 0.3) << i;
  }
}

TEST_F(TsModels, ArimaBadInputGivesAnErrorAndNoModel) {
  open_quarterly("arma.csv");
  struct Bad {
    const char *cmd;
    const char *text;
  };
  const std::vector<Bad> bad = {
      {"arima 1 0 1 ; y --x-12-arima", "x13as"},
      {"arima 1 0 1 ; y --lbfgs", "--lbfgs"},
      {"arima 1 0 1 ; y --save-ehat", "--save-ehat"},
      {"arima 1 0 1 ; y --opg --hessian", "cannot be combined"},
      {"arima 1 0 1 ; y --robust", "--robust"},
      {"arima 150 0 150 ; y", "cannot hold this order"},
      {"arima 1 0 1 ; 0 60 0 ; y", "cannot hold this order"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.cmd);
    set_last_model(nullptr);
    EXPECT_NE(0, run(std::string(b.cmd) + "\n"));
    EXPECT_TRUE(has(b.text)) << out();
    EXPECT_EQ(get_last_model(), nullptr);
  }
  // seasonal orders on undated data
  ASSERT_EQ(0, run("nulldata 50 --preserve\nsetobs 1 1 --time-series\nseries e = normal()\n"));
  EXPECT_NE(0, run("arima 0 0 1 ; 0 0 1 ; e\n"));
  EXPECT_TRUE(has("frequency")) << out();
}

TEST_F(TsModels, KalmanFilterOfAnMa1MatchesItsClosedForm) {
  // MA(1): F_1 = 1 + theta^2, F_t = 1 + theta^2 - theta^2 / F_{t-1}
  const double theta = 0.6;
  std::vector<double> u = {0.5, -1.0, 0.3, 2.0, -0.7}, v(5), F(5);
  ASSERT_EQ(0, arima_detail::kalman_arma(u.data(), 5, {}, {theta}, v.data(), F.data()));
  double f = 1 + theta * theta, prev_v = 0, prev_f = 1;
  for (int t = 0; t < 5; t++) {
    const double pred = t == 0 ? 0 : theta * prev_v / prev_f;
    EXPECT_NEAR(F[t], f, 1e-14);
    EXPECT_NEAR(v[t], u[t] - pred, 1e-14);
    prev_v = v[t];
    prev_f = f;
    f = 1 + theta * theta - theta * theta / f;
  }
  // AR(1): F_1 = 1/(1 - phi^2), then 1
  ASSERT_EQ(0, arima_detail::kalman_arma(u.data(), 5, {0.5}, {}, v.data(), F.data()));
  EXPECT_NEAR(F[0], 1 / 0.75, 1e-14);
  EXPECT_NEAR(F[3], 1.0, 1e-14);
  EXPECT_NEAR(v[3], u[3] - 0.5 * u[2], 1e-14);
  // not stationary
  EXPECT_NE(0, arima_detail::kalman_arma(u.data(), 5, {1.01}, {}, v.data(), F.data()));
}

// GARCH(1,1) with a constant mean: the likelihood maximized directly in R;
// parameters 1e-4 relative, log-likelihood 1e-6, standard errors (Hessian
// and Bollerslev-Wooldridge) 2e-3.
TEST_F(TsModels, GarchMatchesTheLikelihoodMaximizedInR) {
  open_quarterly("garch.csv");
  const Model *m = fit("garch 1 1 ; r");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->n_coeffs, 4);
  std::vector<double> rc = rv("garch.coef"), rse = rv("garch.se");
  for (int i = 0; i < 4; i++) {
    EXPECT_LT(std::fabs(m->coeffs[i] / rc[i] - 1), 1e-4) << i << " " << m->coeffs[i];
    EXPECT_LT(std::fabs(m->std_errors[i] / rse[i] - 1), 2e-3) << i << " " << m->std_errors[i];
  }
  EXPECT_LT(std::fabs(m->log_likelihood / rv("garch.loglik")[0] - 1), 1e-6);
  EXPECT_TRUE(has("GARCH, using observations")) << out();
  EXPECT_TRUE(has("alpha(0)")) << out();
  EXPECT_TRUE(has("beta(1)")) << out();
  m = fit("garch 1 1 ; r --robust");
  ASSERT_NE(m, nullptr);
  std::vector<double> rob = rv("garch.robse");
  for (int i = 0; i < 4; i++)
    EXPECT_LT(std::fabs(m->std_errors[i] / rob[i] - 1), 2e-3) << i << " " << m->std_errors[i];
  EXPECT_TRUE(has("Bollerslev-Wooldridge")) << out();
  // without a mean: against the direct maximization, and near tseries::garch
  // (which conditions on the first observation)
  m = fit("garch 1 1 ; r --nc");
  ASSERT_NE(m, nullptr);
  std::vector<double> nc = rv("garch.nc.coef"), ts = rv("tseries.coef");
  for (int i = 0; i < 3; i++) {
    EXPECT_LT(std::fabs(m->coeffs[i] / nc[i] - 1), 1e-4) << i;
    EXPECT_LT(std::fabs(m->coeffs[i] / ts[i] - 1), 3e-3) << i;
  }
  EXPECT_LT(std::fabs(m->log_likelihood / rv("garch.nc.loglik")[0] - 1), 1e-6);
  // standardized residuals have about unit variance
  m = fit("garch 1 1 ; r --stdresid");
  ASSERT_NE(m, nullptr);
  double s = 0;
  for (int t = 0; t < m->full_obs; t++)
    s += m->uhat[t] * m->uhat[t];
  EXPECT_NEAR(s / m->full_obs, 1.0, 0.05);
}

TEST_F(TsModels, GarchBadInputGivesAnErrorAndNoModel) {
  open_quarterly("garch.csv");
  const std::vector<std::pair<const char *, const char *>> bad = {
      {"garch 1 1 ; r --fcp", "--fcp"},
      {"garch 1 1 ; r --arma-init", "--arma-init"},
      {"garch 1 0 ; r", "ARCH order"},
      {"garch 1 1 ; r --cluster=r", "--cluster"},
  };
  for (const auto &[cmd, text] : bad) {
    SCOPED_TRACE(cmd);
    set_last_model(nullptr);
    EXPECT_NE(0, run(std::string(cmd) + "\n"));
    EXPECT_TRUE(has(text)) << out();
    EXPECT_EQ(get_last_model(), nullptr);
  }
  ASSERT_EQ(0, run("smpl 1 6\n"));
  EXPECT_NE(0, run("garch 2 2 ; r\n"));
  EXPECT_TRUE(has("cannot hold")) << out();
}

// AR(1 4) errors and ARCH(2) against the same computations written in R.
TEST_F(TsModels, ArErrorsAndArchMatchR) {
  open_quarterly("arma.csv");
  const Model *m = fit("ar 1 4 ; y const x");
  ASSERT_NE(m, nullptr);
  std::vector<double> rc = rv("ar.coef"), rse = rv("ar.se"), rho = rv("ar.rho");
  for (int i = 0; i < 2; i++) {
    EXPECT_LT(std::fabs(m->coeffs[i] / rc[i] - 1), 1e-7) << i;
    EXPECT_LT(std::fabs(m->std_errors[i] / rse[i] - 1), 1e-6) << i;
  }
  ASSERT_NE(m->ar_info, nullptr);
  ASSERT_EQ(m->ar_info->arlist[0], 2);
  EXPECT_EQ(m->ar_info->arlist[2], 4);
  for (int i = 0; i < 2; i++)
    EXPECT_NEAR(m->ar_info->rho[i], rho[i], 1e-7) << i;
  EXPECT_TRUE(has("rho_4")) << out();

  open_quarterly("garch.csv");
  m = fit("arch 2 r const");
  ASSERT_NE(m, nullptr);
  EXPECT_LT(std::fabs(m->coeffs[0] / rv("arch.coef")[0] - 1), 1e-8);
  EXPECT_LT(std::fabs(m->std_errors[0] / rv("arch.se")[0] - 1), 1e-8);
  ASSERT_EQ(m->n_tests, 1);
  EXPECT_NEAR(m->tests[0].value, rv("arch.lm")[0], 1e-6);
  EXPECT_TRUE(has("alpha(2)")) << out();
}

TEST_F(TsModels, LagSelectionTabulatesEveryOrderThroughThePlugin) {
  open_quarterly("arma.csv");
  ASSERT_NE(get_plugin_function("gui_arma_select"), nullptr);
  ASSERT_EQ(0, run("arima 2 0 1 ; y --lagselect\n")) << out() << vemzo_errmsg_get();
  EXPECT_TRUE(has("ARMA lag selection")) << out();
  // no model is made
  EXPECT_EQ(get_last_model(), nullptr);
  // each row's criteria are those of the model estimated alone (R's values)
  std::vector<int> list = {1, series_index(dset, "y")};
  std::vector<int> pdq = {3, 2, 0, 1};
  Matrix *M = nullptr;
  ASSERT_EQ(0, gui_arma_select(list.data(), pdq.data(), dset, 0, nullptr, &M));
  ASSERT_NE(M, nullptr);
  ASSERT_EQ(M->rows, 6);
  ASSERT_EQ(M->cols, 6);
  // row (p = 1, q = 1) is the fourth
  EXPECT_EQ(M->val[3], 1);
  EXPECT_EQ(M->val[6 + 3], 1);
  EXPECT_NEAR(M->val[2 * 6 + 3], rv("ml11.loglik")[0], 1e-6 * 355);
  EXPECT_NEAR(M->val[3 * 6 + 3], rv("ml11.aic")[0], 1e-4);
  vemzo_matrix_free(M);
  EXPECT_NE(0, run("arima {1 3} 0 1 ; y --lagselect\n"));
}

} // namespace
