// The panel forms of adf and kpss on the panel of tests/fixtures/tsa/llc/
// panel.csv (8 units of 50 years) against R
// (tests/fixtures/models/panel/purtest_ref.R printed purtest_ref.out):
// the unit t-ratios (lm) and their p-values (MacKinnon's 1994 surfaces
// written out in R; within 0.005 of urca's 1996 values), Choi's
// combinations of the p-values, Im, Pesaran and Shin's W_tbar with the
// moments of their table as plm holds it, and plm's Hadri z. The
// combinations are read from the printed text (six significant digits:
// tolerance relative 2e-6); W_tbar standardises with moments we simulate
// where the table holds simulated ones to four digits: tolerance 0.02 on W
// (the moments agree to about 0.003 and 0.5 per cent, and W carries sqrt(8)
// times the mean's error over the standard deviation).
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/support/reference_values.h"
#include "tests/support/test_support.h"

namespace {

// The number after "label" in text (the first occurrence after from).
double number_after(const std::string &text, const std::string &label, size_t from = 0) {
  size_t i = text.find(label, from);
  if (i == std::string::npos)
    return NAN;
  return std::strtod(text.c_str() + i + label.size(), nullptr);
}

class PanelUrootTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ref = read_reference_values({"models/panel/purtest_ref.out"});
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(0, run("open \"" + fixture_path("tsa/llc/panel.csv") +
                     "\" --quiet\nsetobs unit year --panel-vars\n"))
        << out();
  }
  // the value of an accessor such as $test
  double scalar_of(const char *accessor) {
    EXPECT_EQ(0, run(std::string("scalar acc_value = ") + accessor + "\n")) << out();
    return scalar("acc_value");
  }
  ReferenceValues ref;
};

TEST_F(PanelUrootTest, AdfCombinationsMatchPurtest) {
  struct Case {
    const char *command, *tag;
  } cases[] = {
      {"adf 0 y --verbose", "c0"},
      {"adf 2 y --verbose", "c2"},
      {"adf 0 y --ct --verbose", "ct0"},
      {"adf 2 y --ct --verbose", "ct2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const std::string t = c.tag;
    ASSERT_EQ(0, run(std::string(c.command) + "\n")) << out();
    const std::string text = out();
    // the unit t-ratios, in the individual table
    const std::vector<double> &tau = ref.at(t + "_tau");
    const std::vector<double> &pref = ref.at(t + "_p"), &p96 = ref.at(t + "_p96");
    ASSERT_EQ(tau.size(), 8u);
    size_t at = text.find("p-value\n");
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream rows(text.substr(at + 8));
    for (int i = 0; i < 8; i++) {
      int unit, n, lags;
      double tv, pv;
      rows >> unit >> n >> lags >> tv >> pv;
      EXPECT_EQ(unit, i + 1);
      EXPECT_EQ(n, 50);
      EXPECT_NEAR(tv, tau[i], 1e-5) << "unit " << unit;
      EXPECT_NEAR(pv, pref[i], 5e-5) << "unit " << unit;
      EXPECT_NEAR(pv, p96[i], 5e-3) << "unit " << unit;
    }
    auto near = [&](const char *label, const std::string &key) {
      const double v = number_after(text, label);
      const double r = ref.at(t + "_" + key)[0];
      EXPECT_NEAR(v, r, 2e-6 * std::fabs(r)) << label << "\n" << text;
    };
    near("Inverse chi-square(16) = ", "madwu");
    near("Inverse normal test = ", "invnormal");
    near("Logit test: t(44) = ", "logit");
    near("Modified inverse chi-square = ", "Pm");
    // W_tbar, recorded as $test with its p-value
    EXPECT_NEAR(scalar_of("$test"), ref.at(t + "_ips")[0], 0.02);
    EXPECT_NEAR(number_after(text, "W_tbar = "), ref.at(t + "_ips")[0], 0.02);
  }
}

TEST_F(PanelUrootTest, KpssGivesHadrisZ) {
  for (const char *c : {"c", "ct"}) {
    const std::string t = c;
    SCOPED_TRACE(t);
    ASSERT_EQ(0, run(std::string("kpss 0 y") + (t == "ct" ? " --trend" : "") + " --quiet\n"))
        << out();
    const double z = ref.at(t + "_hadri")[0];
    EXPECT_NEAR(scalar_of("$test"), z, 1e-9 * z);
  }
}

TEST_F(PanelUrootTest, WhatDoesNotApplyToPanelsIsRefused) {
  EXPECT_EQ(E_BADOPT, run("adf 1 y --nc\n"));
  EXPECT_TRUE(has("on panel data")) << out();
  EXPECT_EQ(E_BADOPT, run("kpss 1 y --seasonals\n"));
  // a gap inside a unit's span
  ASSERT_EQ(0, run("series z = (unit == 3 && year == 1970) ? NA : y\n")) << out();
  EXPECT_EQ(E_MISSDATA, run("adf 1 z\n"));
  EXPECT_TRUE(has("unit 3")) << out();
  // a constant unit
  ASSERT_EQ(0, run("series z = unit == 2 ? 1 : y\n")) << out();
  EXPECT_EQ(E_DATA, run("kpss 1 z\n"));
  EXPECT_TRUE(has("constant in unit 2")) << out();
}

} // namespace
