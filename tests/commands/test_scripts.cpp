// Scripts run inside the GUI program under Xvfb with the real main window:
// from an editor with their output streaming into the script output window
// while the main loop stays live, stopped by the Stop button, refused while
// another runs, the output policies, the reader's edge cases (blank scripts,
// continuations, errors, open loops and blocks, progress lines), includes
// that would never end, the quiet run's close of its editor and the
// command log.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <vemzo/command.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/hooks.h>
#include <vemzo/libset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/print.h>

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
#include "windows/textutil.h"
#include "windows/viewers.h"

namespace {

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// Matches may overlap, because the search resumes one character after the last hit: "aa" is
// counted twice in "aaa". A needle that can't overlap itself, such as "step 200000", gives the
// plain number of occurrences.
int count_of(const std::string &hay, const std::string &needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) {
    n++;
  }
  return n;
}

// Calls fn from the main loop every period_ms while the test runs.
class Ticker {
public:
  // The timeout is added in the body, after fn_ has been set, and it fires only when something
  // iterates the main loop. A test that blocks without pumping events gets no ticks.
  Ticker(int period_ms, std::function<void()> fn) : fn_(std::move(fn)) {
    id_ = g_timeout_add(period_ms, tick, this);
  }
  // The source is still attached here because tick never asks GLib to drop it, so the id is valid.
  // Removing it also ends the use of the locals that fn_ captured by reference, which go out of
  // scope with the test.
  ~Ticker() { g_source_remove(id_); }
  // GLib holds the address of this object as the callback's data, so a copy would share an id that
  // both destructors then try to remove.
  Ticker(const Ticker &) = delete;
  Ticker &operator=(const Ticker &) = delete;

private:
  static gboolean tick(gpointer p) {
    static_cast<Ticker *>(p)->fn_();
    return G_SOURCE_CONTINUE;
  }
  std::function<void()> fn_;
  guint id_ = 0;
};

// Fixture that gives each test a main window, a scratch directory and known global state. Scripts
// run either from an editor through do_run_script, with output read from the window, or through
// run_text into prn_, with output read by out().
class Scripts : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure inside a helper only leaves the helper. The macro makes it end SetUp as
    // well, so the steps below don't run without a window.
    ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
    ASSERT_EQ(library_command_init(), 0);
    // The command stack, file lists, output policy and halt flag are global to the process and
    // outlive a test, so each is put into a known state before the script of the next test runs.
    free_command_stack();
    clear_file_lists();
    // With policy 1 a later run reuses the one output window and replaces its text, which is what
    // tests that look up a single output window after two runs rely on.
    set_script_output_policy(1, nullptr);
    // One test switches halting off and TearDown does not put it back, so it has to be switched on
    // again here.
    libset_set_bool(LIBSET_HALT_ON_ERR, 1);
    // the program's start-up hooks: events run during long work, commands call back
    set_show_activity_func(gui_show_activity);
    gui_exec_callback_init();
    dir_ = make_test_dir("scripts");
  }
  // Tests may end, through a failed ASSERT, with a loop being compiled, an if block open or
  // windows still up. Everything is closed and reset here whatever the test did, and the last pump
  // handles events that the closing queued.
  void TearDown() override {
    close_all_windows();
    vemzo_functions_cleanup();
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
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. A
    // failed write is recorded as a failure, but the path is still returned and the test goes on.
    EXPECT_TRUE(write_text_file(path, text));
    return path;
  }

  // A script editor on a saved file, as File > Open script makes it.
  ViewerWindow *editor_on(const std::string &path) {
    ViewerWindow *ed = view_script(path.c_str(), 1, ROLE_SCRIPT_EDITOR);
    pump_events();
    return ed;
  }

  // Runs text through execute_script into a buffer; out() has what it wrote.
  int run_text(const std::string &text, int mode = EXEC_SCRIPT) {
    vemzo_print_destroy(prn_);
    prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
    int err = execute_script(nullptr, text.c_str(), prn_, mode, mdata->window);
    pump_events();
    return err;
  }
  // The text is copied into a string, so the result stays good after the next run_text destroys
  // the buffer.
  std::string out() {
    const char *t = prn_ != nullptr ? vemzo_print_get_buffer(prn_) : nullptr;
    return t != nullptr ? t : "";
  }
  // GoogleTest destroys the fixture after TearDown, so out() can still be read in the whole test
  // body and during tear-down.
  ~Scripts() override { vemzo_print_destroy(prn_); }

  std::string dir_;
  PrintBuffer *prn_ = nullptr;
};

// The Stop button of the window now receiving a script's output, or NULL.
GtkWidget *stop_button() {
  // Without a window receiving output there is nothing to search, so callers get NULL between runs
  // and can poll this from a Ticker.
  ViewerWindow *w = script_output_window();
  return w != nullptr ? widget_named(w->window, "stop-button") : nullptr;
}

TEST_F(Scripts, EditorRunStreamsIntoTheOutputWindowWhileTheMainLoopRuns) {
  std::string path =
      write_script("streams.inp", "nulldata 20\n"
                                  "series x = index\n"
                                  "series y = 1 + 2 * x + (index % 2 == 0 ? 0.5 : -0.5)\n"
                                  "function scalar twice(scalar v)\n"
                                  "  return 2 * v\n"
                                  "end function\n"
                                  "scalar tot = 0\n"
                                  "loop i=1..300000 --quiet\n"
                                  "  tot = tot + i\n"
                                  "  if i % 100000 == 0\n"
                                  "    printf \"step %d twice %g\\n\", i, twice(i)\n"
                                  "    flush\n"
                                  "  endif\n"
                                  "endloop\n"
                                  "ols y const x\n"
                                  "printf \"total %.0f\\n\", tot\n");
  ViewerWindow *ed = editor_on(path);
  ASSERT_NE(ed, nullptr);

  // what a user would see while it runs, sampled from a timeout
  int ticks_while_running = 0;
  bool saw_partial = false;
  bool stop_bar_seen = false;
  // The sampler runs inside do_run_script, from the main loop iterations the script makes. It
  // writes to locals of the test, which are read once the run has ended.
  Ticker watch(2, [&] {
    // Ticks before or after the run would prove nothing about a live main loop, so they are not
    // counted.
    if (!gui_script_running()) {
      return;
    }
    ticks_while_running++;
    stop_bar_seen = stop_bar_seen || stop_button() != nullptr;
    std::string t = window_text(script_output_window());
    // "total" is printed by the last line of the script, after the loop and the regression. Text
    // with the first step but without "total" was therefore seen while the run was still under
    // way.
    if (contains(t, "step 100000 twice 200000") && !contains(t, "total")) {
      saw_partial = true;
    }
  });
  do_run_script(nullptr, ed);

  EXPECT_GT(ticks_while_running, 0) << "the main loop did not run during the script";
  EXPECT_TRUE(saw_partial) << "output did not reach the window before the run ended";
  EXPECT_TRUE(stop_bar_seen);
  ViewerWindow *outw = window_of_role(ROLE_SCRIPT_OUTPUT);
  ASSERT_NE(outw, nullptr);
  EXPECT_EQ(widget_named(outw->window, "stop-button"), nullptr) << "the Stop bar stayed";
  std::string t = window_text(outw);
  EXPECT_TRUE(contains(t, "step 300000 twice 600000")) << t;
  // The sum 1 + 2 + ... + 300000 is 300000 * 300001 / 2 = 45000150000. It needs %.0f in the
  // script, as %g would shorten it to six significant digits.
  EXPECT_TRUE(contains(t, "total 45000150000")) << t;
  EXPECT_FALSE(contains(t, "processing...")) << t;
  // Output reaches the window in several pieces. A count of one shows that a piece already shown
  // is not inserted again by a later update or at the end of the run.
  EXPECT_EQ(count_of(t, "step 200000"), 1) << t;
  // the estimate against least squares worked out here: x = 1..20, the
  // error -0.5 at odd and +0.5 at even x
  double sxx = 0, sxe = 0;
  // 10.5 is the mean of 1..20, and the errors average zero. Each odd and even pair adds 0.5 to
  // sxe, so ten pairs give 5, while sxx is 665. The slope is 2 + 5/665, which prints as 2.00752.
  for (int i = 1; i <= 20; i++) {
    sxx += (i - 10.5) * (i - 10.5);
    sxe += (i - 10.5) * (i % 2 == 0 ? 0.5 : -0.5);
  }
  char slope[32];
  snprintf(slope, sizeof slope, "%.6g", 2 + sxe / sxx);
  EXPECT_TRUE(contains(t, slope)) << slope << "\n" << t;
  // the editor's file is logged as run and goes to the recent scripts
  EXPECT_TRUE(contains(log_text(), "run " + path)) << log_text();
  EXPECT_EQ(std::string(filelist_entry(FILE_LIST_SCRIPT, 0)), path);
  // the finished window as the user sees it: let it repaint first
  gint64 until = g_get_monotonic_time() + 300000;
  pump_until([until] { return g_get_monotonic_time() > until; }, 1000);
  take_screenshot("script_output_window");
}

TEST_F(Scripts, StopEndsALongLoop) {
  ViewerWindow *ed = editor_on(write_script("long.inp", "scalar n = 0\n"
                                                        "loop 100000000 --quiet\n"
                                                        "  n = n + 1\n"
                                                        "endloop\n"
                                                        "printf \"finished %g\\n\", n\n"));
  ASSERT_NE(ed, nullptr);
  gint64 t0 = 0;
  bool clicked = false;
  // The press takes two stages: the first tick that sees the button notes the time, and a tick
  // more than 200 ms later clicks it. The loop has then been running for a while, and t0 == 0
  // stands for "not seen yet".
  Ticker press(20, [&] {
    if (!clicked && gui_script_running() && stop_button() != nullptr) {
      if (t0 == 0) {
        t0 = g_get_monotonic_time();
      } else if (g_get_monotonic_time() - t0 > 200000) {
        clicked = true;
        // The widget named "stop-button" is a container with one child, and the button to click is
        // that child.
        gtk_button_clicked(GTK_BUTTON(gtk_bin_get_child(GTK_BIN(stop_button()))));
      }
    }
  });
  do_run_script(nullptr, ed);
  // If the click never came, the script would have run to its end and the checks below would say
  // nothing about stopping.
  ASSERT_TRUE(clicked);
  std::string t = window_text(window_of_role(ROLE_SCRIPT_OUTPUT));
  EXPECT_FALSE(contains(t, "finished")) << t;
  // The run must tell the user why it ended, with the library's own text for E_STOP.
  EXPECT_TRUE(contains(t, errmsg_get_with_default(E_STOP))) << t;
  EXPECT_FALSE(contains(log_text(), "run ")) << "a stopped run is not logged";
  // the stop request is gone: the next run goes to its end
  ViewerWindow *ed2 =
      editor_on(write_script("short.inp", "loop 3 --quiet\nendloop\nprintf \"done\\n\"\n"));
  do_run_script(nullptr, ed2);
  EXPECT_TRUE(contains(window_text(window_of_role(ROLE_SCRIPT_OUTPUT)), "done"));
}

TEST_F(Scripts, ASecondRunIsRefusedWhileOneRuns) {
  ViewerWindow *ed =
      editor_on(write_script("first.inp", "scalar n = 0\n"
                                          "loop 400000 --quiet\n  n = n + 1\nendloop\n"
                                          "printf \"first %g\\n\", n\n"));
  ViewerWindow *ed2 = editor_on(write_script("second.inp", "printf \"second ran\\n\"\n"));
  ASSERT_NE(ed, nullptr);
  ASSERT_NE(ed2, nullptr);
  bool tried = false;
  DialogAnswerer boxes(true, true);
  // This calls do_run_script while the outer call for the first editor is still on the stack. The
  // flag keeps it to one attempt, so exactly one message is expected below.
  Ticker again(5, [&] {
    if (!tried && gui_script_running()) {
      tried = true;
      do_run_script(nullptr, ed2);
    }
  });
  do_run_script(nullptr, ed);
  pump_events();
  ASSERT_TRUE(tried);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "There's a script already running");
  std::string t = window_text(window_of_role(ROLE_SCRIPT_OUTPUT));
  // %g keeps six significant digits, so 400000 is printed in full. A count of a million or more
  // would appear as 1e+06 and the check would need another format.
  EXPECT_TRUE(contains(t, "first 400000")) << t;
  EXPECT_FALSE(contains(t, "second ran")) << t;
}

TEST_F(Scripts, OutputPolicyDecidesWhereTheSecondRunGoes) {
  struct Case {
    int policy;
    size_t windows;
    bool first_kept;
  };
  // Policy 1 replaces the text in the existing window, 2 adds to it, and 3 opens a new window for
  // each run. With 3 the first output still exists, but in the other window, so first_kept is
  // false for the window that got the second run.
  for (Case c : {Case{1, 1, false}, Case{2, 1, true}, Case{3, 2, false}}) {
    SCOPED_TRACE(c.policy);
    set_script_output_policy(c.policy, nullptr);
    ViewerWindow *a = editor_on(write_script("a.inp", "printf \"from a\\n\"\n"));
    ViewerWindow *b = editor_on(write_script("b.inp", "printf \"from b\\n\"\n"));
    do_run_script(nullptr, a);
    do_run_script(nullptr, b);
    std::vector<ViewerWindow *> outs = windows_with_role(ROLE_SCRIPT_OUTPUT);
    ASSERT_EQ(outs.size(), c.windows);
    // the window that got the second run's output, and whether the first's is there
    int with_b = 0;
    for (ViewerWindow *w : outs) {
      std::string t = window_text(w);
      if (contains(t, "from b")) {
        with_b++;
        EXPECT_EQ(contains(t, "from a"), c.first_kept) << t;
      }
    }
    // The check on first_kept sits inside a condition, so this count proves that it was made, and
    // for one window.
    EXPECT_EQ(with_b, 1);
    // The next policy must start with no output window, otherwise its first run would already
    // count as a second one.
    close_all_windows();
  }
}

TEST_F(Scripts, PolicyNotChosenYetIsAskedOnceAndKept) {
  // 0 stands for a policy not yet chosen. The first run has no earlier output window to decide
  // about, so the question is expected at the second.
  set_script_output_policy(0, nullptr);
  ViewerWindow *a = editor_on(write_script("a.inp", "printf \"from a\\n\"\n"));
  do_run_script(nullptr, a);
  // the second run finds an output window: the user picks "Add to previous output"
  std::string title;
  // The handler has to be in place before the run starts, because the dialog is answered while
  // do_run_script is still executing.
  on_next_dialog([&](GtkWidget *dlg) {
    title = gtk_window_get_title(GTK_WINDOW(dlg));
    std::vector<GtkWidget *> all;
    collect_widgets(dlg, &all);
    for (GtkWidget *w : all) {
      // The type test comes first so that the label is read from buttons alone; the list also
      // holds boxes, labels and other widgets of the dialog.
      if (GTK_IS_RADIO_BUTTON(w) &&
          g_str_has_prefix(gtk_button_get_label(GTK_BUTTON(w)), "Add to previous output")) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
      }
    }
    gtk_button_clicked(GTK_BUTTON(find_button(dlg, "gtk-ok")));
  });
  do_run_script(nullptr, a);
  EXPECT_EQ(title, "vemzo");
  EXPECT_EQ(get_script_output_policy(), 2);
  std::string t = window_text(window_of_role(ROLE_SCRIPT_OUTPUT));
  // The needle ends in a real newline. The echoed command has a backslash and an n at that place,
  // so it doesn't match, and two hits mean two printed lines.
  EXPECT_EQ(count_of(t, "from a\n"), 2) << t;
}

TEST_F(Scripts, OutputWindowCannotBeClosedOrKeyedWhileTheScriptRuns) {
  ViewerWindow *ed = editor_on(
      write_script("busy.inp", "loop 300000 --quiet\nendloop\nprintf \"still here\\n\"\n"));
  bool tried = false;
  gboolean kept = FALSE;
  Ticker closer(5, [&] {
    ViewerWindow *w = script_output_window();
    if (!tried && w != nullptr && gui_script_running()) {
      tried = true;
      EXPECT_TRUE(vwin_is_busy(w));
      GdkEvent *ev = gdk_event_new(GDK_DELETE);
      // The signal is emitted directly, so GTK's default destroy does not follow here. The
      // evidence is the handler's return value: TRUE tells GTK to keep the window.
      g_signal_emit_by_name(w->window, "delete-event", ev, &kept);
      gdk_event_free(ev);
      // Ctrl+W closes an output window, but not this one now
      GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
      key->key.keyval = GDK_KEY_w;
      key->key.state = GDK_CONTROL_MASK;
      gboolean handled = FALSE;
      // The return value of the key handler is not checked. What counts is that the window is
      // still there, with the script's last line in it, after the run.
      g_signal_emit_by_name(w->window, "key-press-event", key, &handled);
      gdk_event_free(key);
    }
  });
  do_run_script(nullptr, ed);
  ASSERT_TRUE(tried);
  EXPECT_TRUE(kept);
  ViewerWindow *outw = window_of_role(ROLE_SCRIPT_OUTPUT);
  ASSERT_NE(outw, nullptr);
  EXPECT_TRUE(contains(window_text(outw), "still here"));
  EXPECT_FALSE(vwin_is_busy(outw));
}

TEST_F(Scripts, BlankScriptsRunNothing) {
  DialogAnswerer boxes(true, true);
  std::string blank = write_script("blank.inp", "  \n\t\n   \n");
  // A blank script is refused with -1 whether it comes from a file or from text, and before output
  // matters, as the null printer shows.
  EXPECT_EQ(execute_script(blank.c_str(), nullptr, nullptr, EXEC_SCRIPT, nullptr), -1);
  EXPECT_EQ(execute_script(nullptr, "", nullptr, EXEC_SCRIPT, nullptr), -1);
  // The message boxes may come up from the main loop after the calls have returned, so the test
  // waits for both before it compares them.
  pump_until([&] { return boxes.texts.size() == 2; });
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "No commands to execute");
  EXPECT_EQ(boxes.texts[1], "No commands to execute");
  // a Run of a blank editor says so too, and no window opens
  ViewerWindow *ed = editor_on(blank);
  do_run_script(nullptr, ed);
  pump_until([&] { return boxes.texts.size() == 3; });
  ASSERT_EQ(boxes.texts.size(), 3u);
  EXPECT_EQ(boxes.texts[2], "No commands to execute");
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_OUTPUT), nullptr);
}

TEST_F(Scripts, ContinuationLinesAreJoinedOnceAndTheirLengthIsChecked) {
  // The empty line after the second backslash is skipped and does not end the statement, and the
  // indentation of the joined lines shrinks to single spaces. The echo shows the whole statement
  // once.
  ASSERT_EQ(run_text("scalar a = 1 + \\\n   2 + \\\n\n   3\nprintf \"a=%g\\n\", a\n"), 0) << out();
  EXPECT_EQ(count_of(out(), "? scalar a = 1 + 2 + 3\n"), 1) << out();
  EXPECT_TRUE(contains(out(), "a=6")) << out();
  // A line "? 3" would mean that the tail had also been run as a command of its own.
  EXPECT_FALSE(contains(out(), "\n? 3")) << out();

  // a line ending in a comma continues too
  ASSERT_EQ(run_text("matrix m = {1,\n 2}\nprintf \"%g\\n\", sumc(m')\n"), 0) << out();
  EXPECT_TRUE(contains(out(), "\n3\n")) << out();

  // joined, the statement no longer fits the command line
  std::string part(70000, '1');
  // Two parts of 70000 digits make a statement of just over 140000 characters. It must fail as a
  // whole and halt the run, not be cut short and executed.
  int err = run_text("scalar b = " + part + " + \\\n" + part + "\nprintf \"after\\n\"\n");
  EXPECT_EQ(err, E_TOOLONG);
  // The echoed statement can be huge, so a failure prints just the start of the output.
  EXPECT_TRUE(contains(out(), "Error executing script: halting")) << out().substr(0, 300);
  EXPECT_FALSE(contains(out(), "after"));
}

TEST_F(Scripts, FatalErrorsHaltAndNonFatalOnesDoNot) {
  // a caught error lets the run go on
  ASSERT_EQ(run_text("catch scalar q = nosuch + 1\nprintf \"after catch %d\\n\", $error\n"), 0);
  EXPECT_TRUE(contains(out(), "after catch")) << out();
  EXPECT_FALSE(contains(out(), "halting")) << out();

  int err = run_text("scalar ok = 1\nscalar y = nosuch + 1\nprintf \"never\\n\"\n");
  EXPECT_NE(err, 0);
  EXPECT_TRUE(contains(out(), "\nError executing script: halting\n")) << out();
  // The failing statement is repeated after "> ", so the user can see which line halted the
  // script.
  EXPECT_TRUE(contains(out(), "> scalar y = nosuch + 1\n")) << out();
  EXPECT_FALSE(contains(out(), "never")) << out();

  // with halting off the same error is passed over
  libset_set_bool(LIBSET_HALT_ON_ERR, 0);
  // With halting off the failed statement doesn't count against the run, so the return value is 0
  // although y was never computed.
  EXPECT_EQ(run_text("scalar y = nosuch + 1\nprintf \"went on\\n\"\n"), 0);
  EXPECT_TRUE(contains(out(), "went on")) << out();
}

TEST_F(Scripts, WhatARunLeavesOpenIsReportedAndClosed) {
  struct Case {
    const char *text;
    int err;
    const char *box; // "" when no message box
  };
  // The four cases differ in both code and message: an open comment is reported but is no error,
  // while an open function is an error without a message box.
  const Case cases[] = {
      {"loop 3\n printf \"x\\n\"\n", E_SYNTAX, "Unbalanced \"loop\"/\"endloop\" in script"},
      {"if 1\n printf \"in\\n\"\n", E_PARSE, "Unmatched \"if\" in script (fixed)"},
      {"/* a comment\n that never ends\n", 0, "Unterminated comment in script"},
      {"function scalar f(scalar x)\n return x\n", E_PARSE, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A new answerer for each case keeps its list of texts to that case, so the size check below
    // can expect exactly one.
    DialogAnswerer boxes(true, true);
    EXPECT_EQ(run_text(c.text), c.err) << out();
    pump_events();
    if (*c.box != '\0') {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0], c.box);
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
    // nothing stays open for the next lines
    EXPECT_FALSE(vemzo_compiling_loop());
    EXPECT_FALSE(vemzo_compiling_function());
    EXPECT_EQ(vemzo_if_state_record(), 0);
    // The practical proof that nothing was left open: with a loop or function still being
    // compiled, this line would be stored as part of it and not executed.
    EXPECT_EQ(run_text("printf \"next run\\n\"\n"), 0) << out();
    EXPECT_TRUE(contains(out(), "next run")) << out();
  }
}

TEST_F(Scripts, AProgressLineEndingInACarriageReturnIsReplacedInPlace) {
  ViewerWindow *ed = editor_on(write_script("progress.inp", "printf \"start\\n\"\n"
                                                            "flush\n"
                                                            "loop i=1..5 --quiet\n"
                                                            "  printf \"step %d of 5\\r\", i\n"
                                                            "  flush\n"
                                                            "endloop\n"));
  do_run_script(nullptr, ed);
  std::string t = window_text(window_of_role(ROLE_SCRIPT_OUTPUT));
  // Every carriage return sends the next text back to the start of the line, and the flush makes
  // each step a separate update. Five updates must leave one "step" line, the last, with the
  // "start" line above it untouched.
  EXPECT_EQ(count_of(t, "step "), 1) << t;
  EXPECT_TRUE(contains(t, "start\n")) << t;
  EXPECT_TRUE(contains(t, "step 5 of 5")) << t;
  EXPECT_FALSE(contains(t, "\r")) << t;
}

TEST_F(Scripts, AnUnsavedEditorsRunIsNotLogged) {
  ViewerWindow *ed =
      do_new_script(ROLE_SCRIPT_EDITOR, "printf \"from a new script\\n\"\n", nullptr);
  ASSERT_NE(ed, nullptr);
  // The temporary name is what marks the text as never saved by the user, so the test first makes
  // sure that the editor has one.
  ASSERT_TRUE(contains(vwin_filename(ed), "script_tmp"));
  do_run_script(nullptr, ed);
  EXPECT_TRUE(contains(window_text(window_of_role(ROLE_SCRIPT_OUTPUT)), "from a new script"));
  EXPECT_FALSE(contains(log_text(), "run ")) << log_text();
  EXPECT_STREQ(filelist_entry(FILE_LIST_SCRIPT, 0), "");
}

TEST_F(Scripts, IncludesThatWouldNeverEndAreRefused) {
  // The includes give bare file names while the top script is given by its full path, so they are
  // looked up beside the script that names them.
  std::string a = write_script("cycle_a.inp", "printf \"in a\\n\"\ninclude cycle_b.inp\n");
  write_script("cycle_b.inp", "printf \"in b\\n\"\ninclude cycle_a.inp\n");
  std::string self = write_script("self.inp", "printf \"in self\\n\"\nrun self.inp\n");

  // The buffer is stored in prn_ in passing so that out() can read it. prn_ is still null at this
  // point; the later runs in this test must destroy the old buffer first.
  int err = execute_script(a.c_str(), nullptr, prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr),
                           EXEC_SCRIPT, nullptr);
  EXPECT_NE(err, 0);
  EXPECT_EQ(count_of(out(), "in a\n"), 1) << out();
  EXPECT_EQ(count_of(out(), "in b\n"), 1) << out();
  // For a cycle through two files the message names both. A script that runs itself, checked
  // further down, gets the short form without names.
  EXPECT_TRUE(contains(out(), "Infinite loop detected in script: cycle_a.inp is run again from "
                              "cycle_b.inp"))
      << out();
  EXPECT_TRUE(contains(out(), "halting")) << out();

  vemzo_print_destroy(prn_);
  prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  EXPECT_NE(execute_script(self.c_str(), nullptr, prn_, EXEC_SCRIPT, nullptr), 0);
  EXPECT_EQ(count_of(out(), "in self\n"), 1) << out();
  EXPECT_TRUE(contains(out(), "Infinite loop detected in script\n")) << out();

  // a chain of distinct files deeper than the limit stops at the limit
  for (int i = 0; i <= SCRIPT_NESTING_MAX; i++) {
    write_script("deep" + std::to_string(i) + ".inp", "printf \"depth " + std::to_string(i) +
                                                          "\\n\"\ninclude deep" +
                                                          std::to_string(i + 1) + ".inp\n");
  }
  write_script("deep" + std::to_string(SCRIPT_NESTING_MAX + 1) + ".inp", "printf \"bottom\\n\"\n");
  vemzo_print_destroy(prn_);
  prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  std::string top = dir_ + "/deep0.inp";
  EXPECT_EQ(execute_script(top.c_str(), nullptr, prn_, EXEC_SCRIPT, nullptr), E_LIMIT);
  // The top script counts as one level. If the limit were 4, deep0 to deep3 would print and deep4
  // would be refused. The newline in the needle keeps "depth 1" from matching "depth 10".
  EXPECT_TRUE(contains(out(), "depth " + std::to_string(SCRIPT_NESTING_MAX - 1) + "\n")) << out();
  EXPECT_FALSE(contains(out(), "depth " + std::to_string(SCRIPT_NESTING_MAX) + "\n")) << out();
  EXPECT_TRUE(contains(out(), "Scripts nested too deeply")) << out();
  EXPECT_FALSE(contains(out(), "bottom"));

  // an include that ends runs, and the same file may be included twice in a row
  std::string inc = write_script("inc.inp", "printf \"included\\n\"\n");
  // inc.inp has finished before it is included again. The cycle check must look at scripts still
  // being run, not at all those seen so far.
  std::string twice = write_script("twice.inp", "include inc.inp\ninclude inc.inp\n");
  vemzo_print_destroy(prn_);
  prn_ = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  EXPECT_EQ(execute_script(twice.c_str(), nullptr, prn_, EXEC_SCRIPT, nullptr), 0) << out();
  EXPECT_EQ(count_of(out(), "included\n"), 2) << out();
}

TEST_F(Scripts, AQuietRunClosesItsEditorThroughTheNormalClosePath) {
  std::string path = write_script("quiet.inp", "scalar quiet_ran = 1\n");
  ViewerWindow *ed = editor_on(path);
  ASSERT_NE(ed, nullptr);
  textview_append_text(ed->text, "# an unsaved edit\n");
  // Without the changed flag the editor would close with no question, and the next step would test
  // nothing.
  ASSERT_TRUE(ed->flags & VWIN_FLAG_CHANGED);

  // the unsaved-text question is asked; Cancel keeps the editor
  std::string asked;
  // The answer is set up before the run, since the question comes up as a result of it.
  // GTK_RESPONSE_REJECT is what the Cancel button sends here.
  answer_next_question(GTK_RESPONSE_REJECT, &asked);
  run_script_silent(nullptr, ed);
  pump_events();
  EXPECT_TRUE(contains(asked, "Save changes?")) << asked;
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_EDITOR), ed);
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_OUTPUT), nullptr) << "a quiet run shows no output";

  // No lets it close
  answer_next_question(GTK_RESPONSE_NO, nullptr);
  run_script_silent(nullptr, ed);
  pump_until([] { return window_of_role(ROLE_SCRIPT_EDITOR) == nullptr; });
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_EDITOR), nullptr);
}

// Presses key with the modifiers in the window, as the keyboard would.
void press_key(ViewerWindow *vwin, guint keyval, guint state) {
  GdkEvent *key = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window and gdk_event_free gives it back, so one is taken
  // here. Without it the main window's GdkWindow would lose a reference that belongs to the
  // widget.
  key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(vwin->window)));
  key->key.keyval = keyval;
  key->key.state = state;
  gtk_widget_grab_focus(vwin->text);
  // Dispatching the event through GTK, rather than emitting the signal, sends it by the route of a
  // real key press, with the focused text view in play.
  gtk_main_do_event(key);
  gdk_event_free(key);
  pump_events();
}

TEST_F(Scripts, CtrlRRunsTheScriptOfAnEditorOrAScriptView) {
  // a script editor on a file, and a package's code shown read-only
  ViewerWindow *ed = editor_on(write_script("keys.inp", "printf \"by key\\n\"\n"));
  ASSERT_NE(ed, nullptr);
  press_key(ed, GDK_KEY_r, GDK_CONTROL_MASK);
  EXPECT_TRUE(contains(window_text(window_of_role(ROLE_SCRIPT_OUTPUT)), "by key"));

  PrintBuffer *code = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  pputs(code, "printf \"package code ran\\n\"\n");
  ViewerWindow *view = view_buffer(code, 78, 350, "vemzo: package code", ROLE_PKG_CODE, nullptr);
  ASSERT_NE(view, nullptr);
  // Shift turns the key value into a capital R, which is a different keyval from the one above,
  // and the shortcut has to accept both.
  press_key(view, GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_TRUE(contains(window_text(window_of_role(ROLE_SCRIPT_OUTPUT)), "package code ran"));

  // with Alt the run is quiet and the editor goes
  press_key(ed, GDK_KEY_r, GDK_CONTROL_MASK | GDK_MOD1_MASK);
  pump_until([] { return window_of_role(ROLE_SCRIPT_EDITOR) == nullptr; });
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_EDITOR), nullptr);
}

// An R editor asks how to run R first; cancelling the question runs nothing.
TEST_F(Scripts, AnREditorAsksHowToRunRFirst) {
  std::string path = write_script("r.R", "print(1)\n");
  ViewerWindow *ed = view_file(path.c_str(), 1, 0, 78, 420, ROLE_R_EDITOR);
  ASSERT_NE(ed, nullptr);
  DialogAnswerer boxes(true, false);
  do_run_script(nullptr, ed);
  pump_until([&] { return !boxes.texts.empty(); });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "vemzo: R");
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_OUTPUT), nullptr);
}

TEST_F(Scripts, AFragmentAppendsToItsEditorsOutputWindow) {
  ViewerWindow *ed = editor_on(write_script("frag.inp", "printf \"whole\\n\"\n"));
  run_script_fragment(ed, "printf \"piece one\\n\"\n");
  ViewerWindow *child = vwin_first_child(ed);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->role, ROLE_SCRIPT_OUTPUT);
  // The second piece goes to the same child window, which is why the pointer taken after the first
  // one is used to read both.
  run_script_fragment(ed, "printf \"piece two\\n\"\n");
  std::string t = window_text(child);
  EXPECT_TRUE(contains(t, "piece one")) << t;
  EXPECT_TRUE(contains(t, "piece two")) << t;
  // the second piece runs without the banner
  EXPECT_EQ(count_of(t, "Current session"), 1) << t;
}

} // namespace

namespace {

TEST_F(Scripts, AnOutputWindowAskedToGoIsDestroyedWhenTheRunEnds) {
  // each flush lets the window's events through while the script runs, so
  // the request comes in mid-run however fast the loop itself is
  ViewerWindow *ed = editor_on(
      write_script("refused.inp", "loop 2000 --quiet\nflush\nendloop\nprintf \"ran on\\n\"\n"));
  bool asked = false;
  // The request arrives while the script is still writing to the window, so the window can't go at
  // once. After the run both lookups must come back empty: the window is gone and no pointer to it
  // is kept as the current output window.
  Ticker refuse(1, [&] {
    if (!asked && script_output_window() != nullptr && gui_script_running()) {
      asked = true;
      request_script_output_destroy();
    }
  });
  do_run_script(nullptr, ed);
  pump_events();
  ASSERT_TRUE(asked);
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_OUTPUT), nullptr);
  EXPECT_EQ(script_output_window(), nullptr);
}

TEST_F(Scripts, ALineRunsWithItsOutputInALineOutputWindow) {
  // The exec state works on this buffer and not on a copy: the command is written into it after
  // the state has been set up. It must therefore live until the state is destroyed.
  std::vector<char> line(VEMZO_MAXLINE);
  ExecState s{};
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(vemzo_exec_state_init(&s, EXEC_SCRIPT, line.data(), get_lib_cmd(), nullptr, prn), 0);
  g_strlcpy(line.data(), "printf \"from a package call\\n\"", line.size());
  // Starts as null and is filled with the window that the call opens. The window then stays busy
  // until finalize_script_output_window is called, so the two calls belong together.
  ViewerWindow *slot = nullptr;
  EXPECT_EQ(exec_line_with_output_handler(&s, dataset, "vemzo: package output", &slot), 0);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->role, ROLE_LINE_OUTPUT);
  EXPECT_TRUE(vwin_is_busy(slot));
  // the window takes the output buffer with it
  finalize_script_output_window(0, nullptr);
  EXPECT_FALSE(vwin_is_busy(slot));
  EXPECT_TRUE(contains(window_text(slot), "from a package call")) << window_text(slot);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(slot->window)), "vemzo: package output");
  EXPECT_EQ(widget_named(slot->window, "stop-button"), nullptr);
  vemzo_exec_state_destroy(&s);
}

TEST_F(Scripts, ARunFromTheConsoleStreamsIntoTheConsole) {
  // a console window as the console module makes it: its role and a text view
  ViewerWindow *console = vemzo_viewer_new(ROLE_CONSOLE, "vemzo console", nullptr);
  ASSERT_NE(console, nullptr);
  // window_text reads the view through this field, so the test has to set it before the run
  // streams anything.
  console->text = gtk_text_view_new();
  gtk_box_pack_start(GTK_BOX(console->vbox), console->text, TRUE, TRUE, 0);
  gtk_widget_show_all(console->window);
  std::string file = write_script("from_console.inp", "printf \"in the console\\n\"\n");
  std::vector<char> line(VEMZO_MAXLINE);
  ExecState s{};
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(vemzo_exec_state_init(&s, EXEC_CONSOLE, line.data(), get_lib_cmd(), nullptr, prn), 0);
  // Text already waiting in the console's buffer must appear ahead of the script's output and must
  // not be lost when the run takes over.
  pputs(prn, "run so far\n");
  EXPECT_EQ(try_run_include(&s, file.c_str(), nullptr, prn, console->window), 0);
  pump_events();
  std::string t = window_text(console);
  EXPECT_TRUE(contains(t, "run so far\n")) << t;
  EXPECT_TRUE(contains(t, "in the console")) << t;
  EXPECT_FALSE(contains(t, "Current session")) << "no banner in the console\n" << t;
  EXPECT_EQ(window_of_role(ROLE_SCRIPT_OUTPUT), nullptr);
  // The text has been moved into the window and not copied, so the console can't show it a second
  // time at its next update.
  EXPECT_STREQ(vemzo_print_get_buffer(prn), "");
  // the console logs its "run" line itself; the script's lines are not logged again
  EXPECT_FALSE(contains(log_text(), "in the console")) << log_text();
  vemzo_exec_state_destroy(&s);
  // Here the buffer still belongs to the test, unlike in the line output test, where the window
  // took it over.
  vemzo_print_destroy(prn);
}

} // namespace
