// The "dataset" sub-commands that reorder and reshape the data, run as
// script lines.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/calendar.h>

#include <cmath>
#include <vector>

namespace {

// Runs short "dataset" scripts through run() and then checks the data they leave behind, reading
// series with col() or the fields of dset directly. Within a test the dataset carries over from
// one run() to the next, so later checks build on what earlier commands did. Runs that must
// succeed are asserted because the lines after them depend on the result; refusals are compared by
// error code and often by message or by the data staying unchanged.
class ExecDatasetOps : public ExecTest {};

TEST_F(ExecDatasetOps, SortbyAndDsortbyReorderEveryRowStably) {
  // x = (index - 3)^2 = 4 1 0 1 4: ties at rows 2/4 and 1/5
  ASSERT_EQ(run("nulldata 5\nseries x = (index - 3)^2\ndataset sortby x\n"), 0) << out();
  EXPECT_EQ(col("x"), (std::vector<double>{0, 1, 1, 4, 4}));
  EXPECT_EQ(col("index"), (std::vector<double>{3, 2, 4, 1, 5}));
  ASSERT_EQ(run("dataset dsortby index\n"), 0) << out();
  EXPECT_EQ(col("index"), (std::vector<double>{5, 4, 3, 2, 1}));
  ASSERT_EQ(run("dataset dsortby x\n"), 0) << out();
  // Before this sort index runs 5 4 3 2 1 with x = 4 1 0 1 4, so the ties must come out as 5
  // before 1 and 4 before 2. Reversing an ascending stable sort would give them the other way
  // round.
  EXPECT_EQ(col("index"), (std::vector<double>{5, 1, 4, 2, 3}));
}

TEST_F(ExecDatasetOps, SortbyRefusesTimeSeries) {
  ASSERT_EQ(run("nulldata 4\nsetobs 1 2000 --time-series\nseries x = -index\n"), 0) << out();
  EXPECT_EQ(run("dataset sortby x\n"), E_PDWRONG);
  EXPECT_NE(out().find("only undated (cross-section) data can be sorted"), std::string::npos)
      << out();
  // Sorting by x = -index would have reversed the rows, so the old order shows that the refusal
  // came before any row moved.
  EXPECT_EQ(col("index"), (std::vector<double>{1, 2, 3, 4}));
}

TEST_F(ExecDatasetOps, RenumberMovesSeriesAndRefusesBadNumbers) {
  ASSERT_EQ(run("nulldata 2\nseries a = 1\nseries b = 2\nseries c = 3\n"
                "dataset renumber c 1\n"),
            0)
      << out();
  const char *names[] = {"const", "c", "index", "a", "b"};
  ASSERT_EQ(dset->series_count, 5);
  for (int v = 0; v < 5; v++)
    EXPECT_STREQ(dset->series_names[v], names[v]);
  // The values must move together with the name: row 0 of ID 1 now holds c's constant 3.
  EXPECT_EQ(dset->values[1][0], 3);
  EXPECT_EQ(run("dataset renumber a 0\n"), E_INVARG);
  EXPECT_NE(out().find("ID number 0 belongs to the constant"), std::string::npos) << out();
  // Five series, counting the constant, have IDs 0 to 4, so 5 is the first number past the end.
  EXPECT_EQ(run("dataset renumber a 5\n"), E_INVARG);
  EXPECT_NE(out().find("between 1 and 4"), std::string::npos) << out();
  for (int v = 0; v < 5; v++)
    EXPECT_STREQ(dset->series_names[v], names[v]);
}

TEST_F(ExecDatasetOps, PadDailyInsertsWeekends) {
  // Fri 2024-03-01 .. Thu 2024-03-07 on a 5-day calendar: 5 observations.
  ASSERT_EQ(run("nulldata 5\nsetobs 5 2024-03-01 --time-series\ndataset pad-daily 7\n"), 0)
      << out();
  EXPECT_EQ(dset->frequency, 7);
  ASSERT_EQ(dset->obs_count, 7);
  std::vector<double> idx = col("index");
  EXPECT_EQ(idx[0], 1);
  EXPECT_TRUE(std::isnan(idx[1]) && std::isnan(idx[2])) << "Saturday and Sunday are NA";
  EXPECT_EQ(idx[3], 2);
  // Thursday, the fifth original observation, lands in the seventh row once the two weekend rows
  // are in.
  EXPECT_EQ(idx[6], 5);
  EXPECT_STREQ(dset->end_label, "2024-03-07");
  EXPECT_EQ(run("dataset pad-daily 4\n"), E_INVARG);
  // The fresh nulldata has no daily calendar, so padding is refused and its 3 rows stay as they
  // are.
  EXPECT_EQ(run("nulldata 3\ndataset pad-daily 7\n"), E_PDWRONG);
  EXPECT_EQ(dset->obs_count, 3);
}

// Side-by-side series stacked into a panel by "dataset panelize BLOCKS NAME", then given the
// periodicity held in a scalar as the conversion script writes it.
TEST_F(ExecDatasetOps, PanelizeStacksSideBySideSeries) {
  ASSERT_EQ(run("nulldata 3\nsetobs 1 2001 --time-series\nseries a = index\n"
                "series b = 10 * index\nseries c = 100 * index\ndataset panelize 1 p\n"
                "scalar T = 4\n"),
            0)
      << out();
  // index, a, b and c: four units of three periods in one series p
  EXPECT_EQ(col("p"), (std::vector<double>{1, 2, 3, 1, 2, 3, 10, 20, 30, 100, 200, 300}));
  EXPECT_EQ(dset->series_count, 2);
  EXPECT_EQ(dset->structure, DS_STACKED_TIME_SERIES);
  EXPECT_EQ(dset->frequency, 3);
  // T is read as the scalar 4, which regroups the 12 stacked rows from four units of three periods
  // into three units of four.
  ASSERT_EQ(run("setobs T 1:1 --stacked-time-series\n"), 0) << out();
  EXPECT_EQ(dset->frequency, 4);
  EXPECT_EQ(run("dataset panelize 1\n"), E_ARGS);
  EXPECT_NE(out().find("the number of blocks and a series name are needed"), std::string::npos)
      << out();
  EXPECT_EQ(run("dataset panelize 1 q\n"), E_PDWRONG); // a panel now, not time series
  // U was never defined, so it cannot supply a periodicity.
  EXPECT_EQ(run("setobs U 1:1 --stacked-time-series\n"), E_INVARG);
}

TEST_F(ExecDatasetOps, TransposeSwapsSeriesAndObservations) {
  ASSERT_EQ(run("nulldata 3\nseries y = index * 10\ndataset transpose\n"), 0) << out();
  ASSERT_EQ(dset->obs_count, 2);
  // The constant is not turned into a row: three observations become v1 to v3, and const makes
  // four.
  ASSERT_EQ(dset->series_count, 4);
  EXPECT_EQ(col("v1"), (std::vector<double>{1, 10}));
  EXPECT_EQ(col("v3"), (std::vector<double>{3, 30}));
  ASSERT_NE(dset->obs_markers, nullptr);
  EXPECT_STREQ(dset->obs_markers[0], "index");
  EXPECT_STREQ(dset->obs_markers[1], "y");
  EXPECT_EQ(run("dataset transpose now\n"), E_ARGS);
}

} // namespace
