// The unit-root, cointegration and time-series commands and filters run as
// vemzocli scripts on the quarterly fixture tsa/ts.csv. Reference values are
// from R (urca, tseries, fracdiff, mFilter and formulas written out):
// tests/fixtures/tsa/reference.R, whose output is reference.out.
#include <gtest/gtest.h>

#include "tests/libvemzo/statistics/tsa_script_util.h"
#include "tests/support/test_support.h"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

ProgramRun run_tsa_script(const std::string &body) {
  return run_cli_script("tsa-script", "open " + fixture_path("tsa/ts.csv") +
                                          " --quiet\nsetobs 4 1990:1 --time-series\n" + body);
}

struct NumberCase {
  const char *tag;
  const char *command; // then $test and $pvalue are printed
  double stat, stat_tol;
  double pvalue, p_tol; // p_tol < 0: no p-value to compare
};

// Statistics agree with R to the printing precision of reference.out
// (tolerance 1e-7). ADF p-values: ours are MacKinnon's (1994) asymptotic
// surfaces, R's punitroot his 1996 ones, which differ by up to 0.004.
const NumberCase number_cases[] = {
    {"adf_nc", "adf 4 y --nc --quiet", -1.27318303, 1e-7, 0.18746375, 0.004},
    {"adf_c", "adf 4 y --c --quiet", -1.183867355, 1e-7, 0.6837979774, 0.004},
    {"adf_ct", "adf 4 y --ct --quiet", -1.996334854, 1e-7, 0.6027778703, 0.004},
    {"adf_ctt", "adf 4 y --ctt --quiet", -2.441655457, 1e-7, 0.6016287667, 0.004},
    {"adf_stationary", "adf 4 x --quiet", -3.933688242, 1e-7, 0.001806923795, 0.0005},
    {"adf_diff", "adf 2 y --difference --quiet", -6.325756975, 1e-7, 1.895480573e-08, 1e-6},
    // the order chosen by AIC and BIC (1 lag, as urca's selectlags), then the
    // test at that order on the sample it allows
    {"adf_aic", "adf 8 y --test-down=AIC --quiet", -1.516264461, 1e-7, NAN, -1},
    {"adf_bic", "adf 8 y --test-down=BIC --quiet", -1.516264461, 1e-7, NAN, -1},
    // the t-statistic rule keeps 6 lags of x and none of z
    {"adf_tstat_x", "adf 8 x --test-down=tstat --quiet", -2.502481399, 1e-7, NAN, -1},
    {"adf_tstat_z", "adf 8 z --test-down=tstat --quiet", -1.381002421, 1e-7, NAN, -1},
    // the order may be a scalar's name
    {"adf_scalar_order", "scalar k = 4\nadf k y --quiet", -1.183867355, 1e-7, NAN, -1},
    {"adf_gls", "adf 4 y --gls --quiet", -1.288629808, 1e-7, 0.182674922, 0.004},
    // the modified AIC picks 8 lags; by Perron and Qu's rule, 7
    {"adf_gls_maic", "adf 8 x --gls --test-down --quiet", -1.387567755, 1e-7, NAN, -1},
    {"adf_gls_perron_qu", "adf 8 x --gls --test-down --perron-qu --quiet", -1.565418938, 1e-7, NAN,
     -1},
    {"adf_gls_trend", "adf 4 y --gls --ct --quiet", -1.499320517, 1e-7, NAN, -1},
    {"kpss_level", "kpss 4 y --quiet", 0.8801815226, 1e-7, 0.01, 1e-12},
    {"kpss_white", "kpss 4 e --quiet", 0.3407587089, 1e-7, 0.10, 1e-12},
    {"kpss_trend", "kpss 4 y --trend --quiet", 0.3254099592, 1e-7, 0.01, 1e-12},
    {"coint", "coint 2 z y --quiet", -6.119177493, 1e-7, NAN, -1},
    {"johansen_uc", "johansen 2 y z w --quiet", 55.4712513, 1e-6, NAN, -1},
    {"johansen_rc", "johansen 2 y z w --rc --quiet", 55.66536996, 1e-6, NAN, -1},
    {"johansen_crt", "johansen 2 y z w --crt --quiet", 58.7450379, 1e-6, NAN, -1},
    {"ljung_box", "corrgm x 8 --quiet", 47.2429208, 1e-6, 1.378231207e-07, 1e-9},
    {"hurst", "hurst e", 0.7782471288, 1e-7, NAN, -1},
    {"bds", "bds 3 e --sdcrit=1.5 --quiet", -0.362949512, 1e-7, 0.7166425997, 1e-7},
    {"gph_t", "fractint x 10 --quiet", 0.241181838 / 0.1733059275, 1e-6, NAN, -1},
};

TEST(TsaScripts, StatisticsAndPvaluesMatchR) {
  std::string body;
  // tests without a p-value leave $pvalue undefined
  for (const NumberCase &c : number_cases)
    body += std::string(c.command) + "\nprintf \"" + c.tag +
            (c.p_tol >= 0 ? " %.12g %.12g\\n\", $test, $pvalue\n" : " %.12g 0\\n\", $test\n");
  ProgramRun run = run_tsa_script(body);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const NumberCase &c : number_cases) {
    double stat = NAN, pv = NAN;
    ASSERT_TRUE(tagged_numbers(run.out, c.tag, &stat, &pv)) << c.tag << "\n" << run.out;
    EXPECT_NEAR(stat, c.stat, c.stat_tol) << c.tag;
    if (c.p_tol >= 0) {
      EXPECT_NEAR(pv, c.pvalue, c.p_tol) << c.tag;
    }
  }
}

struct TextCase {
  const char *name;
  const char *body;
  std::vector<const char *> expect;
};

// Printed layouts, with the values R gives (rounded as printed).
const TextCase text_cases[] = {
    {"adf_layout",
     "adf 8 y --test-down=AIC --verbose\n",
     {"Augmented Dickey-Fuller test for y", "testing down from 8 lags, criterion AIC",
      "unit-root null hypothesis: a = 1", "test with constant", "including 1 lag of (1-L)y",
      "sample size 118", "test statistic: tau_c(1) = -1.51626", "asymptotic p-value", "d_y_1"}},
    {"adf_gls_trend_critical_values",
     "adf 4 y --gls --ct\n",
     {"Augmented Dickey-Fuller (GLS) test for y", "with constant and trend (GLS)",
      "test statistic: tau = -1.49932", "Critical values: -2.57   -2.89   -3.48"}},
    {"kpss_layout",
     "kpss 4 y\nkpss 4 e\n",
     {"KPSS test for y", "T = 120", "Lag truncation parameter = 4", "Test statistic = 0.880182",
      "Critical values:  0.347   0.463   0.574   0.739", "P-value < .01", "P-value > .10"}},
    {"coint_steps",
     "coint 2 z y\n",
     {"Step 1: testing for a unit root in z", "Step 2: testing for a unit root in y",
      "Step 3: cointegrating regression", "0.504316", "1.49371",
      "Step 4: testing for a unit root in uhat", "tau_c(2) = -6.11918"}},
    {"johansen_table",
     "johansen 2 y z w --verbose\n",
     {"Number of equations = 3", "Lag order = 2", "Estimation period: 1990:3 - 2019:4 (T = 118)",
      "Case 3: Unrestricted constant", "0.30509", "55.471", "42.949", "0.06796", "12.522", "8.305",
      "0.03510", "4.217", "beta (cointegrating vectors, normalized on the first series)",
      "-0.66868", "0.01841", "0.020816", "0.52877", "-1.0407", "2.5825"}},
    // ACF and PACF from R's acf and pacf; with Bartlett errors (lag 3 se
    // 0.1146) the third autocorrelation is no longer significant at 10%
    {"correlogram",
     "corrgm x 8\ncorrgm x 4 --bartlett --acf-only\n",
     {"Autocorrelation function for x", "    1    0.4877 ***    0.4877 ***     29.2574  [0.000]",
      "-0.0181", "0.1105", "0.1485", "using Bartlett standard errors for ACF",
      "    3    0.1866         39.8394"}},
    {"periodogram",
     "pergm x\npergm x 10 --bartlett\n",
     {"Periodogram for x", "0.764218", "0.334194", "0.900885",
      "Using Bartlett lag window, length 10", "0.541291", "0.524375", "0.498431"}},
    {"cross_correlogram",
     "xcorrgm x e 3\n",
     {"Cross-correlation function for x and e", "   -3   -0.0191", "   -2   -0.0365",
      "   -1    0.0305", "    0    0.1231", "    1    0.0204", "    2    0.0293",
      "    3   -0.0828"}},
    {"fractint_both",
     "fractint x 10 --all\n",
     {"Local Whittle Estimator", "= 0.190068 (0.158114)", "GPH test", "= 0.241182 (0.173306)"}},
    {"bds_both_dimensions", "bds 3 e\n", {"-0.2005    0.8411", "-0.3629    0.7166"}},
    // the dimension comes first, as the BDS dialog records the line
    {"bds_dialog_line",
     "bds 5 e --corr1=0.7 --boot=0\n",
     {"BDS test for e, maximum embedding dimension 5", "      5    "}},
    {"hurst_table", "hurst e\n", {"Estimated Hurst exponent = 0.778247", "120   21.5373"}},
    {"range_mean", "rmplot y\n", {"Range-mean statistics for y", "30 sub-samples of size 4"}},
    // the filters of the language against mFilter and formulas
    {"filters",
     "series c = hpfilt(y, 1600)\nseries b = bkfilt(y, 6, 32, 12)\nseries t = bwfilt(y, 3, 67)\n"
     "series f = fracdiff(y - mean(y), 0.4)\nseries s = movavg(y, 4)\n"
     "series sc = movavg(y, 5, 1)\nseries s4 = movavg(y, 4, 1)\nseries ea = movavg(y, 0.3)\nseries "
     "eb = movavg(y, 0.3, 4)\n"
     "printf \"hp %.7f %.7f %.7f\\n\", c[1], c[60], c[120]\n"
     "printf \"bk %.7f %.7f %.7f\\n\", b[13], b[60], b[108]\n"
     "printf \"bw %.7f %.7f %.7f\\n\", t[1], t[60], t[120]\n"
     "printf \"fd %.7f %.7f %.7f\\n\", f[1], f[2], f[60]\n"
     "printf \"ma %.7f %.7f %.7f %.7f\\n\", s[4], s[60], sc[3], sc[60]\n"
     "printf \"c4 %.7f %.7f\\n\", s4[3], s4[60]\n"
     "series pf = polyfit(y, 3)\nprintf \"pf %.7f %.7f %.7f\\n\", pf[1], pf[60], pf[120]\n"
     "series h1 = hpfilt(y, 1600, 1)\nsmpl 1 60\nseries h2 = hpfilt(y, 1600)\nsmpl --full\n"
     "printf \"onesided %.10f\\n\", h1[60] - h2[60]\n"
     "printf \"ema %.6f %.6f %.6f\\n\", ea[2], ea[60], eb[1]\n",
     {"hp -0.2017719 0.2568215 2.1811804", "bk 0.9752019 0.8164183 -1.5854151",
      "bw 0.3633868 2.4040004 -3.7763001", "fd -1.6095590 -1.0208894 0.4237565",
      "ma 0.5645940 1.8774365 0.8355734 2.5075580", "c4 0.7559871 2.3700248",
      "pf 2.4958379 4.4226315 -7.9402543",
      // the one-sided HP cycle at t is that of the two-sided filter on data up to t
      "onesided 0.0000000000", "ema 0.371800 1.827749 0.511720"}},
    // the filters pass a cosine at the gain their frequency response gives:
    // Butterworth (8, 67 degrees) at w = 1, 1/(1 + (tan(1/2)/tan(33.5 deg))^16)
    // = 0.9557; the HP cycle (1600) at w = 0.3, 1 - 1/(1 + 6400 (1 - cos 0.3)^2)
    // = 0.9274
    {"filter_gains",
     "nulldata 400\nseries x = cos(index)\nseries t = bwfilt(x, 8, 67)\n"
     "series x3 = cos(0.3 * index)\nseries c = hpfilt(x3, 1600)\n"
     "printf \"gains %.3f %.3f\\n\", t[200] / x[200], c[201] / x3[201]\n",
     {"gains 0.956 0.927"}},
    // a failed test leaves the dataset as it was
    {"caught_error_keeps_dataset",
     "series m = (index == 50) ? NA : y\ncatch adf 4 m\nprintf \"err %d nvars %d\\n\", $error, "
     "$nvars\n",
     {"err 58 nvars 7"}},
};

void PrintTo(const TextCase &c, std::ostream *os) {
  *os << c.name;
}

class TsaText : public ::testing::TestWithParam<TextCase> {};

TEST_P(TsaText, Output) {
  const TextCase &c = GetParam();
  ProgramRun run = run_tsa_script(c.body);
  std::string all = run.out + run.err;
  EXPECT_EQ(run.status, 0) << all;
  for (const char *e : c.expect)
    EXPECT_NE(all.find(e), std::string::npos) << "missing: " << e << "\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Commands, TsaText, ::testing::ValuesIn(text_cases),
                         [](const ::testing::TestParamInfo<TextCase> &i) {
                           return std::string(i.param.name);
                         });

// bds --matrix keeps the table (dimension, z, p) with R's tseries values
// (reference.out, tolerance 1e-7); --boot=1 keeps the statistics and draws
// the p-values from resamples: the same seed gives the same p-values, each a
// multiple of 1/1000 (999 resamples and the sample).
TEST(TsaBds, MatrixAndBootstrapPvalues) {
  ProgramRun run = run_tsa_script(
      "bds 3 e --sdcrit=1.5 --matrix=A --quiet\n"
      "printf \"asy %.10g %.10g %.10g %.10g %.10g %.10g\\n\", A[1,1], A[1,2], A[1,3], A[2,1], "
      "A[2,2], A[2,3]\n"
      "set seed 11\nbds 3 e --boot=1 --matrix=B --quiet\nscalar p1 = $pvalue\n"
      "set seed 11\nbds 3 e --boot=1 --quiet\n"
      "printf \"boot %.10g %.10g %.10g %.10g %d\\n\", B[1,2], B[2,2], B[2,3], $pvalue - p1, "
      "rows(B)\n"
      "printf \"grid %.10g %.10g\\n\", 1000 * B[1,3] - round(1000 * B[1,3]), "
      "1000 * B[2,3] - round(1000 * B[2,3])\n"
      "bds 3 e --boot=0 --quiet\nprintf \"off %.10g\\n\", $pvalue\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::istringstream in(run.out);
  std::string line;
  std::vector<double> asy, boot, grid;
  double off = NAN;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    std::vector<double> *dst = tag == "asy"    ? &asy
                               : tag == "boot" ? &boot
                               : tag == "grid" ? &grid
                                               : nullptr;
    if (tag == "off")
      ls >> off;
    for (double v; dst && ls >> v;)
      dst->push_back(v);
  }
  ASSERT_EQ(asy.size(), 6u) << run.out;
  const double want[] = {2, -0.2004591088, 0.8411215353, 3, -0.362949512, 0.7166425997};
  for (int i = 0; i < 6; i++)
    EXPECT_NEAR(asy[i], want[i], 1e-7) << i;
  ASSERT_EQ(boot.size(), 5u) << run.out;
  EXPECT_NEAR(boot[0], -0.2004591088, 1e-7);
  EXPECT_NEAR(boot[1], -0.362949512, 1e-7);
  EXPECT_GT(boot[2], 0.0);
  EXPECT_LE(boot[2], 1.0);
  EXPECT_EQ(boot[3], 0.0) << "the same seed gives the same p-value";
  EXPECT_EQ(boot[4], 2.0);
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_NEAR(grid[0], 0.0, 1e-9);
  EXPECT_NEAR(grid[1], 0.0, 1e-9);
  EXPECT_NEAR(off, 0.7166425997, 1e-7);
}

// The size and power of the bootstrap p-values by Monte Carlo on a fixed
// seed: 200 independent normal samples of 50 reject at 5% about 10 times
// (binomial 99.7% band 1 to 19) and at 10% about 20 (8 to 32); 20 samples of
// 100 products of neighbouring draws, uncorrelated but dependent, are
// rejected nearly always.
TEST(TsaBds, BootstrapSizeAndPower) {
  ProgramRun run =
      run_tsa_script("nulldata 110\nset seed 4242\nscalar r5 = 0\nscalar r10 = 0\nscalar pw = 0\n"
                     "smpl 61 110\n"
                     "loop 200 --quiet\n"
                     "  series w = normal()\n  bds 2 w --boot=1 --quiet\n"
                     "  r5 += $pvalue < 0.05\n  r10 += $pvalue < 0.10\n"
                     "endloop\n"
                     "smpl --full\n"
                     "loop 20 --quiet\n"
                     "  series u = normal()\n  series q = u * u(-1)\n  smpl 11 110\n"
                     "  bds 2 q --boot=1 --quiet\n  pw += $pvalue < 0.05\n  smpl --full\n"
                     "endloop\n"
                     "printf \"mc %d %d %d\\n\", r5, r10, pw\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  size_t at = run.out.find("\nmc ");
  ASSERT_NE(at, std::string::npos) << run.out;
  int r5 = -1, r10 = -1, pw = -1;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at, "\nmc %d %d %d", &r5, &r10, &pw), 3);
  EXPECT_GE(r5, 1);
  EXPECT_LE(r5, 19);
  EXPECT_GE(r10, 8);
  EXPECT_LE(r10, 32);
  EXPECT_GE(pw, 15);
}

struct ErrorCase {
  const char *name;
  const char *body;
  const char *message;
};

const ErrorCase error_cases[] = {
    {"constant_series", "series k = 5\nadf 4 k\n", "adf: k is a constant"},
    {"order_too_large", "adf 70 y\n", "adf: lag order 70 is too large for 120 observations"},
    {"missing_inside", "series m = (index == 50) ? NA : y\nkpss 4 m\n",
     "kpss: m has missing values inside the sample"},
    // on panel data each unit is tested: here every unit has two periods
    {"panel_short_units", "setobs 2 1:1 --stacked-time-series\nadf 2 y\n",
     "adf: too few observations of y in unit 1 (2; at least 6 are needed)"},
    {"unknown_criterion", "adf 4 y --test-down=HQ\n", "adf --test-down: unknown criterion 'HQ'"},
    {"perron_qu_alone", "adf 4 y --gls --perron-qu\n",
     "adf --perron-qu: this goes with --gls and --test-down"},
    {"gls_with_nc", "adf 4 y --gls --nc\n", "adf --gls: only the constant"},
    {"seasonals_on_undated", "nulldata 50\nseries r = normal()\nadf 2 r --seasonals\n",
     "adf --seasonals: the data have no seasons (annual or undated)"},
    {"coint_one_series", "coint 2 y\n", "coint: at least two series are needed"},
    {"johansen_order", "johansen 0 y z\n", "johansen: the lag order must be at least 1"},
    {"johansen_two_cases", "johansen 2 y z --rc --ct\n", "johansen: choose one of"},
    {"plot_file_type", "corrgm y 8 --output=acf.xyz\n", "the file type is not known"},
    // two series would overwrite each other's plot in the one file
    {"plot_file_two_series", "pergm x y --output=s.png\n",
     "pergm --output: a plot file takes one series, not 2"},
    {"corrgm_order", "corrgm y 120\n", "corrgm: lag order 120 is too large"},
    {"pergm_width_without_window", "pergm y 10\n", "pergm: a window length is given only"},
    {"levinlin_time_series", "levinlin 2 y\n", "levinlin: this test needs panel data"},
    {"bds_boot_value", "bds 3 e --boot=99\n",
     "bds --boot: give 0 (asymptotic p-values) or 1 (bootstrap), not '99'"},
    {"bds_matrix_name", "bds 3 e --matrix=2x\n", "bds --matrix: '2x' is not a valid name"},
    {"bds_matrix_two_series", "bds 3 e x --matrix=B\n",
     "bds --matrix: the matrix takes one series, not 2"},
    {"fractint_order", "fractint x 80\n", "fractint: the number of frequencies must be 3 to 60"},
};

void PrintTo(const ErrorCase &c, std::ostream *os) {
  *os << c.name;
}

class TsaErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(TsaErrors, ClearMessage) {
  const ErrorCase &c = GetParam();
  ProgramRun run = run_tsa_script(c.body);
  std::string all = run.out + run.err;
  EXPECT_NE(all.find(c.message), std::string::npos) << all;
  EXPECT_NE(run.status, 0) << all;
}

INSTANTIATE_TEST_SUITE_P(Commands, TsaErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<ErrorCase> &i) {
                           return std::string(i.param.name);
                         });

// The data blocks of a plot file, in order: each the (x, y) rows up to its
// closing "e" line (rows of bands keep their first two columns).
std::vector<std::vector<std::pair<double, double>>> plot_blocks(const std::string &path) {
  std::vector<std::vector<std::pair<double, double>>> out;
  std::ifstream in(path);
  std::string line;
  // after "plot": the element lines (continued by a backslash), then the data
  enum { SETTINGS, ELEMENTS, DATA } at = SETTINGS;
  std::vector<std::pair<double, double>> block;
  while (std::getline(in, line)) {
    if (line.rfind("plot ", 0) == 0) {
      at = ELEMENTS;
      continue;
    }
    if (at == ELEMENTS) {
      if (line.empty() || line.back() != '\\')
        at = DATA;
      continue;
    }
    if (at != DATA || line.empty())
      continue;
    if (line.rfind("set ", 0) == 0 || line.rfind("unset", 0) == 0) {
      at = SETTINGS;
      continue;
    }
    if (line == "e") {
      out.push_back(block);
      block.clear();
      continue;
    }
    char *end = nullptr;
    double x = std::strtod(line.c_str(), &end);
    double y = std::strtod(end, nullptr);
    block.push_back({x, y});
  }
  return out;
}

void expect_ys(const std::vector<std::pair<double, double>> &block, const std::vector<double> &want,
               double tol, const char *what) {
  ASSERT_GE(block.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(block[i].second, want[i], tol) << what << " row " << i;
}

// The plots of the time-series statistics: each renders through gnuplot, and
// its data blocks hold the values R gives (reference.out; tolerance 1e-8
// against numbers printed to ten digits).
TEST(TsaPlots, RenderAndHoldThePlottedValues) {
  std::string dir = make_test_dir("tsa-plots");
  const char *cmds[][2] = {
      {"acf", "corrgm x 8"},    {"bartlett", "corrgm x 4 --bartlett --acf-only"},
      {"pergm", "pergm x"},     {"pergm_bartlett", "pergm x 10 --bartlett --degrees"},
      {"xcf", "xcorrgm x e 3"}, {"hurst", "hurst e"},
      {"rmplot", "rmplot y"}};
  std::string body;
  for (const auto &c : cmds)
    for (const char *ext : {".gp", ".png"})
      body += std::string(c[1]) + " --output=" + dir + "/" + c[0] + ext + "\n";
  ProgramRun run = run_tsa_script(body);
  std::string all = run.out + run.err;
  ASSERT_EQ(run.status, 0) << all;
  EXPECT_EQ(all.find("gnuplot: "), std::string::npos) << all;
  for (const auto &c : cmds) {
    std::string png;
    ASSERT_TRUE(read_text_file(dir + "/" + c[0] + ".png", png)) << c[0];
    EXPECT_EQ(png.substr(0, 4), "\x89PNG") << c[0];
    EXPECT_NE(all.find("wrote " + dir + "/" + c[0] + ".png\n"), std::string::npos) << c[0];
  }

  // ACF and PACF panels, each an impulse block with 1.96/sqrt(120) bounds
  auto acf = plot_blocks(dir + "/acf.gp");
  ASSERT_EQ(acf.size(), 2u);
  expect_ys(acf[0],
            {0.4876641695, 0.2240183611, 0.1865760908, 0.1360289211, 0.05275406721, 0.02548607858,
             0.1321160279, 0.134625772},
            1e-8, "acf");
  expect_ys(acf[1],
            {0.4876641695, -0.01810322357, 0.1104832844, 0.007290631159, -0.03843300599,
             0.002551937927, 0.1485056184, 0.01737379233},
            1e-8, "pacf");
  EXPECT_EQ(acf[0][7].first, 8);
  std::string text;
  ASSERT_TRUE(read_text_file(dir + "/acf.gp", text));
  EXPECT_NE(text.find("0.1789227" /* 1.96 / sqrt(120) */), std::string::npos) << text;
  // Bartlett bounds widen with the lag: +-1.96 se, se at lag 3 from R
  auto bart = plot_blocks(dir + "/bartlett.gp");
  ASSERT_EQ(bart.size(), 3u); // ACF, upper and lower bound; no PACF
  EXPECT_NEAR(bart[1][2].second, 1.96 * 0.1146007976, 1e-8);
  EXPECT_NEAR(bart[2][2].second, -1.96 * 0.1146007976, 1e-8);
  EXPECT_NEAR(bart[1][0].second, 1.96 / std::sqrt(120.0), 1e-12);

  // periodogram against the scaled frequency; with --degrees in degrees
  auto pg = plot_blocks(dir + "/pergm.gp");
  ASSERT_EQ(pg.size(), 1u);
  EXPECT_EQ(pg[0].size(), 60u);
  expect_ys(pg[0], {0.7642184143, 0.3341936098, 0.9008850569}, 1e-8, "pergm");
  EXPECT_EQ(pg[0][2].first, 3);
  auto pb = plot_blocks(dir + "/pergm_bartlett.gp");
  ASSERT_EQ(pb.size(), 1u);
  expect_ys(pb[0], {0.5412911109, 0.5243750377, 0.4984312224}, 1e-8, "pergm bartlett");
  EXPECT_NEAR(pb[0][0].first, 3.0, 1e-12); // 360 / 120

  // cross-correlations at lags -3 to 3
  auto xcf = plot_blocks(dir + "/xcf.gp");
  ASSERT_EQ(xcf.size(), 1u);
  expect_ys(xcf[0],
            {-0.01908087963, -0.03652749593, 0.0304782538, 0.1231332223, 0.02043171233,
             0.0292998631, -0.08282943228},
            1e-8, "xcf");
  EXPECT_EQ(xcf[0].front().first, -3);

  // Hurst: log2 sizes from 120 down, and the fitted line R's regression gives
  auto hu = plot_blocks(dir + "/hurst.gp");
  ASSERT_EQ(hu.size(), 2u);
  ASSERT_FALSE(hu[0].empty());
  EXPECT_NEAR(hu[0][0].first, std::log2(120.0), 1e-12);
  EXPECT_NEAR(hu[0][0].second, std::log2(21.5373), 1e-5); // RS(avg) as printed
  for (const auto &[x, y] : hu[1])
    EXPECT_NEAR(y, -1.016579656 + 0.7782471288 * x, 1e-8);

  // range-mean: one point per sub-sample as printed, and the line of the printed slope
  auto rm = plot_blocks(dir + "/rmplot.gp");
  ASSERT_EQ(rm.size(), 2u);
  ASSERT_EQ(rm[0].size(), 30u);
  ProgramRun table = run_tsa_script("rmplot y\n");
  std::istringstream in(table.out);
  std::string line;
  std::vector<std::pair<double, double>> printed; // (mean, range)
  double slope = NAN;
  while (std::getline(in, line)) {
    double r, m;
    char a[32], b[32];
    if (std::sscanf(line.c_str(), "%31s - %31s %lf %lf", a, b, &r, &m) == 4)
      printed.push_back({m, r});
    std::sscanf(line.c_str(), "slope of range against mean = %lf", &slope);
  }
  ASSERT_EQ(printed.size(), 30u) << table.out;
  for (size_t i = 0; i < printed.size(); i++) {
    EXPECT_NEAR(rm[0][i].first, printed[i].first, 1e-4 * std::fabs(printed[i].first) + 1e-12);
    EXPECT_NEAR(rm[0][i].second, printed[i].second, 1e-4 * std::fabs(printed[i].second) + 1e-12);
  }
  double fit_slope = (rm[1][1].second - rm[1][0].second) / (rm[1][1].first - rm[1][0].first);
  EXPECT_NEAR(fit_slope, slope, 1e-5 * std::fabs(slope));
}

} // namespace
