// Calendars: labels and observation numbers for every frequency, checked
// against values worked out by hand or counted with GLib's GDate.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include <glib.h>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/sample.h"

namespace {

using DatasetPtr = vemzo::DatasetPtr;

Dataset *make_calendar(int n, int pd, const char *start, char opt) {
  Dataset *d = create_new_dataset(2, n, 0);
  EXPECT_NE(d, nullptr);
  int err = simple_set_obs(d, pd, start, vemzo_opt(opt));
  EXPECT_EQ(err, 0) << vemzo_errmsg_get();
  return d;
}

std::string label(const Dataset *d, int t) {
  char buf[OBSLEN];
  return ntolabel(buf, t, d);
}

// Day number of a date by GDate (the test's independent calendar).
long gdate_julian(int y, int m, int d) {
  GDate *g = g_date_new_dmy(static_cast<GDateDay>(d), static_cast<GDateMonth>(m),
                            static_cast<GDateYear>(y));
  long j = static_cast<long>(g_date_get_julian(g));
  g_date_free(g);
  return j;
}

// Observation index of a date in a k-day calendar starting at a date,
// counted one day at a time with GDate (Monday..Friday for k = 5,
// Monday..Saturday for k = 6).
int gdate_count_index(int y0, int m0, int d0, int y, int m, int d, int k) {
  GDate *a = g_date_new_dmy(static_cast<GDateDay>(d0), static_cast<GDateMonth>(m0),
                            static_cast<GDateYear>(y0));
  GDate *b = g_date_new_dmy(static_cast<GDateDay>(d), static_cast<GDateMonth>(m),
                            static_cast<GDateYear>(y));
  int idx = -1;
  while (g_date_compare(a, b) <= 0) {
    GDateWeekday wd = g_date_get_weekday(a); // G_DATE_MONDAY = 1 .. G_DATE_SUNDAY = 7
    if (static_cast<int>(wd) <= k) {
      idx++;
    }
    g_date_add_days(a, 1);
  }
  g_date_free(a);
  g_date_free(b);
  return idx;
}

} // namespace

// Label <-> index for each frequency; the expected values are worked out by
// hand from the calendar rules (quarters of a year, months, 24 hours a day,
// units of a panel...).
TEST(Calendar, LabelsAndIndicesForEveryFrequency) {
  struct Case {
    int pd;
    char opt;
    const char *start;
    int t;
    const char *label;
  };
  const Case cases[] = {
      {1, 'T', "1990", 0, "1990"},
      {1, 'T', "1990", 10, "2000"},
      {4, 'T', "1990:1", 0, "1990:1"},
      {4, 'T', "1990:3", 2, "1991:1"},   // across a year end
      {4, 'T', "1959:1", 124, "1990:1"}, // 31 years of 4 quarters
      {12, 'T', "2019:11", 1, "2019:12"},
      {12, 'T', "2019:11", 2, "2020:01"},    // across a year end
      {12, 'T', "1300:01", 7920, "1960:01"}, // 660 years of 12 months
      {10, 'T', "1700", 3, "1730"},          // decennial
      {24, 'T', "1:01", 23, "1:24"},         // hourly: day:hour
      {24, 'T', "1:01", 24, "2:01"},
      {52, 'T', "2019-12-30", 1, "2020-01-06"}, // weekly across a year end
      {52, 'T', "2019-12-30", 0, "2019-12-30"},
      {52, 'T', "1", 4, "5"},                  // undated weekly
      {7, 'T', "2019-12-31", 1, "2020-01-01"}, // 7-day across a year end
      {7, 'T', "2020-02-28", 1, "2020-02-29"}, // leap day
      {7, 'T', "1900-02-28", 1, "1900-03-01"}, // 1900 was no leap year
      {7, 'T', "2000-02-28", 1, "2000-02-29"}, // 2000 was
      {5, 'T', "2020-03-13", 1, "2020-03-16"}, // Friday -> Monday
      {5, 'T', "2019-12-31", 3, "2020-01-03"},
      {5, 'T', "2019-12-27", 2, "2019-12-31"}, // Fri, Mon, Tue
      {6, 'T', "2020-03-13", 1, "2020-03-14"}, // Friday -> Saturday
      {6, 'T', "2020-03-13", 2, "2020-03-16"}, // Saturday -> Monday
      {1, 'X', "1", 4, "5"},                   // undated
      {4, 'S', "1:1", 5, "2:2"},               // panel, 4 periods per unit
      {10, 'S', "1:01", 9, "1:10"},            // panel, 10 periods: two digits
      {10, 'S', "1:01", 10, "2:01"},
      {3, 'C', "1:1", 4, "2:2"},     // stacked cross sections
      {12, 'N', "1:01", 13, "2:02"}, // special time series
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("pd ") + std::to_string(c.pd) + " start " + c.start + " t " +
                 std::to_string(c.t));
    int n = c.t + 1;
    if (c.opt == 'S' || c.opt == 'C') {
      n = ((c.t / c.pd) + 1) * c.pd;
    }
    DatasetPtr d(make_calendar(n, c.pd, c.start, c.opt));
    EXPECT_EQ(label(d.get(), c.t), c.label);
    EXPECT_EQ(dateton(c.label, d.get()), c.t);
    EXPECT_EQ(std::string(d->end_label), label(d.get(), n - 1));
  }
}

// 5- and 6-day data over several years, checked day by day against a count of
// working days made with GDate.
TEST(Calendar, BusinessDaysAgainstGDateCount) {
  for (int k : {5, 6}) {
    DatasetPtr d(make_calendar(2000, k, "2019-12-30", 'T'));
    struct {
      int y, m, day;
    } dates[] = {{2019, 12, 30}, {2020, 1, 3}, {2020, 1, 6},  {2020, 2, 28}, {2020, 3, 2},
                 {2020, 12, 31}, {2021, 1, 4}, {2022, 6, 15}, {2024, 2, 29}, {2025, 5, 31}};
    for (const auto &dt : dates) {
      int expect = gdate_count_index(2019, 12, 30, dt.y, dt.m, dt.day, k);
      char s[OBSLEN];
      snprintf(s, sizeof s, "%04d-%02d-%02d", dt.y, dt.m, dt.day);
      GDate *g = g_date_new_dmy(static_cast<GDateDay>(dt.day), static_cast<GDateMonth>(dt.m),
                                static_cast<GDateYear>(dt.y));
      int wd = g_date_get_weekday(g);
      g_date_free(g);
      if (wd > k) {
        EXPECT_EQ(dateton(s, d.get()), -1) << s << " is not a day of a " << k << "-day week";
        continue;
      }
      EXPECT_EQ(dateton(s, d.get()), expect) << s;
      EXPECT_EQ(label(d.get(), expect), s);
    }
    // Every label of the calendar is a working day and follows the previous one.
    long prev = 0;
    for (int t = 0; t < d->obs_count; t++) {
      long ed = epoch_day_from_string(label(d.get(), t).c_str());
      int wd = weekday_from_epoch_day(ed);
      ASSERT_LE(wd, k) << label(d.get(), t);
      if (prev > 0) {
        long gap = ed - prev;
        ASSERT_TRUE(gap == 1 || (k == 5 && wd == 1 && gap == 3) || (k == 6 && wd == 1 && gap == 2))
            << label(d.get(), t);
      }
      prev = ed;
    }
  }
}

TEST(Calendar, DayNumbersMatchGDate) {
  struct {
    int y, m, d;
  } dates[] = {{1, 1, 1},    {1582, 10, 4}, {1582, 10, 15}, {1900, 1, 1},  {1900, 3, 1},
               {1970, 1, 1}, {2000, 2, 29}, {2020, 3, 17},  {9999, 12, 31}};
  for (const auto &x : dates) {
    long ed = epoch_day_from_ymd(x.y, x.m, x.d);
    EXPECT_EQ(ed, gdate_julian(x.y, x.m, x.d)) << x.y << "-" << x.m << "-" << x.d;
    int y = 0, m = 0, d = 0;
    ASSERT_EQ(ymd_from_epoch_day(ed, &y, &m, &d), 0);
    EXPECT_EQ(y, x.y);
    EXPECT_EQ(m, x.m);
    EXPECT_EQ(d, x.d);
    GDate *g = g_date_new_dmy(static_cast<GDateDay>(x.d), static_cast<GDateMonth>(x.m),
                              static_cast<GDateYear>(x.y));
    EXPECT_EQ(weekday_from_epoch_day(ed), static_cast<int>(g_date_get_weekday(g)));
    g_date_free(g);
  }
  EXPECT_EQ(epoch_day_from_ymd(1900, 2, 29), 0);
  EXPECT_EQ(epoch_day_from_ymd(2021, 13, 1), 0);
  EXPECT_EQ(epoch_day_from_string("2020-3-17"), 0);
  EXPECT_EQ(epoch_day_from_string("2020-03-17x"), 0);
  EXPECT_EQ(epoch_day_from_string("2020/03/17"), gdate_julian(2020, 3, 17));
}

TEST(Calendar, DaySpanCountsCalendarDays) {
  long a = gdate_julian(2019, 12, 28); // Saturday
  for (int len = 0; len < 60; len++) {
    long b = a + len;
    GDate *g = g_date_new_julian(static_cast<guint32>(a));
    int c5 = 0, c6 = 0;
    for (int i = 0; i <= len; i++) {
      int wd = g_date_get_weekday(g);
      c5 += wd <= 5;
      c6 += wd <= 6;
      g_date_add_days(g, 1);
    }
    g_date_free(g);
    EXPECT_EQ(day_span(a, b, 5, nullptr), c5);
    EXPECT_EQ(day_span(a, b, 6, nullptr), c6);
    EXPECT_EQ(day_span(a, b, 7, nullptr), len + 1);
  }
  int err = 0;
  EXPECT_EQ(day_span(a, a + 10, 4, &err), 0);
  EXPECT_EQ(err, E_INVARG);
  EXPECT_EQ(day_span(a + 1, a, 7, nullptr), 0);
}

TEST(Calendar, GetDateXAndStartNumbers) {
  EXPECT_DOUBLE_EQ(get_date_x(1, "1990"), 1990);
  EXPECT_DOUBLE_EQ(get_date_x(4, "1990:1"), 1990.1);
  EXPECT_DOUBLE_EQ(get_date_x(4, "1990:4"), 1990.4);
  EXPECT_DOUBLE_EQ(get_date_x(12, "1990:01"), 1990.01);
  EXPECT_DOUBLE_EQ(get_date_x(12, "1990:10"), 1990.10);
  EXPECT_DOUBLE_EQ(get_date_x(24, "1:01"), 1.01);
  EXPECT_DOUBLE_EQ(get_date_x(5, "1900-01-01"), 693596);
  EXPECT_LT(get_date_x(4, "abc"), 0);
  // A dated daily dataset keeps the day number above 100000.
  DatasetPtr d(make_calendar(10, 5, "1900-01-01", 'T'));
  EXPECT_DOUBLE_EQ(d->start_number, 693596);
  EXPECT_TRUE(dataset_is_daily(d.get()));
  char obs[OBSLEN] = "1990.3";
  colonize_obs(obs);
  EXPECT_STREQ(obs, "1990:3");
}

// The wizard's preset calendars: the proposed first observation of each
// table row lands on 1960 (counted by hand: 660 years of quarters or months,
// 60 years of days).
TEST(Calendar, LongCalendarsFromEarlyStarts) {
  {
    DatasetPtr d(make_calendar(3000, 4, "1300:1", 'T'));
    EXPECT_EQ(label(d.get(), 2640), "1960:1");
  }
  {
    DatasetPtr d(make_calendar(50000, 7, "1900-01-01", 'T'));
    EXPECT_EQ(label(d.get(), 21914), "1960-01-01");
  }
  {
    DatasetPtr d(make_calendar(50000, 5, "1900-01-01", 'T'));
    int idx = gdate_count_index(1900, 1, 1, 1960, 1, 1, 5);
    EXPECT_EQ(idx, 15654);
    EXPECT_EQ(label(d.get(), idx), "1960-01-01");
  }
  {
    DatasetPtr d(make_calendar(50000, 6, "1900-01-01", 'T'));
    EXPECT_EQ(dateton("1960-01-01", d.get()), gdate_count_index(1900, 1, 1, 1960, 1, 1, 6));
  }
  {
    DatasetPtr d(make_calendar(13000, 52, "1800-01-06", 'T')); // a Monday
    EXPECT_EQ(label(d.get(), 7826), "1950-01-02");             // 54782 days later, a Monday
  }
}

TEST(Calendar, BadLabelsAndStarts) {
  DatasetPtr q(make_calendar(20, 4, "2000:1", 'T'));
  EXPECT_EQ(dateton("2000:5", q.get()), -1);
  EXPECT_STRNE(vemzo_errmsg_get(), "");
  vemzo_error_clear();
  EXPECT_EQ(dateton("1999:4", q.get()), -1); // before the start
  EXPECT_EQ(dateton("2005:1", q.get()), -1); // after the end
  EXPECT_EQ(merge_dateton("2005:1", q.get()), 20);
  EXPECT_EQ(merge_dateton("1999:4", q.get()), -1);
  EXPECT_EQ(dateton("3", q.get()), 2); // a plain observation number
  EXPECT_EQ(dateton("2001Q2", q.get()), 5);

  DatasetPtr d(make_calendar(10, 5, "2020-03-16", 'T'));
  EXPECT_EQ(dateton("2020-03-21", d.get()), -1); // a Saturday
  EXPECT_EQ(dateton("2020-02-30", d.get()), -1);

  Dataset *x = create_new_dataset(2, 10, 0);
  EXPECT_EQ(simple_set_obs(x, 4, "2000:5", vemzo_opt('T')), E_DATA);
  EXPECT_EQ(simple_set_obs(x, 5, "2020-03-21", vemzo_opt('T')), E_DATA); // Saturday
  EXPECT_EQ(simple_set_obs(x, 4, "2020-03-16", vemzo_opt('T')), E_PDWRONG);
  EXPECT_EQ(simple_set_obs(x, 3, "1:1", vemzo_opt('S')), E_PDWRONG); // 10 is no multiple of 3
  EXPECT_EQ(simple_set_obs(x, 12, "1990:1", vemzo_opt('T')), 0);
  EXPECT_STREQ(x->start_label, "1990:01"); // normalised
  EXPECT_STREQ(x->end_label, "1990:10");
  destroy_dataset(x);
}

TEST(Calendar, AnalyseDailyImport) {
  // 7-day data from Monday 2020-03-02 for three weeks.
  DatasetPtr d(make_calendar(21, 7, "2020-03-02", 'T'));
  for (int t = 0; t < 21; t++) {
    int wd = t % 7 + 1;
    d->values[1][t] = wd >= 6 ? NAN : t;
  }
  EXPECT_EQ(analyse_daily_import(d.get(), nullptr), 1);
  d->values[1][2] = NAN; // a Wednesday holiday too
  EXPECT_EQ(analyse_daily_import(d.get(), nullptr), 2);
  d->values[1][5] = 1; // a Saturday with data
  EXPECT_EQ(analyse_daily_import(d.get(), nullptr), 3);
}
