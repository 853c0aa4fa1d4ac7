// The dataset record: series and their attributes, string tables, adding
// and dropping observations, markers and labels files, and appending.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/test_support.h"
#include "vemzo/calendar.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/print.h"
#include "vemzo/sample.h"

namespace {

// Builds small datasets in memory and drives them through the library's calls, then checks names,
// values, links and labels by hand-worked numbers. numbered() gives each cell the value v*100 + t,
// so after a drop, a move or an append the number found in a cell tells which series and row it
// came from. Most tests carry one dataset through a chain of calls, so a later expectation rests
// on the state the earlier calls left behind. Refused calls sit in the same chains, and the counts
// checked after them show that nothing was changed.
constexpr double NA = std::numeric_limits<double>::quiet_NaN();

using DatasetPtr = vemzo::DatasetPtr;

// A dataset of named series x1.. filled with v*100 + t.
Dataset *numbered(int nseries, int n, int pd = 1, const char *start = "1", char opt = 'X') {
  // One more than nseries, because series 0 is the constant; x1 is therefore series 1.
  Dataset *d = create_new_dataset(nseries + 1, n, 0);
  EXPECT_EQ(simple_set_obs(d, pd, start, vemzo_opt(opt)), 0);
  for (int v = 1; v <= nseries; v++) {
    snprintf(d->series_names[v], VNAMELEN, "x%d", v);
    for (int t = 0; t < n; t++) {
      // 203 is x2 at row 3. The code stays unambiguous only while n is at most 100, as row 100 of
      // x1 would equal row 0 of x2.
      d->values[v][t] = v * 100 + t;
    }
  }
  // The caller owns the result; the tests hand it straight to a DatasetPtr.
  return d;
}

std::string label(const Dataset *d, int t) {
  // ntolabel writes into this local buffer, and the return statement copies the text into a
  // std::string before the buffer goes away.
  char buf[OBSLEN];
  return ntolabel(buf, t, d);
}

} // namespace

TEST(DatasetRecord, NewDatasetsAndTheirHeader) {
  DatasetPtr e(datainfo_new());
  EXPECT_EQ(e->series_count, 0);
  EXPECT_EQ(e->values, nullptr);
  EXPECT_FALSE(dataset_has_data(e.get()));
  // An empty record has no observation count from which a new series could take its length.
  EXPECT_EQ(dataset_add_series(e.get(), 1), E_NODATA);

  // The count 3 includes the constant, leaving v1 and v2. The last argument asks for marker
  // storage, which is why marker_kind is set below.
  DatasetPtr d(create_new_dataset(3, 5, 1));
  ASSERT_NE(d.get(), nullptr);
  EXPECT_STREQ(d->series_names[0], "const");
  EXPECT_STREQ(d->series_names[2], "v2");
  EXPECT_EQ(d->values[0][4], 1.0);
  // New series start out missing; only the constant is filled.
  EXPECT_TRUE(std::isnan(d->values[1][0]));
  EXPECT_EQ(d->marker_kind, MARKERS_PRESENT);
  EXPECT_EQ(d->sample_first, 0);
  EXPECT_EQ(d->sample_last, 4);
  // Undated labels count from 1 while rows count from 0, so the last of five rows is labelled 5.
  EXPECT_STREQ(d->end_label, "5");
  EXPECT_EQ(create_new_dataset(0, 5, 0), nullptr);
  EXPECT_EQ(create_new_dataset(2, 0, 0), nullptr);

  // The empty record is filled in place with the constant and an index running 1, 2, 3, 4, so row
  // 3 holds 4.
  ASSERT_EQ(open_nulldata(e.get(), 0, 4, 0, nullptr), 0);
  EXPECT_EQ(e->series_count, 2);
  EXPECT_STREQ(e->series_names[1], "index");
  EXPECT_EQ(e->values[1][3], 4);

  // take_over moves everything and leaves the source empty.
  DatasetPtr target(numbered(1, 3));
  // target held two series of three rows and now has d's three series of five. d stays a valid
  // empty record, so its DatasetPtr can still destroy it.
  dataset_take_over(target.get(), d.get());
  EXPECT_EQ(target->series_count, 3);
  EXPECT_EQ(target->obs_count, 5);
  EXPECT_EQ(d->series_count, 0);
  EXPECT_EQ(d->values, nullptr);
}

TEST(DatasetRecord, SeriesAddDropRenameRenumber) {
  DatasetPtr d(numbered(4, 3));
  // x3 is a lag of x2, x4 a lag of x3.
  series_set_parent_id(d.get(), 3, 2);
  // Parent and lag are separate attributes: the link names a series by its number, so each later
  // drop or move has to rewrite it.
  series_set_lag(d.get(), 3, 1);
  series_set_parent_id(d.get(), 4, 3);
  series_set_lag(d.get(), 4, 2);
  EXPECT_TRUE(series_is_parent(d.get(), 2));
  EXPECT_EQ(current_series_index(d.get(), "x3"), 3);
  EXPECT_EQ(current_series_index(d.get(), "nope"), -1);
  // For an unknown name this lookup gives the series count, 5 here (the constant and x1 to x4),
  // where current_series_index gives -1.
  EXPECT_EQ(series_index(d.get(), "nope"), 5);

  double vals[3] = {7, 8, 9};
  // A name may not begin with a digit. This refusal and the next add nothing, which is why "extra"
  // then lands at number 5.
  EXPECT_EQ(dataset_add_named_series(d.get(), "9bad", vals), E_BADNAME);
  EXPECT_EQ(dataset_add_named_series(d.get(), "x1", vals), E_EXISTS);
  ASSERT_EQ(dataset_add_named_series(d.get(), "extra", vals), 0);
  EXPECT_EQ(d->values[5][2], 9);

  EXPECT_EQ(dataset_rename_series(d.get(), 1, "x2"), E_EXISTS);
  EXPECT_EQ(dataset_rename_series(d.get(), 1, "has space"), E_BADNAME);
  // A name that is too long is refused, not cut to fit.
  EXPECT_EQ(dataset_rename_series(d.get(), 1, "abcdefghijabcdefghijabcdefghij12"),
            E_BADNAME);                                                               // 32 bytes
  EXPECT_EQ(dataset_rename_series(d.get(), 1, "abcdefghijabcdefghijabcdefghij1"), 0); // 31 bytes
  EXPECT_EQ(dataset_rename_series(d.get(), 1, "first"), 0);

  // Dropping x1 renumbers the rest: x3's parent x2 becomes series 1.
  int list[] = {1, 1};
  // Lists carry their length first, so {1, 1} means one entry, series 1.
  int renumbered = 0;
  ASSERT_EQ(dataset_drop_listed_variables(list, d.get(), &renumbered, nullptr), 0);
  EXPECT_EQ(renumbered, 1);
  // Six series (the constant, first, x2, x3, x4, extra) less the one dropped.
  EXPECT_EQ(d->series_count, 5);
  EXPECT_STREQ(d->series_names[1], "x2");
  // x3 has moved from 3 to 2 and its parent x2 from 2 to 1; likewise x4 is now 3 and points at 2.
  EXPECT_EQ(series_get_parent_id(d.get(), 2), 1);
  EXPECT_EQ(series_get_parent_id(d.get(), 3), 2);
  // 200 is x2 at row 0, so the values moved together with the name.
  EXPECT_EQ(d->values[1][0], 200);

  // Dropping a parent clears the link and the lag.
  ASSERT_EQ(dataset_drop_variable(d.get(), 2), 0); // old x3
  EXPECT_EQ(series_get_parent_id(d.get(), 2), 0);  // old x4
  EXPECT_EQ(series_get_lag(d.get(), 2), 0);

  // Renumbering moves a series and keeps the parent links pointing right.
  series_set_parent_id(d.get(), 3, 1); // extra -> x2
  // Before the move the order is x2, x4, extra. Taking x2 from 1 to 3 pulls the other two down by
  // one, and the link held by extra must change from 1 to 3.
  ASSERT_EQ(dataset_renumber_variable(1, 3, d.get()), 0);
  EXPECT_STREQ(d->series_names[1], "x4");
  EXPECT_STREQ(d->series_names[2], "extra");
  EXPECT_STREQ(d->series_names[3], "x2");
  EXPECT_EQ(series_get_parent_id(d.get(), 2), 3);

  series_set_flag(d.get(), 2, SERIES_HIDDEN);
  // Removes extra, the only series flagged, and leaves the constant, x4 and x2.
  ASSERT_EQ(dataset_destroy_hidden_variables(d.get(), 0), 0);
  EXPECT_EQ(current_series_index(d.get(), "extra"), -1);
  EXPECT_EQ(dataset_drop_variable(d.get(), 0), E_DATA); // never the constant
  int bad[] = {1, 42};
  // A list with a number that does not exist is refused.
  EXPECT_EQ(dataset_drop_listed_variables(bad, d.get(), nullptr, nullptr), E_DATA);
  EXPECT_EQ(dataset_drop_last_variables(d.get(), 1), 0);
  // Only the constant and x4 remain, which also shows that the two refused drops above removed
  // nothing.
  EXPECT_EQ(d->series_count, 2);
}

TEST(DatasetRecord, AttributesAndLabels) {
  DatasetPtr d(numbered(2, 4));
  // An unset label reads as an empty string, not as null.
  EXPECT_STREQ(series_get_label(d.get(), 1), "");
  EXPECT_FALSE(dataset_has_var_labels(d.get()));
  series_set_label(d.get(), 1, "first series");
  series_set_display_name(d.get(), 1, "First");
  EXPECT_TRUE(dataset_has_var_labels(d.get()));
  EXPECT_STREQ(series_get_label(d.get(), 1), "first series");
  EXPECT_STREQ(series_get_display_name(d.get(), 1), "First");
  // Setting an empty label counts as removing it. The display name is still set, but it does not
  // make the dataset count as labelled.
  series_set_label(d.get(), 1, "");
  EXPECT_FALSE(dataset_has_var_labels(d.get()));
  series_set_flag(d.get(), 2, SERIES_CODED);
  EXPECT_TRUE(series_is_coded(d.get(), 2));
  // Pins the numeric value of the flag, with no other flag set on the series.
  EXPECT_EQ(series_get_flags(d.get(), 2), 64);
  series_set_discrete(d.get(), 2, 1);
  // Clearing one flag must leave the others alone: the discrete mark set just before survives.
  series_unset_flag(d.get(), 2, SERIES_CODED);
  EXPECT_TRUE(series_is_discrete(d.get(), 2));
  EXPECT_FALSE(series_is_coded(d.get(), 2));
  EXPECT_TRUE(series_is_integer_valued(d.get(), 1));
  // The values were 100 to 103; a single fraction is enough to make the series not integer-valued.
  d->values[1][2] = 0.5;
  EXPECT_FALSE(series_is_integer_valued(d.get(), 1));
  // Bad numbers are harmless.
  EXPECT_STREQ(series_get_label(d.get(), 99), "");
  // A setter given a bad series number does nothing, while the getters fall back to an empty
  // string or 0.
  series_set_label(d.get(), -1, "x");
  EXPECT_EQ(series_get_lag(d.get(), 99), 0);
}

TEST(DatasetRecord, StringValuedSeries) {
  DatasetPtr d(numbered(1, 5));
  // Codes are given from 1 in order of first appearance, so north is 1 and south 2. A null and an
  // empty string both become missing values and take no code.
  const char *obs[5] = {"north", "south", nullptr, "north", ""};
  ASSERT_EQ(series_set_string_vals_from_obs(d.get(), 1, obs), 0);
  EXPECT_TRUE(is_string_valued(d.get(), 1));
  EXPECT_EQ(d->values[1][0], 1);
  EXPECT_EQ(d->values[1][1], 2);
  EXPECT_TRUE(std::isnan(d->values[1][2]));
  EXPECT_EQ(d->values[1][3], 1);
  EXPECT_TRUE(std::isnan(d->values[1][4]));
  EXPECT_STREQ(series_get_string_for_obs(d.get(), 1, 1), "south");
  EXPECT_EQ(series_get_string_for_obs(d.get(), 1, 2), nullptr);
  EXPECT_EQ(series_get_string_code(d.get(), 1, "south"), 2);
  EXPECT_EQ(series_add_string_value(d.get(), 1, "east"), 3);
  // Adding a string that is already in the table returns its existing code, so the table still has
  // three entries below.
  EXPECT_EQ(series_add_string_value(d.get(), 1, "north"), 1);
  int n = 0;
  const char **S = series_get_string_vals(d.get(), 1, &n, 0);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(S[2], "east");

  int err = 0;
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, &err);
  ASSERT_EQ(series_table_print(d.get(), 1, prn), 0);
  // The text is copied out before the printer that holds the buffer is destroyed.
  std::string text = vemzo_print_get_buffer(prn);
  vemzo_print_destroy(prn);
  EXPECT_NE(text.find("2 = 'south'"), std::string::npos) << text;

  // A table must fit the codes.
  DatasetPtr e(numbered(1, 3));
  e->values[1][0] = 1;
  e->values[1][1] = 2;
  e->values[1][2] = 3;
  const char *two[] = {"a", "b"};
  // The series uses code 3, for which a table of two strings has no entry.
  EXPECT_EQ(series_set_string_table(e.get(), 1, two, 2), E_DATA);
  const char *three[] = {"a", "b", "c"};
  EXPECT_EQ(series_set_string_table(e.get(), 1, three, 3), 0);
  const char *dup[] = {"a", "b", "a"};
  // A repeated string would have two codes, 1 and 3, so looking up its code would be ambiguous.
  EXPECT_EQ(series_set_string_table(e.get(), 1, dup, 3), E_DATA);
}

TEST(DatasetRecord, AddAndDropObservations) {
  // Quarterly data: the sample end follows when it was at the last observation.
  DatasetPtr q(numbered(1, 4, 4, "2000:1", 'T'));
  // Three quarters after 2000:4 end at 2001:3. The new rows hold 1 in the constant and missing
  // values elsewhere.
  ASSERT_EQ(dataset_add_observations(q.get(), 3, vemzo_opt('A')), 0);
  EXPECT_EQ(q->obs_count, 7);
  EXPECT_EQ(q->sample_last, 6);
  EXPECT_STREQ(q->end_label, "2001:3");
  EXPECT_EQ(q->values[0][6], 1.0);
  EXPECT_TRUE(std::isnan(q->values[1][6]));
  EXPECT_EQ(q->values[1][3], 103);
  ASSERT_EQ(dataset_drop_observations(q.get(), 3), 0);
  EXPECT_EQ(q->obs_count, 4);
  EXPECT_STREQ(q->end_label, "2000:4");
  // Four is the whole dataset; at least one observation has to stay.
  EXPECT_EQ(dataset_drop_observations(q.get(), 4), E_DATA);
  EXPECT_EQ(dataset_add_observations(q.get(), 0, 0), E_DATA);

  // Daily data whose dates are markers go on over the weekend.
  DatasetPtr dd(numbered(1, 5, 5, "2020-03-16", 'T'));
  // Row 2 is Wednesday 2020-03-18. The restriction below drops it, leaving Monday, Tuesday,
  // Thursday and Friday; with that gap the dates no longer follow from the row number and are kept
  // as markers.
  dd->values[1][2] = NA;
  ASSERT_EQ(restrict_sample(nullptr, nullptr, dd.get(), nullptr, vemzo_opt('M') | vemzo_opt('T'),
                            nullptr, nullptr),
            0);
  ASSERT_EQ(dd->marker_kind, MARKERS_DAILY_DATES);
  ASSERT_EQ(dataset_add_observations(dd.get(), 2, vemzo_opt('A')), 0);
  EXPECT_STREQ(dd->obs_markers[3], "2020-03-20");
  EXPECT_STREQ(dd->obs_markers[4], "2020-03-23");
  EXPECT_STREQ(dd->obs_markers[5], "2020-03-24");

  // A panel of 2 units x 3 periods: option T adds periods inside each unit.
  DatasetPtr p(numbered(1, 6, 3, "1:1", 'S'));
  // Each unit grows from 3 to 5 periods, so 6 rows become 10. Unit 1 fills rows 0 to 4 as 100,
  // 101, 102 and two missing values, and unit 2 is shifted from row 3 to row 5.
  ASSERT_EQ(dataset_add_observations(p.get(), 2, vemzo_opt('T')), 0);
  EXPECT_EQ(p->obs_count, 10);
  EXPECT_EQ(p->frequency, 5);
  EXPECT_EQ(p->values[1][0], 100);
  EXPECT_EQ(p->values[1][2], 102);
  EXPECT_TRUE(std::isnan(p->values[1][3]));
  EXPECT_EQ(p->values[1][5], 103); // unit 2 starts at row 5
  EXPECT_EQ(label(p.get(), 5), "2:1");
  // Three rows are less than a unit of five periods and would leave the panel unbalanced.
  EXPECT_EQ(dataset_add_observations(p.get(), 3, vemzo_opt('A')), E_PDWRONG);
  EXPECT_EQ(dataset_add_observations(p.get(), 5, vemzo_opt('A')), 0); // one more unit
  EXPECT_EQ(panel_units(p.get()), 3);
}

TEST(DatasetRecord, MarkersFile) {
  std::string dir = make_test_dir("markers");
  DatasetPtr d(numbered(1, 3));
  std::string good = dir + "/m.txt";
  // The input has a UTF-8 byte order mark, blanks around a marker, CRLF line ends and empty lines
  // at the end. All of these are dropped, leaving exactly three markers.
  ASSERT_TRUE(write_text_file(
      good, "\xEF\xBB\xBF  Alpha \r\nBeta\r\nGamma-with-a-very-long-name\r\n\r\n\n"));
  ASSERT_EQ(add_obs_markers_from_file(d.get(), good.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(d->marker_kind, MARKERS_PRESENT);
  EXPECT_STREQ(d->obs_markers[0], "Alpha");
  EXPECT_STREQ(d->obs_markers[2], "Gamma-with-a-very-long-name");
  char obs[OBSLEN];
  EXPECT_STREQ(get_obs_string(obs, 1, d.get()), "Beta");
  // Markers work in both directions: row 1 gives Beta and Beta gives row 1.
  EXPECT_EQ(dateton("Beta", d.get()), 1);

  std::string out = dir + "/out.txt";
  ASSERT_EQ(save_obs_markers_to_file(d.get(), out.c_str()), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(out, text));
  // The saved file is normalised: no byte order mark, no padding, and one plain newline after each
  // marker.
  EXPECT_EQ(text, "Alpha\nBeta\nGamma-with-a-very-long-name\n");

  // Wrong count or an empty marker: an error naming the file, markers kept.
  std::string two = dir + "/two.txt";
  ASSERT_TRUE(write_text_file(two, "a\nb\n"));
  EXPECT_EQ(add_obs_markers_from_file(d.get(), two.c_str()), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("found 2 markers but the dataset has 3"),
            std::string::npos);
  std::string gap = dir + "/gap.txt";
  // An empty line between markers is an error, unlike the empty lines at the end of the first
  // file.
  ASSERT_TRUE(write_text_file(gap, "a\n\nc\n"));
  EXPECT_EQ(add_obs_markers_from_file(d.get(), gap.c_str()), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("line 2: empty marker"), std::string::npos);
  EXPECT_STREQ(d->obs_markers[0], "Alpha");
  EXPECT_EQ(add_obs_markers_from_file(d.get(), (dir + "/missing.txt").c_str()), E_FOPEN);

  // Without markers there is nothing to save, and an observation is named by its number again, 2
  // for row 1.
  dataset_destroy_obs_markers(d.get());
  EXPECT_EQ(save_obs_markers_to_file(d.get(), out.c_str()), E_DATA);
  EXPECT_STREQ(get_obs_string(obs, 1, d.get()), "2");
}

TEST(DatasetRecord, LabelsFile) {
  std::string dir = make_test_dir("labels");
  DatasetPtr d(numbered(3, 2));
  std::string path = dir + "/l.txt";
  EXPECT_EQ(save_var_labels_to_file(d.get(), path.c_str()), E_DATA); // no labels yet
  // Line i belongs to series i, with the constant skipped. An empty line leaves that series
  // without a label instead of shifting the later ones.
  ASSERT_TRUE(write_text_file(path, "Gross output\n\nPrices, all items\n"));
  ASSERT_EQ(add_var_labels_from_file(d.get(), path.c_str()), 0);
  EXPECT_STREQ(series_get_label(d.get(), 1), "Gross output");
  EXPECT_STREQ(series_get_label(d.get(), 2), "");
  EXPECT_STREQ(series_get_label(d.get(), 3), "Prices, all items");
  std::string out = dir + "/out.txt";
  // The file has one line per series, so a newline inside a label must be written as a space.
  series_set_label(d.get(), 2, "two\nlines");
  ASSERT_EQ(save_var_labels_to_file(d.get(), out.c_str()), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(out, text));
  EXPECT_EQ(text, "Gross output\ntwo lines\nPrices, all items\n");

  // Fewer lines label the first series only; more lines than series fail.
  ASSERT_TRUE(write_text_file(path, "only one\n"));
  ASSERT_EQ(add_var_labels_from_file(d.get(), path.c_str()), 0);
  EXPECT_STREQ(series_get_label(d.get(), 1), "only one");
  // Series 3 had a label from the first file; reading a shorter file clears it.
  EXPECT_STREQ(series_get_label(d.get(), 3), "");
  ASSERT_TRUE(write_text_file(path, "a\nb\nc\nd\n"));
  EXPECT_EQ(add_var_labels_from_file(d.get(), path.c_str()), E_DATA);
  // Four lines for three series fail before any label is changed.
  EXPECT_STREQ(series_get_label(d.get(), 1), "only one");
  // A file with nothing but empty lines is an error, not a way to clear the labels.
  ASSERT_TRUE(write_text_file(path, "\n\n"));
  EXPECT_EQ(add_var_labels_from_file(d.get(), path.c_str()), E_DATA);
}

// Appending by date: quarterly data that overlap, run past both ends and
// bring a new series.
TEST(Append, TimeSeriesByDate) {
  DatasetPtr a(numbered(2, 4, 4, "2000:1", 'T')); // x1, x2 over 2000:1-2000:4
  a->values[2][3] = NA;
  DatasetPtr b(create_new_dataset(3, 4, 0)); // x2 and y over 2000:3-2001:2
  ASSERT_EQ(simple_set_obs(b.get(), 4, "2000:3", vemzo_opt('T')), 0);
  strcpy(b->series_names[1], "x2");
  strcpy(b->series_names[2], "y");
  for (int t = 0; t < 4; t++) {
    // b's x2 reads missing, 901, 902, 903 for 2000:3 to 2001:2, which are rows 2 to 5 of the
    // result.
    b->values[1][t] = t == 0 ? NA : 900 + t;
    b->values[2][t] = 50 + t;
  }
  series_set_label(b.get(), 2, "new series");
  ASSERT_EQ(dataset_append(a.get(), b.get(), 0, nullptr), 0) << vemzo_errmsg_get();
  // The union of both ranges, 2000:1 to 2001:2, is six quarters.
  ASSERT_EQ(a->obs_count, 6);
  EXPECT_STREQ(a->start_label, "2000:1");
  EXPECT_STREQ(a->end_label, "2001:2");
  int y = current_series_index(a.get(), "y");
  // y is new to a and goes after the constant, x1 and x2, bringing its label with it.
  ASSERT_EQ(y, 3);
  EXPECT_STREQ(series_get_label(a.get(), y), "new series");
  // x2: its own values kept where the new data are missing, filled elsewhere.
  EXPECT_EQ(a->values[2][2], 202); // b missing at 2000:3
  EXPECT_EQ(a->values[2][3], 901); // a missing at 2000:4, filled
  EXPECT_EQ(a->values[2][5], 903);
  EXPECT_TRUE(std::isnan(a->values[1][4])); // x1 has nothing past 2000:4
  EXPECT_TRUE(std::isnan(a->values[y][0]));
  EXPECT_EQ(a->values[y][2], 50);
  EXPECT_EQ(a->values[0][5], 1.0);
  // The sample ended at the last row, 3, so it follows the data to the new last row.
  EXPECT_EQ(a->sample_last, 5);

  // New data starting earlier extend the start.
  DatasetPtr c(numbered(1, 2, 4, "1999:3", 'T'));
  // Starting at 1999:3 puts two quarters in front, so every old row moves down by two and 2000:1
  // becomes row 2.
  ASSERT_EQ(dataset_append(a.get(), c.get(), 0, nullptr), 0);
  EXPECT_STREQ(a->start_label, "1999:3");
  EXPECT_EQ(a->obs_count, 8);
  EXPECT_EQ(dateton("2000:1", a.get()), 2);
  EXPECT_EQ(a->values[1][2], 100); // x1 moved with its dates
  EXPECT_EQ(a->values[1][0], 100); // from c
  EXPECT_EQ(a->values[1][1], 101);

  // With X (fixed sample range) nothing outside the range comes in.
  DatasetPtr e(numbered(1, 3, 4, "2001:1", 'T'));
  strcpy(e->series_names[1], "z");
  // Clears older warnings, so that the text found below must come from this append.
  vemzo_warning_clear();
  // a ends at 2001:2, so of the three quarters from 2001:1 two land in rows 6 and 7 and the third
  // is left out with a warning.
  ASSERT_EQ(dataset_append(a.get(), e.get(), vemzo_opt('X'), nullptr), 0);
  EXPECT_EQ(a->obs_count, 8);
  EXPECT_NE(std::string(vemzo_warnmsg_get()).find("1 observations of the new data"),
            std::string::npos);
  int z = current_series_index(a.get(), "z");
  EXPECT_EQ(a->values[z][6], 100);
  EXPECT_EQ(a->values[z][7], 101);

  // A frequency mismatch is refused and changes nothing.
  DatasetPtr m(numbered(1, 3, 12, "2000:01", 'T'));
  EXPECT_EQ(dataset_append(a.get(), m.get(), 0, nullptr), E_DATA);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("Frequency mismatch"), std::string::npos);
  EXPECT_EQ(a->obs_count, 8);
}

TEST(Append, UndatedBySeriesOrByObservation) {
  DatasetPtr a(numbered(1, 3));
  // Same length, new series: side by side.
  DatasetPtr b(numbered(1, 3));
  strcpy(b->series_names[1], "w");
  // Undated rows have no dates to match; equal length is what lets a new series be joined row by
  // row.
  ASSERT_EQ(dataset_append(a.get(), b.get(), 0, nullptr), 0);
  EXPECT_EQ(a->series_count, 3);
  EXPECT_EQ(a->obs_count, 3);
  // Same series, more rows: appended as observations, markers from the new data.
  DatasetPtr c(numbered(2, 2));
  strcpy(c->series_names[2], "w");
  dataset_set_obs_marker(c.get(), 0, "r4");
  dataset_set_obs_marker(c.get(), 1, "r5");
  ASSERT_EQ(dataset_append(a.get(), c.get(), 0, nullptr), 0);
  EXPECT_EQ(a->obs_count, 5);
  // Row 3 is the first row of c, so x1 holds 100 there; 201 below is the second row of c's second
  // series.
  EXPECT_EQ(a->values[1][3], 100);
  EXPECT_EQ(a->values[2][4], 201);
  ASSERT_NE(a->obs_markers, nullptr);
  // The target had no markers of its own, so its old rows get their observation numbers once c
  // brings markers in.
  EXPECT_STREQ(a->obs_markers[0], "1");
  EXPECT_STREQ(a->obs_markers[4], "r5");
  // Different length with a new series: nothing to match.
  DatasetPtr e(numbered(1, 4));
  strcpy(e->series_names[1], "fresh");
  // Four rows against five, and a name that is not in the target: neither way of joining applies.
  EXPECT_EQ(dataset_append(a.get(), e.get(), 0, nullptr), E_DATA);
  EXPECT_EQ(a->series_count, 3);
}

TEST(Append, StringValuedSeriesAreRecoded) {
  DatasetPtr a(numbered(1, 2));
  const char *sa[2] = {"red", "blue"};
  ASSERT_EQ(series_set_string_vals_from_obs(a.get(), 1, sa), 0);
  DatasetPtr b(numbered(1, 3));
  const char *sb[3] = {"green", "red", "blue"};
  ASSERT_EQ(series_set_string_vals_from_obs(b.get(), 1, sb), 0); // green = 1, red = 2 there
  // Codes cannot be copied as they are, since 1 means red in a but green in b. They are matched by
  // text, so b's 1, 2, 3 become 3, 1, 2.
  ASSERT_EQ(dataset_append(a.get(), b.get(), 0, nullptr), 0);
  ASSERT_EQ(a->obs_count, 5);
  EXPECT_STREQ(series_get_string_for_obs(a.get(), 1, 2), "green");
  EXPECT_STREQ(series_get_string_for_obs(a.get(), 1, 3), "red");
  EXPECT_EQ(a->values[1][3], 1); // red keeps the target's code
  EXPECT_EQ(a->values[1][4], 2); // blue too
  EXPECT_EQ(a->values[1][2], 3); // green is new there
  // A string series meeting a numeric one of the same name is refused.
  DatasetPtr c(numbered(1, 2));
  // Series 1 has the same name in both, but c holds plain numbers with no strings behind them.
  EXPECT_EQ(dataset_append(a.get(), c.get(), 0, nullptr), E_DATA);
}
