// The join dialog: the line it builds from its entries (keys, aggregation,
// header, quoting of the file name and filter), and under Xvfb the dialog
// driven on CSV files, the joined series equal to hand-worked values and to
// what vemzocli makes of the logged line.
#include "dialogs/joindlg.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmdstack.h"
#include "commands/dataattrs.h"
#include "commands/library.h"
#include "core/dataopen.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/main_window_env.h"
#include "tests/dialogs/dialog_widgets.h"
#include "tests/dialogs/logged_lines.h"
#include "tests/dialogs/main_window_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"

#include "vemzo/csvfile.h"
#include "vemzo/datafiles.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"

namespace {

// Every field not set here keeps its JoinRequest default, so each case below sets only the entries
// it is about and the expected line shows their effect alone.
JoinRequest request(const char *import) {
  JoinRequest r;
  r.file = "/data/outer.csv";
  r.import = import;
  return r;
}

// The whole line is compared, so the order of the options and the quoting count as much as their
// presence.
TEST(JoinLine, EntriesMakeTheLine) {
  // The request is held by value: each block fills its own local copy, which is gone by the time
  // the loop runs.
  struct Case {
    const char *what;
    JoinRequest req;
    const char *line;
  };
  std::vector<Case> cases;
  {
    // The outer keys are given by position. With only the second one filled in, the first place
    // stays empty before the comma, giving --okey=,id2 rather than --okey=id2.
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.ikey2 = "id2";
    r.okey2 = "id2";
    cases.push_back(
        {"second outer key only", r, "join \"/data/outer.csv\" x --ikey=id,id2 --okey=,id2"});
  }
  {
    // The mirror case: with two inner keys a lone first outer key keeps its trailing comma,
    // --okey=x, and so marks the second place as empty.
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.ikey2 = "id2";
    r.okey1 = "x";
    cases.push_back({"first outer key only, two inner keys", r,
                     "join \"/data/outer.csv\" x --ikey=id,id2 --okey=x,"});
  }
  {
    // With a single inner key there is no second place to mark, so no comma follows the outer key.
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.okey1 = "key";
    cases.push_back({"one key each", r, "join \"/data/outer.csv\" x --ikey=id --okey=key"});
  }
  {
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.aggr = "seq:2";
    cases.push_back({"seq:2", r, "join \"/data/outer.csv\" x --ikey=id --aggr=seq:2"});
  }
  {
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.aggr = "none";
    cases.push_back({"none adds no aggregation", r, "join \"/data/outer.csv\" x --ikey=id"});
  }
  {
    // A target takes the place right after the file name, and the import name moves to --data.
    // Without a target the import name stands there itself and --data is left out. With no inner
    // key there is no --ikey either.
    JoinRequest r = request("x");
    r.target = "y";
    cases.push_back({"target name", r, "join \"/data/outer.csv\" y --data=x"});
  }
  {
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.okey1 = "v1";
    r.no_header = true;
    r.verbose = true;
    cases.push_back(
        {"no header", r, "join \"/data/outer.csv\" x --ikey=id --okey=v1 --no-header --verbose"});
  }
  {
    // Double quotes inside the file name get a backslash, while blanks, the semicolon and the #
    // stay as they are between the outer quotes. The filter follows the same rule, so its && and
    // == pass unchanged.
    JoinRequest r = request("x");
    r.file = "/data/my \"best\" file; #1.csv";
    r.ikey1 = "id";
    r.filter = "name == \"a\" && v > 1";
    cases.push_back({"file name and filter quoted", r,
                     "join \"/data/my \\\"best\\\" file; #1.csv\" x --ikey=id "
                     "--filter=\"name == \\\"a\\\" && v > 1\""});
  }
  {
    // A leading $ is accepted in an outer key, although other characters outside plain names, such
    // as the semicolon in the next test, are refused.
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.okey1 = "$obsmajor";
    cases.push_back(
        {"an accessor as outer key", r, "join \"/data/outer.csv\" x --ikey=id --okey=$obsmajor"});
  }
  for (const Case &c : cases) {
    std::string line;
    EXPECT_EQ(join_command_line(c.req, &line), JOIN_LINE_OK) << c.what;
    EXPECT_EQ(line, c.line) << c.what;
  }
}

TEST(JoinLine, IncompleteOrUnsafeEntriesAreRefused) {
  struct Case {
    const char *what;
    JoinRequest req;
    JoinLineFault fault;
  };
  std::vector<Case> cases;
  cases.push_back({"no import", request(""), JOIN_NO_IMPORT});
  {
    // The dependence runs one way: an inner key may stand without its outer key, as in the lines
    // above, but an outer key needs the inner key of the same position.
    JoinRequest r = request("x");
    r.okey1 = "id";
    cases.push_back({"outer key 1 without inner key 1", r, JOIN_NO_IKEY1});
  }
  {
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.okey2 = "id2";
    cases.push_back({"outer key 2 without inner key 2", r, JOIN_NO_IKEY2});
  }
  // Three ways to spoil the number: letters in its place, nothing at all, and a valid digit with
  // text after it. The last one catches a parser that stops at the first character it can't read
  // and accepts the 1.
  for (const char *bad : {"seq:a", "seq:", "seq:1x"}) {
    JoinRequest r = request("x");
    r.ikey1 = "id";
    r.aggr = bad;
    cases.push_back({bad, r, JOIN_BAD_SEQ});
  }
  {
    JoinRequest r = request("x");
    // The aggregation goes into the line unquoted, so a blank in it would let the rest be read as
    // an option of its own.
    r.aggr = "sum --data=z";
    cases.push_back({"an aggregation carrying an option", r, JOIN_BAD_AGGR});
  }
  {
    JoinRequest r = request("x --okey=zz");
    cases.push_back({"an import name carrying an option", r, JOIN_BAD_NAME});
  }
  {
    JoinRequest r = request("x");
    r.ikey1 = "id;delete";
    cases.push_back({"a key that is not a name", r, JOIN_BAD_NAME});
  }
  {
    // Quoting covers blanks and quotes in a filter but not a line break: what follows it would
    // stand on a line of its own, here a second command that creates z.
    JoinRequest r = request("x");
    r.filter = "a > 1\nseries z = 0";
    cases.push_back({"a filter with a line break", r, JOIN_BAD_TEXT});
  }
  for (const Case &c : cases) {
    // Starting from old text shows that a refusal empties the line, so that a caller can't go on
    // with what was there before.
    std::string line = "left over";
    EXPECT_EQ(join_command_line(c.req, &line), c.fault) << c.what;
    EXPECT_EQ(line, "") << c.what;
  }
  EXPECT_STREQ(join_fault_message(JOIN_BAD_SEQ),
               "The 'seq' aggregator requires an integer parameter, as in seq:1");
}

// ---- the dialog under Xvfb ------------------------------------------------------

// The dataset: ids and a second key; the outer file: x by (id, id2).
// By hand: (id, id2) matches give 11, 20, 30, NA; by id the second match
// (seq:2) gives 11, 21, NA, NA; the rows with id2 == 1 summed by id give
// 10, 20, 30, NA.
const char *const INNER = "id,id2,y\n1,2,5\n2,1,6\n3,1,7\n4,1,8\n";
// Ids 1 and 2 have two rows each, id 3 has one and id 4 none. One file thus covers a choice
// between matches, a second match that is lacking (id 3 under seq:2) and no match at all.
const char *const OUTER = "id,id2,x\n1,1,10\n1,2,11\n2,1,20\n2,2,21\n3,1,30\n";
// A finite number stands for a missing value so that whole vectors can be compared with ==, which
// NaN would always fail. It must stay equal to the -999 that the script in cli_values prints.
constexpr double MISSING = -999;

class JoinDialogTest : public DataDialogTest {
protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function, so the wrapper is needed
    // to stop here as well.
    ASSERT_NO_FATAL_FAILURE(DataDialogTest::SetUp());
    dir_ = make_test_dir("joindlg");
    inner_ = dir_ + "/inner.csv";
    // a quote, blanks and a semicolon in the name: it must reach the log quoted
    outer_ = dir_ + "/my \"outer\" data; v1.csv";
    ASSERT_TRUE(write_text_file(outer_, OUTER));
    ASSERT_NO_FATAL_FAILURE(use_csv(inner_, INNER));
  }

  // The part has to be an entry itself. The aggregation is a combo box, so the tests reach for its
  // child entry instead of calling this.
  static void set(GtkWidget *dlg, const char *key, const char *text) {
    gtk_entry_set_text(GTK_ENTRY(part(dlg, key)), text);
  }

  // Opens the dialog on file and runs act inside it; false when no dialog came.
  bool run_dialog_of(const std::string &file, int ftype,
                     const std::function<void(GtkWidget *)> &act) {
    bool timed_out = false;
    // The action is registered before the dialog is opened, so that it is ready when the dialog
    // comes up. The flag is read only after gui_join_data has returned.
    on_next_dialog(act, &timed_out);
    EXPECT_EQ(gui_join_data(file.c_str(), ftype), 0);
    return !timed_out;
  }
  bool run_dialog(const std::string &file, const std::function<void(GtkWidget *)> &act) {
    return run_dialog_of(file, VEMZO_FILE_CSV, act);
  }

  // Index 0 and any index outside the dataset give an empty vector. A series that was never joined
  // therefore fails the comparison with the wanted values instead of reading past the arrays.
  std::vector<double> values(const char *name) {
    std::vector<double> out;
    int v = series_index(dataset, name);
    for (int t = 0; v > 0 && v < dataset->series_count && t < dataset->obs_count; t++) {
      double x = dataset->values[v][t];
      out.push_back(std::isfinite(x) ? x : MISSING);
    }
    return out;
  }

  // The series as vemzocli has it after opening the inner data and running the lines.
  std::vector<double> cli_values(const std::string &lines, const char *name) {
    // The loop runs over exactly four observations, so the inner data of each test that comes here
    // must have four rows. %.17g prints enough digits to read back the same double, which lets the
    // callers compare without a tolerance.
    std::string s = "open \"" + inner_ + "\" --quiet\n" + lines + "\nloop t=1..4 --quiet\n" +
                    "  printf \"V %.17g\\n\", ok(" + name + "[t]) ? " + name + "[t] : -999\n" +
                    "endloop\n";
    ProgramRun run;
    std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM, s, "V", &run);
    // When the script fails, numbers are lacking; the program's output and errors then tell why.
    EXPECT_EQ(out.size(), 4u) << run.out << run.err;
    return out;
  }

  static std::vector<std::string> join_lines() { return logged_lines("join "); }

  // cli_values opens inner_, so a test that loads other inner data has to point inner_ at that
  // file first; otherwise the replay would run on the data from SetUp.
  std::string dir_, inner_, outer_;
};

// Selects the row reading name in a list of the dialog.
bool select_row(GtkWidget *list, const char *name) {
  // The model holds only the page now shown, so a name on another page of a long list isn't found
  // and the result is false.
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    // gtk_tree_model_get hands out a copy of the string, which has to be freed on each turn,
    // before the early return too.
    char *s = nullptr;
    gtk_tree_model_get(m, &it, 0, &s, -1);
    bool hit = g_strcmp0(s, name) == 0;
    g_free(s);
    if (hit) {
      gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), &it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> list_names(GtkWidget *list) {
  std::vector<std::string> out;
  GtkTreeModel *m = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
       ok = gtk_tree_model_iter_next(m, &it)) {
    char *s = nullptr;
    gtk_tree_model_get(m, &it, 0, &s, -1);
    out.emplace_back(s != nullptr ? s : "");
    g_free(s);
  }
  return out;
}

// The arrow button in the dialog that copies from list into entry.
GtkWidget *arrow_into(GtkWidget *dlg, GtkWidget *list, GtkWidget *entry) {
  // The buttons carry their list and their entry as object data. Both are compared, because a list
  // may feed more than one entry.
  for (GtkWidget *b : widgets_of_type(dlg, GTK_TYPE_BUTTON)) {
    if (g_object_get_data(G_OBJECT(b), "list") == list &&
        g_object_get_data(G_OBJECT(b), "entry") == entry) {
      return b;
    }
  }
  return nullptr;
}

TEST_F(JoinDialogTest, KeyedJoinsEqualHandValuesAndTheLoggedLineReplays) {
  // An empty string leaves the entry blank. The first outer key isn't filled in for any case, so
  // the inner name id also serves for the outer file.
  struct Case {
    const char *target, *ikey1, *ikey2, *okey2, *filter, *aggr;
    std::vector<double> want;
  } cases[] = {
      {"xk", "id", "id2", "id2", "", "", {11, 20, 30, MISSING}},
      {"xs", "id", "", "", "", "seq:2", {11, 21, MISSING, MISSING}},
      {"xf", "id", "", "", "id2 == 1", "sum", {10, 20, 30, MISSING}},
  };
  for (const Case &c : cases) {
    // A new collector for each case, so that the check for exactly one message below concerns this
    // join alone.
    Boxes boxes;
    ASSERT_TRUE(run_dialog(outer_, [&](GtkWidget *dlg) {
      // the import name comes from the file's list through its arrow
      GtkWidget *outer = part(dlg, "outer-list");
      ASSERT_TRUE(select_row(outer, "x"));
      GtkWidget *arrow = arrow_into(dlg, outer, part(dlg, "import-entry"));
      ASSERT_NE(arrow, nullptr);
      gtk_button_clicked(GTK_BUTTON(arrow));
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(part(dlg, "import-entry"))), "x");
      set(dlg, "target-entry", c.target);
      set(dlg, "inner-key1", c.ikey1);
      set(dlg, "inner-key2", c.ikey2);
      set(dlg, "outer-key2", c.okey2);
      set(dlg, "filter-entry", c.filter);
      gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(part(dlg, "aggr-combo")))), c.aggr);
      // Only the xf case has a filter, so one picture is taken. The pending events are handled
      // first to bring the window up to date.
      if (c.filter[0] != '\0') {
        pump_events();
        take_screenshot("join-dialog"); // for a person to look at
      }
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
    }));
    pump_events();
    EXPECT_EQ(values(c.target), c.want) << c.target;
    ASSERT_FALSE(join_lines().empty()) << log_text();
    // The lines of the earlier cases are still in the log, so the last one belongs to this join.
    const std::string line = join_lines().back();
    EXPECT_NE(line.find(std::string(" ") + c.target + " --data=x"), std::string::npos) << line;
    // The replay starts from the inner file afresh and runs this line alone, so the result can't
    // lean on a series joined by an earlier case.
    EXPECT_EQ(cli_values(line, c.target), c.want) << line;
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Data appended OK\n"});
    const std::vector<std::string> listed = main_window_series();
    EXPECT_NE(std::find(listed.begin(), listed.end(), c.target), listed.end());
  }
  EXPECT_EQ(join_lines().size(), 3u) << log_text();
}

// A refused aggregation, a failed join: the dialog stays, nothing is logged
// or added; a headerless file gets --no-header from the probe, and the
// details of importation are shown.
TEST_F(JoinDialogTest, RefusalsKeepTheDialogAndHeaderlessFilesJoin) {
  // The count before any attempt; the refused joins must leave it unchanged.
  const int nv = dataset->series_count;
  {
    Boxes boxes;
    bool stayed = false;
    ASSERT_TRUE(run_dialog(outer_, [&](GtkWidget *dlg) {
      set(dlg, "import-entry", "x");
      set(dlg, "inner-key1", "id");
      gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(part(dlg, "aggr-combo")))), "seq:a");
      // This refusal comes from building the line, before any join is tried. The box may come up
      // after the click returns, hence the wait of up to two seconds for it.
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      pump_until([&] { return !boxes.texts.empty(); }, 2000);
      // two matches for id 1 without an aggregation: the core refuses
      gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(part(dlg, "aggr-combo")))), "");
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      // Two texts are awaited, since the one from the first refusal is still in the collector.
      pump_until([&] { return boxes.texts.size() >= 2; }, 2000);
      // Read before the dialog is destroyed, as this is the only moment that can show it survived
      // both refusals. Destroying it by hand then ends the run, because no OK went through.
      stayed = gtk_widget_get_mapped(dlg) != FALSE;
      gtk_widget_destroy(dlg);
    }));
    EXPECT_TRUE(stayed);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], "The 'seq' aggregator requires an integer parameter, as in seq:1");
    EXPECT_NE(boxes.texts[1].find("matches 2 rows"), std::string::npos) << boxes.texts[1];
    EXPECT_EQ(dataset->series_count, nv);
    EXPECT_TRUE(join_lines().empty()) << log_text();
  }

  const std::string plain = dir_ + "/plain.csv";
  // Both rows are numbers throughout, so the columns get the names v1 and v2. Only ids 1 and 3
  // occur, which leaves observations 2 and 4 without a value.
  ASSERT_TRUE(write_text_file(plain, "1,100\n3,300\n"));
  Boxes boxes;
  ASSERT_TRUE(run_dialog(plain, [&](GtkWidget *dlg) {
    EXPECT_EQ(list_names(part(dlg, "outer-list")),
              (std::vector<std::string>{"$obsmajor", "v1", "v2"}));
    set(dlg, "import-entry", "v2");
    set(dlg, "target-entry", "w");
    set(dlg, "inner-key1", "id");
    set(dlg, "outer-key1", "v1");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(part(dlg, "verbose-check")), TRUE);
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  }));
  pump_events();
  const std::vector<double> want{100, MISSING, 300, MISSING};
  EXPECT_EQ(values("w"), want);
  // One line in all: the two refused attempts above have left no trace in the log.
  ASSERT_EQ(join_lines().size(), 1u) << log_text();
  const std::string line = join_lines().back();
  EXPECT_NE(line.find(" --no-header --verbose"), std::string::npos) << line;
  EXPECT_EQ(cli_values(line, "w"), want) << line;
  // The report is the outcome of the verbose check. Its count agrees with the values: 100 and 300
  // are found, two of four.
  ViewerWindow *report = window_of_role(ROLE_IMPORT_REPORT);
  ASSERT_NE(report, nullptr);
  EXPECT_NE(window_text(report).find("'v2' imported as 'w': 2 of 4 observations have a value"),
            std::string::npos)
      << window_text(report);
}

// Annual data joined from a native file by their dates (no keys): the values
// are those the file holds for 2005 to 2008.
TEST_F(JoinDialogTest, TimeSeriesJoinFromANativeFileByDates) {
  inner_ = dir_ + "/annual.csv";
  ASSERT_NO_FATAL_FAILURE(use_csv(inner_, "year,a\n2005,1\n2006,2\n2007,3\n2008,4\n"));
  // The join without keys rests on the dates, so the year column must have been taken as annual
  // data before the dialog is opened.
  ASSERT_EQ(dataset->frequency, 1);
  const std::string prices = std::string(VEMZO_TEST_FIXTURES) + "/../e2e/fixtures/prices.vmd";
  Boxes boxes;
  ASSERT_TRUE(run_dialog_of(prices, VEMZO_FILE_VMD, [&](GtkWidget *dlg) {
    EXPECT_EQ(list_names(part(dlg, "outer-list")),
              (std::vector<std::string>{"$obsmajor", "cpi", "wage"}));
    // With dated data the empty key entry tells the user that the match is worked out without it.
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(part(dlg, "inner-key1"))), "auto-detect");
    set(dlg, "import-entry", "cpi");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  }));
  pump_events();
  // from the file: 2005 110.950, 2006 113.280, 2007 115.659, 2008 118.088
  const std::vector<double> want{110.950, 113.280, 115.659, 118.088};
  EXPECT_EQ(values("cpi"), want);
  ASSERT_EQ(join_lines().size(), 1u) << log_text();
  // Blank keys and a blank target add nothing: the line ends at the series name, with neither
  // --ikey nor --data.
  EXPECT_EQ(join_lines()[0], "join \"" + prices + "\" cpi");
  EXPECT_EQ(cli_values(join_lines()[0], "cpi"), want);
}

// A panel joined by its unit: each unit's rows take the unit's one value.
TEST_F(JoinDialogTest, PanelRowsTakeTheirUnitsValue) {
  inner_ = dir_ + "/panel.csv";
  ASSERT_NO_FATAL_FAILURE(use_csv(inner_, "unit,t,y\n1,1,5\n1,2,6\n2,1,7\n2,2,8\n"));
  // Kept in a variable because it is used twice: here on the open dataset, and below ahead of the
  // join line, since the replay opens the plain CSV file without the panel structure.
  const std::string setobs = "setobs unit t --panel-vars";
  ASSERT_EQ(run_and_record_line(setobs, nullptr), 0);
  ASSERT_EQ(dataset->structure, DS_STACKED_TIME_SERIES);
  const std::string sizes = dir_ + "/sizes.csv";
  ASSERT_TRUE(write_text_file(sizes, "unit,size\n1,100\n2,200\n"));
  Boxes boxes;
  ASSERT_TRUE(run_dialog(sizes, [&](GtkWidget *dlg) {
    set(dlg, "import-entry", "size");
    set(dlg, "inner-key1", "unit");
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  }));
  pump_events();
  // The inner units read 1, 1, 2, 2, so each of the two outer rows is used twice. That needs no
  // aggregation, because every inner row still has a single match.
  const std::vector<double> want{100, 100, 200, 200};
  EXPECT_EQ(values("size"), want);
  ASSERT_EQ(join_lines().size(), 1u) << log_text();
  EXPECT_EQ(cli_values(setobs + "\n" + join_lines()[0], "size"), want);
}

// File > Append data, choosing the "join" way, opens the join dialog on the file.
TEST_F(JoinDialogTest, AppendingByJoinOpensTheDialog) {
  // The file is set beforehand, as do_open_data is called below without a name.
  ASSERT_EQ(set_tryfile(outer_.c_str()), 0);
  bool timed_out = false;
  std::string title, labels;
  on_next_dialog(
      [&](GtkWidget *choice) {
        GtkWidget *join = radio_button_labelled(choice, "\"join\" (advanced)");
        ASSERT_NE(join, nullptr) << dialog_labels(choice);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(join), TRUE);
        // The handler for the join dialog is registered inside the one for the choice and before
        // its OK is clicked, because that click is what leads to the second dialog.
        on_next_dialog(
            [&](GtkWidget *dlg) {
              title = gtk_window_get_title(GTK_WINDOW(dlg));
              labels = dialog_labels(dlg);
              gtk_widget_destroy(dlg);
            },
            &timed_out, choice);
        gtk_button_clicked(GTK_BUTTON(find_button(choice, "gtk-ok")));
      },
      &timed_out);
  do_open_data(nullptr, 1);
  pump_events();
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(title, "vemzo: join data");
  // The label shows the name of the file without its directory, and with its quotes and semicolon
  // unescaped, unlike the logged line.
  EXPECT_NE(labels.find("Import data from my \"outer\" data; v1.csv"), std::string::npos) << labels;
  EXPECT_TRUE(join_lines().empty()) << "closed without OK: nothing joined";
}

// A file of 120 series is shown 50 names at a time.
TEST_F(JoinDialogTest, LongListsArePaged) {
  std::string head, row;
  // Gives the header s1 to s120 and one row holding 1 to 120; the comma goes before every item but
  // the first.
  for (int k = 1; k <= 120; k++) {
    head += (k > 1 ? "," : "") + std::string("s") + std::to_string(k);
    row += (k > 1 ? "," : "") + std::to_string(k);
  }
  const std::string wide = dir_ + "/wide.csv";
  ASSERT_TRUE(write_text_file(wide, head + "\n" + row + "\n"));
  auto name = [](int k) { return "s" + std::to_string(k); };
  ASSERT_TRUE(run_dialog(wide, [&](GtkWidget *dlg) {
    GtkWidget *outer = part(dlg, "outer-list");
    // The paging buttons are found through the list they belong to, so the outer and the inner
    // list each give their own pair.
    auto *prev = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(outer), "prev-button"));
    auto *next = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(outer), "next-button"));
    auto *inner_next = static_cast<GtkWidget *>(
        g_object_get_data(G_OBJECT(part(dlg, "inner-list")), "next-button"));
    EXPECT_TRUE(gtk_widget_get_visible(next));
    EXPECT_FALSE(gtk_widget_get_sensitive(inner_next)) << "3 inner names fit";
    // The walk goes forward to the short last page, 101 to 120, and back to the start. $obsmajor
    // comes on top of the 50 names, so the first page has 51 rows. Each end switches off the
    // button that would lead beyond it.
    struct Page {
      GtkWidget *click;
      int first, last;
      bool obsmajor, prev_on, next_on;
    } pages[] = {{nullptr, 1, 50, true, false, true},
                 {next, 51, 100, false, true, true},
                 {next, 101, 120, false, true, false},
                 {prev, 51, 100, false, true, true},
                 {prev, 1, 50, true, false, true}};
    for (const Page &p : pages) {
      // The first entry has no button: it checks the state in which the dialog opens.
      if (p.click != nullptr) {
        gtk_button_clicked(GTK_BUTTON(p.click));
      }
      std::vector<std::string> want;
      if (p.obsmajor) {
        want.push_back("$obsmajor");
      }
      for (int k = p.first; k <= p.last; k++) {
        want.push_back(name(k));
      }
      EXPECT_EQ(list_names(outer), want) << p.first;
      EXPECT_EQ(gtk_widget_get_sensitive(prev) != FALSE, p.prev_on) << p.first;
      EXPECT_EQ(gtk_widget_get_sensitive(next) != FALSE, p.next_on) << p.first;
    }
    // Closed without OK, so the run ends with nothing joined.
    gtk_widget_destroy(dlg);
  }));
}

} // namespace
