// Statistics of selected series under Xvfb: each operation's window (role,
// title, data) holds what vemzocli prints for the line the command log got;
// a correlation checked against a direct computation; the Mahalanobis
// options by list length; the main/full choice of summaries remembered;
// the menu actions and the series-list popups that lead here; and errors,
// which open no window and log nothing.
#include <cmath>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/csvfile.h>
#include <vemzo/dataset.h>
#include <vemzo/statistics.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "commands/selstats.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "selector/selector.h"
#include "tests/commands/test_console_windows.h"
#include "tests/support/window_lookup.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/menustate.h"
#include "windows/viewers.h"

namespace {

// Drives the statistics handlers in-process against one CSV loaded into the global dataset, then
// judges them by what they leave behind: toplevel windows, the command log and the dataset itself.
// Expected text comes from a second process: the logged line goes into a batch script for
// vemzocli, and both texts pass through the same normalizing step before they are compared.
// Dialogs are answered by callbacks that must be installed before the call that opens the dialog.
// The log and the windows are shared state, so the fixture and several loops clear them to keep a
// result from being taken for a later one.
std::string data_file() {
  return fixture_path("commands/selstats.csv");
}

// The text as vemzocli shows it: U+2212 minus signs as '-', no trailing
// white space on lines or at the end.
std::string normalized(std::string s) {
  // The minus sign U+2212 takes three bytes in UTF-8, hence the length 3. Each pass removes one
  // occurrence, so the search can start from the beginning again and still ends.
  for (size_t p; (p = s.find("\u2212")) != std::string::npos;) {
    s.replace(p, 3, "-");
  }
  std::string out;
  size_t i = 0;
  // The bound includes s.size() so that text ending in a newline yields one last empty line; find
  // then returns npos and the loop breaks.
  while (i <= s.size()) {
    size_t nl = s.find('\n', i);
    std::string line = s.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
    // For a blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    out += line + "\n";
    if (nl == std::string::npos) {
      break;
    }
    i = nl + 1;
  }
  // Blank lines are dropped at both ends but kept inside: "\n a \n\nb\n\n" becomes " a\n\nb". Text
  // of blank lines only becomes the empty string.
  out.erase(out.find_last_not_of("\n") + 1);
  size_t first = out.find_first_not_of('\n');
  return first == std::string::npos ? "" : out.substr(first);
}

// What vemzocli prints for line after opening the fixture.
std::string cli_output_of(const std::string &line) {
  std::string dir = make_test_dir("cli");
  std::string path = dir + "/run.inp";
  EXPECT_TRUE(write_text_file(path, "open \"" + data_file() + "\" --quiet\n" + line + "\n"));
  ProgramRun run;
  EXPECT_TRUE(run_program({VEMZO_CLI_PROGRAM, "-b", path}, run));
  EXPECT_EQ(run.status, 0) << run.err;
  // the echo of the line, then its output
  std::string echo = "? " + line + "\n";
  // The last echo is taken, so anything printed before the command, such as output of the open
  // line, is cut off. Without an echo the whole output is returned, after a recorded failure.
  size_t at = run.out.rfind(echo);
  EXPECT_NE(at, std::string::npos) << run.out;
  std::string out = at == std::string::npos ? run.out : run.out.substr(at + echo.size());
  // the batch run's closing word is no part of the command's output
  size_t done = out.rfind("\nDone");
  // done + 5 skips the five characters of "\nDone". The cut is made only if nothing but spaces and
  // newlines follows, so the same word in the middle of a result stays.
  if (done != std::string::npos && out.find_first_not_of(" \n", done + 5) == std::string::npos) {
    out.resize(done);
  }
  return out;
}

// The last command line in the command log.
std::string last_logged() {
  std::string log = log_text();
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < log.size()) {
    size_t nl = log.find('\n', i);
    std::string l = log.substr(i, nl == std::string::npos ? std::string::npos : nl - i);
    // Empty lines and lines starting with '#' are not commands. A log made only of those gives "",
    // which the tests read as "nothing was logged".
    if (!l.empty() && l[0] != '#') {
      lines.push_back(l);
    }
    if (nl == std::string::npos) {
      break;
    }
    i = nl + 1;
  }
  return lines.empty() ? "" : lines.back();
}

// The result indexes dataset->values; the tests take a negative value to mean that the dataset has
// no such series.
int series_id(const char *name) {
  return current_series_index(dataset, name);
}

// Only differences between two counts are used, so windows that are open anyway do not matter. The
// list is freed here, not the windows in it.
int count_windows() {
  GList *w = window_list_windows();
  int n = static_cast<int>(g_list_length(w));
  g_list_free(w);
  return n;
}

// Replaces the main window's selection by walking the rows of its series list and comparing column
// 1, the name. A name that matches no row is skipped silently. Events are pumped at the end so
// that handlers of the selection change have run before the caller goes on.
void select_series(const std::vector<std::string> &names) {
  GtkTreeView *view = GTK_TREE_VIEW(mdata->listbox);
  GtkTreeModel *m = gtk_tree_view_get_model(view);
  GtkTreeSelection *sel = gtk_tree_view_get_selection(view);
  gtk_tree_selection_unselect_all(sel);
  GtkTreeIter it;
  gboolean ok = gtk_tree_model_get_iter_first(m, &it);
  while (ok) {
    char *name = nullptr;
    gtk_tree_model_get(m, &it, 1, &name, -1);
    for (const std::string &n : names) {
      if (n == name) {
        gtk_tree_selection_select_iter(sel, &it);
      }
    }
    // gtk_tree_model_get hands out a newly allocated copy of the string, so each row's name has to
    // be freed.
    g_free(name);
    ok = gtk_tree_model_iter_next(m, &it);
  }
  pump_events();
}

// Answers the next radio dialog with choice (or cancels it) and notes which
// radio was preselected.
struct RadioSeen {
  bool seen = false;
  // Stays -1 if no dialog came up or no radio in it was active, which differs from every valid
  // index.
  int preselected = -1;
};

// Only installs the callback, so it has to be called before the operation that opens the dialog.
// The callback writes through seen later, and the RadioSeen must therefore outlive the dialog.
// choice counts the radios from 0 in the order collect_widgets finds them; a negative one presses
// Cancel.
void answer_radio(int choice, RadioSeen *seen) {
  on_next_dialog([choice, seen](GtkWidget *dlg) {
    seen->seen = true;
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    std::vector<GtkWidget *> radios;
    for (GtkWidget *w : all) {
      if (GTK_IS_RADIO_BUTTON(w)) {
        radios.push_back(w);
      }
    }
    // The active radio is read before any click, because clicking another radio would change the
    // answer.
    for (size_t i = 0; i < radios.size(); i++) {
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radios[i]))) {
        seen->preselected = static_cast<int>(i);
      }
    }
    if (choice < 0) {
      gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-cancel")));
      return;
    }
    gtk_button_clicked(GTK_BUTTON(radios[choice]));
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
}

// Gives each test the main window, the fixture data and an empty command log.
class SelStats : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal assertion inside a helper returns only from that helper; this wrapper stops SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    int err = 0;
    Dataset *d = csv_read_dataset(data_file().c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    // The contents go into the global dataset that the handlers work on, and d is destroyed
    // afterwards. The series list is filled only then, so that it shows the new series.
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    populate_varlist();
    pump_events();
  }
  void TearDown() override {
    close_other_windows();
    free_command_stack();
  }
};

// One operation and its expected traces. The list starts with a space because it follows the
// command word: CMD_CORR with " x1 x2 x3" is logged as "corr x1 x2 x3".
struct OpCase {
  int ci;
  const char *list;
  int opt;
  const char *line; // what the log gets, and what vemzocli runs
  int role;
  const char *title;
  bool has_data;
};

TEST_F(SelStats, WindowsHoldWhatTheCommandLineProgramPrints) {
  const OpCase cases[] = {
      {CMD_SUMMARY, " x1 x2 x4", 0, "summary x1 x2 x4", ROLE_SUMMARY, "vemzo: summary statistics",
       true},
      {CMD_CORR, " x1 x2 x3", 0, "corr x1 x2 x3", ROLE_CORR, "vemzo: correlation matrix", true},
      {CMD_CORR, " x1 x2 x3", static_cast<int>(vemzo_opt('N')), "corr x1 x2 x3 --uniform",
       ROLE_CORR, "vemzo: correlation matrix", true},
      {CMD_PCA, " x1 x2 x4", 0, "pca x1 x2 x4", ROLE_PCA, "vemzo: principal components", true},
      // four series or fewer: the covariance matrix is shown whatever the options
      {CMD_MAHAL, " x1 x2 x4", static_cast<int>(vemzo_opt('S')), "mahal x1 x2 x4 --vcv", ROLE_MAHAL,
       "vemzo: Mahalanobis distances", true},
      {CMD_MAHAL, " x1 x2 x3 x4 x5", 0, "mahal x1 x2 x3 x4 x5", ROLE_MAHAL,
       "vemzo: Mahalanobis distances", true},
      {CMD_XTAB, " d1 d2", 0, "xtab d1 d2", ROLE_XTAB, "vemzo: cross tabulation", true},
      {CMD_XTAB, " d1 d2", static_cast<int>(vemzo_opt('R')), "xtab d1 d2 --row", ROLE_XTAB,
       "vemzo: cross tabulation", true},
      // more than two: all the tables in a plain window
      {CMD_XTAB, " d1 d2 d3", 0, "xtab d1 d2 d3", ROLE_PRINT, "vemzo: cross tabulation", false},
  };
  for (const OpCase &c : cases) {
    SCOPED_TRACE(c.line);
    // With the log emptied for each case, the line found below can only come from this operation.
    free_command_stack();
    do_menu_op(c.ci, c.list, c.opt, nullptr);
    pump_events();
    ViewerWindow *w = window_titled(c.title);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->role, c.role);
    EXPECT_EQ(w->data != nullptr, c.has_data);
    EXPECT_EQ(last_logged(), c.line);
    EXPECT_EQ(normalized(window_text(w)), normalized(cli_output_of(c.line)));
    if (c.ci == CMD_CORR && c.opt == 0) {
      take_screenshot("selstats_corr");
    }
    // Several cases share a title, so a window left open could be found in place of the next
    // case's own.
    close_other_windows();
  }
  // no option saved a series here
  EXPECT_LT(series_id("mdist"), 0);
}

TEST_F(SelStats, CorrelationEqualsADirectComputation) {
  do_menu_op(CMD_CORR, " x1 x2", 0, nullptr);
  ViewerWindow *w = window_of_role(ROLE_CORR);
  ASSERT_NE(w, nullptr);
  auto *m = static_cast<VMatrix *>(w->data);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->dim, 2);
  // Pearson's r from its definition over the 24 observations
  const double *x = dataset->values[series_id("x1")];
  const double *y = dataset->values[series_id("x2")];
  // The sums run over all observations without skipping any, so x1 and x2 must have no missing
  // values: a single NaN would carry through to r and fail the comparison.
  int n = dataset->obs_count;
  double mx = 0, my = 0;
  for (int t = 0; t < n; t++) {
    mx += x[t] / n;
    my += y[t] / n;
  }
  double sxy = 0, sxx = 0, syy = 0;
  for (int t = 0; t < n; t++) {
    sxy += (x[t] - mx) * (y[t] - my);
    sxx += (x[t] - mx) * (x[t] - mx);
    syy += (y[t] - my) * (y[t] - my);
  }
  double r = sxy / std::sqrt(sxx * syy);
  // In a 2 by 2 matrix element 1 is off the diagonal, the coefficient between x1 and x2.
  EXPECT_NEAR(m->vec[1], r, 1e-12);
  // the test of the coefficient: t = r sqrt(n - 2) / sqrt(1 - r^2)
  EXPECT_NEAR(m->stat, r * std::sqrt(n - 2.0) / std::sqrt(1 - r * r), 1e-9);
  char shown[32];
  g_snprintf(shown, sizeof shown, "%.4f", r);
  EXPECT_NE(window_text(w).find(shown), std::string::npos) << window_text(w);
}

TEST_F(SelStats, MahalanobisOptionsPassWithFiveSeriesOrMore) {
  // --save with five series adds the distances as a series, listed at once
  do_menu_op(CMD_MAHAL, " x1 x2 x3 x4 x5", static_cast<int>(vemzo_opt('S')), nullptr);
  pump_events();
  // The same option with three series is logged as --vcv in the window test above; from the fifth
  // series on it is logged as --save.
  EXPECT_EQ(last_logged(), "mahal x1 x2 x3 x4 x5 --save");
  ASSERT_GT(series_id("mdist"), 0);
  EXPECT_TRUE(main_window_lists("mdist"));
}

// The three rounds depend on their order. Round one finds radio 0 active and picks 1, round two
// finds 1 and picks 0, round three finds 0 and cancels. The last accepted answer is thus 0, the
// value round one expects to start from.
TEST_F(SelStats, SummariesOfAllOrSelectedSeriesRememberMainOrFull) {
  RadioSeen first;
  answer_radio(1, &first); // full statistics
  do_menu_op(CMD_DATASET_SUMMARY, nullptr, 0, nullptr);
  pump_events();
  EXPECT_TRUE(first.seen);
  EXPECT_EQ(first.preselected, 0);
  EXPECT_EQ(last_logged(), "summary");
  ViewerWindow *w = window_of_role(ROLE_SUMMARY);
  ASSERT_NE(w, nullptr);
  auto *summ = static_cast<Summary *>(w->data);
  ASSERT_NE(summ, nullptr);
  // Element 0 of a list holds its length. The series named in these tests, x1 to x5 and d1 to d3,
  // add up to the 8.
  EXPECT_EQ(summ->list[0], 8); // every ordinary series
  close_other_windows();

  // the choice is offered again for a selection; main statistics this time
  select_series({"x1", "x3"});
  RadioSeen second;
  answer_radio(0, &second);
  do_menu_op(CMD_SELECTION_SUMMARY, " x1 x3", 0, nullptr);
  pump_events();
  EXPECT_EQ(second.preselected, 1);
  EXPECT_EQ(last_logged(), "summary x1 x3 --simple");
  w = window_of_role(ROLE_SUMMARY);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(normalized(window_text(w)), normalized(cli_output_of("summary x1 x3 --simple")));
  close_other_windows();

  // cancel: nothing runs, nothing is logged
  free_command_stack();
  RadioSeen third;
  answer_radio(-1, &third);
  // Counted after the earlier windows are closed and before the operation, so an equal count later
  // means that the cancelled run opened none.
  int n0 = count_windows();
  do_menu_op(CMD_DATASET_SUMMARY, nullptr, 0, nullptr);
  pump_events();
  EXPECT_EQ(third.preselected, 0);
  EXPECT_EQ(count_windows(), n0);
  EXPECT_EQ(last_logged(), "");
}

// No dialog answer is installed here: both actions are expected to work on the active series
// without asking anything.
TEST_F(SelStats, TheActiveSeriesGetsItsSummaryAndNormalityTestAtOnce) {
  select_series({"x2"});
  ASSERT_EQ(mdata_active_var(), series_id("x2"));
  // An action outside any menu is enough to carry the name to the handler; the test owns it and
  // drops its reference after the call.
  GtkAction *a = gtk_action_new("VarSummary", "VarSummary", nullptr, nullptr);
  menu_op_action(a, nullptr);
  g_object_unref(a);
  pump_events();
  ViewerWindow *w = window_titled("vemzo: summary stats: x2");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role, ROLE_SUMMARY);
  EXPECT_EQ(last_logged(), "summary x2");
  EXPECT_EQ(normalized(window_text(w)), normalized(cli_output_of("summary x2")));

  a = gtk_action_new("normtest", "normtest", nullptr, nullptr);
  menu_op_action(a, nullptr);
  g_object_unref(a);
  pump_events();
  w = window_titled("vemzo: normality test");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->role, ROLE_PRINT);
  EXPECT_EQ(last_logged(), "normtest x2 --all");
  EXPECT_EQ(normalized(window_text(w)), normalized(cli_output_of("normtest x2 --all")));
}

TEST_F(SelStats, ListActionsAskForTheSeriesFirst) {
  struct Case {
    const char *action;
    const char *title;
  };
  const Case cases[] = {{"corr", "vemzo: correlation matrix"},
                        {"pca", "vemzo: Principal Components Analysis"},
                        {"mahal", "vemzo: Mahalanobis distances"},
                        {"summary", "vemzo: summary statistics"},
                        {"xtab", "vemzo: cross tabulation"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    GtkAction *a = gtk_action_new(c.action, c.action, nullptr, nullptr);
    menu_op_action(a, nullptr);
    g_object_unref(a);
    pump_events();
    GtkWidget *dlg = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
      const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
      // Hidden toplevels are in the list too, so a matching title counts only if the window is
      // visible.
      if (t != nullptr && std::string(t) == c.title &&
          gtk_widget_get_visible(GTK_WIDGET(l->data))) {
        dlg = GTK_WIDGET(l->data);
      }
    }
    g_list_free(tops);
    ASSERT_NE(dlg, nullptr) << "no selection dialog";
    // The correlation dialog has the same title as the result window, so the role is what shows
    // that no result has been opened yet.
    EXPECT_EQ(window_of_role(ROLE_CORR), nullptr);
    // Destroying the dialog without pressing OK keeps the command from running and clears the way
    // for the next action.
    gtk_widget_destroy(dlg);
    pump_events();
  }
}

TEST_F(SelStats, ErrorsOpenNoWindowAndLogNothing) {
  struct Case {
    int ci;
    const char *list;
  };
  // one series has no correlation; the continuous x1 cannot be tabulated
  const Case cases[] = {{CMD_CORR, " x1"}, {CMD_XTAB, " x1 d1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    free_command_stack();
    int n0 = count_windows();
    SeenBox box;
    bool timed_out = false;
    answer_next_box(box, &timed_out);
    do_menu_op(c.ci, c.list, 0, nullptr);
    // The box may appear only after the call has returned, so events are pumped until the callback
    // has noted it. Its text and the window count are checked after that.
    ASSERT_TRUE(pump_until([&box] { return box.seen; }));
    EXPECT_FALSE(box.text.empty());
    EXPECT_EQ(count_windows(), n0);
    EXPECT_EQ(last_logged(), "");
  }
}

// A selector with only its command set carries no series; the wrapper must return 1 and leave
// windows and log as they were.
TEST_F(SelStats, AnEmptySelectionChangesNothing) {
  Selector sr;
  sr.ci = CMD_CORR;
  int n0 = count_windows();
  EXPECT_EQ(menu_op_wrapper(&sr), 1);
  pump_events();
  EXPECT_EQ(count_windows(), n0);
  EXPECT_EQ(last_logged(), "");
}

TEST_F(SelStats, SeriesListPopupsRunTheStatistics) {
  // one series: its summary
  select_series({"x4"});
  // The popup handlers get their item number packed into the user data pointer.
  var_popup_click(nullptr, GINT_TO_POINTER(4));
  pump_events();
  ASSERT_NE(window_titled("vemzo: summary stats: x4"), nullptr);
  close_other_windows();

  // two series with a missing value: no question about the sample
  select_series({"x1", "x3"});
  // Two series form a single pair, whose common sample is already the uniform one, so a question
  // would change nothing. Exactly one more window is expected, the result.
  int n0 = count_windows();
  selection_popup_click(nullptr, GINT_TO_POINTER(13));
  pump_events();
  EXPECT_EQ(count_windows(), n0 + 1);
  EXPECT_EQ(last_logged(), "corr x1 x3");
  close_other_windows();

  // three with a missing value: the uniform-sample question, answered yes
  select_series({"x1", "x2", "x3"});
  bool asked = false;
  on_next_dialog([&asked](GtkWidget *dlg) {
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      // GtkRadioButton derives from GtkCheckButton, so radios pass the first test and must be
      // excluded.
      if (GTK_IS_CHECK_BUTTON(w) && !GTK_IS_RADIO_BUTTON(w)) {
        asked = std::string(gtk_button_get_label(GTK_BUTTON(w))) == "Ensure uniform sample size";
        // The click toggles the box, so --uniform in the log also shows that it started unticked.
        gtk_button_clicked(GTK_BUTTON(w));
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  selection_popup_click(nullptr, GINT_TO_POINTER(13));
  pump_events();
  EXPECT_TRUE(asked);
  EXPECT_EQ(last_logged(), "corr x1 x2 x3 --uniform");
}

} // namespace
