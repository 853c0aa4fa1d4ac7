// Reordering and reshaping the whole dataset: sorting by key series,
// renumbering a series, padding daily data and transposing.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"

namespace {

// Rearranges whole datasets in place and compares the outcome with small tables worked out by
// hand. table() builds the input from columns, and column(), markers_of() and expect_values() read
// the result back with missing values taken into account. Where an operation must be refused, most
// tests take a dataset_copy first and use expect_same() to show that the failed call left the
// record as it was. The daily tests take dates from GLib, so the calendar under test is not
// checked against itself.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

using DatasetPtr = vemzo::DatasetPtr;

// An undated dataset whose series (named in names) take the given columns.
Dataset *table(const std::vector<std::string> &names, const std::vector<std::vector<double>> &cols,
               const std::vector<std::string> &markers = {}) {
  // The first column sets the number of rows; there must be at least one column, and the others
  // must be at least as long.
  int n = static_cast<int>(cols[0].size());
  // One series more than the names, for the constant at 0. Marker storage is requested only when
  // markers are given.
  Dataset *d = create_new_dataset(static_cast<int>(names.size()) + 1, n, markers.empty() ? 0 : 1);
  for (size_t v = 0; v < names.size(); v++) {
    // g_strlcpy cuts a name that is too long and still ends it with a null byte.
    g_strlcpy(d->series_names[v + 1], names[v].c_str(), VNAMELEN);
    for (int t = 0; t < n; t++)
      d->values[v + 1][t] = cols[v][t];
  }
  // There may be at most as many markers as rows.
  for (size_t t = 0; t < markers.size(); t++)
    EXPECT_EQ(dataset_set_obs_marker(d, static_cast<int>(t), markers[t].c_str()), 0);
  return d;
}

std::vector<double> column(const Dataset *d, int v) {
  // Copies all rows, whatever sample range is set, so a test also sees values outside the sample.
  return std::vector<double>(d->values[v], d->values[v] + d->obs_count);
}

// Values equal, NaN matching NaN.
void expect_values(const std::vector<double> &got, const std::vector<double> &want) {
  // A fatal assertion leaves only this helper, not the test that called it; it is here to keep the
  // loop from reading past the shorter vector.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    // NaN is not equal even to itself, so a missing value needs its own test.
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
    else
      EXPECT_EQ(got[i], want[i]) << "at " << i;
  }
}

// The whole dataset equals a copy taken before a refused operation.
void expect_same(const Dataset *a, const Dataset *b) {
  // Both counts must agree before the loops below can index the two datasets side by side.
  ASSERT_EQ(a->series_count, b->series_count);
  ASSERT_EQ(a->obs_count, b->obs_count);
  EXPECT_EQ(a->frequency, b->frequency);
  EXPECT_EQ(a->structure, b->structure);
  EXPECT_EQ(a->start_number, b->start_number);
  EXPECT_EQ(a->marker_kind, b->marker_kind);
  EXPECT_EQ(a->sample_first, b->sample_first);
  EXPECT_EQ(a->sample_last, b->sample_last);
  for (int v = 0; v < a->series_count; v++) {
    EXPECT_STREQ(a->series_names[v], b->series_names[v]);
    expect_values(column(a, v), column(b, v));
  }
  // Either both datasets have markers or neither has; after this, testing one of them is enough.
  ASSERT_EQ(a->obs_markers != nullptr, b->obs_markers != nullptr);
  if (a->obs_markers) {
    for (int t = 0; t < a->obs_count; t++)
      EXPECT_STREQ(a->obs_markers[t], b->obs_markers[t]);
  }
}

std::vector<std::string> markers_of(const Dataset *d) {
  std::vector<std::string> m;
  // The dataset must have markers, as obs_markers is read without a check.
  for (int t = 0; t < d->obs_count; t++)
    m.emplace_back(d->obs_markers[t]);
  return m;
}

// ---- sortby / dsortby -------------------------------------------------------

TEST(DatasetSortBy, StableWithTiesAndMissingLastBothWays) {
  // x has a tie (3 at rows a and d.get()) and a missing value (row b).
  struct Case {
    OptionFlags opt;
    // id numbers the original rows 1 to 5, so its order after the sort shows which row went where.
    std::vector<double> id;
    std::vector<std::string> markers;
  } cases[] = {
      {0, {3, 5, 1, 4, 2}, {"c", "e", "a", "d.get()", "b"}},
      {vemzo_opt('D'), {1, 4, 5, 3, 2}, {"a", "d.get()", "e", "c", "b"}},
  };
  // With keys 3, NA, 1, 3, 2 the ascending order of ids is 3, 5, 1, 4, 2. Descending gives 1, 4,
  // 5, 3, 2: the tied rows 1 and 4 keep their original order both times, so a descending sort is
  // not the ascending one reversed.
  for (const Case &c : cases) {
    DatasetPtr d(
        table({"x", "id"}, {{3, NA, 1, 3, 2}, {1, 2, 3, 4, 5}}, {"a", "b", "c", "d.get()", "e"}));
    // The list starts with its length: one key, series 1.
    int key[] = {1, 1};
    ASSERT_EQ(dataset_sort_by(d.get(), key, c.opt), 0);
    expect_values(column(d.get(), 2), c.id);
    // Markers belong to their rows and must move with them.
    EXPECT_EQ(markers_of(d.get()), c.markers);
    EXPECT_TRUE(std::isnan(d->values[1][4])) << "missing key sorts last";
    expect_values(column(d.get(), 0), {1, 1, 1, 1, 1});
  }
}

TEST(DatasetSortBy, SecondKeyBreaksTiesAndStringKeysSortByText) {
  DatasetPtr d(table({"g", "y", "id"}, {{2, 1, 2, 1}, {5, 7, 4, 6}, {1, 2, 3, 4}}));
  int keys[] = {2, 1, 2};
  // Sorting by g puts rows 2 and 4 before 1 and 3; within each pair y decides, 6 before 7 and 4
  // before 5, which gives 4, 2, 3, 1.
  ASSERT_EQ(dataset_sort_by(d.get(), keys, 0), 0);
  expect_values(column(d.get(), 3), {4, 2, 3, 1});

  // Codes follow first appearance (pear 1, apple 2, fig 3); the sort uses the strings.
  DatasetPtr s(table({"fruit", "id"}, {{NA, NA, NA, NA}, {1, 2, 3, 4}}));
  const char *obs[] = {"pear", "apple", "fig", "apple"};
  ASSERT_EQ(series_set_string_vals_from_obs(s.get(), 1, obs), 0);
  int key[] = {1, 1};
  // By code, pear would come first. By text it is apple (rows 2 and 4, in their old order), fig,
  // then pear.
  ASSERT_EQ(dataset_sort_by(s.get(), key, 0), 0);
  expect_values(column(s.get(), 2), {2, 4, 3, 1});
  // The strings are read through the codes, so this shows that codes and table still agree after
  // the sort.
  EXPECT_STREQ(series_get_string_for_obs(s.get(), 1, 0), "apple");
  EXPECT_STREQ(series_get_string_for_obs(s.get(), 1, 3), "pear");
}

TEST(DatasetSortBy, RefusesTimeSeriesAndBadKeysLeavingDataAlone) {
  DatasetPtr d(table({"x"}, {{3, 1, 2}}));
  // With a time structure a row's date follows from its position, so sorting the rows would give
  // values the wrong dates.
  ASSERT_EQ(simple_set_obs(d.get(), 1, "2000", vemzo_opt('T')), 0);
  DatasetPtr before(dataset_copy(d.get()));
  int key[] = {1, 1};
  EXPECT_EQ(dataset_sort_by(d.get(), key, 0), E_PDWRONG);
  EXPECT_EQ(dataset_sort_by(d.get(), key, vemzo_opt('D')), E_PDWRONG);
  expect_same(d.get(), before.get());

  DatasetPtr u(table({"x"}, {{3, 1, 2}}));
  // Only series 0 and 1 exist, so key 5 is bad data, while a list of length zero is reported as an
  // argument error.
  int bad[] = {1, 5};
  int none[] = {0};
  EXPECT_EQ(dataset_sort_by(u.get(), bad, 0), E_DATA);
  EXPECT_EQ(dataset_sort_by(u.get(), none, 0), E_ARGS);
  expect_values(column(u.get(), 1), {3, 1, 2});
}

// ---- renumber --------------------------------------------------------------

TEST(DatasetRenumber, MovesOneSeriesAndShiftsTheOthers) {
  DatasetPtr d(table({"a", "b", "c", "d.get()"}, {{1}, {2}, {3}, {4}}));
  int l[] = {1, 4};
  // The new position is passed as text. Moving series 4 to 2 pushes b and c up by one and leaves a
  // alone.
  ASSERT_EQ(renumber_series_with_checks(l, "2", 0, d.get(), nullptr), 0);
  const char *order1[] = {"const", "a", "d.get()", "b", "c"};
  for (int v = 0; v < 5; v++)
    EXPECT_STREQ(d->series_names[v], order1[v]);
  EXPECT_EQ(d->values[2][0], 4);
  l[1] = 1; // a moves to the end
  // Moving in the other direction, from 1 to 4, pulls the three series in between down by one.
  ASSERT_EQ(renumber_series_with_checks(l, "4", 0, d.get(), nullptr), 0);
  const char *order2[] = {"const", "d.get()", "b", "c", "a"};
  for (int v = 0; v < 5; v++)
    EXPECT_STREQ(d->series_names[v], order2[v]);
  expect_values(column(d.get(), 4), {1});
}

TEST(DatasetRenumber, RefusesBadNumbersTheConstantAndSeriesInUse) {
  struct Case {
    // Valid numbers run from 1 to 3 here: 0 is the constant, which can neither move nor be
    // replaced, and 7 does not exist.
    int v;
    // The whole text must be a number in range, so "1x" and the empty string are refused just like
    // "4".
    const char *n;
    // Series numbered up to fixmax must keep their numbers. With 1, moving series 3 to 1 is
    // refused because it would push series 1 to 2; 0 sets no such limit.
    int fixmax;
    int err;
  } cases[] = {
      {2, "0", 0, E_INVARG},  {2, "4", 0, E_INVARG}, {2, "-1", 0, E_INVARG},
      {2, "1x", 0, E_INVARG}, {2, "", 0, E_INVARG},  {0, "1", 0, E_DATA},
      {7, "1", 0, E_DATA},    {3, "1", 1, E_DATA},   {1, "3", 1, E_DATA},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh dataset, so one wrong result cannot affect the next.
    DatasetPtr d(table({"a", "b", "c"}, {{1}, {2}, {3}}));
    DatasetPtr before(dataset_copy(d.get()));
    int l[] = {1, c.v};
    EXPECT_EQ(renumber_series_with_checks(l, c.n, c.fixmax, d.get(), nullptr), c.err)
        << c.v << " -> " << c.n;
    expect_same(d.get(), before.get());
  }
  DatasetPtr d(table({"a", "b", "c"}, {{1}, {2}, {3}}));
  int two[] = {2, 1, 2};
  // Only one series can be moved at a time.
  EXPECT_EQ(renumber_series_with_checks(two, "3", 0, d.get(), nullptr), E_ARGS);
  int l[] = {1, 3}; // c to 2: only series 2 and 3 change, above fixmax 1
  EXPECT_EQ(renumber_series_with_checks(l, "2", 1, d.get(), nullptr), 0);
  EXPECT_STREQ(d->series_names[2], "c");
}

// ---- pad-daily --------------------------------------------------------------

// The ISO date t days after y-m-d, computed with GDate.
std::string gdate_plus(int y, int m, int d, int days) {
  GDate *g = g_date_new_dmy(static_cast<GDateDay>(d), static_cast<GDateMonth>(m),
                            static_cast<GDateYear>(y));
  // GLib carries the day over month and year ends, including 29 February.
  g_date_add_days(g, static_cast<guint>(days));
  char buf[16];
  g_date_strftime(buf, sizeof buf, "%Y-%m-%d", g);
  // The date can be freed here because buf already holds the text, and returning buf copies it
  // into a string.
  g_date_free(g);
  return buf;
}

// 5-day data read with gaps: dates as markers.
Dataset *gappy_daily(const std::vector<std::string> &dates, const std::vector<double> &x, int pd) {
  Dataset *d = table({"x"}, {x}, dates);
  // The calendar starts at the first date. From that alone row t would be t working days later,
  // which is wrong for data with gaps.
  EXPECT_EQ(simple_set_obs(d, pd, dates[0].c_str(), vemzo_opt('T')), 0);
  for (size_t t = 0; t < dates.size(); t++)
    g_strlcpy(d->obs_markers[t], dates[t].c_str(), OBSLEN);
  // Tells the library that the markers are the real dates of the rows, so gaps can be found from
  // them.
  d->marker_kind = MARKERS_DAILY_DATES;
  return d;
}

TEST(DatasetPadDaily, InsertsMissingDaysAtTheChosenWeekLength) {
  // Fri 2024-03-01, Mon 03-04, Wed 03-06: Tuesday 03-05 is missing.
  struct Case {
    int wkdays;
    // Left empty for the seven-day case, where the labels are computed with GDate below.
    std::vector<std::string> labels;
    std::vector<double> x;
  } cases[] = {
      {5, {"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-06"}, {1, 2, NA, 3}},
      {6,
       {"2024-03-01", "2024-03-02", "2024-03-04", "2024-03-05", "2024-03-06"},
       {1, NA, 2, NA, 3}},
      {7, {}, {1, NA, NA, 2, NA, 3}},
  };
  // All cases start from the same three rows. Five days add only Tuesday, six add Saturday 03-02
  // as well, and seven also add Sunday, giving 4, 5 and 6 rows.
  for (const Case &c : cases) {
    DatasetPtr d(gappy_daily({"2024-03-01", "2024-03-04", "2024-03-06"}, {1, 2, 3}, 5));
    ASSERT_EQ(dataset_pad_daily(d.get(), c.wkdays), 0) << c.wkdays;
    EXPECT_EQ(d->frequency, c.wkdays);
    // Once no day is missing, each date follows from the start and the frequency, so the markers
    // are dropped.
    EXPECT_EQ(d->marker_kind, MARKERS_NONE);
    EXPECT_EQ(d->obs_markers, nullptr);
    expect_values(column(d.get(), 1), c.x);
    EXPECT_EQ(d->sample_first, 0);
    EXPECT_EQ(d->sample_last, d->obs_count - 1);
    // the first day as GLib counts it
    GDate *g = g_date_new_dmy(1, G_DATE_MARCH, 2024);
    // The start of a dated daily calendar is kept as a day number, which must agree with GLib's
    // Julian day.
    EXPECT_EQ(static_cast<long>(d->start_number), static_cast<long>(g_date_get_julian(g)));
    g_date_free(g);
    std::vector<std::string> labels = c.labels;
    if (labels.empty()) // every day: check against GDate day by day
      for (int t = 0; t < 6; t++)
        labels.push_back(gdate_plus(2024, 3, 1, t));
    // A mismatch must stop the test here, because the loop below indexes labels by row.
    ASSERT_EQ(d->obs_count, static_cast<int>(labels.size()));
    for (int t = 0; t < d->obs_count; t++) {
      char buf[OBSLEN];
      EXPECT_EQ(ntolabel(buf, t, d.get()), labels[t]) << "obs " << t;
    }
    EXPECT_STREQ(d->end_label, "2024-03-06");
  }
}

TEST(DatasetPadDaily, CompleteFiveDayDataGetWeekendsAndKeepSample) {
  // Fri 2023-12-29 .. Thu 2024-01-04 on a 5-day calendar, across the new year.
  DatasetPtr d(table({"x"}, {{1, 2, 3, 4, 5}}));
  ASSERT_EQ(simple_set_obs(d.get(), 5, "2023-12-29", vemzo_opt('T')), 0);
  d->sample_first = 1; // Mon 2024-01-01 .. Wed 2024-01-03
  d->sample_last = 3;
  // Friday stays at row 0 and the weekend takes rows 1 and 2, so Monday moves from row 1 to row 3.
  ASSERT_EQ(dataset_pad_daily(d.get(), 7), 0);
  ASSERT_EQ(d->obs_count, 7);
  expect_values(column(d.get(), 1), {1, NA, NA, 2, 3, 4, 5});
  for (int t = 0; t < 7; t++) {
    char buf[OBSLEN];
    EXPECT_EQ(ntolabel(buf, t, d.get()), gdate_plus(2023, 12, 29, t));
  }
  // The sample keeps its dates, not its row numbers: Monday to Wednesday were rows 1 to 3 and are
  // now 3 to 5.
  EXPECT_EQ(d->sample_first, 3);
  EXPECT_EQ(d->sample_last, 5);
  // nothing is missing at five days: no change
  DatasetPtr e(table({"x"}, {{1, 2}}));
  ASSERT_EQ(simple_set_obs(e.get(), 5, "2024-03-01", vemzo_opt('T')), 0);
  ASSERT_EQ(dataset_pad_daily(e.get(), 5), 0);
  EXPECT_EQ(e->obs_count, 2);
}

TEST(DatasetPadDaily, RefusalsLeaveTheDataAlone) {
  DatasetPtr undated(table({"x"}, {{1, 2}}));
  // Without dates there is no way to tell which days are missing.
  EXPECT_EQ(dataset_pad_daily(undated.get(), 7), E_PDWRONG);
  DatasetPtr six(gappy_daily({"2024-03-01", "2024-03-02", "2024-03-04"}, {1, 2, 3}, 6));
  DatasetPtr six0(dataset_copy(six.get()));
  // Going from six days to five would mean removing Saturdays, and padding only adds rows.
  EXPECT_EQ(dataset_pad_daily(six.get(), 5), E_INVARG);
  // No week has eight days.
  EXPECT_EQ(dataset_pad_daily(six.get(), 8), E_INVARG);
  expect_same(six.get(), six0.get());
  // a Saturday in 5-day data padded at five days, dates out of order, a
  // marker that is no date
  struct Bad {
    std::vector<std::string> dates;
    int wkdays;
  } bad[] = {
      {{"2024-03-01", "2024-03-02", "2024-03-04"}, 5},
      {{"2024-03-01", "2024-03-05", "2024-03-04"}, 7},
      {{"2024-03-01", "2024-03-04", "someday"}, 7},
  };
  for (const Bad &b : bad) {
    // Starts from valid dates and then overwrites the markers, so that only the dates under test
    // can cause the refusal.
    DatasetPtr d(gappy_daily({"2024-03-01", "2024-03-04", "2024-03-05"}, {1, 2, 3}, 5));
    for (size_t t = 0; t < b.dates.size(); t++)
      g_strlcpy(d->obs_markers[t], b.dates[t].c_str(), OBSLEN);
    // The copy is taken after the bad markers are in, since those are what must still be there
    // afterwards.
    DatasetPtr before(dataset_copy(d.get()));
    EXPECT_EQ(dataset_pad_daily(d.get(), b.wkdays), E_DATA) << b.dates[1] << " " << b.dates[2];
    expect_same(d.get(), before.get());
  }
}

// ---- transpose ---------------------------------------------------------------

TEST(DatasetTranspose, ThreeByTwoBecomesTwoByThree) {
  DatasetPtr d(table({"x", "y"}, {{1, 2, 3}, {4, 5, NA}}));
  // Gives the data yearly dates, to show that transposing turns the structure into a cross
  // section.
  ASSERT_EQ(simple_set_obs(d.get(), 1, "2000", vemzo_opt('T')), 0);
  ASSERT_EQ(transpose_data(d.get()), 0);
  // Three rows become three series plus a new constant; the two series x and y become the two
  // rows, and the old constant is not carried over as a row.
  ASSERT_EQ(d->series_count, 4);
  ASSERT_EQ(d->obs_count, 2);
  EXPECT_EQ(d->structure, DS_CROSS_SECTION);
  // The rows had dates but no markers, so the new series get plain numbered names instead of the
  // years.
  const char *names[] = {"const", "v1", "v2", "v3"};
  for (int v = 0; v < 4; v++)
    EXPECT_STREQ(d->series_names[v], names[v]);
  expect_values(column(d.get(), 0), {1, 1});
  expect_values(column(d.get(), 1), {1, 4});
  expect_values(column(d.get(), 2), {2, 5});
  expect_values(column(d.get(), 3), {3, NA});
  EXPECT_EQ(markers_of(d.get()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(d->sample_first, 0);
  EXPECT_EQ(d->sample_last, 1);

  // back again: the markers name the series
  ASSERT_EQ(transpose_data(d.get()), 0);
  ASSERT_EQ(d->series_count, 3);
  EXPECT_STREQ(d->series_names[1], "x");
  EXPECT_STREQ(d->series_names[2], "y");
  expect_values(column(d.get(), 2), {4, 5, NA});
  EXPECT_EQ(markers_of(d.get()), (std::vector<std::string>{"v1", "v2", "v3"}));
}

TEST(DatasetTranspose, RefusesStringSeriesAndKeepsData) {
  DatasetPtr d(table({"x", "s"}, {{1, 2}, {NA, NA}}, {"r1", "r1"}));
  const char *obs[] = {"u", "w"};
  ASSERT_EQ(series_set_string_vals_from_obs(d.get(), 2, obs), 0);
  DatasetPtr before(dataset_copy(d.get()));
  // Each new series would hold a number from x next to a string code from s, so the call is
  // refused as a whole.
  EXPECT_EQ(transpose_data(d.get()), E_DATA);
  expect_same(d.get(), before.get());
  // duplicate markers cannot name series: v1, v2 are used instead
  DatasetPtr e(table({"x"}, {{1, 2}}, {"r1", "r1"}));
  ASSERT_EQ(transpose_data(e.get()), 0);
  // Series names must be unique, so the repeated marker r1 cannot be used even for the first
  // series.
  EXPECT_STREQ(e->series_names[1], "v1");
  EXPECT_STREQ(e->series_names[2], "v2");
}

} // namespace
