// The variable scopes of user-function calls: each call's locals live in a
// frame of their own that hides the caller's, across recursion, errors and
// the shortcuts taken for plain arguments and "return name".
#include "tests/libvemzo/exec/exec_fixture.h"

#include <cmath>

TEST_F(ExecTest, RecursionKeepsEachLevelsLocals) {
  // every level sets loc, calls the next level, then returns its own loc
  // plus what the inner levels returned: 3 + 2 + 1 + 0 = 6 only when no level
  // sees or overwrites another's loc
  ASSERT_EQ(run("function scalar down(scalar n)\n"
                "  scalar loc = n\n"
                "  scalar inner = 0\n"
                "  if n > 0\n"
                "    inner = down(n - 1)\n"
                "  endif\n"
                "  return loc + inner\n"
                "end function\n"
                "scalar loc = 100\n"
                "scalar r = down(3)\n"
                "scalar r2 = down(3) + loc\n"),
            0)
      << out();
  EXPECT_EQ(scalar("r"), 6);
  EXPECT_EQ(scalar("r2"), 106);
  EXPECT_EQ(scalar("loc"), 100);
  EXPECT_EQ(user_var_get_type_by_name("inner"), 0);
}

TEST_F(ExecTest, CallerVariablesSurviveCallsAndErrors) {
  ASSERT_EQ(run("scalar a = 1\nmatrix M = {1, 2}\nstring s = \"kept\"\n"
                "function scalar bad(scalar v)\n  scalar w = v\n  return w + nosuch\n"
                "end function\n"),
            0)
      << out();
  EXPECT_NE(run("scalar b = bad(a)\n"), 0);
  EXPECT_EQ(scalar("a"), 1);
  ASSERT_NE(get_matrix_by_name("M"), nullptr);
  EXPECT_STREQ(get_string_by_name("s"), "kept");
  EXPECT_EQ(user_var_get_type_by_name("w"), 0);
  EXPECT_EQ(user_var_get_type_by_name("v"), 0);
  // the top level is visible again: the names listed are the caller's own
  EXPECT_EQ(n_user_matrices(), 1);
  // and usable by later formulas that cached them before the call
  ASSERT_EQ(run("loop 3\n  a = a + bad0(a)\nendloop\n"), E_UNKVAR) << out();
  ASSERT_EQ(run("function scalar one(scalar v)\n  return 1\nend function\n"
                "loop 3\n  a = a + one(a)\nendloop\n"),
            0)
      << out();
  EXPECT_EQ(scalar("a"), 4);
}

TEST_F(ExecTest, PlainArgumentsAndReturnedNames) {
  ASSERT_EQ(run("function scalar twice(scalar v)\n  scalar t = 2 * v\n  return t\nend function\n"
                "scalar k = 4\n"),
            0)
      << out();
  struct Case {
    const char *formula;
    double want;
  } cases[] = {
      {"twice(0.25)", 0.5}, {"twice(1e-3)", 0.002},
      {"twice(k)", 8},      {"twice(k) + twice(k + 1)", 18},
      {"twice(.5)", 1},     {"twice(NA)", NAN},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(run(std::string("scalar r = ") + c.formula + "\n"), 0) << c.formula << out();
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(scalar("r"))) << c.formula;
    else
      EXPECT_DOUBLE_EQ(scalar("r"), c.want) << c.formula;
  }
  // a name that holds no scalar takes the general way and its error
  ASSERT_EQ(run("matrix mm = {1, 2}\n"), 0);
  EXPECT_NE(run("scalar r = twice(mm)\n"), 0);
  // a changed argument is read afresh on each call of the same site
  ASSERT_EQ(run("scalar acc = 0\nloop i=1..4\n  acc = acc + twice(i)\nendloop\n"), 0) << out();
  EXPECT_EQ(scalar("acc"), 20);
}

TEST_F(ExecTest, LoopIndexTextForDollarNames) {
  ASSERT_EQ(run("loop i=-2..2\n  printf \"$i;\"\nendloop\n"), 0) << out();
  EXPECT_EQ(out(), "-2;-1;0;1;2;");
}

TEST_F(ExecTest, ErrorCodeInsideFunctions) {
  // $error read in a body sees the code of a "catch" there; a body that
  // never reads it may still catch
  ASSERT_EQ(run("function scalar geterr(scalar v)\n  catch scalar q = nosuch + v\n"
                "  return $error\nend function\n"
                "function scalar quiet(scalar v)\n  catch scalar q = nosuch + v\n"
                "  return v\nend function\n"
                "scalar e1 = geterr(1)\nscalar e2 = quiet(2)\n"),
            0)
      << out();
  EXPECT_NE(scalar("e1"), 0);
  EXPECT_EQ(scalar("e2"), 2);
}
