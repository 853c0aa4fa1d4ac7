// What compiled loop bodies and function bodies keep from one run to the
// next (variable slots, the function a call reaches, argument room, the
// frames of calls) must never outlive what it stands for: variables deleted
// or retyped inside a loop, locals of an earlier call, a function redefined
// between calls, calls of the same site nested by recursion.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <vemzo/matrix.h>

#include <cmath>

TEST_F(ExecTest, LoopSeesVariablesDeletedOrRetypedInsideIt) {
  // x = 1 + 1, then x becomes {10, 20}, then {10, 20} + 1 and + 1 again
  ASSERT_EQ(run("scalar x = 1\n"
                "loop i=1..3\n"
                "  x = x + 1\n"
                "  if i == 1\n"
                "    delete x\n"
                "    matrix x = {10, 20}\n"
                "  endif\n"
                "endloop\n"),
            0)
      << out();
  const Matrix *m = get_matrix_by_name("x");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->rows * m->cols, 2);
  EXPECT_EQ(m->val[0], 12);
  EXPECT_EQ(m->val[1], 22);

  // a deleted scalar read again by the same compiled line is an error
  ASSERT_EQ(run("scalar y = 1\n"), 0);
  EXPECT_EQ(run("loop 2\n  y = y + 1\n  delete y\nendloop\n"), E_UNKVAR) << out();
  EXPECT_EQ(user_var_get_type_by_name("y"), 0);

  // the loop index itself made a string: the next iteration refuses it
  EXPECT_EQ(run("loop k=1..3\n  delete k\n  string k = \"word\"\nendloop\n"), E_TYPES) << out();
  EXPECT_TRUE(has("'k' is a string, not a scalar")) << out();
}

TEST_F(ExecTest, EachCallStartsWithoutTheLastCallsLocals) {
  // t is made only when n > 0: a later call with n <= 0 must not find the
  // t of an earlier call at the same depth
  ASSERT_EQ(run("function scalar maybe(scalar n)\n"
                "  if n > 0\n"
                "    scalar t = n\n"
                "  endif\n"
                "  return t\n"
                "end function\n"
                "scalar a = maybe(5)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("a"), 5);
  EXPECT_NE(run("scalar b = maybe(0)\n"), 0) << out();
  EXPECT_EQ(user_var_get_type_by_name("b"), 0);

  // a local of one type in one call and of another in the next
  ASSERT_EQ(run("function scalar shape(scalar n)\n"
                "  if n > 0\n"
                "    matrix u = ones(1, n)\n"
                "    return sumr(u)\n"
                "  endif\n"
                "  scalar u = -1\n"
                "  return u\n"
                "end function\n"
                "scalar acc = 0\n"
                "loop i=1..4\n"
                "  acc = acc + shape(i % 2 ? i : 0)\n"
                "endloop\n"),
            0)
      << out();
  EXPECT_EQ(scalar("acc"), 1 - 1 + 3 - 1);

  // a function that lists its scalars sees only its own
  ASSERT_EQ(run("function scalar nscal(scalar n)\n"
                "  if n > 0\n"
                "    scalar p = 1\n"
                "    scalar q = 2\n"
                "  endif\n"
                "  return n\n"
                "end function\n"
                "scalar z1 = nscal(1)\n"),
            0)
      << out();
  ASSERT_EQ(run("function scalar count_mine(scalar n)\n"
                "  scalar only = n\n"
                "  varlist --type=scalar\n"
                "  return only\n"
                "end function\n"
                "scalar z2 = nscal(1)\n"
                "scalar z3 = count_mine(2)\n"),
            0)
      << out();
  EXPECT_EQ(out(), "n only\n");
}

TEST_F(ExecTest, RedefinedFunctionIsReachedByTheNextCall) {
  // the call inside wrap is compiled once; the function it reaches is not
  ASSERT_EQ(run("function scalar inner(scalar v)\n  return v + 1\nend function\n"
                "function scalar wrap(scalar v)\n"
                "  scalar r = inner(v)\n"
                "  return r\n"
                "end function\n"
                "scalar a = wrap(1)\n"
                "function scalar inner(scalar v)\n  return v * 10\nend function\n"
                "scalar b = wrap(1)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("a"), 2);
  EXPECT_EQ(scalar("b"), 10);
  // a new signature: a missing argument now is an error at the same site
  ASSERT_EQ(run("function scalar inner(scalar v, scalar w)\n  return v + w\nend function\n"), 0);
  EXPECT_EQ(run("scalar c = wrap(1)\n"), E_ARGS) << out();
}

TEST_F(ExecTest, RecursionThroughOneAssignment) {
  // each level's "r = sumto(n - 1)" runs while the same site is running
  // above it: 1 + 2 + ... + 30 = 465, and n keeps each level's value
  ASSERT_EQ(run("function scalar sumto(scalar n)\n"
                "  scalar r = 0\n"
                "  if n > 0\n"
                "    r = sumto(n - 1)\n"
                "  endif\n"
                "  return r + n\n"
                "end function\n"
                "scalar s = 0\n"
                "loop 3\n"
                "  s = sumto(30)\n"
                "endloop\n"),
            0)
      << out();
  EXPECT_EQ(scalar("s"), 465);
  EXPECT_EQ(user_var_get_type_by_name("r"), 0);
  EXPECT_EQ(user_var_get_type_by_name("n"), 0);
}

TEST_F(ExecTest, CallResultAssignedByType) {
  ASSERT_EQ(run("nulldata 4\n"
                "function scalar half(scalar v)\n  return v / 2\nend function\n"
                "function matrix pair(scalar v)\n  return {v, -v}\nend function\n"
                "series y = 0\n"
                "matrix m = {0}\n"
                "scalar k = 3\n"
                "loop i=1..2\n"
                "  y = half(i)\n"
                "  m = pair(i)\n"
                "  k = half(k)\n"
                "endloop\n"),
            0)
      << out();
  for (double v : col("y"))
    EXPECT_EQ(v, 1);
  const Matrix *m = get_matrix_by_name("m");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->rows * m->cols, 2);
  EXPECT_EQ(m->val[0], 2);
  EXPECT_EQ(m->val[1], -2);
  EXPECT_EQ(scalar("k"), 0.75);
  // a value of the wrong kind is refused, and the target is left as it was
  EXPECT_EQ(run("string w = \"keep\"\nw = half(1)\n"), E_TYPES) << out();
  EXPECT_STREQ(get_string_by_name("w"), "keep");
  // a series target of a name that is also free in a function frame
  ASSERT_EQ(run("function series twice(series x)\n  series d = 2 * x\n  return d\nend function\n"
                "series d = 1\n"
                "loop 2\n  d = twice(d)\nendloop\n"),
            0)
      << out();
  for (double v : col("d"))
    EXPECT_EQ(v, 4);
}

TEST_F(ExecTest, ErrorInACallOfALoopStopsAtItsLine) {
  // the third pass fails inside the call made by the assignment on line 10;
  // s keeps the value of the line before
  EXPECT_EQ(run("function scalar inv(scalar v)\n"
                "  if v == 0\n"
                "    scalar bad = nosuch\n"
                "  endif\n"
                "  return 1 / v\n"
                "end function\n"
                "scalar s = 0\n"
                "loop i=1..3\n"
                "  s = s + 1\n"
                "  s = inv(3 - i)\n"
                "endloop\n"),
            E_UNKVAR);
  EXPECT_TRUE(has("Error on line 3 of test.inp")) << out();
  EXPECT_EQ(scalar("s"), 2);
  EXPECT_EQ(vemzo_looping(), 0);
  ASSERT_EQ(run("scalar ok = inv(4)\n"), 0) << out();
  EXPECT_EQ(scalar("ok"), 0.25);
}

TEST_F(ExecTest, LoopArithmeticGivesWhatTheFormulaSays) {
  // from the second pass on these lines run in their quick form; the values
  // after the third pass (y = 3) are worked out here independently
  ASSERT_EQ(run("scalar y = 0\nscalar z = NA\nscalar r1 = 0\nscalar r2 = 0\nscalar r3 = 0\n"
                "scalar r4 = 0\nscalar r5 = 0\nscalar r6 = 0\nscalar r7 = 0\nscalar r8 = 0\n"
                "loop 3\n"
                "  y = y + 1\n"
                "  r1 = 2 + y * 3\n"
                "  r2 = (y - 1) / 4\n"
                "  r3 = y ^ 2 - 1\n"
                "  r4 = -y + 10 % y\n"
                "  r5 = z + y * 2\n"
                "  r6 = 1 / (y - y)\n"
                "  r7 = (y > 2) + (y == 3) * 10\n"
                "  r8 += y\n"
                "endloop\n"),
            0)
      << out();
  const double y = 3;
  EXPECT_EQ(scalar("r1"), 2 + y * 3);
  EXPECT_EQ(scalar("r2"), (y - 1) / 4);
  EXPECT_EQ(scalar("r3"), y * y - 1);
  EXPECT_EQ(scalar("r4"), -y + std::fmod(10, y));
  EXPECT_TRUE(std::isnan(scalar("r5")));
  EXPECT_TRUE(std::isnan(scalar("r6"))); // a division by zero is missing, not infinite
  EXPECT_EQ(scalar("r7"), 11);
  EXPECT_EQ(scalar("r8"), 1 + 2 + 3);
}

TEST_F(ExecTest, LongScalarLoopsGiveWhatTheirPassesSay) {
  // after two passes such bodies run as checked lines: the index, variables
  // made by the first pass, a body that writes the index, empty ranges
  const struct {
    const char *script;
    const char *name;
    double want;
  } cases[] = {
      // the index runs from the whole part of the lower bound while <= hi
      {"scalar s = 0\nloop i=1.5..4.7\n  s = s + i\nendloop\n", "s", 1 + 2 + 3 + 4},
      {"scalar s = 0\nloop i=1.5..4.7\n  s = s + i\nendloop\n", "i", 4},
      // each pass sets the index again, whatever the body made of it
      {"scalar s = 0\nloop i=1..6\n  s = s + i\n  i = i + 10\nendloop\n", "s", 21},
      {"scalar s = 0\nloop i=1..6\n  s = s + i\n  i = i + 10\nendloop\n", "i", 16},
      // y is made by the first pass: x = 2^(k+1) - 1 after k passes
      {"scalar x = 1\nloop 6\n  y = x * 2\n  x = y + 1\nendloop\n", "x", 127},
      {"scalar x = 1\nloop 6\n  y = x * 2\n  x = y + 1\nendloop\n", "y", 126},
      // ranges and counts that give no pass leave everything as it was
      {"scalar s = 7\nloop i=5..4\n  s = s + i\nendloop\n", "s", 7},
      {"scalar s = 7\nloop 0\n  s = s + 1\nendloop\n", "s", 7},
      // a right side of more than three operands, and "op="
      {"scalar s = 0\nloop i=1..100\n  s = s + i * i - (i - 1) * 2\nendloop\n", "s",
       338350.0 - 9900.0},
      {"scalar s = 1\nloop i=1..20\n  s *= 2\nendloop\n", "s", 1048576},
      // one line of two operands, the shortest way: halves added, and a
      // product that stays exact (3^30 < 2^53)
      {"scalar s = 0\nloop 1000\n  s = s + 0.5\nendloop\n", "s", 500},
      {"scalar s = 1\nloop 30\n  s = s * 3\nendloop\n", "s", 205891132094649.0},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(run(c.script), 0) << c.script << out();
    EXPECT_EQ(scalar(c.name), c.want) << c.script;
    user_vars_clear();
  }

  // a long product worked out here pass by pass, and a missing value that
  // stays missing
  ASSERT_EQ(run("scalar b = 1\nscalar z = NA\nscalar w = 0\n"
                "loop 5000\n  b = b * 1.001\n  w = w + z\nendloop\n"),
            0)
      << out();
  double b = 1;
  for (int k = 0; k < 5000; k++)
    b = b * 1.001;
  EXPECT_EQ(scalar("b"), b);
  EXPECT_TRUE(std::isnan(scalar("w")));
}

TEST_F(ExecTest, ScalarLoopInAFunctionLooksAtItsLocalsOnEachCall) {
  // t is a scalar in one call and a matrix in the next, in the same frame:
  // the loop's lines checked in the first call must not be trusted in the
  // second
  ASSERT_EQ(run("function scalar acc(scalar n)\n"
                "  if n > 0\n"
                "    scalar t = n\n"
                "  else\n"
                "    matrix t = {1, 2}\n"
                "  endif\n"
                "  scalar s = 0\n"
                "  loop 10\n"
                "    s = s + t\n"
                "  endloop\n"
                "  return s\n"
                "end function\n"
                "scalar a = acc(3)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("a"), 30);
  EXPECT_NE(run("scalar b = acc(0)\n"), 0) << out();
  EXPECT_EQ(user_var_get_type_by_name("b"), 0);
  ASSERT_EQ(run("scalar c = acc(0.5)\n"), 0) << out();
  EXPECT_EQ(scalar("c"), 5);
}

TEST_F(ExecTest, CallSiteChecksWhatTheRedefinedParameterAsks) {
  // the site inside wrap hands its scalar argument straight in while inner
  // takes any number; once inner asks for bounds or a whole number, the
  // same site must check them
  ASSERT_EQ(run("function scalar inner(scalar v)\n  return v + 1\nend function\n"
                "function scalar wrap(scalar v)\n"
                "  scalar r = inner(v)\n"
                "  return r\n"
                "end function\n"
                "scalar a = wrap(7)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("a"), 8);
  const struct {
    const char *def;
    const char *call;
    const char *msg; // nullptr: the call works and gives want
    double want;
  } cases[] = {
      {"function scalar inner(scalar v[0:5])\n  return v\nend function\n", "scalar b = wrap(9)\n",
       "the argument v (9) is above its maximum 5", 0},
      {"function scalar inner(int v)\n  return v\nend function\n", "scalar b = wrap(1.5)\n",
       "the argument v must be a whole number, got 1.5", 0},
      {"function scalar inner(bool v)\n  return v\nend function\n", "scalar b = wrap(4)\n", nullptr,
       1},
      {"function scalar inner(scalar v)\n  return v * 3\nend function\n", "scalar b = wrap(4)\n",
       nullptr, 12},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(run(c.def), 0) << c.def << out();
    int err = run(c.call);
    if (c.msg) {
      EXPECT_NE(err, 0) << c.def;
      EXPECT_TRUE(has(c.msg)) << c.def << out();
    } else {
      ASSERT_EQ(err, 0) << c.def << out();
      EXPECT_EQ(scalar("b"), c.want) << c.def;
    }
  }
}

TEST_F(ExecTest, WhileConditionWritingThroughAPointerFeedsTheCheckedBody) {
  // each test of the condition moves x on through a pointer; the body's
  // checked line must read the x written back, every pass: 1 + ... + 49
  ASSERT_EQ(run("function scalar bump(scalar *v)\n"
                "  v = v + 1\n"
                "  return v < 50\n"
                "end function\n"
                "scalar x = 0\n"
                "scalar s = 0\n"
                "loop while bump(&x)\n"
                "  s = s + x\n"
                "endloop\n"),
            0)
      << out();
  EXPECT_EQ(scalar("x"), 50);
  EXPECT_EQ(scalar("s"), 49 * 50 / 2);
}

TEST_F(ExecTest, ErrorCodeInsideAFunctionStartsAsTheCallers) {
  // a function defined in the script that reads $error without a catch of
  // its own sees the code the caller's last catch left, on every call
  ASSERT_EQ(run("function scalar seen(scalar add)\n  return $error + add\nend function\n"
                "catch scalar q = nosuch + 1\n"
                "scalar code = $error\n"
                "scalar a = seen(0)\n"
                "scalar b = 0\n"
                "loop 3\n  b = seen(1)\nendloop\n"),
            0)
      << out();
  EXPECT_NE(scalar("code"), 0);
  EXPECT_EQ(scalar("a"), scalar("code"));
  EXPECT_EQ(scalar("b"), scalar("code") + 1);
}

TEST_F(ExecTest, RepeatedNumberCallsKeepWhatEachCallMustSee) {
  // Calls after the first from one site pass numbers and scalar variables
  // straight into the callee's frame; each row's script calls from a loop so
  // that most calls go that way.
  const struct {
    const char *what;
    const char *script;
    const char *name; // scalar read after the script
    double want;
    int nseries = -1; // when not -1, the series the dataset has after
  } cases[] = {
      {"a bool parameter takes any number as 0 or 1",
       "function scalar flag(bool b)\n  return b\nend function\n"
       "scalar s = 0\nscalar v = 0\n"
       "loop i=1..4\n  v = v + 2.5\n  s = s + flag(v)\nendloop\n",
       "s", 4},
      {"a parameter deleted and made a string inside the body",
       "function scalar twist(scalar a)\n"
       "  scalar b = a + 1\n  delete a\n  string a = \"text\"\n  return b\nend function\n"
       "scalar s = 0\nloop 3\n  s = twist(s)\nendloop\n",
       "s", 3},
      {"a local made a matrix in one call and a scalar in the next",
       "function scalar alt(scalar k)\n"
       "  if k % 2 == 0\n    matrix u = {k, k}\n    return sumr(u)\n  endif\n"
       "  scalar u = k\n  return u\nend function\n"
       "scalar s = 0\nloop i=1..4\n  s = s + alt(i)\nendloop\n",
       "s", 1 + 4 + 3 + 8},
      {"a line that needs the general way between lines that do not",
       "function scalar mix(scalar a)\n"
       "  scalar b = a + 1\n  b += a\n  scalar c = xmax(b, 4)\n  c = c * 2\n  return c\n"
       "end function\n"
       "scalar s = 0\nloop i=1..4\n  s = s + mix(i)\nendloop\n",
       "s", 2 * (4 + 5 + 7 + 9)},
      {"formulas as arguments, worked out on each call",
       "function scalar lin(scalar a, scalar b)\n  scalar r = 10 * a + b\n  return r\nend "
       "function\n"
       "scalar s = 0\nloop i=1..3\n  s = lin(i * 2, s / 2 - 1)\nendloop\n",
       "s", 83.25}, // 20 + (0 / 2 - 1) = 19, 40 + (19 / 2 - 1) = 48.5, 60 + (48.5 / 2 - 1)
      {"a series made in the body goes after each call",
       "nulldata 4\n"
       "function scalar total(scalar k)\n  series tmp = k * index\n  return sum(tmp)\nend "
       "function\n"
       "scalar s = 0\nloop i=1..3\n  s = s + total(i)\nendloop\n",
       "s", 60, 2},
      {"a number result into a series target fills each observation",
       "nulldata 3\nseries y = 0\n"
       "function scalar sq(scalar v)\n  return v * v\nend function\n"
       "loop i=1..3\n  y = sq(i)\nendloop\nscalar s = sum(y)\n",
       "s", 27},
      {"a function returning nothing leaves the caller's variable",
       "function void touch(scalar v)\n  scalar w = v\nend function\n"
       "scalar w = 5\nscalar n = 0\nloop 3\n  touch(1)\n  n = n + w\nendloop\n",
       "n", 15},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.script), 0) << out();
    EXPECT_EQ(scalar(c.name), c.want);
    if (c.nseries >= 0) {
      EXPECT_EQ(dset->series_count, c.nseries) << "the constant and index only";
    }
    user_vars_clear();
    vemzo_functions_cleanup();
  }
}

TEST_F(ExecTest, RepeatedNumberCallFailsWithTheCheckOfItsParameter) {
  // the third call's argument is no whole number: the error names the
  // parameter and the argument, and stops at the calling line
  int err = run("function scalar half(int n[0:10])\n  return n / 2\nend function\n"
                "scalar v = 2\nscalar r = 0\n"
                "loop i=1..5\n"
                "  r = half(v)\n"
                "  v = v + 2 - (i == 2) * 1.5\n"
                "endloop\n");
  EXPECT_EQ(err, E_INVARG) << out();
  EXPECT_TRUE(has("the argument n must be a whole number, got 4.5")) << out();
  EXPECT_TRUE(has("in argument 1 of half")) << out();
  EXPECT_TRUE(has("r = half(v)")) << out();
  EXPECT_EQ(scalar("r"), 2) << "the second call's result stays";
  // a formula argument whose variable is gone by the third call
  err = run("scalar w = 1\nloop i=1..3\n  r = half(w + 1)\n  if i == 2\n    delete w\n  endif\n"
            "endloop\n");
  EXPECT_NE(err, 0) << out();
  EXPECT_TRUE(has("in argument 1 of half")) << out();
  EXPECT_TRUE(has("r = half(w + 1)")) << out();
  // above the bound, after calls that passed
  err = run("scalar v = 8\nloop 3\n  r = half(v)\n  v = v + 2\nendloop\n");
  EXPECT_EQ(err, E_INVARG) << out();
  EXPECT_TRUE(has("the argument n (12) is above its maximum 10")) << out();
  EXPECT_EQ(scalar("r"), 5);
}

TEST_F(ExecTest, ConditionsAndReturnedFormulasGiveWhatTheFormulaSays) {
  // each formula is returned by a function and tested by an if inside it,
  // on several calls; the values are worked out here
  const struct {
    const char *formula; // of a and b
    double a, b;
    double want; // NAN: missing
  } cases[] = {
      {"a / b", 1, 0, NAN}, {"a - b * 2", 7, 2, 3}, {"(a + b) / 2", 1, 2, 1.5},
      {"a < b", 1, 2, 1},   {"a >= b", 1, 2, 0},    {"a == b", 2, 2, 1},
      {"-a + b", 3, 1, -2}, {"a ^ b", 2, 10, 1024}, {"a != b", NAN, 1, NAN},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.formula);
    std::string f = c.formula;
    ASSERT_EQ(run("function scalar val(scalar a, scalar b)\n  return " + f +
                  "\nend function\n"
                  "function scalar pick(scalar a, scalar b)\n  if " +
                  f + "\n    return 1\n  endif\n  return 0\nend function\n"),
              0)
        << out();
    std::string call =
        "scalar v = 0\nscalar a = " + (std::isnan(c.a) ? std::string("NA") : std::to_string(c.a)) +
        "\nscalar b = " + std::to_string(c.b) + "\nloop 3\n  v = val(a, b)\nendloop\n";
    ASSERT_EQ(run(call), 0) << out();
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(scalar("v")));
    else
      EXPECT_DOUBLE_EQ(scalar("v"), c.want);
    int err = run("scalar p = -1\nloop 3\n  p = pick(a, b)\nendloop\n");
    if (std::isnan(c.want)) {
      EXPECT_NE(err, 0);
      EXPECT_TRUE(has("The condition is missing (NA)")) << out();
    } else {
      ASSERT_EQ(err, 0) << out();
      EXPECT_EQ(scalar("p"), c.want != 0 ? 1 : 0);
    }
    user_vars_clear();
    vemzo_functions_cleanup();
  }
}
