// The quit check of the main window, driven through the real questions, save
// prompts and file choosers: what is asked, in which order, and when the
// program stays open.
#include <deque>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>

#include "commands/cmdstack.h"
#include "core/dataopen.h"
#include "core/dialogs.h"
#include "core/dlgutils.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"

namespace {

// One thing the user meets while the check runs.
struct Step {
  enum Kind { ANSWER, SAVE_AS, CANCEL_CHOOSER, CLOSE_BOX, CLOSE_FRAME } kind;
  std::string expect; // part of the text (questions, boxes) the dialog shows
  std::string button; // ANSWER: "gtk-yes", "gtk-no" or "gtk-cancel"
  std::string name;   // SAVE_AS: the file name typed (in the case's folder)
};

Step answer(const std::string &text, const char *button) {
  return {Step::ANSWER, text, button, ""};
}

const char *const DATA_Q = "Do you want to save changes you have\nmade to the current data set?";
const char *const SESSION_Q = "Do you want to save this vemzo session?";
const char *const COMMANDS_Q = "Save a record of the commands you executed?";

// The text a dialog shows: a message box's text, else its labels.
std::string dialog_text(GtkWidget *dlg) {
  if (GTK_IS_MESSAGE_DIALOG(dlg)) {
    return message_dialog_text(dlg);
  }
  std::string t;
  collect_label_text(dlg, &t);
  return t;
}

// Meets every dialog that appears while it lives with the next scripted
// step; a dialog nobody expected, or one that does not show what its step
// expects, is noted and dismissed, so that a wrong path fails and never hangs.
struct ScriptedUser {
  std::deque<Step> steps;
  std::string dir;
  std::vector<std::string> faults;
  guint source = 0;

  ScriptedUser(std::vector<Step> s, std::string folder)
      : steps(s.begin(), s.end()), dir(std::move(folder)) {
    source = g_timeout_add(20, tick, this);
  }
  ~ScriptedUser() { g_source_remove(source); }

  static void dismiss(GtkWidget *dlg) {
    if (GTK_IS_FILE_CHOOSER(dlg)) {
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
    } else if (!click_response(dlg, GTK_RESPONSE_CLOSE)) {
      GtkWidget *b = find_button(dlg, "gtk-cancel");
      if (b != nullptr) {
        gtk_button_clicked(GTK_BUTTON(b));
      } else {
        gtk_widget_destroy(dlg);
      }
    }
  }

  static gboolean tick(gpointer p) {
    auto *u = static_cast<ScriptedUser *>(p);
    GtkWidget *dlg = next_unmet_dialog("met");
    if (dlg == nullptr) {
      return G_SOURCE_CONTINUE;
    }
    bool chooser = GTK_IS_FILE_CHOOSER(dlg);
    std::string text = chooser ? "(file chooser)" : dialog_text(dlg);
    if (u->steps.empty()) {
      u->faults.push_back("unexpected: " + text);
      dismiss(dlg);
      return G_SOURCE_CONTINUE;
    }
    Step s = u->steps.front();
    u->steps.pop_front();
    bool wants_chooser = s.kind == Step::SAVE_AS || s.kind == Step::CANCEL_CHOOSER;
    if (chooser != wants_chooser || (!chooser && text.find(s.expect) == std::string::npos)) {
      u->faults.push_back("expected \"" + s.expect + "\", met: " + text);
      dismiss(dlg);
      return G_SOURCE_CONTINUE;
    }
    if (s.kind == Step::SAVE_AS) {
      GtkFileChooser *fc = GTK_FILE_CHOOSER(dlg);
      gtk_file_chooser_set_current_folder(fc, u->dir.c_str());
      gtk_file_chooser_set_current_name(fc, s.name.c_str());
      settle_chooser(fc, u->dir + "/" + s.name);
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_ACCEPT);
    } else if (s.kind == Step::CANCEL_CHOOSER) {
      gtk_dialog_response(GTK_DIALOG(dlg), GTK_RESPONSE_CANCEL);
    } else if (s.kind == Step::CLOSE_BOX) {
      dismiss(dlg);
    } else if (s.kind == Step::CLOSE_FRAME) {
      close_by_frame(dlg);
    } else {
      GtkWidget *b = find_button(dlg, s.button);
      if (b == nullptr) {
        u->faults.push_back("no " + s.button + " button in: " + text);
        dismiss(dlg);
      } else {
        gtk_button_clicked(GTK_BUTTON(b));
      }
    }
    return G_SOURCE_CONTINUE;
  }
};

enum Pending { DATA = 1, COMMANDS = 2, SESSION = 4 };

class ExitCheck : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    close_session(0);
    set_session_prompt(1);
  }
  void TearDown() override {
    close_session(0);
    set_session_prompt(1);
  }

  // Loaded data (series x = 1, 2, 3) with the pending changes the case
  // names; the configuration file removed, so that a write shows.
  static void prepare(int pending) {
    Dataset *d = create_new_dataset(2, 3, 0);
    dataset_rename_series(d, 1, "x");
    for (int t = 0; t < 3; t++) {
      d->values[1][t] = t + 1;
    }
    dataset_take_over(dataset, d);
    destroy_dataset(d);
    data_status = DATA_LOADED | DATA_NOT_FROM_FILE;
    if (pending & DATA) {
      data_status |= DATA_MODIFIED;
    }
    if (pending & COMMANDS) {
      add_command_to_stack("series y = x^2", 0);
    }
    if (pending & SESSION) {
      mark_session_changed();
    }
    g_remove(get_rcfile());
  }
};

TEST_F(ExitCheck, TheDecisionTableThroughTheRealQuestions) {
  struct Case {
    const char *what;
    int pending;
    int prompt; // the session-prompt setting
    std::vector<Step> steps;
    bool stays;
    bool still_modified; // the data after the check
    const char *written; // the file the user saved, or ""
  };
  const Case cases[] = {
      {"nothing unsaved", 0, 1, {}, false, false, ""},
      {"data: cancel", DATA, 1, {answer(DATA_Q, "gtk-cancel")}, true, true, ""},
      {"data: closed by its frame", DATA, 1, {{Step::CLOSE_FRAME, DATA_Q, "", ""}}, true, true, ""},
      {"data: no", DATA, 1, {answer(DATA_Q, "gtk-no")}, false, true, ""},
      {"data: yes, saved",
       DATA,
       1,
       {answer(DATA_Q, "gtk-yes"), {Step::SAVE_AS, "", "", "kept"}},
       false,
       false,
       "kept.vmd"},
      {"data: yes, chooser cancelled",
       DATA,
       1,
       {answer(DATA_Q, "gtk-yes"), {Step::CANCEL_CHOOSER, "", "", ""}},
       true,
       true,
       ""},
      {"log: cancel", COMMANDS, 1, {answer(COMMANDS_Q, "gtk-cancel")}, true, false, ""},
      {"log: no", COMMANDS, 1, {answer(COMMANDS_Q, "gtk-no")}, false, false, ""},
      {"log: yes, saved",
       COMMANDS,
       1,
       {answer(COMMANDS_Q, "gtk-yes"), {Step::SAVE_AS, "", "", "record.inp"}},
       false,
       false,
       "record.inp"},
      // the record was offered and its chooser cancelled: the program ends
      {"log: yes, chooser cancelled",
       COMMANDS,
       1,
       {answer(COMMANDS_Q, "gtk-yes"), {Step::CANCEL_CHOOSER, "", "", ""}},
       false,
       false,
       ""},
      {"log then data, in that order",
       COMMANDS | DATA,
       1,
       {answer(COMMANDS_Q, "gtk-no"), answer(DATA_Q, "gtk-cancel")},
       true,
       true,
       ""},
      // the session is asked about instead of the record
      {"session: no, then the data",
       SESSION | COMMANDS | DATA,
       1,
       {answer(SESSION_Q, "gtk-no"), answer(DATA_Q, "gtk-no")},
       false,
       true,
       ""},
      {"session: cancel", SESSION, 1, {answer(SESSION_Q, "gtk-cancel")}, true, false, ""},
      // Yes saves the session through the chooser, and then the program ends
      {"session: yes, saved",
       SESSION,
       1,
       {answer(SESSION_Q, "gtk-yes"), {Step::SAVE_AS, "", "", "kept.vemzo"}},
       false,
       false,
       ""},
      {"prompt off: session and log pass", SESSION | COMMANDS, 0, {}, false, false, ""},
      {"prompt off: only the data are asked about",
       SESSION | COMMANDS | DATA,
       0,
       {answer(DATA_Q, "gtk-no")},
       false,
       true,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    close_session(0);
    std::string dir = make_test_dir("exit");
    prepare(c.pending);
    set_session_prompt(c.prompt);
    gboolean stays;
    std::vector<std::string> faults;
    size_t left;
    {
      ScriptedUser user(c.steps, dir);
      stays = exit_check();
      pump_events();
      faults = user.faults;
      left = user.steps.size();
    }
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(left, 0u) << "questions not asked";
    EXPECT_EQ(stays != FALSE, c.stays);
    EXPECT_EQ((data_status & DATA_MODIFIED) != 0, c.still_modified);
    // only a check that lets the program end writes the configuration
    EXPECT_EQ(g_file_test(get_rcfile(), G_FILE_TEST_EXISTS) != FALSE, !c.stays);
    if (*c.written != '\0') {
      std::string text;
      ASSERT_TRUE(read_text_file(dir + "/" + c.written, text));
      if (c.pending & COMMANDS) {
        EXPECT_NE(text.find("series y = x^2"), std::string::npos) << text;
      } else {
        Dataset *d = datainfo_new();
        ASSERT_EQ(
            vemzo_open_data_path((dir + "/" + c.written).c_str(), d, 0, nullptr, nullptr, nullptr),
            0);
        EXPECT_EQ(d->obs_count, 3);
        destroy_dataset(d);
      }
    }
  }
}

TEST_F(ExitCheck, AFailedSaveOfTheDataKeepsTheProgramOpen) {
  std::string dir = make_test_dir("exit_fail");
  // a folder stands where the data file would go: writing it fails
  ASSERT_EQ(g_mkdir(dir.c_str(), 0700) == 0 || g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR), true);
  ASSERT_EQ(g_mkdir((dir + "/taken.vmd").c_str(), 0700), 0);
  prepare(DATA);
  gboolean stays;
  std::vector<std::string> faults;
  {
    // Yes, the name, Yes to replacing, then whatever error the save reports
    ScriptedUser user({answer(DATA_Q, "gtk-yes"),
                       {Step::SAVE_AS, "", "", "taken"},
                       answer("already exists", "gtk-yes"),
                       {Step::CLOSE_BOX, "", "", ""}},
                      dir);
    stays = exit_check();
    pump_events();
    faults = user.faults;
  }
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_TRUE(stays);
  EXPECT_TRUE(data_status & DATA_MODIFIED);
}

TEST_F(ExitCheck, ASubSampleSavedWhileTheFullDataStayKeepsTheProgramOpen) {
  std::string dir = make_test_dir("exit_sub");
  prepare(DATA);
  dataset->sample_first = 1;
  gboolean stays;
  std::vector<std::string> faults;
  {
    ScriptedUser user({answer(DATA_Q, "gtk-yes"),
                       {Step::SAVE_AS, "", "", "part"},
                       answer("Would you like to restore the full range?", "gtk-no"),
                       answer("switch to the reduced version", "gtk-no")},
                      dir);
    stays = exit_check();
    pump_events();
    faults = user.faults;
  }
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_TRUE(g_file_test((dir + "/part.vmd").c_str(), G_FILE_TEST_EXISTS));
  // the full data in use are in no file: they stay modified, the program open
  EXPECT_TRUE(stays);
  EXPECT_TRUE(data_status & DATA_MODIFIED);
  dataset->sample_first = 0;
}

TEST_F(ExitCheck, ABlockingDialogIsRaisedAndNothingIsAsked) {
  prepare(DATA);
  GtkWidget *dlg = vemzo_dialog_new("blocking", nullptr, DLG_BLOCKING);
  // the test's own dialog is not a question the check asks
  g_object_set_data(G_OBJECT(dlg), "met", GINT_TO_POINTER(1));
  gboolean stays = TRUE;
  std::vector<std::string> faults;
  // The check runs while the blocking dialog's own loop runs.
  g_timeout_add(
      100,
      [](gpointer p) -> gboolean {
        auto *args = static_cast<std::pair<gboolean *, GtkWidget *> *>(p);
        ScriptedUser user({}, "");
        *args->first = exit_check();
        pump_events();
        EXPECT_TRUE(user.faults.empty()) << user.faults.front();
        gtk_widget_destroy(args->second);
        delete args;
        return G_SOURCE_REMOVE;
      },
      new std::pair<gboolean *, GtkWidget *>(&stays, dlg));
  gtk_widget_show_all(dlg);
  EXPECT_TRUE(stays);
  EXPECT_FALSE(g_file_test(get_rcfile(), G_FILE_TEST_EXISTS));
}

TEST_F(ExitCheck, TheSavePromptsCheckButtonSetsThePromptSetting) {
  for (int session : {1, 0}) {
    set_session_prompt(1);
    std::string title, text;
    bool active = false;
    g_timeout_add(
        20,
        [](gpointer p) -> gboolean {
          auto *out = static_cast<std::tuple<std::string *, std::string *, bool *> *>(p);
          GtkWidget *dlg = find_visible_dialog();
          if (dlg == nullptr) {
            return G_SOURCE_CONTINUE;
          }
          *std::get<0>(*out) = gtk_window_get_title(GTK_WINDOW(dlg));
          pump_events();
          take_screenshot("exit-save-prompt");
          collect_label_text(dlg, std::get<1>(*out));
          GtkWidget *check = find_button(dlg, "Always prompt if there are unsaved changes");
          if (check != nullptr) {
            *std::get<2>(*out) = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check));
            gtk_button_clicked(GTK_BUTTON(check));
          }
          gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-no")));
          delete out;
          return G_SOURCE_REMOVE;
        },
        new std::tuple<std::string *, std::string *, bool *>(&title, &text, &active));
    EXPECT_EQ(save_session_prompt(session), ANSWER_NO);
    EXPECT_EQ(title, session ? "vemzo: save session" : "vemzo: save commands");
    EXPECT_NE(text.find(session ? SESSION_Q : COMMANDS_Q), std::string::npos) << text;
    EXPECT_TRUE(active);
    EXPECT_EQ(session_prompt_on(), 0);
  }
}

} // namespace
