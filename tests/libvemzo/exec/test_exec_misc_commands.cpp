// The smaller commands: info, setmiss, discrete, varlist, eval, pvalue,
// clear, and the nonparametric tests spearman, difftest and runs, whose
// figures come from R (tests/fixtures/exec/nonparam_reference.R).
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/statistics.h>

#include <glib/gstdio.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture for the tests below. `run` hands script text to the executor and returns an error code,
// while `out` and `has` look at what the latest `run` printed, so output checks must come before
// the next `run`.
class ExecMisc : public ExecTest {
protected:
  // x = 3 1 4 1 5 9 2 6 5 3 and y = 2 7 1 8 2 8 1 8 2 8, the R script's data
  int pair_data() {
    // The trailing ' transposes each row into a 10 x 1 column, one element for each observation of
    // `nulldata 10`. The error code is returned, not checked, so each caller asserts 0 first.
    return run("nulldata 10\n"
               "matrix mx = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}'\n"
               "matrix my = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8}'\n"
               "series x = mx\nseries y = my\n");
  }
};

// Checks the printed figure and the stored p-value separately, then the display options and the
// refused argument lists.
TEST_F(ExecMisc, NonparametricTestsAgreeWithR) {
  ASSERT_EQ(pair_data(), 0) << out();
  struct Case {
    const char *line;
    const char *text; // a figure of the printed report
    // For the sign test, x - y is positive 6 times in 10, so the two-sided p-value is 2 * P(X >=
    // 6) = 2 * 0.376953 = 0.753906. Plain `difftest` gives the same value as `--sign`. In the
    // `runs` case, x = 4 makes one s zero. The expected z leaves it out: 5 runs among 4 positive
    // and 5 negative values, where 5.444 are expected with standard deviation 1.3833, give
    // -0.3213.
    double pvalue;    // R's, to 1e-6
  } cases[] = {
      {"spearman x y", "(rho) = 0.13471506", 0.710601},
      {"difftest x y", "w = 6 (60.00%)", 0.753906},
      {"difftest x y --sign", "Sign Test", 0.753906},
      {"difftest x y --rank-sum", "w (sum of ranks, sample 1) = 100.5", 0.730594},
      {"series s = x - 4\nruns s", "= -0.321288", 0.747992},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    EXPECT_TRUE(has(c.text)) << c.line << ": " << out();
    EXPECT_NEAR(get_last_pvalue(), c.pvalue, 1e-6) << c.line;
  }
  // `--quiet` must silence the report yet still store the statistic, which scripts read
  // afterwards.
  ASSERT_EQ(run("spearman x y --quiet\n"), 0);
  EXPECT_EQ(out(), "");
  EXPECT_NEAR(get_last_test_statistic(), 0.13471506, 1e-8);
  ASSERT_EQ(run("spearman x y --verbose\n"), 0);
  EXPECT_TRUE(has("rank")) << out();

  // Two test types at once are a bad combination, whereas too few or too many series are an
  // argument error.
  EXPECT_EQ(run("difftest x y --sign --rank-sum\n"), E_BADCOMBO);
  EXPECT_EQ(run("spearman x\n"), E_ARGS);
  EXPECT_TRUE(has("spearman: two series are needed")) << out();
  EXPECT_EQ(run("runs x y\n"), E_ARGS);
}

// difftest --verbose lists what each test counts: the differences and their
// signs, the ranks of the sizes of the differences, or each value's rank in
// the pooled sample (the ranks as R's rank() gives them, V = 24 as
// wilcox.test(x, y, paired = TRUE) reports).
TEST_F(ExecMisc, DifftestVerboseListsTheRanks) {
  ASSERT_EQ(pair_data(), 0) << out();
  // the blank-separated words of each output line
  auto has_row = [this](std::vector<std::string> want) {
    // Splitting on blanks makes the match independent of column widths, but the whole line must
    // match: an extra or missing word fails the row.
    std::istringstream in(out());
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::vector<std::string> words;
      for (std::string w; ls >> w;)
        words.push_back(w);
      if (words == want)
        return true;
    }
    return false;
  };
  struct Case {
    const char *line;
    // Each row is written as the words expected on one line. Observation 2 has 1 - 7 = -6, whose
    // size ranks 9th, hence signed rank -9. Observation 9 has difference 3, one of three that
    // share ranks 5 to 7, so each gets 6. In the pooled sample the value 1 occurs four times, so
    // it takes the mean of ranks 1 to 4, 2.5, and the single 9 takes rank 20.
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"difftest x y --verbose", {{"2", "-6", "-"}, {"6", "1", "+"}}},
      {"difftest x y --signed-rank --verbose",
       {{"2", "-6", "9", "-9"}, {"8", "-2", "4", "-4"}, {"9", "3", "6", "6"}}},
      {"difftest x y --rank-sum --verbose", {{"x", "9", "20"}, {"y", "1", "2.5"}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    for (const auto &r : c.rows)
      EXPECT_TRUE(has_row(r)) << c.line << ": " << r[0] << " " << r[1] << "\n" << out();
  }
  // The positive differences are three of size 1 (rank 2 each) and three of size 3 (rank 6 each),
  // so W = 3 * 2 + 3 * 6 = 24.
  ASSERT_EQ(run("difftest x y --signed-rank --verbose\n"), 0);
  EXPECT_TRUE(has("W = 24")) << out();
}

// The values are right-tail probabilities, not two-sided ones: z = 1.959963985 gives 0.025, not
// 0.05.
TEST_F(ExecMisc, PvalueAgreesWithR) {
  struct Case {
    const char *line;
    double pvalue;
  } cases[] = {
      {"pvalue t 10 2.1", 0.03103862},
      {"pvalue F 2 20 3.5", 0.04973502},
      {"pvalue X 3 7.8", 0.05033110},
      {"pvalue z 1.959963985", 0.025},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    EXPECT_NEAR(get_last_pvalue(), c.pvalue, 1e-7) << c.line;
  }
  EXPECT_EQ(run("pvalue q 1\n"), E_INVARG);
  EXPECT_TRUE(has("pvalue: unknown distribution 'q'")) << out();
  // F needs two degrees of freedom before the value, so with only two numbers the line is one
  // short, and the message has to say which are needed.
  EXPECT_EQ(run("pvalue F 2 3.5\n"), E_ARGS);
  EXPECT_TRUE(has("pvalue F: two degrees of freedom and the value are needed")) << out();
  EXPECT_EQ(run("pvalue t -3 1\n"), E_INVARG);
}

TEST_F(ExecMisc, SetmissDiscreteAndInfo) {
  ASSERT_EQ(pair_data(), 0) << out();
  ASSERT_EQ(run("setmiss 8 y\n"), 0) << out();
  // The indices stay usable through the steps below because later commands only change values in
  // place or append the series h.
  int y = series_index(dset, "y"), x = series_index(dset, "x");
  int na = 0;
  for (int t = 0; t < dset->obs_count; t++)
    na += std::isnan(dset->values[y][t]);
  // y holds 8 at observations 4, 6, 8 and 10.
  EXPECT_EQ(na, 4);
  EXPECT_EQ(dset->values[x][0], 3) << "x was not listed";
  // Changes x for the rest of the test: its two 1s, at observations 2 and 4, are now missing. The
  // `discrete x` call further down must therefore accept missing values.
  ASSERT_EQ(run("setmiss 1\n"), 0) << out();
  EXPECT_TRUE(std::isnan(dset->values[x][1])) << "no list: every series";
  EXPECT_EQ(run("setmiss none x\n"), E_UNKVAR);

  ASSERT_EQ(run("discrete x\n"), 0) << out();
  EXPECT_TRUE(series_is_discrete(dset, x));
  ASSERT_EQ(run("discrete x --reverse\n"), 0) << out();
  EXPECT_FALSE(series_is_discrete(dset, x));
  // The first value, 3 / 2 = 1.5, is the one the message quotes.
  ASSERT_EQ(run("series h = x / 2\n"), 0);
  EXPECT_EQ(run("discrete h\n"), E_DATA);
  EXPECT_TRUE(has("discrete: h has values that are not whole numbers (1.5)")) << out();

  ASSERT_EQ(run("info\n"), 0);
  EXPECT_TRUE(has("No data information is available.")) << out();
  // The description is set through the library, so `info` is tested against the data set itself
  // rather than against another command.
  dataset_set_description(dset, "Ten made-up pairs");
  ASSERT_EQ(run("info\n"), 0);
  EXPECT_TRUE(has("Ten made-up pairs")) << out();
}

// setinfo --compact sets the method that compaction then uses: quarterly
// 1, 2, 3, 4 compacted to a year give their sum 10 or their last value 4.
TEST_F(ExecMisc, SetinfoCompactMethodIsUsedByCompaction) {
  const struct {
    const char *word;
    int method;
    double annual;
  } cases[] = {{"sum", COMPACT_SUM, 10}, {"last", COMPACT_EOP, 4}, {"avg", COMPACT_AVG, 2.5}};
  for (const auto &c : cases) {
    // `nulldata` starts each case with a fresh series, since compaction has replaced the quarterly
    // data of the case before.
    ASSERT_EQ(run("nulldata 4\nsetobs 4 2000:1 --time-series\nseries q = index\n"), 0) << out();
    ASSERT_EQ(run(std::string("setinfo q --compact=") + c.word + "\n"), 0) << out();
    int q = series_index(dset, "q");
    EXPECT_EQ(series_get_compact_method(dset, q), c.method) << c.word;
    ASSERT_EQ(run("dataset compact 1\n"), 0) << out();
    // The index is looked up again because compaction rebuilds the data. The average case gives (1
    // + 2 + 3 + 4) / 4 = 2.5.
    EXPECT_EQ(dset->values[series_index(dset, "q")][0], c.annual) << c.word;
  }
  EXPECT_EQ(run("nulldata 2\nsetinfo index --compact=median\n"), E_INVARG);
  EXPECT_TRUE(has("setinfo --compact: unknown method 'median'")) << out();
}

TEST_F(ExecMisc, VarlistEvalAndClear) {
  ASSERT_EQ(run("nulldata 3\nseries a = 1\nscalar k = 2\nmatrix M = I(2)\n"), 0) << out();
  ASSERT_EQ(run("varlist\n"), 0);
  EXPECT_TRUE(has("index a")) << out();
  ASSERT_EQ(run("varlist --scalars\n"), 0);
  // Whole-output comparison, so a matrix or series slipping into the scalar list fails the test.
  EXPECT_EQ(out(), "k\n");
  ASSERT_EQ(run("varlist --type=matrix\n"), 0);
  EXPECT_EQ(out(), "M\n");
  EXPECT_EQ(run("varlist --type=frog\n"), E_INVARG);
  ASSERT_EQ(run("varlist --accessors\n"), 0) << out();
  EXPECT_TRUE(has("Accessors:\n$uhat $yhat")) << out();
  EXPECT_TRUE(has(" $obsmajor $obsminor $obsmicro ")) << out();
  EXPECT_EQ(run("varlist --accessors --scalars\n"), E_BADCOMBO);
  // private variables stay out of the listing
  ASSERT_EQ(user_var_privatize_by_name("k"), 0);
  ASSERT_EQ(run("varlist --scalars\n"), 0);
  EXPECT_EQ(out(), "No scalar variables are defined\n");

  // k was made private above, yet expressions still read it: 2 * 21 = 42. Privacy affects the
  // listing only.
  ASSERT_EQ(run("eval k * 21\n"), 0) << out();
  EXPECT_EQ(out(), "42\n");
  EXPECT_NE(run("eval\n"), 0);

  ASSERT_EQ(run("function scalar f(scalar a)\n return a\nend function\n"), 0) << out();
  // The three forms of `clear` run from narrow to wide, because each check relies on what the
  // previous form left: k survives the first two and goes only with the plain `clear`.
  ASSERT_EQ(run("clear --dataset\n"), 0) << out();
  EXPECT_EQ(dset->series_count, 0);
  EXPECT_EQ(scalar("k"), 2) << "--dataset keeps the variables";
  EXPECT_TRUE(vemzo_function_exists("f"));
  ASSERT_EQ(run("clear --functions\n"), 0);
  EXPECT_FALSE(vemzo_function_exists("f"));
  EXPECT_EQ(scalar("k"), 2);
  ASSERT_EQ(run("clear\n"), 0);
  EXPECT_EQ(user_var_get_type_by_name("k"), 0);
  EXPECT_EQ(run("clear --dataset --functions\n"), E_BADCOMBO);
}

// delete --type removes every variable of one type, and only those.
TEST_F(ExecMisc, DeleteByType) {
  ASSERT_EQ(run("nulldata 3\nseries a = 1\nscalar k = 2\nmatrix M = I(2)\nmatrix N = I(3)\n"
                "string s = \"x\"\n"),
            0)
      << out();
  // Two matrices are defined, so stopping after the first match would leave a count of 1.
  ASSERT_EQ(run("delete --type=matrix\n"), 0) << out();
  EXPECT_EQ(n_user_matrices(), 0);
  EXPECT_EQ(scalar("k"), 2);
  EXPECT_STREQ(get_string_by_name("s"), "x");
  EXPECT_EQ(dset->series_count, 3);
  struct Case {
    const char *line;
    int err;
    const char *msg;
  } bad[] = {
      {"delete --type=series", E_INVARG, "delete --type: 'series' is not one of scalar"},
      {"delete --type=frog", E_INVARG, "'frog' is not one of"},
      {"delete k --type=scalar", E_ARGS, "names cannot be given as well"},
  };
  for (const Case &c : bad) {
    EXPECT_EQ(run(std::string(c.line) + "\n"), c.err) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << ": " << out();
  }
  // Refused lines must not delete anything: k and the three series are still there.
  EXPECT_EQ(scalar("k"), 2);
  EXPECT_EQ(dset->series_count, 3);
}

} // namespace

namespace {

// markers and labels written to a file, deleted and read back give the same
// texts; a file with the wrong number of lines is refused and changes nothing.
TEST_F(ExecMisc, MarkersAndLabelsRoundTrip) {
  // The returned path is allocated by GLib and is freed at the end of the test.
  gchar *dir = g_dir_make_tmp("vzmark-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string mk = std::string(dir) + "/m.txt", lb = std::string(dir) + "/l.txt",
              bad = std::string(dir) + "/bad.txt";
  ASSERT_TRUE(g_file_set_contents(mk.c_str(), "Alba\nBern\nCork\n", -1, nullptr));
  ASSERT_TRUE(g_file_set_contents(bad.c_str(), "only one\n", -1, nullptr));
  ASSERT_EQ(run("nulldata 3\nseries a = 1\nsetinfo a --description=\"first series\"\n"
                "markers --from-file=\"" +
                mk + "\"\n"),
            0)
      << out();
  char obs[OBSLEN];
  // Observation numbers are zero-based here, so 1 is the second line of the file.
  EXPECT_STREQ(get_obs_string(obs, 1, dset), "Bern");
  // Writes to a second file, so the later read shows what `--to-file` produced and not the
  // original input.
  ASSERT_EQ(run("markers --to-file=\"" + mk + ".out\"\nmarkers --delete\n"), 0) << out();
  EXPECT_EQ(dset->obs_markers, nullptr);
  ASSERT_EQ(run("markers --from-file=\"" + mk + ".out\"\n"), 0) << out();
  EXPECT_STREQ(get_obs_string(obs, 2, dset), "Cork");
  // One line for three observations. Reading the first marker afterwards shows that the failed
  // read left the old ones in place.
  EXPECT_NE(run("markers --from-file=\"" + bad + "\"\n"), 0);
  EXPECT_STREQ(get_obs_string(obs, 0, dset), "Alba");

  int a = series_index(dset, "a");
  ASSERT_EQ(run("labels --to-file=\"" + lb + "\"\nlabels --delete\n"), 0) << out();
  // A deleted label may come back as null or as an empty string; both count as no label, and the
  // string comparison needs a non-null pointer to treat them alike.
  EXPECT_STREQ(series_get_label(dset, a) ? series_get_label(dset, a) : "", "");
  ASSERT_EQ(run("labels --from-file=\"" + lb + "\"\n"), 0) << out();
  EXPECT_STREQ(series_get_label(dset, a), "first series");
  EXPECT_EQ(run("labels\n"), E_ARGS);
  // `g_rmdir` removes only an empty directory, so the files go first.
  for (const std::string &f : {mk, mk + ".out", lb, bad})
    g_unlink(f.c_str());
  g_rmdir(dir);
  g_free(dir);
}

} // namespace

namespace {

TEST_F(ExecMisc, OutfileRedirectsToAFileOrAString) {
  gchar *dir = g_dir_make_tmp("vzout-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string f = std::string(dir) + "/o.txt";
  // Reads the file afresh at each call. If that fails, c stays null, "(none)" is returned and
  // `g_free` of null does nothing.
  auto contents = [&]() {
    gchar *c = nullptr;
    std::string s = g_file_get_contents(f.c_str(), &c, nullptr, nullptr) ? c : "(none)";
    g_free(c);
    return s;
  };
  // The line printed after `--close` shows that output returns to the normal printer within the
  // same script.
  ASSERT_EQ(run("outfile \"" + f + "\"\nprint \"one\"\noutfile --close\nprint \"after\"\n"), 0)
      << out();
  EXPECT_EQ(contents(), "one\n");
  EXPECT_EQ(out(), "after\n");
  // This block ends with `end outfile`, the other way to close a redirection.
  ASSERT_EQ(run("outfile \"" + f + "\" --append\nprint \"two\"\nend outfile\n"), 0) << out();
  EXPECT_EQ(contents(), "one\ntwo\n");
  ASSERT_EQ(run("outfile --buffer=txt\nprint \"kept\"\noutfile --close\n"), 0) << out();
  EXPECT_STREQ(get_string_by_name("txt"), "kept\n");
  EXPECT_EQ(out(), "");

  EXPECT_EQ(run("outfile --close\n"), E_DATA);
  EXPECT_TRUE(has("no output is being redirected")) << out();
  EXPECT_EQ(run("outfile\n"), E_ARGS);
  EXPECT_EQ(run("outfile --buffer=s --append\n"), E_BADCOMBO);
  // While one redirection is open a second is refused, and the first must survive the refusal,
  // since the `--close` that follows has to succeed.
  ASSERT_EQ(run("outfile \"" + f + "\"\n"), 0);
  EXPECT_EQ(run("outfile \"" + f + ".2\"\n"), E_DATA);
  ASSERT_EQ(run("outfile --close\n"), 0);
  g_unlink(f.c_str());
  g_rmdir(dir);
  g_free(dir);
}

// corr --verbose gives the details of a rank correlation of two series: for
// Kendall's tau the concordant and discordant pairs (19 and 14 by R's
// outer products of the differences), for both the ranks as R's rank()
// gives them. Pearson correlations and longer lists have no such details.
TEST_F(ExecMisc, CorrVerboseDetailsRankCorrelations) {
  ASSERT_EQ(pair_data(), 0) << out();
  ASSERT_EQ(run("corr x y --kendall --verbose\n"), 0) << out();
  // Ten observations make 45 pairs; the 12 missing from 19 + 14 are tied in x, in y or in both.
  EXPECT_TRUE(has("Concordant pairs = 19, discordant pairs = 14 (of 10 observations)")) << out();
  // The columns are x, y and their ranks. The two 3s in x share ranks 4 and 5, giving 4.5; the
  // three 2s in y share ranks 3 to 5, giving 4.
  EXPECT_TRUE(has("           3            2      4.5        4\n")) << out();
  ASSERT_EQ(run("corr x y --spearman --verbose\n"), 0) << out();
  EXPECT_FALSE(has("Concordant")) << out();
  EXPECT_TRUE(has("           1            7      1.5        6\n")) << out();
  EXPECT_EQ(run("corr x y --verbose\n"), E_BADCOMBO);
  EXPECT_TRUE(has("corr --verbose: details are given for --kendall and --spearman")) << out();
  ASSERT_EQ(run("series z = x + y\n"), 0);
  EXPECT_EQ(run("corr x y z --kendall --verbose\n"), E_BADCOMBO);
  EXPECT_TRUE(has("corr --verbose: details are given for two series")) << out();
}

} // namespace
