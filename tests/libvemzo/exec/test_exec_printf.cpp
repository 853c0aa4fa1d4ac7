// printf and sprintf: conversions at full precision and the checks on the
// user's format.
#include "exec_fixture.h"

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
  char *r = vemzo_sprintf_eval("%d%s", args, 2, nullptr, &err);
  ASSERT_EQ(err, 0);
  EXPECT_STREQ(r, "4x");
  g_free(r);
  EXPECT_EQ(vemzo_sprintf_eval("%n", args, 1, nullptr, &err), nullptr);
  EXPECT_EQ(err, E_INVARG);
  vemzo_error_clear();
}
