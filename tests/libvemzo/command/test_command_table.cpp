// Command table: codes and words both ways, completion, option letters.
#include <gtest/gtest.h>

#include <cstring>

#include "vemzo/command.h"

// The numbers are written out as literals, so renumbering a command fails here even if both
// lookups still agree with each other. Codes absent from the list, such as 11, 12 and 19, are not
// pinned by this test.
TEST(CommandTable, FixedCodesMapBothWays) {
  struct Fixed {
    const char *word;
    int ci;
  } fixed[] = {
      {"add", 1},       {"adf", 2},       {"anova", 3},      {"append", 4},     {"ar", 5},
      {"ar1", 6},       {"arch", 7},      {"arima", 8},      {"bds", 9},        {"biprobit", 10},
      {"boxplot", 13},  {"chow", 14},     {"clear", 15},     {"coeffsum", 16},  {"coint", 17},
      {"johansen", 18}, {"corr", 20},     {"corrgm", 21},    {"cusum", 22},     {"data", 23},
      {"dataset", 24},  {"delete", 25},   {"diff", 26},      {"difftest", 27},  {"dpanel", 29},
      {"dummify", 30},  {"duration", 31}, {"end", 34},       {"equation", 38},  {"fcast", 41},
      {"flush", 42},    {"foreign", 43},  {"fractint", 44},  {"freq", 45},      {"function", 46},
      {"garch", 48},    {"genr", 49},     {"gmm", 51},       {"gnuplot", 52},   {"graphpg", 54},
      {"heckit", 56},   {"help", 57},     {"hsk", 59},       {"hurst", 60},     {"include", 62},
      {"info", 63},     {"intreg", 64},   {"join", 65},      {"kpss", 67},      {"labels", 68},
      {"lad", 69},      {"lags", 70},     {"ldiff", 71},     {"leverage", 72},  {"levinlin", 73},
      {"logistic", 74}, {"logit", 75},    {"logs", 76},      {"loop", 77},      {"mahal", 78},
      {"markers", 80},  {"midasreg", 82}, {"mle", 83},       {"modeltab", 84},  {"modtest", 86},
      {"mpi", 87},      {"mpols", 88},    {"negbin", 89},    {"nls", 90},       {"normtest", 91},
      {"nulldata", 92}, {"ols", 93},      {"omit", 94},      {"open", 95},      {"panel", 98},
      {"panplot", 99},  {"pca", 101},     {"pergm", 102},    {"poisson", 104},  {"print", 105},
      {"printf", 106},  {"probit", 107},  {"pvalue", 108},   {"quantreg", 109}, {"qlrtest", 110},
      {"qqplot", 111},  {"quit", 112},    {"reset", 114},    {"restrict", 115}, {"rmplot", 116},
      {"run", 117},     {"runs", 118},    {"scatters", 119}, {"sdiff", 120},    {"setobs", 123},
      {"smpl", 127},    {"square", 129},  {"stdize", 130},   {"store", 131},    {"summary", 132},
      {"system", 133},  {"tobit", 136},   {"tsls", 137},     {"var", 138},      {"vecm", 141},
      {"vif", 142},     {"wls", 143},     {"xcorrgm", 144},  {"xtab", 145},     {"pkg", 148},
  };
  for (const Fixed &f : fixed) {
    // Each pair is checked in both directions: "add" must give 1, and 1 must give back "add". The
    // streamed word or code identifies the failing row, since the loop carries on after a
    // mismatch.
    EXPECT_EQ(vemzo_command_number(f.word), f.ci) << f.word;
    EXPECT_STREQ(vemzo_command_word(f.ci), f.word) << f.ci;
  }
}

TEST(CommandTable, EveryWordRoundTripsAndCodesStayInTheCoreRange) {
  int n = 0;
  for (int ci = 1; ci <= 148; ci++) {
    const char *w = vemzo_command_word(ci);
    // A code without a word must yield an empty string, not NULL, because the result is
    // dereferenced here unchecked. Such gaps are skipped and not counted.
    if (!*w)
      continue;
    n++;
    // Two codes sharing one word would fail here, as the lookup by word can return only one of
    // them.
    EXPECT_EQ(vemzo_command_number(w), ci) << w;
  }
  // With 148 codes tried, this leaves room for at most seven gaps, so a table that lost many words
  // cannot pass by skipping them.
  EXPECT_GT(n, 140);
  // These words need only have some code from 1 to 148; for those not in the fixed list above, the
  // exact number is left open.
  for (const char *w :
       {"bkw",     "kdplot",   "rename",   "setinfo", "markers",  "labels", "tsplots",
        "list",    "series",   "scalar",   "matrix",  "bundle",   "string", "end",
        "endloop", "set",      "print",    "printf",  "if",       "elif",   "else",
        "endif",   "equation", "function", "break",   "continue", "return", "makepkg"}) {
    int ci = vemzo_command_number(w);
    EXPECT_GT(ci, 0) << w;
    EXPECT_LE(ci, 148) << w;
  }
  EXPECT_EQ(vemzo_command_number("catch"), 0); // a prefix, not a command
  // 0 is the answer for no command, which is why no real command may use it as its code.
  EXPECT_EQ(vemzo_command_number("nosuch"), 0);
  EXPECT_EQ(vemzo_command_number(""), 0);
  EXPECT_EQ(vemzo_command_number(nullptr), 0);
  EXPECT_STREQ(vemzo_command_word(0), "");
  // 149 is the first code past the range walked above.
  EXPECT_STREQ(vemzo_command_word(149), "");
  EXPECT_STREQ(vemzo_command_word(-3), "");
}

TEST(CommandTable, GenrAliases) {
  for (const char *w :
       {"genr", "series", "scalar", "matrix", "string", "list", "bundle", "array"}) {
    // Only the yes or no answer is tested, not which code a word has.
    EXPECT_TRUE(word_is_genr_alias(w)) << w;
  }
  EXPECT_FALSE(word_is_genr_alias("ols"));
  EXPECT_FALSE(word_is_genr_alias(nullptr));
}

TEST(CommandTable, CompletionListsMatchingWordsInOrder) {
  std::vector<std::string> got;
  // The loop has no bound of its own: it relies on the function returning NULL once i passes the
  // last match, here at i = 4.
  for (int i = 0;; i++) {
    const char *w = vemzo_command_complete_next("lo", i);
    if (!w)
      break;
    got.push_back(w);
  }
  // Comparing whole vectors checks order and count too, so a repeated or extra match fails.
  EXPECT_EQ(got, (std::vector<std::string>{"logistic", "logit", "logs", "loop"}));
  EXPECT_EQ(vemzo_command_complete_next("zzz", 0), nullptr);
  // An empty prefix walks the whole table alphabetically.
  const char *first = vemzo_command_complete_next("", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "add");
}
