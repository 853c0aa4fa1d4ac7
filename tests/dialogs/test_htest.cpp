// The test-statistic calculator and the nonparametric tests window: the
// working each test page prints, the sampling-distribution plot file, the
// series boxes, and the windows opened from their menu actions and run page
// by page under Xvfb, with the printed figures checked against R.
#include "commands/cmdstack.h"
#include "commands/library.h"
#include "dialogs/calculator.h"
#include "dialogs/htest.h"
#include "models/session.h"
#include "plots/plotwin.h"
#include "tests/core/dialog_driver.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "vemzo/errors.h"
#include "tests/support/window_lookup.h"
#include "core/vemzo.h"
#include "windows/viewers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/paths.h"
#include "vemzo/plot.h"
#include "vemzo/print.h"

namespace {

// ---- the pages' working (no window) -------------------------------------------------

struct GoldenCase {
  // Label printed by SCOPED_TRACE when a case fails, since the cases run in a loop and would
  // otherwise look alike.
  const char *what;
  // The same input goes straight to htest_compute and, through type_case, into the entries of the
  // calculator page, so one case covers both the arithmetic and the window.
  HTestInput in;
  // The whole report, compared for equality: blank lines, the space before " n =" and the number
  // of printed digits all count.
  const char *text;
  // The HT_GRAPH_ kind expected in the result, which says what sampling distribution would be
  // plotted for the statistic.
  int graph;
};

// Builds an input from the values in the order of the page's entries; for HT_MEAN that is mean,
// sd, n and hypothesised mean. The list must not be longer than in.x, as no bound is checked. The
// flag is the page's option: on HT_MEAN, 1 takes the sd as the population's and gives z instead of
// t; on HT_TWO_MEANS, 1 pools the variances.
HTestInput input(int page, std::vector<double> x, int flag = 0) {
  HTestInput in;
  in.page = page;
  for (size_t i = 0; i < x.size(); i++)
    in.x[i] = x[i];
  in.flag = flag;
  return in;
}

// The expected texts were written out by R (sprintf with the same formats,
// pnorm, pt, pchisq, pf and qt), not by this program.
const std::vector<GoldenCase> &golden_cases() {
  // The list is built once and handed out by reference. Other tests pick cases by position, [0]
  // for the mean with population sd and [8] for the two variances, so new cases belong at the end.
  // Two standard errors traced: pooled, (15 * 4 + 19 * 9)/34 = 6.794, times 1/16 + 1/20 gives
  // 0.7643, whose root is 0.874264 with 16 + 20 - 2 = 34 degrees of freedom; separate, 4/16 + 9/20
  // = 0.7, whose root is 0.83666, and the approximate degrees of freedom, 33.05, are printed as
  // 33.
  static const std::vector<GoldenCase> cases = {
      {"mean, population sd", input(HT_MEAN, {10, 2, 16, 9}, 1),
       "Null hypothesis: population mean = 9\nSample size: n = 16\n"
       "Sample mean = 10, std. deviation = 2\nTest statistic: z = (10 - 9)/0.5 = 2\n"
       "Two-tailed p-value = 0.0455\n(one-tailed = 0.02275)\n",
       HT_GRAPH_NORMAL},
      {"mean, t", input(HT_MEAN, {10, 2, 16, 9}, 0),
       "Null hypothesis: population mean = 9\nSample size: n = 16\n"
       "Sample mean = 10, std. deviation = 2\nTest statistic: t(15) = (10 - 9)/0.5 = 2\n"
       "Two-tailed p-value = 0.06395\n(one-tailed = 0.03197)\n",
       HT_GRAPH_T},
      // the lower tail is above one half: twice it would exceed 1
      {"variance below the hypothesis", input(HT_VARIANCE, {0.9, 2, 1}),
       "Null hypothesis: population variance = 1\nSample size: n = 2\nSample variance = 0.9\n"
       "Test statistic: chi-square(1) = 1 * 0.9/1 = 0.9\n"
       "Two-tailed p-value = 0.6856\n(one-tailed = 0.6572)\n",
       HT_GRAPH_CHISQ},
      {"variance above the hypothesis", input(HT_VARIANCE, {3, 20, 2}),
       "Null hypothesis: population variance = 2\nSample size: n = 20\nSample variance = 3\n"
       "Test statistic: chi-square(19) = 19 * 3/2 = 28.5\n"
       "Two-tailed p-value = 0.1485\n(one-tailed = 0.07427)\n",
       HT_GRAPH_CHISQ},
      {"proportion", input(HT_PROPORTION, {0.6, 50, 0.5}),
       "Null hypothesis: population proportion = 0.5\nSample size: n = 50\n"
       "Sample proportion = 0.6\nTest statistic: z = (0.6 - 0.5)/0.0707107 = 1.41421\n"
       "Two-tailed p-value = 0.1573\n(one-tailed = 0.07865)\n",
       HT_GRAPH_NORMAL},
      {"two means, pooled, negative difference", input(HT_TWO_MEANS, {10, 2, 16, 9, 3, 20, -1}, 1),
       "Null hypothesis: Difference of means = -1\n\n"
       "Sample 1:\n n = 16, mean = 10, s.d. = 2\n standard error of mean = 0.5\n"
       " 95% confidence interval for mean: 8.93428 to 11.0657\n\n"
       "Sample 2:\n n = 20, mean = 9, s.d. = 3\n standard error of mean = 0.67082\n"
       " 95% confidence interval for mean: 7.59596 to 10.404\n\n"
       "Test statistic: t(34) = [(10 - 9) - (-1)]/0.874264 = 2.28764\n"
       "Two-tailed p-value = 0.0285\n(one-tailed = 0.01425)\n",
       HT_GRAPH_T},
      {"two means, separate sds", input(HT_TWO_MEANS, {10, 2, 16, 9, 3, 20, 0}, 0),
       "Null hypothesis: Difference of means = 0\n\n"
       "Sample 1:\n n = 16, mean = 10, s.d. = 2\n standard error of mean = 0.5\n"
       " 95% confidence interval for mean: 8.93428 to 11.0657\n\n"
       "Sample 2:\n n = 20, mean = 9, s.d. = 3\n standard error of mean = 0.67082\n"
       " 95% confidence interval for mean: 7.59596 to 10.404\n\n"
       "Test statistic: t(33) = (10 - 9)/0.83666 = 1.19523\n"
       "Two-tailed p-value = 0.2405\n(one-tailed = 0.1203)\n",
       HT_GRAPH_NORMAL},
      {"two means, positive difference", input(HT_TWO_MEANS, {10, 2, 16, 9, 3, 20, 0.5}, 1),
       "Null hypothesis: Difference of means = 0.5\n\n"
       "Sample 1:\n n = 16, mean = 10, s.d. = 2\n standard error of mean = 0.5\n"
       " 95% confidence interval for mean: 8.93428 to 11.0657\n\n"
       "Sample 2:\n n = 20, mean = 9, s.d. = 3\n standard error of mean = 0.67082\n"
       " 95% confidence interval for mean: 7.59596 to 10.404\n\n"
       "Test statistic: t(34) = (10 - 9 - 0.5)/0.874264 = 0.571909\n"
       "Two-tailed p-value = 0.5711\n(one-tailed = 0.2856)\n",
       HT_GRAPH_T},
      // the second variance is the larger: it goes on top with its df first
      {"two variances, second larger", input(HT_TWO_VARIANCES, {1, 10, 4, 15}),
       "Null hypothesis: The population variances are equal\n"
       "Sample 1:\n n = 10, variance = 1\nSample 2:\n n = 15, variance = 4\n"
       "Test statistic: F(14, 9) = 4\n"
       "Two-tailed p-value = 0.04235\n(one-tailed = 0.02117)\n",
       HT_GRAPH_F},
      // the upper tail of F(100, 1) at 1.1 is above one half
      {"two variances, upper tail above one half", input(HT_TWO_VARIANCES, {1.1, 101, 1, 2}),
       "Null hypothesis: The population variances are equal\n"
       "Sample 1:\n n = 101, variance = 1.1\nSample 2:\n n = 2, variance = 1\n"
       "Test statistic: F(100, 1) = 1.1\n"
       "Two-tailed p-value = 0.6853\n(one-tailed = 0.6573)\n",
       HT_GRAPH_F},
      {"two proportions", input(HT_TWO_PROPORTIONS, {0.6, 50, 0.45, 60}),
       "Null hypothesis: the population proportions are equal\n\n"
       "Sample 1:\n n = 50, proportion = 0.6\n\nSample 2:\n n = 60, proportion = 0.45\n\n"
       "Test statistic: z = (0.6 - 0.45) / 0.0956794 = 1.56774\n"
       "Two-tailed p-value = 0.1169\n(one-tailed = 0.05847)\n",
       HT_GRAPH_NORMAL},
  };
  return cases;
}

// Runs htest_compute with a printer that writes to memory and returns what it printed; the return
// code and the statistic for the graph come back through ret and res. An empty string therefore
// means that the test was refused before it printed anything.
std::string computed_text(const HTestInput &in, int *ret, HTestResult *res) {
  int err = 0;
  // The check has to be an EXPECT, because gtest's ASSERT macros return without a value and so
  // cannot stand in a function that returns a string.
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  EXPECT_NE(prn, nullptr);
  *ret = htest_compute(in, prn, res);
  // The text is copied into a string before the printer is destroyed, so the result does not
  // depend on the printer's buffer.
  std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  return text;
}

TEST(HTestWorking, EachPagePrintsItsWorkingAndPValues) {
  for (const GoldenCase &c : golden_cases()) {
    SCOPED_TRACE(c.what);
    int ret = -1;
    HTestResult res;
    EXPECT_EQ(computed_text(c.in, &ret, &res), c.text);
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(res.graph, c.graph);
  }
}

// The graph is drawn from res alone, so the statistic and the degrees of freedom must arrive there
// in the order the plot needs. For variances 1 (n = 10) and 4 (n = 15) the larger goes on top: F =
// 4/1 with 14 and then 9 degrees of freedom.
TEST(HTestWorking, GraphCarriesTheStatisticAndItsDegreesOfFreedom) {
  int ret = 0;
  HTestResult res;
  computed_text(input(HT_TWO_VARIANCES, {1, 10, 4, 15}), &ret, &res);
  EXPECT_DOUBLE_EQ(res.stat, 4);
  EXPECT_EQ(res.params[0], 14);
  EXPECT_EQ(res.params[1], 9);
  computed_text(input(HT_TWO_MEANS, {10, 2, 16, 9, 3, 20, -1}, 1), &ret, &res);
  EXPECT_EQ(res.params[0], 34);
  // The expected value, 2/0.874264, is written to six figures here, hence a tolerance instead of
  // an exact comparison.
  EXPECT_NEAR(res.stat, 2.28764, 1e-5);
}

TEST(HTestWorking, ProportionTestNeedsTheNormalApproximation) {
  // n p0 = 4 < 5 (whatever the sample proportion), then n (1 - p0) = 4 < 5
  for (auto x : {std::vector<double>{0.5, 20, 0.2}, std::vector<double>{0.5, 20, 0.8}}) {
    int ret = 0;
    HTestResult res;
    EXPECT_EQ(computed_text(input(HT_PROPORTION, x), &ret, &res), "");
    // This refusal is reported as 1 and prints nothing; the calculator window turns it into the
    // message about the normal sampling distribution. A sample that is too small is reported as
    // E_TOOFEW instead.
    EXPECT_EQ(ret, 1);
  }
  int ret = 0;
  HTestResult res;
  // The boundary case: 25 * 0.2 = 5 and 25 * 0.8 = 20, so both expected counts reach 5 and the
  // test runs.
  computed_text(input(HT_PROPORTION, {0.5, 25, 0.2}), &ret, &res);
  EXPECT_EQ(ret, 0) << "n p0 = 5 is enough";
}

TEST(HTestWorking, TestsOnASampleVarianceNeedTwoObservations) {
  // With one observation there are no degrees of freedom: refused, nothing
  // printed, rather than a report of NaN p-values.
  const struct {
    const char *what;
    HTestInput in;
    // The return code. Where it is 0 the report is also searched for "nan"; otherwise it must be
    // empty. The z test accepts a single observation because its sd is given and not estimated, so
    // no n - 1 enters; two variances from two observations each still leave F(1, 1).
    int expected;
  } cases[] = {
      {"t test of a mean", input(HT_MEAN, {10, 2, 1, 9}), E_TOOFEW},
      {"z test of a mean", input(HT_MEAN, {10, 2, 1, 9}, 1), 0},
      {"variance", input(HT_VARIANCE, {4, 1, 2}), E_TOOFEW},
      {"two means, first sample", input(HT_TWO_MEANS, {10, 2, 1, 9, 3, 20, 0}), E_TOOFEW},
      {"two means, second sample", input(HT_TWO_MEANS, {10, 2, 16, 9, 3, 1, 0}, 1), E_TOOFEW},
      {"two variances", input(HT_TWO_VARIANCES, {1, 10, 4, 1}), E_TOOFEW},
      {"two variances of two each", input(HT_TWO_VARIANCES, {1, 2, 4, 2}), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int ret = -1;
    HTestResult res;
    const std::string text = computed_text(c.in, &ret, &res);
    EXPECT_EQ(ret, c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    }
  }
}

// ---- the plot file ------------------------------------------------------------------

std::string graph_text(int kind, double stat, std::vector<double> params, int *ret) {
  // Has write_htest_graph write its plot commands to a temporary file and reads them back as one
  // string. The file disappears when it is closed. The params must hold as many values as the kind
  // reads: one for t and chi-square, two for the normal.
  FILE *fp = tmpfile();
  EXPECT_NE(fp, nullptr);
  *ret = write_htest_graph(fp, kind, stat, params.data());
  std::string text;
  // C requires a reposition between writing to a stream and reading from it; this also moves back
  // to the start of what was written.
  rewind(fp);
  char buf[512];
  // A line longer than the buffer arrives in pieces, which the appending joins again, so the
  // buffer size does not limit the text.
  while (fgets(buf, sizeof buf, fp) != nullptr)
    text += buf;
  fclose(fp);
  return text;
}

// The x range widens with the size of the statistic and stays symmetric: 5 gives 5.5 on both
// sides, while -2 gives 3.5 and not 2.5, so a small statistic still leaves the curve's tails in
// view. The marker is a single impulse of height 0.25, half of the y range. The "literal lines"
// count covers the lines from the comment naming the distribution to the last function definition:
// four for t, two for the normal. It has to change whenever a definition line is added or removed.
TEST(HTestGraph, NormalAndTRangesFollowTheStatistic) {
  struct {
    int kind;
    double stat;
    std::vector<double> params;
    const char *text;
  } cases[] = {
      {HT_GRAPH_T,
       5,
       {15},
       "set xrange [-5.500:5.500]\nset yrange [0:.50]\nset xlabel \"Standard errors\"\n"
       "# literal lines = 4\n# t(15)\ndf=15.0\n"
       "Binv(p,q)=exp(lgamma(p+q)-lgamma(p)-lgamma(q))\n"
       "stud(x,m)=Binv(0.5*m,0.5)/sqrt(m)*(1.0+(x*x)/m)**(-0.5*(m+1.0))\n"
       "plot \\\nstud(x,df) title \"t(15) sampling distribution\" w lines , \\\n"
       "'-' title \"test statistic\" w impulses\n5 0.25\ne\n"},
      {HT_GRAPH_NORMAL,
       -2,
       {0, 1},
       "set xrange [-3.500:3.500]\nset yrange [0:.50]\nset xlabel \"Standard errors\"\n"
       "# literal lines = 2\n# N(0,1)\nnormal(x)=1/(sqrt(2*pi))*exp(-(x)**2/2)\n"
       "plot \\\nnormal(x) title \"Gaussian sampling distribution\" w lines , \\\n"
       "'-' title \"test statistic\" w impulses\n-2 0.25\ne\n"},
  };
  for (const auto &c : cases) {
    int ret = 1;
    EXPECT_EQ(graph_text(c.kind, c.stat, c.params, &ret), c.text);
    EXPECT_EQ(ret, 0);
  }
}

// Runs the two values on either side of the switch: 69 degrees of freedom must still plot chi, 70
// must plot bigchi.
TEST(HTestGraph, ChiSquareSwitchesToItsLogFormAbove69) {
  for (int df : {69, 70}) {
    int ret = 1;
    std::string text = graph_text(HT_GRAPH_CHISQ, 50, {double(df)}, &ret);
    ASSERT_EQ(ret, 0);
    const bool big = df > 69;
    // For 70 the first line that begins with bigchi must be its definition, which puts it ahead of
    // the plot command that uses it; gnuplot needs a function defined before it is plotted. For 69
    // the definition must not appear at all.
    EXPECT_EQ(text.find("\nbigchi(x,m)="), big ? text.find("\nbigchi") : std::string::npos) << text;
    EXPECT_NE(text.find(big ? "plot \\\nbigchi(x,df) title \"Chi-square(70) sampling"
                            : "plot \\\nchi(x,df) title \"Chi-square(69) sampling"),
              std::string::npos)
        << text;
    // Three literal lines here: the comment, the df assignment and the one density function in
    // use.
    EXPECT_NE(text.find("# literal lines = 3\n# chi-square(" + std::to_string(df) +
                        ")\ndf=" + std::to_string(df) + ".0\n"),
              std::string::npos)
        << text;
  }
}

// ---- R run by the tests -------------------------------------------------------------

// Runs an R script; its "TAG: value" lines by tag. Empty (the test then
// skips) when Rscript is not installed.
std::map<std::string, double> r_values(const std::string &script) {
  // Callers test the map with empty() and skip. They then read it with operator[], which yields 0
  // for a tag that is absent, so the tag in the script's format string and the key in the test
  // must be spelled alike.
  if (!have_program("Rscript"))
    return {};
  const std::string dir = make_test_dir("htest_r");
  const std::string path = dir + "/check.R";
  EXPECT_TRUE(write_text_file(path, script));
  ProgramRun run;
  EXPECT_TRUE(run_program({"Rscript", path}, run));
  EXPECT_EQ(run.status, 0) << run.err;
  return tagged_values(run.out);
}

// The number printed right after marker in text (the first such marker at
// or after from), and in *digits the text it was printed as.
double printed_after(const std::string &text, const std::string &marker, std::string *digits,
                     size_t from = 0) {
  // The marker must run right up to the number, including any space before it, because the scan
  // starts at the character after it. It takes digits, signs, points and an exponent, so
  // "2.2e-05)" gives "2.2e-05" and stops at the bracket.
  size_t p = text.find(marker, from);
  if (p == std::string::npos) {
    ADD_FAILURE() << "no \"" << marker << "\" in\n" << text;
    // digits is left as it was, normally empty, and expect_digits then reports the empty figure as
    // well.
    return NAN;
  }
  p += marker.size();
  size_t e = p;
  while (e < text.size() && std::strchr("0123456789.-+e", text[e]) != nullptr)
    e++;
  *digits = text.substr(p, e - p);
  // Reads a decimal point whatever the locale is, which plain strtod would not do under a locale
  // with a decimal comma.
  return g_ascii_strtod(digits->c_str(), nullptr);
}

// Whether want rounds to the figure as printed (digits): within half a unit
// of its last digit, for %g and %.Nf forms alike.
void expect_digits(const std::string &digits, double want, const std::string &what) {
  // The tolerance comes from the printed text, not from a fixed constant. "0.0455" has four
  // decimals, so the unit is 0.0001 and want may differ by 0.00005. "1.2e-05" has one decimal and
  // exponent -5, so the unit is 1e-6 and the allowance 5e-7. Formats like %g drop trailing zeros,
  // so a figure printed as "2.5" is held only to 0.05.
  const double got = g_ascii_strtod(digits.c_str(), nullptr);
  int exp10 = 0;
  std::string mant = digits;
  if (size_t e = digits.find('e'); e != std::string::npos) {
    exp10 = std::atoi(digits.c_str() + e + 1);
    mant = digits.substr(0, e);
  }
  size_t dot = mant.find('.');
  const int decimals = dot == std::string::npos ? 0 : int(mant.size() - dot - 1);
  const double unit = std::pow(10.0, exp10 - decimals);
  EXPECT_FALSE(digits.empty()) << what;
  // The factor just above 1 keeps a value lying exactly on a rounding boundary from failing
  // through floating-point error.
  EXPECT_NEAR(got, want, 0.5 * unit * (1 + 1e-9)) << what << digits << " against R's " << want;
}

// Uses the first place where the marker occurs. When a report repeats a phrase, pass a substring
// that starts near the wanted figure.
void expect_printed(const std::string &text, const std::string &marker, double want) {
  std::string digits;
  printed_after(text, marker, &digits);
  expect_digits(digits, want, marker);
}

// The figure a "Test statistic" line ends with (after its last " = ").
void expect_statistic(const std::string &text, double want) {
  // The line shows its working, as in "t(15) = (10 - 9)/0.5 = 2", so the first " = " is followed
  // by the formula. Cutting the line out and starting at its last " = " picks the 2.
  size_t p = text.find("Test statistic");
  ASSERT_NE(p, std::string::npos) << text;
  const std::string line = text.substr(p, text.find('\n', p) - p);
  std::string digits;
  printed_after(line, " = ", &digits, line.rfind(" = "));
  expect_digits(digits, want, line + ": ");
}

// The window text with the Unicode minus the text windows may use made '-'.
std::string plain_minus(std::string s) {
  // The sign takes three bytes in UTF-8, hence strlen for the length to replace. Each pass removes
  // one sign and puts in a character that cannot match again, so the loop ends. The expected texts
  // are written with "-".
  for (size_t p; (p = s.find("\u2212")) != std::string::npos;)
    s.replace(p, strlen("\u2212"), "-");
  return s;
}

// ---- the windows --------------------------------------------------------------------

// A dataset in a CSV file: x and y without ties, d a 0/1 dummy, e a second
// dummy, all over 30 observations.
std::string write_test_csv(const std::string &dir) {
  std::ostringstream s;
  s << "x,y,d,e\n";
  for (int i = 1; i <= 30; i++) {
    char line[160];
    // The values are rounded to three decimals in the file, and both the program and R read that
    // file, so they work on identical data. The dummy d is 1 for multiples of 3, which is 10 of
    // the 30 rows; e is 1 in 15 of them.
    g_snprintf(line, sizeof line, "%.3f,%.3f,%d,%d\n", std::sin(i * 1.7) * 10 + i * 0.3,
               std::cos(i * 0.9) * 8 + i * 0.35, i % 3 == 0, i % 4 < 2);
    s << line;
  }
  const std::string path = dir + "/np.csv";
  EXPECT_TRUE(write_text_file(path, s.str()));
  return path;
}

std::string write_one_series_csv(const std::string &dir) {
  const std::string path = dir + "/one.csv";
  // Ten values whose order of signs gives seven runs; the one-series test depends on that number.
  EXPECT_TRUE(write_text_file(path, "z\n1\n-2\n3\n4\n-1\n-3\n2\n5\n-4\n1\n"));
  return path;
}

// Both windows open from the same callback with no user data, so the action's name is what tells
// stats_calculator which one is wanted. The action exists just for this call and is released
// afterwards; pumping events lets the new window settle before a test touches it.
void run_action(const char *name) {
  GtkAction *a = gtk_action_new(name, name, nullptr, nullptr);
  g_signal_connect(a, "activate", G_CALLBACK(stats_calculator), nullptr);
  gtk_action_activate(a);
  g_object_unref(a);
  pump_events();
}

// Gives null when the action opened no window of that kind, which callers check first. The window
// carries its CalculatorWindow under the key "gchild"; the cast from an untyped pointer is
// unchecked, so key and type must match what the dialog code stores.
CalculatorWindow *open_calc(const char *action, int kind) {
  run_action(action);
  GtkWidget *w = calculator_window_of_kind(kind);
  if (w == nullptr)
    return nullptr;
  return static_cast<CalculatorWindow *>(g_object_get_data(G_OBJECT(w), "gchild"));
}

void set_text(GtkWidget *entry, const std::string &text) {
  // A failed ASSERT here leaves this helper, not the test that called it, which goes on with its
  // next step.
  ASSERT_NE(entry, nullptr);
  gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
}

void set_toggle(GtkWidget *w, bool on) {
  ASSERT_NE(w, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
}

std::string entry_text(GtkWidget *entry) {
  // A missing entry gives a text that no expected value equals, so the comparison fails with a
  // readable message instead of passing a null to GTK.
  return entry != nullptr ? gtk_entry_get_text(GTK_ENTRY(entry)) : "<none>";
}

// Shows page p, presses OK and gives the text of the window that appeared
// with role (closed again), "" when none appeared. A message box is a
// failure unless the caller watches for boxes itself (seen).
std::string run_page(CalculatorWindow *cw, int p, int role, Boxes *seen = nullptr) {
  // Without a caller's own watcher one is set up here, so that a box raised by the page is noticed
  // and reported with its text. With seen given, none is added and the caller inspects its own.
  std::unique_ptr<Boxes> own;
  if (seen == nullptr)
    own = std::make_unique<Boxes>();
  // Windows left over from an earlier run are closed first, so the one found after OK must come
  // from this click.
  close_windows_of_role(role);
  // OK runs the page that is showing, so the page has to be selected before the click.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(cw->notebook), p);
  pump_events();
  // The button is looked up by its stock name first and by its mnemonic label if that fails.
  GtkWidget *ok = find_button(cw->window, "gtk-ok");
  if (ok == nullptr)
    ok = find_button(cw->window, "_OK");
  EXPECT_NE(ok, nullptr);
  if (ok == nullptr)
    return "";
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
  if (own != nullptr && !own->texts.empty())
    ADD_FAILURE() << "message box: " << own->texts[0];
  ViewerWindow *vw = window_of_role(role);
  if (vw == nullptr)
    return "";
  // The text is taken before the window is destroyed, and its minus signs are made comparable with
  // the expected texts.
  std::string text = plain_minus(window_text(vw));
  gtk_widget_destroy(vw->window);
  pump_events();
  return text;
}

// Types the inputs of a golden case into its page.
void type_case(CalculatorWindow *cw, const GoldenCase &c) {
  // Widget slots as the tests rely on them: the inputs come first in the order of in.x, slot 9
  // holds the page's option and is null on pages without one, and slot 13 is the
  // sampling-distribution toggle. The toggle is switched off here so that running through the
  // cases opens no plots; a test that wants the plot must switch it on after this call.
  CalculatorPage *page = cw->pages[c.in.page];
  // Number of inputs for each page, indexed by the HT_ constants, so the order must follow theirs:
  // four for a mean, three for a variance, seven for two means with the hypothesised difference
  // last.
  static const int counts[HT_PAGES] = {4, 3, 3, 7, 4, 4};
  for (int i = 0; i < counts[c.in.page]; i++) {
    char num[40];
    // %g keeps six significant digits, so the inputs of a golden case must have no more than that
    // for the typed value to equal the one given to htest_compute.
    g_snprintf(num, sizeof num, "%g", c.in.x[i]);
    set_text(page->widgets[i], num);
  }
  if (page->widgets[9] != nullptr)
    set_toggle(page->widgets[9], c.in.flag != 0);
  set_toggle(page->widgets[13], false);
}

class CalcWindows : public ::testing::Test {
protected:
  // The dataset in use before the test, put back in TearDown so that replacing or clearing the
  // global does not reach the next test.
  Dataset *saved = nullptr;
  // Owned by the fixture and freed in TearDown; it stays null in tests that load nothing.
  Dataset *data = nullptr;
  std::string dir;

  void SetUp() override {
    ASSERT_TRUE(test_gtk_init());
    ASSERT_EQ(library_command_init(), 0);
    // Clears the recorded commands, so that log checks see just what this test runs.
    free_command_stack();
    saved = dataset;
    dir = make_test_dir("htest");
  }
  // The order matters. The windows go first, while the data they were opened on still exist;
  // pumping then handles their pending events; the global is pointed back before the test's
  // dataset is freed, so it never refers to freed memory.
  void TearDown() override {
    for (int k : {CALC_TEST, CALC_NONPARAM})
      if (GtkWidget *w = calculator_window_of_kind(k))
        gtk_widget_destroy(w);
    close_windows_of_role(ROLE_HTEST);
    close_windows_of_role(ROLE_PRINT);
    pump_events();
    dataset = saved;
    if (data != nullptr)
      destroy_dataset(data);
    free_command_stack();
    session_init();
    library_command_free();
  }
  // Reads the CSV and makes it the dataset in use. Call it before opening a window, since the
  // series boxes are filled from the data present then, and once in a test, since data keeps one
  // pointer to free.
  void load(const std::string &csv) {
    int err = 0;
    data = csv_read_dataset(csv.c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(data, nullptr) << err;
    dataset = data;
  }
};

TEST_F(CalcWindows, TestCalculatorRunsEachPageFromItsMenu) {
  // The test calculator must open without data, from typed figures alone. TearDown restores the
  // global.
  dataset = nullptr;
  CalculatorWindow *cw = open_calc("TestStats", CALC_TEST);
  ASSERT_NE(cw, nullptr);
  ASSERT_EQ(cw->page_count, HT_PAGES);
  // The tab labels in page order, which also confirms that the HT_ constants index the pages as
  // the other tests assume.
  const char *tabs[] = {"mean",    "variance",    "proportion",
                        "2 means", "2 variances", "2 proportions"};
  for (int p = 0; p < HT_PAGES; p++) {
    GtkWidget *child = gtk_notebook_get_nth_page(GTK_NOTEBOOK(cw->notebook), p);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(cw->notebook), child), tabs[p]);
    // without data there is no "Use variable from dataset" row
    EXPECT_EQ(cw->pages[p]->widgets[7], nullptr);
  }
  // The defaults of a fresh window: a hypothesised difference of 0, pooled variances for two
  // means, an estimated sd for one mean, and the plot switched on.
  EXPECT_EQ(entry_text(cw->pages[HT_TWO_MEANS]->widgets[6]), "0");
  EXPECT_TRUE(is_active(cw->pages[HT_TWO_MEANS]->widgets[9]));
  EXPECT_FALSE(is_active(cw->pages[HT_MEAN]->widgets[9]));
  EXPECT_TRUE(is_active(cw->pages[HT_VARIANCE]->widgets[13]));

  // One window serves the whole list, so each case must overwrite what the case before it typed on
  // the same page. The text must equal the one htest_compute gave directly.
  for (const GoldenCase &c : golden_cases()) {
    SCOPED_TRACE(c.what);
    type_case(cw, c);
    EXPECT_EQ(run_page(cw, c.in.page, ROLE_HTEST), c.text);
  }

  // a bad number warns and shows nothing; the window stays for correction
  type_case(cw, golden_cases()[0]);
  // Slot 2 on this page is the sample size, 16 in the case just typed.
  set_text(cw->pages[HT_MEAN]->widgets[2], "sixteen");
  {
    // The watcher lives only in this block, so it is gone before the next run_page sets up or
    // receives another.
    Boxes boxes;
    EXPECT_EQ(run_page(cw, HT_MEAN, ROLE_HTEST, &boxes), "");
    // The box may appear after the click has returned, so events are pumped until it does or the
    // wait runs out.
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
  EXPECT_NE(calculator_window_of_kind(CALC_TEST), nullptr);

  // the abandoned proportion test: the message, no output window
  set_text(cw->pages[HT_PROPORTION]->widgets[0], "0.5");
  set_text(cw->pages[HT_PROPORTION]->widgets[1], "20");
  set_text(cw->pages[HT_PROPORTION]->widgets[2], "0.2");
  {
    Boxes boxes;
    // 20 * 0.2 = 4 is below 5, the same refusal that htest_compute reports as 1; here it must
    // reach the user as a message.
    EXPECT_EQ(run_page(cw, HT_PROPORTION, ROLE_HTEST, &boxes), "");
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "The assumption of a normal sampling distribution\n"
                              "is not justified here.  Abandoning the test.");
  }
}

TEST_F(CalcWindows, SamplingDistributionGraphIsShown) {
  plot_window_init();
  CalculatorWindow *cw = open_calc("TestStats", CALC_TEST);
  ASSERT_NE(cw, nullptr);
  const GoldenCase &c = golden_cases()[8]; // two variances, F(14, 9) = 4
  type_case(cw, c);
  // type_case has just switched the plot off, so it is switched on again after that call.
  set_toggle(cw->pages[HT_TWO_VARIANCES]->widgets[13], true);
  Boxes boxes;
  EXPECT_EQ(run_page(cw, HT_TWO_VARIANCES, ROLE_HTEST, &boxes), c.text);
  // The report is there at once, but the plot window comes up later, so it is waited for
  // separately.
  pump_until([] { return plot_window_last_shell() != nullptr; }, 10000);
  ASSERT_NE(plot_window_last_shell(), nullptr) << "no plot window";
  // gtest evaluates the streamed message only when the check fails, so texts[0] is not read while
  // the list is empty.
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  // the plot alone on screen: the marker at 4 is in view
  gtk_widget_hide(cw->window);
  // A condition that never holds makes this a plain wait with events handled, giving the plot time
  // to be drawn before the screenshot.
  pump_until([] { return false; }, 500);
  take_screenshot("htest_sampling_distribution");
  {
    // the plot window can read the file back for editing: the curve and
    // the marker's one point
    PlotSpec *spec = plotspec_new();
    ASSERT_NE(spec, nullptr);
    g_strlcpy(spec->plot_file, vemzo_plotfile(), sizeof spec->plot_file);
    int corrupt = 0;
    EXPECT_EQ(plotspec_read_file(spec, nullptr, &corrupt, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(corrupt, 0);
    // Two lines, the curve given by a formula and the marker; only the marker has data in the
    // file, and that is the single observation.
    EXPECT_EQ(spec->n_lines, 2);
    EXPECT_EQ(spec->n_obs, 1);
    plotspec_destroy(spec);
  }

  std::string text;
  ASSERT_TRUE(read_text_file(vemzo_plotfile(), text)) << vemzo_plotfile();
  EXPECT_NE(text.find("# F(14,9)\ndfn=14.0\ndfd=9.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("f(x,dfn,dfd) title \"F(14, 9) sampling distribution\" w lines"),
            std::string::npos)
      << text;
  // the x range ends at R's qf(0.995, 14, 9), the marker at 1 over it
  auto r = r_values("cat(sprintf('C: %.15g\\n', qf(0.995, 14, 9)))\n");
  if (r.empty())
    GTEST_SKIP() << "Rscript is not installed";
  std::string digits;
  const double xmax = printed_after(text, "set xrange [0:", &digits);
  // The limits are printed with three decimals, so half a unit of the last one is allowed.
  EXPECT_NEAR(xmax, r["C"], 5e-4);
  // The marker's data row starts with the statistic, 4, and a space; the number after it is the
  // impulse's height.
  const double h = printed_after(text, "\n4 ", &digits);
  EXPECT_NEAR(h, 1 / r["C"], 1e-5);
}

TEST_F(CalcWindows, SeriesBoxesFillTheEntries) {
  load(write_test_csv(dir));
  CalculatorWindow *cw = open_calc("TestStats", CALC_TEST);
  ASSERT_NE(cw, nullptr);
  CalculatorPage *mean = cw->pages[HT_MEAN];
  ASSERT_NE(mean->widgets[7], nullptr);
  GtkWidget *combo = mean->widgets[7];
  // The box takes no input until "Use variable from dataset" is ticked further down.
  EXPECT_FALSE(gtk_widget_get_sensitive(combo));
  // the proportion pages list only the dummies; the second boxes start
  // elsewhere
  GtkWidget *pcombo = cw->pages[HT_PROPORTION]->widgets[7];
  ASSERT_NE(pcombo, nullptr);
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(pcombo));
  // Only d and e hold nothing but 0 and 1, so x and y must be missing from this list.
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), 2);
  EXPECT_EQ(entry_text(gtk_bin_get_child(GTK_BIN(pcombo))), "d");
  ASSERT_NE(cw->pages[HT_TWO_PROPORTIONS]->widgets[8], nullptr);
  EXPECT_EQ(entry_text(gtk_bin_get_child(GTK_BIN(cw->pages[HT_TWO_PROPORTIONS]->widgets[8]))), "e");
  EXPECT_EQ(entry_text(gtk_bin_get_child(GTK_BIN(cw->pages[HT_TWO_MEANS]->widgets[8]))), "y");

  // the figures: R's mean, sd and var of the CSV's columns
  auto r = r_values("d <- read.csv('" + dir +
                    "/np.csv')\n"
                    "cat(sprintf('MX: %.15g\\nSX: %.15g\\nVX: %.15g\\n', mean(d$x), sd(d$x), "
                    "var(d$x)))\n"
                    "k <- d$x[d$d == 1]\n"
                    "cat(sprintf('MR: %.15g\\nSR: %.15g\\nNR: %d\\n', mean(k), sd(k), length(k)))\n"
                    "cat(sprintf('PD: %.15g\\n', mean(d$d)))\n");
  if (r.empty())
    GTEST_SKIP() << "Rscript is not installed";

  // The check button is searched for by its label and also by its page, as other pages may carry
  // the same label.
  GtkWidget *check = nullptr;
  for (GtkWidget *b : plain_checks_of(cw->window))
    if (button_label(b) == "Use variable from dataset" &&
        gtk_widget_is_ancestor(b, gtk_notebook_get_nth_page(GTK_NOTEBOOK(cw->notebook), 0)))
      check = b;
  ASSERT_NE(check, nullptr);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(cw->notebook), 0);
  gtk_button_clicked(GTK_BUTTON(check));
  pump_events();
  EXPECT_TRUE(gtk_widget_get_sensitive(combo));
  auto num = [](GtkWidget *e) { return g_ascii_strtod(entry_text(e).c_str(), nullptr); };
  // A relative tolerance of 1e-9 means the entry must keep far more digits than the report prints;
  // a value cut to six figures would generally fail.
  EXPECT_NEAR(num(mean->widgets[0]), r["MX"], 1e-9 * std::fabs(r["MX"]));
  EXPECT_NEAR(num(mean->widgets[1]), r["SX"], 1e-9 * r["SX"]);
  EXPECT_EQ(entry_text(mean->widgets[2]), "30");

  // the restricted form: the observations where the dummy is 1
  GtkWidget *inner = gtk_bin_get_child(GTK_BIN(combo));
  // Sets the box's text and calls populate_stats directly, so the outcome does not depend on which
  // signal the entry would send for typed text.
  auto enter = [&](const char *text) {
    gtk_entry_set_text(GTK_ENTRY(inner), text);
    populate_stats(combo);
    pump_events();
  };
  enter("x (d == 1)");
  // d is 1 in every third row, so the condition leaves 10 of the 30 observations and R computes on
  // the same subset.
  EXPECT_NEAR(num(mean->widgets[0]), r["MR"], 1e-9 * std::fabs(r["MR"]));
  EXPECT_NEAR(num(mean->widgets[1]), r["SR"], 1e-9 * r["SR"]);
  EXPECT_EQ(entry_text(mean->widgets[2]), std::to_string(int(r["NR"])));
  // without an operator the entries are cleared
  enter("x (d 1)");
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(entry_text(mean->widgets[i]), "") << i;
  // a condition on a series that does not exist
  {
    Boxes boxes;
    enter("x (nosuch == 1)");
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("nosuch"), std::string::npos) << boxes.texts[0];
  }
  // no observation meets the condition: the entries are left as they are
  enter("x");
  {
    Boxes boxes;
    // d is 0 or 1, so nothing can satisfy this condition although it is well formed. Unlike the
    // condition without an operator, which clears the entries, this one must leave the 30 that the
    // plain "x" has just filled in.
    enter("x (d > 5)");
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Data missing for variable 'x'");
    EXPECT_EQ(entry_text(mean->widgets[2]), "30");
  }

  // the variance page takes the variance, the proportion page the share of ones
  CalculatorPage *var = cw->pages[HT_VARIANCE];
  // Stands in for ticking the page's own check button, which on the mean page was seen to make the
  // box sensitive.
  gtk_widget_set_sensitive(var->widgets[7], TRUE);
  populate_stats(var->widgets[7]);
  EXPECT_NEAR(num(var->widgets[0]), r["VX"], 1e-9 * r["VX"]);
  EXPECT_EQ(entry_text(var->widgets[1]), "30");
  CalculatorPage *prop = cw->pages[HT_PROPORTION];
  gtk_widget_set_sensitive(prop->widgets[7], TRUE);
  populate_stats(prop->widgets[7]);
  // The mean of a 0/1 series is its share of ones, here 10/30.
  EXPECT_NEAR(num(prop->widgets[0]), r["PD"], 1e-9 * r["PD"]);
  EXPECT_EQ(entry_text(prop->widgets[1]), "30");
}

// The test calculator's figures against R's own tests on data built to have
// the typed summary statistics.
TEST_F(CalcWindows, TestCalculatorAgreesWithR) {
  // mk shifts and scales an arbitrary vector so that its mean and sd are exactly m and s, which
  // lets R's tests on raw data answer for typed summary figures. R's prop.test without correction
  // reports the square of z, so the root is taken; that loses the sign, which is harmless only
  // because both differences here are positive. The separate-variance p-value is recomputed with
  // the degrees of freedom rounded down, as the calculator uses whole ones.
  auto r = r_values(R"(
mk <- function(m, s, n) { z <- sin(1:n * 2.3) + (1:n) / n; m + s * (z - mean(z)) / sd(z) }
x <- mk(10.3, 2.2, 16); y <- mk(9.1, 3.4, 21)
t1 <- t.test(x, mu = 9.5)
cat(sprintf('T1: %.15g\nP1: %.15g\n', t1$statistic, t1$p.value))
t2 <- t.test(x, y, var.equal = TRUE)
cat(sprintf('T2: %.15g\nP2: %.15g\n', t2$statistic, t2$p.value))
t3 <- t.test(x, y)
df3 <- floor(t3$parameter)
cat(sprintf('T3: %.15g\nDF3: %d\nP3: %.15g\n', t3$statistic, as.integer(df3), 2 * pt(-abs(t3$statistic), df3)))
v <- var.test(x, y)
cat(sprintf('F: %.15g\nPF: %.15g\nPF1: %.15g\n', 1 / v$statistic, v$p.value, pf(1 / v$statistic, 20, 15, lower.tail = FALSE)))
p1 <- prop.test(33, 60, p = 0.4, correct = FALSE)
cat(sprintf('Z1: %.15g\nPP1: %.15g\n', sqrt(p1$statistic), p1$p.value))
p2 <- prop.test(c(33, 20), c(60, 50), correct = FALSE)
cat(sprintf('Z2: %.15g\nPP2: %.15g\n', sqrt(p2$statistic), p2$p.value))
X <- 15 * 2.2^2 / 6
cat(sprintf('X: %.15g\nPX: %.15g\nPX1: %.15g\n', X, 2 * min(pchisq(X, 15), pchisq(X, 15, lower.tail = FALSE)), pchisq(X, 15)))
)");
  if (r.empty())
    GTEST_SKIP() << "Rscript is not installed";
  CalculatorWindow *cw = open_calc("TestStats", CALC_TEST);
  ASSERT_NE(cw, nullptr);
  // Types the strings as they stand, sets the option where the page has one, turns the plot off
  // and returns the report. On pages without an option the flag has no effect.
  auto type = [&](int p, std::vector<std::string> v, int flag) {
    CalculatorPage *page = cw->pages[p];
    for (size_t i = 0; i < v.size(); i++)
      set_text(page->widgets[i], v[i]);
    if (page->widgets[9] != nullptr)
      set_toggle(page->widgets[9], flag != 0);
    set_toggle(page->widgets[13], false);
    return run_page(cw, p, ROLE_HTEST);
  };
  std::string t = type(HT_MEAN, {"10.3", "2.2", "16", "9.5"}, 0);
  expect_statistic(t, r["T1"]);
  expect_printed(t, "Two-tailed p-value = ", r["P1"]);
  t = type(HT_TWO_MEANS, {"10.3", "2.2", "16", "9.1", "3.4", "21", "0"}, 1);
  // 16 + 21 - 2 = 35 degrees of freedom for the pooled test.
  EXPECT_NE(t.find("t(35) = (10.3 - 9.1)/"), std::string::npos) << t;
  expect_statistic(t, r["T2"]);
  expect_printed(t, "Two-tailed p-value = ", r["P2"]);
  t = type(HT_TWO_MEANS, {"10.3", "2.2", "16", "9.1", "3.4", "21", "0"}, 0);
  EXPECT_NE(t.find("t(" + std::to_string(int(r["DF3"])) + ")"), std::string::npos) << t;
  expect_statistic(t, r["T3"]);
  expect_printed(t, "Two-tailed p-value = ", r["P3"]);
  // The squares of the sds 2.2 and 3.4. The calculator puts the larger on top, 11.56/4.84 = 2.388
  // with 20 and 15 degrees of freedom, while R divides x by y; the script therefore inverts R's
  // statistic and takes the upper tail.
  t = type(HT_TWO_VARIANCES, {"4.84", "16", "11.56", "21"}, 0);
  expect_printed(t, "F(20, 15) = ", r["F"]);
  expect_printed(t, "Two-tailed p-value = ", r["PF"]);
  expect_printed(t, "(one-tailed = ", r["PF1"]);
  // 0.55 is the 33 out of 60 given to R; in the next test 0.4 is its 20 out of 50.
  t = type(HT_PROPORTION, {"0.55", "60", "0.4"}, 0);
  expect_statistic(t, r["Z1"]);
  expect_printed(t, "Two-tailed p-value = ", r["PP1"]);
  t = type(HT_TWO_PROPORTIONS, {"0.55", "60", "0.4", "50"}, 0);
  expect_statistic(t, r["Z2"]);
  expect_printed(t, "Two-tailed p-value = ", r["PP2"]);
  // The statistic is 15 * 4.84/6 = 12.1. The sample variance lies below the hypothesis, so the
  // one-tailed figure is the lower tail, and the two-tailed one is twice the smaller tail.
  t = type(HT_VARIANCE, {"4.84", "16", "6"}, 0);
  expect_statistic(t, r["X"]);
  expect_printed(t, "Two-tailed p-value = ", r["PX"]);
  expect_printed(t, "(one-tailed = ", r["PX1"]);
}

TEST_F(CalcWindows, NonparametricWindowAgreesWithRAndRecordsItsCommands) {
  const std::string csv = write_test_csv(dir);
  load(csv);
  // The script needs the tseries package as well as Rscript, for runs.test. The products from
  // outer hold each pair of observations twice, so the concordant and discordant counts are
  // halved. RSZ is the normal quantile of half the p-value, hence negative, and is compared by its
  // size.
  auto r = r_values("suppressMessages(library(tseries))\nd <- read.csv('" + csv + "')\n" + R"(
x <- d$x; y <- d$y
w <- sum(x > y); n <- sum(x != y)
cat(sprintf('SIGN: %.15g\n', binom.test(w, n, 0.5)$p.value))
rs <- wilcox.test(x, y, exact = FALSE, correct = FALSE)
cat(sprintf('RS: %.15g\nRSZ: %.15g\n', rs$p.value, qnorm(rs$p.value / 2)))
sr <- wilcox.test(x, y, paired = TRUE, exact = TRUE)
cat(sprintf('SR: %.15g\nSRW: %.15g\n', sr$p.value, sr$statistic))
ru <- runs.test(factor(sign(x)))
cat(sprintf('RUNSZ: %.15g\nRUNSP: %.15g\n', ru$statistic, ru$p.value))
dx <- diff(x); s <- sign(dx[dx != 0]); N <- length(s); R <- 1 + sum(s[-1] != s[-N])
z <- (R - (N + 1) / 2) / sqrt((N - 1) / 4)
cat(sprintf('RUNSDE: %.15g\nRUNSDEP: %.15g\n', z, 2 * pnorm(-abs(z))))
s <- outer(x, x, '-') * outer(y, y, '-')
cat(sprintf('CONC: %d\nDISC: %d\n', sum(s > 0) / 2, sum(s < 0) / 2))
k <- cor.test(x, y, method = 'kendall', exact = FALSE)
cat(sprintf('TAU: %.15g\nTAUZ: %.15g\nTAUP: %.15g\n', k$estimate, k$statistic, k$p.value))
sp <- cor.test(x, y, method = 'spearman', exact = FALSE)
cat(sprintf('RHO: %.15g\nRHOP: %.15g\n', sp$estimate, sp$p.value))
)");
  if (r.empty())
    GTEST_SKIP() << "Rscript is not installed";

  CalculatorWindow *cw = open_calc("NonparamTests", CALC_NONPARAM);
  ASSERT_NE(cw, nullptr);
  ASSERT_EQ(cw->page_count, 3);
  for (int p = 0; p < 3; p++)
    EXPECT_TRUE(gtk_widget_get_sensitive(gtk_notebook_get_nth_page(GTK_NOTEBOOK(cw->notebook), p)));
  // The pages in order: difference tests, runs test, correlation. Slot 13 is "Show details" on the
  // first and last, but one of the two options on the runs page.
  CalculatorPage *diff = cw->pages[0], *runs = cw->pages[1], *corr = cw->pages[2];
  EXPECT_EQ(entry_text(diff->widgets[0]), "x");
  EXPECT_EQ(entry_text(diff->widgets[1]), "y");
  // "Show details" waits for a Wilcoxon test
  EXPECT_FALSE(gtk_widget_get_sensitive(diff->widgets[13]));

  // Nothing is selected first, so this also checks that the sign test is the default.
  std::string t = run_page(cw, 0, ROLE_PRINT);
  expect_printed(t, "Two-sided p-value = ", r["SIGN"]);

  set_toggle(diff->widgets[11], true);
  EXPECT_TRUE(gtk_widget_get_sensitive(diff->widgets[13]));
  t = run_page(cw, 0, ROLE_PRINT);
  expect_printed(t, "P(|Z| > ", std::fabs(r["RSZ"]));
  // The text is cut at the normal probability first, so that ") = " cannot match an earlier place
  // in the report.
  expect_printed(t.substr(t.find("P(|Z|")), ") = ", r["RS"]);

  // Slot 12 chooses the signed-rank test; details are then switched on, which the log must show as
  // --verbose.
  set_toggle(diff->widgets[12], true);
  set_toggle(diff->widgets[13], true);
  t = run_page(cw, 0, ROLE_PRINT);
  expect_printed(t, "exact two-sided p-value = ", r["SR"]);
  expect_printed(t, "W = ", r["SRW"]);
  EXPECT_NE(t.find("signed"), std::string::npos) << "details shown:\n" << t;

  t = run_page(cw, 1, ROLE_PRINT);
  expect_statistic(t, r["RUNSZ"]);
  expect_printed(t, "Two-sided p-value = ", r["RUNSP"]);
  // The two toggles together must give the --difference and --equal options, for which the script
  // works out its own z: R runs among N signs against a mean of (N + 1)/2 and a variance of (N -
  // 1)/4.
  set_toggle(runs->widgets[13], true);
  set_toggle(runs->widgets[9], true);
  t = run_page(cw, 1, ROLE_PRINT);
  expect_printed(t, "Two-sided p-value = ", r["RUNSDEP"]);

  set_toggle(corr->widgets[13], true);
  t = run_page(cw, 2, ROLE_PRINT);
  expect_printed(t, "Kendall's tau = ", r["TAU"]);
  expect_printed(t, "z-score = ", r["TAUZ"]);
  expect_printed(t, "two-tailed p-value ", r["TAUP"]);
  EXPECT_NE(t.find("Concordant pairs = " + std::to_string(int(r["CONC"])) +
                   ", discordant pairs = " + std::to_string(int(r["DISC"]))),
            std::string::npos)
      << "details shown:\n"
      << t;
  // Slot 11 moves from Kendall to Spearman, and the details are switched off so that the recorded
  // line carries no --verbose.
  set_toggle(corr->widgets[11], true);
  set_toggle(corr->widgets[13], false);
  t = run_page(cw, 2, ROLE_PRINT);
  expect_printed(t, "Spearman's rho = ", r["RHO"]);
  expect_printed(t, "two-tailed p-value ", r["RHOP"]);

  // One log line for each run above. The newline in each expected text matters: without it "runs
  // x" would also be satisfied by the line with options.
  const std::string log = log_text();
  for (const char *line :
       {"difftest x y --sign\n", "difftest x y --rank-sum\n",
        "difftest x y --signed-rank --verbose\n", "runs x\n", "runs x --difference --equal\n",
        "corr x y --kendall --verbose\n", "corr x y --spearman\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;

  // a name that is not a series: the error, nothing run, the window stays
  set_text(corr->widgets[1], "nosuch");
  {
    Boxes boxes;
    EXPECT_EQ(run_page(cw, 2, ROLE_PRINT, &boxes), "");
    pump_until([&] { return !boxes.texts.empty(); }, 3000);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("nosuch"), std::string::npos) << boxes.texts[0];
  }
  // The log is compared with the copy taken before the error, so a refused run must not be
  // recorded either.
  EXPECT_EQ(log_text(), log);
  EXPECT_NE(calculator_window_of_kind(CALC_NONPARAM), nullptr);
}

TEST_F(CalcWindows, NonparametricWindowWithOneSeriesOffersTheRunsTest) {
  load(write_one_series_csv(dir));
  CalculatorWindow *cw = open_calc("NonparamTests", CALC_NONPARAM);
  ASSERT_NE(cw, nullptr);
  // The difference and correlation tests need two series, so with one the window must open on the
  // runs page and leave the others insensitive.
  EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(cw->notebook)), 1);
  for (int p = 0; p < 3; p++)
    EXPECT_EQ(gtk_widget_get_sensitive(gtk_notebook_get_nth_page(GTK_NOTEBOOK(cw->notebook), p)),
              p == 1)
        << p;
  pump_events();
  take_screenshot("nptest_one_series");
  const std::string t = run_page(cw, 1, ROLE_PRINT);
  // signs + - + + - - + + - +: 7 runs
  EXPECT_NE(t.find("Number of runs (R) in the variable 'z' = 7"), std::string::npos) << t;
}

TEST_F(CalcWindows, NonparametricWindowNeedsData) {
  dataset = nullptr;
  // The watcher has to exist before the action runs, because the message comes in place of the
  // window.
  Boxes boxes;
  run_action("NonparamTests");
  pump_until([&] { return !boxes.texts.empty(); }, 3000);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "No suitable data are available");
  EXPECT_EQ(calculator_window_of_kind(CALC_NONPARAM), nullptr);
}

} // namespace
