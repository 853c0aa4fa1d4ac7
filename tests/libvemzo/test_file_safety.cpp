// Files written and read safely: writers replace only regular files the user
// may write, give the reason of a failed write, make new files with the
// umask; readers open only regular files; private files and folders.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/datafiles.h>
#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>

#include "tests/libvemzo/datafiles/datafiles_test_util.h"
#include "tests/support/test_support.h"

namespace {

// A dataset of one series x = 1..n.
Dataset *numbered_dataset(int n) {
  Dataset *d = create_new_dataset(2, n, 0);
  for (int t = 0; t < n; t++) {
    d->values[1][t] = t + 1;
  }
  return d;
}

// The store formats, each with the options that pick its writer.
struct Format {
  const char *suffix;
  OptionFlags opt;
  int level;
};
const Format formats[] = {
    {".vmd", 0, 0},  {".vmd", vemzo_opt('Z'), 1},
    {".vmdb", 0, 1}, {".csv", 0, 0},
    {".tsv", 0, 0},  {".dta", 0, 0},
    {".m", 0, 0},
};

std::string describe(const Format &f) {
  return std::string(f.suffix) + ((f.opt & vemzo_opt('Z')) ? " --gzipped" : "");
}

// Runs fn in a child process that is killed after a few seconds: a call that
// blocks fails the test instead of hanging it. The child's exit status is
// returned (-1 when it was killed).
template <typename Fn> int run_in_child_with_timeout(Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);
    _exit(fn());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(WriteTargets, DevicesFifosAndFoldersAreNeverReplaced) {
  vemzo::DatasetPtr ds(numbered_dataset(5));
  std::string dir = make_test_dir("nodes");
  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::string folder = dir + "/folder";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0755), 0);
  std::string link_to_fifo = dir + "/link";
  ASSERT_EQ(symlink(fifo.c_str(), link_to_fifo.c_str()), 0);
  struct Target {
    std::string path;
    mode_t type;
  };
  std::vector<Target> targets = {{fifo, S_IFIFO}, {folder, S_IFDIR}, {link_to_fifo, S_IFIFO}};
  // A device of our own (the null device's numbers) where we may make one.
  std::string dev = dir + "/null";
  if (mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    targets.push_back({dev, S_IFCHR});
  }
  int before = entries_in(dir);
  for (const Target &tg : targets) {
    for (const Format &f : formats) {
      // The suffix picks the writer; the node carries the name given.
      std::string named = tg.path + f.suffix;
      ASSERT_EQ(rename(tg.path.c_str(), named.c_str()), 0);
      vemzo_error_clear();
      EXPECT_EQ(write_data(named.c_str(), nullptr, ds.get(), f.opt, f.level), E_FOPEN)
          << named << " " << describe(f);
      EXPECT_NE(strstr(vemzo_errmsg_get(), "not a regular file"), nullptr)
          << describe(f) << ": " << vemzo_errmsg_get();
      struct stat st;
      ASSERT_EQ(stat(named.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, tg.type) << named << " was replaced by " << describe(f);
      ASSERT_EQ(rename(named.c_str(), tg.path.c_str()), 0);
    }
  }
  EXPECT_EQ(entries_in(dir), before) << "a temporary file was left behind";
  EXPECT_EQ(vemzo_write_file_atomic(fifo.c_str(), "x", 1, nullptr), E_FOPEN);
  EXPECT_EQ(vemzo_write_file_private(fifo.c_str(), "x", 1, nullptr), E_FOPEN);
}

TEST(WriteTargets, AFileMadeReadOnlyIsRefusedEvenForRoot) {
  vemzo::DatasetPtr ds(numbered_dataset(5));
  std::string dir = make_test_dir("readonly");
  for (const Format &f : formats) {
    std::string path = dir + "/locked" + f.suffix;
    ASSERT_TRUE(write_text_file(path, "the user's own data\n"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    vemzo_error_clear();
    EXPECT_EQ(write_data(path.c_str(), nullptr, ds.get(), f.opt, f.level), E_FOPEN) << describe(f);
    EXPECT_NE(strstr(vemzo_errmsg_get(), "Permission denied"), nullptr)
        << describe(f) << ": " << vemzo_errmsg_get();
    std::string text;
    ASSERT_TRUE(read_text_file(path, text));
    EXPECT_EQ(text, "the user's own data\n") << describe(f);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
  }
  // A file the user may write is replaced as before, through a link too.
  std::string open_file = dir + "/open.vmd";
  ASSERT_TRUE(write_text_file(open_file, "old"));
  ASSERT_EQ(chmod(open_file.c_str(), 0640), 0);
  std::string link = dir + "/link.vmd";
  ASSERT_EQ(symlink(open_file.c_str(), link.c_str()), 0);
  ASSERT_EQ(write_data(link.c_str(), nullptr, ds.get(), 0, 0), 0) << vemzo_errmsg_get();
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(open_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_GT(st.st_size, 3);
}

TEST(WriteTargets, ModeBitsDecideForEveryCaller) {
  // The rule vemzo_check_write_target applies, on files of other owners:
  // as root a file with any write bit may be replaced, one with none may not;
  // another user needs the "other" bit.
  if (geteuid() != 0) {
    GTEST_SKIP() << "files of other owners can be made only as root";
  }
  // Outside the test home, which the other user could not enter.
  char tmpl[] = "/tmp/vemzo-owners-XXXXXX";
  ASSERT_NE(g_mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  std::string f = dir + "/theirs";
  ASSERT_TRUE(write_text_file(f, "x"));
  ASSERT_EQ(chown(f.c_str(), 4321, 4321), 0);
  struct Case {
    mode_t mode;
    bool root_may, other_may;
  } cases[] = {{0644, true, false}, {0444, false, false}, {0646, true, true}, {0400, false, false}};
  for (const Case &c : cases) {
    ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
    EXPECT_EQ(vemzo_check_write_target(f.c_str()) == 0, c.root_may) << std::oct << c.mode;
    int status = run_in_child_with_timeout([&] {
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        return 3;
      }
      return vemzo_check_write_target(f.c_str()) == 0 ? 0 : 1;
    });
    ASSERT_NE(status, 3) << "could not drop root in the child";
    EXPECT_EQ(status == 0, c.other_may) << std::oct << c.mode;
  }
  EXPECT_EQ(vemzo_check_write_target((dir + "/none-yet").c_str()), 0);
  g_unlink(f.c_str());
  g_rmdir(dir.c_str());
}

TEST(WriteTargets, NewFilesTakeTheUmaskAndNeverMoreThan0644) {
  vemzo::DatasetPtr ds(numbered_dataset(5));
  std::string dir = make_test_dir("umask");
  struct Case {
    mode_t umask_value;
    mode_t expected;
  } cases[] = {{022, 0644}, {0, 0644}, {077, 0600}, {027, 0640}};
  for (const Case &c : cases) {
    mode_t old = umask(c.umask_value);
    for (const Format &f : formats) {
      std::string path = dir + "/new-" + std::to_string(c.umask_value) + f.suffix;
      int err = write_data(path.c_str(), nullptr, ds.get(), f.opt, f.level);
      struct stat st;
      bool made = err == 0 && stat(path.c_str(), &st) == 0;
      umask(old);
      ASSERT_TRUE(made) << describe(f) << ": " << vemzo_errmsg_get();
      EXPECT_EQ(st.st_mode & 0777, c.expected)
          << describe(f) << " umask " << std::oct << c.umask_value;
      umask(c.umask_value);
    }
    umask(old);
  }
}

TEST(WriteFailures, TheMessageNamesTheReason) {
  // The file-size limit makes each write fail part way ("File too large"),
  // as a full disk does with its own reason.
  vemzo::DatasetPtr ds(numbered_dataset(20000));
  std::string dir = make_test_dir("full");
  const std::string reason = g_strerror(EFBIG);
  for (const Format &f : formats) {
    std::string path = dir + "/big" + f.suffix;
    std::string msg_file = dir + "/msg";
    int status = run_in_child_with_timeout([&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl = {4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
        return 3;
      }
      vemzo_error_clear();
      int err = write_data(path.c_str(), nullptr, ds.get(), f.opt, f.level);
      rl.rlim_cur = rl.rlim_max = RLIM_INFINITY;
      std::string msg = vemzo_errmsg_get();
      FILE *fp = fopen(msg_file.c_str(), "w");
      if (fp != nullptr) {
        fputs(msg.c_str(), fp);
        fclose(fp);
      }
      return err != 0 ? 0 : 1;
    });
    ASSERT_NE(status, 3);
    EXPECT_EQ(status, 0) << describe(f) << ": the write did not fail";
    std::string msg;
    ASSERT_TRUE(read_text_file(msg_file, msg));
    EXPECT_NE(msg.find(reason), std::string::npos) << describe(f) << ": " << msg;
    EXPECT_FALSE(vemzo_file_exists(path.c_str())) << describe(f);
    g_unlink(msg_file.c_str());
    EXPECT_EQ(entries_in(dir), 0) << describe(f) << " left a temporary file";
  }
}

TEST(ReadSources, OnlyRegularFilesAreOpened) {
  std::string dir = make_test_dir("fifo-read");
  std::string fifo = dir + "/data.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = dir + "/folder.vmd";
  ASSERT_EQ(g_mkdir(folder.c_str(), 0755), 0);
  for (const std::string &path : {fifo, folder}) {
    // In a child: a reader that opens the FIFO would wait for ever.
    int status = run_in_child_with_timeout([&] {
      Dataset *d = create_new_dataset(1, 1, 0);
      int err = vemzo_seek_data(path.c_str(), d, 0, nullptr);
      bool named = strstr(vemzo_errmsg_get(), "not a regular file") != nullptr;
      destroy_dataset(d);
      return err == E_FOPEN && named ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << path << (status == -1 ? ": the reader blocked" : "");
  }
  // Nor are labels read from one.
  int markers_status = run_in_child_with_timeout([&] {
    Dataset *d = create_new_dataset(2, 3, 0);
    int err = add_obs_markers_from_file(d, fifo.c_str());
    int err2 = add_var_labels_from_file(d, fifo.c_str());
    destroy_dataset(d);
    return err == E_FOPEN && err2 == E_FOPEN ? 0 : 1;
  });
  EXPECT_EQ(markers_status, 0) << (markers_status == -1 ? "the labels reader blocked" : "");
  // The test of a FIFO never waits for its other end.
  int status = run_in_child_with_timeout([&] {
    vemzo_test_fopen(fifo.c_str(), "rb");
    vemzo_test_fopen(fifo.c_str(), "w");
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(PrivateFiles, ModeIsAlways0600AndALinkIsReplacedNotFollowed) {
  std::string dir = make_test_dir("private");
  std::string victim = dir + "/victim";
  ASSERT_TRUE(write_text_file(victim, "keep me"));
  using Writer = int (*)(const char *, const void *, size_t, int *);
  struct Case {
    std::string path;
    Writer write;
  } cases[] = {
      // the history, through the private writer
      {dir + "/cli_history", vemzo_write_file_private},
      // a plot file of a fixed name in the dot directory, through the data
      // writer: whatever goes into the dot directory is private
      {std::string(vemzo_dotdir()) + "showtmp.gp", vemzo_write_file_atomic},
  };
  for (const Case &c : cases) {
    g_unlink(c.path.c_str());
    ASSERT_EQ(symlink(victim.c_str(), c.path.c_str()), 0);
    mode_t old = umask(0);
    int err = c.write(c.path.c_str(), "ls\n", 3, nullptr);
    umask(old);
    ASSERT_EQ(err, 0) << c.path << ": " << vemzo_errmsg_get();
    std::string text;
    ASSERT_TRUE(read_text_file(victim, text));
    EXPECT_EQ(text, "keep me") << c.path;
    struct stat st;
    ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.path;
    // An existing file opened wider is put back to 0600.
    ASSERT_EQ(chmod(c.path.c_str(), 0644), 0);
    ASSERT_EQ(c.write(c.path.c_str(), "ls\nshow\n", 8, nullptr), 0);
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.path;
    ASSERT_TRUE(read_text_file(c.path, text));
    EXPECT_EQ(text, "ls\nshow\n");
  }
  g_unlink(cases[1].path.c_str());

  // The session log is private the same way.
  std::string log = dir + "/session.inp";
  int err = 0;
  PrintBuffer *prn = vemzo_print_new_with_private_filename(log.c_str(), &err);
  ASSERT_NE(prn, nullptr);
  pputs(prn, "open data.vmd\n");
  EXPECT_EQ(vemzo_print_close(prn), 0);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PrivateFolders, AnOpenFolderIsTightenedAndAForeignOneRefused) {
  std::string base = make_test_dir("privdir");
  std::string made = base + "/a/b";
  ASSERT_EQ(vemzo_make_private_dir(made.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string open_dir = base + "/open";
  ASSERT_EQ(g_mkdir(open_dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open_dir.c_str(), 0775), 0);
  ASSERT_EQ(vemzo_make_private_dir(open_dir.c_str()), 0);
  ASSERT_EQ(stat(open_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string file = base + "/file";
  ASSERT_TRUE(write_text_file(file, ""));
  EXPECT_EQ(vemzo_make_private_dir(file.c_str()), E_FOPEN);

  if (geteuid() == 0) {
    std::string foreign = base + "/foreign";
    ASSERT_EQ(g_mkdir(foreign.c_str(), 0755), 0);
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    vemzo_error_clear();
    EXPECT_EQ(vemzo_make_private_dir(foreign.c_str()), E_FOPEN);
    EXPECT_NE(strstr(vemzo_errmsg_get(), "another user"), nullptr) << vemzo_errmsg_get();
    ASSERT_EQ(stat(foreign.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "a folder of another user was changed";
  }
}
