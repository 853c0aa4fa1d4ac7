// The Levin-Lin-Chu panel unit-root test run as vemzocli scripts on the
// panel tsa/llc/panel.csv (8 units of 50 years, made by make_panel.R).
// Reference values: R's plm::purtest and, for lag orders that differ by unit
// (which plm does not pool), the test's formulas written out in R; both in
// tests/fixtures/tsa/llc/reference.R, printed into reference.out.
#include <gtest/gtest.h>

#include "tests/libvemzo/statistics/tsa_script_util.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <vemzo/tsa.h>

namespace {

ProgramRun run_panel_script(const std::string &body) {
  return run_cli_script("llc-script", "open " + fixture_path("tsa/llc/panel.csv") +
                                          " --quiet\nsetobs unit year --panel-vars\n" + body);
}

struct LlcCase {
  const char *tag;
  const char *command;
  double z, p; // from reference.out
};

// Tolerance 1e-8: the same arithmetic as plm to the digits reference.out
// prints (ten significant).
const LlcCase llc_cases[] = {
    {"nc1", "levinlin 1 y --nc --quiet", -1.23914236, 0.107646391},
    {"c1", "levinlin 1 y --quiet", -3.093543872, 0.0009889065377},
    {"ct1", "levinlin 1 y --ct --quiet", -2.950518638, 0.00158620452},
    {"c0", "levinlin 0 y --quiet", -2.242960304, 0.01244968722},
    {"ct3", "levinlin 3 y --ct --quiet", -1.587582348, 0.05619040622},
    // orders by unit, from a vector; the formulas written out in R
    {"cv", "matrix k = {1, 2, 1, 0, 3, 1, 2, 1}\nlevinlin k y --quiet", -2.933788025,
     0.001674264049},
    // T = 30, a row of the adjustment table; T = 38, between two rows
    {"c1_T30", "smpl year <= 1990 --restrict\nlevinlin 1 y --quiet\nsmpl --full", -1.549507171,
     0.0606299245},
    {"ct2_T38", "smpl year <= 1998 --restrict\nlevinlin 2 y --ct --quiet\nsmpl --full",
     -1.931908282, 0.02668541369},
    // the order may be a scalar's name
    {"scalar_order", "scalar p = 1\nlevinlin p y --quiet", -3.093543872, 0.0009889065377},
};

TEST(TsaLevinLin, AdjustedStatisticsMatchR) {
  std::string body;
  for (const LlcCase &c : llc_cases)
    body += std::string(c.command) + "\nprintf \"" + c.tag + " %.12g %.12g\\n\", $test, $pvalue\n";
  ProgramRun run = run_panel_script(body);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const LlcCase &c : llc_cases) {
    double z = NAN, p = NAN;
    ASSERT_TRUE(tagged_numbers(run.out, c.tag, &z, &p)) << c.tag << "\n" << run.out;
    EXPECT_NEAR(z, c.z, 1e-8) << c.tag;
    EXPECT_NEAR(p, c.p, 1e-9) << c.tag;
  }
}

// The printed test with each unit's regression: delta and the short- and
// long-run variances are plm's (rho, sigma2ST, sigma2LT), the t-ratio lm's
// (plm's trho leaves out the degrees-of-freedom correction).
TEST(TsaLevinLin, PrintsTheUnitsAndThePooledTest) {
  ProgramRun run = run_panel_script("levinlin 1 y --verbose\nmatrix k = {1, 2, 1, 0, 3, 1, 2, 1}\n"
                                    "levinlin k y --ct --verbose\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char *s :
       {"Levin-Lin-Chu pooled ADF test for y", "unit-root null hypothesis: a = 1 in every unit",
        "test with constant", "including 1 lag of (1-L)y", "Bartlett truncation at 12 lags",
        "N,T = (8,50)",
        // units 1 and 8 of c1
        "      1     1   48    -0.444492    -3.6207         1.062529      0.3661194",
        "      8     1   48   -0.0597499    -1.3659           1.0745       1.600119",
        "pooled estimate of (a - 1): -0.123659", "t-ratio -5.80792",
        "mean ratio of long-run to short-run deviation 0.815093",
        "adjustments for T = 50: mean -0.531, standard deviation 0.826",
        "adjusted t-ratio: t* = -3.09354", "asymptotic p-value (normal) 0.0009889",
        "with constant and trend", "including 0 to 3 lags of (1-L)y (mean 1.375)"})
    EXPECT_NE(run.out.find(s), std::string::npos) << s << "\n" << run.out;
}

// Each unit's regression with its own lag order, against plm's "cv" rows
// and lm's t-ratios.
TEST(TsaLevinLin, UnitRegressionsWithTheirOwnOrders) {
  ProgramRun run =
      run_panel_script("matrix k = {1, 2, 1, 0, 3, 1, 2, 1}\nlevinlin k y --verbose\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char *s :
       {"      2     2   47     -0.49124    -2.1497        0.7423898      0.3142117",
        "      4     0   49    -0.351912    -3.1028        0.7117966      0.2646316",
        "      5     3   46    -0.129064    -1.6543        0.7525962      0.4559655"})
    EXPECT_NE(run.out.find(s), std::string::npos) << s << "\n" << run.out;
}

// Bad requests give named errors and leave the dataset as it was.
TEST(TsaLevinLin, RefusesWhatItCannotTest) {
  struct Bad {
    const char *body;
    const char *message;
  };
  const Bad bad[] = {
      {"levinlin 1 y --nc --ct", "--nc and --ct cannot go together"},
      {"smpl year <= 1980 --restrict\nlevinlin 1 y", "start at 25 periods per unit"},
      {"levinlin 40 y", "unit 1 has too few observations (50) for lag order 40"},
      {"matrix k = {1, 2}\nlevinlin k y", "one lag order or one for each of the 8 units"},
      {"matrix k = {1, -2, 1, 0, 3, 1, 2, 1}\nlevinlin k y", "invalid lag order -2 in k"},
      {"series m = y\nm[60] = NA\nlevinlin 1 m", "missing values inside the sample of unit 2"},
      {"series c = unit\nlevinlin 1 c", "levinlin: c is a constant in unit 1"},
      {"levinlin 1 y year", "one series is tested at a time"},
  };
  for (const Bad &b : bad) {
    ProgramRun run = run_panel_script(std::string(b.body) + "\n");
    EXPECT_NE((run.out + run.err).find(b.message), std::string::npos) << b.body << "\n"
                                                                      << run.out << run.err;
    EXPECT_NE(run.status, 0) << b.body;
  }
  // a caught failure leaves the data as they were
  ProgramRun caught = run_panel_script(
      "catch levinlin 40 y\nprintf \"err %d nvars %d nobs %d\\n\", $error, $nvars, $nobs\n");
  EXPECT_NE(caught.out.find("nvars 4 nobs 400"), std::string::npos) << caught.out;
  EXPECT_EQ(caught.out.find("err 0 "), std::string::npos) << caught.out;
  // time-series data
  ProgramRun run = run_cli_script(
      "llc-ts", "nulldata 60\nsetobs 1 1950 --time-series\nseries y = normal()\nlevinlin 1 y\n");
  EXPECT_NE((run.out + run.err).find("levinlin: this test needs panel data"), std::string::npos)
      << run.out << run.err;
}

// The adjustment factors: rows of the table exactly, the limit beyond it.
TEST(TsaLevinLin, AdjustmentFactors) {
  double mu = 0, sg = 0;
  ASSERT_EQ(levin_lin_adjustment(50, 1, &mu, &sg), 0);
  EXPECT_DOUBLE_EQ(mu, -0.531);
  EXPECT_DOUBLE_EQ(sg, 0.826);
  ASSERT_EQ(levin_lin_adjustment(27.5, 2, &mu, &sg), 0);
  EXPECT_NEAR(mu, (-0.703 - 0.674) / 2, 1e-12);
  EXPECT_NEAR(sg, (1.003 + 0.949) / 2, 1e-12);
  // half way to the limit in 1/T
  ASSERT_EQ(levin_lin_adjustment(500, 2, &mu, &sg), 0);
  EXPECT_NEAR(mu, (-0.533 - 0.500) / 2, 1e-12);
  EXPECT_NEAR(sg, (0.603 + 0.500) / 2, 1e-12);
  ASSERT_EQ(levin_lin_adjustment(1e9, 0, &mu, &sg), 0);
  EXPECT_NEAR(sg, 1.0, 1e-6);
  EXPECT_NE(levin_lin_adjustment(24.9, 1, &mu, &sg), 0);
  EXPECT_NE(levin_lin_adjustment(50, 3, &mu, &sg), 0);
}

} // namespace
