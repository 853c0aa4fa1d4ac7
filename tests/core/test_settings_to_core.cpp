// What the settings hand to the core library (every path, the robust
// variants, the language), a core-side program path brought back into the
// settings, the script-output policy with its window, the language of the
// locale and the language chooser, and the Help button of questions.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/corepaths.h>
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/lang.h>
#include <vemzo/libvemzo.h>
#include <vemzo/print.h>

#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "core/vemzowin32.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"
#include "windows/helpsys.h"
#include "windows/viewers.h"

namespace {

// Checks what passes between the GUI's settings and the core library, in both directions. Most
// fixture tests that load settings write a user file, let read_win32_config take it in and then
// ask the core's own getters; sync_path_from_lib covers the way back. Settings, paths, language
// and working folder belong to the whole process, so the fixture resets them before and after each
// test. Where a call opens a dialog, its answer has to be arranged beforehand, because the call
// waits for it. The last two tests do without the fixture: one reads the log of the built program,
// the other runs a script against the main window.
class ToCore : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    setenv("VEMZO_SYSTEM_RC", "", 1);
    rc_vars_reset();
    saved_workdir = vemzo_workdir();
    // A copy is needed because later changes to the environment may invalidate the string from
    // g_getenv. g_strdup passes null through, which keeps "not set" apart from "set but empty".
    old_language = g_strdup(g_getenv("LANGUAGE"));
  }
  void TearDown() override {
    unsetenv("VEMZO_SYSTEM_RC");
    rc_vars_reset();
    libset_restore_defaults();
    force_language(0);
    // This comes after force_language(0) because choosing a language can rewrite LANGUAGE; one
    // test below sees it become "en". A variable that was not set is removed again instead of
    // being left empty.
    if (old_language != nullptr) {
      g_setenv("LANGUAGE", old_language, TRUE);
    } else {
      g_unsetenv("LANGUAGE");
    }
    g_free(old_language);
    vemzo_set_workdir(saved_workdir.c_str());
    // Zeroed paths replace those a test handed over, so program locations from one test do not
    // remain in the core for the next.
    CorePaths none{};
    vemzo_set_paths(&none);
    vemzo_error_clear();
  }
  // Creates the settings folder first; g_mkdir_with_parents also succeeds when it already exists.
  // A failed ASSERT in here returns from this helper only, so the calling test goes on and usually
  // fails at its own next check.
  static void write_user_file(const std::string &text) {
    std::string f = get_rcfile();
    char *dir = g_path_get_dirname(f.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    ASSERT_TRUE(write_text_file(f, text));
  }
  std::string saved_workdir;
  // Owned copy, null when LANGUAGE was not set; TearDown frees it.
  char *old_language = nullptr;
};

} // namespace

TEST_F(ToCore, EveryProgramPathAndTheTimeSeriesVariantReachTheCore) {
  write_user_file("Rbin = /opt/R/bin/R\n"
                  "Rlib = /opt/R/lib/libR.so\n"
                  "ox = /opt/ox/oxl\n"
                  "octave = /opt/octave/octave-cli\n"
                  "stata = /opt/stata/stata-mp\n"
                  "python = /opt/py/python3\n"
                  "julia = /opt/julia/julia\n"
                  "x12a = /opt/x13/x13as\n"
                  "tramo = /opt/tramo/tramo\n"
                  "mpiexec = /opt/mpi/mpiexec\n"
                  "mpi_hosts = /opt/mpi/hosts\n"
                  "Png_font = Serif 10\n"
                  "HC_xsect = HC0\n"
                  "HC_tseri = HC3\n"
                  "HC_panel = PCSE\n"
                  "HC_garch = BW\n");
  // This one call both parses the file and hands the values on: no other step lies between it and
  // the core's getters below.
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_STREQ(vemzo_rbin_path(), "/opt/R/bin/R");
  EXPECT_STREQ(vemzo_rlib_path(), "/opt/R/lib/libR.so");
  EXPECT_STREQ(vemzo_oxl_path(), "/opt/ox/oxl");
  EXPECT_STREQ(vemzo_octave_path(), "/opt/octave/octave-cli");
  EXPECT_STREQ(vemzo_stata_path(), "/opt/stata/stata-mp");
  EXPECT_STREQ(vemzo_python_path(), "/opt/py/python3");
  EXPECT_STREQ(vemzo_julia_path(), "/opt/julia/julia");
  EXPECT_STREQ(vemzo_x12_arima(), "/opt/x13/x13as");
  EXPECT_STREQ(vemzo_tramo(), "/opt/tramo/tramo");
  EXPECT_STREQ(vemzo_mpiexec_path(), "/opt/mpi/mpiexec");
  EXPECT_STREQ(vemzo_mpi_hosts(), "/opt/mpi/hosts");
  EXPECT_STREQ(vemzo_png_font(), "Serif 10");

  // the cross-section and time-series variants stay apart
  EXPECT_EQ(libset_get_int(LIBSET_HC_VERSION), 0);
  // The names arrive as numbers in separate core settings: HC0 as 0 and HC3 as 3, while PCSE
  // becomes 1 and BW becomes 5. If both HC lines landed in one setting, one of these two checks
  // would fail.
  EXPECT_EQ(libset_get_int(LIBSET_HC_TSERIES), 3);
  EXPECT_EQ(libset_get_bool(LIBSET_FORCE_HC), 1);
  EXPECT_EQ(libset_get_int(LIBSET_PANEL_ROBUST), 1);
  EXPECT_EQ(libset_get_int(LIBSET_GARCH_VCV), 5);
  Dataset *saved = dataset;
  // Both datasets have the same size, 2 by 12. Only this one gets a time structure (frequency 4,
  // starting at 2000:1), so that structure alone decides between HC3 and HC0.
  Dataset *ts = create_new_dataset(2, 12, 0);
  ASSERT_EQ(simple_set_obs(ts, 4, "2000:1", 0), 0);
  dataset = ts;
  EXPECT_STREQ(get_default_hc_string(1 /* ols */), "HC3");
  Dataset *xs = create_new_dataset(2, 12, 0);
  dataset = xs;
  EXPECT_STREQ(get_default_hc_string(1), "HC0");
  // The global pointer goes back before the two datasets are destroyed; otherwise it would refer
  // to freed memory.
  dataset = saved;
  destroy_dataset(ts);
  destroy_dataset(xs);
}

TEST_F(ToCore, EnglishLanguagePreferenceSelectsEnglishHelp) {
  write_user_file("langpref = English\n");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(vemzo_forced_language(), VEMZO_LANG_ENGLISH);
  EXPECT_STREQ(g_getenv("LANGUAGE"), "en");
  // English does two things: it forces the language and raises the flag for English help. Basque,
  // further down, forces its language but must leave the flag down.
  EXPECT_NE(update_paths_opt & VEMZO_PATHS_ENGLISH_HELP, 0);
  EXPECT_EQ(vemzo_help_in_english(), 1);

  // Starts over within the test, so that the English choice made above does not carry into the
  // Basque case.
  rc_vars_reset();
  force_language(0);
  write_user_file("langpref = Basque\n");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(vemzo_forced_language(), VEMZO_LANG_BASQUE);
  EXPECT_EQ(update_paths_opt & VEMZO_PATHS_ENGLISH_HELP, 0);
}

TEST_F(ToCore, ForcedEnglishHelpReachesTheCore) {
  CorePaths none{};
  vemzo_set_paths(&none);
  force_english_help();
  // The flag kept on the GUI side and the answer of the core are checked separately, since setting
  // the one does not prove that the other was told.
  EXPECT_NE(update_paths_opt & VEMZO_PATHS_ENGLISH_HELP, 0);
  EXPECT_EQ(vemzo_help_in_english(), 1);
}

TEST_F(ToCore, ProgramPathChangedInTheCoreComesBackIntoTheSettings) {
  write_user_file("tramo = /old/tramo\n");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  // Changes the core's copy only; the settings learn of it through sync_path_from_lib below.
  ASSERT_EQ(vemzo_set_program_path("tramo", "/new/place/tramo"), 0);
  SeenBox seen;
  bool timed_out = false;
  // Has to be arranged before the sync, which opens a message box and would otherwise wait for a
  // user.
  answer_next_box(seen, &timed_out);
  sync_path_from_lib("tramo");
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(seen.text, "This change will take effect when you restart vemzo");
  EXPECT_STREQ(paths.tramo, "/new/place/tramo");
  std::string rc;
  ASSERT_TRUE(read_text_file(get_rcfile(), rc));
  // The sync also writes the settings file, so the new path survives the restart that the message
  // speaks of.
  EXPECT_NE(rc.find("tramo = /new/place/tramo\n"), std::string::npos);

  StderrCapture cap;
  sync_path_from_lib("gnuplot");
  // A name the sync does not handle is reported on stderr and changes no setting, as the unchanged
  // tramo path shows.
  EXPECT_EQ(cap.finish(), "sync_path_from_lib: 'gnuplot' ??\n");
  EXPECT_STREQ(paths.tramo, "/new/place/tramo");
}

TEST_F(ToCore, OutputPolicyIsHandedOnWithItsWindow) {
  ViewerWindow *v = view_buffer(nullptr, 60, 300, nullptr, ROLE_SCRIPT_OUTPUT, nullptr);
  ASSERT_NE(v, nullptr);
  // Cleared first, so that the pointer found afterwards can only come from the policy call.
  script_out_viewer = nullptr;
  set_script_output_policy(2, v);
  EXPECT_EQ(get_script_output_policy(), 2);
  EXPECT_EQ(script_out_viewer, v);
  set_script_output_policy(3, nullptr);
  EXPECT_EQ(script_out_viewer, nullptr);
  set_script_output_policy(9, v); // stored as 1, the window still handed on
  EXPECT_EQ(get_script_output_policy(), 1);
  EXPECT_EQ(script_out_viewer, v);
  // Closing the window must reset the global pointer, or later script output would go to a
  // destroyed viewer. From here on v may be gone too and is not used again.
  gtk_widget_destroy(v->window);
  pump_events();
  EXPECT_EQ(script_out_viewer, nullptr);
}

TEST_F(ToCore, WorkingDirectoryHookChangesTheFolderOrReportsWhy) {
  std::string dir = make_test_dir("wd_gui");
  EXPECT_EQ(gui_set_working_dir(dir.c_str()), 0);
  // The core reports the folder with a closing slash although it was given without one.
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_STREQ(paths.workdir, ""); // the setting itself stays
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  EXPECT_NE(gui_set_working_dir("/no/such/folder"), 0);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  // A refused folder leaves the previous one in force; the user learns the reason from the error
  // box.
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
}

TEST_F(ToCore, LanguageOfTheRecordedLocale) {
  struct Case {
    const char *locale;
    int id;
  } cases[] = {{"de_DE.UTF-8", 10}, {"eu_ES", 3}, {"en_GB.UTF-8", 1}, {"pt_BR.UTF-8", 15}, {"C", 0},
               {"POSIX", 0},        {"xx_XX", 0}, {nullptr, 0}};
  const char *old = get_recorded_locale();
  // The text is copied because recording another locale may replace the string behind old. The
  // separate flag lets the end of the test restore "none recorded" as null and not as an empty
  // name.
  std::string keep = old != nullptr ? old : "";
  bool had = old != nullptr;
  for (const Case &c : cases) {
    record_win32_locale(c.locale);
    // The encoding suffix is optional, as eu_ES shows. "C", "POSIX", an unknown language and no
    // locale at all share the result 0.
    EXPECT_EQ(win32_lang_id_from_locale(), c.id) << (c.locale ? c.locale : "(none)");
  }
  record_win32_locale(had ? keep.c_str() : nullptr);
}

TEST_F(ToCore, LanguageChooserListsTheCoresLanguages) {
  GtkWidget *c = lang_selector_combo("Basque", nullptr);
  // The combo box goes into no container, so the test takes over its floating reference; the later
  // unref then destroys it.
  g_object_ref_sink(c);
  GtkTreeModel *m = gtk_combo_box_get_model(GTK_COMBO_BOX(c));
  // Ids 0 to VEMZO_LANG_MAX fill one row each, so here the row number equals the language id.
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), VEMZO_LANG_MAX + 1);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(c)), VEMZO_LANG_BASQUE);
  g_object_unref(c);

  int idx = -1;
  c = lang_selector_combo("German", &idx);
  g_object_ref_sink(c);
  // With an index pointer the row for German is reported through it, and the combo box itself is
  // left without a selection.
  EXPECT_EQ(idx, 10);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(c)), -1); // the caller applies it
  g_object_unref(c);

  // without a name: the translated languages, the one in use chosen
  force_language(10);
  c = lang_selector_combo(nullptr, nullptr);
  g_object_ref_sink(c);
  m = gtk_combo_box_get_model(GTK_COMBO_BOX(c));
  // Ids 0 and 1 are left out and the list starts at id 2. Row numbers no longer equal ids, which
  // is why the selection is checked by its text.
  EXPECT_EQ(gtk_tree_model_iter_n_children(m, nullptr), VEMZO_LANG_MAX - 1);
  char *first = nullptr;
  GtkTreeIter it;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(m, &it));
  gtk_tree_model_get(m, &it, 0, &first, -1);
  EXPECT_STREQ(first, vemzo_lang_string_from_id(2));
  g_free(first);
  char *active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c));
  EXPECT_STREQ(active, "German");
  g_free(active);
  g_object_unref(c);
}

TEST_F(ToCore, QuestionWithHelpHasAWorkingHelpButton) {
  bool timed_out = false;
  bool had_help = false;
  int shown_topic = -1;
  // The function runs while yes_no_help_dialog is waiting, so it must also close the question. It
  // writes to the test's locals by reference, and these outlive the call.
  on_next_dialog(
      [&](GtkWidget *q) {
        GtkWidget *help = find_button(q, "gtk-help");
        had_help = help != nullptr;
        if (help != nullptr) {
          take_screenshot("question_with_help");
          // the GUI help opens at the question's topic
          gtk_button_clicked(GTK_BUTTON(help));
          // The help window is looked up by its role, and its active_var holds the topic on show.
          // It is destroyed here so that it does not stay open behind the question.
          ViewerWindow *h = help_window_for_role(ROLE_GUI_HELP);
          if (h != nullptr) {
            shown_topic = h->active_var;
            vemzo_viewer_destroy(h);
          }
        }
        // the question is still open after the help: answer it
        click_response(q, GTK_RESPONSE_ACCEPT);
      },
      &timed_out);
  // 309 is the help topic and has to reappear in shown_topic. The starting values false and -1
  // make the test fail if the function above never ran.
  int ret = yes_no_help_dialog("The dataset has no variable labels.\nAdd some from file now?", 309,
                               nullptr);
  ASSERT_FALSE(timed_out);
  ASSERT_TRUE(had_help);
  EXPECT_EQ(shown_topic, 309);
  EXPECT_EQ(ret, ANSWER_YES);

  // no help code, no Help button
  bool none = true;
  on_next_dialog(
      [&](GtkWidget *q) {
        none = find_button(q, "gtk-help") == nullptr;
        click_response(q, GTK_RESPONSE_NO);
      },
      &timed_out);
  EXPECT_EQ(yes_no_dialog(nullptr, "Proceed?", nullptr), ANSWER_NO);
  EXPECT_TRUE(none);
}

TEST(StartupHooks, RegisteredAfterTheConfigurationAndBeforeTheDataset) {
  ProgramRun run;
  // The variable makes the program quit by itself after 400 ms; --debug makes it log its steps to
  // stderr, where they are searched.
  ASSERT_TRUE(run_program({"env", "VEMZO_TEST_QUIT_AFTER_MS=400",
                           (std::string(VEMZO_TEST_BINDIR) + "/core/vemzo").c_str(), "--debug"},
                          run));
  ASSERT_EQ(run.status, 0) << run.err;
  size_t cfg = run.err.find("vemzo: configuration read\n");
  size_t hooks = run.err.find("vemzo: core library call-backs registered\n");
  size_t data = run.err.find("vemzo: dataset and working model allocated\n");
  // These checks are fatal and come first because npos is the largest size_t: a missing hooks line
  // would otherwise satisfy cfg < hooks.
  ASSERT_NE(cfg, std::string::npos) << run.err;
  ASSERT_NE(hooks, std::string::npos) << run.err;
  ASSERT_NE(data, std::string::npos) << run.err;
  EXPECT_LT(cfg, hooks);
  EXPECT_LT(hooks, data);
}

TEST(WorkdirHook, AScriptsSetWorkdirShowsInTheMainWindow) {
  ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
  libvemzo_init();
  // The main window is global and may already exist from an earlier test in the same process.
  if (mdata == nullptr) {
    ASSERT_EQ(vemzo_make_main_window(), 0);
  }
  std::string before = vemzo_workdir();
  // Connects the script command to the GUI: "set workdir" reaches gui_set_working_dir through this
  // hook, which is how the label and the error box come into play.
  set_workdir_callback(gui_set_working_dir);
  std::string dir = make_test_dir("script_wd");

  Dataset *d = datainfo_new();
  CommandRecord cmd{};
  vemzo_cmd_init(&cmd);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ExecState s{};
  vemzo_exec_state_init(&s, EXEC_SCRIPT, nullptr, &cmd, nullptr, prn);
  std::string script = "set workdir " + dir + "\n";
  ASSERT_EQ(execute_script_text(script.c_str(), "wd.inp", &s, d), 0) << vemzo_print_get_buffer(prn);
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  auto *wlabel = GTK_LABEL(g_object_get_data(G_OBJECT(mdata->window), "wlabel"));
  ASSERT_NE(wlabel, nullptr);
  EXPECT_NE(std::string(gtk_label_get_text(wlabel)).find(dir), std::string::npos)
      << gtk_label_get_text(wlabel);
  pump_events();
  take_screenshot("workdir_from_script");

  // a folder that cannot be used: the user is told, the script stops
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  // Runs with the same state and dataset as the successful script. The script reports failure, and
  // the folder set before stays in use.
  EXPECT_NE(execute_script_text("set workdir /no/such/folder\n", "wd.inp", &s, d), 0);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");

  // The state was given the addresses of cmd and prn, so it goes first and they follow.
  vemzo_exec_state_destroy(&s);
  vemzo_print_destroy(prn);
  vemzo_cmd_free(&cmd);
  destroy_dataset(d);
  // Removes the GUI's hook, so that later tests in this process do not run into it, then the old
  // folder is put back.
  vemzo_hooks_clear();
  vemzo_set_workdir(before.c_str());
}
