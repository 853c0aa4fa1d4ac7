// Folders, path joining, file tests, script lookup and atomic replacement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/libvemzo.h>

#include "tests/support/test_support.h"

// Path functions are run against real files in test folders, from joining names to looking up
// scripts and replacing files. Many of them write into a caller's buffer of FILENAME_MAX bytes and
// return 0 or an error code. Script lookup depends on the working folder, the script's folder, the
// current directory and VEMZO_SHAREDIR, all of them shared by the process, so tests set what they
// need before they search. The atomic-write tests check both sides: what a success replaces, and
// that a failure leaves the old content.
TEST(Paths, BuildPathPutsOneSeparatorAtEachJoin) {
  // Slashes around a join shrink to one and empty parts vanish, so "a", "", "b" gives a/b. A
  // leading slash on the first part is kept, and trailing slashes on the last part become one.
  struct Case {
    const char *a, *b, *c;
    const char *out;
  } cases[] = {
      {"/home/u", "vemzo", "x.inp", "/home/u/vemzo/x.inp"},
      {"/home/u/", "vemzo/", "x.inp", "/home/u/vemzo/x.inp"},
      {"/home/u/", "/vemzo/", "/x.inp", "/home/u/vemzo/x.inp"},
      {"/home/u//", "//vemzo", "x.inp", "/home/u/vemzo/x.inp"},
      {"rel", "sub", "file", "rel/sub/file"},
      {"/", "etc", "passwd", "/etc/passwd"},
      {"/", "/etc/", "passwd", "/etc/passwd"},
      {"a", "", "b", "a/b"},
      {"a", "/", "b", "a/b"},
      {"a", "b", "dir/", "a/b/dir/"},
      {"a", "b", "dir//", "a/b/dir/"},
      {"", "b", "c", "b/c"},
  };
  for (const Case &c : cases) {
    char buf[FILENAME_MAX];
    // The closing nullptr ends the argument list; without it the call would read past its
    // arguments.
    ASSERT_EQ(vemzo_build_path(buf, c.a, c.b, c.c, nullptr), 0);
    EXPECT_STREQ(buf, c.out) << c.a << " + " << c.b << " + " << c.c;
  }
  char buf[FILENAME_MAX];
  ASSERT_EQ(vemzo_build_path(buf, "/only", nullptr), 0);
  EXPECT_STREQ(buf, "/only");
  // Here the list ends before any part was given: an error, and the buffer is emptied.
  EXPECT_EQ(vemzo_build_path(buf, nullptr, nullptr), E_INVARG);
  EXPECT_STREQ(buf, "");
}

TEST(Paths, OverLongPathsAreRefusedNotCut) {
  std::string longpart(FILENAME_MAX, 'x');
  char buf[FILENAME_MAX];
  // Filled beforehand, so the empty string found afterwards must come from the failed call.
  strcpy(buf, "junk");
  vemzo_error_clear();
  EXPECT_EQ(vemzo_build_path(buf, "/tmp", longpart.c_str(), nullptr), E_INVARG);
  EXPECT_STREQ(buf, "");
  EXPECT_STRNE(vemzo_errmsg_get(), "");

  char small[12];
  EXPECT_EQ(vemzo_build_path_n(small, sizeof small, "/tmp", "abcdef", nullptr), 0);
  EXPECT_STREQ(small, "/tmp/abcdef"); // 11 characters and the NUL fit
  // One letter more makes 12 characters, which need 13 bytes with the NUL. The result is an error
  // and an empty buffer, not a shortened path that could name another file.
  EXPECT_EQ(vemzo_build_path_n(small, sizeof small, "/tmp", "abcdefg", nullptr), E_INVARG);
  EXPECT_STREQ(small, "");
}

TEST(Paths, DotDirEndsInASeparatorAndIsPrivate) {
  std::string dot = vemzo_dotdir();
  ASSERT_FALSE(dot.empty());
  EXPECT_EQ(dot.back(), '/');
  // rfind from position 0 can match only at the start, so this asks whether the path begins with
  // the home folder.
  EXPECT_EQ(dot.rfind(test_home_dir(), 0), 0u) << dot;
  struct stat st;
  ASSERT_EQ(stat(dot.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  char *p = vemzo_make_dotpath("exec.pid");
  EXPECT_EQ(std::string(p), dot + "exec.pid");
  g_free(p);

  std::string home = vemzo_home();
  EXPECT_EQ(home.back(), '/');
  std::string bindir = vemzo_bindir();
  EXPECT_EQ(bindir.back(), '/');
  EXPECT_TRUE(g_file_test(bindir.c_str(), G_FILE_TEST_IS_DIR));
}

TEST(Paths, WorkdirDefaultsUnderHomeAndOnlyTakesExistingFolders) {
  std::string def = vemzo_workdir();
  EXPECT_EQ(def, test_home_dir() + "/vemzo/");
  // Kept across the change of folder below, while def holds a copy of the text to compare it with.
  const char *before = vemzo_workdir();

  std::string dir = make_test_dir("work");
  ASSERT_EQ(vemzo_set_path_by_name("workdir", dir.c_str()), 0);
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_STREQ(before, def.c_str()); // an earlier pointer stays valid

  vemzo_error_clear();
  // A missing folder is neither created nor accepted, and the previous choice stays in force.
  EXPECT_EQ(vemzo_set_workdir((dir + "/missing").c_str()), E_FOPEN);
  EXPECT_STRNE(vemzo_errmsg_get(), "");
  EXPECT_EQ(std::string(vemzo_workdir()), dir + "/");
  EXPECT_EQ(vemzo_set_path_by_name("nonsense", dir.c_str()), E_INVARG);

  // The name is extended in place, so the buffer needs room for the whole path. A name that
  // already has a folder part is left as it is.
  char fname[FILENAME_MAX] = "data.csv";
  ASSERT_EQ(vemzo_maybe_prepend_dir(fname), 0);
  EXPECT_EQ(std::string(fname), dir + "/data.csv");
  char with_dir[FILENAME_MAX] = "sub/data.csv";
  ASSERT_EQ(vemzo_maybe_prepend_dir(with_dir), 0);
  EXPECT_STREQ(with_dir, "sub/data.csv");
}

TEST(Paths, SuffixesAndExtensions) {
  // Case is ignored and the dot is part of the suffix, so plain "inp" does not match. An empty
  // suffix matches nothing.
  struct SuffixCase {
    const char *name, *suffix;
    int result;
  } suffixes[] = {{"model.INP", ".inp", 1}, {"model.inp", ".inp", 1}, {"model.vpk", ".inp", 0},
                  {"inp", ".inp", 0},       {"a.tar.gz", ".gz", 1},   {"x", "", 0}};
  for (const SuffixCase &c : suffixes) {
    EXPECT_EQ(has_suffix(c.name, c.suffix), c.result) << c.name << " " << c.suffix;
  }
  EXPECT_EQ(has_suffix(nullptr, ".inp"), 0);

  // Only the last dot of the file name itself starts an extension. The dot in /a.b/ belongs to a
  // folder and the one in .hidden opens the name, so both names gain an extension instead of
  // losing text.
  struct ExtCase {
    const char *src, *ext, *out;
  } exts[] = {
      {"pkg.inp", "vpk", "pkg.vpk"},
      {"pkg.inp", ".vpk", "pkg.vpk"},
      {"pkg", "vpk", "pkg.vpk"},
      {"/a.b/pkg", "vpk", "/a.b/pkg.vpk"},
      {"dir/.hidden", "txt", "dir/.hidden.txt"},
      {"x.tar.gz", "zip", "x.tar.zip"},
  };
  for (const ExtCase &c : exts) {
    char targ[FILENAME_MAX];
    EXPECT_STREQ(switch_ext(targ, c.src, c.ext), c.out) << c.src;
  }
  // Source and target may be the same buffer.
  char same[FILENAME_MAX] = "in/place.csv";
  EXPECT_STREQ(switch_ext(same, same, "vmd"), "in/place.vmd");
}

TEST(Paths, TestOpenNeverTruncatesOrLeavesFiles) {
  std::string dir = make_test_dir("testopen");
  std::string existing = dir + "/keep.txt";
  ASSERT_TRUE(write_text_file(existing, "keep me"));
  EXPECT_EQ(vemzo_test_fopen(existing.c_str(), "r"), 0);
  // A plain fopen with "w" would empty the file; the test for writing must leave its content
  // alone.
  EXPECT_EQ(vemzo_test_fopen(existing.c_str(), "w"), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(existing, text));
  EXPECT_EQ(text, "keep me");

  std::string fresh = dir + "/fresh.txt";
  // Writing is possible here, yet the check must not leave the new file behind, so the read test
  // that follows still fails.
  EXPECT_EQ(vemzo_test_fopen(fresh.c_str(), "w"), 0);
  EXPECT_EQ(vemzo_file_exists(fresh.c_str()), 0);
  EXPECT_NE(vemzo_test_fopen(fresh.c_str(), "r"), 0);
  // A path below a regular file can never be created.
  EXPECT_NE(vemzo_test_fopen((existing + "/below").c_str(), "w"), 0);

  FILE *fp = vemzo_fopen(existing.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  EXPECT_EQ(vemzo_remove(existing.c_str()), 0);
  EXPECT_EQ(vemzo_file_exists(existing.c_str()), 0);
  EXPECT_EQ(vemzo_remove(existing.c_str()), E_FOPEN);

  // Missing parents are made as well, and asking again for a folder that exists is no error.
  EXPECT_EQ(vemzo_mkdir((dir + "/a/b/c").c_str()), 0);
  EXPECT_EQ(vemzo_mkdir((dir + "/a/b/c").c_str()), 0);
  std::string tmpl = dir + "/a/tmp_XXXXXX";
  // The template is rewritten with the name chosen, so it has to be a writable, NUL-terminated
  // copy.
  std::vector<char> t(tmpl.begin(), tmpl.end());
  t.push_back('\0');
  FILE *tf = vemzo_mktemp(t.data(), "wb");
  ASSERT_NE(tf, nullptr);
  fclose(tf);
  EXPECT_STRNE(t.data(), tmpl.c_str());
  EXPECT_EQ(vemzo_file_exists(t.data()), 1);
}

TEST(Paths, FullFilenameSearchesThePlacesInOrder) {
  std::string work = make_test_dir("ffwork");
  std::string cwd = make_test_dir("ffcwd");
  ASSERT_EQ(vemzo_set_workdir(work.c_str()), 0);
  // both.inp lies in two folders with different owners in the search order, so the path returned
  // shows which is searched first.
  ASSERT_TRUE(write_text_file(work + "/both.inp", "work"));
  ASSERT_TRUE(write_text_file(std::string(vemzo_dotdir()) + "both.inp", "dot"));
  ASSERT_TRUE(write_text_file(std::string(vemzo_dotdir()) + "dotonly.inp", "dot"));
  ASSERT_TRUE(write_text_file(cwd + "/here.inp", "cwd"));
  ASSERT_TRUE(write_text_file(work + "/noext", "work"));
  ASSERT_EQ(g_mkdir_with_parents((std::string(vemzo_dotdir()) + "functions").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(std::string(vemzo_dotdir()) + "functions/pkg.vpk", "<xml/>"));
  // The current directory is also searched; a file found there comes back as a relative name.
  ASSERT_EQ(chdir(cwd.c_str()), 0);

  // A name without a suffix is also tried with .inp, as "both" shows, but a file named exactly as
  // given, like noext, is found too. Finding nothing is not an error: the call returns 0 and hands
  // back the name.
  struct Case {
    const char *name;
    int opt;
    std::string found;
  } cases[] = {
      {"both", VEMZO_FIND_RUN, work + "/both.inp"}, // working folder before dot dir
      {"both.inp", VEMZO_FIND_RUN, work + "/both.inp"},
      {"dotonly", VEMZO_FIND_RUN, std::string(vemzo_dotdir()) + "dotonly.inp"},
      {"here", VEMZO_FIND_RUN, "here.inp"}, // as given, from the current folder
      {"noext", VEMZO_FIND_RUN, work + "/noext"},
      {"pkg.vpk", VEMZO_FIND_INCLUDE, std::string(vemzo_dotdir()) + "functions/pkg.vpk"},
      {"pkg.vpk", VEMZO_FIND_RUN, "pkg.vpk"}, // not searched for a run
      {"missing", VEMZO_FIND_RUN, "missing"}, // nothing found: the name as given
  };
  for (const Case &c : cases) {
    char full[FILENAME_MAX];
    ASSERT_EQ(get_full_filename(c.name, full, c.opt), 0) << c.name;
    EXPECT_EQ(std::string(full), c.found) << c.name;
  }

  // The running script's folder comes before the working folder.
  std::string sdir = make_test_dir("ffscript");
  ASSERT_TRUE(write_text_file(sdir + "/both.inp", "script"));
  // The argument is the script's own path, of which the folder part is used; main.inp itself need
  // not exist.
  vemzo_set_script_dir((sdir + "/main.inp").c_str());
  char full[FILENAME_MAX];
  ASSERT_EQ(get_full_filename("both", full, VEMZO_FIND_RUN), 0);
  EXPECT_EQ(std::string(full), sdir + "/both.inp");
  // Cleared again so that later lookups no longer start in this folder.
  vemzo_set_script_dir(nullptr);

  // An absolute name is taken as it stands; "~/" is the home folder.
  std::string abs = work + "/both";
  // The .inp suffix is tried for absolute names as well.
  ASSERT_EQ(get_full_filename(abs.c_str(), full, VEMZO_FIND_RUN), 0);
  EXPECT_EQ(std::string(full), work + "/both.inp");
  ASSERT_TRUE(write_text_file(test_home_dir() + "/tilde.inp", "t"));
  ASSERT_EQ(get_full_filename("~/tilde", full, VEMZO_FIND_RUN), 0);
  EXPECT_EQ(std::string(full), test_home_dir() + "/tilde.inp");

  EXPECT_EQ(get_full_filename("", full, VEMZO_FIND_RUN), E_INVARG);
  // A name that cannot fit in the result buffer is refused, like an empty one.
  std::string toolong(FILENAME_MAX + 5, 'n');
  EXPECT_EQ(get_full_filename(toolong.c_str(), full, VEMZO_FIND_RUN), E_INVARG);
}

TEST(Paths, FullFilenameLooksInTheInstallationScripts) {
  std::string share = make_test_dir("share");
  // the installation folder follows the variable: the tests after get theirs back
  struct Restore {
    // A copy, since the text returned by g_getenv may not survive the setenv below.
    std::string old;
    // Tells an unset variable from an empty one, as old is "" for both.
    bool had;
    // A destructor does the restoring because a failed ASSERT returns from the test early.
    ~Restore() {
      if (had) {
        setenv("VEMZO_SHAREDIR", old.c_str(), 1);
      } else {
        unsetenv("VEMZO_SHAREDIR");
      }
    }
  } restore{g_getenv("VEMZO_SHAREDIR") != nullptr ? g_getenv("VEMZO_SHAREDIR") : "",
            g_getenv("VEMZO_SHAREDIR") != nullptr};
  setenv("VEMZO_SHAREDIR", share.c_str(), 1);
  // The variable is read at each call, so the new folder counts at once.
  ASSERT_EQ(std::string(vemzo_home()), share + "/");
  ASSERT_EQ(g_mkdir_with_parents((share + "/scripts").c_str(), 0755), 0);
  ASSERT_TRUE(write_text_file(share + "/scripts/sample.inp", "s"));
  char full[FILENAME_MAX];
  ASSERT_EQ(get_full_filename("sample", full, VEMZO_FIND_RUN), 0);
  EXPECT_EQ(std::string(full), share + "/scripts/sample.inp");
  // then the script collections: "vemzo" first, the others in byte order
  const char *copies[] = {"scripts/Zeta/in_two.inp", "scripts/vemzo/in_two.inp",
                          "scripts/beta/upper_first.inp", "scripts/Alpha/upper_first.inp",
                          "scripts/vemzo/sample.inp"};
  for (const char *rel : copies) {
    std::string path = share + "/" + rel;
    ASSERT_EQ(g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0755), 0);
    ASSERT_TRUE(write_text_file(path, "s"));
  }
  ASSERT_TRUE(write_text_file(share + "/scripts/plain.inp.txt", "a file, not a collection"));
  // In byte order "Zeta" comes before "vemzo", so finding in_two under vemzo proves that vemzo
  // goes first. "Alpha" precedes "beta", and sample.inp directly in scripts wins over the copy in
  // a collection.
  struct {
    const char *name, *found;
  } cases[] = {{"in_two", "/scripts/vemzo/in_two.inp"},
               {"upper_first.inp", "/scripts/Alpha/upper_first.inp"},
               {"sample", "/scripts/sample.inp"}};
  for (const auto &c : cases) {
    ASSERT_EQ(get_full_filename(c.name, full, VEMZO_FIND_RUN), 0);
    EXPECT_EQ(std::string(full), share + c.found) << c.name;
  }
}

TEST(AtomicWrite, ReplacesContentAndKeepsPermissions) {
  std::string dir = make_test_dir("atomic");
  std::string path = dir + "/settings.inp";
  ASSERT_EQ(vemzo_write_file_atomic(path.c_str(), "first\n", 6, nullptr), 0);
  // An unusual mode, so that finding it after the next write shows it was carried over from the
  // old file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string big(1 << 20, 'q');
  ASSERT_EQ(vemzo_write_file_atomic(path.c_str(), big.data(), big.size(), nullptr), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text, big);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a symbolic link the target is replaced and the link stays.
  std::string link = dir + "/link.inp";
  // Renaming a new file over the link's own name would turn the link into a regular file, so the
  // write has to follow it first.
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(vemzo_write_file_atomic(link.c_str(), "via link", 8, nullptr), 0);
  EXPECT_TRUE(g_file_test(link.c_str(), G_FILE_TEST_IS_SYMLINK));
  ASSERT_TRUE(read_text_file(path, text));
  EXPECT_EQ(text, "via link");

  // Copies are atomic writes too.
  ASSERT_EQ(vemzo_copy_file(path.c_str(), (dir + "/copy.inp").c_str()), 0);
  ASSERT_TRUE(read_text_file(dir + "/copy.inp", text));
  EXPECT_EQ(text, "via link");
  // A missing source must not leave an empty target behind.
  EXPECT_EQ(vemzo_copy_file((dir + "/none").c_str(), (dir + "/copy2").c_str()), E_FOPEN);
  EXPECT_EQ(vemzo_file_exists((dir + "/copy2").c_str()), 0);
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFile) {
  std::string dir = make_test_dir("atomicfail");
  // A parent that is a file fails for every user.
  std::string plain = dir + "/plain";
  ASSERT_TRUE(write_text_file(plain, "old"));
  int sys_errno = 0;
  vemzo_error_clear();
  // The last argument receives the system's errno, here ENOTDIR, beside the library's own code.
  EXPECT_EQ(vemzo_write_file_atomic((plain + "/x").c_str(), "new", 3, &sys_errno), E_FOPEN);
  EXPECT_EQ(sys_errno, ENOTDIR);
  EXPECT_STRNE(vemzo_errmsg_get(), "");
  std::string text;
  ASSERT_TRUE(read_text_file(plain, text));
  EXPECT_EQ(text, "old");
}

TEST(AtomicWrite, AReadOnlyFolderKeepsTheOldFile) {
  // Root writes into read-only folders, so as root the write runs in a child
  // process that has given up root.
  char tmpl[] = "/tmp/vemzo-ro-XXXXXX";
  ASSERT_NE(g_mkdtemp(tmpl), nullptr);
  std::string ro = tmpl;
  // g_mkdtemp makes the folder with mode 0700; 0755 lets the unprivileged child enter it.
  ASSERT_EQ(chmod(ro.c_str(), 0755), 0);
  std::string file = ro + "/data.inp";
  ASSERT_TRUE(write_text_file(file, "old data"));
  // Anyone may write to the file itself, so only the folder's mode can cause the refusal.
  // Overwriting in place would succeed here; a replacement needs a new entry in the folder and
  // fails.
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  // Done last, as an ordinary user could no longer create the file after this.
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);

  int result = -1, sys_errno = 0;
  if (geteuid() == 0) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group goes first: once the user id is changed, the process may no longer set its
      // group.
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(3);
      }
      int e = 0;
      int r = vemzo_write_file_atomic(file.c_str(), "new data", 8, &e);
      // The child reports through its exit status: 0 for the expected refusal, 1 for any other
      // outcome, 3 if it could not drop root. _exit ends it without running the test program's
      // exit handlers or flushing output buffers copied from the parent.
      _exit(r == E_FOPEN && e == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop root in the child";
    // The status is turned back into the values the checks below expect. Any outcome but the
    // expected refusal becomes 0, which fails the first check; errno was already compared in the
    // child.
    result = WEXITSTATUS(status) == 0 ? E_FOPEN : 0;
    sys_errno = EACCES;
  } else {
    result = vemzo_write_file_atomic(file.c_str(), "new data", 8, &sys_errno);
  }
  EXPECT_EQ(result, E_FOPEN);
  EXPECT_EQ(sys_errno, EACCES);
  std::string text;
  EXPECT_TRUE(read_text_file(file, text));
  EXPECT_EQ(text, "old data");
  // Nothing was left in the folder but the file.
  const int count = entries_in(ro);
  ASSERT_GE(count, 0);
  EXPECT_EQ(count, 1);
  // Removing the file needs write permission on its folder.
  chmod(ro.c_str(), 0755);
  g_unlink(file.c_str());
  g_rmdir(ro.c_str());
}

TEST(Paths, ProgramsAreFoundOnThePathOrByTheirOwnPath) {
  std::string dir = make_test_dir("progs");
  std::string tool = dir + "/mytool";
  std::string plain = dir + "/notes.txt";
  ASSERT_TRUE(write_text_file(tool, "#!/bin/sh\nexit 0\n"));
  ASSERT_TRUE(write_text_file(plain, "text\n"));
  ASSERT_EQ(g_chmod(tool.c_str(), 0755), 0);
  ASSERT_EQ(g_chmod(plain.c_str(), 0644), 0);

  // A bare name is searched for on PATH, while a name with a folder part is tested as it stands.
  EXPECT_EQ(check_for_program("sh"), 1);
  EXPECT_EQ(check_for_program(tool.c_str()), 1);
  EXPECT_EQ(check_for_program(plain.c_str()), 0) << "a file that cannot be run";
  // Folders usually carry execute bits too, so a permission test alone would accept this one.
  EXPECT_EQ(check_for_program(dir.c_str()), 0) << "a folder is no program";
  EXPECT_EQ(check_for_program("no-such-program-anywhere-xyz"), 0);
  EXPECT_EQ(check_for_program(""), 0);
  EXPECT_EQ(check_for_program(nullptr), 0);
}
