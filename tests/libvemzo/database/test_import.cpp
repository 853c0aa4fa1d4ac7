// Database series brought into a dataset of another frequency: compaction, expansion,
// alignment of starts and the range and conversion checks. Expected values are worked out by
// hand in the comments beside them.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"

namespace {

struct DsetFree {
  void operator()(Dataset *d) const { destroy_dataset(d); }
};
using DsetPtr = std::unique_ptr<Dataset, DsetFree>;

// A dataset of n observations of frequency pd from stobs holding one empty series "x".
DsetPtr make_dataset(int pd, const char *stobs, int n, OptionFlags structure = vemzo_opt('T')) {
  DsetPtr d(create_new_dataset(2, n, 0));
  EXPECT_TRUE(d);
  EXPECT_EQ(simple_set_obs(d.get(), pd, stobs, structure), 0) << stobs;
  return d;
}

std::vector<double> series(const Dataset *d, int v = 1) {
  return std::vector<double>(d->values[v], d->values[v] + d->obs_count);
}

// NaN compares equal to NaN here: a missing observation is a value the test expects.
void expect_values(const std::vector<double> &got, const std::vector<double> &want,
                   const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << what << " obs " << i << " = " << got[i];
    else
      EXPECT_DOUBLE_EQ(got[i], want[i]) << what << " obs " << i;
  }
}

const double NA = NAN;

TEST(DbImport, MonthlyIntoQuarterlyByEachMethod) {
  // months 1999:12 .. 2001:01 hold 1 .. 14, so 2000:1 is Jan-Mar = 2, 3, 4, and so on
  std::vector<double> m(14);
  for (int i = 0; i < 14; i++)
    m[i] = i + 1;
  struct Case {
    int method;
    std::vector<double> want;
  } cases[] =
      {
          {COMPACT_AVG, {3, 6, 9, 12}},  {COMPACT_SUM, {9, 18, 27, 36}},
          {COMPACT_SOP, {2, 5, 8, 11}},  {COMPACT_EOP, {4, 7, 10, 13}},
          {COMPACT_NONE, {3, 6, 9, 12}}, // no method of its own: the average
      };
  for (const Case &c : cases) {
    DsetPtr d = make_dataset(4, "2000:1", 4);
    ASSERT_EQ(transcribe_db_data(d.get(), 1, m.data(), 12, 14, "1999:12", c.method), 0);
    expect_values(series(d.get()), c.want, "method " + std::to_string(c.method));
    EXPECT_EQ(series_get_compact_method(d.get(), 1), c.method ? c.method : COMPACT_AVG);
  }
}

TEST(DbImport, CompactionOverPartOfAPeriodIsMissingNotAWrongNumber) {
  // the series starts in February (3, 4 in Feb, Mar) and April's value is missing
  std::vector<double> m = {3, 4, NA, 6, 7, 8, 9, 10};
  struct Case {
    int method;
    std::vector<double> want;
  } cases[] = {
      {COMPACT_AVG, {NA, NA, 9}},  // Q1 lacks January, Q2 April; Q3 is 8, 9, 10
      {COMPACT_SUM, {NA, NA, 27}}, //
      {COMPACT_SOP, {NA, NA, 8}},  // January and April are missing
      {COMPACT_EOP, {4, 7, 10}},   // March, June, September are there
  };
  for (const Case &c : cases) {
    DsetPtr d = make_dataset(4, "2000:1", 3);
    ASSERT_EQ(transcribe_db_data(d.get(), 1, m.data(), 12, 8, "2000:02", c.method), 0);
    expect_values(series(d.get()), c.want, "method " + std::to_string(c.method));
  }
}

TEST(DbImport, LowerFrequenciesExpandByRepetitionOrInterpolation) {
  const std::vector<double> annual = {100, 104};
  const std::vector<double> quarterly = {10, 13, 19};
  struct Case {
    int dpd;
    const char *dstart;
    int n;
    int pd;
    const std::vector<double> *src;
    const char *sstart;
    int method;
    std::vector<double> want;
  } cases[] = {
      // each year's value in its four quarters
      {4, "2000:1", 8, 1, &annual, "2000", COMPACT_AVG, {100, 100, 100, 100, 104, 104, 104, 104}},
      // 100 at 2000:1 to 104 at 2001:1 by quarters of 1; after the last year nothing to reach
      {4,
       "2000:1",
       8,
       1,
       &annual,
       "2000",
       DB_EXPAND_INTERPOLATE,
       {100, 101, 102, 103, 104, NA, NA, NA}},
      // a dataset that starts mid-year takes the line where it stands
      {4, "2000:3", 4, 1, &annual, "2000", DB_EXPAND_INTERPOLATE, {102, 103, 104, NA}},
      // quarters into months: 10 to 13 by 1, 13 to 19 by 2
      {12,
       "2000:01",
       7,
       4,
       &quarterly,
       "2000:1",
       DB_EXPAND_INTERPOLATE,
       {10, 11, 12, 13, 15, 17, 19}},
      {12, "2000:01", 4, 1, &annual, "2000", COMPACT_NONE, {100, 100, 100, 100}},
  };
  for (const Case &c : cases) {
    DsetPtr d = make_dataset(c.dpd, c.dstart, c.n);
    std::string what = std::to_string(c.pd) + " into " + std::to_string(c.dpd) + " from " +
                       c.dstart + " method " + std::to_string(c.method);
    ASSERT_EQ(
        transcribe_db_data(d.get(), 1, c.src->data(), c.pd, (int)c.src->size(), c.sstart, c.method),
        0)
        << what;
    expect_values(series(d.get()), c.want, what);
  }
}

TEST(DbImport, SameFrequencyIsPlacedByDate) {
  // quarters 1999:3 .. 2000:3 hold 1 .. 5; the dataset starts at 2000:1
  std::vector<double> q = {1, 2, 3, 4, 5};
  DsetPtr d = make_dataset(4, "2000:1", 4);
  ASSERT_EQ(transcribe_db_data(d.get(), 1, q.data(), 4, 5, "1999:3", COMPACT_AVG), 0);
  expect_values(series(d.get()), {3, 4, 5, NA}, "quarterly");

  // 5-day data: Thursday 4 January 2024 on; the dataset starts Monday 1 January, so the
  // values fall on observations 3 and 4 (Thu, Fri) and 5 (Monday the 8th)
  std::vector<double> b = {1, 2, 3};
  DsetPtr dd = make_dataset(5, "2024-01-01", 7);
  ASSERT_EQ(transcribe_db_data(dd.get(), 1, b.data(), 5, 3, "2024-01-04", 0), 0);
  expect_values(series(dd.get()), {NA, NA, NA, 1, 2, 3, NA}, "5-day");
}

TEST(DbImport, RangesThatDoNotOverlapAreRefused) {
  DsetPtr d = make_dataset(4, "2000:1", 8); // 2000:1 .. 2001:4
  struct Case {
    int pd;
    const char *st, *end;
    int want;
    bool names = true; // the message names the series
  } cases[] = {
      {4, "1990:1", "1995:4", E_DATA},
      {4, "2002:1", "2003:4", E_DATA},
      {4, "1995:1", "2000:1", 0},
      {4, "2001:4", "2005:1", 0},
      {1, "1990", "1999", E_DATA},
      {1, "1999", "2000", 0},
      {12, "1990:01", "1999:12", E_DATA}, // December 1999 belongs to 1999:4
      {12, "2001:12", "2002:06", 0},
      {12, "2002:01", "2002:06", E_DATA},
      {4, "2001:1", "2000:4", E_DATA},        // ends before it starts
      {4, "2000:5", "2001:1", E_DATA, false}, // not a quarter
  };
  for (const Case &c : cases) {
    int err = db_range_check(c.pd, c.st, c.end, "gdp", d.get());
    EXPECT_EQ(err, c.want) << c.pd << " " << c.st << " - " << c.end;
    if (err == E_DATA && c.names) {
      EXPECT_NE(std::string(vemzo_errmsg_get()).find("gdp"), std::string::npos)
          << vemzo_errmsg_get();
    }
    vemzo_error_clear();
  }
}

TEST(DbImport, ConversionsThatCannotBeMadeAreRefused) {
  DsetPtr q = make_dataset(4, "2000:1", 4);
  DsetPtr b = make_dataset(5, "2024-01-01", 5);
  DsetPtr x = make_dataset(1, "1", 5, vemzo_opt('X'));
  struct Case {
    const Dataset *d;
    int pd;
    bool ok;
  } cases[] = {
      {q.get(), 1, true},  {q.get(), 4, true},   {q.get(), 12, true}, {q.get(), 5, false},
      {q.get(), 7, false}, {q.get(), 52, false}, {b.get(), 5, true},  {b.get(), 7, false},
      {b.get(), 4, false}, {x.get(), 1, true},   {x.get(), 4, false},
  };
  for (const Case &c : cases) {
    int err = check_db_import_conversion(c.pd, c.d);
    EXPECT_EQ(err == 0, c.ok) << "pd " << c.pd << " into " << c.d->frequency;
    if (err) {
      EXPECT_NE(std::string(vemzo_errmsg_get()).find("cannot be converted"), std::string::npos);
    }
    vemzo_error_clear();
  }
  std::vector<double> v = {1, 2, 3};
  EXPECT_EQ(transcribe_db_data(q.get(), 1, v.data(), 52, 3, "2024-01-01", 0), E_PDWRONG);
}

TEST(DbImport, MethodsThatDoNotFitTheConversionAreRefused) {
  std::vector<double> m(12, 1.0);
  DsetPtr d = make_dataset(4, "2000:1", 4);
  // spreading makes several series: transcribing into one would drop the others' values
  EXPECT_EQ(transcribe_db_data(d.get(), 1, m.data(), 12, 12, "2000:01", COMPACT_SPREAD), E_INVARG);
  EXPECT_EQ(transcribe_db_data(d.get(), 1, m.data(), 12, 12, "2000:01", DB_EXPAND_INTERPOLATE),
            E_BADOPT);
  EXPECT_EQ(transcribe_db_data(d.get(), 1, m.data(), 4, 4, "2000:1", DB_EXPAND_INTERPOLATE),
            E_BADOPT);
  EXPECT_EQ(transcribe_db_data(d.get(), 5, m.data(), 4, 4, "2000:1", 0), E_DATA);
  EXPECT_EQ(transcribe_db_data(d.get(), 1, m.data(), 4, 4, "2000:Q", 0), E_DATA);
  // nothing was written by the refusals
  expect_values(series(d.get()), {NA, NA, NA, NA}, "untouched");
}

TEST(DbImport, SpreadMakesOneSeriesPerSubPeriod) {
  // months 2000:01 .. 2000:06 hold 1 .. 6: the quarters' first months 1, 4; seconds 2, 5...
  std::vector<double> m = {1, 2, 3, 4, 5, 6};
  std::vector<double> col(8, NA); // the fetched series sits at t1 = 2 of its column
  for (int i = 0; i < 6; i++)
    col[2 + i] = m[i];
  double *Z[2] = {nullptr, col.data()};
  DbSeriesInfo si{};
  si.v = 1;
  si.t1 = 2;
  si.t2 = 7;
  si.nobs = 6;
  si.pd = 12;
  g_strlcpy(si.varname, "ip", sizeof si.varname);
  g_strlcpy(si.stobs, "2000:01", sizeof si.stobs);
  g_strlcpy(si.endobs, "2000:06", sizeof si.endobs);
  DsetPtr d = make_dataset(4, "2000:1", 3);
  ASSERT_EQ(lib_spread_db_data(Z, &si, d.get(), nullptr), 0) << vemzo_errmsg_get();
  const char *names[] = {"ip_m1", "ip_m2", "ip_m3"};
  const std::vector<double> want[] = {{1, 4, NA}, {2, 5, NA}, {3, 6, NA}};
  for (int j = 0; j < 3; j++) {
    int v = current_series_index(d.get(), names[j]);
    ASSERT_GT(v, 0) << names[j];
    expect_values(series(d.get(), v), want[j], names[j]);
  }
  // a spread into the same frequency is refused
  DsetPtr m2 = make_dataset(12, "2000:01", 6);
  EXPECT_EQ(lib_spread_db_data(Z, &si, m2.get(), nullptr), E_PDWRONG);
}

} // namespace
