// Foreign-language code run from the GUI under Xvfb: a foreign block in a
// tolmo script window shows its program's output in the script output
// window and is ended by the Stop button; a Python editor's script runs by
// Python into "vemzo: script output", and a failing one shows its output and
// an error box.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <glib.h>
#include <gtk/gtk.h>

#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/libset.h>

#include "commands/cmdstack.h"
#include "commands/exec_callback.h"
#include "commands/library.h"
#include "commands/scripts.h"
#include "core/base_utils.h"
#include "core/filelists.h"
#include "core/settings.h"
#include "core/vemzo.h"
#include "tests/core/dialog_driver.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"
#include "tests/support/window_lookup.h"
#include "windows/viewers.h"

namespace {

// Opens small script files in editor windows, runs them through do_run_script() and reads the
// result from the output windows. Each test writes its script into the fixture's directory, views
// it under an editor role, and finds the output by window role. That role differs by path: tolmo
// scripts print to the script output window, Python editors to a print viewer. The fixture brings
// up the main window and library, and clears their global state after each test, because a stopped
// or failed script can leave some behind.
bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

class ForeignScripts : public ::testing::Test {
protected:
  void SetUp() override {
    if (!have_program("python3")) {
      GTEST_SKIP() << "Python 3 is needed";
    }
    // A fatal failure inside a helper ends only that helper; the wrapper makes it end SetUp too.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    free_command_stack();
    clear_file_lists();
    set_script_output_policy(1, nullptr);
    libset_set_bool(LIBSET_HALT_ON_ERR, 1);
    // The Stop test relies on GUI events being handled while do_run_script() is still running.
    set_show_activity_func(gui_show_activity);
    gui_exec_callback_init();
    dir_ = make_test_dir("foreign-gui");
  }
  void TearDown() override {
    close_all_windows();
    vemzo_functions_cleanup();
    // A script stopped midway may leave a loop half compiled or an if block open; both are reset
    // so that the next test's script starts at the top level.
    vemzo_abort_compiling_loop();
    vemzo_if_state_clear();
    vemzo_hooks_clear();
    free_command_stack();
    library_command_free();
    set_script_output_policy(1, nullptr);
    data_status = 0;
    pump_events();
  }
  std::string write_script(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(write_text_file(path, text));
    return path;
  }
  std::string dir_;
};

TEST_F(ForeignScripts, ABlockInAScriptWindowShowsItsOutput) {
  // With index running 1, 2, 3, x is 1.5, 2.5, 3.5 and the total is 7.5. The block's common
  // two-space indent has to go before Python will accept the code, while the nested print must
  // keep its deeper indent.
  std::string path = write_script("block.inp", "nulldata 3\n"
                                               "series x = index + 0.5\n"
                                               "foreign language=Python --send-data\n"
                                               "  total = sum(vemzodata['x'])\n"
                                               "  if total > 0:\n"
                                               "      print('python total', total)\n"
                                               "end foreign\n"
                                               "printf \"after the block\\n\"\n");
  ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  pump_events();
  do_run_script(nullptr, ed);
  ViewerWindow *outw = window_of_role(ROLE_SCRIPT_OUTPUT);
  ASSERT_NE(outw, nullptr);
  std::string t = window_text(outw);
  EXPECT_TRUE(contains(t, "python total 7.5")) << t;
  EXPECT_TRUE(contains(t, "after the block")) << t;
  // The program's output must land at its place in the script's output, before the text of the
  // command that follows the block.
  EXPECT_LT(t.find("python total"), t.find("after the block")) << t;
  EXPECT_EQ(widget_named(outw->window, "stop-button"), nullptr) << "the Stop bar stayed";
  // the finished window as the user sees it: let it repaint first
  gint64 until = g_get_monotonic_time() + 300000;
  pump_until([until] { return g_get_monotonic_time() > until; }, 1000);
  take_screenshot("foreign_block_output");
}

TEST_F(ForeignScripts, StopEndsAForeignProgramThatHangs) {
  // The sleep of 120 seconds is twice the 60 allowed below, so a run that merely waits for the
  // program to end fails the test.
  std::string path = write_script("hang.inp", "foreign language=Python\n"
                                              "  import time\n"
                                              "  time.sleep(120)\n"
                                              "end foreign\n"
                                              "printf \"finished\\n\"\n");
  ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
  ASSERT_NE(ed, nullptr);
  pump_events();
  // Stop is clicked half a second after the run's Stop button appears
  struct Clicker {
    bool clicked = false;
    gint64 seen = 0;
    static gboolean tick(gpointer p) {
      auto *c = static_cast<Clicker *>(p);
      // Looked up afresh on every tick, since the window and its button may not exist yet when the
      // timer starts.
      ViewerWindow *w = script_output_window();
      GtkWidget *stop = w != nullptr ? widget_named(w->window, "stop-button") : nullptr;
      if (!c->clicked && gui_script_running() && stop != nullptr) {
        if (c->seen == 0) {
          c->seen = g_get_monotonic_time();
        } else if (g_get_monotonic_time() - c->seen > 500000) {
          c->clicked = true;
          // The named widget is a container, and its child is the button to click.
          gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(stop))));
        }
      }
      // The timer keeps running after the click, so its ID is still valid when the test removes
      // it.
      return G_SOURCE_CONTINUE;
    }
  } clicker;
  guint id = g_timeout_add(50, Clicker::tick, &clicker);
  gint64 start = g_get_monotonic_time();
  do_run_script(nullptr, ed);
  // Removed before clicker goes out of scope, because the callback holds a pointer to this local.
  g_source_remove(id);
  bool clicked = clicker.clicked;
  ASSERT_TRUE(clicked);
  EXPECT_LT(g_get_monotonic_time() - start, 60 * G_USEC_PER_SEC);
  std::string t = window_text(window_of_role(ROLE_SCRIPT_OUTPUT));
  EXPECT_FALSE(contains(t, "finished")) << t;
}

TEST_F(ForeignScripts, APythonEditorRunsItsScript) {
  std::string path = write_script("p.py", "for i in range(3):\n    print('line', i)\n");
  ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_PYTHON_EDITOR);
  ASSERT_NE(ed, nullptr);
  pump_events();
  do_run_script(nullptr, ed);
  pump_events();
  ViewerWindow *outw = window_of_role(ROLE_PRINT);
  ASSERT_NE(outw, nullptr);
  EXPECT_TRUE(contains(window_text(outw), "line 0\nline 1\nline 2\n")) << window_text(outw);
  gchar *title = g_strdup(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(outw->window))));
  EXPECT_STREQ(title, "vemzo: script output");
  g_free(title);
  // Closes the first print viewer, so the lookup by role below finds the failing script's window
  // and not this one.
  close_all_windows();

  // a failure: its output is shown and an error box says what happened
  std::string bad = write_script("bad.py", "print('before the error')\nraise SystemExit(2)\n");
  ViewerWindow *ed2 = view_script(bad.c_str(), 1, ROLE_PYTHON_EDITOR);
  ASSERT_NE(ed2, nullptr);
  pump_events();
  // Must exist before the run so that it can answer the error box and record its text.
  DialogAnswerer boxes(true, true);
  do_run_script(nullptr, ed2);
  // The box may come after do_run_script() has returned, so events are pumped until a text is
  // recorded or the wait runs out.
  pump_until([&] { return !boxes.texts.empty(); }, 5000);
  ViewerWindow *outw2 = window_of_role(ROLE_PRINT);
  ASSERT_NE(outw2, nullptr);
  EXPECT_TRUE(contains(window_text(outw2), "before the error")) << window_text(outw2);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(contains(boxes.texts[0], "Python reported an error (exit status 2)"))
      << boxes.texts[0];
}

} // namespace
