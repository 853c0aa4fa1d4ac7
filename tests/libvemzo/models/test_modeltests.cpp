// Tests on estimated models run as commands on the fixture of
// tests/fixtures/models/modeltests (64 quarters from 1990:1; the reference
// values come from lmtest, strucchange, car, forecast and base R by
// expected.R there, printed in expected.txt).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <vemzo/distributions.h>
#include <vemzo/modeltests.h>
#include <vemzo/print.h>
#include <vemzo/tsa.h>
#include <vemzo/uservar.h>

#include "libvemzo/models/modeltest_internal.h"
#include "tests/libvemzo/models/model_exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The number printed right after the first occurrence of prefix.
double number_after(const std::string &text, const std::string &prefix) {
  size_t p = text.find(prefix);
  if (p == std::string::npos) {
    return NAN;
  }
  return std::strtod(text.c_str() + p + prefix.size(), nullptr);
}

const ModelTest *find_test(const Model *m, int kind, int order) {
  for (int i = 0; m != nullptr && i < m->n_tests; i++) {
    if (m->tests[i].kind == kind && m->tests[i].order == order) {
      return &m->tests[i];
    }
  }
  return nullptr;
}

class ModelTestsTest : public ModelExecTest {
protected:
  void SetUp() override {
    ModelExecTest::SetUp();
    ASSERT_EQ(run("open \"" + fixture_path("models/modeltests/mtdata.csv") +
                  "\" --quiet\nsetobs 4 1990:1 --time-series\n"),
              0)
        << vemzo_errmsg_get();
  }
  // Estimates y on a constant, x1 and x2 (the model of expected.R).
  void ols() { ASSERT_EQ(run("ols y 0 x1 x2 --quiet\n"), 0) << vemzo_errmsg_get(); }
};

// Each test command attaches its result; the relative tolerance is 1e-8
// unless given (R computes the same algebra in a different order).
TEST_F(ModelTestsTest, DiagnosticTestsMatchR) {
  ols();
  struct Case {
    const char *command;
    int kind, order;
    double value, tol;
  };
  const Case cases[] = {
      {"modtest --white", VTEST_HET, 0, 3.23139447325211, 1e-8},
      {"modtest --white-nocross", VTEST_HET, 1, 3.03779978356725, 1e-8},
      {"modtest --breusch-pagan", VTEST_BP, 1, 0.85437528410659, 1e-8},
      {"modtest --breusch-pagan --robust", VTEST_BP, 2, 2.04975180817225, 1e-8},
      {"modtest --squares", VTEST_SQUARES, 0, 3.15215184598132, 1e-8},
      {"modtest --logs", VTEST_LOGS, 0, 2.56243122925168, 1e-8},
      {"reset", VTEST_RESET, 0, 0.357163757744185, 1e-7},
      {"reset --squares-only", VTEST_RESET, 1, 0.630259374943618, 1e-7},
      {"reset --cubes-only", VTEST_RESET, 2, 0.650461326042145, 1e-7},
      {"modtest 4 --autocorr", VTEST_AUTOCORR, 4, 57.7375736901555, 1e-8},
      {"modtest 4 --arch", VTEST_ARCH, 4, 14.4497314375732, 1e-8},
      {"chow 2000:1", VTEST_CHOW, 0, 82.2208746951367, 1e-8},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.command) + "\n"), 0) << c.command << ": " << vemzo_errmsg_get();
    const ModelTest *t = find_test(get_last_model(), c.kind, c.order);
    ASSERT_NE(t, nullptr) << c.command;
    EXPECT_NEAR(t->value, c.value, c.tol * c.value) << c.command;
  }
  // the p-values of two, and the alternative forms printed by the
  // autocorrelation test
  EXPECT_NEAR(find_test(get_last_model(), VTEST_BP, 2)->pvalue, 0.358840993344033, 1e-8);
  EXPECT_NEAR(find_test(get_last_model(), VTEST_AUTOCORR, 4)->pvalue, 2.13562597573449e-19,
              1e-6 * 2.13562597573449e-19);
  // printed with six digits: to 1e-5 relative
  ASSERT_EQ(run("modtest 4 --autocorr\n"), 0);
  EXPECT_NEAR(number_after(out(), "TR^2 = "), 51.3311468459074, 1e-5 * 51.33);
  EXPECT_NEAR(number_after(out(), "Ljung-Box Q' = "), 149.597503573839, 1e-5 * 149.6);
  // the same test run again replaces its result rather than adding one
  EXPECT_EQ(get_last_model()->n_tests, 12);
  EXPECT_NE(out().find("Breusch-Godfrey test for autocorrelation up to order 4"), std::string::npos)
      << out();
}

TEST_F(ModelTestsTest, ChowByDummyAndSubsetQlrAndCusum) {
  ols();
  // the interaction with x1 alone, then the dummy split, which equals the
  // split at 2000:1 and replaces the first result
  ASSERT_EQ(run("list L = x1\nchow 2000:1 --limit-to=L\n"), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(find_test(get_last_model(), VTEST_CHOW, 0)->value, 226.456984961628, 1e-6);
  ASSERT_EQ(run("chow d --dummy\n"), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(find_test(get_last_model(), VTEST_CHOW, 0)->value, 82.2208746951367, 1e-6);

  ASSERT_EQ(run("qlrtest\n"), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(number_after(out(), "The maximum F(3, 58) = "), 82.2208746951367, 1e-4) << out();
  EXPECT_NE(out().find("occurs at observation 2000:1"), std::string::npos) << out();

  ASSERT_EQ(run("cusum\n"), 0) << vemzo_errmsg_get();
  const ModelTest *hc = find_test(get_last_model(), VTEST_HARVEY, 0);
  ASSERT_NE(hc, nullptr);
  EXPECT_NEAR(hc->value, 6.87868851380282, 1e-8);
  // the last cumulated sum, 2005:4, printed to three decimals
  std::smatch m;
  std::string o = out();
  ASSERT_TRUE(std::regex_search(o, m, std::regex("2005:4 +([-0-9.]+)"))) << o;
  EXPECT_NEAR(std::stod(m[1]), 53.7242747355952, 5e-4);
  ASSERT_EQ(run("cusum --squares\n"), 0);
  EXPECT_NEAR(find_test(get_last_model(), VTEST_CUSUMSQ, 0)->value, 0.454338405598087, 1e-8);
}

// Imhof's integral against the same integral by R's integrate (to 1e-9)
// and Pan's algorithm of lmtest's dwtest (to 1e-5, its own accuracy); far
// in the tail only its smallness.
TEST_F(ModelTestsTest, DurbinWatsonExactPvalue) {
  ASSERT_EQ(run("ols z 0 x2 --quiet\n"), 0);
  int err = 0;
  double p = get_DW_pvalue_for_model(get_last_model(), dset, &err);
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  EXPECT_NEAR(get_last_model()->durbin_watson, 1.82116513212762, 1e-10);
  EXPECT_NEAR(p, 0.24076095266953, 1e-9);
  EXPECT_NEAR(p, 0.240764866912654, 1e-5);
  ols();
  p = get_DW_pvalue_for_model(get_last_model(), dset, &err);
  ASSERT_EQ(err, 0);
  EXPECT_LT(p, 1e-9);
  EXPECT_GE(p, 0.0);
}

// The asymptotic p-value of the QLR statistic at the critical values of
// Andrews (1993) with 15 per cent trimming (chi-square form: q times the F
// values of Stock and Watson's table); within 20 per cent of the nominal
// level.
TEST(QlrPvalue, MatchesAndrewsCriticalValues) {
  struct Row {
    int q;
    double f10, f5, f1;
  };
  const Row rows[] = {{1, 7.12, 8.68, 12.16},
                      {2, 5.00, 5.86, 7.78},
                      {3, 4.09, 4.71, 6.02},
                      {4, 3.59, 4.09, 5.12},
                      {5, 3.26, 3.66, 4.53}};
  for (const Row &r : rows) {
    EXPECT_NEAR(mtest::supf_pvalue(r.q * r.f10, r.q, 0.15, 0.85), 0.10, 0.02) << r.q;
    EXPECT_NEAR(mtest::supf_pvalue(r.q * r.f5, r.q, 0.15, 0.85), 0.05, 0.01) << r.q;
    EXPECT_NEAR(mtest::supf_pvalue(r.q * r.f1, r.q, 0.15, 0.85), 0.01, 0.002) << r.q;
  }
  // a small statistic is below the tail: no value that would understate
  // its p-value, only a bound, which is well above the usual levels
  double bound = 0;
  EXPECT_TRUE(std::isnan(mtest::supf_pvalue(0.5, 1, 0.15, 0.85, &bound)));
  EXPECT_GT(bound, 0.3);
  EXPECT_LE(bound, 1.0);
}

TEST_F(ModelTestsTest, CollinearityAndLeverage) {
  ASSERT_EQ(run("ols y 0 x1 x2 z --quiet\nvif\n"), 0) << vemzo_errmsg_get();
  std::string o = out();
  const double vif[] = {1.00232568469243, 1.07925732823604, 1.07684399192611};
  const char *names[] = {"x1", "x2", "z"};
  for (int i = 0; i < 3; i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o, m, std::regex(std::string(" ") + names[i] + " +([0-9.]+)")))
        << o;
    EXPECT_NEAR(std::stod(m[1]), vif[i], 5e-4) << names[i];
  }
  ASSERT_EQ(run("bkw\n"), 0) << vemzo_errmsg_get();
  // the largest condition index, kept as the last test statistic
  EXPECT_NEAR(test_last_statistic(), 18.7513572912878, 1e-8);
  EXPECT_NE(out().find("18.751"), std::string::npos) << out();
  EXPECT_NE(out().find("0.974    0.964    0.017    0.002"), std::string::npos) << out();

  ols();
  ASSERT_EQ(run("leverage --save --quiet\n"), 0) << vemzo_errmsg_get();
  const int lev = current_series_index(dset, "lever"), dff = current_series_index(dset, "dffits");
  ASSERT_GT(lev, 0);
  ASSERT_GT(dff, 0);
  EXPECT_NEAR(dset->values[lev][0], 0.0873269557645043, 1e-10);
  EXPECT_NEAR(dset->values[lev][63], 0.0887601823283172, 1e-10);
  EXPECT_NEAR(dset->values[dff][0], -0.345398321250952, 1e-9);
  EXPECT_NEAR(dset->values[dff][63], 0.269535097074552, 1e-9);
}

TEST_F(ModelTestsTest, AddOmitSumAndRestrictions) {
  ols();
  Model *orig = get_last_model();
  vemzo_object_ref(orig, VEMZO_OBJ_MODEL);
  ASSERT_EQ(run("add z\n"), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(test_last_statistic(), 0.763558559351221, 1e-8);
  EXPECT_NE(out().find("Test statistic: F(1, 60) = 0.763559"), std::string::npos) << out();
  // the larger model is now the last one, with its own number
  EXPECT_EQ(get_last_model()->id, 2);
  EXPECT_EQ(get_last_model()->n_coeffs, 4);
  EXPECT_NE(find_test(orig, VTEST_ADD, 0), nullptr);
  vemzo_object_unref(orig, VEMZO_OBJ_MODEL);

  ols();
  ASSERT_EQ(run("add z --lm\n"), 0) << vemzo_errmsg_get();
  EXPECT_NEAR(test_last_statistic(), 0.804227878634638, 1e-8);
  ASSERT_EQ(run("omit x2 --test-only\n"), 0);
  EXPECT_NEAR(test_last_statistic(), 3.8354368320536, 1e-8);
  EXPECT_EQ(get_last_model()->n_coeffs, 3); // a test only: no new model
  ASSERT_EQ(run("omit x2\n"), 0);
  EXPECT_EQ(get_last_model()->n_coeffs, 2);

  ols();
  ASSERT_EQ(run("coeffsum x1 x2\n"), 0) << vemzo_errmsg_get();
  // printed with six digits; the t-ratio kept in full
  EXPECT_NEAR(number_after(out(), "Sum of coefficients = "), 1.19122780283585, 1e-5);
  EXPECT_NEAR(number_after(out(), "Standard error = "), 0.282067036273035, 1e-5);
  EXPECT_NEAR(test_last_statistic(), 1.19122780283585 / 0.282067036273035, 1e-8);

  ASSERT_EQ(run("restrict\n b[x1] + b[x2] = 1\nend restrict\n"), 0) << vemzo_errmsg_get();
  std::string o = out();
  EXPECT_NEAR(test_last_statistic(), 0.45961839255167, 1e-8) << o;
  const std::string est = o.substr(o.find("Restricted estimates"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(est, m, std::regex("const +([-0-9.]+) +([0-9.]+)"))) << o;
  EXPECT_NEAR(std::stod(m[1]), 5.53140572793648, 1e-6);
  EXPECT_NEAR(std::stod(m[2]), 1.44527637150745, 1e-6);
  ASSERT_TRUE(std::regex_search(est, m, std::regex("x2 +([-0-9.]+) +([0-9.]+)"))) << o;
  EXPECT_NEAR(std::stod(m[1]), 0.331503724810323, 1e-7);
  EXPECT_NEAR(std::stod(m[2]), 0.139264828822859, 1e-7);
}

// Sequential omission by p-value, with no list (every regressor but the
// constant is a candidate), at the default 0.10 and at 0.05.
TEST_F(ModelTestsTest, SequentialOmission) {
  struct Case {
    const char *command;
    int left;
    double F;
  };
  const Case cases[] = {{"omit --auto\n", 3, 0.763558559351221},
                        {"omit --auto=0.05\n", 2, 2.29206444807874}};
  for (const Case &c : cases) {
    ASSERT_EQ(run("ols y 0 x1 x2 z --quiet\n"), 0);
    ASSERT_EQ(run(c.command), 0) << c.command << out();
    EXPECT_EQ(get_last_model()->n_coeffs, c.left) << c.command;
    EXPECT_NEAR(test_last_statistic(), c.F, 1e-8) << c.command;
    EXPECT_NE(out().find("dropping z"), std::string::npos) << out();
  }
  EXPECT_NE(out().find("dropping x2"), std::string::npos) << out();
}

// Forecasts of the model estimated on 1990:1-2003:4 over 2004:1-2005:4.
TEST_F(ModelTestsTest, ForecastsAndTheirEvaluation) {
  ASSERT_EQ(run("smpl 1990:1 2003:4\nols y 0 x1 x2 --quiet\nsmpl --full\n"
                "fcast 2004:1 2005:4 yf\n"),
            0)
      << out();
  const int yf = current_series_index(dset, "yf");
  ASSERT_GT(yf, 0);
  EXPECT_NEAR(dset->values[yf][56], 13.2036149458327, 1e-9);
  EXPECT_NEAR(dset->values[yf][63], 13.1931736416734, 1e-9);
  int err = 0;
  FitResid *fr = get_forecast(get_last_model(), 56, 63, 0, dset, 0, &err);
  ASSERT_NE(fr, nullptr) << vemzo_errmsg_get();
  EXPECT_NEAR(fr->std_errors[56], 2.365365862885, 1e-9);
  EXPECT_NEAR(fr->std_errors[63], 2.40876712193728, 1e-9);
  int n = 0;
  std::vector<double> s =
      forecast_stats(fr->actual.data(), fr->fitted.data(), fr->t1, fr->t2, &n, 0, &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(n, 8);
  // ME, MSE, MAE, MPE, MAPE, U1, UM, UR, UD (MSE as RMSE squared)
  const double want[] = {2.66266955919997,  2.78677909110945 * 2.78677909110945,
                         2.66266955919997,  15.4711609850865,
                         15.4711609850865,  0.0888936784768481,
                         0.912913143308761, 0.0351890087331155,
                         0.0518978479581242};
  ASSERT_EQ(s.size(), 9u);
  for (int i = 0; i < 9; i++) {
    EXPECT_NEAR(s[i], want[i], 1e-9 * std::fabs(want[i]) + 1e-12) << i;
  }
  s = forecast_stats(fr->actual.data(), fr->fitted.data(), fr->t1, fr->t2, &n, vemzo_opt('T'),
                     &err);
  EXPECT_NEAR(s[5], 1.20520587943901, 1e-9);
  delete fr;
  EXPECT_NE(out().find("Forecast evaluation statistics (T = 8)"), std::string::npos) << out();
  EXPECT_NE(out().find("t(53, 0.025) = 2.006"), std::string::npos) << out();

  // observations added after the data, with values for the regressors
  ASSERT_EQ(run("ols y 0 x1 x2 --quiet\ndataset addobs 2\n"
                "series x1 = missing(x1) ? 12 : x1\nseries x2 = missing(x2) ? 3 : x2\n"
                "fcast 2006:1 2006:2 ya --out-of-sample\n"),
            0)
      << out();
  const int ya = current_series_index(dset, "ya");
  ASSERT_GT(ya, 0);
  EXPECT_NEAR(dset->values[ya][64], 14.463179569454, 1e-9);
  EXPECT_NEAR(number_after(out(), "2006:2 "), 14.463179569454, 1e-4) << out(); // six digits
  EXPECT_NE(out().find("2.34721"), std::string::npos) << out();

  // a lag of y among the regressors: the dynamic forecast feeds on itself
  ASSERT_EQ(run("smpl 1990:2 2003:4\nols y 0 y(-1) x1 --quiet\nsmpl --full\n"
                "fcast 2004:1 2005:4 yd --dynamic --quiet\n"),
            0)
      << out();
  const int yd = current_series_index(dset, "yd");
  ASSERT_GT(yd, 0);
  EXPECT_NEAR(dset->values[yd][56], 15.5901388960133, 1e-9);
  EXPECT_NEAR(dset->values[yd][63], 13.5681098979869, 1e-9);
}

// The common-factor test of a Cochrane-Orcutt model, recursive forecasts,
// and the normality test, which leaves no residual series behind.
TEST_F(ModelTestsTest, CommonFactorRecursiveForecastsAndNormality) {
  ASSERT_EQ(run("ar1 y 0 x1 x2 --quiet\nmodtest --comfac\n"), 0) << out();
  const ModelTest *cf = find_test(get_last_model(), VTEST_COMFAC, 0);
  ASSERT_NE(cf, nullptr);
  // both sides iterate rho to convergence (to 1e-10 and 1e-13)
  EXPECT_NEAR(cf->value, 0.783985304329818, 1e-6);

  ASSERT_EQ(run("smpl 1990:1 2003:4\nols y 0 x1 x2 --quiet\nsmpl --full\n"
                "fcast 2004:1 2005:4 yr --recursive --quiet\n"),
            0)
      << out();
  const int yr = current_series_index(dset, "yr");
  ASSERT_GT(yr, 0);
  EXPECT_NEAR(dset->values[yr][56], 13.2036149458327, 1e-9);
  EXPECT_NEAR(dset->values[yr][63], 13.8535885628603, 1e-9);

  ols();
  const int nseries = dset->series_count;
  ASSERT_EQ(run("modtest --normality\n"), 0) << out();
  const ModelTest *nt = find_test(get_last_model(), VTEST_NORMAL, 0);
  ASSERT_NE(nt, nullptr);
  EXPECT_STREQ(nt->stat_text, "Chi-square(2)");
  EXPECT_NEAR(nt->pvalue, std::exp(-nt->value / 2), 1e-12); // chi-square(2) tail
  EXPECT_EQ(dset->series_count, nseries);
}

// The residual bootstrap repeats with the same seed; its percentile
// interval for the slope of x1 lies near the t interval of the fit
// (1.0093 +- 2.0 * 0.1635 from expected.R's model: within a fifth of the
// half-width at 2000 replications).
TEST_F(ModelTestsTest, BootstrapIsSeededAndNearTheTInterval) {
  ols();
  Model *m = get_last_model();
  const double b = m->coeffs[1], se = m->std_errors[1];
  const double half = student_critval(m->resid_df, 0.025) * se;
  vemzo_rand_set_seed(4321);
  ASSERT_EQ(bootstrap_analysis(m, 1, 2000, 0.05, dset, 0, prn), 0) << vemzo_errmsg_get();
  const double lo = test_last_statistic(), hi = test_last_pvalue();
  EXPECT_NEAR(lo, b - half, 0.2 * half);
  EXPECT_NEAR(hi, b + half, 0.2 * half);
  vemzo_rand_set_seed(4321);
  ASSERT_EQ(bootstrap_analysis(m, 1, 2000, 0.05, dset, 0, prn), 0);
  EXPECT_EQ(test_last_statistic(), lo);
  EXPECT_EQ(test_last_pvalue(), hi);
  // the p-value of a slope that is far from zero, and bad requests
  ASSERT_EQ(bootstrap_analysis(m, 1, 999, 0.05, dset, vemzo_opt('P'), prn), 0);
  EXPECT_LT(test_last_pvalue(), 0.01);
  EXPECT_EQ(bootstrap_analysis(m, 5, 999, 0.05, dset, 0, prn), E_INVARG);
  EXPECT_EQ(bootstrap_analysis(m, 1, 10, 0.05, dset, 0, prn), E_INVARG);
}

// Requests a test cannot serve end in a message naming the reason, with
// the model's tests and the dataset as they were.
TEST_F(ModelTestsTest, BadRequestsLeaveModelAndDataAlone) {
  ASSERT_EQ(run("series b = y > 13\nlogit b 0 x1 --quiet\n"), 0) << vemzo_errmsg_get();
  struct Case {
    const char *script;
    const char *message;
  };
  const Case logit_cases[] = {{"modtest --white\n", "available for OLS models only"},
                              {"chow 2000:1\n", "available for OLS models only"}};
  for (const Case &c : logit_cases) {
    EXPECT_NE(run(c.script), 0) << c.script;
    EXPECT_NE(out().find(c.message), std::string::npos) << c.script << ": " << out();
  }
  ASSERT_EQ(run("smpl 1990:1 2003:4\nols y 0 x1 x2 --quiet\n"), 0);
  const int nseries = dset->series_count, nobs = dset->obs_count;
  const Case cases[] = {
      {"chow 2005:1\n", "outside the model's sample"},
      {"chow 1990:1\n", "outside the model's sample"},
      {"modtest 60 --autocorr\n", "too large"},
      {"modtest 60 --arch\n", "too large"},
      {"fcast 2004:1 2007:4\n", "dataset addobs"},
      {"fcast 2003:1 2005:4 --out-of-sample\n", "starts inside the estimation sample"},
      {"add x1\n", "x1 is already in the model"},
      {"omit z\n", "z is not in the model"},
      {"restrict\n b[q] = 0\nend restrict\n", "'q' is not a coefficient"},
      {"modtest --white --logs\n", "only one test"},
      {"modtest --panel\n", "panel"},
  };
  for (const Case &c : cases) {
    EXPECT_NE(run(c.script), 0) << c.script;
    EXPECT_NE(out().find(c.message), std::string::npos) << c.script << ": " << out();
    EXPECT_EQ(get_last_model()->n_tests, 0) << c.script;
    EXPECT_EQ(get_last_model()->id, 2) << c.script;
    EXPECT_EQ(dset->series_count, nseries) << c.script;
    EXPECT_EQ(dset->obs_count, nobs) << c.script;
  }
  // data with more observations than the model knew: the tests refuse
  // rather than read residuals out of place
  ASSERT_EQ(run("dataset addobs 4\n"), 0) << out();
  EXPECT_NE(run("modtest --white\n"), 0);
  EXPECT_NE(out().find("the dataset has changed since the model was estimated"), std::string::npos)
      << out();
}

TEST(ModelTestRecords, AttachingReplacesATestOfTheSameKindAndOrder) {
  Model *m = vemzo_model_new();
  ModelTestRecord a = model_test_new(VTEST_ARCH, VSTAT_LM, 2, 0, 1.5, 0.47);
  a.order = 2;
  model_test_set_text(a, "Test for ARCH of order 2", "no ARCH effect is present");
  ASSERT_EQ(maybe_add_test_to_model(m, a), 0);
  a.value = 2.5;
  ASSERT_EQ(maybe_add_test_to_model(m, a), 0);
  ModelTestRecord b = a;
  b.order = 4;
  ASSERT_EQ(maybe_add_test_to_model(m, b), 0);
  ASSERT_EQ(m->n_tests, 2);
  EXPECT_EQ(m->tests[0].value, 2.5);
  EXPECT_STREQ(m->tests[0].stat_text, "LM");
  // a copy of the model keeps what each test is
  Model *c = vemzo_model_copy(m);
  EXPECT_EQ(c->tests[1].kind, VTEST_ARCH);
  EXPECT_EQ(c->tests[1].order, 4);
  vemzo_model_free(c);
  vemzo_model_free(m);
}

// The model window's residual correlogram and periodogram: R's acf, pacf
// and |fft|^2 / (2 pi T) of the residuals (expected.txt), to the 4 decimals
// printed (ACF) or 6 significant digits (periodogram).
TEST_F(ModelTestsTest, ResidualCorrelogramAndPeriodogram) {
  ols();
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  vemzo_print_reset_buffer(prn);
  ASSERT_EQ(model_residual_correlogram(m, 4, OptionFlags(0), prn), 0) << vemzo_errmsg_get();
  std::string o = out();
  for (const char *s :
       {"Residual autocorrelation function for uhat", "    1    0.8617 ***    0.8617 ***",
        "    2    0.7714 ***    0.1125", "    3    0.6749 ***", "    4    0.6277 ***"})
    EXPECT_NE(o.find(s), std::string::npos) << s << "\n" << o;
  // the last Ljung-Box Q is recorded: R's Box.test of order 4
  EXPECT_NEAR(test_last_statistic(), 149.597503573839, 1e-6);
  vemzo_print_reset_buffer(prn);
  ASSERT_EQ(model_residual_periodogram(m, 0, OptionFlags(0), prn), 0) << vemzo_errmsg_get();
  o = out();
  for (const char *s :
       {"Periodogram for uhat", "Number of observations = 64", "12.5231", "5.74296", "1.84428"})
    EXPECT_NE(o.find(s), std::string::npos) << s << "\n" << o;
  EXPECT_EQ(model_arma_param_count(m), 0);
}

// Residuals missing inside the model's sample cannot be joined into one
// series: both entries refuse them by name; an ARIMA model's correlogram
// takes its ARMA parameters off the Q degrees of freedom.
TEST_F(ModelTestsTest, ResidualSeriesEntriesRefuseGapsAndCountArmaTerms) {
  ASSERT_EQ(run("series xm = x1\nxm[10] = NA\nols y 0 xm x2 --quiet\n"), 0) << vemzo_errmsg_get();
  const Model *m = get_last_model();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(model_residual_correlogram(m, 4, OptionFlags(0), prn), E_MISSDATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("missing values inside its sample"),
            std::string::npos);
  EXPECT_EQ(model_residual_periodogram(m, 0, OptionFlags(0), prn), E_MISSDATA);
  EXPECT_EQ(model_residual_correlogram(nullptr, 4, OptionFlags(0), prn), E_BADSTAT);
  ASSERT_EQ(run("arima 1 0 1 ; y --quiet\n"), 0) << vemzo_errmsg_get();
  m = get_last_model();
  ASSERT_EQ(model_arma_param_count(m), 2);
  vemzo_print_reset_buffer(prn);
  ASSERT_EQ(model_residual_correlogram(m, 4, OptionFlags(0), prn), 0) << vemzo_errmsg_get();
  EXPECT_TRUE(has("Q-statistic degrees of freedom less 2 ARMA parameters")) << out();
  EXPECT_NEAR(test_last_pvalue(), chisq_cdf_comp(2, test_last_statistic()), 1e-12);
}

// reset --robust: the Wald form with the estimators' robust covariance, HC1
// on undated data and HC3 by setting, against lmtest's resettest with
// sandwich's vcovHC (expected.txt, tolerance 1e-8 relative). It is attached
// beside the classical form; --quiet prints nothing (it printed the test).
TEST_F(ModelTestsTest, RobustReset) {
  ASSERT_EQ(run("setobs 1 1 --cross-section\nols y 0 x1 x2 --quiet\n"), 0) << vemzo_errmsg_get();
  struct Case {
    const char *command;
    double F;
  };
  const Case cases[] = {
      {"reset --robust --quiet\n", 0.394607886720874},
      {"reset --robust --squares-only --quiet\n", 0.764019490443546},
      {"set hc_version HC3\nreset --robust --quiet\nset hc_version HC1\n", 0.167904783581754}};
  for (const Case &c : cases) {
    vemzo_print_reset_buffer(prn);
    ASSERT_EQ(run(c.command), 0) << c.command << vemzo_errmsg_get();
    EXPECT_NEAR(test_last_statistic(), c.F, 1e-8 * c.F) << c.command;
    EXPECT_FALSE(has("RESET test")) << c.command << out();
  }
  ASSERT_EQ(run("reset --quiet\n"), 0);
  const Model *m = get_last_model();
  EXPECT_NE(find_test(m, VTEST_RESET, 0), nullptr);
  const ModelTest *rob = find_test(m, VTEST_RESET, 3);
  ASSERT_NE(rob, nullptr);
  // the HC3 run replaced the HC1 one (same kind and order)
  EXPECT_NEAR(rob->value, 0.167904783581754, 1e-8);
}

// Runs body as a vemzocli script after the data are opened and the model of
// expected.R is estimated.
ProgramRun run_ols_script(const std::string &dirname, const std::string &body) {
  std::string script = make_test_dir(dirname) + "/tests.inp";
  std::string text = "open \"" + fixture_path("models/modeltests/mtdata.csv") +
                     "\" --quiet\nsetobs 4 1990:1 --time-series\nols y 0 x1 x2 --quiet\n" + body;
  EXPECT_TRUE(write_text_file(script, text));
  ProgramRun run;
  EXPECT_TRUE(run_program({std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli", "-b", script}, run));
  return run;
}

// The commands typed in a script run by vemzocli, with their printed texts.
TEST(ModelTestsScript, CommandsPrintTheirResults) {
  std::string text = "modtest --breusch-pagan --robust\n"
                     "chow 2000:1\n"
                     "restrict\n"
                     "  b[x1] + b[x2] = 1\n"
                     "end restrict\n"
                     "fcast 2005:1 2005:4\n"
                     "reset\n"
                     "modtest 4 --arch\n"
                     "qlrtest\n"
                     "add z\n"
                     "omit z --test-only\n"
                     "vif\n";
  ProgramRun run = run_ols_script("modeltests_script", text);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const char *expected[] = {
      "Breusch-Pagan test for heteroskedasticity (robust variant) -\n"
      "  Null hypothesis: heteroskedasticity not present\n"
      "  Test statistic: LM = 2.04975\n"
      "  with p-value = P(Chi-square(2) > 2.04975) = 0.358841\n",
      "Chow test for structural break at observation 2000:1 -\n"
      "  Null hypothesis: no structural break\n"
      "  Test statistic: F(3, 58) = 82.2209\n",
      "Restriction set\n 1: b[x1] + b[x2] = 1\n\nTest statistic: F(1, 61) = 0.459618",
      "       Obs            y   prediction",
      "RESET test for specification (squares and cubes) -\n"
      "  Null hypothesis: specification is adequate\n"
      "  Test statistic: F(2, 59) = 0.357164\n",
      "Test for ARCH of order 4 -\n"
      "  Null hypothesis: no ARCH effect is present\n"
      "  Test statistic: LM = 14.4497\n",
      "  The maximum F(3, 58) = 82.2209 occurs at observation 2000:1\n",
      "Comparison of Model 1 and Model 2:\n\n"
      "Test for adding variables: z -\n"
      "  Null hypothesis: the regression parameters are zero for the variables\n"
      "  Test statistic: F(1, 60) = 0.763559\n",
      "             x1    1.002\n"
      "             x2    1.079\n"
      "              z    1.077\n",
  };
  for (const char *e : expected) {
    EXPECT_NE(run.out.find(e), std::string::npos) << e << "\n---\n" << run.out;
  }
}

} // namespace

namespace {

// $test and $pvalue in formulas hold the last model test's values (R's
// lmtest in expected.txt, tolerance 1e-8), then those of a later test on a
// series: one record serves both kinds.
TEST(ModelTestsScript, FormulasReadTheLastTest) {
  std::string text = "modtest --breusch-pagan --robust --quiet\n"
                     "printf \"koenker %.15g %.15g\\n\", $test, $pvalue\n"
                     "chow 2000:1 --quiet\n"
                     "scalar c = $test\n"
                     "printf \"chow %.15g\\n\", c\n"
                     "reset --quiet\n"
                     "printf \"reset %.15g\\n\", $test\n"
                     "adf 2 y --quiet\n"
                     "printf \"changed %d\\n\", $test != c\n";
  ProgramRun run = run_ols_script("modeltests_accessors", text);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto value = [&](const char *tag, int k) -> double {
    size_t at = run.out.find(std::string("\n") + tag + " ");
    if (at == std::string::npos)
      return NAN;
    const char *p = run.out.c_str() + at + std::strlen(tag) + 2;
    char *end = nullptr;
    double v = std::strtod(p, &end);
    return k == 0 ? v : std::strtod(end, nullptr);
  };
  EXPECT_NEAR(value("koenker", 0), 2.04975180817225, 1e-8) << run.out;
  EXPECT_NEAR(value("koenker", 1), 0.358840993344033, 1e-8) << run.out;
  EXPECT_NEAR(value("chow", 0), 82.2208746951367, 1e-8) << run.out;
  EXPECT_NEAR(value("reset", 0), 0.357163757744185, 1e-8) << run.out;
  EXPECT_EQ(value("changed", 0), 1.0) << run.out;
}

// The wild bootstrap keeps each residual with its observation: under
// heteroskedasticity its percentile interval follows the HC1 interval, not
// the OLS one the resampled residuals give (within 10 per cent of the
// half-width at 4999 replications; the two intervals differ by 20 per cent).
TEST_F(ModelExecTest, WildBootstrapFollowsTheRobustInterval) {
  ASSERT_EQ(run("nulldata 400\nset seed 7\nseries x = 4 * uniform()\n"
                "series y = 1 + x + x^2 * normal()\nset force_hc on\n"
                "ols y 0 x --robust --quiet\nscalar se_hc = $stderr[2]\nols y 0 x --quiet\n"),
            0)
      << out();
  const UserVar *uv = get_user_var_by_name("se_hc");
  ASSERT_NE(uv, nullptr);
  const double se_hc = user_var_get_scalar_value(uv);
  Model *m = get_last_model();
  const double b = m->coeffs[1], se = m->std_errors[1];
  ASSERT_GT(se_hc, 1.15 * se) << "the data must tell the two apart";
  const double half = student_critval(m->resid_df, 0.025) * se_hc;
  vemzo_rand_set_seed(99);
  ASSERT_EQ(bootstrap_analysis(m, 1, 4999, 0.05, dset, vemzo_opt('W'), prn), 0)
      << vemzo_errmsg_get();
  EXPECT_NEAR(test_last_statistic(), b - half, 0.1 * half);
  EXPECT_NEAR(test_last_pvalue(), b + half, 0.1 * half);
}

} // namespace
