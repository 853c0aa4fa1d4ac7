// The command and function references: a topic for every command of the
// command table (naming each of its options) and every built-in function, and
// every example in them runs as written.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/help.h>
#include <vemzo/textutil.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> command_words() {
  std::vector<std::string> w;
  for (int i = 0; const char *c = vemzo_command_complete_next("", i); i++)
    w.emplace_back(c);
  return w;
}

std::vector<std::string> function_names() {
  std::vector<std::string> w;
  for (int i = 0; i < gen_func_count(); i++)
    w.emplace_back(gen_func_name(i));
  return w;
}

} // namespace

TEST(HelpReference, EveryCommandHasATopicNamingItsOptions) {
  for (const std::string &w : command_words()) {
    int err = -1;
    char *text = vemzo_help_text(HELP_COMMANDS, w.c_str(), &err);
    ASSERT_NE(text, nullptr) << w << ": " << vemzo_errmsg_get();
    std::string t = text;
    g_free(text);
    EXPECT_NE(t.find("Syntax: " + w), std::string::npos) << w;
    int ci = vemzo_command_number(w.c_str());
    for (int bit = 0; bit < 26; bit++) {
      const char *opt = vemzo_option_word(ci, (OptionFlags)1 << bit);
      if (opt != nullptr) {
        EXPECT_NE(t.find(std::string("--") + opt), std::string::npos) << w << " --" << opt;
      }
    }
  }
}

TEST(HelpReference, EveryFunctionHasATopic) {
  for (const std::string &f : function_names()) {
    int err = -1;
    char *text = vemzo_help_text(HELP_FUNCTIONS, f.c_str(), &err);
    EXPECT_NE(text, nullptr) << f << ": " << vemzo_errmsg_get();
    if (text != nullptr) {
      EXPECT_NE(std::string(text).find("Arguments: "), std::string::npos) << f;
    }
    g_free(text);
  }
  int err = 0;
  EXPECT_EQ(vemzo_help_text(HELP_FUNCTIONS, "nosuch", &err), nullptr);
  EXPECT_EQ(err, E_NOTFOUND);
}

TEST_F(ExecTest, EveryHelpExampleRuns) {
  for (int kind : {HELP_COMMANDS, HELP_FUNCTIONS}) {
    for (const std::string &w : kind == HELP_COMMANDS ? command_words() : function_names()) {
      int n = 0;
      // the examples of the MPI functions exchange values between processes: they run
      // only under vemzompi, where the MPI tests run them
      if (kind == HELP_FUNCTIONS && w.rfind("mpi", 0) == 0)
        continue;
      char **ex = vemzo_help_examples(kind, w.c_str(), &n);
      for (int i = 0; i < n; i++) {
        destroy_dataset(dset);
        dset = datainfo_new();
        user_vars_clear();
        EXPECT_EQ(run(ex[i]), 0) << w << ":\n" << ex[i] << "\n" << out();
      }
      g_strfreev(ex);
    }
  }
  // the reader finds the examples: the one of ols estimates a model
  int n = 0;
  char **ex = vemzo_help_examples(HELP_COMMANDS, "ols", &n);
  ASSERT_EQ(n, 1);
  EXPECT_NE(std::string(ex[0]).find("ols y const x"), std::string::npos);
  g_strfreev(ex);
}
