// The checked number readers, word completion and script indentation the
// editors and dialogs call.
#include <vemzo/errors.h>
#include <vemzo/numlocale.h>
#include <vemzo/print.h>
#include <vemzo/textutil.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

// Spaces around a number are accepted, but a blank string is not. "NA" and "-inf" pass as floating
// values, while "infinity" and "0x1A", which strtod would take, are refused. 3000000000 is a valid
// double but exceeds the 32-bit int maximum of 2147483647, so only the integer check fails.
TEST(TextUtil, CheckedNumberReaders) {
  struct Case {
    const char *text;
    int atof_err;
    int atoi_err;
  } cases[] = {
      {"12", 0, 0},
      {" -3 ", 0, 0},
      {"1.5e-3", 0, E_DATA},
      {".5", 0, E_DATA},
      {"NA", 0, E_DATA},
      {"-inf", 0, E_DATA},
      {"", E_DATA, E_DATA},
      {"  ", E_DATA, E_DATA},
      {"1,5", E_DATA, E_DATA},
      {"12abc", E_DATA, E_DATA},
      {"0x1A", E_DATA, E_DATA},
      {"infinity", E_DATA, E_DATA},
      {"1e999", E_DATA, E_DATA},
      {"3000000000", 0, E_DATA},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(check_atof(c.text), c.atof_err) << c.text;
    EXPECT_EQ(check_atoi(c.text), c.atoi_err) << c.text;
  }
  // Called again right before each message is read, because the error text holds the latest
  // failure.
  EXPECT_EQ(check_atof("12abc"), E_DATA);
  EXPECT_STREQ(vemzo_errmsg_get(), "'12abc' -- not a valid number");
  EXPECT_EQ(check_atof("1e999"), E_DATA);
  EXPECT_STREQ(vemzo_errmsg_get(), "'1e999' -- number out of range");
  EXPECT_EQ(check_atof(nullptr), E_DATA);

  EXPECT_DOUBLE_EQ(dot_atof("2.75"), 2.75);
  EXPECT_TRUE(std::isnan(dot_atof("x")));
  // A decimal comma locale does not change how dot_atof reads.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    // Under this locale plain strtod would stop at the dot and give 2. The check is skipped where
    // the locale is not installed, and LC_NUMERIC goes back to "C" so that later tests read
    // numbers as before.
    EXPECT_DOUBLE_EQ(dot_atof("2.75"), 2.75);
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(TextUtil, CommandAndFunctionCompletion) {
  // A complete word completes to itself. No match and an empty prefix both give null.
  EXPECT_STREQ(vemzo_command_complete("ol"), "ols");
  EXPECT_STREQ(vemzo_command_complete("ols"), "ols");
  EXPECT_EQ(vemzo_command_complete("zzz"), nullptr);
  EXPECT_EQ(vemzo_command_complete(""), nullptr);
  EXPECT_STREQ(vemzo_function_complete("pxm"), "pxmean");
  EXPECT_STREQ(vemzo_function_complete("lngam"), "lngamma");
  // "px" begins pxmean, pxsum and pxnobs: they share nothing more.
  EXPECT_EQ(vemzo_function_complete("px"), nullptr);
  bool found = false;
  // Valid indexes run from 0 to the count minus one; the index just past the end and a negative
  // one give null.
  for (int i = 0; i < gen_func_count(); i++)
    found = found || std::string(gen_func_name(i)) == "pmean";
  EXPECT_TRUE(found);
  EXPECT_EQ(gen_func_name(gen_func_count()), nullptr);
  EXPECT_EQ(gen_func_name(-1), nullptr);
}

TEST(TextUtil, IndentLevelsByFirstWord) {
  struct Step {
    const char *word;
    int here, next;
  } steps[] = {{"loop", 0, 1},     {"if", 1, 2},    {"x", 2, 2},       {"elif", 1, 2},
               {"else", 1, 2},     {"endif", 1, 1}, {"endloop", 0, 0}, {"endloop", 0, 0},
               {"function", 0, 1}, {"end", 0, 0}};
  // The levels carry over from step to step, so the order of the table matters. After loop and if
  // the next level is 2; elif and else show at 1 and leave 2, and endif brings both to 1. The
  // second endloop has nothing to close and must stay at 0 instead of going negative.
  int here = 0, next = 0;
  for (const Step &s : steps) {
    adjust_indent(s.word, &here, &next);
    EXPECT_EQ(here, s.here) << s.word;
    EXPECT_EQ(next, s.next) << s.word;
  }
}

TEST(TextUtil, NormalizeScriptIndentation) {
  const char *in = "loop i=1..3\n"
                   "if i > 1\n"
                   "      print i\n"
                   "else\n"
                   "printf \"%d\\n\", \\\n"
                   "i\n"
                   "endif\n"
                   "\n"
                   "endloop\n"
                   "foreign language=R\n"
                   "  x <- 1\n"
                   "end foreign\n"
                   "/* keep\n"
                   "     this */\n"
                   "    y = 1\n";
  // At width 2 the continuation "i" gets 6 spaces: two open blocks plus one level for the
  // unfinished statement. The foreign body and the inside of the comment keep their own spacing,
  // and "y = 1" after the comment returns to the margin.
  const char *want = "loop i=1..3\n"
                     "  if i > 1\n"
                     "    print i\n"
                     "  else\n"
                     "    printf \"%d\\n\", \\\n"
                     "      i\n"
                     "  endif\n"
                     "\n"
                     "endloop\n"
                     "foreign language=R\n"
                     "  x <- 1\n"
                     "end foreign\n"
                     "/* keep\n"
                     "     this */\n"
                     "y = 1\n";
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  ASSERT_EQ(normalize_tolmo(in, 2, prn), 0);
  EXPECT_STREQ(vemzo_print_get_buffer(prn), want);
  vemzo_print_destroy(prn);
  EXPECT_EQ(normalize_tolmo(nullptr, 2, nullptr), E_INVARG);
}
