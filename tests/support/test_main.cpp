// Test entry point: every test process runs with its own HOME and XDG folders,
// so no test reads or writes the real user's files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>

#include "tests/support/test_support.h"

namespace {

std::string g_home;

void remove_tree(const std::string &path) {
  GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
  if (dir != nullptr) {
    const char *name;
    while ((name = g_dir_read_name(dir)) != nullptr) {
      std::string child = path + "/" + name;
      if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
          !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK)) {
        remove_tree(child);
      } else {
        g_unlink(child.c_str());
      }
    }
    g_dir_close(dir);
  }
  g_rmdir(path.c_str());
}

} // namespace

const std::string &test_home_dir() {
  return g_home;
}

int main(int argc, char **argv) {
  char tmpl[] = "/tmp/vemzo-test-XXXXXX";
  const char *made = g_mkdtemp(tmpl);
  if (made == nullptr) {
    fprintf(stderr, "cannot make a temporary home folder\n");
    return 2;
  }
  g_home = made;
  // Set before any GLib call that caches the user's folders.
  setenv("HOME", g_home.c_str(), 1);
  const char *xdg[][2] = {{"XDG_CONFIG_HOME", "/.config"},
                          {"XDG_DATA_HOME", "/.local/share"},
                          {"XDG_CACHE_HOME", "/.cache"},
                          {"XDG_STATE_HOME", "/.local/state"},
                          {"XDG_RUNTIME_DIR", "/.runtime"}};
  for (auto &var : xdg) {
    std::string dir = g_home + var[1];
    g_mkdir_with_parents(dir.c_str(), 0700);
    setenv(var[0], dir.c_str(), 1);
  }

  // The maker's servers are never contacted: a test that does not start its
  // own loopback server gets a loopback port where nothing listens.
  for (const char *var : {"VEMZO_SERVER_URL", "VEMZO_DOC_SERVER_URL", "VEMZO_UPDATE_URL"}) {
    setenv(var, "http://127.0.0.1:9", 1);
  }

  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (getenv("VEMZO_KEEP_TEST_HOME") == nullptr) {
    remove_tree(g_home);
  }
  return rc;
}
