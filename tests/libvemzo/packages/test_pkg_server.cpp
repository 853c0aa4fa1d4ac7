// pkg install with a package name: the package comes from the package server
// (a loopback server here) and is installed as a local file would be.
#include "tests/libvemzo/exec/exec_fixture.h"
#include "tests/libvemzo/packages/test_install_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/test_support.h"

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/paths.h>
#include <vemzo/pkgfiles.h>

namespace {

class PkgServerTest : public ExecTest {
protected:
  void SetUp() override {
    ExecTest::SetUp();
    ASSERT_FALSE(empty_install_dir().empty()) << vemzo_errmsg_get();
    g_setenv("VEMZO_SERVER_URL", srv.url().c_str(), 1);
  }
  void TearDown() override {
    g_setenv("VEMZO_SERVER_URL", "http://127.0.0.1:9", 1);
    ExecTest::TearDown();
  }
  // The bytes of a package file written by the library's own writer.
  std::string package_bytes(const TestPackage &p) {
    std::string dir = make_test_dir("srcpkg");
    EXPECT_EQ(write_test_package(dir, p), 0) << vemzo_errmsg_get();
    vemzo_functions_cleanup();
    std::string s;
    read_text_file(dir + "/" + p.name + ".vpk", s);
    return s;
  }
  // The dot directory holds no download folder once an install is over.
  bool no_download_left() {
    for (const std::string &e : listing(vemzo_dotdir())) {
      if (e.rfind("pkgdl-", 0) == 0)
        return false;
    }
    return true;
  }
  loopback::Server srv;
};

TEST_F(PkgServerTest, ANamedPackageIsFetchedAndInstalled) {
  srv.add("/packages/find", "addone.vpk\n");
  srv.add("/packages/addone.vpk", package_bytes(TestPackage()));
  ASSERT_EQ(run("pkg install addone\n"), 0) << vemzo_errmsg_get() << out();
  EXPECT_TRUE(has("Installed addone")) << out();
  char *p = vemzo_function_package_get_path("addone", PKG_FIND_ANY);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), std::string(vemzo_package_install_path()) + "addone.vpk");
  g_free(p);
  ASSERT_EQ(run("include addone.vpk\nscalar b = addone(41)\n"), 0) << vemzo_errmsg_get();
  EXPECT_EQ(scalar("b"), 42);
  EXPECT_TRUE(no_download_left());
  auto rq = srv.requests();
  ASSERT_EQ(rq.size(), 2u);
  EXPECT_EQ(rq[0].query, "name=addone");
}

// The packages a server package depends on come first; one that cannot be
// had stops the install before anything is put in place.
TEST_F(PkgServerTest, DependenciesAreFetchedFirst) {
  TestPackage uses;
  uses.name = "uses";
  uses.functions = {"function scalar twice(scalar x)\n  return 2 * x\nend function\n"};
  uses.depends = {"addone"};
  uses.sample = "include uses.vpk\nprintf \"%g\\n\", twice(1)\n";
  srv.add("/packages/uses.vpk", package_bytes(uses));
  srv.add("/packages/find", "addone.vpk\n");

  EXPECT_NE(run("pkg install uses.vpk\n"), 0);
  EXPECT_NE(out().find("/packages/addone.vpk"), std::string::npos) << out();
  vemzo_error_clear();
  EXPECT_TRUE(listing(vemzo_package_install_path()).empty());
  EXPECT_TRUE(no_download_left());

  srv.add("/packages/addone.vpk", package_bytes(TestPackage()));
  srv.clear_requests();
  ASSERT_EQ(run("pkg install uses.vpk\n"), 0) << vemzo_errmsg_get() << out();
  EXPECT_EQ(listing(vemzo_package_install_path()),
            (std::vector<std::string>{"addone.vpk", "uses.vpk"}));
  std::vector<std::string> paths;
  for (const loopback::Request &r : srv.requests())
    paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/packages/uses.vpk", "/packages/find",
                                             "/packages/addone.vpk"}));

  // An installed dependency is not fetched again.
  ASSERT_EQ(g_unlink((std::string(vemzo_package_install_path()) + "uses.vpk").c_str()), 0);
  srv.clear_requests();
  ASSERT_EQ(run("pkg install uses.vpk\n"), 0) << vemzo_errmsg_get() << out();
  EXPECT_EQ(srv.requests().size(), 1u);
  EXPECT_TRUE(no_download_left());
}

// A missing package, a damaged one and a server error leave the install
// folder empty, with the reason named.
TEST_F(PkgServerTest, FailedServerInstallsLeaveNothing) {
  srv.add("/packages/broken.vpk", "<?xml version=\"1.0\"?>\n<not-a-package/>\n");
  srv.add("/packages/find", "oops", 500);
  struct Row {
    const char *line;
    const char *says;
  } rows[] = {
      {"pkg install nosuch.vpk", "404 Not Found"},
      {"pkg install broken.vpk", "broken.vpk"},
      {"pkg install addone", "500 Internal Server Error"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_NE(run(std::string(r.line) + "\n"), 0);
    EXPECT_NE(out().find(r.says), std::string::npos) << out();
    vemzo_error_clear();
    EXPECT_TRUE(listing(vemzo_package_install_path()).empty());
    EXPECT_TRUE(no_download_left());
  }
}

} // namespace
