// Menu callbacks: the action names of the menus turned into command codes and
// each sent to its dialog, selector or chooser (or a box naming what is not
// there yet), driven through the main window's real actions under Xvfb.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/paths.h>

#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "commands/callbacks.h"
#include "core/dataopen.h"
#include "core/editdlg.h"
#include "core/varlist.h"
#include "core/vemzo.h"
#include "tests/support/test_support.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

namespace {

// Each row is a lookup on the exact spelling: "ols" gives CMD_OLS, while "OLS" gives 0. The 0 rows
// keep a core command word such as "logit", which needs no Model-menu code, from being taken for
// an estimator, and hold the empty and null names to the same answer.
TEST(ActionCodes, ModelMenuNamesGiveTheirEstimatorCodes) {
  const struct {
    const char *name;
    int code;
  } cases[] = {
      {"ols", CMD_OLS},
      {"tsls", CMD_TSLS},
      {"midasreg", CMD_MIDASREG},
      {"quantreg", CMD_QUANTREG},
      {"PANEL_WLS", 249},
      {"PANEL_B", 256},
      {"ALAGSEL", 244},
      {"VLAGSEL", 245},
      {"blogit", 75},
      {"ologit", 266},
      {"mlogit", 267},
      {"bprobit", 107},
      {"oprobit", 268},
      {"reprobit", 269},
      {"iv-liml", 270},
      {"iv-gmm", 271},
      {"countmod", 273},
      {"pelka", 274},
      {"FE_LOGISTIC", 250},
      // core words that are not Model-menu estimators, and no word at all
      {"logit", 0},
      {"summary", 0},
      {"OLS", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(model_action_code(c.name), c.code) << (c.name ? c.name : "(null)");
  }
}

// A row fixes all four results of one lookup, because names can share a target and still differ in
// code or kind: "MultiXY" and "MultiTS" both end in do_multi_plots but give 119 with
// SEL_SELECTION_DIALOG and 253 with SEL_SIMPLE.
TEST(ActionCodes, SelectorTableGivesCodeKindTitleAndTarget) {
  const struct {
    const char *name;
    int code;
    SelectorKind kind;
    const char *title;
    const char *target;
  } cases[] = {
      {"coint2", 18, SEL_SELECTION_DIALOG, "vemzo: cointegration test", "do_coint"},
      {"vecm", 141, SEL_SELECTION_DIALOG, "vemzo: VECM", "do_vector_model"},
      {"ALAGSEL", 244, SEL_SELECTION_DIALOG, "vemzo: ARIMA lag selection", "do_model"},
      {"omit", 94, SEL_SIMPLE_FOR_VIEWER, "vemzo: model tests", "do_add_omit"},
      {"VarOmit", 246, SEL_SIMPLE_FOR_VIEWER, "vemzo: model tests", "do_VAR_omit"},
      {"TSPlot", 166, SEL_SIMPLE, "vemzo: define graph", "do_graph_from_selector"},
      {"MultiXY", 119, SEL_SELECTION_DIALOG, "vemzo: define graph", "do_multi_plots"},
      {"MultiTS", 253, SEL_SIMPLE, "vemzo: define graph", "do_multi_plots"},
      {"GR_QQ", 111, SEL_SIMPLE, "vemzo: define graph", "do_qq_from_selector"},
      {"Fsummary", 174, SEL_SELECTION_DIALOG, "vemzo: factorized statistics",
       "do_factorized_command"},
      {"loess", 282, SEL_SELECTION_DIALOG, "vemzo: Loess", "do_nonparam_model"},
      {"nadarwat", 283, SEL_SELECTION_DIALOG, "vemzo: Nadaraya-Watson", "do_nonparam_model"},
  };
  for (const auto &c : cases) {
    SelectorAction sa;
    // The lookup must succeed before sa is read, so a failure here ends the test instead of
    // comparing fields that were not filled for this name.
    ASSERT_TRUE(selector_action_lookup(c.name, &sa)) << c.name;
    EXPECT_EQ(sa.code, c.code) << c.name;
    EXPECT_EQ(sa.kind, c.kind) << c.name;
    EXPECT_EQ(sa.title, c.title) << c.name;
    EXPECT_STREQ(sa.target, c.target) << c.name;
  }
  SelectorAction sa;
  // "ols" is known to model_action_code but has no selector entry, so the two lookups must stay
  // apart; a null name is likewise refused.
  EXPECT_FALSE(selector_action_lookup("ols", &sa));
  EXPECT_FALSE(selector_action_lookup(nullptr, &sa));
}

// The lookups treat an unknown name differently. fit_resid_code and model_stat_code fall back to a
// usable code, 56 and 37, while open_data_code gives 0 for a name that is not an open action;
// "SaveData" is 0 there and 318 from fsave_code.
TEST(ActionCodes, SaveAndOpenCodesFallBackAsTheMenusExpect) {
  EXPECT_EQ(fit_resid_code("yhat"), 57);
  EXPECT_EQ(fit_resid_code("uhat2"), 62);
  EXPECT_EQ(fit_resid_code("no-such"), 56);
  EXPECT_EQ(model_stat_code("HQC"), 47);
  EXPECT_EQ(model_stat_code("bundle"), 103);
  EXPECT_EQ(model_stat_code("no-such"), 37);
  EXPECT_EQ(open_data_code("OpenData"), 302);
  EXPECT_EQ(open_data_code("PcGiveDB"), 304);
  EXPECT_EQ(open_data_code("AddMarkers"), 308);
  EXPECT_EQ(open_data_code("SaveData"), 0);
  // "Save data as" renames the data (319), it does not write a copy (320)
  EXPECT_EQ(fsave_code("SaveDataAs"), 319);
  EXPECT_EQ(fsave_code("ExportData"), 163);
  EXPECT_EQ(fsave_code("SaveData"), 318);
}

// The two datasets sit on either side of the limit: with 5000 observations the prompt still
// mentions manual entry, with 5001 the second line of the prompt is gone.
TEST(ActionCodes, FormulaPromptOffersManualEntryOnlyUpTo5000Observations) {
  Dataset *small = create_new_dataset(2, 5000, 0);
  Dataset *big = create_new_dataset(2, 5001, 0);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  EditAction ea;
  ASSERT_TRUE(edit_action_lookup("GENR", small, 0, &ea));
  EXPECT_EQ(ea.code, 49);
  EXPECT_EQ(ea.title, "vemzo: add var");
  EXPECT_EQ(ea.info, "Enter formula for new variable\n(or just a name, to enter data manually)");
  EXPECT_EQ(ea.hook, EDIT_HOOK_NAME);
  ASSERT_TRUE(edit_action_lookup("GENR", big, 0, &ea));
  EXPECT_EQ(ea.info, "Enter formula for new variable");

  // The prompt names the active series, here series 1 under its new name, so the text must be
  // built from the dataset at each lookup and cannot be a fixed string.
  dataset_rename_series(small, 1, "income");
  ASSERT_TRUE(edit_action_lookup("VSETMISS", small, 1, &ea));
  EXPECT_EQ(ea.info, "Enter value to be read as \"missing\"\nfor the variable \"income\"");
  // an active series outside the dataset never reads past its names
  ASSERT_TRUE(edit_action_lookup("VSETMISS", small, 99, &ea));
  EXPECT_EQ(ea.info, "Enter value to be read as \"missing\"\nfor the variable \"\"");

  // These two entries have to work with a null dataset, since their prompts do not depend on the
  // data.
  ASSERT_TRUE(edit_action_lookup("system", nullptr, 0, &ea));
  EXPECT_EQ(ea.hook, EDIT_HOOK_TEXT);
  EXPECT_FALSE(ea.window_data);
  ASSERT_TRUE(edit_action_lookup("restrict", nullptr, 0, &ea));
  EXPECT_TRUE(ea.toplevel_parent);
  EXPECT_FALSE(edit_action_lookup("SampleRestrict", small, 0, &ea));
  EXPECT_FALSE(edit_action_lookup("kalman", small, 0, &ea));
  destroy_dataset(small);
  destroy_dataset(big);
}

// Series 1 is a plain series; 2..4 are a MIDAS group of frequency 3 whose
// members carry the periods given.
Dataset *midas_fixture(int freq, int p3, int p4) {
  // Five series numbered 0 to 4, which leaves 2, 3 and 4 for the group. Callers own the result and
  // must destroy it.
  Dataset *d = create_new_dataset(5, 10, 0);
  // The anchor flag and the frequency are set on series 2 alone, so the size of the group has to
  // come from its first member; series 3 and 4 carry only their periods.
  series_set_midas_anchor(d, 2, 1);
  series_set_midas_freq(d, 2, freq);
  series_set_midas_period(d, 2, 3);
  series_set_midas_period(d, 3, p3);
  series_set_midas_period(d, 4, p4);
  return d;
}

// Periods must count down by one from the anchor's 3, so 3, 2, 1 is a group and 3, 1, 2 is not.
// With frequency 5 the group would need series 2 to 6 while the dataset ends at 4. With frequency
// 1 the anchor is the whole group, and the zero periods of series 3 and 4 do not matter.
TEST(ActionCodes, MidasGroupsAreAcceptedOnlyWhenWholeAndInOrder) {
  const struct {
    const char *what;
    int freq, p3, p4;
    int found;
  } cases[] = {
      {"periods 2, 1 after the anchor", 3, 2, 1, 1},
      {"periods out of order", 3, 1, 2, 0},
      {"group runs past the last series", 5, 2, 1, 0},
      {"a one-member group", 1, 0, 0, 1},
  };
  for (const auto &c : cases) {
    Dataset *d = midas_fixture(c.freq, c.p3, c.p4);
    EXPECT_EQ(dataset_has_midas_data(d), c.found) << c.what;
    destroy_dataset(d);
  }
  Dataset *plain = create_new_dataset(4, 10, 0);
  EXPECT_EQ(dataset_has_midas_data(plain), 0);
  destroy_dataset(plain);
  EXPECT_EQ(dataset_has_midas_data(nullptr), 0);
}

// Choice 0 needs the system folder to be writable, choice 1 the personal one, and choice 2 is
// offered when at least one of them is. With neither, the count is 0 and no choice is left to ask
// about.
TEST(ActionCodes, PackageEditingOffersOnlyWritableStartFolders) {
  const struct {
    bool sys, personal;
    std::vector<int> offered;
  } cases[] = {
      {true, true, {0, 1, 2}},
      {true, false, {0, 2}},
      {false, true, {1, 2}},
      {false, false, {}},
  };
  for (const auto &c : cases) {
    int choices[3] = {-1, -1, -1};
    int n = vpk_start_choices(c.sys, c.personal, choices);
    // Only the first n entries are compared, in order, so the count and the choices are checked
    // together; an entry counted but not filled would show up as -1.
    EXPECT_EQ(std::vector<int>(choices, choices + n), c.offered) << c.sys << c.personal;
  }
}

// Tests here act on the real main window and its actions. The fixture has no TearDown, so a test
// that leaves a dialog or viewer open must destroy it itself, or the next search for a visible
// dialog may find the wrong one.
class MenuDispatch : public ::testing::Test {
protected:
  // A fatal failure inside a helper only leaves that helper, so the wrapper is needed to stop the
  // set-up when the window cannot be made.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(bring_up_main_window()); }

  static GtkAction *main_action(const char *name) {
    // The groups are searched in the UI manager's order and the first match wins. Both the list
    // and the action belong to GTK, so callers must neither free nor unref them.
    for (GList *l = gtk_ui_manager_get_action_groups(mdata->ui); l != nullptr; l = l->next) {
      GtkAction *a = gtk_action_group_get_action(GTK_ACTION_GROUP(l->data), name);
      if (a != nullptr) {
        return a;
      }
    }
    return nullptr;
  }

  // Activates the action (made sensitive: its sensitivity is not what is
  // tested here) and returns the box it showed.
  static SeenBox box_from(const char *name) {
    SeenBox box;
    GtkAction *a = main_action(name);
    EXPECT_NE(a, nullptr) << name;
    if (a == nullptr) {
      return box;
    }
    gtk_action_set_sensitive(a, TRUE);
    bool timed_out = false;
    // The answerer is set up before the action is activated, because a dialog that runs its own
    // main loop would keep gtk_action_activate from returning until something answers it.
    answer_next_box(box, &timed_out);
    gtk_action_activate(a);
    // The box may also come only after the activation has returned, so events run until it was
    // seen or the wait gave up. Both variables are captured by reference and must outlive this
    // wait.
    pump_until([&] { return box.seen || timed_out; });
    return box;
  }

  // Activates the action (made sensitive) and cancels the dialog it opens:
  // the kind of file chooser that was, or -1 when none came.
  static int chooser_kind_from(const char *name) {
    GtkAction *a = main_action(name);
    EXPECT_NE(a, nullptr) << name;
    if (a == nullptr) {
      return -1;
    }
    gtk_action_set_sensitive(a, TRUE);
    int kind = -1;
    // The cancel is given for whatever dialog comes, so a wrong one is closed too and leaves kind
    // at -1 instead of hanging the test.
    on_next_dialog([&](GtkWidget *dlg) {
      if (GTK_IS_FILE_CHOOSER(dlg)) {
        kind = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dlg));
      }
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
    });
    gtk_action_activate(a);
    // No events are pumped after the activation, so this relies on the chooser having run and been
    // cancelled inside gtk_action_activate.
    return kind;
  }
};

TEST_F(MenuDispatch, AnActionOfEachTableReachesItsTarget) {
  const struct {
    const char *action;
    const char *shown;
  } cases[] = {
      {"ALAGSEL", "(the series selector \"vemzo: ARIMA lag selection\") is not available yet"},
      // without series there is nothing to choose for an export
      {"ExportData", "No suitable data are available"},
      {"xcorrgm", "No suitable data are available"},
  };
  for (const auto &c : cases) {
    SeenBox box = box_from(c.action);
    ASSERT_TRUE(box.seen) << c.action;
    EXPECT_NE(box.text.find(c.shown), std::string::npos) << c.action << ": " << box.text;
    // the user reads what is missing, not the name of a function
    EXPECT_EQ(box.text.find("do_"), std::string::npos) << box.text;
  }
  // a file-open action reaches its chooser
  EXPECT_EQ(chooser_kind_from("PcGiveDB"), GTK_FILE_CHOOSER_ACTION_OPEN);
  // the entry dialogs whose OK functions exist open for typing
  const struct {
    const char *action;
    const char *title;
  } entries[] = {{"GENR", "vemzo: add var"}, {"GSETMISS", "vemzo: missing code"}};
  for (const auto &e : entries) {
    GtkAction *a = main_action(e.action);
    ASSERT_NE(a, nullptr) << e.action;
    gtk_action_set_sensitive(a, TRUE);
    gtk_action_activate(a);
    // An entry dialog does not block the activation, so the test waits for it. It is destroyed at
    // the end of each pass because the next wait looks at the same open_edit_dialog.
    ASSERT_TRUE(pump_until([] { return open_edit_dialog != nullptr; })) << e.action;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(open_edit_dialog)), e.title);
    gtk_widget_destroy(open_edit_dialog);
    pump_events();
  }
}

TEST_F(MenuDispatch, SaveDataStoresOverItsOwnFileAndOtherwiseAsksForAName) {
  std::string dir = make_test_dir("menu_save");
  std::string own = dir + "/own.vmd";
  Dataset *d = create_new_dataset(2, 3, 0);
  dataset_rename_series(d, 1, "v");
  ASSERT_EQ(write_data(own.c_str(), nullptr, d, 0, 0), 0);
  destroy_dataset(d);
  {
    // The answerer lives only for this block, so it covers questions asked while the file is
    // opened and cannot answer the choosers tested further down.
    DialogAnswerer yes(true, true);
    set_tryfile(own.c_str());
    ASSERT_EQ(do_open_data(nullptr, 0), 1);
  }
  // Over its own file: no chooser, the file is written again.
  ASSERT_EQ(g_remove(own.c_str()), 0);
  mark_dataset_as_modified();
  GtkAction *save = main_action("SaveData");
  ASSERT_NE(save, nullptr);
  gtk_action_set_sensitive(save, TRUE);
  gtk_action_activate(save);
  EXPECT_TRUE(g_file_test(own.c_str(), G_FILE_TEST_IS_REGULAR));
  EXPECT_FALSE(data_status & DATA_MODIFIED);

  // Data with no file of their own, "Save data as", and the script chooser:
  // each opens its chooser.
  const struct {
    const char *action;
    bool drop_file;
    GtkFileChooserAction kind;
  } cases[] = {{"SaveData", true, GTK_FILE_CHOOSER_ACTION_SAVE},
               {"SaveDataAs", false, GTK_FILE_CHOOSER_ACTION_SAVE},
               {"OpenScript", false, GTK_FILE_CHOOSER_ACTION_OPEN}};
  for (const auto &c : cases) {
    if (c.drop_file) {
      // An empty datafile is what makes the data count as having no file of their own, so the same
      // "SaveData" action that wrote silently above must now ask for a name.
      datafile[0] = '\0';
    }
    EXPECT_EQ(chooser_kind_from(c.action), c.kind) << c.action;
  }
}

TEST_F(MenuDispatch, MidasModelWithoutMidasDataWarnsAndOffersHelp) {
  ASSERT_EQ(dataset_has_midas_data(dataset), 0);
  GtkAction *a = main_action("midasreg");
  ASSERT_NE(a, nullptr);
  gtk_action_set_sensitive(a, TRUE);
  gtk_action_activate(a);
  GtkWidget *dlg = nullptr;
  // The warning is not modal, so the activation returns while it is still showing; the lambda
  // stores the dialog in dlg for the checks that follow.
  ASSERT_TRUE(pump_until([&] { return (dlg = find_visible_dialog()) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg)), "vemzo: warning");
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dlg)));
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dlg))), mdata->window);
  // g_object_get hands back a copy of the string, which is why it is freed below.
  char *text = nullptr;
  g_object_get(dlg, "text", &text, nullptr);
  EXPECT_STREQ(text, "No MIDAS data were found in the current dataset");
  g_free(text);
  take_screenshot("midas_warning");

  // Help closes the warning and goes on to the help it names.
  GtkWidget *help = gtk_dialog_get_widget_for_response(GTK_DIALOG(dlg), GTK_RESPONSE_HELP);
  ASSERT_NE(help, nullptr);
  // The weak pointer makes GObject set dlg to null when the dialog is finalized, so the check
  // after the click proves the warning is gone without touching freed memory.
  g_object_add_weak_pointer(G_OBJECT(dlg), reinterpret_cast<gpointer *>(&dlg));
  gtk_button_clicked(GTK_BUTTON(help));
  pump_events();
  EXPECT_EQ(dlg, nullptr);
  ViewerWindow *topic = help_window_for_role(ROLE_GUI_HELP);
  ASSERT_NE(topic, nullptr);
  // The help window keeps its topic in active_var, so this tells the right topic from a help
  // window opened just anywhere.
  EXPECT_EQ(topic->active_var, 294);
  vemzo_viewer_destroy(topic);
}

TEST_F(MenuDispatch, OpenAndAppendDataRunTheDataChooser) {
  for (const char *name : {"OpenData", "AppendData"}) {
    // The series count is taken before each chooser, since the dataset may hold data left by an
    // earlier test.
    int before = dataset->series_count;
    EXPECT_EQ(chooser_kind_from(name), GTK_FILE_CHOOSER_ACTION_OPEN) << name;
    // cancelled: nothing was opened
    EXPECT_EQ(dataset->series_count, before) << name;
  }
}

TEST_F(MenuDispatch, PackageEditingAsksWhereToStart) {
  // The folder has to exist for the personal choice to be offered. The name is appended directly,
  // so vemzo_dotdir() must end with a separator.
  std::string personal = std::string(vemzo_dotdir()) + "functions";
  ASSERT_EQ(g_mkdir_with_parents(personal.c_str(), 0700), 0);
  GtkAction *a = main_action("EditVpk");
  ASSERT_NE(a, nullptr);
  gtk_action_set_sensitive(a, TRUE);

  bool timed_out = false;
  SeenBox box;
  on_next_dialog(
      [&](GtkWidget *dlg) {
        GtkWidget *choice = find_button(dlg, "personal vpk directory");
        ASSERT_NE(choice, nullptr);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(choice), TRUE);
        // The second answerer is set up only now, just before OK is clicked: any earlier and it
        // could take the choice dialog itself for the box it waits for.
        answer_next_box(box, &timed_out);
        gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
      },
      &timed_out);
  gtk_action_activate(a);
  pump_until([&] { return box.seen || timed_out; });
  ASSERT_TRUE(box.seen);
  // the package editor behind the chooser is not there yet, and says so
  EXPECT_NE(box.text.find("not available yet"), std::string::npos) << box.text;

  // Cancel ends it: no chooser, no box.
  on_next_dialog([](GtkWidget *dlg) { close_by_frame(dlg); }, &timed_out);
  gtk_action_activate(a);
  // The flag stays false only if the choice dialog really appeared and was closed, so the empty
  // screen checked next is the result of cancelling and not of nothing having opened.
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(find_visible_dialog(), nullptr);
}

TEST_F(MenuDispatch, UnknownNamesAreReportedNotIgnored) {
  // This action belongs to no action group, so it reaches the callbacks only by the direct calls
  // below. The test owns it and releases it at the end.
  GtkAction *bogus = gtk_action_new("NoSuchAction", "No such action", nullptr, nullptr);
  SeenBox box;
  bool timed_out = false;
  answer_next_box(box, &timed_out);
  call_selector(bogus, nullptr);
  pump_until([&] { return box.seen || timed_out; });
  ASSERT_TRUE(box.seen);
  EXPECT_EQ(box.text, "call_selector: code was not recognized");
  EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);

  StderrCapture cap;
  // This callback reports an unknown name on standard error and shows no box, unlike call_selector
  // above, so the output is captured around the call and no dialog may be visible afterwards.
  vemzo_callback(bogus, nullptr);
  std::string err = cap.finish();
  EXPECT_NE(err.find("vemzo_callback: unrecognized action 'NoSuchAction'\n"), std::string::npos)
      << err;
  EXPECT_EQ(find_visible_dialog(), nullptr);

  // a code with no save handler says so
  SeenBox sorry;
  answer_next_box(sorry, &timed_out);
  file_save(nullptr, 999);
  pump_until([&] { return sorry.seen || timed_out; });
  EXPECT_EQ(sorry.text, "Sorry, this item not yet implemented!");
  g_object_unref(bogus);
}

} // namespace
