// Installing packages from local files into the user's install folder, the
// package folders and finding an installed package, include by name and by
// path, removal, and the installs that must be refused with nothing written.
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/packages/test_install_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>
#include <vemzo/session_files.h>

namespace {

std::string install_dir() {
  const char *p = vemzo_package_install_path();
  return p ? p : "";
}

std::string found(const char *name, int where) {
  char *p = vemzo_function_package_get_path(name, where);
  std::string s = p ? p : "";
  g_free(p);
  return s;
}

class InstallTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_FALSE(empty_install_dir().empty()) << vemzo_errmsg_get();
  }
  // A package written into a new folder; its path.
  std::string package(const TestPackage &p, const std::string &stem) {
    std::string dir = make_test_dir(stem);
    EXPECT_EQ(write_test_package(dir, p), 0) << vemzo_errmsg_get();
    return dir + "/" + p.name + ".vpk";
  }
  int install(const std::string &path, Bundle **report = nullptr) {
    return install_function_package(path.c_str(), vemzo_opt('L'), prn, report);
  }
};

} // namespace

// The package folders start with the user's install folder under the XDG
// data dir, then the dot directory's and the installation's; each kind has
// its own folder name.
TEST(PackageFolders, SearchFoldersAndInstallFolder) {
  std::string data = std::string(g_getenv("XDG_DATA_HOME")) + "/vemzo/";
  int n = 0;
  char **dirs = get_plausible_search_dirs(FUNCS_SEARCH, &n);
  ASSERT_NE(dirs, nullptr);
  std::vector<std::string> got(dirs, dirs + n);
  strings_array_free(dirs, n);
  EXPECT_EQ(got, (std::vector<std::string>{data + "functions/",
                                           std::string(vemzo_dotdir()) + "functions/",
                                           std::string(vemzo_home()) + "functions/"}));
  dirs = get_plausible_search_dirs(DB_SEARCH, &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::string(dirs[0]), data + "db/");
  strings_array_free(dirs, n);

  EXPECT_EQ(get_plausible_search_dirs(7, &n), nullptr);
  EXPECT_EQ(n, 0);

  ASSERT_NE(vemzo_package_install_path(), nullptr);
  EXPECT_EQ(std::string(vemzo_package_install_path()), data + "functions/");
  struct stat st;
  ASSERT_EQ(stat(vemzo_package_install_path(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  EXPECT_EQ(vemzo_write_access(vemzo_package_install_path()), 0);
  EXPECT_EQ(vemzo_write_access((data + "functions/new.vpk").c_str()), 0);
  EXPECT_NE(vemzo_write_access("/proc/version"), 0);
}

// A loose package file installs as a loose file, is found there (not as a
// package in its own folder), loads by name through include and runs; the
// install report names what was installed; remove deletes it.
TEST_F(InstallTest, LocalPackageFileInstalledIncludedCalledAndRemoved) {
  std::string src = package(TestPackage(), "srcvpk");
  Bundle *report = nullptr;
  ASSERT_EQ(install(src, &report), 0) << vemzo_errmsg_get();
  std::string inst = install_dir() + "addone.vpk";
  EXPECT_EQ(listing(install_dir()), std::vector<std::string>{"addone.vpk"});
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(std::string(vemzo_bundle_get_string(report, "filename")), inst);
  EXPECT_EQ(std::string(vemzo_bundle_get_string(report, "pkgname")), "addone");
  int e = 0;
  EXPECT_EQ(vemzo_bundle_get_int(report, "zipfile", &e), 0);
  EXPECT_EQ(vemzo_bundle_get_int(report, "binpkg", &e), 0);
  vemzo_bundle_destroy(report);
  EXPECT_TRUE(has("Installed addone")) << out();

  EXPECT_EQ(found("addone", PKG_FIND_ANY), inst);
  EXPECT_EQ(found("addone", PKG_FIND_TOPLEVEL), inst);
  EXPECT_EQ(found("addone", PKG_FIND_SUBDIR), "");
  EXPECT_EQ(found("nosuch", PKG_FIND_ANY), "");
  EXPECT_EQ(found("../etc", PKG_FIND_ANY), "");

  ASSERT_EQ(run("include addone.vpk\nscalar r = addone(41)\n"), 0) << vemzo_errmsg_get() << out();
  EXPECT_EQ(scalar("r"), 42);
  EXPECT_TRUE(vpk_is_loaded(inst.c_str()));
  // included again: already loaded, nothing to do
  EXPECT_EQ(run("include addone.vpk\n"), 0) << vemzo_errmsg_get();

  ASSERT_EQ(run("pkg remove addone\n"), 0) << vemzo_errmsg_get() << out();
  EXPECT_TRUE(has("Removed addone")) << out();
  EXPECT_EQ(listing(install_dir()), std::vector<std::string>{});
  EXPECT_FALSE(vpk_is_loaded(inst.c_str()));
  EXPECT_NE(run("scalar r2 = addone(1)\n"), 0) << "the removed package's function went with it";
  EXPECT_NE(run("pkg remove addone\n"), 0);
  EXPECT_TRUE(has("Couldn't find addone.vpk")) << out();
}

// The zip form installs as a folder of its own with its data file, found as
// such; include by path works too, and remove takes the whole folder.
TEST_F(InstallTest, ZipPackageInstalledIntoItsOwnFolder) {
  TestPackage p;
  p.data_files = {"gdp.csv"};
  std::string src = package(p, "srczip");
  std::string srcdir = src.substr(0, src.rfind('/'));
  ASSERT_TRUE(write_text_file(srcdir + "/gdp.csv", "obs,gdp\n1,2\n"));
  std::string zip = make_test_dir("zipout") + "/addone.zip";
  char *df[] = {const_cast<char *>("gdp.csv")};
  ASSERT_EQ(package_make_zipfile(src.c_str(), 0, df, 1, nullptr, zip.c_str(), 0, nullptr), 0)
      << vemzo_errmsg_get();

  Bundle *report = nullptr;
  ASSERT_EQ(install(zip, &report), 0) << vemzo_errmsg_get();
  std::string own = install_dir() + "addone/addone.vpk";
  int e = 0;
  EXPECT_EQ(vemzo_bundle_get_int(report, "zipfile", &e), 1);
  EXPECT_EQ(std::string(vemzo_bundle_get_string(report, "filename")), own);
  vemzo_bundle_destroy(report);
  EXPECT_EQ(listing(install_dir()), std::vector<std::string>{"addone"})
      << "no unpacking folder is left";
  EXPECT_EQ(listing(install_dir() + "addone"), (std::vector<std::string>{"addone.vpk", "gdp.csv"}));
  EXPECT_EQ(found("addone", PKG_FIND_SUBDIR), own);
  EXPECT_EQ(found("addone", PKG_FIND_TOPLEVEL), "");

  ASSERT_EQ(run("include \"" + own + "\"\nscalar r = addone(1)\n"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(scalar("r"), 2);
  ASSERT_EQ(run("pkg remove addone --quiet\n"), 0) << vemzo_errmsg_get();
  EXPECT_FALSE(has("Removed")) << out();
  EXPECT_EQ(listing(install_dir()), std::vector<std::string>{});
}

// A package the program cannot serve is refused with the reason before
// anything is written, whichever form it comes in.
TEST_F(InstallTest, RefusedBeforeAnythingIsWritten) {
  TestPackage newer;
  newer.min_version = vemzo_program_version_code() + 10;
  TestPackage needy;
  needy.depends = {"nosuchdep"};
  TestPackage nodata;
  nodata.data_files = {"missing.csv"};
  struct Row {
    const char *what;
    TestPackage p;
    bool zipped;
    int err;
    const char *says;
  };
  std::vector<Row> rows = {
      {"newer program", newer, false, E_PKGVERSION, ""},
      {"newer program, zipped", newer, true, E_PKGVERSION, ""},
      {"missing dependency", needy, false, E_PKGINVAL, "nosuchdep"},
      {"missing dependency, zipped", needy, true, E_PKGINVAL, "nosuchdep"},
      {"data file not beside it", nodata, false, E_FOPEN, "missing.csv"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string src = package(r.p, "refused");
    std::string path = src;
    if (r.zipped) {
      path = make_test_dir("refusedzip") + "/addone.zip";
      ASSERT_EQ(package_make_zipfile(src.c_str(), 0, nullptr, 0, nullptr, path.c_str(), 0, nullptr),
                0)
          << vemzo_errmsg_get();
    }
    EXPECT_EQ(install(path), r.err) << vemzo_errmsg_get();
    EXPECT_NE(std::string(vemzo_errmsg_get()).find(r.says), std::string::npos)
        << vemzo_errmsg_get();
    EXPECT_EQ(listing(install_dir()), std::vector<std::string>{});
    EXPECT_FALSE(vpk_is_loaded(src.c_str())) << "looking at a package leaves it unloaded";
    vemzo_error_clear();
  }

  // a zip that is no package: a folder without its package file, or a
  // folder name that is no package name
  std::string base = make_test_dir("notpkg");
  for (const auto &parts : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"addone/readme.txt", "x"}}, {{"add-one/add-one.vpk", "x"}}}) {
    std::string zip = base + "/x.zip";
    g_remove(zip.c_str());
    ASSERT_TRUE(make_zip(zip, parts));
    EXPECT_EQ(install(zip), E_DATA) << vemzo_errmsg_get();
    EXPECT_NE(std::string(vemzo_errmsg_get()).find("is not a zip package"), std::string::npos)
        << vemzo_errmsg_get();
    EXPECT_EQ(listing(install_dir()), std::vector<std::string>{});
  }
  EXPECT_EQ(install(base + "/x.txt"), E_INVARG);
}

// A newer version installed over a loaded older one: the old copy is
// unloaded, so the next include runs the new code.
TEST_F(InstallTest, ReinstallReplacesTheLoadedCopy) {
  ASSERT_EQ(install(package(TestPackage(), "v1")), 0) << vemzo_errmsg_get();
  ASSERT_EQ(run("include addone.vpk\nscalar a = addone(1)\n"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(scalar("a"), 2);
  TestPackage v2;
  v2.version = "1.1";
  v2.functions = {"function scalar addone(scalar x)\n  return x + 100\nend function\n"};
  ASSERT_EQ(install(package(v2, "v2")), 0) << vemzo_errmsg_get();
  ASSERT_EQ(run("include addone.vpk\nscalar b = addone(1)\n"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(scalar("b"), 101);
}

// The pkg command's refusals name what is missing or not available.
TEST_F(InstallTest, PkgCommandRefusals) {
  std::string src = package(TestPackage(), "refusals");
  struct Row {
    std::string line;
    int err;
    const char *says;
  };
  std::vector<Row> rows = {
      {"pkg install addone", E_NET, "Couldn't retrieve http://127.0.0.1:9/packages/find"},
      {"pkg install \"" + src + "\" --local --staging", E_NOTIMP, "--staging"},
      {"pkg frobnicate addone", E_INVARG, "unknown action 'frobnicate'"},
      {"pkg install", E_ARGS, "a package is needed"},
      {"pkg unload nosuch", E_FOPEN, "Couldn't find nosuch.vpk"},
      {"pkg query addone --quiet", E_BADOPT, "--quiet"},
      {"pkg run-sample nosuch", E_FOPEN, "nosuch"},
      {"include nosuch.vpk", E_FOPEN, "Couldn't find nosuch.vpk"},
      {"include other.inp --force", E_BADOPT, "function packages (.vpk) only"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(run(r.line + "\n"), r.err) << vemzo_errmsg_get() << out();
    EXPECT_NE(out().find(r.says), std::string::npos) << out();
    vemzo_error_clear();
  }
  EXPECT_EQ(listing(install_dir()), std::vector<std::string>{});
}

// The sample script runs from the installed package, and the index lists
// what is installed.
TEST_F(InstallTest, SampleRunAndIndex) {
  ASSERT_EQ(install(package(TestPackage(), "sample")), 0) << vemzo_errmsg_get();
  ASSERT_EQ(run("pkg run-sample addone\n"), 0) << vemzo_errmsg_get() << out();
  EXPECT_TRUE(has("sample: 2")) << out();
  ASSERT_EQ(run("pkg index\n"), 0) << vemzo_errmsg_get();
  EXPECT_TRUE(has("addone")) << out();
  EXPECT_TRUE(has(install_dir() + "addone.vpk")) << out();
  ASSERT_EQ(run("pkg unload addone\n"), 0) << vemzo_errmsg_get();
  EXPECT_TRUE(has("Unloaded addone")) << out();
}

// A package in a folder made read-only (as the installation's is) is not
// deleted, even by root, and stays loaded.
TEST_F(InstallTest, RemoveRefusedInAReadOnlyFolder) {
  std::string src = package(TestPackage(), "readonly");
  std::string dir = src.substr(0, src.rfind('/'));
  ASSERT_EQ(run("include \"" + src + "\"\n"), 0) << vemzo_errmsg_get();
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  EXPECT_EQ(delete_function_package(src.c_str()), E_FOPEN);
  EXPECT_NE(std::string(vemzo_errmsg_get()).find("Permission denied"), std::string::npos)
      << vemzo_errmsg_get();
  EXPECT_TRUE(vemzo_file_exists(src.c_str()));
  EXPECT_TRUE(vpk_is_loaded(src.c_str()));
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  EXPECT_EQ(delete_function_package(src.c_str()), 0) << vemzo_errmsg_get();
  EXPECT_FALSE(vemzo_file_exists(src.c_str()));
  EXPECT_FALSE(vpk_is_loaded(src.c_str()));
}

namespace {

std::string hooked_file;
int hooked_zip = -1;

// The program's hook as the GUI has it: reads the report, then destroys it.
int install_hook(ExecState *s, void *ptr, int kind) {
  if (kind == EXEC_CB_PKG_INSTALL && s->cmd->ci == CMD_PKG) {
    Bundle *b = static_cast<Bundle *>(ptr);
    hooked_file = vemzo_bundle_get_string(b, "filename");
    int e = 0;
    hooked_zip = vemzo_bundle_get_int(b, "zipfile", &e);
    vemzo_bundle_destroy(b);
  }
  return 0;
}

} // namespace

// "pkg install" hands the install report to the program's hook, which takes
// it over.
TEST_F(InstallTest, PkgInstallHandsTheReportToTheProgram) {
  std::string src = package(TestPackage(), "hook");
  vemzo_exec_state_set_callback(&state, install_hook, 0);
  ASSERT_EQ(run("pkg install \"" + src + "\" --local --verbose\n"), 0) << vemzo_errmsg_get();
  vemzo_exec_state_set_callback(&state, nullptr, 0);
  EXPECT_EQ(hooked_file, install_dir() + "addone.vpk");
  EXPECT_EQ(hooked_zip, 0);
  EXPECT_TRUE(has("Installed addone in " + install_dir() + "addone.vpk")) << out();
}

// A package file with data files beside it installs into a folder of its
// own holding them, built aside and put in place whole.
TEST_F(InstallTest, PackageFileWithDataFilesGetsItsOwnFolder) {
  TestPackage p;
  p.data_files = {"data/gdp.csv"};
  std::string src = package(p, "withdata");
  std::string dir = src.substr(0, src.rfind('/'));
  ASSERT_EQ(g_mkdir((dir + "/data").c_str(), 0755), 0);
  ASSERT_TRUE(write_text_file(dir + "/data/gdp.csv", "obs,gdp\n1,2\n"));
  ASSERT_EQ(install(src), 0) << vemzo_errmsg_get();
  EXPECT_EQ(listing(install_dir()), std::vector<std::string>{"addone"});
  EXPECT_EQ(listing(install_dir() + "addone"), (std::vector<std::string>{"addone.vpk", "data"}));
  std::string got;
  ASSERT_TRUE(read_text_file(install_dir() + "addone/data/gdp.csv", got));
  EXPECT_EQ(got, "obs,gdp\n1,2\n");
  EXPECT_EQ(found("addone", PKG_FIND_SUBDIR), install_dir() + "addone/addone.vpk");
}
