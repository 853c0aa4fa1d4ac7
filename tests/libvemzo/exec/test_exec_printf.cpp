// printf and sprintf: conversions at full precision and the checks on the
// user's format.
#include "tests/libvemzo/exec/exec_fixture.h"

// Runs one-line scripts and short programs through run() and compares the returned code and the
// text in out() with fixed expectations, mostly from tables walked by a loop. Formats that must
// work are kept apart from those that must fail with a given code. Text made by sprintf lands in a
// string variable, so it is read back by name and not from out(). The later tests splice one
// format tail into both the command and the function, so a difference between the two shows up.
TEST_F(ExecTest, PrintfConversions) {
  struct Case {
    const char *line;
    const char *want;
  } cases[] = {
      {"printf \"%.15g\\n\", pi", "3.14159265358979\n"},
      {"printf \"%.15g\\n\", exp(1)", "2.71828182845905\n"},
      {"printf \"%g\\n\", 1/8", "0.125\n"},
      {"printf \"%d|%5d|%-5d|\\n\", 42, 7, 7", "42|    7|7    |\n"},
      {"printf \"%8.3f|%e\\n\", 2.5, 1234.5", "   2.500|1.234500e+03\n"},
      {"printf \"%s and %6s|%-6s|\\n\", \"a\", \"bc\", \"de\"", "a and     bc|de    |\n"},
      {"printf \"100%%\\n\"", "100%\n"},
      {"printf \"%x %X %o\\n\", 255, 255, 8", "ff FF 10\n"},
      {"printf \"%*d|\\n\", 4, 3", "   3|\n"},
      {"printf \"%d %g\\n\", NA, NA", "NA NA\n"},
      {"printf \"%.3s\\n\", \"abcdef\"", "abc\n"},
      {"printf \"tab\\there\\n\"", "tab\there\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string(c.line) + "\n"), 0) << c.line << "\n" << out();
    EXPECT_EQ(out(), c.want) << c.line;
  }
}

// The code tells the faults apart: too few or too many arguments give E_ARGS, an unaccepted
// conversion or an excessive width E_INVARG, a cut-off or unquoted format E_PARSE, and an unknown
// name among the arguments E_UNKVAR.
TEST_F(ExecTest, PrintfBadFormats) {
  struct Case {
    const char *line;
    int err;
  } cases[] = {
      {"printf \"%n\\n\", 1", E_INVARG},  {"printf \"%d %d\\n\", 1", E_ARGS},
      {"printf \"%d\\n\", 1, 2", E_ARGS}, {"printf \"%q\\n\", 1", E_INVARG},
      {"printf \"%5\"", E_PARSE},         {"printf \"%99999d\\n\", 1", E_INVARG},
      {"printf nofmt", E_PARSE},          {"printf \"%d\\n\", nosuch", E_UNKVAR},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(std::string(c.line) + "\n"), c.err) << c.line << "\n" << out();
    EXPECT_NE(out().find("Error on line 1"), std::string::npos) << out();
  }
}

TEST_F(ExecTest, SprintfAndStringBuilding) {
  ASSERT_EQ(run("sprintf s \"%d-%s\", 12, \"ab\"\n"
                "string acc = \"\"\nloop i=1..4\n sprintf piece \"%d,\", i * i\n acc = acc ~ "
                "piece\nendloop\n"),
            0)
      << out();
  EXPECT_STREQ(get_string_by_name("s"), "12-ab");
  EXPECT_STREQ(get_string_by_name("acc"), "1,4,9,16,");
  // the library call directly
  const char *args[] = {"2 + 2", "\"x\""};
  int err = 0;
  // The arguments are expression texts, evaluated before formatting: "2 + 2" arrives at %d as 4
  // and the quoted x at %s as x, giving 4x. The caller owns the result and releases it with
  // g_free.
  char *r = vemzo_sprintf_eval("%d%s", args, 2, nullptr, &err);
  ASSERT_EQ(err, 0);
  EXPECT_STREQ(r, "4x");
  g_free(r);
  EXPECT_EQ(vemzo_sprintf_eval("%n", args, 1, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
  vemzo_error_clear();
}

// The printf command and the sprintf() function go through one formatter:
// the same text for the same format, and the same limits.
TEST_F(ExecTest, PrintfAndTheSprintfFunctionAgree) {
  struct Case {
    const char *fmt_args; // what follows the format's opening quote
    const char *want;
  } cases[] = {
      {"%*d|\", 4, 3", "   3|"},
      {"%-*d|\", 4, 3", "3   |"},
      {"%.3s|\", \"h\xc3\xa9llo\"", "h\xc3\xa9l|"}, // three characters, not three bytes
      {"%6s|\", \"\xc3\xa9t\xc3\xa9\"", "   \xc3\xa9t\xc3\xa9|"},
      {"%u %o %c\", 7, 8, 65", "7 10 A"},
      {"%5.1f|%-6d|\", NA, NA", "   NA|NA    |"},
      {"%+.2e\", 12345", "+1.23e+04"},
  };
  for (const Case &c : cases) {
    // The table entry brings its own closing quote, so only the opening one is added here. The
    // second printf ends the output line, which is why a newline is added to want below.
    std::string printf_line = std::string("printf \"") + c.fmt_args + "\nprintf \"\\n\"\n";
    ASSERT_EQ(run(printf_line), 0) << printf_line << out();
    EXPECT_EQ(out(), std::string(c.want) + "\n") << printf_line;
    // The same tail needs a closing parenthesis here: the first case becomes sprintf("%*d|", 4,
    // 3).
    std::string sprintf_line = std::string("string s = sprintf(\"") + c.fmt_args + ")\n";
    ASSERT_EQ(run(sprintf_line), 0) << sprintf_line << out();
    EXPECT_STREQ(get_string_by_name("s"), c.want) << sprintf_line;
  }
}

TEST_F(ExecTest, HugeWidthsAndPrecisionsAreRefusedByPrintfAndSprintf) {
  // Each of these once asked the C formatter for gigabytes.
  const char *fmt_args[] = {
      "%.2000000000f\", 1", "%2147483647d\", 1",    "%2147483648d\", 1", "%*d\", 2^31, 1",
      "%.*f\", 1e10, 1",    "%-*s\", -2^31, \"a\"", "%4097s\", \"a\"",   "%.4097g\", 1",
  };
  // A limit must hold whether the number stands in the format or comes through a star, negative
  // values included; 4097 is the first value past the limit.
  for (const char *fa : fmt_args) {
    std::string printf_line = std::string("printf \"") + fa + "\n";
    EXPECT_EQ(run(printf_line), E_INVARG) << printf_line;
    EXPECT_NE(out().find("printf: "), std::string::npos) << out();
    std::string sprintf_line = std::string("string s = sprintf(\"") + fa + ")\n";
    EXPECT_EQ(run(sprintf_line), E_INVARG) << sprintf_line;
    EXPECT_NE(out().find("sprintf: "), std::string::npos) << out();
  }
  // The largest width allowed still works, in both.
  ASSERT_EQ(run("string s = sprintf(\"%4096d\", 1)\n"), 0) << out();
  EXPECT_EQ(strlen(get_string_by_name("s")), 4096u);
  ASSERT_EQ(run("printf \"%4096d\", 1\n"), 0) << out();
  // The format has no newline, so the output is exactly 4095 blanks and the digit 1.
  EXPECT_EQ(out().size(), 4096u);
}
