// The data sheet's edits and commit without a window: what reaches the
// dataset, checked against values worked out here from the fixture.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/sheetmodel.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"

namespace {

// Checks DataSheetModel against small datasets built in memory. Tests open the model on a list of
// series, make edits that collect in the model, and commit them to the dataset, whose values are
// then compared with the expected ones. Series 0 of a dataset is the constant, so named series
// count from 1; in the sheet, column 0 is the row's marker, data columns count from 1 and rows
// from 0. The deleter lets a unique_ptr own the dataset, and each test declares the model after
// it, so the model is destroyed first.
struct DatasetFreer {
  void operator()(Dataset *d) const { destroy_dataset(d); }
};
using DatasetPtr = std::unique_ptr<Dataset, DatasetFreer>;

// A dataset of the named series with the given values (all of one length).
DatasetPtr make_dataset(const std::vector<std::string> &names,
                        const std::vector<std::vector<double>> &cols) {
  const int n = static_cast<int>(cols.at(0).size());
  // One more series than there are names, because the constant takes index 0; names[i] therefore
  // goes to series i + 1.
  DatasetPtr d(create_new_dataset(static_cast<int>(names.size()) + 1, n, 0));
  EXPECT_NE(d, nullptr);
  for (size_t i = 0; i < names.size(); i++) {
    const int v = static_cast<int>(i) + 1;
    EXPECT_EQ(dataset_rename_series(d.get(), v, names[i].c_str()), 0);
    // Reads n values from each column, so a column shorter than the first would be read past its
    // end.
    std::memcpy(d->values[v], cols[i].data(), sizeof(double) * n);
  }
  return d;
}

std::vector<double> series(const Dataset *d, const char *name) {
  const int v = current_series_index(d, name);
  EXPECT_GE(v, 0) << name;
  // EXPECT_GE records the failure but lets the function go on, so this return is what keeps -1
  // from being used as an index.
  if (v < 0) {
    return {};
  }
  // Copies the whole series whatever the sample, so later changes to the dataset do not reach the
  // result.
  return std::vector<double>(d->values[v], d->values[v] + d->obs_count);
}

// Bit for bit (NaN equal to NaN).
void expect_same_bits(const std::vector<double> &got, const std::vector<double> &want,
                      const char *what) {
  // Guards the indexing below. A failed ASSERT leaves only this function, and the calling test
  // carries on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t t = 0; t < got.size(); t++) {
    if (std::isnan(want[t])) {
      EXPECT_TRUE(std::isnan(got[t])) << what << " obs " << t;
    } else {
      // Stricter than ==, which would take -0.0 for 0.0.
      EXPECT_EQ(std::memcmp(&got[t], &want[t], sizeof(double)), 0)
          << what << " obs " << t << ": " << got[t] << " vs " << want[t];
    }
  }
}

// Builds a list with its length in front: {1, 2} becomes {2, 1, 2}. Where a test passes .data() of
// the temporary, the pointer is good only until that call's full expression ends.
std::vector<int> list_of(std::initializer_list<int> ids) {
  std::vector<int> l{static_cast<int>(ids.size())};
  l.insert(l.end(), ids);
  return l;
}

// Values with 17 significant digits that the sheet's 10-digit cells round.
std::vector<double> fine_values(int n, double base) {
  std::vector<double> x;
  for (int t = 0; t < n; t++) {
    // With base 100 the first value is about 100.0000000000014, which a cell shows as "100". A
    // commit that wrote cells back from their text would lose the tail, and the bitwise comparison
    // would catch it.
    x.push_back(base + t / 3.0 + std::sqrt(2.0) * 1e-12 * (t + 1));
  }
  return x;
}

TEST(SheetCommit, OneEditedCellIsTheOnlyValueThatChanges) {
  const auto a = fine_values(8, 100.0), b = fine_values(8, -7.0);
  auto d = make_dataset({"a", "b"}, {a, b});
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1, 2}).data(), false), 0);
  EXPECT_EQ(m.cell_text(1, 0), "100") << "cells show 10 significant digits";
  ASSERT_EQ(m.edit_cell(1, 3, "2.5"), 0);
  EXPECT_TRUE(m.modified());
  SheetCommitResult res;
  ASSERT_EQ(m.commit(d.get(), &res), 0);
  EXPECT_FALSE(m.modified());
  EXPECT_FALSE(res.missing_written);
  // Only observation 3 may differ; the other seven must keep the digits that their cells do not
  // show.
  auto want = a;
  want[3] = 2.5;
  expect_same_bits(series(d.get(), "a"), want, "edited series");
  expect_same_bits(series(d.get(), "b"), b, "other series");
  // typing what a cell shows changes nothing
  EXPECT_EQ(m.edit_cell(2, 1, m.cell_text(2, 1).c_str()), 1);
  // edit_cell returned 1, meaning no change, where 0 means an edit was taken. The cell shows
  // -6.666666667 for a value with more digits, so retyping the shown text must not round the
  // stored one.
  EXPECT_FALSE(m.modified());
}

TEST(SheetCommit, InsertAtARowThenAnEarlierOne) {
  const std::vector<double> a{1, 2, 3, 4, 5, 6, 7, 8}, b{10, 20, 30, 40, 50, 60, 70, 80};
  auto d = make_dataset({"a", "b"}, {a, b});
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1, 2}).data(), false), 0);
  ASSERT_TRUE(m.flags() & SHEET_INSERT_OBS_OK);
  ASSERT_EQ(m.edit_cell(1, 6, "66"), 0); // an edit below both insertions moves with its row
  ASSERT_EQ(m.insert_obs(5, nullptr), 0);
  ASSERT_EQ(m.edit_cell(1, 5, "-1"), 0); // typed into the first inserted row
  // Inserting at row 2 pushes everything from there down by one: the -1 goes from row 5 to 6, and
  // the 66, already moved from row 6 to 7 by the first insertion, ends in row 8.
  ASSERT_EQ(m.insert_obs(2, nullptr), 0);
  EXPECT_EQ(m.rows(), 10);
  EXPECT_EQ(m.cell_text(1, 2), "");
  EXPECT_EQ(m.cell_text(1, 3), "3") << "rows after an insertion show the values one row lower";
  EXPECT_EQ(m.cell_text(1, 6), "-1");
  SheetCommitResult res;
  ASSERT_EQ(m.commit(d.get(), &res), 0);
  EXPECT_EQ(res.new_obs, 2);
  EXPECT_TRUE(res.missing_written);
  ASSERT_EQ(d->obs_count, 10);
  // The sample end follows the dataset's new last observation, from 7 to 9.
  EXPECT_EQ(d->sample_last, 9);
  // worked out by hand: 66 replaced obs 6 (value 7), then the two rows went in
  const double na = NAN;
  expect_same_bits(series(d.get(), "a"), {1, 2, na, 3, 4, 5, -1, 6, 66, 8}, "a");
  expect_same_bits(series(d.get(), "b"), {10, 20, na, 30, 40, 50, na, 60, 70, 80}, "b");
  // Inserted rows are missing in the ordinary series, but the constant must be 1 in them as well.
  expect_same_bits(series(d.get(), "const"), std::vector<double>(10, 1.0), "const");
}

TEST(SheetCommit, AnUntouchedNewColumnIsAllMissing) {
  const std::vector<double> a{1.25, 2.5, 3.75};
  auto d = make_dataset({"a"}, {a});
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1}).data(), false), 0);
  ASSERT_EQ(m.add_series("new_one"), 0);
  EXPECT_EQ(m.cols(), 2);
  EXPECT_EQ(m.column_title(2), "new_one");
  EXPECT_NE(m.add_series("a"), 0) << "a name the dataset has";
  EXPECT_NE(m.add_series("new_one"), 0) << "a name the sheet has";
  EXPECT_NE(m.add_series("2x"), 0) << "not a valid name";
  SheetCommitResult res;
  ASSERT_EQ(m.commit(d.get(), &res), 0);
  EXPECT_EQ(res.new_series, 1);
  // Nobody typed a missing value here; the blank cells of the new column are enough to set this.
  EXPECT_TRUE(res.missing_written);
  // The constant, a and new_one.
  ASSERT_EQ(d->series_count, 3);
  expect_same_bits(series(d.get(), "new_one"), {NAN, NAN, NAN}, "new series");
  expect_same_bits(series(d.get(), "a"), a, "a");
  EXPECT_EQ(m.varlist(), (std::vector<int>{1, 2}));
}

TEST(SheetCommit, TypedTextTable) {
  struct Case {
    const char *typed;
    int result; // of edit_cell
    // What observation 0 holds after the commit; where the text is refused or changes nothing,
    // that is the 7 it started with.
    double value;
    bool missing;
  };
  const Case cases[] = {
      {"na", 0, NAN, true},      {"NA", 0, NAN, true},         {"", 0, NAN, true},
      {" 4e3 ", 0, 4000, false}, {"-0.125", 0, -0.125, false}, {"abc", E_DATA, 7, false},
      {"1,5", E_DATA, 7, false}, {"0x10", E_DATA, 7, false},   {"7", 1, 7, false},
  };
  for (const auto &c : cases) {
    auto d = make_dataset({"a"}, {{7, 8}});
    DataSheetModel m;
    ASSERT_EQ(m.open(d.get(), list_of({1}).data(), false), 0);
    EXPECT_EQ(m.edit_cell(1, 0, c.typed), c.result) << c.typed;
    if (c.result == E_DATA) {
      EXPECT_EQ(m.cell_text(1, 0), "7") << c.typed << ": the cell keeps its text";
      EXPECT_FALSE(m.modified());
    }
    SheetCommitResult res;
    // A commit with nothing to write, as after refused text, succeeds too.
    ASSERT_EQ(m.commit(d.get(), &res), 0);
    EXPECT_EQ(res.missing_written, c.missing) << c.typed;
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(d->values[1][0])) << c.typed;
    } else {
      EXPECT_EQ(d->values[1][0], c.value) << c.typed;
    }
    EXPECT_EQ(d->values[1][1], 8) << c.typed;
  }
}

TEST(SheetCommit, PointTypedUnderADecimalComma) {
  // Copied into a string because the buffer setlocale returns may be overwritten by the next call.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  auto d = make_dataset({"a"}, {{0.25, 8}});
  DataSheetModel m;
  // From here until the old locale is back, results are only stored. A failed ASSERT would return
  // at once and leave the decimal comma in force for later tests.
  const int err = m.open(d.get(), list_of({1}).data(), false);
  const std::string shown = m.cell_text(1, 0);
  const int flags = m.flags();
  const int edited = m.edit_cell(1, 1, "1.5");
  const std::string typed = m.cell_text(1, 1);
  SheetCommitResult res;
  const int committed = m.commit(d.get(), &res);
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(flags & SHEET_DECIMAL_COMMA);
  EXPECT_EQ(shown, "0,25");
  EXPECT_EQ(edited, 0);
  // The typed point is taken as a decimal point and shown again as a comma, with 1.5 as the stored
  // value.
  EXPECT_EQ(typed, "1,5");
  EXPECT_EQ(committed, 0);
  EXPECT_EQ(d->values[1][1], 1.5);
  EXPECT_EQ(d->values[1][0], 0.25);
}

// A hidden series numbered below the edited ones is dropped when rows are
// added: every value must still land in the series whose column it was typed in.
TEST(SheetCommit, HiddenSeriesBelowTheEditedOnes) {
  const std::vector<double> h{-1, -2, -3}, x{1, 2, 3}, y{10, 20, 30};
  auto d = make_dataset({"h", "x", "y"}, {h, x, y});
  series_set_flag(d.get(), 1, SERIES_HIDDEN);
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1, 2, 3}).data(), false), 0);
  ASSERT_EQ(m.cols(), 2) << "the hidden series is not shown";
  EXPECT_FALSE(m.flags() & SHEET_SHORT_LIST);
  ASSERT_EQ(m.append_obs(1, nullptr), 0);
  ASSERT_EQ(m.add_series("w"), 0);
  // The hidden series gets no column, so column 1 is x (series 2), column 2 is y (series 3) and
  // column 3 is the new w.
  ASSERT_EQ(m.edit_cell(1, 3, "4"), 0);
  ASSERT_EQ(m.edit_cell(2, 0, "11"), 0);
  ASSERT_EQ(m.edit_cell(3, 3, "5"), 0);
  SheetCommitResult res;
  ASSERT_EQ(m.commit(d.get(), &res), 0);
  // With h gone, x moves from series 2 to 1 and y from 3 to 2. Writing by the old numbers would
  // put the values of x into y.
  EXPECT_EQ(current_series_index(d.get(), "h"), -1);
  ASSERT_EQ(d->series_count, 4);
  ASSERT_EQ(d->obs_count, 4);
  expect_same_bits(series(d.get(), "x"), {1, 2, 3, 4}, "x");
  // The appended row was not typed into for y, so it stays missing there.
  expect_same_bits(series(d.get(), "y"), {11, 20, 30, NAN}, "y");
  expect_same_bits(series(d.get(), "w"), {NAN, NAN, NAN, 5}, "w");
  EXPECT_EQ(m.varlist(), (std::vector<int>{1, 2, 3}));
  // the sheet now reads the renumbered series
  EXPECT_EQ(m.cell_text(2, 0), "11");
}

// A commit that fails after adding the rows' observations is retried
// without adding them a second time.
TEST(SheetCommit, RetryAfterAFailedCommitAddsNoObservationsTwice) {
  auto d = make_dataset({"a"}, {{1, 2}});
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1}).data(), false), 0);
  ASSERT_EQ(m.append_obs(2, nullptr), 0);
  ASSERT_EQ(m.add_series("b"), 0);
  // Row 3 is the second appended row, so this edit can only land once the dataset has four
  // observations.
  ASSERT_EQ(m.edit_cell(1, 3, "9"), 0);
  // the name is taken behind the sheet's back, so naming the new series fails
  ASSERT_EQ(dataset_add_named_series(d.get(), "b", nullptr), 0);
  SheetCommitResult res;
  EXPECT_NE(m.commit(d.get(), &res), 0);
  EXPECT_TRUE(m.modified()) << "a failed commit keeps the changes";
  // Removes the series that took the name, so that the same commit can go through.
  ASSERT_EQ(dataset_drop_last_variables(d.get(), 1), 0);
  ASSERT_EQ(m.commit(d.get(), &res), 0);
  // Two observations plus the two appended; adding them again on the retry would give six.
  EXPECT_EQ(d->obs_count, 4);
  expect_same_bits(series(d.get(), "a"), {1, 2, NAN, 9}, "a");
  expect_same_bits(series(d.get(), "b"), {NAN, NAN, NAN, NAN}, "b");
}

TEST(SheetCommit, RowsOfferedBySample) {
  struct Case {
    int first, last; // sample, 0-based
    int list;        // series shown: 1 = {a}, 2 = {a, b}
    int structure;
    int want; // SHEET_ADD_OBS_OK | SHEET_INSERT_OBS_OK bits
  };
  // The dataset has 20 observations and two series. A sample running to the last one, 19, allows
  // both kinds of new row even though it starts at 9; one ending at 14 allows neither. A sheet
  // showing only one of the two series may append but not insert, and stacked time series allow
  // neither.
  const Case cases[] = {
      {9, 19, 2, DS_CROSS_SECTION, SHEET_ADD_OBS_OK | SHEET_INSERT_OBS_OK},
      {9, 14, 2, DS_CROSS_SECTION, 0},
      {0, 19, 1, DS_CROSS_SECTION, SHEET_ADD_OBS_OK},
      {0, 19, 2, DS_STACKED_TIME_SERIES, 0},
  };
  for (const auto &c : cases) {
    auto d = make_dataset({"a", "b"}, {std::vector<double>(20, 1.0), std::vector<double>(20, 2.0)});
    d->sample_first = c.first;
    d->sample_last = c.last;
    d->structure = c.structure;
    DataSheetModel m;
    ASSERT_EQ(m.open(d.get(), c.list == 1 ? list_of({1}).data() : list_of({1, 2}).data(), false),
              0);
    EXPECT_EQ(m.rows(), c.last - c.first + 1);
    // The other flag bits are masked off, as they are not what this table is about.
    EXPECT_EQ(m.flags() & (SHEET_ADD_OBS_OK | SHEET_INSERT_OBS_OK), c.want)
        << c.first << ".." << c.last << " list " << c.list << " structure " << c.structure;
    // The methods must refuse on their own, not merely leave the flags unset.
    if (c.want == 0) {
      EXPECT_NE(m.append_obs(1, nullptr), 0);
      EXPECT_NE(m.insert_obs(0, nullptr), 0);
    }
  }
  // an edit of a sub-sampled sheet lands at its observation of the dataset
  auto d = make_dataset({"a"}, {std::vector<double>(20, 1.0)});
  // Row 0 of the sheet is now observation 9, so the edit must land at index 9 and leave index 8,
  // outside the sample, alone.
  d->sample_first = 9;
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1}).data(), false), 0);
  ASSERT_EQ(m.edit_cell(1, 0, "3"), 0);
  ASSERT_EQ(m.commit(d.get(), nullptr), 0);
  EXPECT_EQ(d->values[1][9], 3);
  EXPECT_EQ(d->values[1][8], 1);
}

TEST(SheetCommit, NewDatasetColumnStartsBlankAndIsWrittenWhole) {
  auto d = make_dataset({"v1"}, {{5, 6, 7}});
  DataSheetModel m;
  // With true as the last argument the sheet opens blank instead of showing 5, 6 and 7. The commit
  // then writes untouched cells too, so the old 5 and 7 become missing.
  ASSERT_EQ(m.open(d.get(), list_of({1}).data(), true), 0);
  EXPECT_EQ(m.cell_text(1, 0), "");
  ASSERT_EQ(m.edit_cell(1, 1, "2"), 0);
  ASSERT_EQ(m.commit(d.get(), nullptr), 0);
  expect_same_bits(series(d.get(), "v1"), {NAN, 2, NAN}, "what the sheet showed is what it wrote");
}

TEST(SheetCommit, MarkersOfAddedAndInsertedRows) {
  auto d = make_dataset({"a"}, {{1, 2, 3}});
  ASSERT_EQ(dataset_set_obs_marker(d.get(), 0, "AT"), 0);
  ASSERT_EQ(dataset_set_obs_marker(d.get(), 1, "BE"), 0);
  ASSERT_EQ(dataset_set_obs_marker(d.get(), 2, "CH"), 0);
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1}).data(), false), 0);
  // The new row goes in before row 1, so BE moves to row 2 and CH to row 3.
  ASSERT_EQ(m.insert_obs(1, "AU"), 0);
  ASSERT_EQ(m.append_obs(1, "DE_and_a_very_long_name"), 0);
  EXPECT_EQ(m.cell_text(0, 2), "BE");
  ASSERT_EQ(m.commit(d.get(), nullptr), 0);
  ASSERT_EQ(d->obs_count, 5);
  // The last marker is cut to its first 15 characters.
  const char *want[] = {"AT", "AU", "BE", "CH", "DE_and_a_very_l"};
  for (int t = 0; t < 5; t++) {
    EXPECT_STREQ(d->obs_markers[t], want[t]) << t;
  }
  expect_same_bits(series(d.get(), "a"), {1, NAN, 2, 3, NAN}, "a");
}

} // namespace

namespace {

// Commands may still reach the dataset while a sheet is open: a sheet whose
// dataset changed behind it writes nothing and reads nothing out of range.
TEST(SheetCommit, ADatasetChangedBehindTheSheetIsNotWritten) {
  struct Case {
    const char *what;
    // The lambdas capture nothing and so convert to this plain function pointer. An ASSERT that
    // fails inside one returns from the lambda only.
    void (*change)(Dataset *);
  };
  const Case cases[] = {
      {"observations dropped", [](Dataset *d) { ASSERT_EQ(dataset_drop_observations(d, 2), 0); }},
      {"series renamed", [](Dataset *d) { ASSERT_EQ(dataset_rename_series(d, 1, "z"), 0); }},
      {"series dropped", [](Dataset *d) { ASSERT_EQ(dataset_drop_variable(d, 1), 0); }},
      {"sample moved", [](Dataset *d) { d->sample_first = 1; }},
  };
  for (const auto &c : cases) {
    auto d = make_dataset({"a", "b"}, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    DataSheetModel m;
    ASSERT_EQ(m.open(d.get(), list_of({1, 2}).data(), false), 0);
    // The edit sits in the last row of the last series, where the changes bite: dropping two
    // observations leaves no observation 3, and dropping series a turns b from series 2 into
    // series 1.
    ASSERT_EQ(m.edit_cell(2, 3, "9"), 0);
    c.change(d.get());
    // Taken after the change, so the comparison asks whether the refused commit altered what the
    // change had left.
    const std::vector<double> b = series(d.get(), "b");
    EXPECT_EQ(m.commit(d.get(), nullptr), E_DATA) << c.what;
    EXPECT_TRUE(m.modified()) << c.what;
    expect_same_bits(series(d.get(), "b"), b, c.what);
    for (int row = 0; row < m.rows(); row++) {
      m.cell_text(1, row); // in range whatever the dataset now holds
      m.cell_text(2, row);
    }
  }
}

} // namespace

namespace {

TEST(SheetCommit, StringValuedSeriesShowStringsAndRefuseNumbers) {
  auto d = make_dataset({"country", "x"}, {{NAN, NAN, NAN}, {1, 2, 3}});
  const char *obs[] = {"FR", "DE", "FR"};
  // Strings are coded from 1 in order of first appearance: FR is 1, DE is 2, and the second FR is
  // 1 again. These codes replace the NaN values the series was made with.
  ASSERT_EQ(series_set_string_vals_from_obs(d.get(), 1, obs), 0);
  DataSheetModel m;
  ASSERT_EQ(m.open(d.get(), list_of({1, 2}).data(), false), 0);
  EXPECT_EQ(m.cell_text(1, 0), "FR");
  EXPECT_EQ(m.cell_text(1, 1), "DE");
  // Even a number that would be fine in an ordinary series is refused here, and the cell keeps its
  // string.
  EXPECT_EQ(m.edit_cell(1, 1, "7"), E_DATA);
  EXPECT_EQ(m.cell_text(1, 1), "DE");
  EXPECT_EQ(m.edit_cell(2, 1, "7"), 0);
  ASSERT_EQ(m.commit(d.get(), nullptr), 0);
  // The commit writes the edit in x and must leave the codes under the strings as they were.
  expect_same_bits(series(d.get(), "country"), {1, 2, 1}, "codes");
  expect_same_bits(series(d.get(), "x"), {1, 7, 3}, "x");
}

} // namespace
