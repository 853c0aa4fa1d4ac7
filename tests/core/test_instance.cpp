// Running copies of the program: the pid file's rewrites (stale lines, sequence
// numbers, copies starting together) and the hand-over of a file between two
// real processes, with peers and requests that must be refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/paths.h>

#include "core/instance.h"
#include "core/vemzo.h"
#include "models/session.h"
#include "tests/core/main_window_env.h"
#include "tests/support/test_support.h"

namespace {

// A stand-in copy of the program (built as "vemzo"), talked to through its
// standard input and output; closing its input ends it.
class Copy {
public:
  explicit Copy(const std::vector<std::string> &args, char **envp = nullptr) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(INSTANCE_HELPER));
    for (const auto &a : args) {
      argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    GError *err = nullptr;
    ok_ = g_spawn_async_with_pipes(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                   nullptr, &pid_, &in_, &out_, nullptr, &err);
    if (err != nullptr) {
      ADD_FAILURE() << err->message;
      g_error_free(err);
    }
  }
  ~Copy() { finish(); }
  Copy(const Copy &) = delete;
  Copy &operator=(const Copy &) = delete;

  bool ok() const { return ok_; }
  long pid() const { return static_cast<long>(pid_); }

  // Whether it has written something (or ended) that line() would read.
  bool has_output() const {
    struct pollfd p = {out_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  // The next line of its output ("" at its end or after 10 s).
  std::string line() {
    std::string s;
    char c = 0;
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
      struct pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) {
        continue;
      }
      if (read(out_, &c, 1) != 1 || c == '\n') {
        break;
      }
      s += c;
    }
    return s;
  }

  // Ends it (its input closed) and waits; the exit status.
  int finish() {
    if (!ok_) {
      return -1;
    }
    ok_ = false;
    close(in_);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_);
    return status;
  }

private:
  bool ok_ = false;
  GPid pid_ = 0;
  int in_ = -1;
  int out_ = -1;
};

// Runs a copy to its end and returns its first output line.
std::string run_copy(const std::vector<std::string> &args, char **envp = nullptr) {
  Copy c(args, envp);
  std::string out = c.line();
  c.finish();
  return out;
}

// A process id that is certainly not running: a child that has been reaped.
long gone_pid() {
  pid_t p = fork();
  if (p == 0) {
    _exit(0);
  }
  waitpid(p, nullptr, 0);
  return static_cast<long>(p);
}

std::string pid_file() {
  return std::string(vemzo_dotdir()) + "vemzo.pid";
}

std::string read_pid_file() {
  std::string s;
  read_text_file(pid_file(), s);
  return s;
}

std::string socket_folder() {
  return std::string(g_getenv("XDG_RUNTIME_DIR")) + "/vemzo";
}

class Instance : public ::testing::Test {
protected:
  void SetUp() override {
    g_mkdir_with_parents(g_getenv("XDG_RUNTIME_DIR"), 0700);
    g_chmod(g_getenv("XDG_RUNTIME_DIR"), 0700);
    g_unlink(pid_file().c_str());
  }
  void TearDown() override { g_unlink(pid_file().c_str()); }
};

TEST_F(Instance, AStalePidFileIsDeletedAndTheNewCopyIsNumberOne) {
  const long a = gone_pid();
  const long b = gone_pid();
  ASSERT_TRUE(write_text_file(pid_file(), std::to_string(a) + " 1\n" + std::to_string(b) + " 2\n"));
  EXPECT_EQ(vemzo_prior_instance(), 0);
  EXPECT_FALSE(g_file_test(pid_file().c_str(), G_FILE_TEST_EXISTS));

  ASSERT_EQ(write_pid_to_file(), 0);
  EXPECT_EQ(read_pid_file(), std::to_string(getpid()) + " 1\n");
  EXPECT_EQ(vemzo_sequence_number(), 1);
  // private, and no temporary file left beside it
  struct stat st;
  ASSERT_EQ(stat(pid_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto &name : listing(vemzo_dotdir())) {
    EXPECT_EQ(name.find("vemzopid"), std::string::npos) << name;
  }
  delete_pid_from_file();
  EXPECT_FALSE(g_file_test(pid_file().c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(Instance, ANewCopyKeepsTheLiveLineAndNumbersItselfAfterIt) {
  // "100 1" is gone, "200 2" is a live copy; a copy started with --new does
  // not look for a prior copy, it only adds its line.
  Copy live({"hold"});
  ASSERT_TRUE(live.ok());
  ASSERT_EQ(live.line(), "seq 1 err 0");
  const long dead = gone_pid();
  const std::string live_line = std::to_string(live.pid()) + " 2";
  ASSERT_TRUE(write_text_file(pid_file(), std::to_string(dead) + " 1\n" + live_line + "\n"));

  ASSERT_EQ(write_pid_to_file(), 0);
  EXPECT_EQ(read_pid_file(), live_line + "\n" + std::to_string(getpid()) + " 3\n");
  EXPECT_EQ(vemzo_sequence_number(), 3);
  // Our own line leaves; the other copy's stays.
  delete_pid_from_file();
  EXPECT_EQ(read_pid_file(), live_line + "\n");

  // Without --new the live copy is found, and the gone one's line dropped.
  ASSERT_TRUE(write_text_file(pid_file(), std::to_string(dead) + " 1\n" + live_line + "\n"));
  EXPECT_EQ(vemzo_prior_instance(), live.pid());
  EXPECT_EQ(read_pid_file(), live_line + "\n");
  live.finish();
  EXPECT_FALSE(g_file_test(pid_file().c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(Instance, OnlyAProcessNamedExactlyVemzoCountsAsACopy) {
  // This test program is a live process of ours, but not a copy.
  ASSERT_TRUE(write_text_file(pid_file(), std::to_string(getppid()) + " 1\n"));
  EXPECT_EQ(vemzo_prior_instance(), 0);
  // A copy of the stand-in under a name differing only in case is not one either.
  std::string dir = make_test_dir("casename");
  std::string other = dir + "/Vemzo";
  GError *err = nullptr;
  gchar *bytes = nullptr;
  gsize len = 0;
  ASSERT_TRUE(g_file_get_contents(INSTANCE_HELPER, &bytes, &len, &err));
  ASSERT_TRUE(g_file_set_contents(other.c_str(), bytes, static_cast<gssize>(len), &err));
  g_free(bytes);
  g_chmod(other.c_str(), 0755);
  gchar *argv[] = {other.data(), const_cast<char *>("hold"), nullptr};
  GPid pid = 0;
  int in = -1;
  int out = -1;
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                       nullptr, &pid, &in, &out, nullptr, nullptr));
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n') {
  }
  ASSERT_TRUE(write_text_file(pid_file(), std::to_string(pid) + " 1\n"));
  EXPECT_EQ(vemzo_prior_instance(), 0);
  close(in);
  waitpid(pid, nullptr, 0);
  close(out);
}

TEST_F(Instance, CopiesStartingTogetherAllKeepTheirLines) {
  constexpr int N = 8;
  std::vector<std::unique_ptr<Copy>> copies;
  for (int i = 0; i < N; i++) {
    copies.push_back(std::make_unique<Copy>(std::vector<std::string>{"hold"}));
  }
  std::set<std::string> seqs;
  for (auto &c : copies) {
    ASSERT_TRUE(c->ok());
    seqs.insert(c->line());
  }
  std::set<std::string> want;
  for (int i = 1; i <= N; i++) {
    want.insert("seq " + std::to_string(i) + " err 0");
  }
  EXPECT_EQ(seqs, want) << "every copy numbered once";
  std::istringstream in(read_pid_file());
  std::set<long> listed;
  long pid = 0;
  int seq = 0;
  while (in >> pid >> seq) {
    listed.insert(pid);
  }
  std::set<long> running;
  for (auto &c : copies) {
    running.insert(c->pid());
  }
  EXPECT_EQ(listed, running);
  for (auto &c : copies) {
    c->finish();
  }
  EXPECT_FALSE(g_file_test(pid_file().c_str(), G_FILE_TEST_EXISTS));
}

// ---- Hand-over ------------------------------------------------------------------

class HandOver : public Instance {
protected:
  void SetUp() override {
    Instance::SetUp();
    receiver_ = std::make_unique<Copy>(std::vector<std::string>{"receive"});
    ASSERT_TRUE(receiver_->ok());
    ASSERT_EQ(receiver_->line(), "ready 0");
    sock_ = socket_folder() + "/open-" + std::to_string(receiver_->pid());
    dir_ = make_test_dir("handover");
    file_ = dir_ + "/data.vmd";
    ASSERT_TRUE(write_text_file(file_, "x\n"));
  }
  void TearDown() override {
    receiver_.reset();
    Instance::TearDown();
  }
  std::unique_ptr<Copy> receiver_;
  std::string sock_;
  std::string dir_;
  std::string file_;
};

TEST_F(HandOver, AFileOrNothingIsHandedToTheRunningCopy) {
  struct stat st;
  ASSERT_EQ(lstat(socket_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string prior = "prior " + std::to_string(receiver_->pid());

  EXPECT_EQ(run_copy({"send", file_}), prior + " sent 1");
  EXPECT_EQ(receiver_->line(), "got [" + file_ + "]");
  EXPECT_EQ(run_copy({"send", ""}), prior + " sent 1");
  EXPECT_EQ(receiver_->line(), "got []");
}

TEST_F(HandOver, NamesThatAreNotAnExistingRegularFileAreRefused) {
  const std::string prior = "prior " + std::to_string(receiver_->pid());
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  const std::string refused[] = {dir_, dir_ + "/missing.vmd", dir_ + "/fifo", "data.vmd",
                                 file_ + "\nrm -rf /"};
  for (const auto &name : refused) {
    EXPECT_EQ(run_copy({"send", name}), prior + " sent 0") << name;
  }
  // The receiver took none of them: the next request it reports is this one.
  EXPECT_EQ(run_copy({"send", file_}), prior + " sent 1");
  EXPECT_EQ(receiver_->line(), "got [" + file_ + "]");
}

TEST_F(HandOver, ARequestMustArriveWhole) {
  struct Case {
    std::string line;
    std::string answer;
  };
  const Case cases[] = {
      {file_ + "\n", "answer [ok]"},
      {file_, "closed"},                         // no newline: cut short
      {file_ + "\n" + file_ + "\n", "closed"},   // more than one line
      {std::string(5000, '/') + "\n", "closed"}, // longer than a request may be
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run_copy({"raw", sock_, c.line}), c.answer) << c.line.size();
  }
  EXPECT_EQ(receiver_->line(), "got [" + file_ + "]");
}

TEST_F(HandOver, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) {
    // A user namespace (unshare -r) maps its root to our own uid, so the
    // kernel reports such a peer as this user: only a real switch of uid
    // makes another user.
    GTEST_SKIP() << "a peer of another uid needs a test run as root (setuid to nobody)";
  }
  // Open the folder and socket up, as a careless setup would: the peer
  // credentials still keep the other user out.
  for (const std::string &d :
       {test_home_dir(), std::string(g_getenv("XDG_RUNTIME_DIR")), socket_folder()}) {
    ASSERT_EQ(g_chmod(d.c_str(), 0755), 0) << d;
  }
  ASSERT_EQ(g_chmod(sock_.c_str(), 0666), 0);
  ASSERT_EQ(g_chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(g_chmod(file_.c_str(), 0644), 0);
  EXPECT_EQ(run_copy({"raw", sock_, file_ + "\n", "65534"}), "closed");
  // A sender no longer trusts an open folder either.
  EXPECT_EQ(run_copy({"send", file_}), "prior " + std::to_string(receiver_->pid()) + " sent 0");
  for (const std::string &d :
       {test_home_dir(), std::string(g_getenv("XDG_RUNTIME_DIR")), socket_folder()}) {
    ASSERT_EQ(g_chmod(d.c_str(), 0700), 0) << d;
  }
  EXPECT_EQ(run_copy({"raw", sock_, file_ + "\n"}), "answer [ok]");
  EXPECT_EQ(receiver_->line(), "got [" + file_ + "]");
}

TEST_F(HandOver, WithoutARuntimeFolderThereIsNoHandOver) {
  gchar **env = g_get_environ();
  env = g_environ_unsetenv(env, "XDG_RUNTIME_DIR");
  EXPECT_EQ(run_copy({"send", file_}, env),
            "prior " + std::to_string(receiver_->pid()) + " sent 0");
  g_strfreev(env);
}

TEST_F(Instance, ASenderGivesUpOnAReceiverThatDoesNotAnswer) {
  // A socket that accepts connections but never reads them, under our own id.
  g_mkdir_with_parents(socket_folder().c_str(), 0700);
  std::string path = socket_folder() + "/open-" + std::to_string(getpid());
  g_unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  g_strlcpy(addr.sun_path, path.c_str(), sizeof addr.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  gint64 t0 = g_get_monotonic_time();
  EXPECT_EQ(forward_open_request(getpid(), "/etc/hostname", 300), 0);
  EXPECT_LT(g_get_monotonic_time() - t0, 5 * G_USEC_PER_SEC);
  close(fd);
  g_unlink(path.c_str());
}

// The main window's side: it takes hand-overs only while its title is that of
// a first copy (or of a session), and opens a received data file.
TEST_F(Instance, TheMainWindowTakesHandOversUnderItsTitleRule) {
  ASSERT_NO_FATAL_FAILURE(bring_up_main_window());
  g_mkdir_with_parents(socket_folder().c_str(), 0700);
  install_open_handler();
  const std::string sock = socket_folder() + "/open-" + std::to_string(getpid());
  const std::string dir = make_test_dir("gui-handover");
  const std::string data = dir + "/handed.vmd";
  std::string vmd;
  ASSERT_TRUE(read_text_file(fixture_path("../e2e/fixtures/prices.vmd"), vmd));
  ASSERT_TRUE(write_text_file(data, vmd));
  // The receiver is this process: its main loop must run while a copy sends.
  auto ask = [&](const std::string &line) {
    auto c = std::make_unique<Copy>(std::vector<std::string>{"raw", sock, line});
    pump_until([&] { return c->has_output(); });
    return c->line();
  };
  struct Case {
    const char *title;
    bool taken;
  };
  const Case cases[] = {{"vemzo (2)", false}, {"vemzo: session s1", true}, {"vemzo", true}};
  for (const auto &c : cases) {
    gtk_window_set_title(GTK_WINDOW(mdata->window), c.title);
    EXPECT_EQ(ask("none\n"), c.taken ? "answer [ok]" : "answer [no]") << c.title;
  }
  gtk_window_set_title(GTK_WINDOW(mdata->window), "vemzo");
  EXPECT_EQ(ask(data + "\n"), "answer [ok]");
  EXPECT_TRUE(pump_until([] {
    auto names = main_window_series();
    return std::find(names.begin(), names.end(), "wage") != names.end();
  })) << "the handed file was not opened";
  instance_stop_listening();
  EXPECT_FALSE(g_file_test(sock.c_str(), G_FILE_TEST_EXISTS));
  close_session(0); // the next test finds the main window without data
}

TEST(ProgramPath, TheProgramsOwnPathIsKeptCanonical) {
  char *cwd = g_get_current_dir();
  char *sh = g_find_program_in_path("sh");
  ASSERT_NE(sh, nullptr);
  struct Case {
    std::string argv0;
    std::string path;
  };
  const Case cases[] = {
      {"./bin/../vemzo", std::string(cwd) + "/vemzo"}, // relative to the current folder
      {"/opt/v//bin/./vemzo", "/opt/v/bin/vemzo"},
      {"sh", sh}, // a bare name is the program found on PATH
  };
  for (const auto &c : cases) {
    record_vemzo_binary_path(c.argv0.c_str());
    EXPECT_EQ(get_vemzo_binary_path(), c.path) << c.argv0;
  }
  g_free(sh);
  g_free(cwd);
}

} // namespace
