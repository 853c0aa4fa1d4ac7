// Session archives: a session folder zipped and unpacked into the dot
// directory, the save that never loses the old file, hostile archives refused
// with nothing left behind, folder removal that never follows links, and the
// private session folder.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "vemzo/errors.h"
#include "vemzo/paths.h"
#include "vemzo/session_files.h"

namespace {

std::string dotdir() {
  std::string d = vemzo_dotdir();
  if (!d.empty() && d.back() == '/')
    d.pop_back();
  return d;
}

mode_t mode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs the unpacker from the dot directory, as the program does.
int unzip_here(const std::string &file, std::string *top, const SessionUnzipLimits *lim = nullptr) {
  char *cwd = g_get_current_dir();
  EXPECT_EQ(chdir(dotdir().c_str()), 0);
  char *z = nullptr;
  int err = vemzo_unzip_session_file_limited(file.c_str(), &z, lim);
  if (top)
    *top = z ? z : "";
  g_free(z);
  EXPECT_EQ(chdir(cwd), 0);
  g_free(cwd);
  return err;
}

// An archive whose second member is marked as a Unix symbolic link.
bool make_zip_with_link(const std::string &path) {
  return make_zip(path, {{".s/session.xml", "<x/>"}, {".s/link", "/etc/passwd"}}) &&
         set_member_unix_mode(path, 1, S_IFLNK | 0777);
}

std::string index_with_graph(const std::string &fname) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<vemzo-session datafile=\"none\" date=\"2026-12-27\">\n"
         " <models count=\"0\">\n </models>\n"
         " <graphs count=\"1\">\n"
         "  <session-graph name=\"Graph 1\" fname=\"" +
         fname +
         "\" type=\"12\"/>\n"
         " </graphs>\n <texts count=\"0\">\n </texts>\n</vemzo-session>\n";
}

} // namespace

// A folder with a sub-folder, binary bytes and an empty file comes back byte
// for byte in the dot directory under its own name, private.
TEST(SessionArchive, FolderZippedAndUnpackedByteForByte) {
  std::string work = make_test_dir("zipsrc");
  ASSERT_EQ(chdir(work.c_str()), 0);
  std::string bin;
  for (int i = 0; i < 70000; i++)
    bin.push_back(static_cast<char>((i * 7919) & 0xff));
  ASSERT_EQ(g_mkdir(".results", 0700), 0);
  ASSERT_EQ(g_mkdir(".results/sub", 0700), 0);
  ASSERT_TRUE(write_text_file(".results/session.xml", "<vemzo-session/>\n"));
  ASSERT_TRUE(write_text_file(".results/data.vmd", bin));
  ASSERT_TRUE(write_text_file(".results/empty", ""));
  ASSERT_TRUE(write_text_file(".results/sub/graph.1.dat", "1 2\n3 4\n"));
  // a graph as the plot routines write one passes the check of graph files
  const std::string graph = "set term pngcairo\nset xlabel 'lower bound'\n"
                            "set style line 1 lc rgb \"#1f77b4\" lw 2\n"
                            "if (GPVAL_VERSION >= 5.0) set linetype 1 dt 2; else set title 'x'\n"
                            "plot '-' using 1:(($2)!=0 ? $2 : 1/0) title 'call option' w l\n"
                            "1 2\n2 0\ne\n";
  ASSERT_TRUE(write_text_file(".results/graph.1", graph));

  std::string file = work + "/results.vemzo";
  umask(027);
  ASSERT_EQ(vemzo_make_zipfile(file.c_str(), ".results"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(mode_of(file), 0640u) << "a new session file is made as other data files are";
  EXPECT_EQ(listing(work), (std::vector<std::string>{".results", "results.vemzo"}))
      << "no temporary file is left beside the archive";

  std::string top;
  ASSERT_EQ(unzip_here(file, &top), 0) << vemzo_errmsg_get();
  EXPECT_EQ(top, ".results");
  std::string dir = dotdir() + "/.results";
  EXPECT_EQ(listing(dir),
            (std::vector<std::string>{"data.vmd", "empty", "graph.1", "session.xml", "sub"}));
  std::string got;
  ASSERT_TRUE(read_text_file(dir + "/data.vmd", got));
  EXPECT_EQ(got, bin);
  ASSERT_TRUE(read_text_file(dir + "/sub/graph.1.dat", got));
  EXPECT_EQ(got, "1 2\n3 4\n");
  ASSERT_TRUE(read_text_file(dir + "/empty", got));
  EXPECT_EQ(got, "");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir + "/sub"), 0700u);
  EXPECT_EQ(mode_of(dir + "/data.vmd"), 0600u);
  EXPECT_EQ(listing(dotdir()), (std::vector<std::string>{".results"}))
      << "the temporary unpacking folder is gone";
}

// Saving over an old session file: a failed save leaves it as it was, a
// good one replaces it and keeps its permissions.
TEST(SessionArchive, SaveReplacesTheOldFileOnlyWhenComplete) {
  std::string work = make_test_dir("zipatomic");
  ASSERT_EQ(chdir(work.c_str()), 0);
  std::string file = work + "/s.vemzo";
  ASSERT_TRUE(write_text_file(file, "old session"));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(g_mkdir(".s", 0700), 0);
  ASSERT_TRUE(write_text_file(".s/session.xml", "<vemzo-session/>\n"));
  // a link in the session folder would carry whatever it points at into an
  // archive the user may hand on
  std::string secret = work + "/secret";
  ASSERT_TRUE(write_text_file(secret, "private"));
  ASSERT_EQ(symlink(secret.c_str(), ".s/link"), 0);

  EXPECT_NE(vemzo_make_zipfile(file.c_str(), ".s"), 0);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("symbolic link"), std::string::npos)
      << vemzo_errmsg_get();
  std::string got;
  ASSERT_TRUE(read_text_file(file, got));
  EXPECT_EQ(got, "old session");
  EXPECT_EQ(listing(work), (std::vector<std::string>{".s", "s.vemzo", "secret"}));

  // folders that are not a plain relative name, or that are missing
  for (const char *bad : {"", "/tmp", "../x", ".s/../.s", "missing"})
    EXPECT_NE(vemzo_make_zipfile(file.c_str(), bad), 0) << bad;
  ASSERT_TRUE(read_text_file(file, got));
  EXPECT_EQ(got, "old session");

  ASSERT_EQ(unlink(".s/link"), 0);
  ASSERT_EQ(vemzo_make_zipfile(file.c_str(), ".s"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(mode_of(file), 0640u);
  std::string top;
  ASSERT_EQ(unzip_here(file, &top), 0) << vemzo_errmsg_get();
  ASSERT_TRUE(read_text_file(dotdir() + "/.s/session.xml", got));
  EXPECT_EQ(got, "<vemzo-session/>\n");
}

// Every hostile archive is refused with an error that names the fault, and
// leaves nothing in the dot directory nor outside it.
TEST(SessionArchive, HostileArchivesRefused) {
  std::string work = make_test_dir("hostile");
  std::string outside = work + "/evil";
  std::string big(5000, 'a');
  struct Row {
    const char *what;
    std::function<bool(const std::string &)> make;
    SessionUnzipLimits lim;
    int err;
    const char *says;
  };
  SessionUnzipLimits dflt;
  SessionUnzipLimits small_entry = dflt, small_total = dflt, few = dflt;
  small_entry.max_entry_size = 1000;
  small_total.max_total_size = 6000;
  few.max_entries = 5;
  using Parts = std::vector<std::pair<std::string, std::string>>;
  auto files = [](Parts parts) {
    return [parts](const std::string &p) { return make_zip(p, parts); };
  };
  std::vector<Row> rows = {
      {"zip-slip", files({{".s/session.xml", "x"}, {".s/../../evil", "x"}}), dflt, E_DATA,
       "leads outside the session folder"},
      {"absolute path", files({{"/tmp/evil-session-entry", "x"}}), dflt, E_DATA,
       "is an absolute path"},
      {"backslash", files({{".s\\..\\evil", "x"}}), dflt, E_DATA, "backslash"},
      {"dot part", files({{".s/./a", "x"}}), dflt, E_DATA, "'.' part"},
      {"symlink", make_zip_with_link, dflt, E_DATA, "is a symbolic link"},
      {"duplicate",
       [](const std::string &p) {
         return make_zip(p, {{".s/aa", "first"}, {".s/ab", "second"}}) &&
                patch_bytes(p, ".s/ab", ".s/aa");
       },
       dflt, E_DATA, "more than once"},
      {"file and folder", files({{".s/a", "x"}, {".s/a/b", "y"}}), dflt, E_DATA,
       "both a file and a folder"},
      {"two top folders", files({{".a/session.xml", "x"}, {".b/session.xml", "y"}}), dflt, E_DATA,
       "more than one top folder"},
      {"no folder", files({{"session.xml", "x"}}), dflt, E_DATA, "where the session folder"},
      {"a folder of the dot directory", files({{"functions/pkg.vpk", "x"}}), dflt, E_DATA,
       "not the name of a session folder"},
      {"declared size over the cap", files({{".s/big", big}}), small_entry, E_LIMIT,
       "larger (5000 bytes)"},
      {"total over the cap", files({{".s/a", big}, {".s/b", big}}), small_total, E_LIMIT,
       "more than the 6000 bytes"},
      {"too many entries",
       files({{".s/1", ""}, {".s/2", ""}, {".s/3", ""}, {".s/4", ""}, {".s/5", ""}, {".s/6", ""}}),
       few, E_LIMIT, "6 entries"},
      {"inflates beyond what it declares",
       [&](const std::string &p) {
         return make_zip(p, {{".s/big", big}}) && patch_declared_size(p, 1000);
       },
       dflt, E_DATA, "inflates beyond its declared size"},
      {"graph running system",
       files({{".s/session.xml", index_with_graph("graph.1")},
              {".s/graph.1", "set term png\nsystem \"touch " + outside + "\"\nplot x\n"}}),
       dflt, E_PERMISSION, "'system' is not allowed"},
      {"graph by another name",
       files({{".s/session.xml", index_with_graph("mine.txt")},
              {".s/mine.txt", "plot x\n!touch /tmp/x\n"}}),
       dflt, E_PERMISSION, "'!' is not allowed"},
      {"graph without an index", files({{".s/graph.3", "plot '< cat /etc/passwd' using 1\n"}}),
       dflt, E_PERMISSION, "is not allowed"},
      {"graph loading a file", files({{".s/graph.2", "load 'x.gp'\n"}}), dflt, E_PERMISSION,
       "'load'"},
      {"graph with backticks", files({{".s/graph.1", "set title `id`\n"}}), dflt, E_PERMISSION,
       "'`'"},
      // gnuplot runs a command word cut short ("l" loads, "sy" runs a shell)
      {"graph with a cut-short load", files({{".s/graph.1", "l 'x.gp'\n"}}), dflt, E_PERMISSION,
       "'l' is not allowed"},
      {"graph with a cut-short system", files({{".s/graph.1", "set xr [0:1]; sy 'id'\n"}}), dflt,
       E_PERMISSION, "'sy' is not allowed"},
      {"graph with a cut-short call after if", files({{".s/graph.1", "if (1) ca 'x.gp'\n"}}), dflt,
       E_PERMISSION, "'ca' is not allowed"},
      {"graph with a cut-short evaluate", files({{".s/graph.1", "evalu 'print 1'\n"}}), dflt,
       E_PERMISSION, "'evalu' is not allowed"},
      {"graph outside the folder", files({{".s/session.xml", index_with_graph("../graph.1")}}),
       dflt, E_DATA, "leads outside"},
      {"graph at an absolute path", files({{".s/session.xml", index_with_graph("/etc/passwd")}}),
       dflt, E_DATA, "absolute"},
      {"not a zip", [](const std::string &p) { return write_text_file(p, "PK not really"); }, dflt,
       E_DATA, "is not a session file"},
      {"empty archive",
       [](const std::string &p) {
         return write_text_file(p, std::string("PK\5\6", 4) + std::string(18, '\0'));
       },
       dflt, E_DATA, "holds no files"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string file = work + "/hostile.vemzo";
    g_remove(file.c_str());
    ASSERT_TRUE(r.make(file));
    std::string top = "unset";
    int err = unzip_here(file, &top, &r.lim);
    EXPECT_EQ(err, r.err) << vemzo_errmsg_get();
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(r.says), std::string::npos)
        << vemzo_errmsg_get();
    EXPECT_EQ(top, "");
    EXPECT_EQ(listing(dotdir()), std::vector<std::string>{});
    EXPECT_FALSE(vemzo_file_exists(outside.c_str()));
    vemzo_error_clear();
  }
}

// Unpacking happens only in the dot directory; a folder already there under
// the archive's name is replaced, and a link planted at that name is removed
// without touching what it points at.
TEST(SessionArchive, UnpacksOnlyInTheDotDirectoryAndReplacesItsFolder) {
  std::string work = make_test_dir("unzipwhere");
  std::string file = work + "/s.vemzo";
  ASSERT_TRUE(make_zip(file, {{".s/session.xml", "<vemzo-session/>\n"}}));
  char *cwd = g_get_current_dir();
  ASSERT_EQ(chdir(work.c_str()), 0);
  char *z = nullptr;
  EXPECT_EQ(vemzo_unzip_session_file(file.c_str(), &z), E_INVARG);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(listing(work), std::vector<std::string>{"s.vemzo"});
  ASSERT_EQ(chdir(cwd), 0);
  g_free(cwd);

  std::string stale = dotdir() + "/.s";
  ASSERT_EQ(g_mkdir(stale.c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(stale + "/session.xml", "<vemzo-session/>\n"));
  ASSERT_TRUE(write_text_file(stale + "/model.7", "stale"));
  std::string top;
  ASSERT_EQ(unzip_here(file, &top), 0) << vemzo_errmsg_get();
  EXPECT_EQ(listing(stale), std::vector<std::string>{"session.xml"});

  std::string keep = work + "/keep";
  ASSERT_EQ(g_mkdir(keep.c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(keep + "/precious", "x"));
  ASSERT_EQ(vemzo_deltree(stale.c_str()), 0);
  ASSERT_EQ(symlink(keep.c_str(), stale.c_str()), 0);
  ASSERT_EQ(unzip_here(file, &top), 0) << vemzo_errmsg_get();
  EXPECT_EQ(mode_of(stale), 0700u);
  EXPECT_EQ(listing(stale), std::vector<std::string>{"session.xml"});
  EXPECT_EQ(listing(keep), std::vector<std::string>{"precious"});

  // what else the dot directory holds never gives way to an archive's folder
  ASSERT_EQ(vemzo_deltree(stale.c_str()), 0);
  const std::string rc = dotdir() + "/.vemzo2rc", own = dotdir() + "/.mine";
  ASSERT_TRUE(write_text_file(rc, "settings"));
  ASSERT_EQ(g_mkdir(own.c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(own + "/notes", "mine"));
  for (const std::string &name : {std::string(".vemzo2rc"), std::string(".mine")}) {
    ASSERT_TRUE(make_zip(file, {{name + "/session.xml", "<vemzo-session/>\n"}}));
    EXPECT_EQ(unzip_here(file, &top), E_EXISTS) << name;
    EXPECT_NE(std::string(vemzo_errmsg_get()).find("not a session folder"), std::string::npos)
        << vemzo_errmsg_get();
  }
  std::string got;
  ASSERT_TRUE(read_text_file(rc, got));
  EXPECT_EQ(got, "settings");
  EXPECT_EQ(listing(own), std::vector<std::string>{"notes"});
  EXPECT_EQ(listing(dotdir()), (std::vector<std::string>{".mine", ".vemzo2rc"}));
}

// Removing a tree removes links in it, never what they point at.
TEST(SessionArchive, DeltreeNeverFollowsLinks) {
  std::string work = make_test_dir("deltree");
  std::string keep = work + "/keep";
  ASSERT_EQ(g_mkdir(keep.c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(keep + "/precious", "x"));
  std::string tree = work + "/tree";
  ASSERT_EQ(g_mkdir_with_parents((tree + "/a/b").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(tree + "/a/b/f", "x"));
  ASSERT_TRUE(write_text_file(tree + "/g", "x"));
  ASSERT_EQ(symlink(keep.c_str(), (tree + "/a/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((keep + "/precious").c_str(), (tree + "/filelink").c_str()), 0);

  ASSERT_EQ(vemzo_deltree(tree.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_FALSE(vemzo_file_exists(tree.c_str()));
  EXPECT_EQ(listing(keep), std::vector<std::string>{"precious"});

  EXPECT_EQ(vemzo_deltree(tree.c_str()), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find(tree), std::string::npos);
  EXPECT_EQ(vemzo_deltree(""), E_INVARG);
}

// The session folder is private and lives directly in the dot directory.
TEST(SessionArchive, SessionFolderIsPrivate) {
  ASSERT_EQ(vemzo_make_session_dir(".vemzo-4242"), 0) << vemzo_errmsg_get();
  std::string dir = dotdir() + "/.vemzo-4242";
  EXPECT_EQ(mode_of(dir), 0700u);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(vemzo_make_session_dir(".vemzo-4242"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(mode_of(dir), 0700u) << "an open folder is tightened";

  for (const char *bad : {"", ".", "..", "a/b", "../up"})
    EXPECT_EQ(vemzo_make_session_dir(bad), E_INVARG) << bad;
  std::string work = make_test_dir("sessdirlink");
  ASSERT_EQ(symlink(work.c_str(), (dotdir() + "/.linked").c_str()), 0);
  EXPECT_EQ(vemzo_make_session_dir(".linked"), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("symbolic link"), std::string::npos);
}
