// Importing database series: the selected rows placed on one time axis, the plan of "open"
// and "data" lines with the questions it asks, and the lines run by the program and by the
// built vemzocli giving the same values, both checked against values worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/calendar.h>
#include <vemzo/dataset.h>
#include <vemzo/dbread.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/paths.h>
#include <vemzo/sample.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "core/vemzo.h"
#include "data/dbread.h"
#include "tests/data/db_fixture.h"
#include "tests/support/test_support.h"

namespace {

using WrapperPtr = DbWrapperPtr;
using vemzo::DatasetPtr;

// The raw wrapper goes straight into its owning pointer, so an ASSERT that leaves a test early
// does not leak it. The pointer is empty when the rows are refused, and msg then says why.
WrapperPtr place(const std::vector<DbSelRow> &rows, int *nobs, std::string *start, std::string *msg,
                 const char *db = "/db/macro") {
  return WrapperPtr(db_rows_to_wrapper(rows, db, DB_NATIVE, nobs, start, msg));
}

// t1 and t2 are zero-based positions on an axis that begins at the earliest start among the rows.
// nobs is the length of the whole axis, not of one series: the annual case needs max(0 + 10, 7 +
// 9) = 16.
TEST(DbTimeAxis, LaterStartsAreShiftedByTheirDistance) {
  struct Case {
    const char *what;
    std::vector<DbSelRow> rows;
    std::vector<int> t1;
    int nobs;
    const char *start;
    const char *second_stobs;
  } cases[] = {
      // (1995 - 1990) * 4 + (3 - 1) = 22 quarters; 22 + 10 < 40
      {"quarters",
       {{"a", "", "Q 1990:1 - 1999:4 n = 40", 0}, {"b", "", "Q 1995:3 - 1997:4 n = 10", 160}},
       {0, 22},
       40,
       "1990:1",
       "1995:3"},
      // the earlier start need not come first; 12 * (1991 - 1990) + (2 - 10) = 4 months
      {"months past the ninth",
       {{"a", "", "M 1991:02 - 1991:07 n = 6", 0}, {"b", "", "M 1990:10 - 1990:12 n = 3", 24}},
       {4, 0},
       10,
       "1990:10",
       "1990:10"},
      // Thursday 15, Friday 16, Monday 19 March 2001: the second starts 2 business days on
      {"business days with a century",
       {{"a", "", "B 2001/03/15 - 2001/03/16 n = 2", 0},
        {"b", "", "B 2001/03/19 - 2001/03/21 n = 3", 8}},
       {0, 2},
       5,
       "2001-03-15",
       "2001-03-19"},
      // a server's index may write the period after a point
      {"months with a point",
       {{"a", "", "M 2020.01 - 2020.03 n = 3", 0}, {"b", "", "M 2020.11 - 2021.02 n = 4", 12}},
       {0, 10},
       14,
       "2020:01",
       "2020:11"},
      {"annual",
       {{"a", "", "A 1950 - 1959 n = 10", 0}, {"b", "", "A 1957 - 1965 n = 9", 40}},
       {0, 7},
       16,
       "1950",
       "1957"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int nobs = 0;
    std::string start, msg;
    WrapperPtr dw = place(c.rows, &nobs, &start, &msg);
    ASSERT_TRUE(dw) << msg;
    ASSERT_EQ(dw->nv, 2);
    EXPECT_EQ(dw->sinfo[0].t1, c.t1[0]);
    EXPECT_EQ(dw->sinfo[1].t1, c.t1[1]);
    // t2 is the last position, inclusive: in the first case 22 + 10 - 1 = 31.
    EXPECT_EQ(dw->sinfo[1].t2, c.t1[1] + dw->sinfo[1].nobs - 1);
    // Numbering starts at 1, matching the temporary dataset, where the first selected row is
    // series 1.
    EXPECT_EQ(dw->sinfo[0].v, 1);
    EXPECT_EQ(dw->sinfo[1].v, 2);
    EXPECT_EQ(nobs, c.nobs);
    EXPECT_EQ(start, c.start);
    // stobs is the series' own start, not the axis's, rewritten in the dataset's form of dates:
    // "2020.11" becomes "2020:11" and "2001/03/19" becomes "2001-03-19".
    EXPECT_STREQ(dw->sinfo[1].stobs, c.second_stobs);
    // The offset is in bytes and is handed on unchanged: 40 values of 4 bytes put the second
    // series of the first case at 160.
    EXPECT_EQ(dw->sinfo[1].offset, c.rows[1].offset);
  }
}

TEST(DbTimeAxis, TheTemporaryDatasetEndsWhereItsLengthSays) {
  int nobs = 0;
  std::string start, msg;
  WrapperPtr dw = place(
      {{"long", "L", "Q 1990:1 - 1999:4 n = 40", 0}, {"late", "", "Q 1995:3 - 2001:2 n = 24", 160}},
      &nobs, &start, &msg);
  ASSERT_TRUE(dw) << msg;
  // 22 + 24 = 46 quarters from 1990:1: the last is 2001:2, past the longer series' end
  EXPECT_EQ(nobs, 46);
  // The dataset takes its length and start from the values place() worked out, and its frequency
  // and names from the wrapper.
  DatasetPtr d(db_temp_dataset(dw.get(), nobs, start));
  ASSERT_TRUE(d);
  // Two selected rows make three series, since index 0 is not one of theirs.
  EXPECT_EQ(d->series_count, 3);
  EXPECT_EQ(d->obs_count, 46);
  EXPECT_STREQ(d->start_label, "1990:1");
  EXPECT_STREQ(d->end_label, "2001:2");
  EXPECT_EQ(d->frequency, 4);
  EXPECT_STREQ(d->series_names[1], "long");
  EXPECT_STREQ(d->series_names[2], "late");
  // The label comes from the description given in the selected row.
  EXPECT_STREQ(series_get_label(d.get(), 1), "L");
}

// Both refusals give an empty wrapper and a message. The second row set has a start but no end or
// count, so its length cannot be known.
TEST(DbTimeAxis, RowsThatCannotShareAnAxisAreRefused) {
  const struct {
    std::vector<DbSelRow> rows;
    const char *msg;
  } cases[] = {
      {{{"a", "", "Q 1990:1 - 1999:4 n = 40", 0}, {"b", "", "M 1990:01 - 1990:12 n = 12", 160}},
       "Can't operate on series with different frequencies"},
      {{{"a", "", "Q 1990:1", 0}}, "Failed to parse series information"},
  };
  for (const auto &c : cases) {
    int nobs = 0;
    std::string start, msg;
    EXPECT_FALSE(place(c.rows, &nobs, &start, &msg));
    EXPECT_EQ(msg, c.msg);
  }
}

// The questions of a plan, answered from a script, counted.
struct Answers {
  // The replies default to consent: expand lower frequencies, compact by method 2, overwrite. A
  // test changes just the reply it is about.
  bool lower = true;
  int method = 2;
  bool overwrite = true;
  int n_lower = 0, n_compact = 0, n_overwrite = 0;
  // The flag passed with the latest lower-frequency question.
  bool lower_all = false;
  // The callbacks capture nothing and reach their state through the pointer in data, which is this
  // object. It therefore has to stay alive, and in the same place, until planning has finished.
  // Counters are raised before the reply is given, so refusals are counted too.
  DbPlanAsk ask() {
    DbPlanAsk a;
    a.lower_freq = [](void *p, bool all) {
      auto *s = static_cast<Answers *>(p);
      s->n_lower++;
      s->lower_all = all;
      return s->lower;
    };
    a.compact_method = [](void *p, int, int, int) {
      auto *s = static_cast<Answers *>(p);
      s->n_compact++;
      return s->method;
    };
    a.overwrite = [](void *p, const char *) {
      auto *s = static_cast<Answers *>(p);
      s->n_overwrite++;
      return s->overwrite;
    };
    a.data = this;
    return a;
  }
};

// A quarterly dataset from 1990:1 holding the named series (values 1, 2, ...).
DatasetPtr quarterly(int n, const std::vector<std::string> &names) {
  // The dataset starts with one series of its own, so the first name lands at index 1; the test
  // that presets a compaction method for m1 depends on that.
  DatasetPtr d(create_new_dataset(1, n, 0));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(simple_set_obs(d.get(), 4, "1990:1", vemzo_opt('T')), 0);
  for (const std::string &s : names) {
    EXPECT_EQ(dataset_add_named_series(d.get(), s.c_str(), nullptr), 0);
  }
  return d;
}

// Places the rows, then plans their import into d. The open line is passed on as given, without
// asking which database is in use.
DbImportPlan plan_rows(const std::vector<DbSelRow> &rows, const Dataset *d, Answers &ans,
                       const std::string &open = "open /db/macro.bin") {
  int nobs = 0;
  std::string start, msg;
  WrapperPtr dw = place(rows, &nobs, &start, &msg);
  EXPECT_TRUE(dw) << msg;
  // Rows that were refused give an empty plan, so the test reports mismatches instead of following
  // a null pointer. The wrapper is freed on return, so a plan has to stand on its own afterwards.
  return dw ? plan_db_import(dw.get(), d, open, nullptr, ans.ask()) : DbImportPlan{};
}

using Lines = std::vector<std::string>;

// 120 months are exactly the 40 quarters of the workspaces below, so compaction leaves no partial
// quarter.
const DbSelRow m1{"m1", "", "M 1990:01 - 1999:12 n = 120", 0};
// Follows m1 in the file: 120 values of 4 bytes are 480.
const DbSelRow m2{"m2", "", "M 1990:01 - 1999:12 n = 120", 480};

TEST(DbImportPlan, AnEmptyWorkspaceTakesEverySeriesInOneLine) {
  Answers ans;
  DatasetPtr empty(datainfo_new());
  DbImportPlan p = plan_rows(
      {{"g1", "", "Q 1990:1 - 1999:4 n = 40", 0}, {"g2", "", "Q 1995:3 - 1997:4 n = 10", 160}},
      empty.get(), ans);
  EXPECT_EQ(p.lines, (Lines{"open /db/macro.bin", "data g1 g2"}));
  EXPECT_TRUE(p.empty_workspace);
  // None of the counters can go below zero, so a zero sum means that no question of any kind was
  // asked.
  EXPECT_EQ(ans.n_compact + ans.n_lower + ans.n_overwrite, 0);
}

// Monthly rows into a quarterly workspace need a compaction method. The one answer is repeated on
// each series' own data line, except for method 2, the average, which is the default here and is
// left unwritten.
TEST(DbImportPlan, OneCompactionQuestionForTheWholeSelection) {
  DatasetPtr d = quarterly(40, {"q"});
  const struct {
    int method;
    Lines lines;
  } cases[] = {
      {4, {"open /db/macro.bin", "data m1 --compact=last", "data m2 --compact=last"}},
      {1, {"open /db/macro.bin", "data m1 --compact=sum", "data m2 --compact=sum"}},
      {2, {"open /db/macro.bin", "data m1", "data m2"}},
      {6, {"open /db/macro.bin", "data m1 --compact=spread", "data m2 --compact=spread"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    // A fresh object for each case, so that the counts start from zero.
    Answers ans;
    ans.method = c.method;
    DbImportPlan p = plan_rows({m1, m2}, d.get(), ans);
    EXPECT_EQ(p.lines, c.lines);
    EXPECT_EQ(ans.n_compact, 1);
    EXPECT_EQ(p.compact_questions, 1);
    EXPECT_FALSE(p.cancelled);
  }
  Answers cancel;
  // Method 0 is the reply of a user who closes the question without choosing.
  cancel.method = 0;
  DbImportPlan p = plan_rows({m1, m2}, d.get(), cancel);
  EXPECT_TRUE(p.cancelled);
  // The open line is already in the plan when the question is cancelled, so lines is not empty.
  // Whether there is anything to run shows in cancelled and steps.
  EXPECT_EQ(p.lines, (Lines{"open /db/macro.bin"}));
  EXPECT_TRUE(p.steps.empty());
}

TEST(DbImportPlan, AverageIsWrittenOnlyWhereASeriesKeepsAnotherMethod) {
  DatasetPtr d = quarterly(40, {"m1"});
  series_set_compact_method(d.get(), 1, 4); // m1 keeps "last"
  Answers ans;
  ans.method = 2; // the user picks average over the preset
  DbImportPlan p = plan_rows({m1}, d.get(), ans, "");
  // The option that is normally left out has to appear here: without it the replayed line would
  // fall back on the "last" kept by the existing m1.
  EXPECT_EQ(p.lines, (Lines{"data m1 --compact=average"}));
  EXPECT_EQ(ans.n_overwrite, 1) << "a single existing series is asked about";
}

TEST(DbImportPlan, LowerFrequenciesOverwritingAndRanges) {
  // The workspace runs from 1990:1 to 1999:4, so far, starting in 2030, has no quarter in common
  // with it.
  DatasetPtr d = quarterly(40, {"q"});
  const DbSelRow a1{"a1", "", "A 1990 - 1999 n = 10", 0};
  const DbSelRow q{"q", "", "Q 1990:1 - 1999:4 n = 40", 40};
  const DbSelRow far{"far", "", "Q 2030:1 - 2031:4 n = 8", 200};
  {
    Answers ans;
    DbImportPlan p = plan_rows({a1}, d.get(), ans);
    EXPECT_EQ(p.lines, (Lines{"open /db/macro.bin", "data a1"}));
    // The annual series is named in disagg because each of its values has to be stretched over
    // four quarters.
    EXPECT_EQ(p.disagg, "a1");
    EXPECT_EQ(ans.n_lower, 1);
    EXPECT_TRUE(ans.lower_all);
  }
  {
    Answers ans;
    // Declining the expansion cancels the import and leaves no steps, rather than just dropping
    // the series.
    ans.lower = false;
    DbImportPlan p = plan_rows({a1}, d.get(), ans);
    EXPECT_TRUE(p.cancelled);
    EXPECT_TRUE(p.steps.empty());
  }
  {
    Answers ans;
    ans.overwrite = false;
    // A single row with the name of an existing series is asked about, and a refusal cancels the
    // plan.
    EXPECT_TRUE(plan_rows({q}, d.get(), ans).cancelled);
    EXPECT_EQ(ans.n_overwrite, 1);
  }
  {
    // several series with an existing one: overwritten without a question; one out of range
    Answers ans;
    // Three rows with three outcomes: q replaces the existing series, far is skipped, and new is
    // added although its four quarters cover just part of the workspace.
    DbImportPlan p = plan_rows({q, far, {"new", "", "Q 1991:1 - 1991:4 n = 4", 400}}, d.get(), ans);
    EXPECT_EQ(p.lines, (Lines{"open /db/macro.bin", "data q", "data new"}));
    EXPECT_EQ(ans.n_overwrite, 0);
    ASSERT_EQ(p.skipped.size(), 1u);
    EXPECT_NE(p.skipped[0].find("far"), std::string::npos) << p.skipped[0];
  }
}

// The third argument is the database in use. When it is the one wanted, no open line is written.
// Native and PcGive names get their suffix added, while the RATS path already carries its own.
TEST(DbImportPlan, TheOpenLine) {
  EXPECT_EQ(db_open_line("/data/macro", DB_NATIVE, ""), "open /data/macro.bin");
  EXPECT_EQ(db_open_line("/data/macro", DB_NATIVE, "/data/macro.bin"), "");
  EXPECT_EQ(db_open_line("/my data/macro", DB_NATIVE, nullptr), "open \"/my data/macro.bin\"");
  EXPECT_EQ(db_open_line("/d/demo", DB_PCGIVE, nullptr), "open /d/demo.bn7");
  EXPECT_EQ(db_open_line("/d/demo.rat", DB_RATS, nullptr), "open /d/demo.rat");
  EXPECT_EQ(db_open_line("fedstl", DB_REMOTE, nullptr), "open fedstl --www");
  EXPECT_EQ(db_open_line(nullptr, DB_DBNOMICS, nullptr), "open dbnomics");
  EXPECT_EQ(db_open_line(nullptr, DB_DBNOMICS, "dbnomics"), "");
}

// A bare name is written only while it leads back to the same file, so the result depends on what
// lies in the working folder at that moment.
TEST(DbImportPlan, ADatabaseOfTheDatabaseFoldersIsOpenedByName) {
  char *userdb = g_build_filename(g_get_user_data_dir(), "vemzo", "db", nullptr);
  ASSERT_EQ(g_mkdir_with_parents(userdb, 0700), 0);
  const std::string base =
      write_native_db(userdb, "mine", "Mine", {{"x", "", "A 2000 - 2001 n = 2", linear(2, 1, 1)}});
  g_free(userdb);
  EXPECT_EQ(db_open_line(base.c_str(), DB_NATIVE, nullptr), "open mine.bin");
  // a file of that name in the working folder would be opened instead: the path stays whole
  char *shadow = g_build_filename(vemzo_workdir(), "mine.bin", nullptr);
  // The working folder need not exist yet, and the write below would fail without it.
  g_mkdir_with_parents(vemzo_workdir(), 0700);
  ASSERT_TRUE(write_text_file(shadow, "not the database"));
  EXPECT_EQ(db_open_line(base.c_str(), DB_NATIVE, nullptr), "open " + base + ".bin");
  // A mine.bin left here would keep shadowing the database and break the first expectation in a
  // later run that uses the same working folder.
  g_remove(shadow);
  g_free(shadow);
}

// ---- Replay -------------------------------------------------------------------------------

// The values of the named series printed by vemzocli after running script, one row an
// observation ("NA" as NaN).
std::vector<std::vector<double>> cli_values(const std::string &script,
                                            const std::vector<std::string> &names) {
  // Appends a loop that prints one tagged row for each observation. For x and y it builds printf
  // "ROW %.12g %.12g\n", missing(x[t]) ? -999 : x[t], and the same for y. Twelve digits are enough
  // for exact comparison because the test values are short decimals.
  std::string s = script + "loop t=1..$nobs\n  printf \"ROW";
  std::string args;
  for (const std::string &n : names) {
    s += " %.12g";
    args += ", missing(" + n + "[t]) ? -999 : " + n + "[t]";
  }
  // The doubled backslash leaves \n in the script's text, for the script's own printf to turn into
  // a line end.
  s += "\\n\"" + args + "\nendloop\n";
  ProgramRun run;
  EXPECT_TRUE(run_cli_script(std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli", s, run));
  EXPECT_EQ(run.status, 0) << s << run.out << run.err;
  // The tag separates these rows from whatever else the script prints, such as messages of the
  // commands in the log.
  return tagged_rows(run.out, "ROW");
}

// Two kinds of absence are kept apart. A missing value becomes -999, the number cli_values prints,
// so both sides can be compared. An unknown series gives NaN, which equals nothing, so the
// expectation fails.
double gui_value(const char *name, int t) {
  int v = current_series_index(dataset, name);
  if (v < 0) {
    return NAN;
  }
  double x = dataset->values[v][t];
  return std::isnan(x) ? -999 : x;
}

// Observation t of the named series equals want in the program's dataset and in row t of
// what vemzocli printed.
void expect_both(const std::vector<std::vector<double>> &rows, int t,
                 const std::vector<std::string> &names, const std::vector<double> &want) {
  SCOPED_TRACE(t);
  // The sizes are checked before rows is indexed. A failure leaves this helper only, so the
  // caller's loop still goes through the remaining observations.
  ASSERT_GT(rows.size(), static_cast<size_t>(t));
  ASSERT_EQ(rows[t].size(), names.size());
  for (size_t j = 0; j < names.size(); j++) {
    EXPECT_DOUBLE_EQ(gui_value(names[j].c_str(), t), want[j]) << names[j];
    EXPECT_DOUBLE_EQ(rows[t][j], want[j]) << names[j];
  }
}

// Gives a test an empty workspace in place of the program's global dataset and puts the old one
// back at the end. It has to be the first object in the test, since the library and command log
// are set up here.
struct ReplayEnv {
  ReplayEnv() {
    libvemzo_init();
    EXPECT_EQ(library_command_init(), 0);
    // The log is replayed as a script, so commands recorded before this test must not be in it.
    free_command_stack();
    saved = dataset;
    dataset = datainfo_new();
    // The library keeps its own notion of the current dataset, so it is told after each swap of
    // the global pointer; otherwise it would go on using the other one.
    vemzo_set_current_dataset(dataset);
  }
  ~ReplayEnv() {
    // Forgets the database in use, which would otherwise make a later test's plan leave out its
    // open line for the same path.
    set_db_name(nullptr, 0, nullptr);
    destroy_dataset(dataset);
    dataset = saved;
    vemzo_set_current_dataset(dataset);
    free_command_stack();
    library_command_free();
  }
  Dataset *saved = nullptr;
};

// The log's lines without its comment header.
std::string log_lines() {
  int err = 0;
  char *log = get_logfile_content(&err);
  // With no log the result is an empty string; g_free accepts a null pointer.
  std::string s = log != nullptr ? log : "";
  g_free(log);
  return s;
}

// The plan for rows of the native database db into the workspace in use, the "open" line
// included unless db is the current database.
DbImportPlan plan_for(const std::string &db, const std::vector<DbSelRow> &rows, Answers &ans) {
  int nobs = 0;
  std::string start, msg;
  WrapperPtr dw(db_rows_to_wrapper(rows, db.c_str(), DB_NATIVE, &nobs, &start, &msg));
  EXPECT_TRUE(dw) << msg;
  if (!dw) {
    return DbImportPlan{};
  }
  // Unlike plan_rows, this asks get_db_name() for the database in use, so the plan depends on
  // which imports have already been run.
  return plan_db_import(dw.get(), dataset, db_open_line(db.c_str(), DB_NATIVE, get_db_name()),
                        nullptr, ans.ask());
}

TEST(DbImportReplay, CompactedAndExpandedSeriesReplayToTheSameValues) {
  ReplayEnv env;
  const std::string dir = make_test_dir("replay");
  // monthly m1 = 1 + t and m2 = 100 + 2t from 1990:01, annual a = 10 + i from 1990
  const std::string db =
      write_native_db(dir, "macro", "Test data",
                      {{"m1", "first", "M 1990:01 - 1999:12 n = 120", linear(120, 1, 1)},
                       {"m2", "second", "M 1990:01 - 1999:12 n = 120", linear(120, 100, 2)},
                       {"a", "annual", "A 1990 - 1999 n = 10", linear(10, 10, 1)}});
  // the workspace: 40 quarters from 1990:1 with q = 1, 2, ...
  const std::string prefix = "nulldata 40\nsetobs 4 1990:1 --time-series\nseries q = index\n";
  // Builds by hand the workspace that prefix describes to vemzocli. The two must be changed
  // together, or the replay starts from different data.
  ASSERT_EQ(dataset_allocate(dataset, 1, 40, 0), 0);
  ASSERT_EQ(simple_set_obs(dataset, 4, "1990:1", vemzo_opt('T')), 0);
  std::vector<double> idx(40);
  for (int t = 0; t < 40; t++) {
    idx[t] = t + 1;
  }
  ASSERT_EQ(dataset_add_named_series(dataset, "q", idx.data()), 0);

  Answers ans;
  ans.method = 4;
  DbImportPlan p1 = plan_for(db,
                             {{"m1", "first", "M 1990:01 - 1999:12 n = 120", 0},
                              {"m2", "second", "M 1990:01 - 1999:12 n = 120", 480}},
                             ans);
  // Run before the second plan is made: running it makes the database current, and that is why p2
  // has no open line.
  ASSERT_EQ(run_db_import_lines(p1), 0) << vemzo_errmsg_get();
  // The annual values follow two monthly series of 120 values: 2 * 120 * 4 = 960 bytes.
  DbImportPlan p2 = plan_for(db, {{"a", "annual", "A 1990 - 1999 n = 10", 960}}, ans);
  EXPECT_EQ(p2.lines, (Lines{"data a"})) << "the database is current already";
  ASSERT_EQ(run_db_import_lines(p2), 0) << vemzo_errmsg_get();

  const std::string log = log_lines();
  // The four lines must follow one another in the log, which also shows that the second import did
  // not reopen the database.
  EXPECT_NE(
      log.find("open " + db + ".bin\ndata m1 --compact=last\ndata m2 --compact=last\ndata a\n"),
      std::string::npos)
      << log;
  auto rows = cli_values(prefix + log, {"m1", "m2", "a"});
  ASSERT_EQ(rows.size(), 40u);
  for (int t = 0; t < 40; t++) {
    // the last month of quarter t is month 3t + 2 from 1990:01
    const double want_m1 = 1 + (3 * t + 2);
    // Quarter 0 ends with month 2, March 1990, so m1 is 3 and m2 is 104.
    const double want_m2 = 100 + 2 * (3 * t + 2);
    // The integer division is intended: t = 5, the second quarter of 1991, gives 10 + 5 / 4 = 11.
    const double want_a = 10 + t / 4; // each year's value repeated in its quarters
    expect_both(rows, t, {"m1", "m2", "a"}, {want_m1, want_m2, want_a});
  }
}

// No workspace commands are put before the log here: the open and data lines alone must give
// vemzocli the same calendar as the program.
TEST(DbImportReplay, AnEmptyWorkspaceGetsTheCommonCalendar) {
  ReplayEnv env;
  const std::string dir = make_test_dir("empty ws");
  const std::string db =
      write_native_db(dir, "q", "Quarterly",
                      {{"g1", "", "Q 1990:1 - 1999:4 n = 40", linear(40, 0.5f, 0.25f)},
                       {"g2", "", "Q 1995:3 - 1997:4 n = 10", linear(10, -3, 1)}});
  Answers ans;
  DbImportPlan p = plan_for(
      db, {{"g1", "", "Q 1990:1 - 1999:4 n = 40", 0}, {"g2", "", "Q 1995:3 - 1997:4 n = 10", 160}},
      ans);
  ASSERT_EQ(p.lines.size(), 2u);
  EXPECT_EQ(p.lines[0], "open \"" + db + ".bin\"") << "the folder name holds a blank";
  ASSERT_EQ(run_db_import_lines(p), 0) << vemzo_errmsg_get();
  // g2 ends at 22 + 10 = 32 quarters, inside g1's 40, so g1 sets the length.
  EXPECT_EQ(dataset->obs_count, 40);
  EXPECT_STREQ(dataset->start_label, "1990:1");
  auto rows = cli_values(log_lines(), {"g1", "g2"});
  ASSERT_EQ(rows.size(), 40u);
  for (int t = 0; t < 40; t++) {
    // 0.5 and 0.25 are exact in binary, so storing them as 4-byte floats loses nothing and exact
    // comparison holds. For g2, t = 22 expects -3 and t = 31 expects 6; outside that stretch -999
    // stands for a missing value.
    const double want1 = 0.5 + 0.25 * t;
    // g2 starts 22 quarters in and runs for 10
    const double want2 = t >= 22 && t < 32 ? -3 + (t - 22) : -999;
    expect_both(rows, t, {"g1", "g2"}, {want1, want2});
  }
}

TEST(DbImportReplay, EachSpreadSeriesTakesItsOwnValues) {
  ReplayEnv env;
  const std::string dir = make_test_dir("spread");
  // two monthly series with values far apart, so that one taking the other's shows
  const std::string db =
      write_native_db(dir, "months", "Monthly",
                      {{"m1", "", "M 1990:01 - 1990:12 n = 12", linear(12, 1, 1)},
                       {"m2", "", "M 1990:01 - 1990:12 n = 12", linear(12, 1000, 10)}});
  // Four quarters take in exactly the 12 months of each series.
  ASSERT_EQ(dataset_allocate(dataset, 1, 4, 0), 0);
  ASSERT_EQ(simple_set_obs(dataset, 4, "1990:1", vemzo_opt('T')), 0);
  Answers ans;
  ans.method = 6;
  DbImportPlan p = plan_for(
      db,
      {{"m1", "", "M 1990:01 - 1990:12 n = 12", 0}, {"m2", "", "M 1990:01 - 1990:12 n = 12", 48}},
      ans);
  EXPECT_EQ(ans.n_compact, 1);
  ASSERT_EQ(run_db_import_lines(p), 0) << vemzo_errmsg_get();
  // Spreading turns each monthly series into three quarterly ones, the suffix telling which month
  // of the quarter they hold: m2_m1 is the first month's value of m2.
  const std::vector<std::string> names = {"m1_m1", "m1_m2", "m1_m3", "m2_m1", "m2_m2", "m2_m3"};
  auto rows = cli_values("nulldata 4\nsetobs 4 1990:1 --time-series\n" + log_lines(), names);
  ASSERT_EQ(rows.size(), 4u);
  for (int q = 0; q < 4; q++) {
    std::vector<double> want(6);
    for (int j = 0; j < 3; j++) {
      // For q = 1 and j = 2 this is month 5, June 1990: m1_m3 expects 6 and m2_m3 expects 1050.
      const int month = 3 * q + j; // from 1990:01
      want[j] = 1 + month;
      want[3 + j] = 1000 + 10 * month;
    }
    expect_both(rows, q, names, want);
  }
}

} // namespace
