// The certified NIST polynomial (Filip, degree 10) typed as a user would: the
// data in a CSV file, x^2 .. x^10 generated as series, then ols and mpols
// run by vemzocli, their coefficients, standard errors, sigma and R-squared
// read back through the accessors.
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/libvemzo/stats/nist_data.h"
#include "tests/support/test_support.h"

// ols must reach LRE 9 and mpols 12 on every certified figure: both see
// that the generated series are powers of x and form them again (the rounded
// doubles alone hold about 7.6 digits of these values).
TEST(NistScript, FilipByOlsAndMpolsFromGeneratedPowers) {
  nist::NistCase c;
  ASSERT_TRUE(nist::read_nist("Filip", c));
  std::string dir = make_test_dir("nist_script");
  std::string csv = "y,x\n";
  char buf[80];
  for (size_t t = 0; t < c.cols[0].size(); t++) {
    std::snprintf(buf, sizeof buf, "%.17g,%.17g\n", c.cols[0][t], c.cols[1][t]);
    csv += buf;
  }
  ASSERT_TRUE(write_text_file(dir + "/filip.csv", csv));
  std::string text =
      "open \"" + dir + "/filip.csv\" --quiet\n" + "loop i=2..10\n  series x$i = x^i\nendloop\n";
  for (const char *cmd : {"ols", "mpols"}) {
    text += std::string(cmd) + " y const x x2 x3 x4 x5 x6 x7 x8 x9 x10 --quiet\n";
    text += "loop i=1..11\n  printf \"" + std::string(cmd) +
            "_b$i: %.17g\\n\", $coeff[i]\n  printf \"" + cmd +
            "_se$i: %.17g\\n\", $stderr[i]\nendloop\n";
    text += "printf \"" + std::string(cmd) + "_sigma: %.17g\\n\", $sigma\n";
    text += "printf \"" + std::string(cmd) + "_rsq: %.17g\\n\", $rsq\n";
  }
  ASSERT_TRUE(write_text_file(dir + "/filip.inp", text));
  ProgramRun run;
  ASSERT_TRUE(run_program(
      {std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli", "-b", dir + "/filip.inp"}, run));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::map<std::string, double> v = tagged_values(run.out);
  for (const char *cmd : {"ols", "mpols"}) {
    const double need = std::string(cmd) == "ols" ? 9 : 12;
    auto get = [&](const std::string &tag) {
      std::string key = std::string(cmd) + "_" + tag;
      EXPECT_TRUE(v.count(key)) << key << "\n" << run.out << run.err;
      return v.count(key) ? v[key] : 0.0;
    };
    double worst = 15;
    for (int j = 0; j < 11; j++) {
      double lb = nist::lre(get("b" + std::to_string(j + 1)), c.beta[j]);
      double ls = nist::lre(get("se" + std::to_string(j + 1)), c.se[j]);
      EXPECT_GE(lb, need) << cmd << " B" << j;
      EXPECT_GE(ls, need) << cmd << " se(B" << j << ")";
      worst = std::min({worst, lb, ls});
    }
    double lsd = nist::lre(get("sigma"), c.resid_sd), lr2 = nist::lre(get("rsq"), c.rsq);
    EXPECT_GE(lsd, need) << cmd << " sigma";
    EXPECT_GE(lr2, need) << cmd << " R-squared";
    std::printf("Filip     %-5s script, generated powers  LRE: coefficients and std. errors >= "
                "%4.1f, sigma %4.1f, R2 %4.1f\n",
                cmd, worst, lsd, lr2);
  }
}
