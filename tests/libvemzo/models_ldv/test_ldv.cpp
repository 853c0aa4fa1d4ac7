// Limited-dependent-variable estimators run as scripts by the executor,
// against R (tests/fixtures/models/ldv/make_ldv.R printed expected.txt:
// AER::tobit, survival::survreg for interval and duration models, a
// hand-coded selection likelihood maximised by maxLik and Heckman's
// two-step formulas written out). Tolerances: coefficients 1e-6 relative,
// ML standard errors 1e-5 (ours come from a numerical Hessian of analytic
// scores, R's from its own derivatives), log-likelihoods 1e-8.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/libvemzo.h>
#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

using Ref = ReferenceValues;

// The values an R script beside the fixture printed.
Ref read_ref(const std::string &name) {
  return read_reference_values({"models/ldv/" + name});
}

const Ref &ref() {
  static Ref r = read_ref("expected.txt");
  return r;
}

void expect_close(const std::vector<double> &got, const std::string &tag, double tol,
                  size_t from = 0) {
  const std::vector<double> &want = ref().at(tag);
  ASSERT_GE(got.size(), from + want.size()) << tag;
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[from + i], want[i], tol * std::max(1.0, std::fabs(want[i])))
        << tag << " [" << i << "]";
}

double want1(const std::string &tag) {
  return ref().at(tag).at(0);
}

class Ldv : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(0, libvemzo_init()); // the accessors ($coeff...) read the last model
    ASSERT_EQ(0, run("open \"" + fixture_path("models/ldv/ldv.csv") + "\" --quiet\n")) << out();
  }
  // The elements of a matrix-valued accessor such as $coeff.
  std::vector<double> mat(const std::string &expr) {
    std::vector<double> v;
    EXPECT_EQ(0, run("matrix vztmp = " + expr + "\nscalar vzn = rows(vztmp)\n")) << out();
    const int n = static_cast<int>(scalar("vzn"));
    for (int i = 1; i <= n; i++) {
      EXPECT_EQ(0, run("scalar vzx = vztmp[" + std::to_string(i) + "]\n"));
      v.push_back(scalar("vzx"));
    }
    return v;
  }
  double acc(const std::string &expr) {
    EXPECT_EQ(0, run("scalar vzx = " + expr + "\n")) << out();
    return scalar("vzx");
  }
};

TEST_F(Ldv, TobitCensoredAtZero) {
  ASSERT_EQ(0, run("tobit yt 0 x1 x2 d\n")) << out();
  EXPECT_TRUE(has("Tobit")) << out();
  expect_close(mat("$coeff"), "tobit_coef", 1e-6);
  expect_close(mat("$stderr"), "tobit_se", 1e-5);
  EXPECT_NEAR(acc("$sigma"), want1("tobit_sigma"), 1e-6);
  EXPECT_NEAR(acc("$lnl"), want1("tobit_lnl"), 1e-8 * 500);
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(m->fstat, want1("tobit_lr"), 1e-5);
  EXPECT_EQ(m->df_num, 3);
  const double *ll = static_cast<const double *>(vemzo_model_get_data(m, "llimit"));
  const double *rl = static_cast<const double *>(vemzo_model_get_data(m, "rlimit"));
  ASSERT_TRUE(ll && rl);
  EXPECT_EQ(*ll, 0.0);
  EXPECT_TRUE(std::isinf(*rl) && *rl > 0);
  const double *ses = static_cast<const double *>(vemzo_model_get_data(m, "se_sigma"));
  ASSERT_NE(ses, nullptr);
  EXPECT_NEAR(*ses, want1("tobit_se_sigma"), 1e-5);
  // the QML sandwich matches sandwich::sandwich on the survreg fit
  ASSERT_EQ(0, run("tobit yt 0 x1 x2 d --robust --quiet\n")) << out();
  expect_close(mat("$stderr"), "tobit_qml_se", 1e-5);
}

// Limits on both sides, an upper limit alone, and the limit given as a
// scalar: each against its own R fit.
TEST_F(Ldv, TobitLimits) {
  ASSERT_EQ(0, run("tobit yt2 0 x1 x2 d --llimit=0 --rlimit=3 --quiet\n")) << out();
  expect_close(mat("$coeff"), "tobit2_coef", 1e-6);
  expect_close(mat("$stderr"), "tobit2_se", 1e-5);
  EXPECT_NEAR(acc("$sigma"), want1("tobit2_sigma"), 1e-6);
  EXPECT_NEAR(acc("$lnl"), want1("tobit2_lnl"), 1e-8 * 500);
  ASSERT_EQ(0, run("scalar top = 3\ntobit yt2 0 x1 x2 d --rlimit=top --quiet\n")) << out();
  expect_close(mat("$coeff"), "tobit3_coef", 1e-6);
  EXPECT_NEAR(acc("$lnl"), want1("tobit3_lnl"), 1e-8 * 600);
}

// Limits that leave no censored observation give least squares with the
// ML variance; limits that leave none uncensored, or reversed limits, are
// refused with a message.
TEST_F(Ldv, TobitDegenerateLimits) {
  ASSERT_EQ(0, run("tobit yt2 0 x1 x2 d --llimit=-100 --quiet\n")) << out();
  const std::vector<double> b = mat("$coeff");
  ASSERT_EQ(0, run("ols yt2 0 x1 x2 d --quiet\n")) << out();
  const std::vector<double> bo = mat("$coeff");
  ASSERT_EQ(b.size(), bo.size());
  for (size_t i = 0; i < b.size(); i++)
    EXPECT_NEAR(b[i], bo[i], 1e-7);
  struct Bad {
    const char *line, *msg;
  } bad[] = {
      {"tobit yt2 0 x1 x2 d --llimit=100\n", "every observation"},
      {"tobit yt2 0 x1 x2 d --llimit=3 --rlimit=0\n", "must be below"},
      {"tobit yt2 0 x1 x2 d --llimit=nosuch\n", "neither a number nor a scalar"},
  };
  for (const Bad &c : bad) {
    EXPECT_NE(0, run(c.line)) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << ": " << out();
  }
}

TEST_F(Ldv, HeckitTwoStep) {
  ASSERT_EQ(0, run("heckit yh 0 x1 x2 ; sel 0 z x1 --two-step\n")) << out();
  std::vector<double> b = mat("$coeff"), se = mat("$stderr");
  // beta and lambda, then the selection probit
  expect_close(b, "heck2_coef", 1e-6);
  expect_close(se, "heck2_se", 1e-5);
  expect_close(b, "heck2_sel_coef", 1e-6, 4);
  expect_close(se, "heck2_sel_se", 1e-5, 4);
  EXPECT_NEAR(acc("$sigma"), want1("heck2_sigma"), 1e-6);
}

TEST_F(Ldv, HeckitMaximumLikelihood) {
  ASSERT_EQ(0, run("heckit yh 0 x1 x2 ; sel 0 z x1\n")) << out();
  EXPECT_TRUE(has("ML Heckit")) << out();
  std::vector<double> b = mat("$coeff"), se = mat("$stderr");
  expect_close(b, "heckml_coef", 1e-5);
  expect_close(se, "heckml_se", 1e-4);
  EXPECT_NEAR(b.at(3), want1("heckml_lambda"), 1e-5);
  EXPECT_NEAR(se.at(3), want1("heckml_se_lambda"), 1e-4);
  expect_close(b, "heckml_sel_coef", 1e-5, 4);
  expect_close(se, "heckml_sel_se", 1e-4, 4);
  EXPECT_NEAR(acc("$sigma"), want1("heckml_sigma"), 1e-5);
  EXPECT_NEAR(acc("$lnl"), want1("heckml_lnl"), 1e-6);
}

// A selection series that is constant or not binary, and a list without
// the selection equation, are refused by name.
TEST_F(Ldv, HeckitBadSelection) {
  struct Bad {
    const char *line, *msg;
  } bad[] = {
      {"series one = 1\nheckit yh 0 x1 ; one 0 z\n", "no selection to model"},
      {"heckit yh 0 x1 ; x2 0 z\n", "not a 0/1 variable"},
      {"heckit yh 0 x1 x2\n", "selection equation"},
  };
  for (const Bad &c : bad) {
    EXPECT_NE(0, run(c.line)) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << ": " << out();
  }
}

} // namespace

namespace {

TEST_F(Ldv, IntervalRegression) {
  ASSERT_EQ(0, run("intreg lo hi 0 x1 x2\n")) << out();
  expect_close(mat("$coeff"), "intreg_coef", 1e-6);
  expect_close(mat("$stderr"), "intreg_se", 1e-5);
  EXPECT_NEAR(acc("$sigma"), want1("intreg_sigma"), 1e-6);
  EXPECT_NEAR(acc("$lnl"), want1("intreg_lnl"), 1e-6);
  // a lower bound above the upper one is a data error
  EXPECT_NE(0, run("series lo2 = lo\nlo2[3] = hi[3] + 1\nintreg lo2 hi 0 x1\n"));
  EXPECT_TRUE(has("exceeds the upper bound")) << out();
}

// The four distributions against survreg, with right censoring.
TEST_F(Ldv, DurationDistributions) {
  struct Case {
    const char *opt, *tag;
  } cases[] = {{"", "weibull"},
               {" --exponential", "exponential"},
               {" --loglogistic", "loglogistic"},
               {" --lognormal", "lognormal"}};
  for (const Case &c : cases) {
    const std::string t = std::string("dur_") + c.tag;
    ASSERT_EQ(0, run(std::string("duration dur 0 x1 d ; cens --quiet") + c.opt + "\n")) << out();
    SCOPED_TRACE(c.tag);
    expect_close(mat("$coeff"), t + "_coef", 1e-6);
    expect_close(mat("$stderr"), t + "_se", 1e-5);
    EXPECT_NEAR(acc("$sigma"), want1(t + "_sigma"), 1e-6);
    EXPECT_NEAR(acc("$lnl"), want1(t + "_lnl"), 1e-6);
  }
  EXPECT_NE(0, run("duration dur 0 x1 --exponential --lognormal\n"));
  EXPECT_NE(0, run("series bad = dur - 1\nduration bad 0 x1\n"));
  EXPECT_TRUE(has("must be positive")) << out();
}

TEST_F(Ldv, LogisticShare) {
  ASSERT_EQ(0, run("logistic sh 0 x1 x2 --quiet\n")) << out();
  expect_close(mat("$coeff"), "logistic_coef", 1e-8);
  expect_close(mat("$stderr"), "logistic_se", 1e-8);
  // fitted values are on the scale of the share
  ASSERT_EQ(0, run("series f = $yhat\nscalar fmax = max(f)\n")) << out();
  EXPECT_LT(scalar("fmax"), 1.0);
  EXPECT_NE(0, run("logistic sh 0 x1 --ymax=0.5\n"));
  EXPECT_TRUE(has("strictly between 0 and 0.5")) << out();
}

} // namespace

namespace {

// Bivariate probit on its own data (make_biprobit.R: hand likelihood with
// mvtnorm's exact bivariate normal, maximised by maxLik; tolerance 1e-5 on
// the estimates, 1e-4 on the standard errors from numerical Hessians).
class Biprobit : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(0, libvemzo_init()); // the accessors ($coeff...) read the last model
    want = read_ref("expected_biprobit.txt");
    ASSERT_EQ(0, run("open \"" + fixture_path("models/ldv/biprobit.csv") + "\" --quiet\n"))
        << out();
  }
  Ref want;
};

TEST_F(Biprobit, AgainstHandLikelihood) {
  ASSERT_EQ(0, run("biprobit y1 y2 0 x1 x2 ; 0 x1 z\n")) << out();
  EXPECT_TRUE(has("Bivariate probit")) << out();
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->n_coeffs, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(m->coeffs[i], want["bi_coef"][i], 1e-5) << i;
    EXPECT_NEAR(m->std_errors[i], want["bi_se"][i], 1e-4) << i;
  }
  const double *rho = static_cast<const double *>(vemzo_model_get_data(m, "rho"));
  const double *se_rho = static_cast<const double *>(vemzo_model_get_data(m, "se_rho"));
  ASSERT_TRUE(rho && se_rho);
  EXPECT_NEAR(*rho, want["bi_rho"][0], 1e-5);
  EXPECT_NEAR(*se_rho, want["bi_se_rho"][0], 1e-4);
  EXPECT_NEAR(m->log_likelihood, want["bi_lnl"][0], 1e-6);
  ASSERT_GE(m->n_tests, 1);
  EXPECT_NEAR(m->tests[0].value, want["bi_lr"][0], 1e-5);
  // one regressor list serves both equations when no second list is given
  ASSERT_EQ(0, run("biprobit y1 y2 0 x1 --quiet\n")) << out();
  EXPECT_EQ(get_last_model()->n_coeffs, 4);
  EXPECT_NE(0, run("biprobit y1 x2 0 x1\n"));
  EXPECT_TRUE(has("not a 0/1 variable")) << out();
}

} // namespace

namespace {

// One- and two-way ANOVA on an unbalanced design against R's aov
// (make_anova.R); the printed table carries the sums of squares, the F
// statistics go to $test and $pvalue. Tolerance 1e-9 relative.
class Anova : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(0, libvemzo_init());
    want = read_ref("expected_anova.txt");
    ASSERT_EQ(0, run("open \"" + fixture_path("models/ldv/anova.csv") + "\" --quiet\n")) << out();
  }
  double test_stat(const char *acc) {
    EXPECT_EQ(0, run(std::string("scalar vzx = ") + acc + "\n")) << out();
    return scalar("vzx");
  }
  Ref want;
};

TEST_F(Anova, OneAndTwoWay) {
  ASSERT_EQ(0, run("anova y tr\n")) << out();
  EXPECT_TRUE(has("Analysis of Variance, response = y, treatment = tr")) << out();
  char ss[64];
  g_snprintf(ss, sizeof ss, "%.6g", want["one_ss"][0]);
  EXPECT_TRUE(has(ss)) << out();
  EXPECT_NEAR(test_stat("$test"), want["one_F"][0], 1e-9);
  EXPECT_NEAR(test_stat("$pvalue"), want["one_p"][0], 1e-9);
  ASSERT_EQ(0, run("anova y tr bl\n")) << out();
  g_snprintf(ss, sizeof ss, "%.6g", want["two_ss"][1]);
  EXPECT_TRUE(has(ss)) << out();
  EXPECT_NEAR(test_stat("$test"), want["two_F"][0], 1e-9);
  EXPECT_NEAR(test_stat("$pvalue"), want["two_p"][0], 1e-9);
  EXPECT_NE(0, run("series c = 1\nanova y c\n"));
  EXPECT_TRUE(has("takes a single value")) << out();
}

} // namespace

namespace {

// logistic --fixed-effects on a stacked panel against plm's within
// estimator on the logit of the share (make_felogistic.R); 1e-8 relative.
TEST_F(ExecTest, FixedEffectsLogistic) {
  ASSERT_EQ(0, libvemzo_init());
  ASSERT_EQ(0, run("open \"" + fixture_path("models/ldv/felogistic.csv") + "\" --quiet\n"))
      << out();
  EXPECT_NE(0, run("logistic sh 0 x1 x2 --fixed-effects\n"));
  EXPECT_TRUE(has("not a panel")) << out();
  ASSERT_EQ(0, run("setobs 6 1:1 --stacked-time-series\n")) << out();
  ASSERT_EQ(0, run("logistic sh 0 x1 x2 --fixed-effects\n")) << out();
  Ref want = read_ref("expected_felogistic.txt");
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->n_coeffs, 2); // the constant is absorbed by the effects
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(m->coeffs[i], want["fe_coef"][i], 1e-8) << i;
    EXPECT_NEAR(m->std_errors[i], want["fe_se"][i], 1e-8) << i;
  }
  EXPECT_EQ(m->resid_df, 150 - 25 - 2);
}

} // namespace

namespace {

// Random-effects probit on a stacked panel against a hand likelihood with
// the same Gauss-Hermite rules (make_reprobit.R): 8 points by default and
// 12 on request. Estimates 1e-5, standard errors 1e-4 (numerical Hessians
// on both sides), lnL 1e-6.
TEST_F(ExecTest, RandomEffectsProbit) {
  ASSERT_EQ(0, libvemzo_init());
  ASSERT_EQ(0, run("open \"" + fixture_path("models/ldv/reprobit.csv") + "\" --quiet\n")) << out();
  EXPECT_NE(0, run("probit y 0 x1 x2 --random-effects\n"));
  EXPECT_TRUE(has("not a panel")) << out();
  ASSERT_EQ(0, run("setobs 5 1:1 --stacked-time-series\n")) << out();
  Ref want = read_ref("expected_reprobit.txt");
  for (const char *q : {"8", "12"}) {
    const std::string opt = std::string(q) == "8" ? "" : " --quadpoints=12";
    ASSERT_EQ(0, run("probit y 0 x1 x2 --random-effects" + opt + "\n")) << out();
    const std::string t = std::string("re") + q;
    const Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->n_coeffs, 3);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(m->coeffs[i], want[t + "_coef"][i], 1e-5) << t << i;
      EXPECT_NEAR(m->std_errors[i], want[t + "_se"][i], 1e-4) << t << i;
    }
    const double *su = static_cast<const double *>(vemzo_model_get_data(m, "sigma_u"));
    ASSERT_NE(su, nullptr);
    EXPECT_NEAR(*su, want[t + "_sigma_u"][0], 1e-5) << t;
    EXPECT_NEAR(m->log_likelihood, want[t + "_lnl"][0], 1e-6) << t;
  }
}

} // namespace

namespace {

// An option the estimator has no use for is refused, never ignored.
TEST_F(ExecTest, UnusedOptionsRefused) {
  ASSERT_EQ(0, run("open \"" + fixture_path("models/ldv/ldv.csv") + "\" --quiet\n")) << out();
  EXPECT_NE(0, run("logistic sh 0 x1 --verbose\n"));
  EXPECT_TRUE(has("not available")) << out();
}

} // namespace
