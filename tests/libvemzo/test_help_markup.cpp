// The plain-text help of the command-line program shows option values as the
// help windows do, without the placeholder that keeps an option's dashes with
// its word.
#include <string>

#include <gtest/gtest.h>

#include <glib.h>

#include <vemzo/help.h>

#include "tests/support/test_support.h"

TEST(PlainHelp, OptionPlaceholderIsDroppedAndOtherValuesKept) {
  std::string dir = make_test_dir("help");
  ASSERT_TRUE(write_text_file(dir + "/cmdref.txt",
                              "## a file of one topic\n# ols Estimation\n"
                              "Syntax: <@lit=\"ols ~~~ y\">\n\n"
                              "Options:\n<indent>\n"
                              "<@opt=\"--~~~robust\">\n<@opt=\"--vcv\">\n<@opt=\"-q\">\n"
                              "<@opt=\"--~~\">\n"
                              "</indent>\n"));
  vemzo_set_helpdir(dir.c_str());
  int err = -1;
  char *text = vemzo_help_text(HELP_COMMANDS, "ols", &err);
  vemzo_set_helpdir(nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(err, 0);
  std::string t = text;
  g_free(text);
  for (const char *want : {"--robust\n", "--vcv\n", "-q\n", "--~~\n", "ols ~~~ y"}) {
    EXPECT_NE(t.find(want), std::string::npos) << want << " in:\n" << t;
  }
  EXPECT_EQ(t.find("--~~~"), std::string::npos) << t;
  EXPECT_EQ(t.find("\xEF\xBB\xBF"), std::string::npos) << t;
}
