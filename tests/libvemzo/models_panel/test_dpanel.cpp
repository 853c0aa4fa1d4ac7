// Difference and system GMM against R's plm::pgmm on the Arellano-Bond
// employment data (EmplUK, 140 firms, 1976-1984, unbalanced;
// tests/fixtures/models/panel/emplUK_ref.R printed emplUK_ref.out): n on
// its first lag (or two lags), w and k, with every level of n from two
// periods back and the differenced w and k as instruments, and for the
// system the differences of n one period back and w and k in levels for
// the equations in levels. Coefficients, one-step robust and two-step
// (asymptotic and Windmeijer) standard errors, the AR tests and the Sargan /
// Hansen test; collapsed instruments and time dummies. Tolerance: relative
// 1e-6 unless a case says otherwise.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

class DpanelTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ref = read_reference_values({"models/panel/emplUK_ref.out"});
    ASSERT_EQ(0, run("open \"" + fixture_path("models/panel/empluk.csv") +
                     "\" --quiet\nsetobs firm year --panel-vars\n"))
        << out();
  }
  void expect_coeffs(const std::string &tag, const std::string &se_tag) {
    expect_named(tag, se_tag, {{"lag(n, 1)", "n(-1)"}, {"w", "w"}, {"k", "k"}});
  }
  // ref_names[i].first in the reference, .second the model's name for it
  void expect_named(const std::string &tag, const std::string &se_tag,
                    const std::vector<std::pair<std::string, std::string>> &ref_names,
                    double tol = 1e-6) {
    Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->n_coeffs, static_cast<int>(ref_names.size()));
    for (const auto &rn : ref_names) {
      int i = 0;
      while (i < m->n_coeffs && rn.second != m->param_names[i])
        i++;
      ASSERT_LT(i, m->n_coeffs) << "no coefficient " << rn.second;
      const std::vector<double> &b = ref.at(tag + " " + rn.first);
      const std::vector<double> &s = ref.at(se_tag + " " + rn.first);
      EXPECT_NEAR(m->coeffs[i], b[0], tol * std::fabs(b[0])) << tag << " " << rn.first;
      EXPECT_NEAR(m->std_errors[i], s[1], tol * s[1]) << se_tag << " " << rn.first;
    }
  }
  // the AR tests and Sargan / Hansen of reference tag
  void expect_tests(const std::string &t, const char *j_name, double tol = 1e-6) {
    EXPECT_NEAR(test_value(j_name), ref.at(t + "_sargan")[0], tol * ref.at(t + "_sargan")[0]);
    EXPECT_EQ(test_df(j_name), ref.at(t + "_sargan")[1]);
    EXPECT_NEAR(test_value("Test for AR(1)"), ref.at(t + "_ar1")[0], tol * 10);
    EXPECT_NEAR(test_value("Test for AR(2)"), ref.at(t + "_ar2")[0], tol * 10);
  }
  int test_df(const char *prefix) {
    Model *m = get_last_model();
    for (int i = 0; m && i < m->n_tests; i++)
      if (std::string(m->tests[i].name).rfind(prefix, 0) == 0)
        return std::atoi(std::strchr(m->tests[i].stat_text, '(') + 1);
    return -1;
  }
  double test_value(const char *prefix) {
    Model *m = get_last_model();
    for (int i = 0; m && i < m->n_tests; i++)
      if (std::string(m->tests[i].name).rfind(prefix, 0) == 0)
        return m->tests[i].value;
    ADD_FAILURE() << "no test " << prefix;
    return NAN;
  }
  ReferenceValues ref;
};

TEST_F(DpanelTest, OneAndTwoStepMatchPgmm) {
  struct Case {
    const char *options, *tag, *se_tag;
    bool tests;
  } cases[] = {
      {"", "ab_onestep", "ab_onestep_robust", true},
      {"--two-step", "ab_twosteps", "ab_twosteps_robust", true},
      {"--two-step --asymptotic", "ab_twosteps", "ab_twosteps", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(0, run(std::string("dpanel 1 ; n w k ") + c.options + "\n")) << out();
    expect_coeffs(c.tag, c.se_tag);
    // 1031 observations, two lost to the lag and the difference in each firm
    EXPECT_EQ(get_last_model()->n_used_obs, 1031 - 2 * 140);
    const std::string t = c.tag;
    EXPECT_NEAR(test_value(c.tests ? (t == "ab_onestep" ? "Sargan" : "Hansen") : "Hansen"),
                ref.at(t + "_sargan")[0], 1e-6 * ref.at(t + "_sargan")[0]);
    if (c.tests) {
      EXPECT_NEAR(test_value("Test for AR(1)"), ref.at(t + "_ar1")[0], 1e-6);
      EXPECT_NEAR(test_value("Test for AR(2)"), ref.at(t + "_ar2")[0], 1e-6);
    }
  }
}

TEST_F(DpanelTest, SystemGmmMatchesPgmm) {
  struct Case {
    const char *options, *tag, *se_tag, *j_name;
  } cases[] = {
      {"--system", "bb_onestep", "bb_onestep_robust", "Sargan"},
      // weights without the covariance of differenced and level errors
      {"--system --dpdstyle", "bbx_onestep", "bbx_onestep", nullptr},
      {"--system --two-step", "bb_twosteps", "bb_twosteps_robust", "Hansen"},
      // the reference's AR tests use the corrected covariance
      {"--system --two-step --asymptotic", "bb_twosteps", "bb_twosteps", nullptr},
      {"--system --collapse", "bbc_onestep", "bbc_onestep", "Sargan"},
      {"--system --collapse --two-step", "bbc_twosteps", "bbc_twosteps", "Hansen"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(0, run(std::string("dpanel 1 ; n w k ") + c.options + "\n")) << out();
    expect_coeffs(c.tag, c.se_tag);
    if (c.j_name)
      expect_tests(c.tag, c.j_name);
  }
  // the level equations: one per firm and year from the second year on
  // (the first of them has no lagged difference of n, only w and k)
  EXPECT_EQ(get_last_model()->n_used_obs, 1031 - 140);
}

TEST_F(DpanelTest, LagSetsAndTimeDummiesMatchPgmm) {
  const std::vector<std::pair<std::string, std::string>> two_lags = {
      {"lag(n, 1:2)1", "n(-1)"}, {"lag(n, 1:2)2", "n(-2)"}, {"w", "w"}, {"k", "k"}};
  ASSERT_EQ(0, run("dpanel 2 ; n w k --two-step\n")) << out();
  expect_named("d2_twosteps", "d2_twosteps", two_lags);
  expect_tests("d2_twosteps", "Hansen");
  // the same lags as a set
  ASSERT_EQ(0, run("dpanel {1 2} ; n w k --two-step --system\n")) << out();
  expect_named("ld2_twosteps", "ld2_twosteps", two_lags);
  expect_tests("ld2_twosteps", "Hansen");

  // one dummy per equation period, against the first year
  std::vector<std::pair<std::string, std::string>> td = {
      {"lag(n, 1)", "n(-1)"}, {"w", "w"}, {"k", "k"}};
  for (int year = 1978; year <= 1984; year++)
    td.push_back({"year" + std::to_string(year), "dt_" + std::to_string(year - 1976 + 1)});
  ASSERT_EQ(0, run("dpanel 1 ; n w k --two-step --time-dummies\n")) << out();
  expect_named("dtd_twosteps", "dtd_twosteps", td);
  expect_tests("dtd_twosteps", "Hansen");
  // the system with a constant: the dummies against its first period, 1977
  td.push_back({"(Intercept)", "const"});
  ASSERT_EQ(0, run("dpanel 1 ; n 0 w k --two-step --time-dummies --system\n")) << out();
  expect_named("ldtd_twosteps", "ldtd_twosteps", td);
  expect_tests("ldtd_twosteps", "Hansen");
}

TEST_F(DpanelTest, InstrumentBlocksMatchPgmm) {
  struct Case {
    const char *command, *tag;
  } cases[] = {
      {"dpanel 1 ; n w k ; GMM(n, 2, 3) w k", "blk_d"},
      {"dpanel 1 ; n w k ; GMM(w,1,2) GMMlevel(n,1,1) GMMlevel(w,1,1) k --system", "blk_ld"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(0, run(std::string(c.command) + "\n")) << out();
    expect_coeffs(c.tag, c.tag);
    expect_tests(c.tag, "Sargan");
  }
  // the default blocks written out give the default estimates
  ASSERT_EQ(0, run("dpanel 1 ; n w k ; GMM(n, 2, 99) GMMlevel(n, 1, 1) w k --system\n")) << out();
  expect_coeffs("bb_onestep", "bb_onestep_robust");
}

TEST_F(DpanelTest, BadRequestsAreRefusedByName) {
  struct Bad {
    const char *command;
    int err;
    const char *message;
  } bad[] = {
      {"dpanel 1 ; n w k ; GMMlevel(n, 1, 1) w k", E_BADOPT, "add --system"},
      {"dpanel 1 ; n w k ; GMM(n, 3, 2) w k", E_PARSE, "first <= last"},
      {"dpanel 1 ; n w k ; GMM(nosuch, 2, 3) w k", E_PARSE, "GMM(nosuch, 2, 3)"},
      {"dpanel 1 ; n w k ; GMM(n, 2) w k", E_PARSE, "first and last lag"},
      {"dpanel 1 ; n w k ; n w", E_INVARG, "give its instruments as GMM"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.command);
    EXPECT_EQ(b.err, run(std::string(b.command) + "\n"));
    EXPECT_TRUE(has(b.message)) << out();
  }
  // a block belongs to the instrument list, after the separator
  EXPECT_NE(0, run("dpanel 1 ; n w k GMM(n, 2, 3)\n"));
  EXPECT_EQ(E_BADOPT, run("dpanel 1 ; n w k --dpdstyle\n"));
  EXPECT_TRUE(has("add --system")) << out();
  EXPECT_EQ(E_INVARG, run("dpanel {0 1} ; n w k\n"));
  EXPECT_EQ(E_INVARG, run("dpanel 1 ; n n w\n"));
  EXPECT_TRUE(has("dependent variable")) << out();
  ASSERT_EQ(0, run("setobs 1 1 --cross-section\n")) << out();
  EXPECT_EQ(E_PDWRONG, run("dpanel 1 ; n w k\n"));
}

} // namespace
