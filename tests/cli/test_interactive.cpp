// vemzocli at its interactive prompt, driven through a pseudo-terminal as a
// user would: typed commands, Tab completion, the up-arrow history, quitting.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "tests/cli/cli_helpers.h"

namespace {

// Text as a person would read it on the screen: escape sequences and
// carriage returns taken out.
std::string plain_text(const std::string &raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (c == '\x1b' && i + 1 < raw.size()) {
      if (raw[i + 1] == '[') {
        i += 2;
        while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e))
          i++;
      } else if (raw[i + 1] == ']') {
        while (i < raw.size() && raw[i] != '\a')
          i++;
      } else {
        i++;
      }
      continue;
    }
    if (c == '\r' || c == '\a')
      continue;
    out += c;
  }
  return out;
}

struct PtySession {
  pid_t pid = -1;
  int fd = -1;
  std::string raw;
  size_t cursor = 0; // where the next wait starts looking in the plain text

  bool start(const std::string &dir, const std::vector<std::string> &args) {
    struct winsize ws = {};
    ws.ws_row = 40;
    ws.ws_col = 200;
    pid = forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0)
      return false;
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0)
        _exit(126);
      setenv("TERM", "xterm", 1);
      setenv("INPUTRC", "/dev/null", 1);
      std::string prog = cli_program();
      std::vector<char *> argv{const_cast<char *>(prog.c_str())};
      for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      _exit(127);
    }
    return true;
  }

  void type(const std::string &keys) {
    ssize_t n = write(fd, keys.data(), keys.size());
    (void)n;
  }

  // Reads the screen until text appears after the cursor (which then moves
  // past it) or timeout_ms passes.
  bool wait_for(const std::string &text, int timeout_ms = 10000) {
    for (int waited = 0;; waited += 50) {
      std::string screen = plain_text(raw);
      size_t p = screen.find(text, cursor);
      if (p != std::string::npos) {
        cursor = p + text.size();
        return true;
      }
      if (waited >= timeout_ms)
        return false;
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
          raw.append(buf, static_cast<size_t>(n));
        else if (n < 0)
          g_usleep(50000);
      }
    }
  }

  std::string screen() const { return plain_text(raw); }

  int wait_exit(int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      wait_for("\x01never", 0);
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      g_usleep(50000);
    }
    return -2;
  }

  ~PtySession() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0)
      close(fd);
  }
};

} // namespace

TEST(CliInteractive, CompletionHistoryAndQuitAtThePrompt) {
  std::string dir = make_test_dir("pty");
  ASSERT_TRUE(write_text_file(dir + "/zz_script_for_tab.inp", "printf \"from the file\\n\"\n"));
  PtySession s;
  ASSERT_TRUE(s.start(dir, {}));

  ASSERT_TRUE(s.wait_for("Type \"open filename\" to open a data set")) << s.screen();
  ASSERT_TRUE(s.wait_for("? ")) << s.screen();

  s.type("scalar abcdef = 41\r");
  ASSERT_TRUE(s.wait_for("Generated scalar abcdef = 41")) << s.screen();

  // a command word completed from its start
  s.type("nullda\t");
  ASSERT_TRUE(s.wait_for("nulldata ")) << s.screen();
  s.type("5\r");
  ASSERT_TRUE(s.wait_for("? ")) << s.screen();

  // a scalar's name completed after the first word
  s.type("printf \"v=%g\\n\", abcd\t");
  ASSERT_TRUE(s.wait_for("abcdef")) << s.screen();
  s.type("\r");
  ASSERT_TRUE(s.wait_for("v=41\n")) << s.screen();

  // a series name completed inside a formula
  s.type("series longname_series = 2\r");
  ASSERT_TRUE(s.wait_for("Generated series longname_series")) << s.screen();
  s.type("printf \"total=%g\\n\", sum(longname_s\t");
  ASSERT_TRUE(s.wait_for("sum(longname_series")) << s.screen();
  s.type(")\r");
  ASSERT_TRUE(s.wait_for("total=10\n")) << s.screen();

  // up-arrow brings back the last line, which runs again
  s.type("\x1b[A");
  ASSERT_TRUE(s.wait_for("printf \"total=%g\\n\", sum(longname_series")) << s.screen();
  s.type("\r");
  ASSERT_TRUE(s.wait_for("total=10\n")) << s.screen();
  // three steps back is the printf of abcdef (readline redraws only what
  // changes, so the output is what the test reads)
  s.type("\x1b[A\x1b[A\x1b[A\r");
  ASSERT_TRUE(s.wait_for("v=41\n")) << s.screen();

  // a user function's name, once its definition has started
  s.type("function scalar triple_it(scalar v)\r");
  s.type("return v * 3\r");
  s.type("end function\r");
  s.type("printf \"tripled=%g\\n\", tripl\t");
  ASSERT_TRUE(s.wait_for("triple_it")) << s.screen();
  s.type("(14)\r");
  ASSERT_TRUE(s.wait_for("tripled=42\n")) << s.screen();

  // after a command that reads a file, Tab completes file names
  s.type("run zz_scr\t");
  ASSERT_TRUE(s.wait_for("zz_script_for_tab.inp")) << s.screen();
  s.type("\r");
  ASSERT_TRUE(s.wait_for("from the file\n")) << s.screen();

  s.type("quit\r");
  ASSERT_TRUE(s.wait_for("commands saved as " + test_home_dir() + "/vemzo/session.inp"))
      << s.screen();
  ASSERT_TRUE(s.wait_for("type a filename to store output (enter to quit): ")) << s.screen();
  s.type("\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen();

  std::string log;
  ASSERT_TRUE(read_text_file(test_home_dir() + "/vemzo/session.inp", log));
  EXPECT_NE(log.find("scalar abcdef = 41\n"), std::string::npos) << log;
  EXPECT_NE(log.find("nulldata 5\n"), std::string::npos) << log;
  EXPECT_NE(log.find("run \"" + dir + "/zz_script_for_tab.inp\"\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("quit"), std::string::npos) << log;
}

TEST(CliInteractive, LoopTypedAtThePromptRunsWhenComplete) {
  std::string dir = make_test_dir("ptyloop");
  PtySession s;
  ASSERT_TRUE(s.start(dir, {"-q"}));
  ASSERT_TRUE(s.wait_for("? ")) << s.screen();
  s.type("scalar t = 0\r");
  ASSERT_TRUE(s.wait_for("Generated scalar t = 0")) << s.screen();
  s.type("loop k=1..4\r");
  ASSERT_TRUE(s.wait_for("Enter commands for loop.  Type 'endloop' to get out")) << s.screen();
  ASSERT_TRUE(s.wait_for("> ")) << "the prompt while a loop is collected: " << s.screen();
  s.type("t = t + k*k\r");
  s.type("endloop\r");
  s.type("printf \"t=%g\\n\", t\r");
  // 1 + 4 + 9 + 16
  ASSERT_TRUE(s.wait_for("t=30\n")) << s.screen();
  // end of input at the prompt quits as quit does; typed before readline
  // holds the terminal again, the line discipline would take it instead
  ASSERT_TRUE(s.wait_for("? ")) << s.screen();
  s.type("\x04");
  ASSERT_TRUE(s.wait_for("commands saved as")) << s.screen();
  ASSERT_TRUE(s.wait_for("(enter to quit): ")) << s.screen();
  s.type("\x04");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

TEST(CliInteractive, HistoryAndSessionLogArePrivateAndNeverWrittenThroughALink) {
  // A dot directory left open to others, with links planted where the
  // history and its temporary file are written.
  std::string dot = std::string(g_getenv("XDG_CONFIG_HOME")) + "/vemzo";
  ASSERT_EQ(g_mkdir_with_parents(dot.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dot.c_str(), 0755), 0);
  std::string victim = make_test_dir("victim") + "/precious.txt";
  ASSERT_TRUE(write_text_file(victim, "keep me\n"));
  for (const char *name : {"cli_history", "cli_history.tmp"}) {
    unlink((dot + "/" + name).c_str());
    ASSERT_EQ(symlink(victim.c_str(), (dot + "/" + name).c_str()), 0) << name;
  }

  std::string dir = make_test_dir("ptyprivate");
  {
    PtySession s;
    ASSERT_TRUE(s.start(dir, {"-q"}));
    ASSERT_TRUE(s.wait_for("? ")) << s.screen();
    s.type("scalar secret = 7\r");
    ASSERT_TRUE(s.wait_for("Generated scalar secret = 7")) << s.screen();
    s.type("quit\r");
    ASSERT_TRUE(s.wait_for("type a filename to store output (enter to quit): ")) << s.screen();
    s.type("\r");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
  }

  std::string text;
  ASSERT_TRUE(read_text_file(victim, text));
  EXPECT_EQ(text, "keep me\n");
  struct stat st;
  ASSERT_EQ(stat(dot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the dot directory was left open";
  std::string history = dot + "/cli_history";
  ASSERT_EQ(lstat(history.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the history is still a link";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(read_text_file(history, text));
  EXPECT_NE(text.find("scalar secret = 7\n"), std::string::npos) << text;
  std::string log = test_home_dir() + "/vemzo/session.inp";
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the session log";

  // The history is read back by the next session: two steps up (past the
  // quit) find the line.
  PtySession again;
  ASSERT_TRUE(again.start(dir, {"-q"}));
  ASSERT_TRUE(again.wait_for("? ")) << again.screen();
  again.type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(again.wait_for("Generated scalar secret = 7")) << again.screen();
  ASSERT_TRUE(again.wait_for("? ")) << again.screen();
  again.type("\x04");
  ASSERT_TRUE(again.wait_for("commands saved as")) << again.screen();
  ASSERT_TRUE(again.wait_for("(enter to quit): ")) << again.screen();
  again.type("\x04");
  EXPECT_EQ(again.wait_exit(), 0) << again.screen();
}
