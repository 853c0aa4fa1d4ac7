// The one-list selection dialogs under Xvfb: the candidates of the tests on a model, the series
// chosen before the dialog opens, the refusal without candidates, the instruction labels, the
// export and copy choice with its nested loop, plots and named lists of the chosen series, the
// one-selector rule of the sub-list dialog, the package name check, and the add and omit tests
// run from a model window against vemzocli.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "commands/callbacks.h"
#include "commands/corrgm.h"
#include "commands/cmdstack.h"
#include "commands/listdef.h"
#include "commands/library.h"
#include "commands/sysmodels.h"
#include "core/fileselect.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "plots/plotwin.h"
#include "selector/selector.h"
#include "selector/simple_sel.h"
#include "selector/varlists.h"
#include "tests/commands/model_window_test.h"
#include "tests/commands/test_console_windows.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/selector/varlists_fixture.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/libset.h"
#include "vemzo/model.h"
#include "vemzo/plot.h"
#include "vemzo/uservar.h"

namespace {

// The same path feeds both window fixtures and the script run by vemzocli, so the dialogs and the
// command line work on the same data: y and x1 to x4.
std::string terms_file() {
  return fixture_path("commands/model_terms.csv");
}

// OK handler for the tests that only look at how a dialog starts; they close it themselves and
// nothing is run on the selection.
int ignore_ok(Selector *) {
  return 0;
}

// The button is looked up by its stock id first and then by its mnemonic label, since either may
// be what it carries. An OK that is accepted closes the dialog, so a caller compares open_selector
// with sr before it reads sr again. The ASSERT ends only this helper, not the test that called it.
void click_ok(Selector *sr) {
  GtkWidget *ok = find_button(sr->action_area, "gtk-ok");
  if (ok == nullptr) {
    ok = find_button(sr->action_area, "_OK");
  }
  ASSERT_NE(ok, nullptr);
  gtk_button_clicked(GTK_BUTTON(ok));
  pump_events();
}

// Works as a user would: marks the rows in the left list, then presses the add button. The rows
// join what is already on the right, so two calls in a row build up one choice.
void choose(Selector *sr, const std::vector<std::string> &names) {
  select_by_name(sr->lvars, names);
  ASSERT_NE(sr->add_button, nullptr);
  gtk_button_clicked(GTK_BUTTON(sr->add_button));
  pump_events();
}

// The mapped top-level window of that title, or NULL.
GtkWidget *mapped_window_titled(const char *title) {
  GtkWidget *found = nullptr;
  // GTK hands over the list but keeps the windows, so only the list is freed and the returned
  // widget is borrowed. The loop has no early exit: with two windows of the same title the last
  // one listed wins.
  GList *tops = gtk_window_list_toplevels();
  for (GList *l = tops; l != nullptr; l = l->next) {
    const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data)) && t != nullptr && strcmp(t, title) == 0) {
      found = GTK_WIDGET(l->data);
    }
  }
  g_list_free(tops);
  return found;
}

// Does nothing when no selector is open, so tests and TearDown can call it whether or not the
// dialog has already gone. The events are pumped so that whatever the destruction queued has run
// before the next dialog is asked for.
void close_open_selector() {
  if (open_selector != nullptr) {
    gtk_widget_destroy(open_selector->dlg);
    pump_events();
  }
}

// Gives an empty string when the first row is not a box or does not start with a label, so a
// changed layout shows up as a failed comparison and not as a crash. Both child lists belong to
// the caller and are freed; the widgets are not.
std::string top_label_text(Selector *sr) {
  // the instruction sits in the first row of the dialog's box
  GList *rows = gtk_container_get_children(GTK_CONTAINER(sr->vbox));
  std::string text;
  if (rows != nullptr && GTK_IS_BOX(rows->data)) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(rows->data));
    if (kids != nullptr && GTK_IS_LABEL(kids->data)) {
      text = gtk_label_get_text(GTK_LABEL(kids->data));
    }
    g_list_free(kids);
  }
  g_list_free(rows);
  return text;
}

// ---- Instruction labels ---------------------------------------------------------------

TEST(SimpleSelectionLabel, EachCodeHasItsInstructionAndOthersTheirTitle) {
  // Rows with an entry in the table ignore the title, as "x" for CMD_TRACK_COEFFS shows. For the
  // others "vemzo: correlation matrix" loses its prefix, "summary statistics" has none to lose,
  // and a NULL title must give an empty string, not a NULL pointer.
  const struct {
    int ci;
    const char *title;
    const char *label;
  } cases[] = {
      {CMD_ADD, "vemzo: model tests", "Select variables to add"},
      {CMD_CHOW, "vemzo: chow test", "Select variables to test"},
      {CMD_COEFFSUM, "vemzo: model tests", "Select coefficients to sum"},
      {CMD_OMIT, "vemzo: model tests", "Select variables to omit"},
      {CMD_VAR_OMIT, "vemzo: model tests", "Select variables to omit"},
      {CMD_CONF_ELLIPSE, "vemzo: model tests", "Confidence region: select two variables"},
      {CMD_QQPLOT, "vemzo: define graph", "Q-Q plot: select one or two variables"},
      {CMD_TSPLOT, "vemzo: define graph", "Select variables to plot"},
      {CMD_MULTI_TS, "vemzo: define graph", "Select variables to plot"},
      {CMD_GR_BOX, "vemzo: define graph", "Select variables for boxplot"},
      {CMD_DEFINE_LIST, "Define list", "Define named list"},
      {CMD_TRACK_COEFFS, "x", "Select coefficients to track (max 25)"},
      {CMD_EXPORT, "Export data", "Select variables to save"},
      {FC_SAVE_DATA_AS, "Export data", "Select variables to save"},
      {FC_EXPORT_DAT, "Export data", "Select variables to save"},
      {FC_EXPORT_JMULTI, "Export data", "Select variables to save"},
      {FC_COPY_CSV, "Copy data", "Select variables to copy"},
      // not in the table: the title speaks, without the program's prefix
      {FC_EXPORT_STATA, "Export data", "Export data"},
      {CMD_CORR, "vemzo: correlation matrix", "correlation matrix"},
      {CMD_SUMMARY, "summary statistics", "summary statistics"},
      {CMD_PCA, nullptr, ""},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(simple_selection_label_text(c.ci, c.title), c.label) << c.ci;
  }
}

// ---- Dialogs over the main window --------------------------------------------------------

class OneList : public ::testing::Test {
protected:
  // The order matters: the main window must exist before its list can be filled, and the list must
  // be filled before select_series can walk its rows. The data are moved into the global dataset,
  // after which the temporary one is destroyed here. ASSERT_NO_FATAL_FAILURE is needed because a
  // fatal failure inside a helper would otherwise only leave that helper.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    int err = 0;
    Dataset *d = csv_read_dataset(terms_file().c_str(), nullptr, 0, nullptr, &err);
    ASSERT_NE(d, nullptr) << err;
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    populate_varlist();
    pump_events();
    select_series({});
  }
  // The open dialog, the preset series and the stored list are global and would leak into the next
  // test. Reading the stored list hands the string over and empties the store, hence the g_free,
  // which accepts NULL when nothing was stored.
  void TearDown() override {
    close_open_selector();
    selector_take_presel();
    g_free(get_selector_storelist());
    if (mdata != nullptr) { // a test that closed every window took the main one along
      select_series({});
    }
    library_command_free();
  }

  // Starts from an empty selection, so an empty vector simply clears it. Rows are matched on the
  // name in column 1, which GTK returns as a copy to be freed. A name without a row is skipped
  // silently, so a series added by a test needs populate_varlist first.
  static void select_series(const std::vector<std::string> &names) {
    GtkTreeView *view = GTK_TREE_VIEW(mdata->listbox);
    GtkTreeModel *m = gtk_tree_view_get_model(view);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(view);
    gtk_tree_selection_unselect_all(sel);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(m, &it); ok;
         ok = gtk_tree_model_iter_next(m, &it)) {
      char *name = nullptr;
      gtk_tree_model_get(m, &it, 1, &name, -1);
      for (const std::string &n : names) {
        if (name != nullptr && n == name) {
          gtk_tree_selection_select_iter(sel, &it);
        }
      }
      g_free(name);
    }
    pump_events();
  }
};

TEST_F(OneList, TheSeriesChosenBeforeOpeningStartOnTheRight) {
  const struct {
    int ci;
    std::vector<std::string> selected; // in the main window
    int presel;                        // selector_set_varnum
    std::vector<std::string> right;
  } cases[] = {
      // statistics take a selection of two or more
      {CMD_CORR, {"x1", "x2", "x3"}, 0, {"x1", "x2", "x3"}},
      {CMD_SUMMARY, {"y", "x4"}, 0, {"y", "x4"}},
      {CMD_SUMMARY, {"x2"}, 0, {}},
      // boxplots take two to six, no more
      {CMD_GR_BOX, {"y", "x1"}, 0, {"y", "x1"}},
      {CMD_GR_BOX, {"y", "x1", "x2", "x3", "x4"}, 0, {"y", "x1", "x2", "x3", "x4"}},
      // a Q-Q plot takes exactly two
      {CMD_QQPLOT, {"x3", "x4"}, 0, {"x3", "x4"}},
      {CMD_QQPLOT, {"x2", "x3", "x4"}, 0, {}},
      // a preset series goes first, and alone
      {CMD_TSPLOT, {}, 3, {"x2"}},
      {CMD_GR_BOX, {"y", "x1"}, 4, {"x3"}},
  };
  for (const auto &c : cases) {
    // The selection is replaced on each pass, also by an empty one, so no case inherits the rows
    // of the case before it.
    select_series(c.selected);
    // The preset is a series number that counts the constant as 0: y is 1 and x1 is 2, so 3 gives
    // x2 and 4 gives x3. In the last row y and x1 are selected as well, yet only x3 may appear on
    // the right.
    if (c.presel > 0) {
      selector_set_varnum(c.presel);
    }
    Selector *sr = simple_selection(c.ci, "vemzo: test", ignore_ok, nullptr);
    ASSERT_NE(sr, nullptr) << c.ci;
    EXPECT_EQ(view_names(sr->rvars1), c.right) << c.ci;
    EXPECT_EQ(selector_get_varnum(), 0) << "a preset series is used once";
    close_open_selector();
  }
}

TEST_F(OneList, UniformSampleNeedsMoreThanTwoPreselectedSeries) {
  // Both selections are taken over to the right, so only their number differs: three series leave
  // the check button usable, two leave it greyed out.
  for (const auto &[names, sensitive] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"x1", "x2", "x3"}, true}, {{"x1", "x2"}, false}}) {
    select_series(names);
    Selector *sr = simple_selection(CMD_CORR, "vemzo: correlation matrix", ignore_ok, nullptr);
    ASSERT_NE(sr, nullptr);
    EXPECT_EQ(view_names(sr->rvars1), names);
    GtkWidget *uniform = find_button(sr->dlg, "Ensure uniform sample size");
    ASSERT_NE(uniform, nullptr);
    EXPECT_EQ(gtk_widget_get_sensitive(uniform) != FALSE, sensitive) << names.size();
    close_open_selector();
  }
}

TEST_F(OneList, DefiningAMatrixWaitsUntilItsDialogIsGone) {
  bool timed_out = false;
  bool was_modal = false;
  // The handler has to be armed before the request, because simple_selection does not return while
  // this dialog is up. The modal flag is read inside the handler for the same reason: after the
  // call open_selector is NULL and there is nothing left to ask.
  on_next_dialog(
      [&](GtkWidget *dlg) {
        was_modal = open_selector != nullptr && (open_selector->flags & SR_MODAL);
        GtkWidget *cancel = find_button(dlg, "gtk-cancel");
        if (cancel == nullptr) {
          cancel = find_button(dlg, "_Cancel");
        }
        ASSERT_NE(cancel, nullptr);
        gtk_button_clicked(GTK_BUTTON(cancel));
      },
      &timed_out);
  // the candidates start at the constant; the call returns once the dialog has gone
  EXPECT_EQ(simple_selection(248, "Define matrix", ignore_ok, nullptr), nullptr);
  EXPECT_FALSE(timed_out);
  EXPECT_TRUE(was_modal);
  EXPECT_EQ(open_selector, nullptr);
}

TEST_F(OneList, BoxplotsOfMoreThanSixSelectedSeriesStartEmpty) {
  // seven series in the list: the data's five and two more
  for (const char *name : {"z1", "z2"}) {
    // One value for each observation, as a series must span the whole dataset. The values do not
    // matter here; only the number of series does.
    std::vector<double> x(dataset->obs_count, 1.0);
    ASSERT_EQ(dataset_add_named_series(dataset, name, x.data()), 0);
  }
  // The new series have no rows in the main window until the list is rebuilt, and select_series
  // would pass over their names without a word.
  populate_varlist();
  select_series({"y", "x1", "x2", "x3", "x4", "z1", "z2"});
  Selector *sr = simple_selection(CMD_GR_BOX, "vemzo: define graph", ignore_ok, nullptr);
  ASSERT_NE(sr, nullptr);
  // Seven candidates are the five series of the file plus z1 and z2, so the constant is not among
  // them. All seven were selected, one above the limit of six, and the selection is dropped as a
  // whole instead of being cut to six.
  EXPECT_EQ(sr->n_left, 7);
  EXPECT_TRUE(view_names(sr->rvars1).empty());
}

TEST_F(OneList, ASecondRequestRaisesTheOpenDialogAndTheSubListRefuses) {
  Selector *first = simple_selection(CMD_SUMMARY, "vemzo: summary statistics", ignore_ok, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(top_label_text(first), "summary statistics");
  // The second request gives back the very same selector, and its code stays CMD_SUMMARY: the new
  // command and title are not applied to the open dialog.
  EXPECT_EQ(simple_selection(CMD_TSPLOT, "vemzo: define graph", ignore_ok, nullptr), first);
  EXPECT_EQ(first->ci, CMD_SUMMARY);

  // the sub-list's caller would take another dialog's list for its own: it gets nothing
  int full[] = {2, 1, 2};
  EXPECT_EQ(sublist_selection(CMD_TRACK_COEFFS, "vemzo: pelka coefficient plot", ignore_ok, nullptr,
                              full, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(open_selector, first);

  // an export neither waits on the open dialog nor takes its list
  set_selector_storelist(" y");
  data_export_selection_wrapper(FC_COPY_CSV);
  EXPECT_EQ(get_selector_storelist(), nullptr);
  EXPECT_EQ(open_selector, first);
}

TEST_F(OneList, TheSubListShowsTheFirstTwentyFiveOfItsInitialList) {
  // The first element is the count, followed by 1 to 5 repeated six times. The left side must show
  // 30 rows although only five different numbers occur, so repeated members are kept; on the right
  // the same 30 are cut to 25.
  std::vector<int> full = {30}, initial = {30};
  for (int i = 0; i < 30; i++) {
    full.push_back(1 + i % 5);
    initial.push_back(1 + i % 5);
  }
  Selector *sr = sublist_selection(CMD_TRACK_COEFFS, "vemzo: pelka coefficient plot", ignore_ok,
                                   nullptr, full.data(), initial.data(), nullptr);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->n_left, 30);
  EXPECT_EQ(view_rows(sr->rvars1).size(), 25u);
  // The limit is also attached to the right-hand view as "selmax", so the cap is known to the view
  // and not only applied to the initial list.
  EXPECT_EQ(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(sr->rvars1), "selmax")), 25);
  EXPECT_EQ(top_label_text(sr), "Select coefficients to track (max 25)");
}

// Drives the export or copy dialog from inside its nested loop: OK with nothing chosen (the
// warning read), then the names chosen and OK.
struct ExportRun {
  std::vector<std::string> first_try;  // chosen before the first OK
  std::vector<std::string> second_try; // added before the second OK (empty: Cancel)
  std::vector<std::string> boxes;
  std::string title;
  bool stayed_open = false;
  bool timed_out = false;
};

// Only arms the handler, so it must be called before data_export_selection_wrapper, which blocks
// until the dialog is gone. The handler keeps the pointer, so the ExportRun has to live until that
// call returns.
void drive_export(ExportRun *run) {
  on_next_dialog(
      [run](GtkWidget *dlg) {
        Selector *sr = open_selector;
        // If some other dialog turns up, it is destroyed so that its loop can end, and the run
        // keeps its empty title and unset flags for the test to fail on.
        if (sr == nullptr || sr->dlg != dlg) {
          gtk_widget_destroy(dlg);
          return;
        }
        run->title = gtk_window_get_title(GTK_WINDOW(dlg));
        {
          // The collector lives in its own block so that it covers the first OK only; its texts
          // are copied out before it goes.
          Boxes boxes;
          if (!run->first_try.empty()) {
            choose(sr, run->first_try);
          }
          click_ok(sr);
          run->boxes = boxes.texts;
        }
        // Only the pointers are compared, since an accepted OK has already destroyed the dialog.
        // For the same reason the handler leaves at once when the selector is gone and touches
        // neither sr nor dlg.
        run->stayed_open = open_selector == sr;
        if (!run->stayed_open) {
          return;
        }
        // Destroying the dialog stands in for Cancel and lets the wrapper's loop finish without a
        // choice.
        if (run->second_try.empty()) {
          gtk_widget_destroy(dlg);
          return;
        }
        choose(sr, run->second_try);
        click_ok(sr);
      },
      &run->timed_out);
}

TEST_F(OneList, ExportAndCopyRefuseAnEmptyChoiceAndNameWhatWasChosen) {
  const struct {
    int code;
    std::vector<std::string> first, second;
    bool warned;
    const char *storelist; // NULL: nothing
  } cases[] = {
      // nothing chosen: warned, the dialog stays; then a choice is taken
      {FC_COPY_CSV, {}, {"x2", "x4"}, true, " x2 x4"},
      // nothing chosen, then Cancel: nothing, never every series
      {FC_COPY_CSV, {}, {}, true, nullptr},
      // everything chosen: every name, so that an empty list only ever means nothing
      {FC_COPY_CSV, {"y", "x1", "x2", "x3", "x4"}, {}, false, " y x1 x2 x3 x4"},
  };
  // In the first case OK on an empty right side brings one warning and the dialog stays; x2 and x4
  // are then added and the second OK stores " x2 x4", with a space before each name. In the last
  // case the first OK already closes the dialog, so the empty second try is never reached.
  for (const auto &c : cases) {
    ExportRun run;
    run.first_try = c.first;
    run.second_try = c.second;
    drive_export(&run);
    data_export_selection_wrapper(c.code);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.title, "Copy data");
    EXPECT_EQ(open_selector, nullptr) << "the wrapper returns once the dialog is gone";
    if (c.warned) {
      EXPECT_EQ(run.boxes, std::vector<std::string>{"No variables are selected"});
      EXPECT_TRUE(run.stayed_open);
    } else {
      EXPECT_TRUE(run.boxes.empty());
    }
    // Taking the string empties the store, so each case starts with nothing left over from the one
    // before, and the test has to free what it got.
    char *got = get_selector_storelist();
    if (c.storelist == nullptr) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      EXPECT_STREQ(got, c.storelist);
    }
    g_free(got);
  }
}

TEST_F(OneList, AnExportWritesOnlyTheChosenSeries) {
  std::string dir = make_test_dir("export_choice");
  ExportRun run;
  run.first_try = {"x1", "x3"};
  drive_export(&run);
  bool chooser_seen = false;
  // the chooser comes after the selector has gone (the R format asks no options)
  name_file(dir, "part", dir + "/part.txt", &chooser_seen);
  data_export_selection_wrapper(FC_EXPORT_R);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_TRUE(chooser_seen);
  std::string text;
  ASSERT_TRUE(read_text_file(dir + "/part.txt", text));
  // The header line of the written file names the columns; y, x2 and x4 must not be in it.
  EXPECT_EQ(text.substr(0, text.find('\n')), "x1 x3");
  EXPECT_EQ(get_selector_storelist(), nullptr) << "the saver took the list";
}

TEST_F(OneList, PlotsOfTheChosenSeriesRunTheirCommandAndShowThePlot) {
  if (*vemzo_gnuplot_path() == '\0') {
    GTEST_SKIP() << "no gnuplot";
  }
  plot_window_init();
  // The loop below recognises a new plot by a new last shell, so each plot needs a window of its
  // own and must not be collected in an existing one.
  libset_set_int(LIBSET_PLOT_COLLECTION, 0);
  // Clears the command log, so that the commands searched for below can only come from this test.
  free_command_stack();
  const struct {
    const char *action;
    std::vector<std::string> chosen;
    const char *logged;
  } cases[] = {
      {"TSPlot", {"x1", "x2"}, "gnuplot x1 x2 --time-series --with-lines"},
      {"MultiTS", {"x1", "x2", "x3"}, "tsplots x1 x2 x3"},
      {"GR_BOX", {"y", "x4"}, "boxplot y x4"},
      {"GR_QQ", {"x3"}, "qqplot x3"},
  };
  for (const auto &c : cases) {
    // Read afresh on each pass, because the plot window of the previous case has been destroyed by
    // then.
    GtkWidget *before = plot_window_last_shell();
    GtkAction *a = gtk_action_new(c.action, c.action, nullptr, nullptr);
    call_selector(a, nullptr);
    g_object_unref(a);
    pump_events();
    Selector *sr = open_selector;
    ASSERT_NE(sr, nullptr) << c.action;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "vemzo: define graph");
    choose(sr, c.chosen);
    Boxes boxes;
    click_ok(sr);
    EXPECT_TRUE(boxes.texts.empty()) << c.action << ": " << boxes.texts[0];
    EXPECT_EQ(open_selector, nullptr) << c.action;
    // The plot window may come up only some time after OK has returned, so events are pumped until
    // the last shell is a different one.
    ASSERT_TRUE(pump_until([&] { return plot_window_last_shell() != before; })) << c.action;
    // The newline belongs to the search text: it makes sure that the command ends there, so a log
    // line "boxplot y x4" with anything appended would not pass.
    EXPECT_NE(log_text().find(std::string(c.logged) + "\n"), std::string::npos) << c.action << ":\n"
                                                                                << log_text();
    gtk_widget_destroy(plot_window_last_shell());
    pump_events();
  }
}

TEST_F(OneList, DefineListSavesTheChosenSeriesUnderItsName) {
  free_command_stack();
  gui_define_list(nullptr, nullptr);
  Selector *sr = open_selector;
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "Define list");
  EXPECT_EQ(view_names(sr->lvars).front(), "const") << "a list may hold the constant";
  ASSERT_TRUE(GTK_IS_ENTRY(sr->extra[0]));
  {
    // no name: refused, the dialog stays
    Boxes boxes;
    // The choice is made once. The refused OK must leave it in place, as the second OK below adds
    // only the name and still has to save x1 and x3.
    choose(sr, {"x1", "x3"});
    click_ok(sr);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"No name was given for the list"});
    EXPECT_EQ(open_selector, sr);
  }
  gtk_entry_set_text(GTK_ENTRY(sr->extra[0]), "pair");
  {
    Boxes boxes;
    click_ok(sr);
    // Success reports itself as well: exactly one message box, which has to mention the list's
    // name.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("pair"), std::string::npos) << boxes.texts[0];
  }
  EXPECT_EQ(open_selector, nullptr);
  const int *list = get_list_by_name("pair");
  ASSERT_NE(list, nullptr);
  // list[0] holds the number of members, so the end lies at list + list[0] + 1: with two members
  // three integers are compared, the count and the two series numbers.
  EXPECT_EQ(std::vector<int>(list, list + list[0] + 1),
            (std::vector<int>{2, current_series_index(dataset, "x1"),
                              current_series_index(dataset, "x3")}));
  EXPECT_NE(log_text().find("list pair = x1 x3\n"), std::string::npos) << log_text();

  // the next definition offers the saved list, whose members a choice brings back
  gui_define_list(nullptr, nullptr);
  sr = open_selector;
  ASSERT_NE(sr, nullptr);
  // The name entry sits inside a combo box, which offers the lists already saved. Row 0 is "pair",
  // the only list defined here, and making it active must fill the right side.
  GtkWidget *combo = gtk_widget_get_ancestor(sr->extra[0], GTK_TYPE_COMBO_BOX);
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(view_names(sr->rvars1).empty());
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  pump_events();
  EXPECT_EQ(view_names(sr->rvars1), (std::vector<std::string>{"x1", "x3"}));
  close_open_selector();
  // The list is a user variable and does not go away with the dialog, so the test removes it by
  // name.
  user_var_delete_by_name("pair", nullptr);
}

TEST_F(OneList, LaggedSeriesHiddenFromAListComeBackWithTheSwitch) {
  const int x4 = current_series_index(dataset, "x4");
  // Only the lag mark is set, the values of x4 stay as they are; the mark alone is enough to hide
  // the series.
  series_set_lag(dataset, x4, 1);
  gui_define_list(nullptr, nullptr);
  Selector *sr = open_selector;
  ASSERT_NE(sr, nullptr);
  std::vector<std::string> left = view_names(sr->lvars);
  EXPECT_EQ(std::find(left.begin(), left.end(), "x4"), left.end());
  GtkWidget *check = find_button(sr->dlg, "Show lagged variables");
  ASSERT_NE(check, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  pump_events();
  // view_names returns a snapshot, so the names have to be read again after the switch has changed
  // the list.
  left = view_names(sr->lvars);
  EXPECT_NE(std::find(left.begin(), left.end(), "x4"), left.end());
  close_open_selector();
  // Without the mark no lagged series is left, so a newly built dialog must have no switch. The
  // last dialog is left for TearDown to close.
  series_set_lag(dataset, x4, 0);
  // without lagged series there is no switch
  gui_define_list(nullptr, nullptr);
  ASSERT_NE(open_selector, nullptr);
  EXPECT_EQ(find_button(open_selector->dlg, "Show lagged variables"), nullptr);
}

TEST_F(OneList, ACancelledCsvOptionsDialogEndsTheExportWithNothingKept) {
  ExportRun run;
  run.first_try = {"x1"};
  drive_export(&run);
  // the CSV options come once the selection has gone; Cancel there ends the export
  struct Seen {
    bool csv = false;
    gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  } seen;
  // The CSV dialog appears inside the same blocking call as the selector, so a timer looks for it
  // every 20 ms. It goes by the window title, which keeps it from pressing Cancel in the selector
  // that is open first. The timer removes itself once it has pressed the button, or when five
  // seconds are over.
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto *s = static_cast<Seen *>(p);
        GtkWidget *dlg = mapped_window_titled("vemzo: data delimiter");
        GtkWidget *cancel = dlg != nullptr ? find_button(dlg, "gtk-cancel") : nullptr;
        if (cancel == nullptr && dlg != nullptr) {
          cancel = find_button(dlg, "_Cancel");
        }
        if (cancel != nullptr) {
          s->csv = true;
          gtk_button_clicked(GTK_BUTTON(cancel));
          return G_SOURCE_REMOVE;
        }
        return g_get_monotonic_time() < s->deadline ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &seen);
  data_export_selection_wrapper(FC_EXPORT_CSV);
  EXPECT_FALSE(run.timed_out);
  EXPECT_TRUE(seen.csv);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(get_selector_storelist(), nullptr);
  pump_events();
}

// Presses OK in the next dialog (a spin dialog's own loop).
void ok_next_dialog(bool *timed_out) {
  // Has to be armed before the call that opens the dialog. A selector that is already open is
  // passed along so that it is not taken for the next dialog and given the OK meant for the spin
  // dialog.
  on_next_dialog(
      [](GtkWidget *dlg) {
        GtkWidget *ok = find_button(dlg, "gtk-ok");
        if (ok == nullptr) {
          ok = find_button(dlg, "_OK");
        }
        ASSERT_NE(ok, nullptr);
        gtk_button_clicked(GTK_BUTTON(ok));
      },
      timed_out, open_selector != nullptr ? open_selector->dlg : nullptr);
}

TEST_F(OneList, TheCrossCorrelogramOfTwoSeriesShowsTheirCorrelation) {
  free_command_stack();
  const int x1 = current_series_index(dataset, "x1"), x2 = current_series_index(dataset, "x2");
  // lag 0 is the plain correlation of the two series
  const int T = dataset->obs_count;
  double mx = 0, my = 0;
  for (int t = 0; t < T; t++) {
    mx += dataset->values[x1][t] / T;
    my += dataset->values[x2][t] / T;
  }
  double sxy = 0, sxx = 0, syy = 0;
  for (int t = 0; t < T; t++) {
    double dx = dataset->values[x1][t] - mx, dy = dataset->values[x2][t] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  char want[32];
  // The expected line is lag 0, a space and the correlation sxy / sqrt(sxx * syy) with four
  // decimals in nine columns: a value of 0.5 would read "    0    0.5000". The divisor T cancels
  // out in the ratio, so plain sums are enough.
  g_snprintf(want, sizeof want, "    0 %9.4f", sxy / std::sqrt(sxx * syy));

  // two series chosen in the main window: no selection dialog
  select_series({"x1", "x2"});
  bool timed_out = false;
  ok_next_dialog(&timed_out);
  GtkAction *a = gtk_action_new("xcorrgm", "xcorrgm", nullptr, nullptr);
  xcorrgm_callback(a, nullptr);
  pump_events();
  EXPECT_FALSE(timed_out);
  ViewerWindow *w = last_viewer_with_role(ROLE_XCORRGM);
  ASSERT_NE(w, nullptr);
  std::string text = window_text(w);
  EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_NE(log_text().find("xcorrgm x1 x2 "), std::string::npos) << log_text();
  // the main window stays: its series list is used again below
  close_other_windows();

  // otherwise the one-list dialog asks for them
  select_series({"x1"});
  xcorrgm_callback(a, nullptr);
  g_object_unref(a);
  Selector *sr = open_selector;
  ASSERT_NE(sr, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(sr->dlg)), "vemzo: cross-correlogram");
  choose(sr, {"x3", "x4"});
  // Armed while the selector is open and before its OK, because that OK opens the spin dialog and
  // does not return until it is answered.
  ok_next_dialog(&timed_out);
  click_ok(sr);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(open_selector, nullptr);
  // The viewer of the first run was closed above, so one found here belongs to x3 and x4.
  EXPECT_NE(last_viewer_with_role(ROLE_XCORRGM), nullptr);
  EXPECT_NE(log_text().find("xcorrgm x3 x4 "), std::string::npos) << log_text();
  close_all_windows();
}

TEST(ExportChooserCode, TheFormatLetterPicksTheWriter) {
  // The letters reach export_chooser_code as option bits made by vemzo_opt, and they count only
  // together with CMD_EXPORT. No letter at all gives the same code as 'Z'.
  const struct {
    char letter;
    int code;
  } cases[] = {{'C', FC_EXPORT_CSV},    {'R', FC_EXPORT_R},     {'M', FC_EXPORT_OCTAVE},
               {'J', FC_EXPORT_JMULTI}, {'G', FC_EXPORT_DAT},   {'S', FC_EXPORT_STATA},
               {'D', FC_EXPORT_DB},     {'P', FC_SAVE_GEOJSON}, {'B', FC_SAVE_BINARY_DATA},
               {'Z', FC_SAVE_SELECTION}};
  for (const auto &c : cases) {
    EXPECT_EQ(export_chooser_code(CMD_EXPORT, vemzo_opt(c.letter)), c.code) << c.letter;
  }
  EXPECT_EQ(export_chooser_code(CMD_EXPORT, 0), FC_SAVE_SELECTION);
  // CSV wins over a stray second letter, as the combo sets one at a time
  EXPECT_EQ(export_chooser_code(CMD_EXPORT, vemzo_opt('R') | vemzo_opt('C')), FC_EXPORT_CSV);
  // A code that already names a format is returned as it is, even with an option bit that asks for
  // another one.
  EXPECT_EQ(export_chooser_code(FC_EXPORT_STATA, vemzo_opt('C')), FC_EXPORT_STATA);
}

TEST(PackageName, ALetterFirstThenAtMost31IdentifierCharacters) {
  // The two names sit on either side of the limit: 31 characters pass, 32 do not. The suffix is
  // taken off before counting, so 31 characters plus ".vpk" pass too. The table keeps pointers
  // into n31, which therefore has to outlive it.
  const std::string n31(31, 'a'), n32(32, 'a');
  const struct {
    std::string name;
    bool ok;
    const char *base;
  } cases[] = {
      {"mypkg", true, "mypkg"},
      {"mypkg.vpk", true, "mypkg"},
      {"p_2", true, "p_2"},
      {n31, true, n31.c_str()},
      {n31 + ".vpk", true, n31.c_str()},
      {n32, false, nullptr},
      {"", false, nullptr},
      {".vpk", false, nullptr},
      {"2pkg", false, nullptr},
      {"_pkg", false, nullptr},
      {"my-pkg", false, nullptr},
      {"my pkg", false, nullptr},
      {"p\xc3\xa4kg", false, nullptr}, // not ASCII
  };
  for (const auto &c : cases) {
    // The marker shows that a refused name leaves the caller's string alone; only a valid one is
    // replaced by the name without its suffix.
    std::string base = "untouched";
    EXPECT_EQ(package_name_is_valid(c.name.c_str(), &base) != 0, c.ok) << c.name;
    EXPECT_EQ(base, c.ok ? std::string(c.base) : "untouched") << c.name;
  }
  // A NULL name is refused like an empty one, and the second argument may be NULL.
  EXPECT_EQ(package_name_is_valid(nullptr, nullptr), 0);
}

// ---- Tests on a model -----------------------------------------------------------------------

class ModelTestDialogs : public ModelWindowTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModelWindowTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(load(terms_file()));
  }
  // The selector goes first, since it refers to the model window it was opened from; then the
  // windows and the last model are released, and the base class clears up last, in the reverse
  // order of SetUp.
  void TearDown() override {
    close_open_selector();
    close_all_windows();
    set_last_model(nullptr);
    ModelWindowTest::TearDown();
  }
  // Gives NULL when the request was refused, which is what the tests with too few candidates look
  // for.
  Selector *open(const char *action, ViewerWindow *vwin) {
    activate_action(call_selector, action, vwin);
    return open_selector;
  }
};

TEST_F(ModelTestDialogs, CandidatesFollowTheTestAndTheModel) {
  // The model holds the constant, x1 and x2. Omitting, summing and the confidence region offer
  // exactly these; the Chow test leaves out the constant; adding offers what is neither in the
  // model nor its dependent variable, hence x3 and x4.
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  const struct {
    int ci;
    const char *action; // NULL: opened directly, as the Chow dialog opens it
    std::vector<std::string> left;
  } cases[] = {
      {CMD_OMIT, "omit", {"const", "x1", "x2"}},
      {CMD_COEFFSUM, "coeffsum", {"const", "x1", "x2"}},
      {CMD_CHOW, nullptr, {"x1", "x2"}},
      {CMD_ADD, "add", {"x3", "x4"}},
      {CMD_CONF_ELLIPSE, "ConfEllipse", {"const", "x1", "x2"}},
  };
  for (const auto &c : cases) {
    Selector *sr = c.action != nullptr
                       ? open(c.action, vwin)
                       : simple_selection_for_viewer(c.ci, "vemzo: chow test", ignore_ok, vwin);
    ASSERT_NE(sr, nullptr) << c.ci;
    EXPECT_EQ(sr->ci, c.ci);
    EXPECT_EQ(view_names(sr->lvars), c.left) << c.ci;
    EXPECT_EQ(sr->n_left, static_cast<int>(c.left.size()));
    EXPECT_EQ(selector_get_data(sr), vwin);
    // A NULL title will do, because all the codes in this table have an instruction of their own
    // and never fall back on the title.
    EXPECT_EQ(top_label_text(sr), simple_selection_label_text(c.ci, nullptr));
    // The model window's menus are locked while a selector belongs to it and must come back when
    // the dialog is destroyed by any route, not just by OK. A window without a menu bar is passed
    // over.
    if (vwin->mbar != nullptr) {
      EXPECT_FALSE(gtk_widget_get_sensitive(vwin->mbar)) << c.ci;
    }
    close_open_selector();
    if (vwin->mbar != nullptr) {
      EXPECT_TRUE(gtk_widget_get_sensitive(vwin->mbar)) << c.ci;
    }
  }
}

TEST_F(ModelTestDialogs, WithoutAConstantAddOffersIt) {
  ViewerWindow *vwin = estimate("ols y x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  Selector *sr = open("add", vwin);
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(view_names(sr->lvars), (std::vector<std::string>{"const", "x3", "x4"}));
}

TEST_F(ModelTestDialogs, TooFewCandidatesAreRefused) {
  const struct {
    const char *line;
    const char *action;
    int one_row; // 1: the single candidate starts on the right
  } cases[] = {
      {"ols y 0", "ConfEllipse", 0}, // one coefficient: no region
      {"ols y 0", "coeffsum", 0},    // one coefficient: nothing to sum
      {"ols y x1", "omit", 1},       // one regressor: it is the choice
  };
  for (const auto &c : cases) {
    ViewerWindow *vwin = estimate(c.line, CMD_OLS);
    ASSERT_NE(vwin, nullptr) << c.line;
    // The collector must exist before the request, since the refusal is reported as part of
    // opening.
    Boxes boxes;
    Selector *sr = open(c.action, vwin);
    pump_events();
    if (c.one_row) {
      ASSERT_NE(sr, nullptr) << c.action;
      // The single candidate x1 stays on the left and also appears on the right, so OK could be
      // pressed straight away.
      EXPECT_EQ(view_names(sr->rvars1), view_names(sr->lvars));
      EXPECT_TRUE(boxes.texts.empty());
      close_open_selector();
    } else {
      EXPECT_EQ(sr, nullptr) << c.action;
      ASSERT_TRUE(pump_until([&] { return !boxes.texts.empty(); }));
      EXPECT_EQ(boxes.texts[0], "No suitable data are available");
      if (vwin->mbar != nullptr) {
        EXPECT_TRUE(gtk_widget_get_sensitive(vwin->mbar)) << "the menus come back";
      }
    }
    close_all_windows();
  }
}

TEST_F(ModelTestDialogs, OmitFromAVarOffersItsExogenousSeries) {
  // the VAR dialog's OK, as it hands its list to the estimator
  Selector spec;
  spec.ci = CMD_VAR;
  // A lag order of 1, then the endogenous y and x1, and after the semicolon the exogenous x3 and
  // x4. The string is allocated here and freed here once the estimator has returned.
  spec.cmdlist = g_strdup("1 y x1 ; x3 x4");
  ASSERT_EQ(do_vector_model(&spec), 0);
  g_free(spec.cmdlist);
  pump_events();
  ViewerWindow *vwin = window_of_role(ROLE_VAR);
  ASSERT_NE(vwin, nullptr);
  Selector *sr = simple_selection_for_viewer(CMD_VAR_OMIT, "vemzo: model tests", ignore_ok, vwin);
  ASSERT_NE(sr, nullptr);
  // Only membership is checked, so other candidates on the left would not make the test fail; x3
  // and x4 must be there and y must not.
  std::vector<std::string> left = view_names(sr->lvars);
  EXPECT_NE(std::find(left.begin(), left.end(), "x3"), left.end());
  EXPECT_NE(std::find(left.begin(), left.end(), "x4"), left.end());
  EXPECT_EQ(std::find(left.begin(), left.end(), "y"), left.end()) << "endogenous, not exogenous";
  EXPECT_EQ(top_label_text(sr), "Select variables to omit");
}

// The numbers vemzocli prints after "ols y 0 x1 x2" and the given lines ("VAL ..." lines).
std::vector<double> cli_numbers(const std::string &body) {
  std::string script = "open \"" + terms_file() + "\"\nols y 0 x1 x2 --quiet\n" + body;
  ProgramRun run;
  std::vector<double> out = run_script_numbers(VEMZO_CLI_PROGRAM, script, "VAL", &run);
  EXPECT_FALSE(out.empty()) << script << run.out << run.err;
  return out;
}

TEST_F(ModelTestDialogs, AddAndOmitGiveWhatTheCommandLineGives) {
  ViewerWindow *vwin = estimate("ols y 0 x1 x2", CMD_OLS);
  ASSERT_NE(vwin, nullptr);
  auto *pmod = static_cast<Model *>(vwin->data);

  // omit as a Wald test: a statistic stored with the model, no new model
  Selector *sr = open("omit", vwin);
  ASSERT_NE(sr, nullptr);
  GtkWidget *wald = find_button(sr->dlg, "Wald test, based on covariance matrix");
  ASSERT_NE(wald, nullptr);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(wald), TRUE);
  choose(sr, {"x1", "x2"});
  {
    Boxes boxes;
    click_ok(sr);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  // Seventeen significant digits carry a double through text without loss, so the comparison is
  // not limited by the printing.
  std::vector<double> cli =
      cli_numbers("omit x1 x2 --test-only --quiet\nprintf \"VAL %.17g\\n\", $test\n");
  ASSERT_EQ(cli.size(), 1u);
  ASSERT_GE(pmod->n_tests, 1);
  // The newest test is the last in the model's array. The tolerance is absolute for small values
  // and relative for large ones: a statistic of 9 may differ by 1e-9.
  EXPECT_NEAR(pmod->tests[pmod->n_tests - 1].value, cli[0], 1e-10 * (1 + std::fabs(cli[0])));
  EXPECT_EQ(windows_with_role(ROLE_MODEL).size(), 1u);

  // add: the larger model in a new window, its coefficients as the command line has them
  sr = open("add", vwin);
  ASSERT_NE(sr, nullptr);
  choose(sr, {"x3"});
  {
    Boxes boxes;
    click_ok(sr);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  // Four coefficients, for the constant, x1, x2 and the added x3. The script counts from 1 and the
  // vector from 0, so b[1] is compared with coeffs[0].
  cli = cli_numbers("add x3 --quiet\nmatrix b = $coeff\nprintf \"VAL %.17g %.17g %.17g "
                    "%.17g\\n\", b[1], b[2], b[3], b[4]\n");
  ASSERT_EQ(cli.size(), 4u);
  Model *larger = nullptr;
  // The original window is still open, so the larger model is found as the one whose window is not
  // vwin.
  for (ViewerWindow *w : windows_with_role(ROLE_MODEL)) {
    if (w != vwin) {
      larger = static_cast<Model *>(w->data);
    }
  }
  ASSERT_NE(larger, nullptr);
  ASSERT_EQ(larger->n_coeffs, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(larger->coeffs[i], cli[i], 1e-12 * (1 + std::fabs(cli[i]))) << i;
  }
}

} // namespace
