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
