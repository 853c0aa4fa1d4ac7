// ols, wls and hsk typed in a script and run by vemzocli: options, settings
// and accessors reach the estimators. Expected values from R (see test_lsq.cpp
// and tests/fixtures/models/ls/expected.R).
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

TEST(LsqScript, OptionsSettingsAndAccessorsReachTheEstimators) {
  std::string dir = make_test_dir("lsq_script");
  std::string script = dir + "/ls.inp";
  // Accessor indices count from 1, so $stderr[2] belongs to x1 and $stderr[4] to d. The hc_version
  // of 2 stays set for the later commands, and --jackknife and --cluster must still win over it.
  // The last ols is not quiet, since its printed note on x3 is checked below.
  std::string text = "open \"" + fixture_path("models/ls/lsdata.csv") +
                     "\" --quiet\n"
                     "ols y 0 x1 x2 d --robust --quiet\n"
                     "printf \"HC1: %.15g\\n\", $stderr[2]\n"
                     "set hc_version 2\n"
                     "ols y 0 x1 x2 d --robust --quiet\n"
                     "printf \"HC2: %.15g\\n\", $stderr[2]\n"
                     "ols y 0 x1 x2 d --jackknife --quiet\n"
                     "printf \"HC3a: %.15g\\n\", $stderr[4]\n"
                     "ols y 0 x1 x2 d --cluster=g --quiet\n"
                     "printf \"CL: %.15g\\n\", $stderr[4]\n"
                     "wls w y 0 x1 x2 d --quiet\n"
                     "printf \"WLS: %.15g\\n\", $coeff[1]\n"
                     "hsk y 0 x1 x2 d --quiet\n"
                     "printf \"HSK: %.15g\\n\", $coeff[2]\n"
                     "series x3 = x1 + 2*x2\n"
                     "ols y 0 x1 x2 x3 d\n";
  ASSERT_TRUE(write_text_file(script, text));
  ProgramRun run;
  ASSERT_TRUE(run_program({std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli", "-b", script}, run));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::map<std::string, double> v = tagged_values(run.out);
  // The same figures as in test_lsq.cpp, such as se_hc[1][1] for HC1. Printing with %.15g loses
  // far less than the 1e-9 allowed.
  const std::map<std::string, double> want = {
      {"HC1", 0.17526806976100839}, {"HC2", 0.18784988325865734}, {"HC3a", 1.1985939595165402},
      {"CL", 0.24595968752025987},  {"WLS", 2.9277309533028757},  {"HSK", 0.85939409254060173}};
  for (const auto &[tag, x] : want) {
    // Checked first because v[tag] would add a missing tag with the value 0 and hide that the
    // script never printed it.
    ASSERT_TRUE(v.count(tag)) << tag << "\n" << run.out << run.err;
    EXPECT_NEAR(v[tag], x, 1e-9 * std::fabs(x)) << tag;
  }
  EXPECT_NE(run.out.find("Omitted due to exact collinearity: x3"), std::string::npos) << run.out;
}

} // namespace
