// The settings table and configuration files: round trip under a comma locale, fixed values
// from the system-wide file, damaged user files, kept recent-file lines, the masked dump.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <vemzo/libvemzo.h>

#include "core/settings.h"
#include "tests/core/dialog_driver.h"
#include "tests/support/test_support.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    libvemzo_init();
    setenv("VEMZO_SYSTEM_RC", "", 1); // no system-wide file unless a test writes one
    rc_vars_reset();
  }
  void TearDown() override {
    setlocale(LC_ALL, "C");
    unsetenv("VEMZO_SYSTEM_RC");
  }
  static std::string user_file() { return get_rcfile(); }
  static void write_user_file(const std::string &text) {
    std::string path = user_file();
    char *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    ASSERT_TRUE(write_text_file(path, text));
  }
  static std::string str(const char *key) {
    ConfigVar *row = rc_var_lookup(key);
    EXPECT_NE(row, nullptr) << key;
    return row != nullptr ? rc_var_value_string(*row) : std::string();
  }
};

// A value for every row that differs from its default and fills string rows with non-ASCII
// text where there is room, recorded in the file's form.
std::map<std::string, std::string> set_every_row_to_non_default(const std::string &workdir) {
  std::map<std::string, std::string> want;
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    if (strcmp(row->key, "vemzodir") == 0) {
      continue; // never written to the user's file
    }
    if (row->flags & CFG_BOOL) {
      int *v = static_cast<int *>(row->value);
      *v = !*v;
    } else if (row->flags & CFG_INT) {
      *static_cast<int *>(row->value) += 7;
    } else if (row->flags & CFG_DOUBLE) {
      *static_cast<double *>(row->value) = 1.4;
    } else if (strcmp(row->key, "workdir") == 0) {
      g_strlcpy(static_cast<char *>(row->value), workdir.c_str(), row->length);
    } else {
      std::string s = std::string("\xc3\xa9") + row->key; // starts with 'é'
      if (static_cast<int>(s.size()) >= row->length) {
        s = std::string(row->key).substr(0, row->length - 1);
      }
      g_strlcpy(static_cast<char *>(row->value), s.c_str(), row->length);
    }
    want[row->key] = rc_var_value_string(*row);
  }
  return want;
}

} // namespace

TEST_F(SettingsTest, TableHasEveryRowInOrder) {
  int n = 0;
  for (ConfigVar *row = rc_vars; row->key != nullptr; row++) {
    n++;
  }
  EXPECT_EQ(n, 66);
  EXPECT_STREQ(rc_vars[0].key, "vemzodir");
  EXPECT_STREQ(rc_vars[65].key, "author_mail");
  EXPECT_EQ(rc_var_lookup("useproxy")->length, 1);
  EXPECT_EQ(rc_var_lookup("useproxy") - 1, rc_var_lookup("dbproxy"));
  EXPECT_EQ(rc_var_lookup("Png_font")->flags, 0x4001u);
  EXPECT_EQ(rc_var_lookup("author_mail")->flags, 0x1040u);
  EXPECT_EQ(rc_var_lookup("icon_sizing")->flags, 0x414u);
  EXPECT_EQ(rc_var_lookup("HC_panel")->length, 9);
  EXPECT_EQ(rc_var_lookup("mpiexec")->tab, TAB_MPI);
  // Defaults, with Linux programs and fonts where a Windows build names its own.
  EXPECT_EQ(str("graph_scale"), "1");
  EXPECT_EQ(str("main_width"), "520");
  EXPECT_EQ(str("main_x"), "-1");
  EXPECT_EQ(str("HC_panel"), "Arellano");
  EXPECT_EQ(str("Fixed_font"), "Monospace 10");
  EXPECT_EQ(str("smarttab"), "true");
  EXPECT_EQ(str("shellok"), "false");
}

TEST_F(SettingsTest, RoundTripOfEverySettingUnderACommaLocale) {
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is needed";
  char buf[32];
  snprintf(buf, sizeof buf, "%g", 1.5);
  ASSERT_STREQ(buf, "1,5") << "the test needs a decimal comma";

  std::string workdir = make_test_dir("work");
  auto want = set_every_row_to_non_default(workdir);
  rc_set_recent_lines(
      {"recent_data_files0 /data/gdp \xc3\xa9.vmd", "recent_script_files0 /s/a.inp"});
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);

  std::string text;
  ASSERT_TRUE(read_text_file(user_file(), text));
  EXPECT_NE(text.find("\ngraph_scale = 1.4\n"), std::string::npos);
  EXPECT_NE(text.find("# Default graph scale\ngraph_scale = 1.4\n"), std::string::npos);
  EXPECT_TRUE(g_str_has_suffix(text.c_str(), "\nrecent_data_files0 /data/gdp \xc3\xa9.vmd\n"
                                             "recent_script_files0 /s/a.inp\n"));
  EXPECT_EQ(text.find("vemzodir"), std::string::npos);

  rc_vars_reset();
  ASSERT_EQ(str("graph_scale"), "1");
  {
    // made-up names (robust-error variants...) the core library refuses are shown in boxes
    // when an earlier test of the process opened the display: those are closed
    DialogAnswerer boxes(true, true);
    ASSERT_EQ(read_win32_config(0, 0), 0);
  }
  for (const auto &[key, value] : want) {
    EXPECT_EQ(str(key.c_str()), value) << key;
    EXPECT_TRUE(rc_var_lookup(key.c_str())->flags & CFG_SET_FROM_RC) << key;
  }
  ConfigVar *gs = rc_var_lookup("graph_scale");
  EXPECT_EQ(*static_cast<double *>(gs->value), 1.4);
  EXPECT_EQ(rc_recent_lines().size(), 2u);
  // The working directory reached the core library.
  EXPECT_EQ(std::string(vemzo_workdir()), workdir + "/");
  EXPECT_EQ(swallow, swallow_pref);
}

TEST_F(SettingsTest, UserFileAndFolderAreCreatedPrivateAndWrittenWhole) {
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  char *dir = g_path_get_dirname(user_file().c_str());
  struct stat st;
  ASSERT_EQ(stat(dir, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(dir), std::string(g_get_user_config_dir()) + "/vemzo");
  // Rewriting leaves no temporary file beside the settings.
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  GDir *d = g_dir_open(dir, 0, nullptr);
  int files = 0;
  while (const char *name = g_dir_read_name(d)) {
    files += strcmp(name, ".vemzo2rc") != 0 && g_str_has_prefix(name, ".vemzo2rc");
  }
  g_dir_close(d);
  g_free(dir);
  EXPECT_EQ(files, 0);

  std::string text;
  ASSERT_TRUE(read_text_file(user_file(), text));
  EXPECT_TRUE(g_str_has_prefix(text.c_str(), "# vemzo config file\n# build date\nbuild_date = "));
  // Every line is a comment or a key, " = " and a value.
  gchar **lines = g_strsplit(text.c_str(), "\n", -1);
  for (int i = 0; lines[i] != nullptr && lines[i][0] != '\0'; i++) {
    EXPECT_TRUE(lines[i][0] == '#' || strstr(lines[i], " = ") != nullptr) << lines[i];
  }
  g_strfreev(lines);
  // An empty author address writes no lines for it; every other row is written.
  EXPECT_EQ(text.find("author_mail"), std::string::npos);
  EXPECT_NE(text.find("\ntabwidth = 4\n"), std::string::npos);
  EXPECT_NE(text.find("\n# main window width\nmain_width = 520\n"), std::string::npos);
}

TEST_F(SettingsTest, SystemWideFileFixesValues) {
  std::string dir = make_test_dir("sys");
  std::string sys = dir + "/vemzo.rc";
  ASSERT_TRUE(write_text_file(sys, "# site settings\nshellok = true\ngraph_scale=1.6\n"
                                   "swallow_console = true\n"));
  setenv("VEMZO_SYSTEM_RC", sys.c_str(), 1);
  write_user_file("shellok = false\ngraph_scale = 2\n tabwidth=8\n");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(str("shellok"), "true");
  EXPECT_EQ(str("graph_scale"), "1.6");
  EXPECT_EQ(str("tabwidth"), "8");
  EXPECT_TRUE(rc_var_lookup("shellok")->flags & CFG_FIXED);
  EXPECT_FALSE(rc_var_lookup("tabwidth")->flags & CFG_FIXED);
  // Nothing later changes a fixed value.
  EXPECT_EQ(find_and_set_rc_var("shellok", "false"), 1);
  EXPECT_EQ(str("shellok"), "true");
  // Reading the configuration hands the fixed value to the core library too.
  EXPECT_EQ(libset_get_bool(LIBSET_SHELL_OK), 1);
  // A fixed console setting without a user-file line leaves the console out at this start.
  EXPECT_EQ(swallow, 0);
}

TEST_F(SettingsTest, FixedConsoleSettingTakesEffectOnceTheUserFileHoldsIt) {
  std::string sys = make_test_dir("sys") + "/vemzo.rc";
  ASSERT_TRUE(write_text_file(sys, "swallow_console = true\n"));
  setenv("VEMZO_SYSTEM_RC", sys.c_str(), 1);
  write_user_file("swallow_console = false\n");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(swallow_pref, 1);
  EXPECT_EQ(swallow, 1);
}

TEST_F(SettingsTest, DamagedUserFileKeepsTheGoodLines) {
  std::string damaged;
  damaged += "# vemzo config file\n";
  damaged += "tabwidth = 6\n";
  damaged += std::string("\x00\xff\xfe\x01junk\x00=\x7f", 10) + "\n";
  damaged += "this line has no equals sign\n";
  damaged += "= value without a key\n";
  damaged += "no_such_setting = 12\n";
  damaged += "Fixed_font = " + std::string(600, 'M') + "\n";
  damaged += "HC_xsect = HC3aXX\n";
  damaged += "graph_theme = bad \xc3\x28 utf8\n";
  damaged += "main_width = wide\n";
  damaged += "graph_scale = 1,5\n";
  damaged += "shellok = maybe\n";
  damaged += "sview_style =cobalt\n";
  damaged += "HC_panel=PCSE\r\n";
  damaged += "  latex   =   /usr/bin/lualatex  \n";
  damaged += "smarttab = false\n";
  damaged += "manpref = 2"; // last line without a line end
  write_user_file(damaged);

  StderrCapture cap;
  ASSERT_EQ(read_win32_config(0, 0), 0);
  std::string err = cap.finish();

  EXPECT_EQ(str("tabwidth"), "6");
  EXPECT_EQ(str("sview_style"), "cobalt");
  EXPECT_EQ(str("HC_panel"), "PCSE");
  EXPECT_EQ(str("latex"), "/usr/bin/lualatex");
  EXPECT_EQ(str("smarttab"), "false");
  EXPECT_EQ(str("manpref"), "2");
  // Refused values leave the defaults, never a cut or mangled value.
  EXPECT_EQ(str("Fixed_font"), "Monospace 10");
  EXPECT_EQ(str("HC_xsect"), "HC1");
  EXPECT_EQ(str("graph_theme"), "dark2");
  EXPECT_EQ(str("main_width"), "520");
  EXPECT_EQ(str("graph_scale"), "1");
  EXPECT_EQ(str("shellok"), "false");

  EXPECT_NE(err.find(":3: malformed line skipped"), std::string::npos) << err;
  EXPECT_NE(err.find(":4: malformed line skipped"), std::string::npos) << err;
  EXPECT_NE(err.find(":5: malformed line skipped"), std::string::npos) << err;
  EXPECT_NE(err.find("Fixed_font"), std::string::npos) << err;
  EXPECT_NE(err.find("longer than 511 bytes"), std::string::npos) << err;
  EXPECT_NE(err.find("graph_scale"), std::string::npos) << err;
  EXPECT_EQ(err.find("no_such_setting"), std::string::npos) << err; // unknown keys: quiet
}

TEST_F(SettingsTest, OverLongPathIsRefusedNotCut) {
  std::string longpath = "/" + std::string(600, 'p');
  EXPECT_EQ(find_and_set_rc_var("x12a", longpath.c_str()), 2);
  EXPECT_EQ(str("x12a"), "");
  std::string fits = "/" + std::string(510, 'p');
  EXPECT_EQ(find_and_set_rc_var("x12a", fits.c_str()), 0);
  EXPECT_EQ(str("x12a"), fits);
  // The old name of the working-directory setting still reads.
  std::string wd = make_test_dir("old");
  write_user_file("userdir = " + wd + "\n");
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(str("workdir"), wd);
}

TEST_F(SettingsTest, RecentFileLinesAreKeptAndWrittenBack) {
  std::string text = "tabwidth = 5\n";
  text += "recent_data_files0 /d/a.vmd\n";
  for (int i = 0; i < 8; i++) {
    text += "recent_script_files" + std::to_string(i) + " /s/script" + std::to_string(i) + ".inp\n";
  }
  text += "some junk line\n";
  text += "tabwidth = 9\n"; // after the recent section: not a setting any more
  text += "recent_working_dirs0 /home/u/work\n";
  write_user_file(text);
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(str("tabwidth"), "5");
  const auto &lines = rc_recent_lines();
  ASSERT_EQ(lines.size(), 8u); // one data file, six scripts, one folder
  EXPECT_EQ(lines[0], "recent_data_files0 /d/a.vmd");
  EXPECT_EQ(lines[1], "recent_script_files0 /s/script0.inp");
  EXPECT_EQ(lines[6], "recent_script_files5 /s/script5.inp");
  EXPECT_EQ(lines[7], "recent_working_dirs0 /home/u/work");

  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  rc_vars_reset();
  ASSERT_EQ(read_win32_config(0, 0), 0);
  EXPECT_EQ(rc_recent_lines(), lines);
}

TEST_F(SettingsTest, IgnoreOptionSkipsTheUserFile) {
  write_user_file("tabwidth = 3\n");
  ASSERT_EQ(read_win32_config(0, 1), 0);
  EXPECT_EQ(str("tabwidth"), "4");
}

TEST_F(SettingsTest, ProxyCredentialsAreMaskedInTheDump) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"user:secret@proxy.example:8080", "****@proxy.example:8080"},
      {"http://user:secret@proxy.example:3128", "http://****@proxy.example:3128"},
      {"proxy.example:3128", "proxy.example:3128"},
      {"", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(mask_proxy_credentials(c.in), c.out) << c.in;
  }

  ASSERT_EQ(find_and_set_rc_var("dbproxy", "user:s3cr3t@proxy.example:8080"), 0);
  ASSERT_EQ(dump_rc(), 0);
  std::string text;
  ASSERT_TRUE(read_text_file(std::string(vemzo_workdir()) + "config-dump.txt", text));
  EXPECT_NE(text.find("\n# HTTP proxy\ndbproxy = ****@proxy.example:8080\n"), std::string::npos);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  EXPECT_TRUE(g_str_has_prefix(text.c_str(), "vemzo version "));
  EXPECT_NE(text.find("\nbuilt with GTK 3."), std::string::npos);
  EXPECT_NE(text.find("\nHOME='" + test_home_dir() + "'\n"), std::string::npos);
  EXPECT_NE(text.find("\n# Main vemzo directory\nvemzodir = "), std::string::npos);
  EXPECT_NE(text.find("\nauthor_mail = \n"), std::string::npos); // empty rows too
  EXPECT_NE(text.find("' exists, OK\n"), std::string::npos);
  // The user's file keeps the proxy as given.
  ASSERT_EQ(write_rc(RC_NO_PATHS_UPDATE), 0);
  ASSERT_TRUE(read_text_file(user_file(), text));
  EXPECT_NE(text.find("dbproxy = user:s3cr3t@proxy.example:8080\n"), std::string::npos);
}

TEST_F(SettingsTest, AccessorsAndSmallRules) {
  EXPECT_EQ(next_graph_scale(1.0, 1), 1.1);
  EXPECT_EQ(next_graph_scale(1.1, -1), 1.0);
  EXPECT_EQ(next_graph_scale(1.8, 1), 2.0);
  EXPECT_TRUE(std::isnan(next_graph_scale(0.8, -1)));
  EXPECT_TRUE(std::isnan(next_graph_scale(2.0, 1)));
  EXPECT_TRUE(std::isnan(next_graph_scale(1.05, 1)));

  set_author_mail("a@example.org");
  EXPECT_STREQ(get_author_mail(), "a@example.org");
  set_author_mail(std::string(32, 'x').c_str());
  EXPECT_STREQ(get_author_mail(), "");
  set_author_mail("b@example.org");
  set_author_mail(nullptr);
  EXPECT_STREQ(get_author_mail(), "");

  set_model_table_prefs(1, 1, 0, 0, 6, 'f');
  int ch, ts, pv, ast, dig;
  char fmt;
  get_model_table_prefs(&ch, &ts, &pv, &ast, &dig, &fmt);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(dig, 6);
  EXPECT_EQ(fmt, 'f');
  EXPECT_EQ(str("modtab_decimals"), "1");
  set_model_table_prefs(1, 1, 0, 0, 6, 'g');
  EXPECT_EQ(str("modtab_decimals"), "0");

  set_script_output_policy(7, nullptr);
  EXPECT_EQ(get_script_output_policy(), 1);
  set_script_output_policy(3, nullptr);
  EXPECT_EQ(get_script_output_policy(), 3);

  g_strlcpy(themepref, "Adwaita-dark", sizeof themepref);
  EXPECT_TRUE(dark_theme_active());
  g_strlcpy(themepref, "Adwaita", sizeof themepref);
  EXPECT_FALSE(dark_theme_active());
}
