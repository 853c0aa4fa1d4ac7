// Where the help files are looked for: the English set in the help folder, a
// translation in a folder named by the language's locale code, and the
// command-line program's own choice.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>

#include <vemzo/help.h>
#include <vemzo/lang.h>

#include "tests/support/test_support.h"

namespace {

constexpr int SPANISH = 19;

std::string path_of(int kind, int console, int english) {
  char *p = helpfile_path(kind, console, english);
  std::string out = p != nullptr ? p : "(null)";
  g_free(p);
  return out;
}

class HelpFilePaths : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = make_test_dir("helpfolder");
    vemzo_set_helpdir(dir_.c_str());
  }
  void TearDown() override {
    vemzo_set_helpdir(nullptr);
    force_language(0);
  }
  std::string dir_;
};

TEST_F(HelpFilePaths, TranslationsAreUsedOnlyWhereTheyExist) {
  ASSERT_EQ(g_mkdir_with_parents((dir_ + "/es").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(dir_ + "/es/cmdref.txt", "\n# adf Pruebas\n"));
  ASSERT_EQ(g_mkdir_with_parents((dir_ + "/pt").c_str(), 0700), 0);
  ASSERT_TRUE(write_text_file(dir_ + "/pt/funcref.txt", "\n# sqrt math\n"));

  force_language(VEMZO_LANG_ENGLISH);
  EXPECT_EQ(path_of(HELP_COMMANDS, 0, 0), dir_ + "/cmdref.txt");
  EXPECT_FALSE(using_translated_helpfile(HELP_COMMANDS));

  force_language(SPANISH);
  EXPECT_EQ(path_of(HELP_COMMANDS, 0, 0), dir_ + "/es/cmdref.txt");
  EXPECT_EQ(path_of(HELP_COMMANDS, 0, 1), dir_ + "/cmdref.txt");
  EXPECT_TRUE(using_translated_helpfile(HELP_COMMANDS));
  // no Spanish function reference or GUI help: the English files
  EXPECT_EQ(path_of(HELP_FUNCTIONS, 0, 0), dir_ + "/funcref.txt");
  EXPECT_FALSE(using_translated_helpfile(HELP_FUNCTIONS));
  EXPECT_EQ(path_of(HELP_GUI, 0, 0), dir_ + "/guihelp.txt");
  EXPECT_FALSE(using_translated_helpfile(HELP_GUI));

  // a regional language falls back on its language's folder
  int pt_br = vemzo_lang_id_from_name("pt_BR");
  ASSERT_GT(pt_br, 0);
  force_language(pt_br);
  EXPECT_EQ(path_of(HELP_FUNCTIONS, 0, 0), dir_ + "/pt/funcref.txt");
  EXPECT_TRUE(using_translated_helpfile(HELP_FUNCTIONS));
}

TEST_F(HelpFilePaths, KindsAndTheCommandLinesChoice) {
  force_language(VEMZO_LANG_ENGLISH);
  EXPECT_EQ(path_of(HELP_GUI, 0, 1), dir_ + "/guihelp.txt");
  // the command-line program has no GUI help
  EXPECT_EQ(path_of(HELP_GUI, 1, 1), "(null)");
  EXPECT_EQ(path_of(HELP_COMMANDS, 1, 0), dir_ + "/cmdref.txt");
  EXPECT_EQ(path_of(3, 0, 0), "(null)");
  EXPECT_EQ(path_of(-1, 0, 0), "(null)");
  char *cli = vemzo_helpfile_path(HELP_FUNCTIONS);
  EXPECT_EQ(std::string(cli), dir_ + "/funcref.txt");
  g_free(cli);
}

TEST(HelpIndex, IsTheCommandNumber) {
  EXPECT_EQ(vemzo_help_index("adf"), 2);
  EXPECT_EQ(vemzo_help_index("ols"), 93);
  EXPECT_EQ(vemzo_help_index("sqrt"), 0);
  EXPECT_EQ(vemzo_help_index(""), 0);
  EXPECT_EQ(vemzo_help_index(nullptr), 0);
}

} // namespace
