// dataset compact and dataset expand, checked against R's stats::aggregate
// (tests/fixtures/exec/compact_reference.R and its .out).
#include "tests/libvemzo/exec/exec_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class ExecCompact : public ExecTest {
protected:
  // eleven quarters from 1990:2: whole years 1991 and 1992 only
  int quarterly() {
    return run("nulldata 11\nsetobs 4 1990:2 --time-series\n"
               "matrix v = {1.5, 2, 3.25, 4, 5, 6.5, 7, 8, 9, 10, 11}'\nseries x = v\n");
  }
};

TEST_F(ExecCompact, QuarterlyToAnnualByEachMethod) {
  struct Case {
    const char *method;
    std::vector<double> r; // R's aggregate over 1991-1992
  } cases[] = {{"", {5.625, 9.5}},
               {" avg", {5.625, 9.5}},
               {" sum", {22.5, 38}},
               {" first", {4, 8}},
               {" last", {7, 11}}};
  for (const Case &c : cases) {
    ASSERT_EQ(quarterly(), 0) << out();
    ASSERT_EQ(run(std::string("dataset compact 1") + c.method + "\n"), 0) << c.method << out();
    EXPECT_EQ(col("x"), c.r) << c.method;
    EXPECT_EQ(dset->frequency, 1);
    EXPECT_STREQ(dset->start_label, "1991") << c.method;
    EXPECT_EQ(dset->obs_count, 2);
  }
}

TEST_F(ExecCompact, MonthlyWithMissingValueAndStoredMethods) {
  ASSERT_EQ(run("nulldata 30\nsetobs 12 2000:01 --time-series\n"
                "series m = sqrt(index)\nseries m = (index == 5) ? NA : m\n"
                "series s = m\n"),
            0)
      << out();
  // s keeps its own method when the command names none
  series_set_compact_method(dset, series_index(dset, "s"), COMPACT_SUM);
  ASSERT_EQ(run("dataset compact 4\n"), 0) << out();
  ASSERT_EQ(dset->obs_count, 10);
  EXPECT_STREQ(dset->start_label, "2000:1");
  const double rq[] = {1.38208812331399, NAN,
                       2.82472614527026, 3.31433468855384,
                       3.74006400281512, 4.12191543757898,
                       4.47120353116536, 4.79507558956750,
                       5.09839064543314};
  std::vector<double> m = col("m"), s = col("s");
  for (int i = 0; i < 9; i++) {
    if (std::isnan(rq[i])) {
      EXPECT_TRUE(std::isnan(m[i])) << i;
      continue;
    }
    EXPECT_NEAR(m[i], rq[i], 1e-13) << i;
    EXPECT_NEAR(s[i], 3 * rq[i], 1e-12) << i;
  }
  ASSERT_EQ(run("nulldata 30\nsetobs 12 2000:01 --time-series\n"
                "series m = sqrt(index)\nseries m = (index == 5) ? NA : m\n"
                "dataset compact 1 sum\n"),
            0)
      << out();
  ASSERT_EQ(dset->obs_count, 2);
  EXPECT_TRUE(std::isnan(col("m")[0]));
  EXPECT_NEAR(col("m")[1], 51.3847756833809, 1e-12);
}

TEST_F(ExecCompact, ExpandRepeatsAndCompactUndoesIt) {
  ASSERT_EQ(run("nulldata 3\nsetobs 1 2001 --time-series\nseries a = index * 10\n"
                "dataset expand\n"),
            0)
      << out();
  EXPECT_EQ(dset->frequency, 4);
  EXPECT_STREQ(dset->start_label, "2001:1");
  EXPECT_EQ(col("a"), (std::vector<double>{10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30}));
  ASSERT_EQ(run("dataset expand 12\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 36);
  EXPECT_STREQ(dset->start_label, "2001:01");
  ASSERT_EQ(run("dataset compact 1\n"), 0) << out();
  EXPECT_EQ(col("a"), (std::vector<double>{10, 20, 30}));
}

// Spreading: the quarters of the whole years 1991 and 1992 become four
// annual series.
TEST_F(ExecCompact, SpreadGivesOneSeriesPerSubPeriod) {
  ASSERT_EQ(quarterly(), 0) << out();
  ASSERT_EQ(run("dataset compact 1 spread\n"), 0) << out();
  EXPECT_EQ(dset->frequency, 1);
  EXPECT_STREQ(dset->start_label, "1991");
  EXPECT_EQ(series_index(dset, "x"), dset->series_count) << "x itself is replaced";
  EXPECT_EQ(col("x_q1"), (std::vector<double>{4, 8}));
  EXPECT_EQ(col("x_q2"), (std::vector<double>{5, 9}));
  EXPECT_EQ(col("x_q3"), (std::vector<double>{6.5, 10}));
  EXPECT_EQ(col("x_q4"), (std::vector<double>{7, 11}));
  // a long name is cut to leave room for the suffix
  ASSERT_EQ(run("nulldata 6\nsetobs 12 2000:01 --time-series\n"
                "series abcdefghijklmnopqrstuvwxyz12345 = index\ndataset compact 4 spread\n"),
            0)
      << out();
  EXPECT_EQ(col("abcdefghijklmnopqrstuvwxyz12_m3"), (std::vector<double>{3, 6}));
}

TEST_F(ExecCompact, RefusalsNameWhatIsWrong) {
  struct Case {
    const char *setup, *line;
    int err;
    const char *msg;
  } cases[] = {
      {"nulldata 8\n", "dataset compact 1", E_PDWRONG, "the data are not a dated time series"},
      {"nulldata 8\nsetobs 4 1990:1 --time-series\n", "dataset compact 3", E_PDWRONG,
       "frequency 4 cannot be compacted to frequency 3"},
      {"nulldata 8\nsetobs 4 1990:1 --time-series\n", "dataset compact 1 median", E_INVARG,
       "unknown method 'median'"},
      {"nulldata 3\nsetobs 4 1990:2 --time-series\n", "dataset compact 1", E_DATA,
       "cover no whole period"},
      {"nulldata 8\nsetobs 4 1990:1 --time-series\n", "dataset expand 4", E_PDWRONG,
       "frequency 4 to 4 asked"},
      {"nulldata 8\nsetobs 4 1990:1 --time-series\n", "dataset compact 1 --repday=2", E_PDWRONG,
       "--repday takes the value of one weekday when dated daily data become weekly"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(c.setup), 0) << out();
    int n = dset->obs_count;
    EXPECT_EQ(run(std::string(c.line) + "\n"), c.err) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << ": " << out();
    EXPECT_EQ(dset->obs_count, n) << c.line << ": the data are unchanged";
  }
}

// Dated daily and weekly data, worked by hand from the calendar: 30
// weekdays from Monday 2024-01-29 to Friday 2024-03-08 hold x = 1..30;
// January and March are covered in part, February (21 weekdays, x = 4..24)
// whole; the six weeks are whole.
TEST_F(ExecCompact, DailyToMonthlyAndWeekly) {
  const std::string five_day = "nulldata 30\nsetobs 5 2024-01-29\nseries x = index\n";
  struct Case {
    const char *line;
    int pd;
    const char *start;
    std::vector<double> r;
  } cases[] = {
      {"dataset compact 12", 12, "2024:02", {14}},
      {"dataset compact 12 sum", 12, "2024:02", {294}},
      {"dataset compact 12 first", 12, "2024:02", {4}},
      {"dataset compact 12 last", 12, "2024:02", {24}},
      {"dataset compact 52", 52, "2024-01-29", {3, 8, 13, 18, 23, 28}},
      // weeks from Sunday: the first week (Sunday 28 January) still holds
      // all its weekdays
      {"dataset compact 52 --weekstart=0", 52, "2024-01-28", {3, 8, 13, 18, 23, 28}},
      // the value of each Wednesday (the third weekday of each week)
      {"dataset compact 52 --repday=3", 52, "2024-01-29", {3, 8, 13, 18, 23, 28}},
      {"dataset compact 52 --repday=5", 52, "2024-01-29", {5, 10, 15, 20, 25, 30}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(five_day), 0) << out();
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    EXPECT_EQ(dset->frequency, c.pd) << c.line;
    EXPECT_STREQ(dset->start_label, c.start) << c.line;
    EXPECT_EQ(col("x"), c.r) << c.line;
  }
  // Seven-day data from Monday 2023-12-25 (70 days, to 3 March): January
  // is days 8..38, February 39..67; no quarter is whole.
  const std::string seven_day = "nulldata 70\nsetobs 7 2023-12-25\nseries x = index\n";
  ASSERT_EQ(run(seven_day + "dataset compact 12\n"), 0) << out();
  EXPECT_EQ(col("x"), (std::vector<double>{23, 53}));
  EXPECT_STREQ(dset->start_label, "2024:01");
  ASSERT_EQ(run(seven_day), 0);
  EXPECT_EQ(run("dataset compact 4\n"), E_DATA);
  EXPECT_TRUE(has("cover no whole period of frequency 4")) << out();
  // Weekly data (Mondays from 2024-01-01, 9 weeks to 26 February) to
  // monthly: January's weeks 1..5 (avg 3); February's start on 5 February,
  // and the last, 26 February, reaches the month's last Monday: 6..9.
  ASSERT_EQ(run("nulldata 9\nsetobs 52 2024-01-01\nseries x = index\ndataset compact 12\n"), 0)
      << out();
  EXPECT_EQ(col("x"), (std::vector<double>{3, 7.5}));
}

// Spreading dated data: sub-period j of a period is its j-th day of the
// calendar (its j-th week for weekly data), missing where the period is
// shorter than the longest; values from R's reshape
// (tests/fixtures/exec/spread_reference.R and its .out).
TEST_F(ExecCompact, SpreadDailyAndWeeklyData) {
  const double NA = NAN;
  auto same = [](const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); i++)
      if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
        return false;
    return true;
  };
  struct Case {
    const char *setup, *line;
    int pd, n, k; // frequency, observations and sub-periods after the spread
    const char *start;
    std::vector<std::pair<const char *, std::vector<double>>> cols;
  } cases[] = {
      {"nulldata 9\nsetobs 52 2024-01-01\n",
       "dataset compact 12 spread",
       12,
       2,
       5,
       "2024:01",
       {{"x_w1", {1, 6}}, {"x_w4", {4, 9}}, {"x_w5", {5, NA}}}},
      {"nulldata 70\nsetobs 7 2023-12-25\n",
       "dataset compact 12 spread",
       12,
       2,
       31,
       "2024:01",
       {{"x_d1", {8, 39}}, {"x_d29", {36, 67}}, {"x_d30", {37, NA}}, {"x_d31", {38, NA}}}},
      {"nulldata 30\nsetobs 5 2024-01-29\n",
       "dataset compact 52 spread",
       52,
       6,
       5,
       "2024-01-29",
       {{"x_d1", {1, 6, 11, 16, 21, 26}}, {"x_d5", {5, 10, 15, 20, 25, 30}}}},
      // hours of whole days 2 and 3 (from hour 3 of day 1), worked by hand
      {"nulldata 70\nsetobs 24 1:03\n",
       "dataset compact 7 spread",
       7,
       2,
       24,
       "2",
       {{"x_h1", {23, 47}}, {"x_h24", {46, 70}}}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.setup) + "series x = index\n"), 0) << out();
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.setup << c.line << ": " << out();
    EXPECT_EQ(dset->frequency, c.pd) << c.setup;
    EXPECT_EQ(dset->obs_count, c.n) << c.setup;
    // index and x are each replaced by their sub-periods
    EXPECT_EQ(dset->series_count, 1 + 2 * c.k) << c.setup;
    char obs[OBSLEN];
    EXPECT_STREQ(get_obs_string(obs, 0, dset), c.start) << c.setup;
    for (const auto &[name, r] : c.cols)
      EXPECT_TRUE(same(col(name), r)) << c.setup << name;
  }
}

TEST_F(ExecCompact, DailyRefusals) {
  struct Case {
    const char *line;
    int err;
    const char *msg;
  } cases[] = {
      {"dataset compact 7", E_PDWRONG, "daily data cannot be compacted to frequency 7"},
      {"dataset compact 12 --weekstart=3", E_INVARG, "--weekstart must be 0 (Sunday) or 1"},
      {"dataset compact 12 --repday=3", E_PDWRONG, "--repday takes the value of one weekday"},
      {"dataset compact 52 --repday=7", E_INVARG, "--repday must be a weekday from 0"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run("nulldata 30\nsetobs 5 2024-01-29\nseries x = index\n"), 0) << out();
    EXPECT_EQ(run(std::string(c.line) + "\n"), c.err) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << ": " << out();
    EXPECT_EQ(dset->obs_count, 30) << c.line;
  }
}

} // namespace

// Hourly data (day:hour) become one value per whole day: from hour 3 of day
// 1, 70 hours hold x = 1..70, so days 2 (x = 23..46) and 3 (x = 47..70) are
// whole and day 1 is not; sums, means and last values worked by hand. Other
// targets are refused by name.
TEST_F(ExecCompact, HourlyToDaily) {
  const char *setup = "nulldata 70\nsetobs 24 1:03\nseries x = index\n";
  struct Case {
    const char *line;
    int n;
    std::vector<double> r;
  } cases[] = {
      {"dataset compact 7 sum", 2, {828, 1404}}, // days 2 (23..46) and 3 (47..70)
      {"dataset compact 5", 2, {34.5, 58.5}},
      {"dataset compact 6 last", 2, {46, 70}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(setup), 0) << out();
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << ": " << out();
    EXPECT_EQ(dset->obs_count, c.n) << c.line;
    EXPECT_EQ(col("x"), c.r) << c.line;
    char obs[OBSLEN];
    EXPECT_STREQ(get_obs_string(obs, 0, dset), "2") << c.line;
  }
  const struct {
    const char *line;
    int err;
    const char *msg;
  } bad[] = {
      {"dataset compact 1", E_PDWRONG, "hourly data are compacted to daily data"},
  };
  for (const auto &c : bad) {
    ASSERT_EQ(run(setup), 0) << out();
    EXPECT_EQ(run(std::string(c.line) + "\n"), c.err) << c.line;
    EXPECT_TRUE(has(c.msg)) << c.line << ": " << out();
    EXPECT_EQ(dset->obs_count, 70) << c.line;
  }
}
