// Equation systems on Klein's model I (tests/fixtures/models/system; the
// figures from tests/fixtures/models/system/expected.R: systemfit for OLS,
// WLS, SUR, iterated SUR, TSLS, 3SLS and restricted SUR, the k-class
// formula for LIML, and the concentrated likelihood maximised in R for
// FIML). Tolerances, relative: 1e-8 for the closed forms, 1e-6 for the
// iterated ones, and 1e-4 for the FIML standard errors (both sides take the
// Hessian by differences of the gradient). Then restrictions, accessors
// and the errors that leave no estimates behind.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/errors.h>
#include <vemzo/system.h>
#include <vemzo/uservar.h>
#include <vemzo/modeltests.h>
#include <vemzo/var.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

using Ref = ReferenceValues;

const Ref &ref() {
  static const Ref r =
      read_reference_values({"models/system/expected.txt", "models/system/forecast.txt"});
  return r;
}

void expect_close(const std::vector<double> &got, const std::string &tag, double tol) {
  const std::vector<double> &want = ref().at(tag);
  ASSERT_EQ(got.size(), want.size()) << tag;
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i])))
        << tag << " [" << i << "]";
}

const char *const klein_block = "system name=Klein\n"
                                "  equation C const P Plag W\n"
                                "  equation I const P Plag Klag\n"
                                "  equation W1 const X Xlag A\n"
                                "  instr const G T W2 A Plag Klag Xlag\n"
                                "  endog C I W1 P X W\n"
                                "  identity X = C + I + G\n"
                                "  identity P = X - T - W1\n"
                                "  identity W = W1 + W2\n"
                                "end system\n";

class SystemTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    genr_set_model_accessor(system_or_model_genr_accessor, nullptr);
    set_last_model(nullptr);
    saved_systems_clear();
    ASSERT_EQ(
        0, run("open \"" + fixture_path("models/system/klein.csv") + "\" --quiet\n" + klein_block))
        << out();
  }
  void TearDown() override {
    saved_systems_clear();
    set_last_var(nullptr);
    set_last_model(nullptr);
    ExecTest::TearDown();
  }
  std::vector<double> matrix(const char *name) {
    const Matrix *m = get_matrix_by_name(name);
    EXPECT_NE(m, nullptr) << name;
    if (!m)
      return {};
    return std::vector<double>(m->val, m->val + m->rows * m->cols);
  }
  // Estimates Klein with the line given and reads $coeff and $stderr.
  void estimate(const std::string &line, std::vector<double> *b, std::vector<double> *se) {
    ASSERT_EQ(0, run(line + "\nmatrix b = $coeff\nmatrix se = $stderr\n")) << out();
    *b = matrix("b");
    *se = matrix("se");
  }
};

TEST_F(SystemTest, EveryMethodMatchesTheReferenceValues) {
  struct Case {
    const char *line, *tag;
    double tol_b, tol_se;
  };
  const Case cases[] = {
      {"estimate Klein method=ols", "ols", 1e-8, 1e-8},
      {"estimate Klein method=wls", "wls", 1e-8, 1e-8},
      {"estimate Klein method=sur", "sur", 1e-8, 1e-8},
      {"estimate Klein method=sur --iterate", "isur", 1e-6, 1e-6},
      {"estimate Klein method=tsls", "tsls", 1e-8, 1e-8},
      {"estimate Klein --method=3sls", "3sls", 1e-8, 1e-8},
      {"estimate Klein method=liml", "liml", 1e-8, 1e-8},
      {"estimate Klein method=fiml", "fiml", 1e-6, 1e-4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<double> b, se;
    estimate(std::string(c.line) + " --quiet", &b, &se);
    expect_close(b, std::string(c.tag) + "_b", c.tol_b);
    expect_close(se, std::string(c.tag) + "_se", c.tol_se);
  }
  // the log-likelihoods of the two maximum-likelihood estimators
  ASSERT_EQ(0, run("estimate Klein method=sur --iterate --quiet\nscalar l = $lnl\n")) << out();
  expect_close({scalar("l")}, "isur_ll", 1e-8);
  ASSERT_EQ(0, run("estimate Klein method=fiml --quiet\nscalar l = $lnl\n")) << out();
  expect_close({scalar("l")}, "fiml_ll", 1e-9);
}

TEST_F(SystemTest, PrintedTestsAreThoseOfTheMethod) {
  auto has_chisq = [&](const char *title, const std::string &tag) {
    char want[128];
    snprintf(want, sizeof want, "Chi-square(%d) = %g", (int)ref().at(tag)[1], ref().at(tag)[0]);
    const std::string o = out();
    const size_t at = o.find(title);
    return at != std::string::npos && o.find(want, at) != std::string::npos;
  };
  ASSERT_EQ(0, run("estimate Klein method=ols\n")) << out();
  EXPECT_TRUE(has("Equation system, Klein")) << out();
  EXPECT_TRUE(has("Equation 3: OLS, using observations")) << out();
  EXPECT_TRUE(has("(T = 21)")) << out();
  EXPECT_TRUE(has_chisq("Breusch-Pagan test for diagonal covariance matrix", "bp")) << out();
  EXPECT_FALSE(has("Hansen-Sargan")) << out();
  ASSERT_EQ(0, run("estimate Klein method=3sls\n")) << out();
  EXPECT_TRUE(has_chisq("Hansen-Sargan over-identification test", "sargan")) << out();
  EXPECT_FALSE(has("Breusch-Pagan")) << out();
  // LIML: Anderson's LR statistic per equation
  ASSERT_EQ(0, run("estimate Klein method=liml\n")) << out();
  const std::vector<double> &lr = ref().at("liml_lr");
  for (int i = 0; i < 3; i++) {
    char want[96];
    snprintf(want, sizeof want, "Chi-square(%d) = %g", (int)lr[2 * i + 1], lr[2 * i]);
    EXPECT_TRUE(has(want)) << want << "\n" << out();
  }
  ASSERT_EQ(0, run("estimate Klein method=fiml --verbose\n")) << out();
  EXPECT_TRUE(has("Convergence reached after")) << out();
  EXPECT_TRUE(has("Iteration 1: log-likelihood")) << out();
}

TEST_F(SystemTest, CrossEquationRestrictionsAreImposedAndTested) {
  ASSERT_EQ(0, run("estimate Klein method=sur --quiet\n"
                   "restrict Klein\n"
                   "  b[1,3] - b[2,Plag] = 0\n"
                   "  b[1,P] = 0.2\n"
                   "end restrict\n"
                   "matrix b = $coeff\nmatrix se = $stderr\n"))
      << out();
  expect_close(matrix("b"), "rsur_b", 1e-8);
  expect_close(matrix("se"), "rsur_se", 1e-8);
  char want[96];
  snprintf(want, sizeof want, "Chi-square(2) = %g", ref().at("rsur_wald")[0]);
  EXPECT_TRUE(has(want)) << want << "\n" << out();
  // the restrictions stay with the system: estimating it again keeps them
  ASSERT_EQ(0, run("estimate Klein --quiet\nmatrix b2 = $coeff\n")) << out();
  expect_close(matrix("b2"), "rsur_b", 1e-8);
  // bad restriction lines stop the block and leave the estimates alone
  const char *bad[] = {"b[4,1] = 0", "b[1,9] = 0", "b[1,G] = 0", "b[2] = 0", "b[1,1] = x"};
  for (const char *line : bad) {
    SCOPED_TRACE(line);
    EXPECT_NE(0, run(std::string("restrict Klein\n") + line + "\nend restrict\n"));
    ASSERT_EQ(0, run("matrix b3 = $coeff\n")) << out();
    expect_close(matrix("b3"), "rsur_b", 1e-8);
  }
}

// A caller with a system in hand (the system window) builds the same set through the
// library's calls and estimates again: the restricted SUR of the script's block, whether the
// first line comes with the start or on its own. A refused first line leaves the estimates.
TEST_F(SystemTest, RestrictionSetOnASystemGivesTheRestrictedEstimates) {
  const char *lines[] = {"b[1,3] - b[2,Plag] = 0", "b[1,P] = 0.2"};
  for (bool first_with_start : {true, false}) {
    SCOPED_TRACE(first_with_start);
    ASSERT_EQ(0, run("estimate Klein method=sur --quiet\n")) << out();
    EquationSystem *sys = get_system_by_name("Klein");
    ASSERT_NE(sys, nullptr);
    int err = 0;
    RestrictionSet *rs =
        cross_restriction_set_start(first_with_start ? lines[0] : nullptr, sys, &err);
    ASSERT_NE(rs, nullptr) << vemzo_errmsg_get();
    for (int i = first_with_start ? 1 : 0; i < 2; i++)
      ASSERT_EQ(0, restriction_set_parse_line(rs, lines[i], dset)) << vemzo_errmsg_get();
    EXPECT_FALSE(restriction_set_is_vecm(rs));
    ASSERT_EQ(0, vemzo_restriction_finalize(rs, dset, 0, nullptr)) << vemzo_errmsg_get();
    ASSERT_EQ(0, equation_system_estimate(sys, dset, vemzo_opt('Q'), nullptr))
        << vemzo_errmsg_get();
    ASSERT_EQ(0, run("matrix b = $coeff\nmatrix se = $stderr\n")) << out();
    expect_close(matrix("b"), "rsur_b", 1e-8);
    expect_close(matrix("se"), "rsur_se", 1e-8);
    // lift them for the next round
    ASSERT_EQ(0, equation_system_set_restrictions(sys, nullptr, nullptr, 0,
                                                  equation_system_n_coeffs(sys)));
  }
  ASSERT_EQ(0, run("estimate Klein method=sur --quiet\n")) << out();
  EquationSystem *sys = get_system_by_name("Klein");
  int err = 0;
  RestrictionSet *rs = cross_restriction_set_start("b[1,G] = 0", sys, &err);
  ASSERT_NE(rs, nullptr);
  EXPECT_NE(0, vemzo_restriction_finalize(rs, dset, 0, nullptr));
  ASSERT_EQ(0, equation_system_estimate(sys, dset, vemzo_opt('Q'), nullptr));
  ASSERT_EQ(0, run("matrix b1 = $coeff\n")) << out();
  expect_close(matrix("b1"), "sur_b", 1e-8);
  // no system, or one without equations, starts no set
  EXPECT_EQ(cross_restriction_set_start("b[1,1] = 0", nullptr, &err), nullptr);
  EXPECT_EQ(err, E_NOMODEL);
}

TEST_F(SystemTest, AccessorsGiveTheSystemsMatrices) {
  ASSERT_EQ(0, run("estimate Klein method=sur --quiet\n"
                   "matrix u = $uhat\nmatrix yh = $yhat\nmatrix S = $sigma\nmatrix V = $vcv\n"
                   "bundle B = $system\nscalar n = $T\n"))
      << out();
  const Matrix *u = get_matrix_by_name("u");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->rows, 21);
  EXPECT_EQ(u->cols, 3);
  expect_close(matrix("S"), "sur_sigma", 1e-8);
  EXPECT_EQ(get_matrix_by_name("V")->rows, 12);
  EXPECT_EQ(scalar("n"), 21);
  // fitted plus residual is the dependent variable, 1921 on
  std::vector<double> C = col("C"), uv = matrix("u"), yv = matrix("yh");
  for (int t = 0; t < 21; t++)
    EXPECT_NEAR(uv[t] + yv[t], C[t + 1], 1e-10);
  EquationSystem *sys = get_last_system();
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->n_equations, 3);
  EXPECT_EQ(sys->n_identities, 3);
  EXPECT_EQ(sys->sample_first, 1);
  EXPECT_EQ(sys->sample_last, 21);
  EXPECT_EQ(sys->endog_list[0], 6);
  ASSERT_NE(sys->residuals, nullptr);
  EXPECT_EQ(sys->residuals->cols, 3);
  // a single-equation model afterwards answers for the accessors again
  ASSERT_EQ(0, run("ols C const P --quiet\nmatrix b1 = $coeff\n")) << out();
  EXPECT_EQ(get_matrix_by_name("b1")->rows, 2);
  EXPECT_NE(0, run("bundle B2 = $system\n"));
}

// A system written back as its lines reads in again as the same system: the same estimates.
TEST_F(SystemTest, ItsLinesGiveTheSameSystemAgain) {
  ASSERT_EQ(0, run("system name=Own\n equation C const P ; const G T\n"
                   " equation I const P Klag\n identity X = C + I - 2.5*G\n"
                   " identity P = -T + X\n endog C I X P\n instr const G T Klag\nend system\n"))
      << out();
  EquationSystem *sys = get_system_by_name("Own");
  ASSERT_NE(sys, nullptr);
  char *text = equation_system_spec_text(sys, dset);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "equation C const P ; const G T\nequation I const P Klag\n"
                     "identity X = C + I - 2.5*G\nidentity P = - T + X\nendog C I X P\n"
                     "instr const G T Klag\n");
  ASSERT_EQ(0, run(std::string("system name=Again\n") + text + "end system\n")) << out();
  g_free(text);
  std::vector<double> b1, b2, se;
  estimate("estimate Own method=3sls --quiet", &b1, &se);
  estimate("estimate Again method=3sls --quiet", &b2, &se);
  ASSERT_EQ(b1.size(), 5u);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(equation_system_spec_text(nullptr, dset), nullptr);
}

TEST_F(SystemTest, AMethodOnTheStartLineEstimatesAtTheEnd) {
  ASSERT_EQ(0, run("S2 <- system method=3sls\n"
                   "  equation C const P Plag W\n"
                   "  equation I const P Plag Klag\n"
                   "  equation W1 const X Xlag A\n"
                   "  instr const G T W2 A Plag Klag Xlag\n"
                   "  endog P X W\n"
                   "end system\n"
                   "matrix b = $coeff\n"))
      << out();
  expect_close(matrix("b"), "3sls_b", 1e-8);
  EXPECT_TRUE(has("Three-Stage Least Squares")) << out();
  EXPECT_NE(get_system_by_name("S2"), nullptr);
  ASSERT_EQ(0, run("system name=\"Klein two\" method=ols\n"
                   "  equation C const P Plag W\n  equation I const P Plag Klag\n"
                   "end system\n"))
      << out();
  EXPECT_NE(get_system_by_name("Klein two"), nullptr);
  // instruments given after ';' serve their equation
  ASSERT_EQ(0, run("system method=tsls\n"
                   "  equation C const P Plag W ; const G T W2 A Plag Klag Xlag\n"
                   "  equation I const P Plag Klag ; const G T W2 A Plag Klag Xlag\n"
                   "  equation W1 const X Xlag A ; const G T W2 A Plag Klag Xlag\n"
                   "  endog P X W\n"
                   "end system\n"
                   "matrix b = $coeff\n"))
      << out();
  expect_close(matrix("b"), "tsls_b", 1e-8);
  // "equations Ys Xs": one equation per series of Ys, each on the list Xs; OLS of
  // each is that of the single-equation estimator
  ASSERT_EQ(0, run("list Ys = C I\nlist Xs = const P Plag\n"
                   "system method=ols --quiet\n  equations Ys Xs\nend system\n"
                   "matrix b = $coeff\n"
                   "smpl 1921 1941\nols C Xs --quiet\nmatrix b1 = $coeff\n"
                   "ols I Xs --quiet\nmatrix b2 = $coeff\n"))
      << out();
  std::vector<double> b = matrix("b"), b1 = matrix("b1"), b2 = matrix("b2");
  b1.insert(b1.end(), b2.begin(), b2.end());
  ASSERT_EQ(b.size(), b1.size());
  for (size_t i = 0; i < b.size(); i++)
    EXPECT_NEAR(b[i], b1[i], 1e-10 * std::max(1.0, std::fabs(b1[i])));
}

// FIML under cross-equation restrictions: Newton steps in the free
// directions from the restricted 3SLS start, against BFGS and Newton on
// the same reparametrisation in R. LIML takes no restrictions.
TEST_F(SystemTest, FimlImposesRestrictions) {
  ASSERT_EQ(0, run("restrict Klein\n  b[1,3] - b[2,Plag] = 0\n  b[1,P] = 0.2\nend restrict\n"
                   "estimate Klein method=fiml --quiet\n"
                   "matrix b = $coeff\nmatrix se = $stderr\nscalar l = $lnl\n"))
      << out();
  expect_close(matrix("b"), "rfiml_b", 1e-6);
  expect_close(matrix("se"), "rfiml_se", 1e-4);
  expect_close({scalar("l")}, "rfiml_ll", 1e-9);
  EXPECT_NE(0, run("estimate Klein method=liml --quiet\n"));
  EXPECT_TRUE(has("it estimates each equation on its own")) << out();
}

// Forecasts solve the equations and identities for every endogenous
// series (tests/fixtures/models/system/forecast.R writes the reduced form
// out); tolerance 1e-8 relative.
TEST_F(SystemTest, ForecastsSolveTheReducedForm) {
  ASSERT_EQ(0, run("estimate Klein method=3sls --quiet\n")) << out();
  EquationSystem *sys = get_last_system();
  ASSERT_NE(sys, nullptr);
  ASSERT_EQ(equation_system_n_endog(sys), 6);
  const std::vector<double> &fc = ref().at("fc3sls"), &se = ref().at("fc3sls_se");
  const int T = 21;
  for (int i = 0; i < 6; i++) {
    int err = 0;
    FitResid *fr = get_system_forecast(sys, CMD_SYSTEM, i, 1, 21, 0, dset, 0, &err);
    ASSERT_NE(fr, nullptr) << err;
    std::vector<double> f(fr->fitted.begin() + 1, fr->fitted.begin() + 22);
    for (int t = 0; t < T; t++)
      EXPECT_NEAR(f[t], fc[i * T + t], 1e-8 * std::fabs(fc[i * T + t])) << i << " " << t;
    EXPECT_NEAR(fr->std_errors[5], se[i], 1e-8 * se[i]) << i;
    delete fr;
  }
  // the command prints a table per endogenous series; dynamic forecasts,
  // saving and a variable outside the system are refused by name
  ASSERT_EQ(0, run("fcast 1921 1941\n")) << out();
  EXPECT_NE(out().find("W   prediction"), std::string::npos) << out();
  EXPECT_NE(out().find("1941"), std::string::npos) << out();
  EXPECT_NE(0, run("fcast 1921 1941 --dynamic\n"));
  EXPECT_TRUE(has("fcast --dynamic: not available for an equation system")) << out();
  EXPECT_NE(0, run("fcast 1921 1941 keep\n"));
  EXPECT_TRUE(has("not saved as one series")) << out();
  int err = 0;
  EXPECT_EQ(nullptr, get_system_forecast(sys, CMD_SYSTEM, 6, 1, 21, 0, dset, 0, &err));
  EXPECT_EQ(err, E_INVARG);
}

TEST_F(SystemTest, BadSystemsGiveAClearErrorAndNoEstimates) {
  struct Case {
    std::string script, message;
  };
  const Case cases[] = {
      // the consumption equation needs an instrument for each of P and W
      {"system method=3sls\n equation C const P Plag W\n equation I const P Plag Klag\n"
       " instr const Plag Klag\n endog P W\nend system\n",
       "is not identified"},
      {"system method=tsls\n equation C const P Plag W\n instr const Plag G\n endog P W\n"
       "end system\n",
       "equation 1 (C) is not identified: 4 regressors, 3 instruments"},
      {"series W3 = 2 * W\nsystem method=sur\n equation C const P W W3\n"
       " equation I const P Plag\nend system\n",
       "singular"},
      {"system method=fiml\n equation C const P Plag W\n equation I const P Plag Klag\n"
       " instr const G T W2 A Plag Klag Xlag\n endog P W\nend system\n",
       "fiml: the endogenous variable P has no equation or identity"},
      {"system method=sur\n equation C const P Plag W\n equation C const P\nend system\n",
       "a dependent variable has two equations"},
      {"system method=bogus\nend system\n", "unknown estimation method 'bogus'"},
      {"system\n equation C const P\nend system\n", "give the system a name"},
      {"system method=ols\n identity X = C + nosuch\nend system\n", "'nosuch' is not a series"},
      {"system method=ols\n frobnicate C\nend system\n", "'frobnicate' is not a line"},
      {"system method=ols\n equation C const P\nend system\n", "Equation system"},
      {"equation C const P\n", "only inside a \"system\" block"},
      {"end system\n", "\"end system\" without \"system\""},
      {"estimate Nosuch method=ols\n", "no system named 'Nosuch'"},
      {"estimate Klein\n", "no method given"},
      {"estimate Klein method=ols --iterate\n", "--iterate: applies to SUR and 3SLS"},
      {"estimate Klein method=sur --no-df-corr\n", "--no-df-corr: applies to OLS and TSLS"},
      {"restrict Klein\n b[1,2] = 0\nend restrict\nestimate Klein method=liml\n",
       "restrictions on a system estimated by liml are not available"},
      {"estimate Klein method=sur --quiet\nrestrict Klein\n b[1,2] = 0\n b[1,2] = 1\n"
       "end restrict\n",
       "the restrictions are not independent"},
      {"restrict Klein\nend restrict\n", "no restrictions were given"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    set_last_system(nullptr);
    const int err = run(c.script);
    const std::string msg = out();
    if (c.message == "Equation system") {
      // a one-equation system is fine: it is the control case
      EXPECT_EQ(err, 0) << out();
      continue;
    }
    EXPECT_NE(err, 0) << out();
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_NE(0, run("matrix b = $coeff\n")) << "estimates were left behind";
  }
}

} // namespace
