// vemzocli scripts that open databases and fetch series with "data": the series land at the
// dataset's frequency, an empty workspace takes the series' own calendar, and refusals are
// clear errors that leave the data as they were. The PcGive fixture's values are base + step
// * t (tests/fixtures/database/make_foreign.py); the expected figures are worked out from it
// in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/cli/cli_helpers.h"

namespace {

std::string pcgive_db() {
  return fixture_path("database/demo.in7");
}

// Prints series a and b observation by observation as "ROW a b", -999 for a missing value.
std::string rows_of(const std::string &a, const std::string &b) {
  auto cell = [](const std::string &s) { return "missing(" + s + "[t]) ? -999 : " + s + "[t]"; };
  return "loop t=1..$nobs\n  printf \"ROW %.12g %.12g\\n\", " + cell(a) + ", " + cell(b) +
         "\nendloop\n";
}

std::vector<std::vector<double>> run_rows(const std::string &script, ProgramRun &run) {
  EXPECT_TRUE(run_cli_script(cli_program(), script, run));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return tagged_rows(run.out, "ROW");
}

void expect_column(const std::vector<std::vector<double>> &rows, size_t col,
                   const std::vector<double> &want, const std::string &what) {
  ASSERT_EQ(rows.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    ASSERT_GT(rows[i].size(), col) << what;
    EXPECT_NEAR(rows[i][col], want[i], 1e-9) << what << " row " << i;
  }
}

} // namespace

TEST(CliDbData, EmptyWorkspaceTakesTheSeriesCalendar) {
  // CONS is quarterly 1953:2 to 1960:1: 28 observations
  ProgramRun run;
  std::string script = "open " + pcgive_db() +
                       "\ndata CONS\nprintf \"INFO %d %d\\n\", $nobs, $pd\n"
                       "printf \"FIRST %.12g %.12g\\n\", CONS[1], CONS[28]\n";
  ASSERT_TRUE(run_cli_script(cli_program(), script, run));
  EXPECT_EQ(run.status, 0) << run.out;
  auto info = tagged_rows(run.out, "INFO");
  ASSERT_EQ(info.size(), 1u) << run.out;
  EXPECT_EQ(info[0], (std::vector<double>{28, 4}));
  auto first = tagged_rows(run.out, "FIRST");
  ASSERT_EQ(first.size(), 1u) << run.out;
  EXPECT_NEAR(first[0][0], 100.0, 1e-9);
  EXPECT_NEAR(first[0][1], 100.0 + 0.75 * 27, 1e-9);
  // the fixture's fourth observation is missing, and the user is told so
  EXPECT_NE(run.out.find("Warning: series CONS has missing observations"), std::string::npos);
}

TEST(CliDbData, SeriesAreConvertedToTheDatasetFrequency) {
  // INFL: monthly 1999:12 .. 2000:03 = -0.5, -0.4375, -0.375, -0.3125; the quarter 2000:1 is
  // Jan-Mar; of 1999:4 only December is there (which "last" takes), 2000:2 is not covered
  struct Case {
    const char *opt;
    double q0, q1;
  } cases[] = {{"", -999, -0.375},
               {" --compact=sum", -999, -1.125},
               {" --compact=first", -999, -0.4375},
               {" --compact=last", -0.5, -0.3125}};
  for (const Case &c : cases) {
    ProgramRun run;
    std::string script = "nulldata 3 --preserve\nsetobs 4 1999:4 --time-series\nopen " +
                         pcgive_db() + "\ndata INFL" + c.opt + "\n" + rows_of("INFL", "INFL");
    auto rows = run_rows(script, run);
    expect_column(rows, 0, {c.q0, c.q1, -999}, std::string("INFL") + c.opt);
  }
  // OUTPUT: annual from 1900, 1 + t/3; into quarters by repetition and by interpolation
  ProgramRun run;
  std::string script = "nulldata 6 --preserve\nsetobs 4 1900:1 --time-series\nopen " + pcgive_db() +
                       "\ndata OUTPUT\nseries rep = OUTPUT\ndata OUTPUT " + "--interpolate\n" +
                       rows_of("rep", "OUTPUT");
  auto rows = run_rows(script, run);
  const double a = 1, b = 4.0 / 3, c = 5.0 / 3;
  expect_column(rows, 0, {a, a, a, a, b, b}, "repeated");
  expect_column(rows, 1,
                {a, a + (b - a) / 4, a + (b - a) / 2, a + 3 * (b - a) / 4, b, b + (c - b) / 4},
                "interpolated");
}

// A native database written by store --database and read back by open and data: months 1 ..
// 24 hold ip = 1 .. 24 and sq = ip^2, so quarter q averages to 3q - 1 and ends on (3q)^2;
// the years 2000 and 2001 average to 6.5 and 18.5. Floats hold these values exactly.
TEST(CliDbData, NativeDatabaseRoundTripAtOtherFrequencies) {
  ProgramRun run;
  const std::string db = make_test_dir("dbdata") + "/db.bin";
  std::string script =
      "nulldata 24 --preserve\nsetobs 12 2000:01 --time-series\nseries ip = index\n"
      "series sq = index^2\nstore " +
      db +
      " ip sq --database\n"
      "store " +
      db +
      " ip --database --overwrite\n"
      "nulldata 8 --preserve\nsetobs 4 2000:1 --time-series\nopen " +
      db +
      "\n"
      "data ip\ndata sq --compact=last --name=sqlast\n" +
      rows_of("ip", "sqlast") + "data ip --compact=spread\n" + rows_of("ip_m1", "ip_m3") +
      "nulldata 3 --preserve\nsetobs 1 2000 --time-series\ndata ip sq\n" + rows_of("ip", "sq");
  auto rows = run_rows(script, run);
  ASSERT_EQ(rows.size(), 19u) << run.out;
  std::vector<std::vector<double>> quarters(rows.begin(), rows.begin() + 8);
  std::vector<std::vector<double>> spread(rows.begin() + 8, rows.begin() + 16);
  std::vector<std::vector<double>> years(rows.begin() + 16, rows.end());
  expect_column(quarters, 0, {2, 5, 8, 11, 14, 17, 20, 23}, "quarterly average");
  expect_column(quarters, 1, {9, 36, 81, 144, 225, 324, 441, 576}, "last month of the quarter");
  expect_column(spread, 0, {1, 4, 7, 10, 13, 16, 19, 22}, "first months");
  expect_column(spread, 1, {3, 6, 9, 12, 15, 18, 21, 24}, "third months");
  // mean of 1..12 and 13..24; the squares 1..144 average 650/12, 169..576 average 4250/12
  expect_column(years, 0, {6.5, 18.5, -999}, "annual average");
  expect_column(years, 1, {650.0 / 12, 4250.0 / 12, -999}, "annual average of squares");
}

// The RATS fixture: SALES 5-day from Friday 2023-12-29, -1.5 + 0.5t; WAGES weekly from
// 2001-03-15, 10 + t; IDX undated, 7 - t; RATE monthly from 1995:11, 4 + 0.125t with its third
// value (January 1996) missing.
TEST(CliDbData, DailyWeeklyAndUndatedSeriesKeepTheirCalendar) {
  const std::string rats = fixture_path("database/demo.rat");
  struct Case {
    std::string setup, name;
    std::vector<double> info; // observations and frequency of the dataset
    std::vector<double> want;
  } cases[] = {
      {"", "SALES", {3, 5}, {-1.5, -1, -0.5}},
      {"", "WAGES", {3, 52}, {10, 11, 12}},
      {"", "IDX", {5, 1}, {7, 6, 5, 4, 3}},
      // Thursday 28 December on: the weekend is not a day of 5-day data
      {"nulldata 6 --preserve\nsetobs 5 2023-12-28 --time-series\n",
       "SALES",
       {6, 5},
       {-999, -1.5, -1, -0.5, -999, -999}},
      // 1995:4 lacks October; 1996:1 lacks January, which "last" does not need
      {"nulldata 2 --preserve\nsetobs 4 1995:4 --time-series\n", "RATE", {2, 4}, {-999, -999}},
      {"nulldata 2 --preserve\nsetobs 4 1995:4 --time-series\n",
       "RATE --compact=last",
       {2, 4},
       {4.125, 4.5}},
  };
  for (const Case &c : cases) {
    ProgramRun run;
    std::string series = c.name.substr(0, c.name.find(' '));
    std::string script = c.setup + "open " + rats + "\ndata " + c.name +
                         "\nprintf \"INFO %d %d\\n\", $nobs, $pd\n" + rows_of(series, series);
    auto rows = run_rows(script, run);
    auto info = tagged_rows(run.out, "INFO");
    ASSERT_EQ(info.size(), 1u) << run.out;
    EXPECT_EQ(info[0], c.info) << c.name;
    expect_column(rows, 0, c.want, c.name);
  }
}

TEST(CliDbData, RefusalsAreClearAndLeaveTheDataAlone) {
  const std::string refused_db = make_test_dir("dbrefused") + "/db.bin";
  struct Case {
    std::string lines;
    std::string says;
  } cases[] = {
      {"data CONS\n", "no database is open"},
      {"open " + pcgive_db() + "\ndata NOSUCH\n", "NOSUCH was not found"},
      // CONS ends in 1960: nothing of it falls in the 1990s
      {"open " + pcgive_db() + "\ndata CONS\n", "lies outside the dataset's range"},
      {"open " + pcgive_db() + "\ndata CONS --interpolate\n", "--interpolate: none of the series"},
      {"open " + pcgive_db() + "\ndata CONS --compact=sum\n", "--compact: none of the series"},
      {"open " + pcgive_db() + "\ndata INFL --compact=median\n", "unknown method 'median'"},
      {"open " + pcgive_db() + " --sheet=2\n", "takes no options but --quiet"},
      {"open " + pcgive_db() + "\ndata CONS INFL --name=x\n", "exactly one series"},
      {"series ip = 1\nstore " + refused_db + " ip --database\nstore " + refused_db +
           " ip --database\n",
       "'ip' is already in the database"},
      // options that would be accepted and ignored
      {"series ip = 1\nstore " + refused_db + ".csv ip --overwrite\n",
       "--overwrite: goes with --database"},
      {"series ip = 1\nstore " + refused_db + " ip --database --gzipped\n",
       "takes no options but --overwrite"},
  };
  for (const Case &c : cases) {
    ProgramRun run;
    std::string script = "nulldata 4 --preserve\nsetobs 4 1990:1 --time-series\n" + c.lines;
    ASSERT_TRUE(run_cli_script(cli_program(), script, run));
    EXPECT_EQ(run.status, 1) << c.lines << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.lines << run.out;
  }
  // a failed fetch into an empty workspace leaves it empty rather than half-made
  ProgramRun run;
  std::string script =
      "open " + pcgive_db() + "\ncatch data CONS INFL\nprintf \"NOBS %d\\n\", $nobs\n";
  ASSERT_TRUE(run_cli_script(cli_program(), script, run));
  auto n = tagged_rows(run.out, "NOBS");
  ASSERT_EQ(n.size(), 1u) << run.out;
  EXPECT_EQ(n[0][0], 0) << run.out;
}
