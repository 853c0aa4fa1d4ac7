// The plots of the tests on models and of forecasts (cusum, qlrtest,
// leverage, fcast with --plot or --output): each renders through gnuplot,
// and the data blocks of the command files hold the values of the test,
// checked against the reference values of tests/fixtures/models/modeltests
// (expected.R, expected.txt).
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include <vemzo/errors.h>

#include "tests/libvemzo/models/model_exec_fixture.h"
#include "tests/support/test_support.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// The inline data blocks of a plot file, in the order of the plot's
// elements: each row a line of numbers ("?" read as NaN), up to "e".
std::vector<Rows> data_blocks(const std::string &text) {
  std::vector<Rows> blocks;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    const bool numeric =
        !line.empty() && (g_ascii_isdigit(line[0]) || line[0] == '-' || line[0] == '?');
    if (line == "e") {
      inside = false;
      continue;
    }
    if (!numeric) {
      continue;
    }
    // a row is numbers only: "0 title ..." of a reference line is not one
    std::vector<double> row;
    std::istringstream ws(line.substr(0, line.find('#')));
    bool ok = true;
    for (std::string w; ok && ws >> w;) {
      char *end = nullptr;
      row.push_back(w == "?" ? NAN : std::strtod(w.c_str(), &end));
      ok = w == "?" || *end == '\0';
    }
    if (!ok) {
      continue;
    }
    if (!inside) {
      blocks.emplace_back();
      inside = true;
    }
    blocks.back().push_back(row);
  }
  return blocks;
}

class ModelTestPlotsTest : public ModelExecTest {
protected:
  void SetUp() override {
    ModelExecTest::SetUp();
    dir = make_test_dir("modeltest_plots");
    ASSERT_EQ(run("open \"" + fixture_path("models/modeltests/mtdata.csv") +
                  "\" --quiet\nsetobs 4 1990:1 --time-series\n"),
              0)
        << vemzo_errmsg_get();
  }
  void ols() { ASSERT_EQ(run("ols y 0 x1 x2 --quiet\n"), 0) << vemzo_errmsg_get(); }
  // Runs the command with --output=NAME in the test folder and returns the
  // data blocks of the plot file it wrote.
  std::vector<Rows> plot(const std::string &command, const std::string &name) {
    const std::string path = dir + "/" + name;
    EXPECT_EQ(run(command + " --output=" + path + "\n"), 0) << command << ": " << out();
    EXPECT_NE(out().find("wrote " + path + "\n"), std::string::npos) << out();
    std::string text;
    EXPECT_TRUE(read_text_file(path, text)) << path;
    return data_blocks(text);
  }
  std::string dir;
};

// CUSUM: 64 observations less 3 coefficients give 61 recursive residuals
// from 1990:4; the band is +/- 0.948 (sqrt(m) + 2 r / sqrt(m)) of Brown,
// Durbin and Evans. CUSUMSQ ends at 1 and strays furthest from r/m by the
// largest deviation R computes, with the band 1.358 sqrt(2/m) around r/m.
TEST_F(ModelTestPlotsTest, CusumPlotsHoldThePathAndItsBand) {
  ols();
  const double m = 61;
  auto b = plot("cusum --quiet", "cusum.gp");
  ASSERT_EQ(b.size(), 2u); // the band, then the path
  ASSERT_EQ(b[0].size(), 61u);
  ASSERT_EQ(b[1].size(), 61u);
  EXPECT_DOUBLE_EQ(b[1].front()[0], 1990.75);
  EXPECT_DOUBLE_EQ(b[1].back()[0], 2005.75);
  EXPECT_NEAR(b[1].back()[1], 53.7242747355952, 1e-8);
  EXPECT_NEAR(b[0].front()[1], -0.948 * (std::sqrt(m) + 2 / std::sqrt(m)), 1e-12);
  EXPECT_NEAR(b[0].back()[2], 0.948 * 3 * std::sqrt(m), 1e-12);

  b = plot("cusum --squares --quiet", "cusumsq.gp");
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(b[1].size(), 61u);
  EXPECT_NEAR(b[1].back()[1], 1.0, 1e-12);
  double dmax = 0;
  for (size_t r = 0; r < b[1].size(); r++) {
    dmax = std::max(dmax, std::fabs(b[1][r][1] - (r + 1) / m));
    EXPECT_NEAR(b[0][r][2] - b[0][r][1], 2 * 1.358 * std::sqrt(2 / m), 1e-12) << r;
  }
  EXPECT_NEAR(dmax, 0.454338405598087, 1e-8);
}

// QLR: the Chow F of every break date over the trimmed range, largest at
// 2000:1 with R's Chow F there, and the line of the 5 per cent critical
// value: Andrews' (1993) table gives 14.15 for the sup-Wald statistic with
// three restrictions and 15 per cent trimming, i.e. F = 14.15 / 3 (the
// asymptotic approximation agrees to a few per cent).
TEST_F(ModelTestPlotsTest, QlrPlotHoldsTheChowSeriesAndTheCriticalLine) {
  ols();
  const std::string path = dir + "/qlr.gp";
  auto b = plot("qlrtest --quiet", "qlr.gp");
  ASSERT_EQ(b.size(), 1u);
  // break dates after 9 to 55 observations (trimming floor(0.15 * 64) = 9)
  ASSERT_EQ(b[0].size(), 47u);
  size_t imax = 0;
  for (size_t i = 0; i < b[0].size(); i++) {
    imax = b[0][i][1] > b[0][imax][1] ? i : imax;
  }
  EXPECT_DOUBLE_EQ(b[0][imax][0], 2000.0);
  EXPECT_NEAR(b[0][imax][1], 82.2208746951367, 1e-8);
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  const size_t p = text.find(" title \"5% QLR critical value\"");
  ASSERT_NE(p, std::string::npos) << text;
  const size_t s = text.rfind('\n', p) + 1;
  const double crit = std::strtod(text.c_str() + s, nullptr);
  EXPECT_NEAR(crit, 14.15 / 3, 0.03 * 14.15 / 3) << text;
}

// Leverage and influence, one panel each, over the model's observations;
// the leverage values are R's hatvalues.
TEST_F(ModelTestPlotsTest, LeveragePlotHoldsTheHatValues) {
  ols();
  auto b = plot("leverage --quiet", "lev.gp");
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(b[0].size(), 64u);
  ASSERT_EQ(b[1].size(), 64u);
  EXPECT_DOUBLE_EQ(b[0].front()[0], 1990.0);
  EXPECT_NEAR(b[0].front()[1], 0.0873269557645043, 1e-12);
  EXPECT_NEAR(b[0].back()[1], 0.0887601823283172, 1e-12);
  // influence u h / (1 - h) with the residual of the model
  const Model *pmod = get_last_model();
  for (int t : {0, 40, 63}) {
    const double h = b[0][t][1];
    EXPECT_NEAR(b[1][t][1], pmod->uhat[t] * h / (1 - h), 1e-12) << t;
  }
}

// The forecast of the model estimated on 1990:1-2003:4 over 2004:1-2005:4:
// the interval is the forecast +/- t(53, 0.025) times its standard error
// (R's predict), then the actual values and the forecast.
TEST_F(ModelTestPlotsTest, ForecastPlotHoldsTheForecastAndItsInterval) {
  ASSERT_EQ(run("smpl 1990:1 2003:4\nols y 0 x1 x2 --quiet\nsmpl --full\n"), 0) << out();
  auto b = plot("fcast 2004:1 2005:4 --quiet", "fcast.gp");
  ASSERT_EQ(b.size(), 3u);
  for (const Rows &r : b) {
    ASSERT_EQ(r.size(), 8u);
  }
  const double tc = 2.00574599384845; // qt(0.975, 53)
  const struct {
    int row;
    double f, se;
  } want[] = {{0, 13.2036149458327, 2.365365862885}, {7, 13.1931736416734, 2.40876712193728}};
  for (const auto &w : want) {
    EXPECT_NEAR(b[2][w.row][1], w.f, 1e-9) << w.row;
    EXPECT_NEAR(b[0][w.row][1], w.f - tc * w.se, 1e-8) << w.row;
    EXPECT_NEAR(b[0][w.row][2], w.f + tc * w.se, 1e-8) << w.row;
  }
  EXPECT_DOUBLE_EQ(b[2][0][0], 2004.0);
  const int y = current_series_index(dset, "y");
  EXPECT_DOUBLE_EQ(b[1][0][1], dset->values[y][56]);
  EXPECT_DOUBLE_EQ(b[1][7][1], dset->values[y][63]);
}

// Every plot renders to PNG through gnuplot without an error; a plot that
// cannot be written is an error naming why.
TEST_F(ModelTestPlotsTest, PlotsRenderAndBadOutputIsAnError) {
  ols();
  const char *commands[] = {"cusum --quiet", "cusum --squares --quiet", "qlrtest --quiet",
                            "leverage --quiet", "fcast 2004:1 2005:4 --quiet"};
  int i = 0;
  for (const char *c : commands) {
    const std::string path = dir + "/p" + std::to_string(i++) + ".png";
    ASSERT_EQ(run(std::string(c) + " --plot=" + path + "\n"), 0) << c << ": " << out();
    std::string bytes;
    ASSERT_TRUE(read_text_file(path, bytes)) << c;
    EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << c;
  }
  for (const char *c : commands) {
    EXPECT_NE(run(std::string(c) + " --output=/no/such/folder/a.png\n"), 0) << c;
    EXPECT_NE(out().find("the folder does not exist"), std::string::npos) << c << ": " << out();
  }
}

} // namespace
