// Command lines run inside the GUI program under Xvfb with the real main
// window: the commands the GUI handles itself (data, sample, deletion,
// sessions, help, packages, system blocks), the questions they ask answered
// both ways, what reaches the command log, and the main window following the
// data (series list, sample label).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/model.h>
#include <vemzo/paths.h>
#include <vemzo/print.h>
#include <vemzo/sample.h>
#include <vemzo/uservar.h>

#include "commands/cmdstack.h"
#include "commands/exec_callback.h"
#include "commands/gui_exec.h"
#include "commands/library.h"
#include "commands/model_cmds.h"
#include "core/dataopen.h"
#include "core/editdlg.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "tests/support/window_lookup.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/commands/console_lines.h"
#include "tests/support/test_support.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

namespace {

// Names are relative to the "commands/" fixture folder, so fixture("gui_exec_a.csv") asks
// fixture_path for "commands/gui_exec_a.csv".
std::string fixture(const char *name) {
  return fixture_path(std::string("commands/") + name);
}

// An empty needle is found at position 0 of any text, so a table row whose expected output is ""
// passes whatever was printed.
bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Answers the next question Yes or No, keeping what it asked.
void answer_next_question(bool yes, std::string *asked, bool *timed_out) {
  // Arms a handler and returns at once, so call it before the command that asks. The handler
  // writes through asked and timed_out later, so both must outlive the dialog.
  on_next_dialog(
      [=](GtkWidget *dlg) {
        *asked = dialog_labels(dlg);
        click_response(dlg, yes ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_NO);
      },
      timed_out);
}

// The tests run lines and read back output through ConsoleLines. The data set, data_status, the
// command log and the user functions are program-wide, so TearDown has to undo what a test did to
// them.
class GuiExec : public ::testing::Test, protected ConsoleLines {
protected:
  void SetUp() override {
    // A fatal assertion inside a helper returns from that helper alone. The wrapper makes SetUp
    // stop too, so no test body runs without a main window.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    // Empties the command log, so that what log_text() later shows comes from the test's own
    // lines.
    free_command_stack();
    set_gui_model_list_callback(get_or_send_gui_models);
    ASSERT_EQ(open_console_lines(), 0);
  }
  // googletest calls this even after a fatal failure in SetUp or in the test body, so the clean-up
  // also has to cope with a test that stopped half way.
  void TearDown() override {
    close_console_lines();
    close_all_windows();
    close_session(0);
    vemzo_functions_cleanup();
    free_command_stack();
    library_command_free();
    // A DATA_MODIFIED bit left behind would make the next test's open_a() ask about unsaved
    // changes, with nobody there to answer.
    data_status = 0;
    pump_events();
  }

  // The four series are the constant at index 0, then y, x and z as 1, 2 and 3. Tests below rely
  // on these numbers. A failed assertion here ends open_a() but not its caller, unless the call is
  // wrapped in ASSERT_NO_FATAL_FAILURE.
  void open_a() {
    ASSERT_EQ(run("open \"" + fixture("gui_exec_a.csv") + "\""), 0) << out();
    ASSERT_EQ(dataset->series_count, 4);
  }
};

// One model window for "ols y 0 x" (series 1 and 2 of the fixture).
ViewerWindow *model_window_for_y_on_x() {
  // The line goes into the shared command buffer first, because real_do_model is handed no more
  // than the command's index. The checks are EXPECT, since ASSERT needs a function returning void;
  // callers test the returned window for null instead.
  lib_command_strcpy("ols y 0 x");
  EXPECT_EQ(real_do_model(CMD_OLS), 0);
  pump_events();
  return window_of_role(ROLE_MODEL);
}

// Three opens in a row share one state: declined, accepted but unreadable, accepted and read. The
// first two must leave both the data and the modified bit as they were, or the later steps would
// have nothing to ask about.
TEST_F(GuiExec, OpenOverModifiedDataAsksAndNoLeavesDataStatusAndLog) {
  open_a();
  EXPECT_TRUE(main_window_lists("z"));
  EXPECT_TRUE(contains(log_text(), "gui_exec_a.csv"));
  // Set by hand, so that the open has changes to lose without any real edit of the data.
  data_status |= DATA_MODIFIED;
  std::string b = "open \"" + fixture("gui_exec_b.csv") + "\"";
  {
    // The answerer lives in its own block, so each open gets a fresh one and its count of texts
    // covers that open alone.
    DialogAnswerer no(false, false);
    // Answering No is a choice and not a failure: the command returns 0, which is why the data and
    // the log are checked separately.
    EXPECT_EQ(run(b), 0);
    ASSERT_EQ(no.texts.size(), 1u);
    EXPECT_EQ(no.texts[0], "vemzo: open data");
  }
  EXPECT_EQ(dataset->series_count, 4) << "the data were replaced";
  EXPECT_TRUE(data_status & DATA_MODIFIED) << "the unsaved changes were forgotten";
  EXPECT_FALSE(contains(log_text(), "gui_exec_b.csv")) << "a cancelled open was logged";
  EXPECT_TRUE(main_window_lists("z"));

  // answered Yes with a file that cannot be read: the data and session stay
  std::string missing = "open \"" + fixture("no_such_file.csv") + "\"";
  {
    DialogAnswerer yes(true, false);
    EXPECT_NE(run(missing), 0);
  }
  EXPECT_EQ(dataset->series_count, 4) << "a failed open lost the data";
  // The bit must survive here, because the next open has to ask again: its answerer expects
  // exactly one question.
  EXPECT_TRUE(data_status & DATA_MODIFIED);

  {
    DialogAnswerer yes(true, false);
    EXPECT_EQ(run(b), 0) << out();
    EXPECT_EQ(yes.texts.size(), 1u);
  }
  EXPECT_EQ(dataset->series_count, 3);
  EXPECT_EQ(dataset->obs_count, 3);
  EXPECT_FALSE(data_status & DATA_MODIFIED);
  EXPECT_TRUE(main_window_lists("q"));
  EXPECT_FALSE(main_window_lists("z"));
  EXPECT_TRUE(contains(log_text(), "gui_exec_b.csv"));
}

TEST_F(GuiExec, AppendAddsSeriesAndMarksTheDataChangedAFailedOneChangesNothing) {
  open_a();
  EXPECT_FALSE(data_status & DATA_MODIFIED);
  // The failing append comes first, while the modified bit is still clear; after a successful one
  // the bit could no longer show that a failure leaves it alone.
  EXPECT_NE(run("append \"" + fixture("no_such_file.csv") + "\""), 0);
  EXPECT_EQ(dataset->series_count, 4);
  EXPECT_FALSE(data_status & DATA_MODIFIED);
  EXPECT_EQ(run("append \"" + fixture("gui_exec_c.csv") + "\""), 0) << out();
  EXPECT_EQ(dataset->series_count, 5);
  EXPECT_TRUE(data_status & DATA_MODIFIED);
  EXPECT_TRUE(main_window_lists("w"));
}

TEST_F(GuiExec, ClearByItsOptions) {
  // Each row gives a form of clear, its error code, and which of three things survive: the data,
  // the scalar "kept" and the function "twice".
  struct Case {
    const char *line;
    int err;
    bool data_kept, vars_kept, funcs_kept;
  } cases[] = {
      {"clear", 0, false, false, true},
      {"clear --dataset", 0, false, true, true},
      {"clear --functions", 0, true, true, false},
      {"clear --all", 0, false, false, false},
      {"clear --all --functions", E_BADCOMBO, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // Opened again for each row, since the row before may have cleared the data.
    ASSERT_NO_FATAL_FAILURE(open_a());
    ASSERT_EQ(run("scalar kept = 3"), 0) << out();
    // The function is defined as the console would receive it, one line per run() call, and exists
    // once "end function" has been taken.
    ASSERT_EQ(run("function scalar twice (scalar a)"), 0) << out();
    ASSERT_EQ(run("return 2*a"), 0) << out();
    ASSERT_EQ(run("end function"), 0) << out();
    ASSERT_TRUE(vemzo_function_exists("twice"));
    // Options that exclude each other give E_BADCOMBO and must clear nothing, so the last row
    // keeps all three although --all was among them.
    EXPECT_EQ(run(c.line), c.err) << out();
    // A cleared data set has no series at all, not even the constant, so a count above 0 means
    // that the data were kept.
    EXPECT_EQ(dataset->series_count > 0, c.data_kept);
    EXPECT_EQ(user_var_get_type_by_name("kept") != 0, c.vars_kept);
    EXPECT_EQ(vemzo_function_exists("twice") != 0, c.funcs_kept);
    if (!c.data_kept) {
      EXPECT_TRUE(main_window_series().empty());
    }
    // Rows that keep the function or the scalar would otherwise hand them on to the next row.
    vemzo_functions_cleanup();
    user_vars_clear();
  }
}

TEST_F(GuiExec, DeleteSparesSeriesAnOpenModelUsesAndLogsOnlyWhatItDid) {
  open_a();
  ASSERT_NE(model_window_for_y_on_x(), nullptr);
  // The open model uses y (1) and x (2), so 2 is the highest number in use. Deletion spares series
  // up to that number.
  int highest = highest_numbered_var_in_use();
  EXPECT_EQ(highest, 2);

  free_command_stack();
  // A delete that finds everything in use prints a note but still returns 0, so the return value
  // alone does not tell whether anything went.
  EXPECT_EQ(run("delete x"), 0);
  EXPECT_TRUE(contains(out(), "No series were deleted (some data were in use)")) << out();
  EXPECT_EQ(dataset->series_count, 4);
  EXPECT_TRUE(main_window_lists("x"));
  EXPECT_FALSE(contains(log_text(), "delete")) << "a delete that deleted nothing was logged";

  // z (series 3) lies above what the model uses
  EXPECT_EQ(run("delete x z"), 0) << out();
  EXPECT_EQ(dataset->series_count, 3);
  EXPECT_TRUE(main_window_lists("x"));
  EXPECT_FALSE(main_window_lists("z"));
  // The log gets the pruned command, not the typed one: "delete x z" becomes "delete z", so
  // replaying it matches what happened.
  EXPECT_TRUE(contains(log_text(), "delete z\n")) << log_text();
  EXPECT_FALSE(contains(log_text(), "delete x")) << "the log would delete what was kept";

  // Element 0 holds the count. With 2 as the highest number in use, 1 and 2 are taken out in
  // place, {3, 1, 2, 3} becomes {1, 3}, and the call returns 2.
  int list[] = {3, 1, 2, 3};
  EXPECT_EQ(maybe_prune_delete_list(list), 2);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
}

TEST_F(GuiExec, DeleteThatMovesLaterSeriesSaysSo) {
  open_a();
  // With no model open, x may go. It was series 2, so z moves from 3 to 2 and the note is printed.
  // Deleting z afterwards moves nothing, as it is then the last series.
  EXPECT_EQ(run("delete x"), 0) << out();
  EXPECT_TRUE(contains(out(), "Take note: variables have been renumbered")) << out();
  EXPECT_EQ(dataset->series_count, 3);
  EXPECT_FALSE(main_window_lists("x"));
  EXPECT_EQ(run("delete z"), 0) << out();
  EXPECT_FALSE(contains(out(), "renumbered")) << out();
}

TEST_F(GuiExec, SampleFormsMoveTheSampleLabel) {
  open_a();
  // Yearly dates from 2001 put 2001 at index 0, so in the table "smpl 2003 2008" means indices 2
  // to 7.
  ASSERT_EQ(run("setobs 1 2001 --time-series"), 0) << out();
  EXPECT_TRUE(contains(main_window_sample_label(), "2001")) << main_window_sample_label();
  struct Case {
    const char *line;
    int first, last; // the sample after the line, as observation indices
    int n;           // observation count of the dataset
  } cases[] = {
      {"smpl 2003 2008", 2, 7, 10},
      {"smpl --full", 0, 9, 10},
      {"smpl x > 4 --restrict", 0, 5, 6},
      {"smpl --full", 0, 9, 10},
      {"smpl 2002 2005 --permanent", 0, 3, 4},
  };
  // The rows build on each other, so their order matters. --restrict leaves the 6 observations
  // with x > 4 as a data set of its own, and --full brings back all 10. The permanent one comes
  // last: 2002 to 2005 become the whole data set, at indices 0 to 3.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(run(c.line), 0) << out();
    EXPECT_EQ(dataset->sample_first, c.first);
    EXPECT_EQ(dataset->sample_last, c.last);
    EXPECT_EQ(dataset->obs_count, c.n);
    EXPECT_TRUE(contains(log_text(), c.line)) << log_text();
  }
  EXPECT_TRUE(contains(main_window_sample_label(), "2002")) << main_window_sample_label();
  EXPECT_TRUE(contains(main_window_sample_label(), "2005")) << main_window_sample_label();
  EXPECT_TRUE(data_status & DATA_MODIFIED) << "a permanent sub-sample changes the data";

  // After the permanent cut the data begin in 2002, so 2001 can no longer be found, though the
  // same date was valid at the start of the test.
  EXPECT_EQ(run("smpl 2001 2009"), E_DATA) << out();
  EXPECT_TRUE(contains(out(), "2001")) << out();
}

TEST_F(GuiExec, PermanentSampleWithAModelAsksBeforeTheModelGoes) {
  open_a();
  ASSERT_NE(model_window_for_y_on_x(), nullptr);
  free_command_stack();
  std::string asked;
  bool timed_out = false;
  // Armed before run(), because the question comes up while the command is running.
  answer_next_question(false, &asked, &timed_out);
  EXPECT_EQ(run("smpl 3 8 --permanent"), 0) << out();
  EXPECT_FALSE(timed_out) << "nothing was asked";
  EXPECT_TRUE(contains(asked, "will result in the deletion\nof 1 model(s) from this vemzo session"))
      << asked;
  // "smpl 3 8" would have left 6 observations; 10 shows that No stopped the command before it
  // touched the data.
  EXPECT_EQ(dataset->obs_count, 10);
  EXPECT_EQ(dataset->sample_first, 0);
  EXPECT_EQ(dataset->sample_last, 9) << "No left the sample changed";
  EXPECT_NE(window_of_role(ROLE_MODEL), nullptr);
  EXPECT_FALSE(contains(log_text(), "smpl"));

  asked.clear();
  // A handler serves one dialog, so the second question needs its own.
  answer_next_question(true, &asked, &timed_out);
  EXPECT_EQ(run("smpl x > 4 --restrict --permanent"), 0) << out();
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(contains(asked, "1 model(s)")) << asked;
  EXPECT_EQ(dataset->obs_count, 6);
  EXPECT_EQ(window_of_role(ROLE_MODEL), nullptr) << "the model's window stayed open";
  EXPECT_TRUE(contains(log_text(), "smpl x > 4 --restrict --permanent")) << log_text();
  EXPECT_TRUE(data_status & DATA_MODIFIED);
}

TEST_F(GuiExec, LinesTheGuiAnswersItself) {
  // The logged column tells whether the typed line must turn up in the command log. Refused lines
  // do not, and neither does quit, though it returns 0.
  struct Case {
    const char *line;
    int err;
    const char *printed; // "" when nothing particular
    bool logged;
  } cases[] = {
      {"nulldata 0", 1, "Data series length count missing or invalid", false},
      {"nulldata 12", 0, "", true},
      {"quit", 0, "Script done", false},
      {"help", 0, "Valid commands:", true},
      {"pkg unload nosuchpkg", E_FOPEN, "Couldn't find nosuchpkg.vpk", false},
      {"include no_such_script.inp", E_FOPEN, "Error loading no_such_script.inp", false},
      {"run no_such_script.inp", E_FOPEN, "Error reading no_such_script.inp", false},
      {"catch run no_such_script.inp", 0, "Error reading no_such_script.inp", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // Emptied for each row. "catch run no_such_script.inp" contains the text of the row before it,
    // so leftovers would blur which line was logged.
    free_command_stack();
    EXPECT_EQ(run(c.line), c.err) << out();
    EXPECT_TRUE(contains(out(), c.printed)) << out();
    // With catch the missing script prints the same message, but the error becomes 0 and the line
    // is logged like a successful one.
    EXPECT_EQ(contains(log_text(), c.line), c.logged) << log_text();
  }
  // The 12 observations come from the second row; the failing lines after it must leave that data
  // set in place.
  EXPECT_EQ(dataset->obs_count, 12);
  EXPECT_TRUE(main_window_lists("index"));
  EXPECT_TRUE(data_status & DATA_LOADED);
}

// Package files through the GUI's executor: included from a path (a second
// include of the same file is done), installed with the install report
// taken over by the program's hook, the sample run as a script of the
// program's own, removed.
TEST_F(GuiExec, PackagesIncludeInstallRunTheirSampleAndGo) {
  std::string vpk = fixture_path("packages/simple.vpk");
  ASSERT_EQ(run("include \"" + vpk + "\""), 0) << out();
  ASSERT_EQ(run("include \"" + vpk + "\""), 0) << out();
  ASSERT_EQ(run("scalar y = double_it(21)"), 0) << out();
  int err = 0;
  EXPECT_EQ(vemzo_scalar_get_value("y", &err), 42.0);
  EXPECT_NE(run("scalar z = halve_back(4)"), 0) << "a private function was called from outside";

  ASSERT_EQ(run("pkg unload simple"), 0) << out();
  EXPECT_TRUE(contains(out(), "Unloaded simple")) << out();
  EXPECT_NE(run("scalar w = double_it(1)"), 0) << "an unloaded package's function still ran";

  ASSERT_EQ(run("pkg install \"" + vpk + "\" --local"), 0) << out();
  ASSERT_EQ(run("pkg run-sample simple"), 0) << out();
  EXPECT_TRUE(contains(out(), "42")) << out();
  ASSERT_EQ(run("pkg remove simple"), 0) << out();
  EXPECT_TRUE(contains(out(), "Removed simple")) << out();
  // The bare name is used on purpose: it has to be looked up among the packages, whereas the full
  // path in vpk would name the fixture file itself.
  EXPECT_NE(run("include simple.vpk"), 0) << "a removed package was still found";
  EXPECT_TRUE(contains(out(), "Error loading simple.vpk")) << out();
}

TEST_F(GuiExec, HelpOnACommandOpensAHelpWindow) {
  // a single word at the console: the command reference at its topic
  EXPECT_EQ(run("help ols"), 0) << out();
  ViewerWindow *ref = help_window_for_role(ROLE_CMD_HELP);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->active_var, 93);
  vemzo_viewer_destroy(ref);
  // with an option the core writes the text, shown in a window of its own
  EXPECT_EQ(run("help sqrt --func"), 0) << out();
  ViewerWindow *w = window_of_role(ROLE_PKG_INFO);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(contains(window_text(w), "sqrt")) << window_text(w);
  EXPECT_NE(run("help nosuchword"), 0);
  EXPECT_TRUE(contains(out(), "nosuchword")) << out();
}

TEST_F(GuiExec, StoringASessionFileWritesTheSession) {
  open_a();
  std::string dir = make_test_dir("store");
  std::string target = dir + "/x.vemzo";
  // Stays in scope for both stores and says Yes to whatever they ask; how many questions come up
  // is not checked.
  DialogAnswerer boxes(true, false);
  EXPECT_EQ(run("store \"" + target + "\""), 0) << out();
  EXPECT_TRUE(g_file_test(target.c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_TRUE(session_file_is_open());
  // any other name is the core's data file
  std::string csv = dir + "/x.csv";
  EXPECT_EQ(run("store \"" + csv + "\""), 0) << out();
  EXPECT_TRUE(g_file_test(csv.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(GuiExec, OpeningWhatIsNoSessionFileAsOneIsRefused) {
  std::string dir = make_test_dir("sess");
  std::string fake = dir + "/fake.vemzo";
  // The name has the session suffix but the contents are plain text, so the refusal cannot come
  // from the name.
  ASSERT_TRUE(write_text_file(fake, "not a zip archive\n"));
  DialogAnswerer boxes(true, false);
  EXPECT_NE(run("open \"" + fake + "\""), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Expected a vemzo session file");
}

TEST_F(GuiExec, AnotherCommandInsideASystemBlockEndsTheBlock) {
  open_a();
  ASSERT_EQ(run("system method=ols"), 0) << out();
  ASSERT_EQ(run("equation y 0 x"), 0) << out();
  // The stray command is not run, returns 1 and also drops the open system, which is what the next
  // two checks rest on.
  EXPECT_EQ(run("ols y 0 z"), 1);
  EXPECT_TRUE(contains(out(), "Command 'ols y 0 z' ignored; not valid within equation system"))
      << out();
  // the block is gone: its end is a stray line, nothing is estimated
  EXPECT_NE(run("end system"), 0);
  EXPECT_TRUE(contains(out(), "without")) << out();
  // Nearly the same line now succeeds, which shows that no block state was left behind.
  EXPECT_EQ(run("ols y 0 z --quiet"), 0) << out();
}

TEST_F(GuiExec, ConsoleLoopsAndFunctionsAreLoggedRaw) {
  open_a();
  EXPECT_EQ(run("loop 2"), 0);
  EXPECT_TRUE(contains(out(), "Enter commands for loop.  Type 'endloop' to get out")) << out();
  // The two leading blanks matter: the log check below expects them back, along with the \n still
  // written as backslash and n.
  EXPECT_EQ(run("  printf \"hi\\n\""), 0);
  EXPECT_EQ(run("endloop"), 0);
  // "endloop" completes the loop but does not run it. The caller has to see that one is waiting
  // and execute it, as is done here.
  ASSERT_TRUE(vemzo_execute_loop());
  EXPECT_EQ(vemzo_loop_exec(&s_, dataset), 0);
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "loop 2\n  printf \"hi\\n\"\nendloop\n")) << log;
}

TEST_F(GuiExec, EmulatedConsoleLineIsLoggedAndActsOnTheData) {
  open_a();
  EXPECT_EQ(emulate_console_command("series x2 = 2*x"), 0);
  pump_events();
  EXPECT_EQ(dataset->series_count, 5);
  EXPECT_TRUE(contains(log_text(), "x2 = 2*x")) << log_text();
  EXPECT_NE(emulate_console_command("series = "), 0);
}

// The command entry as Alt+x on the series list opens it.
EditDialog *open_command_entry() {
  // The key handler is called directly with a hand-made event, so keyboard focus plays no part.
  // Fields not set here are zero.
  GdkEventKey ev{};
  ev.type = GDK_KEY_PRESS;
  ev.keyval = GDK_KEY_x;
  ev.state = GDK_MOD1_MASK;
  catch_mdata_key(mdata->listbox, &ev, mdata);
  pump_events();
  GtkWidget *dlg = nullptr;
  // The caller owns the list but not the windows in it, hence g_list_free without unreferencing
  // the elements.
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t != nullptr && strcmp(t, "vemzo: command entry") == 0 &&
        gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      dlg = GTK_WIDGET(l->data);
    }
  }
  g_list_free(tops);
  // g_object_get_data gives null when nothing is stored under the key, so a null return covers
  // both no such window and a window that is not an entry; callers assert on it.
  return dlg != nullptr ? static_cast<EditDialog *>(g_object_get_data(G_OBJECT(dlg), "editdlg"))
                        : nullptr;
}

void type_and_ok(EditDialog *ed, const char *text) {
  gtk_entry_set_text(GTK_ENTRY(ed->edit), text);
  // The button is looked for by its stock name first and then by its label, as either may be what
  // it carries.
  GtkWidget *ok = find_button(ed->bbox, "gtk-ok");
  if (ok == nullptr) {
    ok = find_button(ed->bbox, "_OK");
  }
  // Fatal, but it leaves this helper alone, so calls are wrapped in ASSERT_NO_FATAL_FAILURE.
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
}

TEST_F(GuiExec, CommandEntryEstimatesRefusesAndKeepsTheMainWindowInStep) {
  open_a();
  // An entry is opened anew for each line typed, and ed is replaced each time rather than used
  // again after OK.
  EditDialog *ed = open_command_entry();
  ASSERT_NE(ed, nullptr) << "Alt+x opened no command entry";
  ASSERT_NO_FATAL_FAILURE(type_and_ok(ed, "ols y 0 x"));
  ViewerWindow *mw = window_of_role(ROLE_MODEL);
  ASSERT_NE(mw, nullptr) << "ols typed in the command entry opened no model window";
  EXPECT_TRUE(contains(window_text(mw), "Dependent variable: y")) << window_text(mw);
  take_screenshot("gui_exec_command_entry_model");
  EXPECT_TRUE(contains(log_text(), "ols y 0 x")) << log_text();

  ed = open_command_entry();
  ASSERT_NE(ed, nullptr);
  {
    // the answerer starts after the entry is open: it would answer the entry itself
    DialogAnswerer boxes(true, false);
    ASSERT_NO_FATAL_FAILURE(type_and_ok(ed, "fcast 1 5"));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Sorry, this item not yet implemented!");
  }
  EXPECT_FALSE(contains(log_text(), "fcast"));

  ed = open_command_entry();
  ASSERT_NE(ed, nullptr);
  ASSERT_NO_FATAL_FAILURE(type_and_ok(ed, "series x3 = x^2"));
  EXPECT_TRUE(main_window_lists("x3"));
  ed = open_command_entry();
  ASSERT_NE(ed, nullptr);
  ASSERT_NO_FATAL_FAILURE(type_and_ok(ed, "smpl 2 5"));
  // Undated observations are numbered from 1 and sample_first from 0, so "smpl 2 5" starts at
  // index 1.
  EXPECT_EQ(dataset->sample_first, 1);
  // The window showing what a command printed has the same title as the entry itself.
  ViewerWindow *printed = window_titled("vemzo: command entry");
  ASSERT_NE(printed, nullptr) << "what smpl printed was dropped";
  EXPECT_TRUE(contains(window_text(printed), "Current sample")) << window_text(printed);
  EXPECT_TRUE(contains(main_window_sample_label(), "2 - 5")) << main_window_sample_label();

  ed = open_command_entry();
  ASSERT_NE(ed, nullptr);
  {
    DialogAnswerer boxes(true, false);
    ASSERT_NO_FATAL_FAILURE(type_and_ok(ed, "genr = ="));
    ASSERT_EQ(boxes.texts.size(), 1u) << "a failed line must say why";
  }
}

} // namespace
