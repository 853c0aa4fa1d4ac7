// The statistics commands run as scripts through vemzocli -b on the fixture
// stats.csv: headings and numbers (from R, see reference.R beside the
// fixture) in the output, and clear errors for bad requests.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs each table row as a script of its own through the command-line program and judges it by
// text and exit status. run_script writes the row's body to a file behind an open line and returns
// the finished run; the parameterized test then searches the combined output for the row's texts
// and checks the status against its fails flag. Each row gets a separate process, so a row must
// create every series or matrix it uses beyond the fixture's.
struct ScriptCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char *name;
  const char *body;                 // lines after "open stats.csv"
  // Matched as plain substrings, anywhere and in any order, so spacing and printed precision
  // count.
  std::vector<const char *> expect; // texts the output must hold
  std::vector<const char *> absent; // texts it must not hold
  bool fails;                       // the script stops on an error
};

// Names the case in test output.
void PrintTo(const ScriptCase &c, std::ostream *os) {
  *os << c.name;
}

// Uses EXPECT, since gtest's ASSERT macros cannot stand in a function that returns a value; after
// a failed write or launch the caller still gets a run to examine.
ProgramRun run_script(const std::string &body) {
  std::string dir = make_test_dir("stat-script");
  std::string path = dir + "/t.inp";
  std::string text = "open " + fixture_path("statistics/stats.csv") + "\n" + body;
  EXPECT_TRUE(write_text_file(path, text));
  ProgramRun run;
  // The checked result covers launching the program; a script that stops on an error still passes
  // here and shows in run.status.
  EXPECT_TRUE(run_program({std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli", "-b", path}, run));
  return run;
}

// Some numbers can be checked by hand. With 2 degrees of freedom the chi-square p-value is
// exp(-x/2), so JB 1.090445 gives 0.579713. The critical correlation is t/sqrt(t^2 + n - 2): for n
// = 50, t = 2.0106 gives 0.2787, while --uniform leaves n = 48 and gives 0.2845. In xtab_too_many,
// index runs to 150 and breaks the limit of 100, while j has two values.
const ScriptCase cases[] = {
    // the last test's statistic and p-value (R: tseries::jarque.bera.test on x1,
    // reference.out), and the density estimate as a matrix that integrates to 1
    {"test_accessors_and_kdensity",
     "normtest x1 --jbera --quiet\nprintf \"JB %.6f %.6f\\n\", $test, $pvalue\n"
     "matrix k = kdensity(x1)\nmatrix e = kdensity(x1, 1.5, 1)\n"
     "printf \"dims %d %d\\n\", rows(k), cols(k)\n"
     "printf \"area %.2f %.2f\\n\", sum(k[,2]) * (k[2,1] - k[1,1]), sum(e[,2]) * (e[2,1] - "
     "e[1,1])\n",
     {"JB 1.090445 0.579713", "dims 200 2", "area 1.00 1.00"},
     {},
     false},
    {"summary_all",
     "summary\n",
     {"Summary statistics, using the observations 1 - 50", "Ex. kurtosis", "Missing obs.",
      "10.3739", "6.12862"},
     {"const"},
     false},
    {"summary_simple_and_by",
     "summary x1 x2 --simple\nsummary x1 --by=g\n",
     {"S.D.", "g = 1 (n = 17):", "g = 3 (n = 14):", "9.97584"},
     {},
     false},
    {"corr",
     "corr x1 x3\ncorr x1 x2 x3 --uniform\n",
     {"5% critical value (two-tailed) = 0.2787 for n = 50",
      "5% critical value (two-tailed) = 0.2845 for n = 48", "0.2136", "0.2032",
      "two-tailed p-value 0.1364"},
     {},
     false},
    {"corr_rank",
     "corr x1 x3 --spearman\ncorr x1 x3 --kendall\n",
     {"Spearman's rho = 0.216230", "Kendall's tau = 0.144490"},
     {},
     false},
    {"freq",
     "freq x1 --normal\nfreq x3 --gamma\nfreq g\nfreq x1 --nbins=5 --plot=display\n",
     {"Frequency distribution for x1, obs 1-50", "number of bins = 7",
      "Chi-square(2) = 0.687 with p-value 0.70922", "Chi-square(1) = 0.864 with p-value 0.35260",
      "number of bins = 5"},
     {},
     false},
    {"freq_min_width", "freq x1 --min=5 --binwidth=2\n", {"number of bins = 6"}, {}, false},
    {"normtest",
     "normtest x1 --all\nnormtest x3 --swilk\n",
     {"Test for normality of x1:", "Doornik-Hansen test = 0.687168", "Shapiro-Wilk W = 0.984053",
      "Lilliefors test = 0.0789782", "Jarque-Bera test = 1.09045", "Shapiro-Wilk W = 0.896325"},
     {},
     false},
    {"xtab",
     "xtab g h\nxtab g h --row\n",
     {"Cross-tabulation of g (rows) against h (columns)",
      "Pearson chi-square test = 0.23957 (2 df, p-value = 0.887111)", "64.7%"},
     {},
     false},
    {"pca",
     "pca x1 x2 x3 --save\nsummary PC1 PC2 --simple\n",
     {"Principal Components Analysis", "Eigenanalysis of the Correlation matrix (n = 48)", "1.4953",
      "0.710", "PC2"},
     {"PC3 "},
     false},
    {"pca_covariance",
     "pca x1 x2 x3 --covariance --quiet\npca x1 x2 x3 --covariance\n",
     {"Eigenanalysis of the Covariance matrix", "7.0159"},
     {},
     false},
    {"mahal",
     "mahal x1 x2 x3 --vcv --save\nprint mdist\n",
     {"Covariance matrix", "Mahalanobis distances from the centroid", "2.425316",
      "Distances saved as \"mdist\"", "0.479518"},
     {},
     false},
    {"normtest_constant", "series k = 5\nnormtest k\n", {"normtest: k is a constant"}, {}, true},
    {"xtab_continuous",
     "xtab x1 g\n",
     {"xtab: x1 is not a discrete series (it has non-integer values)"},
     {},
     true},
    {"xtab_too_many",
     "nulldata 150\nseries j = index % 2\nxtab index j\n",
     {"xtab: index has too many distinct values (more than 100)"},
     {},
     true},
    {"xtab_one_series", "xtab g\n", {"xtab: at least two series are needed"}, {}, true},
    {"pca_one_series", "pca x1\n", {"pca: at least two series are needed"}, {}, true},
    {"corr_one_series", "corr x1\n", {"corr: at least two series are needed"}, {}, true},
    {"freq_bad_min", "freq x1 --min=6 --binwidth=1\n", {"--min value is above"}, {}, true},
    {"summary_bad_by", "summary x1 --by=nosuch\n", {"--by"}, {}, true},
    {"kdplot", "kdplot x1\n", {"not available"}, {}, true},
};

} // namespace

class StatsScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(StatsScript, OutputAndErrors) {
  const ScriptCase &c = GetParam();
  ProgramRun run = run_script(c.body);
  // Both streams are joined, so a row need not say where a heading or an error message is printed.
  std::string all = run.out + run.err;
  for (const char *e : c.expect)
    EXPECT_NE(all.find(e), std::string::npos) << "missing: " << e << "\n" << all;
  for (const char *a : c.absent)
    EXPECT_EQ(all.find(a), std::string::npos) << "unexpected: " << a << "\n" << all;
  // A failing row needs both the message and a nonzero status, since callers of a batch run may
  // look at the status alone.
  if (c.fails) {
    EXPECT_NE(all.find("Terminated on error"), std::string::npos) << all;
    EXPECT_NE(run.status, 0);
  } else {
    EXPECT_EQ(all.find("Terminated on error"), std::string::npos) << all;
    EXPECT_EQ(run.status, 0) << all;
  }
}

// The table holds vectors and is built at program start, so it must stay defined above this line,
// which reads it during the same start-up.
INSTANTIATE_TEST_SUITE_P(Commands, StatsScript, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ScriptCase> &i) {
                           // Gives names such as Commands/StatsScript.OutputAndErrors/corr for
                           // filtering; gtest's default would be the row's index, which shifts
                           // when rows are inserted.
                           return std::string(i.param.name);
                         });
