// New script editors by role, and GNU R run with or without the dataset:
// the editors' files, templates and titles; R's batch output shown, a
// stand-in Rscript seeing exactly what was sent; R missing reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/calendar.h>
#include <vemzo/corepaths.h>
#include <vemzo/dataset.h>
#include <vemzo/foreign.h>
#include <vemzo/libvemzo.h>

#include "core/base_utils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "windows/textutil.h"
#include "windows/viewers.h"
#include "windows/winstack.h"

namespace {

class ScriptStarters : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(test_gtk_init()) << "no display: window tests must run under Xvfb";
    libvemzo_init();
    find_and_set_rc_var("tabedit", "false"); // editors in windows of their own
    scriptfile[0] = '\0';
  }
  void TearDown() override {
    if (dataset != saved_dataset) {
      destroy_dataset(dataset);
      dataset = saved_dataset;
    }
    data_status = saved_status;
    delete_vemzo_R_files();
    pump_events();
  }
  // A dataset in use with one series 1..n.
  void use_data(int n, int pd) {
    Dataset *d = create_new_dataset(2, n, 0);
    ASSERT_NE(d, nullptr);
    if (pd > 1) {
      ASSERT_EQ(simple_set_obs(d, pd, "2001:1", 0), 0);
    }
    for (int t = 0; t < n; t++) {
      d->values[1][t] = t + 1;
    }
    dataset = d;
    data_status = 1;
  }
  // An Rscript stand-in beside the configured R: prints the script it runs.
  std::string fake_rscript(void) {
    std::string bin = make_test_dir("rbin");
    std::string fake = bin + "/Rscript";
    EXPECT_TRUE(write_text_file(fake, "#!/bin/sh\necho 'R says hello'\ncat \"$2\"\n"));
    g_chmod(fake.c_str(), 0755);
    g_strlcpy(paths.rbinpath, (bin + "/R").c_str(), sizeof paths.rbinpath);
    vemzo_set_paths(&paths);
    return fake;
  }
  // The last open viewer of the role, or NULL.
  static ViewerWindow *find_viewer(int role) { return last_viewer_with_role(role); }
  std::string text_of(ViewerWindow *v) {
    char *t = textview_get_text(v->text);
    std::string s = t != nullptr ? t : "";
    g_free(t);
    return s;
  }

  Dataset *saved_dataset = dataset;
  int saved_status = data_status;
};

} // namespace

TEST_F(ScriptStarters, NewScriptsGetAPrivateTemporaryFileAndTheirRolesTemplate) {
  struct Case {
    int role;
    const char *buf;
    int want_role;
    const char *want_text;
    const char *want_title;
    bool changed;
  } cases[] = {
      {ROLE_SCRIPT_EDITOR, nullptr, ROLE_SCRIPT_EDITOR, "", "vemzo: untitled", false},
      {NEW_FUNCTION_ROLE, nullptr, ROLE_SCRIPT_EDITOR, "function \n\nend function\n",
       "vemzo: untitled", false},
      {ROLE_OX_EDITOR, nullptr, ROLE_OX_EDITOR, "#include <oxstd.h>\n\nmain()\n{\n\n}\n",
       "vemzo: edit Ox program", false},
      {ROLE_R_EDITOR, "x <- 1\n", ROLE_R_EDITOR, "x <- 1\n", "vemzo: edit R script", true},
  };
  for (const Case &c : cases) {
    ViewerWindow *v = do_new_script(c.role, c.buf, nullptr);
    ASSERT_NE(v, nullptr) << c.role;
    EXPECT_EQ(v->role, c.want_role);
    std::string fname = vwin_filename(v);
    EXPECT_TRUE(g_str_has_prefix(fname.c_str(), vemzo_dotdir())) << fname;
    EXPECT_NE(fname.find("script_tmp."), std::string::npos) << fname;
    struct stat st;
    ASSERT_EQ(g_stat(fname.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << fname; // a private temporary file
    std::string disk;
    ASSERT_TRUE(read_text_file(fname, disk));
    EXPECT_EQ(disk, c.want_text);
    EXPECT_EQ(text_of(v), c.want_text);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(v->window)), c.want_title);
    EXPECT_EQ((v->flags & VWIN_FLAG_CHANGED) != 0, c.changed) << c.role;
    bool native = c.role == ROLE_SCRIPT_EDITOR || c.role == NEW_FUNCTION_ROLE;
    EXPECT_EQ(std::string(scriptfile) == fname, native) << c.role;
    scriptfile[0] = '\0';
    // an unchanged temporary script goes with its window
    v->flags &= ~VWIN_FLAG_CHANGED;
    gtk_widget_destroy(v->window);
    pump_events();
    EXPECT_FALSE(g_file_test(fname.c_str(), G_FILE_TEST_EXISTS)) << fname;
  }
}

TEST_F(ScriptStarters, ANamedNewScriptIsWrittenOnlyWhenSaved) {
  std::string dir = make_test_dir("named_script");
  std::string name = dir + "/mine.inp";
  ViewerWindow *v = do_new_script(ROLE_SCRIPT_EDITOR, nullptr, name.c_str());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(vwin_filename(v)), name);
  EXPECT_EQ(std::string(scriptfile), name);
  EXPECT_FALSE(g_file_test(name.c_str(), G_FILE_TEST_EXISTS));
  take_screenshot("new_named_script");
  gtk_widget_destroy(v->window);
  pump_events();
  EXPECT_FALSE(g_file_test(name.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(ScriptStarters, ActionNamesPickTheEditorRole) {
  struct Case {
    const char *action;
    int role;
  } cases[] = {
      {"GnuplotScript", ROLE_GNUPLOT_EDITOR}, {"RScript", ROLE_R_EDITOR},
      {"OxScript", ROLE_OX_EDITOR},           {"OctaveScript", ROLE_OCTAVE_EDITOR},
      {"PyScript", ROLE_PYTHON_EDITOR},       {"StataScript", ROLE_STATA_EDITOR},
      {"JuliaScript", ROLE_JULIA_EDITOR},     {"DynareScript", ROLE_DYNARE_EDITOR},
      {"lpsolveScript", ROLE_LPSOLVE_EDITOR}, {"VemzoScript", ROLE_SCRIPT_EDITOR},
      {"NoSuchScript", ROLE_SCRIPT_EDITOR},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(new_script_role_for_action(c.action), c.role) << c.action;
  }
  // through the menu action itself
  GtkAction *a = gtk_action_new("PyScript", "Python", nullptr, nullptr);
  new_script_callback(a, nullptr);
  pump_events();
  ViewerWindow *found = find_viewer(ROLE_PYTHON_EDITOR);
  ASSERT_NE(found, nullptr);
  gtk_widget_destroy(found->window);
  g_object_unref(a);
}

TEST_F(ScriptStarters, RWithoutDataOnlyWarns) {
  dataset = datainfo_new();
  data_status = 0;
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  start_R(nullptr, TRUE, FALSE);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(seen.type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(seen.text, "Please open a data file first");
  EXPECT_FALSE(g_file_test(vemzo_R_profile_path(), G_FILE_TEST_EXISTS));
}

TEST_F(ScriptStarters, RInBatchShowsWhatRPrintedWithTheDataItWasSent) {
  fake_rscript();
  use_data(5, 1);
  start_R("print(mean(v1))", TRUE, FALSE);
  pump_events();
  ViewerWindow *out = find_viewer(ROLE_PRINT);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(out->window)), "vemzo: script output");
  std::string text = text_of(out);
  EXPECT_NE(text.find("R says hello"), std::string::npos) << text;
  EXPECT_NE(text.find("read.csv("), std::string::npos) << text;   // the data went along
  EXPECT_NE(text.find("row.names=1"), std::string::npos) << text; // undated: a data frame
  EXPECT_NE(text.find("print(mean(v1))"), std::string::npos) << text;
  take_screenshot("r_batch_output");
  gtk_widget_destroy(out->window);
}

TEST_F(ScriptStarters, QuarterlyDataAskHowToSendThem) {
  fake_rscript();
  use_data(8, 4);
  struct Case {
    int choice; // radio button to pick, -1 to cancel
    const char *want;
  } cases[] = {{0, "frequency=4"}, {1, "row.names=1"}, {-1, nullptr}};
  for (const Case &c : cases) {
    bool timed_out = false;
    std::string blurb_seen;
    on_next_dialog(
        [&](GtkWidget *d) {
          std::vector<GtkWidget *> buttons;
          dialog_driver_detail::collect_buttons(d, &buttons);
          std::vector<GtkWidget *> radios;
          for (GtkWidget *b : buttons) {
            if (GTK_IS_RADIO_BUTTON(b)) {
              radios.push_back(b);
            }
          }
          ASSERT_EQ(radios.size(), 2u);
          EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(radios[1])), "data frame");
          if (c.choice < 0) {
            close_by_frame(d);
            return;
          }
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[c.choice]), TRUE);
          gtk_button_clicked(GTK_BUTTON(find_button(d, "gtk-ok")));
        },
        &timed_out);
    delete_vemzo_R_files();
    start_R(nullptr, TRUE, FALSE);
    pump_events();
    ASSERT_FALSE(timed_out);
    ViewerWindow *out = find_viewer(ROLE_PRINT);
    if (c.want == nullptr) {
      EXPECT_EQ(out, nullptr); // cancelled: R never ran
      continue;
    }
    ASSERT_NE(out, nullptr) << c.choice;
    EXPECT_NE(text_of(out).find(c.want), std::string::npos) << text_of(out);
    gtk_widget_destroy(out->window);
    pump_events();
  }
}

TEST_F(ScriptStarters, InteractiveRThatCannotBeFoundIsAMissingProgram) {
  use_data(5, 1);
  std::string empty = make_test_dir("nopath");
  char *old_path = g_strdup(g_getenv("PATH"));
  g_setenv("PATH", empty.c_str(), TRUE);
  char old_cmd[sizeof Rcommand];
  g_strlcpy(old_cmd, Rcommand, sizeof old_cmd);
  g_strlcpy(Rcommand, "no-such-R-program", sizeof Rcommand);
  SeenBox seen;
  bool timed_out = false;
  answer_next_box(seen, &timed_out);
  start_R(nullptr, TRUE, TRUE);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_NE(seen.text.find("program missing"), std::string::npos) << seen.text;
  // the start-up file for R was written with the data
  std::string prof;
  ASSERT_TRUE(read_text_file(vemzo_R_profile_path(), prof));
  EXPECT_NE(prof.find("vemzodata <- read.csv("), std::string::npos) << prof;
  g_strlcpy(Rcommand, old_cmd, sizeof Rcommand);
  g_setenv("PATH", old_path, TRUE);
  g_free(old_path);
}
