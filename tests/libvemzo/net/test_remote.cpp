// The server protocol against a loopback server standing in for the maker's
// servers: listings, downloads and their unpacking, a server database's index
// and series, the update check, manuals and uploads with the author's login.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <zlib.h>

#include "tests/support/loopback_http.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "vemzo/dbread.h"
#include "vemzo/errors.h"
#include "vemzo/netio.h"
#include "vemzo/pkgfiles.h"
#include "vemzo/remote.h"
#include "vemzo/session_files.h"

namespace {

std::string file_bytes(const std::string &path) {
  std::string s;
  read_text_file(path, s);
  return s;
}

// The gzip container a server database travels in, made here with zlib.
std::string make_container(const std::string &idx, const std::string &bin) {
  // The header is text with one number to a line: the size of the index, the size of the data,
  // then 0. An index of 47 bytes with 12 bytes of data gives 47, 12 and 0, which take 8 bytes with
  // their line ends.
  std::string info = std::to_string(idx.size()) + "\n" + std::to_string(bin.size()) + "\n0\n";
  // The header always fills 100 bytes, so the index starts at offset 100 however many digits the
  // sizes have. In the example 92 zero bytes are added, and the data follows at 147.
  info.resize(100, '\0');
  const std::string raw = info + idx + bin;
  const std::string tmp = make_test_dir("gz") + "/c.vgz";
  gzFile gz = gzopen(tmp.c_str(), "wb");
  gzwrite(gz, raw.data(), static_cast<unsigned>(raw.size()));
  // Closing writes out what zlib still holds and the gzip trailer; read before this, the file
  // would be incomplete.
  gzclose(gz);
  return file_bytes(tmp);
}

// Writes each number as four bytes, lowest first. Shifting the bit pattern makes the order
// independent of the machine: 1.5f is 0x3FC00000 and gives 00 00 C0 3F.
std::string le_floats(const std::vector<float> &v) {
  std::string s;
  for (float f : v) {
    uint32_t u;
    // Copies the bits, as reading a float through an integer pointer would break the aliasing
    // rules.
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; i++) {
      s += static_cast<char>((u >> (8 * i)) & 0xff);
    }
  }
  return s;
}

// Points the three kinds of server at different path prefixes of one loopback server, so the path
// of a recorded request shows which address was used. srv is a member and therefore already
// running when SetUp asks for its URL.
class Remote : public ::testing::Test {
protected:
  void SetUp() override {
    // Without a proxy the requests go straight to srv.
    vemzo_www_init("", 0);
    g_setenv("VEMZO_SERVER_URL", srv.url("/srv").c_str(), 1);
    g_setenv("VEMZO_DOC_SERVER_URL", srv.url("/doc").c_str(), 1);
    g_setenv("VEMZO_UPDATE_URL", srv.url("/upd").c_str(), 1);
  }
  void TearDown() override {
    // Back to the test main's loopback port where nothing listens.
    for (const char *var : {"VEMZO_SERVER_URL", "VEMZO_DOC_SERVER_URL", "VEMZO_UPDATE_URL"}) {
      g_setenv(var, "http://127.0.0.1:9", 1);
    }
  }
  loopback::Server srv;
};

// One database takes two lines: the entry with time and file name, which read_remote_filetime
// accepts, and a description, which it turns down.
const char *const DB_LISTING = "-rw-r--r-- 1 Mar 15 13:45:10 2021 fedstl.bin\n"
                               "US macro data (Federal Reserve) -- monthly\n";

TEST_F(Remote, ListingsComeFromTheServer) {
  srv.add("/srv/list/databases", DB_LISTING);
  srv.add("/srv/list/packages", "packages listing");
  srv.add("/srv/list/data", "data listing");
  char *text = nullptr;
  ASSERT_EQ(list_remote_dbs(&text), 0) << vemzo_errmsg_get();
  EXPECT_STREQ(text, DB_LISTING);
  // The text is allocated for the caller, who frees it; text is then used again for the next call.
  g_free(text);
  // Category 0 stands for no choice: the request goes out without a query, while 3 below is sent
  // as category=3.
  ASSERT_EQ(list_remote_function_packages(&text, 0), 0) << vemzo_errmsg_get();
  EXPECT_STREQ(text, "packages listing");
  g_free(text);
  ASSERT_EQ(list_remote_function_packages(&text, 3), 0);
  g_free(text);
  ASSERT_EQ(list_remote_data_packages(&text), 0);
  EXPECT_STREQ(text, "data listing");
  g_free(text);
  auto rq = srv.requests();
  // Recorded in the order of the calls: databases, the two package listings, data. The indexes
  // below rely on it.
  ASSERT_EQ(rq.size(), 4u);
  EXPECT_EQ(rq[1].query, "");
  EXPECT_EQ(rq[2].query, "category=3");
}

TEST_F(Remote, AMissingListingIsReportedWithTheAddressAndStatus) {
  // A value that is neither null nor usable, so that null afterwards proves the call set it. It
  // must not be read or freed.
  char *text = reinterpret_cast<char *>(1);
  // No route has been added, so the server answers 404.
  EXPECT_EQ(list_remote_dbs(&text), E_NET);
  EXPECT_EQ(text, nullptr);
  const std::string msg = vemzo_errmsg_get();
  EXPECT_NE(msg.find(srv.url("/srv/list/databases")), std::string::npos) << msg;
  EXPECT_NE(msg.find("404"), std::string::npos) << msg;
}

TEST(RemoteListing, EntryLinesAreRecognised) {
  char name[32];
  // Ten characters of the form 2021-03-15 and the terminator.
  char date[11];
  time_t t = 0;
  ASSERT_EQ(read_remote_filetime("-rw-r--r-- 1 Mar 15 13:45:10 2021 fedstl.bin", name, &t, date),
            0);
  EXPECT_STREQ(name, "fedstl.bin");
  EXPECT_STREQ(date, "2021-03-15");
  // Local time of that day at the hour given, minutes and seconds dropped.
  GTimeZone *tz = g_time_zone_new_local();
  // The line says 13:45:10, and the expected time is 13:00:00. Building it in the local zone keeps
  // the test independent of where it runs.
  GDateTime *dt = g_date_time_new(tz, 2021, 3, 15, 13, 0, 0);
  EXPECT_EQ(t, static_cast<time_t>(g_date_time_to_unix(dt)));
  g_date_time_unref(dt);
  g_time_zone_unref(tz);

  // The first is a description line. The ones with a note each break one rule of an entry that
  // would otherwise be read.
  const char *not_entries[] = {
      "US macro data (Federal Reserve) -- monthly",
      "a b Foo 15 13:45:10 2021 x.bin", // unknown month
      "a b Mar 0 13:45:10 2021 x.bin",  // day 0
      "a b Mar 15 13:45:10 1999 x.bin", // before 2000
      "a b Mar 15 13:45:10 2021",       // no file name
      "",
  };
  for (const char *line : not_entries) {
    // 1 means the line is not an entry. The time and date pointers may be null when a caller does
    // not want them.
    EXPECT_EQ(read_remote_filetime(line, name, nullptr, nullptr), 1) << line;
  }
}

TEST(RemoteListing, LocalStatusComparesTheServersTimeWithTheCopy) {
  int err = 0;
  char *path = get_download_path("stat.vgz", &err);
  ASSERT_NE(path, nullptr) << vemzo_errmsg_get();
  const time_t now = time(nullptr);
  // Has to come before the file is written: nothing is there yet.
  EXPECT_EQ(remote_local_status("stat.vgz", DB_SEARCH, now), REMOTE_NOT_INSTALLED);
  ASSERT_TRUE(write_text_file(path, "db"));
  // Sets access and modification time back by 20000 seconds. utime cannot set the status-change
  // time, which becomes the current time through this very call.
  struct utimbuf old = {now - 20000, now - 20000};
  ASSERT_EQ(utime(path, &old), 0);
  // The status-change time is now: it alone keeps the copy up to date until
  // the server's file is more than 360 seconds newer.
  EXPECT_EQ(remote_local_status("stat.vgz", DB_SEARCH, now + 300), REMOTE_UP_TO_DATE);
  // 1000 seconds is beyond the 360 allowed, and the modification time is older still, so neither
  // time vouches for the copy.
  EXPECT_EQ(remote_local_status("stat.vgz", DB_SEARCH, now + 1000), REMOTE_NOT_UP_TO_DATE);
  // The server's file is older than both times of the copy.
  EXPECT_EQ(remote_local_status("stat.vgz", DB_SEARCH, now - 100000), REMOTE_UP_TO_DATE);
  // The same name and time with a kind that is not a database: the answer is the error code, not
  // "not installed".
  EXPECT_EQ(remote_local_status("stat.vgz", SCRIPT_SEARCH, now), REMOTE_ACCESS_ERROR);
  EXPECT_STREQ(remote_local_status_text(REMOTE_NOT_UP_TO_DATE), "Not up to date");
  g_free(path);
}

TEST(RemoteDownloadPath, EachKindGoesToItsFolderAndOddNamesAreRefused) {
  struct Case {
    const char *name;
    const char *folder;
  } cases[] = {{"fedstl.vgz", "/vemzo/db/"},
               {"wooldridge_data.tar.gz", "/vemzo/data/"},
               {"foo.vpk", "/vemzo/functions/"},
               {"foo.zip", "/vemzo/functions/"}};
  // Needs XDG_DATA_HOME to be set: g_getenv returns null otherwise, and a string cannot be built
  // from that.
  const std::string data_home = g_getenv("XDG_DATA_HOME");
  for (const Case &c : cases) {
    // Starts at -1, so that 0 afterwards is known to come from the call.
    int err = -1;
    char *p = get_download_path(c.name, &err);
    ASSERT_NE(p, nullptr) << c.name << ": " << vemzo_errmsg_get();
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(p), data_home + c.folder + c.name);
    g_free(p);
  }
  // A name may not contain folders, start with a dot, be empty or have an extension without a
  // folder of its own. Otherwise a name could lead the download out of the folder meant for it.
  for (const char *bad : {"../x.vgz", "/etc/x.vgz", ".hidden.vgz", "a/b.zip", "x.exe", ""}) {
    // Starts at 0 here, the other way round from above, so a non-zero value must have been set by
    // the call.
    int err = 0;
    EXPECT_EQ(get_download_path(bad, &err), nullptr) << bad;
    EXPECT_NE(err, 0) << bad;
  }
}

// A database from the server unpacks into its index and data files.
TEST_F(Remote, ADatabaseDownloadsAndUnpacks) {
  const std::string idx = "# test database\nx1  a series\nA 2000 2002 n = 3\n";
  const std::string bin = le_floats({1.5f, 2.5f, 3.5f});
  loopback::Route r;
  r.path = "/srv/db/test.vgz";
  r.body = make_container(idx, bin);
  r.content_type = "application/octet-stream";
  srv.add(r);
  int err = 0;
  char *path = get_download_path("test.vgz", &err);
  ASSERT_NE(path, nullptr);
  // The name goes in without its extension, and the request is for /srv/db/test.vgz.
  ASSERT_EQ(retrieve_remote_db("test", path), 0) << vemzo_errmsg_get();
  ASSERT_EQ(vgz_extract(path), 0) << vemzo_errmsg_get();
  std::string base(path);
  // Cuts the four characters of .vgz. The two unpacked files stand beside the container under the
  // same base name.
  base.erase(base.size() - 4);
  EXPECT_EQ(file_bytes(base + ".idx"), idx);
  EXPECT_EQ(file_bytes(base + ".bin"), bin);
  g_free(path);
}

// What is not a gzip container (an error page served with status 200) is
// not kept, and the database there before stays.
TEST_F(Remote, ADownloadThatIsNotWhatWasAskedForIsNotKept) {
  srv.add("/srv/db/test.vgz", "<html>maintenance</html>");
  srv.add("/doc/vemzo-guide.pdf", "<html>maintenance</html>");
  const std::string dir = make_test_dir("keep");
  const std::string db = dir + "/test.vgz";
  const std::string pdf = dir + "/vemzo-guide.pdf";
  // Only the database has an earlier copy. The manual has none, so the test covers both outcomes:
  // an old file kept, and no file where there was none.
  ASSERT_TRUE(write_text_file(db, "old database"));
  // The transfer itself succeeds, so the refusal rests on the content, and the code is E_BADFORMAT
  // rather than E_NET.
  EXPECT_EQ(retrieve_remote_db("test", db.c_str()), E_BADFORMAT);
  EXPECT_EQ(file_bytes(db), "old database");
  EXPECT_EQ(retrieve_manfile("vemzo-guide.pdf", pdf.c_str()), E_BADFORMAT);
  EXPECT_FALSE(g_file_test(pdf.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(listing(dir), std::vector<std::string>{"test.vgz"});
}

TEST_F(Remote, TheIndexAndSeriesOfAServerDatabase) {
  const std::string index = "# US macro\nUNRATE  unemployment rate\nM 2020.01 2020.03 n = 3\n";
  srv.add("/srv/db/fedstl/index", index);
  // A series travels as bare floats of four bytes each. Three observations need 12 bytes; SHORT
  // sends 4 and LONG 16.
  srv.add("/srv/db/fedstl/series/UNRATE", le_floats({3.5f, NAN, 14.75f}));
  srv.add("/srv/db/fedstl/series/SHORT", le_floats({1.0f}));
  srv.add("/srv/db/fedstl/series/LONG", le_floats({1, 2, 3, 4}));
  char *text = nullptr;
  ASSERT_EQ(retrieve_remote_db_index("fedstl", &text), 0) << vemzo_errmsg_get();
  EXPECT_EQ(std::string(text), index);
  g_free(text);

  double col0[3] = {0, 0, 0}, col1[3] = {0, 0, 0};
  // Indexed by series first and observation second. With s.v = 1 the values belong in col1.
  double *Z[2] = {col0, col1};
  DbSeriesInfo s = {};
  s.v = 1;
  s.nobs = 3;
  std::strcpy(s.varname, "UNRATE");
  // Not a failed fetch: all three values are stored, the missing one as NaN, and the code tells
  // the caller that there is one.
  EXPECT_EQ(get_remote_db_data("fedstl", &s, Z), E_MISSDATA);
  // Exact comparison works because 3.5 and 14.75 have exact binary forms, which survive the step
  // from float to double.
  EXPECT_EQ(col1[0], 3.5);
  EXPECT_TRUE(std::isnan(col1[1]));
  EXPECT_EQ(col1[2], 14.75);

  std::strcpy(s.varname, "SHORT");
  // Too few values and too many are told apart: a short answer is a database error, a long one
  // goes over the size limit, and an unknown series is a network error.
  EXPECT_EQ(get_remote_db_data("fedstl", &s, Z), E_DB);
  std::strcpy(s.varname, "LONG");
  EXPECT_EQ(get_remote_db_data("fedstl", &s, Z), E_LIMIT);
  std::strcpy(s.varname, "NOPE");
  EXPECT_EQ(get_remote_db_data("fedstl", &s, Z), E_NET);
  auto rq = srv.requests();
  EXPECT_EQ(rq.back().path, "/srv/db/fedstl/series/NOPE");
}

TEST_F(Remote, PackagesDownload) {
  const std::string vpk = "<?xml version=\"1.0\"?>\n<vemzo-functions/>\n";
  srv.add("/srv/packages/foo.vpk", vpk);
  // The package file inside a zip has an address of its own below the zip's.
  srv.add("/srv/packages/bar.zip/vpk", vpk);
  srv.add("/srv/packages/find", "bar.zip\n");
  const std::string dir = make_test_dir("pkg");
  ASSERT_EQ(retrieve_remote_function_package("foo.vpk", (dir + "/foo.vpk").c_str(), 0), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(file_bytes(dir + "/foo.vpk"), vpk);
  // Without an extension the name is taken as foo.vpk, so the same route answers. The local name
  // is free and need not match.
  ASSERT_EQ(retrieve_remote_function_package("foo", (dir + "/dltmp.1").c_str(), 0), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(file_bytes(dir + "/dltmp.1"), vpk);
  // The name is good and was fetched above; only the last argument, 1 instead of 0, makes this
  // E_BADOPT.
  EXPECT_EQ(retrieve_remote_function_package("foo.vpk", (dir + "/f.vpk").c_str(), 1), E_BADOPT);
  // An extension that no package has is a bad argument.
  EXPECT_EQ(retrieve_remote_function_package("foo.exe", (dir + "/f").c_str(), 0), E_INVARG);
  ASSERT_EQ(retrieve_remote_vpk_content("bar.zip", (dir + "/dltmp.0").c_str()), 0)
      << vemzo_errmsg_get();
  EXPECT_EQ(file_bytes(dir + "/dltmp.0"), vpk);

  int err = -1;
  // Asks the server which file belongs to a bare package name. The reply is "bar.zip" with a line
  // end, which must not be part of the result.
  char *fname = retrieve_remote_pkg_filename("bar", &err);
  ASSERT_NE(fname, nullptr) << vemzo_errmsg_get();
  EXPECT_STREQ(fname, "bar.zip");
  EXPECT_EQ(err, 0);
  g_free(fname);
  EXPECT_EQ(srv.requests().back().query, "name=bar");
  // The server may only name the package's own file.
  srv.add("/srv/packages/find", "../../evil.zip\n");
  // The second route for this path takes the place of the first. A reply with folders in it gives
  // null and E_DATA, so it cannot become a local file name.
  EXPECT_EQ(retrieve_remote_pkg_filename("bar", &err), nullptr);
  EXPECT_EQ(err, E_DATA);
}

// A collection downloaded from the server is unpacked only inside its own
// folder: members leading outside, links and bombs are refused whole.
TEST_F(Remote, HostileCollectionsAreRefusedWhenUnpacked) {
  const std::string work = make_test_dir("hostile");
  // One level below work on purpose: unpacked here, coll/../../evil.txt would land at
  // work/evil.txt, where the last check of the test looks.
  const std::string dir = work + "/data";
  ASSERT_EQ(g_mkdir(dir.c_str(), 0700), 0);
  struct Case {
    const char *name;
    // Builds the archive at the given path and returns false if that fails, so a broken archive
    // stops the test instead of passing as a refusal.
    std::function<bool(const std::string &)> make;
  } cases[] = {
      {"slip.zip",
       [](const std::string &p) {
         return make_zip(p, {{"coll/", ""}, {"coll/../../evil.txt", "pwned"}});
       }},
      {"abs.zip",
       [](const std::string &p) {
         return make_zip(p, {{"/tmp/evil.txt", "x"}});
       }},
      {"link.zip",
       [](const std::string &p) {
         // Starts as an ordinary member whose content is /etc/passwd, because a zip keeps the
         // target of a symbolic link as the member's data.
         if (!make_zip(p, {{"coll/", ""}, {"coll/passwd", "/etc/passwd"}})) {
           return false;
         }
         zip_t *z = zip_open(p.c_str(), 0, nullptr);
         if (z == nullptr) {
           return false;
         }
         // Member 1 is coll/passwd, after the folder coll/ at 0. The Unix mode sits in the upper
         // 16 bits of the attributes, and S_IFLNK there turns the member into a link.
         zip_file_set_external_attributes(z, 1, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
         // The change reaches the file on disk only when the archive is closed.
         return zip_close(z) == 0;
       }},
      {"bomb.zip",
       [](const std::string &p) {
         // The member holds 100000 zero bytes; the size declared for it is then set to 0xF0000000,
         // or 4026531840 bytes.
         return make_zip(p, {{"coll/", ""}, {"coll/zeros", std::string(100000, '\0')}}) &&
                patch_declared_size(p, 0xF0000000u);
       }},
  };
  for (const Case &c : cases) {
    const std::string made = work + "/" + c.name;
    ASSERT_TRUE(c.make(made)) << c.name;
    srv.add(std::string("/srv/data/") + c.name, file_bytes(made));
    const std::string local = dir + "/" + c.name;
    // The download must succeed, as the file is a zip like others. The refusal is left to the
    // unpacking step below.
    ASSERT_EQ(retrieve_remote_files_package(c.name, local.c_str()), 0)
        << c.name << ": " << vemzo_errmsg_get();
    EXPECT_NE(unpack_files_collection(local.c_str()), 0) << c.name;
    // Only the archive itself may be there: even the harmless coll/ folder must not remain after a
    // refusal.
    EXPECT_EQ(listing(dir), std::vector<std::string>{c.name}) << c.name;
    // Makes room for the next round, whose listing must again hold a single name.
    g_unlink(local.c_str());
  }
  EXPECT_FALSE(g_file_test((work + "/evil.txt").c_str(), G_FILE_TEST_EXISTS));
}

// The same for gzip-compressed tar collections, made by Python's tarfile.
TEST_F(Remote, HostileTarCollectionsAreRefusedWhenUnpacked) {
  if (!have_program("python3")) {
    GTEST_SKIP() << "python3 is needed to write the tar files";
  }
  const std::string work = make_test_dir("hostiletar");
  const std::string dir = work + "/data";
  ASSERT_EQ(g_mkdir(dir.c_str(), 0700), 0);
  // Each case: the archive's name and the Python lines adding its members to t.
  struct Case {
    const char *name;
    const char *members;
    // False unless given, so only the control case has to set it.
    bool good = false;
  } cases[] = {
      // the control: a plain collection unpacks
      {"good.tar.gz", "add('coll/a.csv', b'x')", true},
      {"slip.tar.gz", "add('coll/../../evil.txt', b'pwned')"},
      {"abs.tar.gz", "add('/tmp/evil.txt', b'x')"},
      {"link.tar.gz", "add('coll/a.csv', b'x')\n"
                      "i = tarfile.TarInfo('coll/passwd'); i.type = tarfile.SYMTYPE; "
                      "i.linkname = '/etc/passwd'; t.addfile(i)"},
      {"hard.tar.gz", "i = tarfile.TarInfo('coll/h'); i.type = tarfile.LNKTYPE; "
                      "i.linkname = '/etc/passwd'; t.addfile(i)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = work + "/" + c.name;
    // The case's own lines go between the helper add and t.close(). The helper sets the size
    // because tarfile copies just that many bytes from the stream into the archive.
    const std::string script = "import io, sys, tarfile\n"
                               "t = tarfile.open(sys.argv[1], 'w:gz')\n"
                               "def add(n, b):\n"
                               "    i = tarfile.TarInfo(n); i.size = len(b)\n"
                               "    t.addfile(i, io.BytesIO(b))\n" +
                               std::string(c.members) + "\nt.close()\n";
    ProgramRun py;
    ASSERT_TRUE(run_program({"python3", "-c", script, made}, py));
    ASSERT_EQ(py.status, 0) << py.err;
    srv.add(std::string("/srv/data/") + c.name, file_bytes(made));
    const std::string local = dir + "/" + c.name;
    ASSERT_EQ(retrieve_remote_files_package(c.name, local.c_str()), 0) << vemzo_errmsg_get();
    // The control shows that the script writes archives the library can read, so the other cases
    // are refused for their members and not for their format.
    if (c.good) {
      EXPECT_EQ(unpack_files_collection(local.c_str()), 0) << vemzo_errmsg_get();
      EXPECT_EQ(file_bytes(dir + "/coll/a.csv"), "x");
      // Removes the unpacked folder, so the listing check after the branch holds for this round as
      // well.
      ASSERT_EQ(vemzo_deltree((dir + "/coll").c_str()), 0);
    } else {
      EXPECT_NE(unpack_files_collection(local.c_str()), 0);
    }
    // link.tar.gz starts with an ordinary member, coll/a.csv, which must not be left behind when
    // the link after it is refused.
    EXPECT_EQ(listing(dir), std::vector<std::string>{c.name});
    g_unlink(local.c_str());
  }
  EXPECT_FALSE(g_file_test((work + "/evil.txt").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(Remote, AGoodCollectionAndTheAddOnsUnpack) {
  const std::string work = make_test_dir("good");
  // The folder inside the archive has the same name as the collection's file, mydata.zip without
  // the extension.
  ASSERT_TRUE(make_zip(work + "/c.zip", {{"mydata/", ""}, {"mydata/a.csv", "x\n1\n"}}));
  srv.add("/srv/data/mydata.zip", file_bytes(work + "/c.zip"));
  const std::string local = work + "/mydata.zip";
  ASSERT_EQ(retrieve_remote_files_package("mydata.zip", local.c_str()), 0) << vemzo_errmsg_get();
  ASSERT_EQ(unpack_files_collection(local.c_str()), 0) << vemzo_errmsg_get();
  // The collection is unpacked in the folder that holds the archive.
  EXPECT_EQ(file_bytes(work + "/mydata/a.csv"), "x\n1\n");

  // The start of a gzip file followed by plain text. That this is accepted shows that the download
  // looks at the beginning and does not unpack the whole. The length 4 is needed because the
  // fourth byte is zero.
  srv.add("/srv/data/addons.tar.gz", std::string("\x1f\x8b\x08\x00", 4) + "rest");
  EXPECT_EQ(retrieve_addons_package((work + "/addons.tar.gz").c_str()), 0) << vemzo_errmsg_get();
}

TEST_F(Remote, ManualsComeFromTheDocumentationServer) {
  // Unlike the HTML page in the earlier test, this begins with the PDF signature and is kept.
  srv.add("/doc/vemzo-guide-a4.pdf", "%PDF-1.4\n...");
  const std::string dir = make_test_dir("doc");
  const std::string path = dir + "/vemzo-guide-a4.pdf";
  ASSERT_EQ(retrieve_manfile("vemzo-guide-a4.pdf", path.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_EQ(file_bytes(path), "%PDF-1.4\n...");
  // A name with folders in it is a bad name, whereas a plain name the server does not have is a
  // network error with the address in the message.
  EXPECT_EQ(retrieve_manfile("../../etc/passwd", path.c_str()), E_BADNAME);
  EXPECT_EQ(retrieve_manfile("missing.pdf", (dir + "/m.pdf").c_str()), E_NET);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("/doc/missing.pdf"), std::string::npos);
}

TEST_F(Remote, TheUpdateCheckSendsTheRunningVersion) {
  srv.add("/upd/latest", "server-latest: 9.9\n");
  char *text = nullptr;
  ASSERT_EQ(get_update_info(&text), 0) << vemzo_errmsg_get();
  EXPECT_STREQ(text, "server-latest: 9.9\n");
  g_free(text);
  // Only the start is compared, so the test does not change with the program's version.
  const std::string q = srv.requests().at(0).query;
  EXPECT_EQ(q.rfind("version=", 0), 0u) << q;
}

// The login and password travel in the request only: not on standard error,
// not in a message, even when the server refuses them.
TEST_F(Remote, AnUploadSendsTheLoginButNeverShowsIt) {
  loopback::Route ok;
  ok.method = "POST";
  ok.path = "/srv/upload";
  ok.body = "Package foo.vpk received; it awaits approval.";
  srv.add(ok);
  const std::string pkg = "<?xml version=\"1.0\"?>\n<vemzo-functions/>\n";
  // Login and password are unusual strings, so that finding one of them in a message or log cannot
  // be chance.
  const char *login = "author_login_4821";
  const char *pass = "hunter2-secret";

  char *reply = nullptr;
  // Captured around the one call, so the log holds nothing from other steps.
  testing::internal::CaptureStderr();
  int err =
      upload_function_package(login, pass, "/some/where/foo.vpk", pkg.data(), pkg.size(), &reply);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(err, 0) << vemzo_errmsg_get();
  ASSERT_NE(reply, nullptr);
  EXPECT_STREQ(reply, "Package foo.vpk received; it awaits approval.");
  g_free(reply);
  EXPECT_NE(log.find("upload_function_package: err = 0"), std::string::npos);
  auto rq = srv.requests();
  ASSERT_EQ(rq.size(), 1u);
  EXPECT_NE(rq[0].body.find(std::string("name=\"login\"\r\n\r\n") + login), std::string::npos);
  EXPECT_NE(rq[0].body.find(std::string("name=\"pass\"\r\n\r\n") + pass), std::string::npos);
  // The call was given /some/where/foo.vpk, and only the last part may be sent.
  EXPECT_NE(rq[0].body.find("filename=\"foo.vpk\""), std::string::npos);
  EXPECT_NE(rq[0].body.find(pkg), std::string::npos);
  // The login must not be in the address either, since servers and proxies commonly write
  // addresses to their logs.
  EXPECT_EQ(rq[0].target.find(login), std::string::npos);

  ok.status = 403;
  // The refusal repeats the login, so a message that quoted the server's reply would give it away.
  ok.body = std::string("bad login ") + login;
  srv.add(ok);
  testing::internal::CaptureStderr();
  err = upload_function_package(login, pass, "foo.vpk", pkg.data(), pkg.size(), &reply);
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, E_NET);
  // After the first call reply still holds the freed pointer, so null shows that the failed call
  // set it again.
  EXPECT_EQ(reply, nullptr);
  const std::string msg = vemzo_errmsg_get();
  EXPECT_NE(msg.find("403"), std::string::npos) << msg;
  // The log gives the code as a number, and 48 is E_NET. This also shows that the captured text is
  // not empty; the searches below would pass on an empty one.
  EXPECT_NE(log.find("upload_function_package: err = 48"), std::string::npos) << log;
  for (const std::string &shown : {msg, log}) {
    EXPECT_EQ(shown.find(login), std::string::npos) << shown;
    EXPECT_EQ(shown.find(pass), std::string::npos) << shown;
  }

  // An empty password is a bad argument, told apart from a login the server turns down.
  EXPECT_EQ(upload_function_package(login, "", "foo.vpk", pkg.data(), pkg.size(), &reply),
            E_INVARG);
}

// A session without a keyring stores no password anywhere.
TEST(UploadPassword, WithoutAKeyringNothingIsStored) {
  // With no session bus address and an empty runtime folder there is no bus to be found, and so no
  // keyring behind it.
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string rt = make_test_dir("runtime");
  g_setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
  // Counted before and compared at the end: a password written to a file in the home folder
  // instead would raise the number.
  const int before = entries_in(test_home_dir());
  EXPECT_EQ(upload_password_store("author", "hunter2"), E_NOTIMP);
  EXPECT_STREQ(vemzo_errmsg_get(), "No keyring is available: the password was not stored");
  char *pass = reinterpret_cast<char *>(1);
  // Finding no password is not an error: the result is 0, and the pointer is set to null.
  EXPECT_EQ(upload_password_lookup("author", &pass), 0);
  EXPECT_EQ(pass, nullptr);
  // Forgetting a password that was never stored succeeds too.
  EXPECT_EQ(upload_password_forget("author"), 0);
  EXPECT_EQ(entries_in(test_home_dir()), before);
}

} // namespace
