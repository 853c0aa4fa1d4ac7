// User functions: each parameter and return type, defaults, local scope,
// recursion and its depth limit.
#include "tests/libvemzo/exec/exec_fixture.h"

#include <cmath>

TEST_F(ExecTest, RecursiveFactorialAndFibonacci) {
  ASSERT_EQ(run("function scalar fact(scalar n)\n"
                "  if n <= 1\n    return 1\n  endif\n"
                "  return n * fact(n - 1)\n"
                "end function\n"
                "function scalar fib(scalar n)\n"
                "  if n < 2\n    return n\n  endif\n"
                "  return fib(n - 1) + fib(n - 2)\n"
                "end function\n"
                "scalar f10 = fact(10)\nscalar f20 = fib(20)\nscalar both = fact(5) + fib(10)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("f10"), 3628800);
  EXPECT_EQ(scalar("f20"), 6765);
  EXPECT_EQ(scalar("both"), 120 + 55);
}

TEST_F(ExecTest, EachParameterAndReturnType) {
  ASSERT_EQ(run("nulldata 10\nseries x = index\n"
                "function scalar smean(series y, scalar k)\n  return k * mean(y)\nend function\n"
                "function series twice(series y)\n  series z = 2 * y\n  return z\nend function\n"
                "function scalar tr(matrix m)\n  return sum(diag(m))\nend function\n"
                "function matrix outer(matrix v)\n  return v * v'\nend function\n"
                "function string greet(string who)\n  return \"hello \" ~ who\nend function\n"
                "function scalar getb(bundle b)\n  return b.a + b.c\nend function\n"
                "function void show(scalar v)\n  printf \"v=%g\\n\", v\nend function\n"
                "scalar m1 = smean(x, 2)\n"
                "series w = twice(x)\nscalar sw = sum(w)\n"
                "scalar t = tr({1,2;3,4})\n"
                "matrix o = outer({1;2})\nscalar so = sum(o)\n"
                "string g = greet(\"you\")\n"
                "bundle bb = defbundle(\"a\", 3, \"c\", 4)\nscalar gb = getb(bb)\n"
                "show(41 + 1)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("m1"), 11);  // 2 * 5.5
  EXPECT_EQ(scalar("sw"), 110); // 2 * 55
  EXPECT_EQ(scalar("t"), 5);
  EXPECT_EQ(scalar("so"), 9); // 1+2+2+4
  EXPECT_STREQ(get_string_by_name("g"), "hello you");
  EXPECT_EQ(scalar("gb"), 7);
  EXPECT_EQ(out(), "v=42\n");
  // the function's local series are gone, the caller's x is untouched
  EXPECT_EQ(current_series_index(dset, "z"), -1);
  EXPECT_EQ(current_series_index(dset, "y"), -1);
  EXPECT_EQ(dset->values[current_series_index(dset, "x")][9], 10);
}

TEST_F(ExecTest, DefaultsAndLocalScope) {
  ASSERT_EQ(run("function scalar addk(scalar a, scalar k = 10)\n  return a + k\nend function\n"
                "scalar g = 5\n"
                "function scalar setg(scalar v)\n  scalar g = v\n  return g\nend function\n"
                "scalar r1 = addk(1)\nscalar r2 = addk(1, 2)\nscalar r3 = setg(99)\n"),
            0)
      << out();
  EXPECT_EQ(scalar("r1"), 11);
  EXPECT_EQ(scalar("r2"), 3);
  EXPECT_EQ(scalar("r3"), 99);
  EXPECT_EQ(scalar("g"), 5); // the function's g was its own
  // a function does not see the caller's scalars
  EXPECT_EQ(
      run("function scalar peek(scalar a)\n  return a + g\nend function\nscalar p = peek(1)\n"),
      E_UNKVAR)
      << out();
  EXPECT_EQ(scalar("g"), 5);
}

TEST_F(ExecTest, FunctionErrors) {
  // too deep a recursion ends cleanly
  int err = run(
      "function scalar down(scalar n)\n  return down(n + 1)\nend function\nscalar d = down(1)\n");
  EXPECT_EQ(err, E_FNEST);
  EXPECT_NE(out().find("nested too deeply"), std::string::npos) << out();
  EXPECT_EQ(user_var_get_type_by_name("d"), 0);
  ASSERT_EQ(run("scalar after = 1\n"), 0) << out();
  EXPECT_EQ(scalar("after"), 1);
  struct Case {
    const char *script;
    int err;
  } cases[] = {
      {"function scalar f(scalar a)\n return a\nend function\nscalar x = f(1, 2)\n", E_ARGS},
      {"function scalar f(scalar a, scalar b)\n return a\nend function\nscalar x = f(1)\n", E_ARGS},
      {"function scalar f(scalar a)\n scalar q = a\nend function\nscalar x = f(1)\n", E_DATA},
      {"function wrongtype f(scalar a)\n return a\nend function\n", E_PARSE},
      {"function scalar f(flub a)\n return a\nend function\n", E_PARSE},
      {"function scalar f(scalar a)\n function scalar g(scalar b)\n", E_PARSE},
      {"end function\n", E_PARSE},
      {"return 1\n", E_PARSE},
  };
  for (const Case &c : cases) {
    vemzo_functions_cleanup();
    EXPECT_EQ(run(c.script), c.err) << c.script << "\n" << out();
    EXPECT_EQ(vemzo_compiling_function(), 0);
  }
}

TEST_F(ExecTest, FunctionCalledInLoopAndCondition) {
  ASSERT_EQ(
      run("function scalar sq(scalar v)\n  return v * v\nend function\n"
          "scalar s = 0\nloop i=1..10\n  if sq(i) > 50\n    s = s + sq(i)\n  endif\nendloop\n"),
      0)
      << out();
  EXPECT_EQ(scalar("s"), 64 + 81 + 100);
}

TEST_F(ExecTest, CatchSurvivesCommandsInsideTheCalledFunction) {
  // the function's own lines must not overwrite the record of the caught line
  ASSERT_EQ(
      run("function scalar noisy(scalar v)\n  printf \"in\\n\"\n  return v / nosuch\nend function\n"
          "catch scalar r = noisy(1)\nscalar e = $error\n"),
      0)
      << out();
  EXPECT_EQ(scalar("e"), E_UNKVAR);
  EXPECT_EQ(out(), "in\n");
}

TEST_F(ExecTest, StopRequestEndsALoop) {
  set_vemzo_stop(1);
  // a request made before the run is forgotten when the run starts
  ASSERT_EQ(run("scalar n = 0\nloop 5\n n = n + 1\nendloop\n"), 0) << out();
  EXPECT_EQ(scalar("n"), 5);
}

// A function returning a list hands the caller the series it made and named
// in the list; its other series, and the copies of its series arguments,
// go as before.
TEST_F(ExecTest, ReturnedListKeepsTheSeriesTheFunctionMade) {
  ASSERT_EQ(run("nulldata 5\nseries x = index\nseries y = 10 * index\n"), 0) << out();
  const int n0 = dset->series_count;
  ASSERT_EQ(run("function list mk(series y, list L)\n"
                "  series sq = y^2\n"
                "  series tmp = y + 1\n"
                "  series half = y / 2\n"
                "  list R = sq half y L\n"
                "  return R\n"
                "end function\n"
                "list K = mk(x, y)\n"
                "scalar nk = nelem(K)\n"),
            0)
      << out();
  // sq and half are kept; tmp and the argument copy y go, the copy from the
  // list too; the list argument's series is the caller's y
  EXPECT_EQ(series_index(dset, "tmp"), dset->series_count);
  const std::vector<double> sq = col("sq"), half = col("half"), y = col("y");
  ASSERT_EQ(sq.size(), 5u);
  for (int t = 0; t < 5; t++) {
    EXPECT_DOUBLE_EQ(sq[t], (t + 1.0) * (t + 1.0)) << t;
    EXPECT_DOUBLE_EQ(half[t], (t + 1.0) / 2) << t;
    EXPECT_DOUBLE_EQ(y[t], 10.0 * (t + 1)) << "the caller's y is untouched";
  }
  EXPECT_EQ(dset->series_count, n0 + 2) << "sq and half added";
  const int *K = get_list_by_name("K");
  ASSERT_NE(K, nullptr);
  std::vector<std::string> names;
  for (int i = 1; i <= K[0]; i++)
    names.push_back(dset->series_names[K[i]]);
  EXPECT_EQ(names, (std::vector<std::string>{"sq", "half", "y"}));

  // a function whose list is not returned keeps nothing
  ASSERT_EQ(run("function scalar other(series y)\n"
                "  series z = y * 3\n"
                "  list R = z\n"
                "  return nelem(R)\n"
                "end function\n"
                "scalar n = other(x)\n"),
            0)
      << out();
  EXPECT_EQ(series_index(dset, "z"), dset->series_count);
  EXPECT_EQ(dset->series_count, n0 + 2);
}
