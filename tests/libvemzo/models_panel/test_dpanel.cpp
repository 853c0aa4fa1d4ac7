// Difference GMM against R's plm::pgmm on the Arellano-Bond employment data
// (EmplUK, 140 firms, 1976-1984, unbalanced; tests/fixtures/models/panel/
// emplUK_ref.R printed emplUK_ref.out): n on its first lag, w and k, with
// every level of n from two periods back and the differenced w and k as
// instruments. Coefficients, one-step robust and two-step (asymptotic and
// Windmeijer) standard errors, the AR tests and the Sargan / Hansen test.
// Tolerance: relative 1e-6.
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vemzo/model.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Lines "tag [name] numbers..."; the name (a term such as "lag(n, 1)")
// becomes part of the key.
std::map<std::string, std::vector<double>> read_ref() {
  std::map<std::string, std::vector<double>> m;
  std::ifstream in(fixture_path("models/panel/emplUK_ref.out"));
  std::string line;
  while (std::getline(in, line)) {
    std::string key, rest = line;
    std::vector<double> v;
    std::istringstream ls(line);
    std::string tok;
    ls >> key;
    std::vector<std::string> words;
    while (ls >> tok)
      words.push_back(tok);
    size_t i = 0;
    // the name runs up to the first number
    for (; i < words.size(); i++) {
      char *end = nullptr;
      std::strtod(words[i].c_str(), &end);
      if (end != words[i].c_str() && *end == '\0')
        break;
      key += " " + words[i];
    }
    for (; i < words.size(); i++)
      v.push_back(std::stod(words[i]));
    m[key] = v;
  }
  return m;
}

class DpanelTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ref = read_ref();
    ASSERT_EQ(0, run("open \"" + fixture_path("models/panel/empluk.csv") +
                     "\" --quiet\nsetobs firm year --panel-vars\n"))
        << out();
  }
  void expect_coeffs(const std::string &tag, const std::string &se_tag) {
    Model *m = get_last_model();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->n_coeffs, 3);
    const char *names[] = {"lag(n, 1)", "w", "k"};
    for (int i = 0; i < 3; i++) {
      const std::vector<double> &b = ref.at(tag + " " + names[i]);
      const std::vector<double> &s = ref.at(se_tag + " " + names[i]);
      EXPECT_NEAR(m->coeffs[i], b[0], 1e-6 * std::fabs(b[0])) << tag << " " << names[i];
      EXPECT_NEAR(m->std_errors[i], s[1], 1e-6 * s[1]) << se_tag << " " << names[i];
    }
  }
  double test_value(const char *prefix) {
    Model *m = get_last_model();
    for (int i = 0; m && i < m->n_tests; i++)
      if (std::string(m->tests[i].name).rfind(prefix, 0) == 0)
        return m->tests[i].value;
    ADD_FAILURE() << "no test " << prefix;
    return NAN;
  }
  std::map<std::string, std::vector<double>> ref;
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

TEST_F(DpanelTest, WhatIsNotComputedIsRefusedByName) {
  EXPECT_EQ(E_NOTIMP, run("dpanel 1 ; n w k --system\n"));
  EXPECT_TRUE(has("system GMM is not available yet")) << out();
  EXPECT_EQ(E_NOTIMP, run("dpanel 1 ; n w k --time-dummies\n"));
  EXPECT_NE(0, run("dpanel 1 ; n w k --dpdstyle\n"));
  EXPECT_TRUE(has("not available yet")) << out();
  ASSERT_EQ(0, run("setobs 1 1 --cross-section\n")) << out();
  EXPECT_EQ(E_PDWRONG, run("dpanel 1 ; n w k\n"));
}

} // namespace
