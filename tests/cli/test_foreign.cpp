// Foreign blocks in vemzocli: a batch script whose R and Python blocks print
// in script order, a failing block that ends the run with a non-zero
// status, and a stop of the whole run (the editor's stop, a Ctrl-C) that
// ends the foreign program too.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <glib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/cli/cli_helpers.h"

namespace {

// Checks foreign blocks from outside, by running vemzocli as a child process. One test reads the
// captured output for the order of the blocks and for the report of a failing one. The other
// starts a hanging Python block in a process group of its own, learns Python's process id from a
// file the block writes, signals the group and then polls until that process is gone. Both skip
// when the interpreters they need are not installed.
TEST(CliForeign, BlocksPrintInScriptOrderAndAFailureEndsTheRun) {
  if (!have_program("Rscript") || !have_program("python3")) {
    GTEST_SKIP() << "R and Python 3 are needed";
  }
  std::string dir = make_test_dir("cli-foreign");
  std::string ok = dir + "/ok.inp";
  // With four observations x is 10, 20, 30, 40, so R prints the sum 100 and Python the maximum
  // 40.0, as a float.
  ASSERT_TRUE(write_text_file(ok, "set echo off\n"
                                  "nulldata 4\n"
                                  "series x = index * 10\n"
                                  "printf \"tolmo first\\n\"\n"
                                  "foreign language=R --send-data\n"
                                  "  cat(\"R sum\", sum(vemzodata$x), \"\\n\")\n"
                                  "end foreign\n"
                                  "foreign language=Python --send-data\n"
                                  "  print('Python max', max(vemzodata['x']))\n"
                                  "end foreign\n"
                                  "printf \"tolmo last\\n\"\n"));
  ProgramRun run = run_cli_bounded({"-b", ok}, "", 60);
  EXPECT_EQ(run.status, 0) << run.out;
  size_t a = run.out.find("tolmo first"), b = run.out.find("R sum 100"),
         c = run.out.find("Python max 40.0"), d = run.out.find("tolmo last");
  // Each text must be found before the positions are compared: npos is the largest size_t, so a
  // missing last text would still satisfy c < d.
  ASSERT_NE(a, std::string::npos) << run.out;
  ASSERT_NE(b, std::string::npos) << run.out;
  ASSERT_NE(c, std::string::npos) << run.out;
  ASSERT_NE(d, std::string::npos) << run.out;
  EXPECT_TRUE(a < b && b < c && c < d) << run.out;

  std::string bad = dir + "/bad.inp";
  // Python prints before it exits with 4, so the checks cover three things: output made before the
  // failure is kept, the report carries the status, and the printf after the block does not run.
  ASSERT_TRUE(write_text_file(bad, "set echo off\n"
                                   "foreign language=Python\n"
                                   "  import sys\n"
                                   "  print('about to fail')\n"
                                   "  sys.exit(4)\n"
                                   "end foreign\n"
                                   "printf \"not reached\\n\"\n"));
  run = run_cli_bounded({"-b", bad}, "", 60);
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("about to fail"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Python reported an error (exit status 4)"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
}

// Runs in the child between fork and exec, where only async-signal-safe calls such as setpgid are
// allowed. It makes the child's pid its group id too, which the kill on -pid relies on; without it
// the child would stay in the test's own group.
void own_group(gpointer) {
  setpgid(0, 0);
}

// The editor stops a run by signalling the process group of the vemzocli it
// started: the foreign program in it goes as well.
TEST(CliForeign, StoppingTheRunEndsTheForeignProgram) {
  if (!have_program("python3")) {
    GTEST_SKIP() << "Python 3 is needed";
  }
  std::string dir = make_test_dir("cli-foreign-stop");
  std::string pidfile = dir + "/python.pid";
  std::string script = dir + "/hang.inp";
  // The sleep of 120 seconds outlasts the two polling loops, about 30 and 5 seconds, so Python
  // cannot pass the test by simply finishing.
  ASSERT_TRUE(write_text_file(script, "foreign language=Python\n"
                                      "  import os, time\n"
                                      "  open('" +
                                          pidfile +
                                          "', 'w').write(str(os.getpid()))\n"
                                          "  time.sleep(120)\n"
                                          "end foreign\n"));
  std::string prog = cli_program();
  const char *argv[] = {prog.c_str(), "-x", script.c_str(), nullptr};
  GPid pid = 0;
  GError *err = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for the waitpid below.
  ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char **>(argv), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD |
                                                     G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL),
                            own_group, nullptr, &pid, &err))
      << (err != nullptr ? err->message : "");
  char *text = nullptr;
  for (int i = 0; i < 300 && text == nullptr; i++) {
    // Opening with 'w' creates the file before the number is written, so an empty file counts as
    // not ready and its buffer is freed before the next try.
    if (!g_file_get_contents(pidfile.c_str(), &text, nullptr, nullptr) || *text == '\0') {
      g_free(text);
      text = nullptr;
      g_usleep(100000);
    }
  }
  ASSERT_NE(text, nullptr) << "the Python block did not start";
  pid_t python = static_cast<pid_t>(atoi(text));
  g_free(text);
  // atoi gives 0 for text that is no number, and kill with pid 0 would signal the test's own
  // group.
  ASSERT_GT(python, 0);
  ASSERT_EQ(kill(-pid, SIGTERM), 0);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  bool gone = false;
  for (int i = 0; i < 50 && !gone; i++) {
    // Signal 0 delivers nothing and only tells whether the process exists. Python is not a child
    // of this test, so waitpid cannot be used on it, and it may exist a little longer until its
    // parent reaps it.
    gone = kill(python, 0) != 0;
    if (!gone) {
      g_usleep(100000);
    }
  }
  EXPECT_TRUE(gone) << "the Python program outlived the stopped run";
  if (!gone) {
    // Keeps a failed test from leaving the sleeping program behind.
    kill(python, SIGKILL);
  }
}

} // namespace
