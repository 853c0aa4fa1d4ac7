// vemzocli -x: the process id sits in exec.pid for as long as the script
// runs, and the file is gone after success, a fatal error or a stop signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <glib.h>

#include "tests/cli/cli_helpers.h"

namespace {

std::string pid_file() {
  const char *cfg = getenv("XDG_CONFIG_HOME");
  return std::string(cfg != nullptr ? cfg : "") + "/vemzo/exec.pid";
}

bool wait_for_file(const std::string &path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
      return true;
    g_usleep(20000);
  }
  return false;
}

// A run of "vemzocli -x main.inp" whose script waits on a named pipe until
// the test writes the rest of it.
struct BlockedRun {
  std::string dir;
  std::string fifo;
  GSubprocess *proc = nullptr;

  void start(const char *stem) {
    dir = make_test_dir(stem);
    fifo = dir + "/more.inp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string main_script = dir + "/main.inp";
    ASSERT_TRUE(write_text_file(main_script, "set echo off\nprintf \"started\\n\"\nrun " + fifo +
                                                 "\nprintf \"finished\\n\"\n"));
    GError *error = nullptr;
    proc = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                          G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                            &error, cli_program().c_str(), "-x", main_script.c_str(), nullptr);
    ASSERT_NE(proc, nullptr) << (error ? error->message : "");
  }

  // Writes the rest of the script into the pipe, which lets the run go on.
  void release(const std::string &text) {
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  }

  int finish(std::string &out) {
    GBytes *bytes = nullptr;
    g_subprocess_communicate(proc, nullptr, nullptr, &bytes, nullptr, nullptr);
    if (bytes != nullptr) {
      gsize n = 0;
      const char *p = static_cast<const char *>(g_bytes_get_data(bytes, &n));
      out.assign(p != nullptr ? p : "", n);
      g_bytes_unref(bytes);
    }
    g_subprocess_wait(proc, nullptr, nullptr);
    int status = g_subprocess_get_if_exited(proc) ? g_subprocess_get_exit_status(proc) : -1;
    g_object_unref(proc);
    proc = nullptr;
    return status;
  }

  std::string pid_line() const { return std::string(g_subprocess_get_identifier(proc)) + "\n"; }
};

} // namespace

struct ExecEndCase {
  const char *rest; // what the waiting part of the script holds
  int status;
  const char *shown; // text the run prints
};

TEST(CliExecPid, WrittenWhileTheScriptRunsAndRemovedAfterwards) {
  const ExecEndCase cases[] = {
      {"printf \"inside\\n\"\n", 0, "finished\n"},
      {"printf \"inside\\n\"\nscalar bad = not_defined_anywhere\n", 1, "not_defined_anywhere"},
  };
  for (const ExecEndCase &c : cases) {
    BlockedRun run;
    run.start("exec");
    ASSERT_TRUE(wait_for_file(pid_file(), 10000)) << "exec.pid never appeared";
    std::string text;
    ASSERT_TRUE(read_text_file(pid_file(), text));
    EXPECT_EQ(text, run.pid_line());
    run.release(c.rest);
    std::string out;
    int status = run.finish(out);
    EXPECT_EQ(status, c.status) << out;
    EXPECT_EQ(out.rfind("vemzo ", 0), 0u) << "one banner line with version and time: " << out;
    EXPECT_NE(out.find("inside\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    // the start line is neither echoed nor reported in exec mode
    EXPECT_EQ(out.find("? run"), std::string::npos) << out;
    EXPECT_FALSE(g_file_test(pid_file().c_str(), G_FILE_TEST_EXISTS)) << "exec.pid left behind";
  }
}

TEST(CliExecPid, RemovedWhenTheRunIsStopped) {
  BlockedRun run;
  run.start("stop");
  ASSERT_TRUE(wait_for_file(pid_file(), 10000));
  g_subprocess_send_signal(run.proc, SIGTERM);
  g_subprocess_wait(run.proc, nullptr, nullptr);
  EXPECT_FALSE(g_subprocess_get_if_exited(run.proc)) << "ended by the signal";
  g_object_unref(run.proc);
  run.proc = nullptr;
  EXPECT_FALSE(g_file_test(pid_file().c_str(), G_FILE_TEST_EXISTS));
}

// A file that another run has written since is that run's: it is left alone.
TEST(CliExecPid, AnotherRunsFileIsKept) {
  BlockedRun run;
  run.start("other");
  ASSERT_TRUE(wait_for_file(pid_file(), 10000));
  ASSERT_TRUE(write_text_file(pid_file(), "999999\n"));
  run.release("printf \"inside\\n\"\n");
  std::string out;
  EXPECT_EQ(run.finish(out), 0) << out;
  std::string text;
  ASSERT_TRUE(read_text_file(pid_file(), text));
  EXPECT_EQ(text, "999999\n");
}
