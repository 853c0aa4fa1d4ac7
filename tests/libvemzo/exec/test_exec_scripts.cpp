// Golden scripts: each tests/scripts/NAME.inp is run and its output compared
// with NAME.out, whose values were worked out independently (see the
// comments in the scripts).
#include "tests/libvemzo/exec/exec_fixture.h"

#include "tests/support/test_support.h"

#include <glib.h>

#include <algorithm>
#include <vector>

TEST_F(ExecTest, GoldenScripts) {
  GDir *dir = g_dir_open(VEMZO_TEST_SCRIPTS, 0, nullptr);
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (const char *n = g_dir_read_name(dir)) {
    if (g_str_has_suffix(n, ".inp"))
      names.emplace_back(n);
  }
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string &n : names) {
    std::string path = std::string(VEMZO_TEST_SCRIPTS) + "/" + n;
    std::string want;
    ASSERT_TRUE(read_text_file(path.substr(0, path.size() - 4) + ".out", want)) << n;
    vemzo_print_reset_buffer(prn);
    execute_script_file(path.c_str(), &state, dset);
    EXPECT_EQ(out(), want) << n;
    user_vars_clear();
    vemzo_functions_cleanup();
    // each script starts without the data of the one before
    destroy_dataset(dset);
    dset = datainfo_new();
    ASSERT_NE(dset, nullptr);
  }
}
