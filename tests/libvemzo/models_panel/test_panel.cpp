// Static panel models against R's plm on the Grunfeld data (10 firms,
// 1935-1954; tests/fixtures/models/panel/grunfeld_ref.R printed the values
// in grunfeld_ref.out): pooled OLS, fixed effects, random effects by three
// variance-component methods, between; the Arellano, PCSE and Driscoll-Kraay
// covariances; the F, Breusch-Pagan and Hausman tests; the groupwise
// heteroskedasticity, Wooldridge and Pesaran CD tests; an unbalanced panel.
// Tolerance: relative 1e-7 (the data carry one or two decimals; all fits are
// direct least squares) unless a case says otherwise.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

// "tag name value value" lines keyed by "tag name", other lines by tag.
using Ref = ReferenceValues;

const Ref &ref() {
  static const Ref r = read_reference_values({"models/panel/grunfeld_ref.out"});
  return r;
}

double want(const std::string &key, size_t i) {
  auto it = ref().find(key);
  EXPECT_NE(it, ref().end()) << key;
  if (it == ref().end() || it->second.size() <= i)
    return NAN;
  return it->second[i];
}

void expect_rel(double got, double w, double tol, const std::string &what) {
  EXPECT_NEAR(got, w, tol * std::max(1.0, std::fabs(w))) << what;
}

class PanelTest : public ExecTest {
protected:
  void open_panel(const char *file) {
    ASSERT_EQ(0, run(std::string("open \"") + fixture_path(std::string("models/panel/") + file) +
                     "\" --quiet\nsetobs firm year --panel-vars\n"))
        << out();
  }
  void SetUp() override {
    ExecTest::SetUp();
    libset_set_int(LIBSET_PANEL_ROBUST, 0);
  }
  void TearDown() override {
    libset_set_int(LIBSET_PANEL_ROBUST, 0);
    ExecTest::TearDown();
  }
  // Coefficients and standard errors of the last model against the tag's
  // rows (the constant first when R has one).
  void expect_model(const std::string &tag, bool r_const, double tol = 1e-7) {
    Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    const char *names[] = {"(Intercept)", "value", "capital"};
    for (int i = r_const ? 0 : 1; i < 3; i++) {
      ASSERT_LT(i, m->n_coeffs) << tag;
      const std::string key = tag + " " + names[i];
      expect_rel(m->coeffs[i], want(key, 0), tol, key + " coefficient");
      expect_rel(m->std_errors[i], want(key, 1), tol, key + " std. error");
    }
  }
  // The attached test whose name starts with prefix.
  const ModelTest *test(const char *prefix) {
    Model *m = get_last_model();
    for (int i = 0; m && i < m->n_tests; i++)
      if (std::string(m->tests[i].name).rfind(prefix, 0) == 0)
        return &m->tests[i];
    ADD_FAILURE() << "no test " << prefix << "\n" << out();
    return nullptr;
  }
};

TEST_F(PanelTest, EstimatorsMatchPlm) {
  open_panel("grunfeld.csv");
  struct Case {
    const char *options, *tag;
    bool r_const;
  } cases[] = {
      {"--pooled", "pooled", true},
      {"", "within", false},
      {"--fixed-effects", "within", false},
      {"--random-effects", "re_swar", true},
      {"--random-effects --wallace-hussain", "re_walhus", true},
      {"--random-effects --nerlove", "re_nerlove", true},
      // a balanced panel: the unbalanced formula gives Swamy-Arora's
      {"--random-effects --baltagi-chang", "re_swar", true},
      {"--between", "between", true},
      // robust across the units: HC1 of the regression on the unit means
      {"--between --robust", "between_hc1", true},
      {"--pooled --robust", "pooled_arellano", true},
      // clustering by the unit series is Arellano's
      {"--pooled --cluster=firm", "pooled_arellano", true},
      {"--robust", "within_arellano", false},
      {"--random-effects --robust", "re_swar_arellano", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(0, run(std::string("panel inv const value capital ") + c.options + "\n")) << out();
    expect_model(c.tag, c.r_const);
  }
  // the unit effects of the within model, as plm's fixef
  ASSERT_EQ(0, run("panel inv const value capital --quiet\n")) << out();
  Model *m = get_last_model();
  const double *ahat = static_cast<const double *>(vemzo_model_get_data(m, "ahat"));
  ASSERT_NE(ahat, nullptr);
  for (int i = 0; i < 10; i++)
    expect_rel(ahat[i * 20 + 3], ref().at("within_fixef")[i], 1e-7, "fixef");
  expect_rel(m->error_ss, want("within_ssr", 0), 1e-9, "within SSR");
}

TEST_F(PanelTest, PcseAndDriscollKraayFollowTheSetting) {
  open_panel("grunfeld.csv");
  struct Case {
    const char *setting, *options, *tag;
    bool r_const;
  } cases[] = {
      {"pcse", "--pooled", "pooled_pcse", true},
      {"pcse", "", "within_pcse", false},
      {"scc", "--pooled", "pooled_scc", true},
      {"scc", "", "within_scc", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_EQ(0, run(std::string("set panel_robust ") + c.setting + "\npanel inv const value " +
                     "capital --robust " + c.options + "\n"))
        << out();
    expect_model(c.tag, c.r_const);
  }
}

TEST_F(PanelTest, AttachedTestsMatchPlm) {
  open_panel("grunfeld.csv");
  ASSERT_EQ(0, run("panel inv const value capital\n")) << out();
  const ModelTest *f = test("Test for differing group intercepts");
  ASSERT_NE(f, nullptr);
  expect_rel(f->value, want("within_F", 0), 1e-8, "F");
  EXPECT_STREQ(f->stat_text, "F(9, 188)");
  expect_rel(f->pvalue, want("within_F", 3), 1e-4, "F p-value");

  ASSERT_EQ(0, run("panel inv const value capital --random-effects\n")) << out();
  const ModelTest *bp = test("Breusch-Pagan");
  ASSERT_NE(bp, nullptr);
  expect_rel(bp->value, want("bp_lm", 0), 1e-8, "BP LM");
  const ModelTest *h = test("Hausman test (regression)");
  ASSERT_NE(h, nullptr);
  expect_rel(h->value, want("hausman_aux", 0), 1e-6, "Hausman, regression form");
  expect_rel(h->pvalue, want("hausman_aux", 2), 1e-4, "its p-value");

  ASSERT_EQ(0, run("panel inv const value capital --random-effects --matrix-diff\n")) << out();
  h = test("Hausman test (matrix difference)");
  ASSERT_NE(h, nullptr);
  expect_rel(h->value, want("hausman_chisq", 0), 1e-6, "Hausman, matrix difference");
}

TEST_F(PanelTest, ResidualTestsOfTheWithinModel) {
  open_panel("grunfeld.csv");
  ASSERT_EQ(0, run("panel inv const value capital --quiet\n"
                   "modtest --panel\nmodtest --xdepend\nmodtest --autocorr\n"))
      << out();
  const ModelTest *g = test("Distribution free Wald test");
  ASSERT_NE(g, nullptr);
  expect_rel(g->value, want("groupwise_wald", 0), 1e-7, "groupwise Wald");
  const ModelTest *cd = test("Pesaran CD");
  ASSERT_NE(cd, nullptr);
  expect_rel(cd->value, want("pesaran_cd", 0), 1e-8, "Pesaran CD");
  expect_rel(cd->pvalue, want("pesaran_cd", 1), 1e-4, "its p-value");
  const ModelTest *w = test("Wooldridge test");
  ASSERT_NE(w, nullptr);
  expect_rel(w->value, want("wooldridge_fd", 0), 1e-7, "Wooldridge F");
  // panspec on a pooled model prints both estimators and their tests
  ASSERT_EQ(0, run("ols inv const value capital --quiet\npanspec\n")) << out();
  EXPECT_TRUE(has("Fixed effects estimator")) << out();
  EXPECT_TRUE(has("Random effects estimator")) << out();
  EXPECT_TRUE(has("Breusch-Pagan")) << out();
}

TEST_F(PanelTest, UnbalancedPanel) {
  // firms 2 and 5 lack 1935-1937, firm 7 lacks 1954: padded rows of missing values
  open_panel("grunfeld_ub.csv");
  ASSERT_EQ(0, run("panel inv const value capital\n")) << out();
  expect_model("ub_within", false);
  EXPECT_EQ(get_last_model()->n_used_obs, 193);
  EXPECT_EQ(get_last_model()->resid_df, 193 - 10 - 2);
  ASSERT_EQ(0, run("panel inv const value capital --between\n")) << out();
  expect_model("ub_between", true);
  // plm's unbalanced Swamy-Arora is a close relative of the Baltagi-Chang
  // components (both from the between residuals): agreement to 1e-3
  ASSERT_EQ(0, run("panel inv const value capital --random-effects --baltagi-chang\n")) << out();
  expect_model("ub_re_swar", true, 1e-3);
}

TEST_F(PanelTest, BadInputGivesASoundModelOrAClearError) {
  open_panel("grunfeld.csv");
  // a regressor constant within each firm has no within variation
  ASSERT_EQ(0, run("series firmsize = firm * 10 + 1\n"
                   "panel inv const value capital firmsize\n"))
      << out();
  EXPECT_TRUE(has("Dropped for lack of variation within the units: firmsize")) << out();
  expect_model("within", false);
  // two firms cannot give the variance of the effects with two regressors
  ASSERT_EQ(0, run("series inv2 = firm <= 2 ? inv : NA\n")) << out();
  EXPECT_EQ(E_DF, run("panel inv2 const value capital --random-effects\n"));
  EXPECT_TRUE(has("2 units are too few")) << out();
  // options that exclude each other, and a method without random effects
  EXPECT_EQ(E_BADCOMBO, run("panel inv const value capital --pooled --between\n"));
  EXPECT_EQ(E_BADOPT, run("panel inv const value capital --nerlove\n"));
  EXPECT_EQ(E_BADCOMBO, run("panel inv const value capital --between --cluster=firm\n"));
  // a unit with one observation: it adds no within variation but stays a unit
  ASSERT_EQ(0, run("series inv1 = (firm == 3 && year != 1940) ? NA : inv\n"
                   "panel inv1 const value capital --quiet\n"))
      << out();
  EXPECT_EQ(get_last_model()->n_used_obs, 181);
  EXPECT_EQ(vemzo_model_get_int(get_last_model(), "n_included_units"), 10);
  EXPECT_EQ(get_last_model()->resid_df, 181 - 10 - 2);
  // not a panel
  ASSERT_EQ(0, run("setobs 1 1 --cross-section\n")) << out();
  EXPECT_EQ(E_PDWRONG, run("panel inv const value capital\n"));
}

} // namespace
