// print of series: one after another or by observation, over the sample or
// a range of it, with labels of any length lined up.
#include "tests/libvemzo/exec/exec_fixture.h"

class ExecPrint : public ExecTest {
protected:
  // Four observations with markers of different lengths; x = 1..4,
  // y = 0.5, NA, 2.25, 1e6.
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_EQ(run("nulldata 4\n"
                  "series x = index\n"
                  "series y = 0\n"
                  "y[1] = 0.5\n"
                  "y[2] = NA\n"
                  "y[3] = 2.25\n"
                  "y[4] = 1e6\n"),
              0)
        << out();
    const char *marks[] = {"A", "Bolivia", "CHN", "Dominican Rep."};
    ASSERT_EQ(dataset_allocate_obs_markers(dset), 0);
    for (int t = 0; t < 4; t++)
      ASSERT_EQ(dataset_set_obs_marker(dset, t, marks[t]), 0);
  }
};

TEST_F(ExecPrint, ByObservationTableLinesUpLabelsAndValues) {
  ASSERT_EQ(run("print x y --byobs\n"), 0) << out();
  // the label column is as wide as "Dominican Rep." (14) with the labels to
  // the left, each value column at least 10 wide, two blanks between columns
  EXPECT_EQ(out(), "                         x           y\n"
                   "\n"
                   "A                        1         0.5\n"
                   "Bolivia                  2          NA\n"
                   "CHN                      3        2.25\n"
                   "Dominican Rep.           4       1e+06\n")
      << out();
}

TEST_F(ExecPrint, RangeLimitsTheRowsInBothLayouts) {
  ASSERT_EQ(run("print x y --byobs --range=2:3\n"), 0) << out();
  EXPECT_EQ(out(), "                  x           y\n"
                   "\n"
                   "Bolivia           2          NA\n"
                   "CHN               3        2.25\n")
      << out();
  // labels may also name the ends
  ASSERT_EQ(run("print y --range=Bolivia:CHN\n"), 0) << out();
  EXPECT_EQ(out(), "y:\n"
                   " Bolivia             NA\n"
                   "     CHN           2.25\n")
      << out();
}

TEST_F(ExecPrint, ByObservationWithoutAListPrintsEverySeries) {
  const std::string want = "        index           x           y\n"
                           "\n"
                           "A           1           1         0.5\n";
  ASSERT_EQ(run("print --byobs --range=1:1\n"), 0) << out();
  EXPECT_EQ(out(), want);
  // a named list stands for its series
  ASSERT_EQ(run("list L = index x y\nprint L --byobs --range=1:1\n"), 0) << out();
  EXPECT_EQ(out(), want);
}

TEST_F(ExecPrint, BadRangesAndNonSeriesAreRefused) {
  const char *bad[] = {
      "print x --range=3:2\n",           // reversed
      "print x --range=0:2\n",           // no observation 0
      "print x --range=2\n",             // one end only
      "smpl 2 3\nprint x --range=1:3\n", // outside the sample
  };
  for (const char *line : bad) {
    EXPECT_EQ(run(line), E_DATA) << line << out();
    EXPECT_NE(out().find("--range"), std::string::npos) << line << out();
    run("smpl full\n");
  }
  EXPECT_EQ(run("scalar k = 2\nprint x k --byobs\n"), E_TYPES) << out();
  EXPECT_NE(out().find("'k' is not a series"), std::string::npos) << out();
}

// --no-dates leaves out the label column in both layouts, with --range too.
TEST_F(ExecPrint, NoDatesDropsTheObservationColumn) {
  ASSERT_EQ(run("print y --no-dates --range=2:3\n"), 0) << out();
  EXPECT_EQ(out(), "y:\n"
                   "            NA\n"
                   "          2.25\n")
      << out();
  ASSERT_EQ(run("print x y --byobs --no-dates --range=1:2\n"), 0) << out();
  EXPECT_EQ(out(), "           x           y\n"
                   "\n"
                   "           1         0.5\n"
                   "           2          NA\n")
      << out();
  EXPECT_EQ(run("scalar k = 2\nprint k --no-dates\n"), E_TYPES) << out();
  EXPECT_NE(out().find("print --no-dates: 'k' is not a series"), std::string::npos) << out();
}

// --tree shows a bundle's members with nested bundles indented below their
// key; it is for bundles only and goes with no series option.
TEST_F(ExecPrint, TreeShowsNestedBundles) {
  ASSERT_EQ(run("bundle b = defbundle(\"a\", 1, \"s\", \"hi\", \"m\", {1,2,3;4,5,6})\n"
                "bundle c = defbundle(\"inner\", 2.5)\n"
                "c.deep = defbundle(\"z\", NA)\n"
                "b.sub = c\n"
                "print b --tree\n"),
            0)
      << out();
  EXPECT_EQ(out(), "b:\n"
                   "  a (scalar) = 1\n"
                   "  m (matrix) 2 x 3\n"
                   "  s (string) = \"hi\"\n"
                   "  sub (bundle)\n"
                   "    deep (bundle)\n"
                   "      z (scalar) = NA\n"
                   "    inner (scalar) = 2.5\n")
      << out();
  const struct {
    const char *line;
    int err;
    const char *msg;
  } bad[] = {
      {"print x --tree\n", E_TYPES, "print --tree: 'x' is not a bundle"},
      {"print --tree\n", E_ARGS, "print --tree: name the bundles to print"},
      {"print b --tree --byobs\n", E_BADCOMBO, "--tree is for bundles"},
  };
  for (const auto &c : bad) {
    EXPECT_EQ(run(c.line), c.err) << c.line << out();
    EXPECT_TRUE(has(c.msg)) << c.line << out();
  }
}

// --midas prints a MIDAS list (anchor = last month, then months 2 and 1 of
// each quarter) as the one monthly series it holds, month by month.
class ExecPrintMidas : public ExecTest {};

TEST_F(ExecPrintMidas, ListPrintsAsItsHighFrequencySeries) {
  auto &t = *this;
  ASSERT_EQ(t.run("nulldata 2\nsetobs 4 1990:1 --time-series\n"
                  "series m3 = index * 3\nseries m2 = index * 3 - 1\nseries m1 = index * 3 - 2\n"
                  "list L = m3 m2 m1\nlist N = m1 m2 m3\n"),
            0)
      << t.out();
  const int v3 = current_series_index(t.dset, "m3"), v2 = current_series_index(t.dset, "m2"),
            v1 = current_series_index(t.dset, "m1");
  series_set_midas_anchor(t.dset, v3, 1);
  series_set_midas_period(t.dset, v3, 3);
  series_set_midas_freq(t.dset, v3, 12);
  series_set_midas_period(t.dset, v2, 2);
  series_set_midas_period(t.dset, v1, 1);
  ASSERT_EQ(t.run("print L --midas\n"), 0) << t.out();
  EXPECT_EQ(t.out(), "L:\n"
                     " 1990:01              1\n"
                     " 1990:02              2\n"
                     " 1990:03              3\n"
                     " 1990:04              4\n"
                     " 1990:05              5\n"
                     " 1990:06              6\n")
      << t.out();
  EXPECT_EQ(t.run("print N --midas\n"), E_TYPES) << t.out();
  EXPECT_NE(t.out().find("print --midas: 'N' is not a MIDAS list"), std::string::npos) << t.out();
}
