// The "dataset" sub-commands that reorder and reshape the data, run as
// script lines, and blocks whose commands are not available yet.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/calendar.h>

#include <cmath>
#include <vector>

namespace {

class ExecDatasetOps : public ExecTest {
protected:
  static size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
      n++;
    return n;
  }
};

TEST_F(ExecDatasetOps, SortbyAndDsortbyReorderEveryRowStably) {
  // x = (index - 3)^2 = 4 1 0 1 4: ties at rows 2/4 and 1/5
  ASSERT_EQ(run("nulldata 5\nseries x = (index - 3)^2\ndataset sortby x\n"), 0) << out();
  EXPECT_EQ(col("x"), (std::vector<double>{0, 1, 1, 4, 4}));
  EXPECT_EQ(col("index"), (std::vector<double>{3, 2, 4, 1, 5}));
  ASSERT_EQ(run("dataset dsortby index\n"), 0) << out();
  EXPECT_EQ(col("index"), (std::vector<double>{5, 4, 3, 2, 1}));
  ASSERT_EQ(run("dataset dsortby x\n"), 0) << out();
  EXPECT_EQ(col("index"), (std::vector<double>{5, 1, 4, 2, 3}));
}

TEST_F(ExecDatasetOps, SortbyRefusesTimeSeries) {
  ASSERT_EQ(run("nulldata 4\nsetobs 1 2000 --time-series\nseries x = -index\n"), 0) << out();
  EXPECT_EQ(run("dataset sortby x\n"), E_PDWRONG);
  EXPECT_NE(out().find("only undated (cross-section) data can be sorted"), std::string::npos)
      << out();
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
  EXPECT_EQ(dset->values[1][0], 3);
  EXPECT_EQ(run("dataset renumber a 0\n"), E_INVARG);
  EXPECT_NE(out().find("ID number 0 belongs to the constant"), std::string::npos) << out();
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
  EXPECT_EQ(idx[6], 5);
  EXPECT_STREQ(dset->end_label, "2024-03-07");
  EXPECT_EQ(run("dataset pad-daily 4\n"), E_INVARG);
  EXPECT_EQ(run("nulldata 3\ndataset pad-daily 7\n"), E_PDWRONG);
  EXPECT_EQ(dset->obs_count, 3);
}

TEST_F(ExecDatasetOps, TransposeSwapsSeriesAndObservations) {
  ASSERT_EQ(run("nulldata 3\nseries y = index * 10\ndataset transpose\n"), 0) << out();
  ASSERT_EQ(dset->obs_count, 2);
  ASSERT_EQ(dset->series_count, 4);
  EXPECT_EQ(col("v1"), (std::vector<double>{1, 10}));
  EXPECT_EQ(col("v3"), (std::vector<double>{3, 30}));
  ASSERT_NE(dset->obs_markers, nullptr);
  EXPECT_STREQ(dset->obs_markers[0], "index");
  EXPECT_STREQ(dset->obs_markers[1], "y");
  EXPECT_EQ(run("dataset transpose now\n"), E_ARGS);
}

TEST_F(ExecDatasetOps, UnavailableBlockGivesOneErrorAndIsSkippedUnderCatch) {
  // Each block's inner lines would fail if read as commands.
  const char *blocks[] = {
      "catch mpi\n x = 1 ; y := 2\nend mpi\n",
      "catch foreign language=R\n x <- c(1, 2) ; print(x)\n end nls\nend foreign\n",
  };
  for (const char *b : blocks) {
    std::string script = std::string("scalar before = 1\n") + b + "scalar after = 2\n";
    EXPECT_EQ(run(script), 0) << b << out();
    EXPECT_EQ(scalar("after"), 2) << b;
    EXPECT_EQ(get_vemzo_errno(), E_NOTIMP) << b;
    user_vars_clear();
  }
}

TEST_F(ExecDatasetOps, UnavailableBlockStopsScriptAtItsStartLineOnly) {
  EXPECT_EQ(run("scalar a = 1\nmpi\n x = 1 ; y := 2\nend mpi\nscalar z = 1\n"), E_NOTIMP);
  EXPECT_EQ(count(out(), "command 'mpi' is not available yet"), 1u) << out();
  EXPECT_NE(out().find("Error on line 2"), std::string::npos) << out();
  EXPECT_TRUE(std::isnan(scalar("z")));
  // the refused block does not swallow the lines of the next run
  ASSERT_EQ(run("scalar k = 3\n"), 0) << out();
  EXPECT_EQ(scalar("k"), 3);
  // a stray end line is still an error
  EXPECT_EQ(run("end mpi\n"), E_PARSE);
  EXPECT_NE(out().find("\"end mpi\" without \"mpi\""), std::string::npos) << out();
}

TEST_F(ExecDatasetOps, ConsoleGoesOnPastAnUnavailableBlock) {
  // A console (mode 0) reports the start line and passes over the rest.
  state.mode_flags = 0;
  struct Step {
    const char *line;
    int err;
  } steps[] = {
      {"mpi", E_NOTIMP}, {"x = 1 ; y := 2", 0}, {"print x", 0},
      {"end mpi", 0},    {"scalar w = 4", 0},   {"end mpi", E_PARSE}, // no block is open any more
  };
  for (const Step &st : steps) {
    g_strlcpy(line.data(), st.line, line.size());
    int err = parse_command_line(&state, dset, nullptr);
    if (!err)
      err = vemzo_cmd_exec(&state, dset);
    EXPECT_EQ(err, st.err) << st.line;
    vemzo_error_clear();
  }
  EXPECT_EQ(scalar("w"), 4);
}

} // namespace
