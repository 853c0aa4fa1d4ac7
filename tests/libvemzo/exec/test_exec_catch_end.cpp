// $error under catch, and what a script leaves open at its end: blocks of
// commands that are not built, functions and if-blocks.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <cmath>

// $error speaks of the last caught command: one that works sets it back to 0,
// at the top level, in a loop and in a function alike.
TEST_F(ExecTest, ErrorCodeFollowsTheLastCaughtCommand) {
  const char *script = "nulldata 20\n"
                       "series x = index\n"
                       "series y = 2 + 3 * x + (index % 2)\n"
                       "catch ols y 0 nosuch\n"
                       "scalar e_fail = $error\n"
                       "catch ols y 0 x\n"
                       "scalar e_fit = $error\n"
                       "loop 1\n"
                       "  catch scalar a = nosuch\n"
                       "  scalar e_loop_fail = $error\n"
                       "  catch scalar a = 1\n"
                       "  scalar e_loop_ok = $error\n"
                       "endloop\n"
                       "function scalar f(void)\n"
                       "  catch scalar b = nosuch\n"
                       "  scalar r = 100 * ($error != 0)\n"
                       "  catch scalar b = 1\n"
                       "  return r + $error\n"
                       "end function\n"
                       "scalar e_fn = f()\n";
  ASSERT_EQ(run(script), 0) << out();
  EXPECT_NE(scalar("e_fail"), 0);
  EXPECT_EQ(scalar("e_fit"), 0) << "a model that fits is no failure";
  EXPECT_NE(scalar("e_loop_fail"), 0);
  EXPECT_EQ(scalar("e_loop_ok"), 0);
  EXPECT_EQ(scalar("e_fn"), 100);
  // a command without catch leaves the code alone
  ASSERT_EQ(run("catch scalar c = nosuch\nscalar d = 1\nscalar e_after = $error\n"), 0);
  EXPECT_NE(scalar("e_after"), 0);
}

// A block whose commands are not built, left open under catch, a function
// without "end function" and an if-block without "endif" all end the script
// with an error naming what is missing; the next run starts clean.
TEST_F(ExecTest, WhatAScriptLeavesOpenIsAnError) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"catch mle ll = -0.5 * (y - before)^2\n params before\n", "\"end mle\" is missing"},
      {"catch gmm e = y - b * x\n orthog e ; x\n", "\"end gmm\" is missing"},
      {"catch foreign language=R\n x <- 1\n", "\"end foreign\" is missing"},
      {"function scalar f(scalar a)\n return a\n", "\"end function\" is missing"},
      {"if 1\n scalar z = 1\n", "\"endif\" is missing"},
      {"if 0\n scalar z = 1\n", "\"endif\" is missing"},
  };
  for (const Case &c : cases) {
    std::string script = std::string("scalar before = 1\n") + c.text;
    EXPECT_EQ(run(script), E_PARSE) << c.text << out();
    EXPECT_NE(out().find(c.message), std::string::npos) << c.text << out();
    EXPECT_NE(out().find("Error on line 3 of test.inp"), std::string::npos) << out();
    ASSERT_EQ(run("scalar next = 7\n"), 0) << c.text << out();
    EXPECT_EQ(scalar("next"), 7) << "the next run is not swallowed after: " << c.text;
    EXPECT_FALSE(vemzo_function_exists("f"));
    user_vars_clear();
  }
}
