// Loops, if-blocks, catch and error reports of the executor, checked against
// values worked out by hand or in closed form.
#include "tests/libvemzo/exec/exec_fixture.h"

// Runs whole scripts through the executor and checks their control flow: loops, if chains, catch,
// quit, and the reports given when a script fails. Tests take the error code from run(), then look
// at printed text through out() or at the variables left behind through scalar() and similar
// lookups. The failure tests also check that no loop or function is still being compiled and that
// the message buffer or if state is clear, because leftovers would affect the next script.
TEST_F(ExecTest, CountedLoopSumsOneToHundred) {
  ASSERT_EQ(run("scalar s = 0\nloop i=1..100\n  s = s + i\nendloop\nprintf \"%g\\n\", s\n"), 0)
      << out();
  EXPECT_EQ(out(), "5050\n");
}

TEST_F(ExecTest, LoopForms) {
  // loop N with a scalar count; loop while; index loop with scalar bounds
  ASSERT_EQ(
      run("scalar n = 7\nscalar c = 0\nloop n\n c = c + 1\nendloop\n"
          "scalar k = 1\nscalar f = 1\nloop while k <= 10\n f = f * k\n k = k + 1\nendloop\n"
          "scalar a = 3\nscalar b = 7\nscalar t = 0\nloop j=a..b --quiet\n t = t + j\nendloop\n"
          "scalar z = 0\nloop m=5..4\n z = 1\nendloop\n"),
      0)
      << out();
  // The loop count comes from the scalar n, so the body runs seven times.
  EXPECT_EQ(scalar("c"), 7);
  // The condition is tested before each pass: the body runs for k = 1 to 10 and the loop ends once
  // k reaches 11.
  EXPECT_EQ(scalar("f"), 3628800); // 10!
  EXPECT_EQ(scalar("t"), 25);      // 3+4+5+6+7
  EXPECT_EQ(scalar("z"), 0);       // an empty range runs nothing
}

TEST_F(ExecTest, NestedLoopsWithBreakAndContinue) {
  // pairs 1 <= j <= i <= 10 with i + j even: sum over i of ceil(i/2) = 30
  ASSERT_EQ(run("scalar count = 0\n"
                "loop i=1..10\n"
                "  loop j=1..10\n"
                "    if j > i\n      break\n    endif\n"
                "    if (i + j) % 2 == 1\n      continue\n    endif\n"
                "    count = count + 1\n"
                "  endloop\n"
                "endloop\n"),
            0)
      << out();
  // Break must leave just the inner loop and continue must skip just one j. For i = 3 the pairs
  // are j = 1 and 3, for i = 4 they are j = 2 and 4, and the ten rows add up to
  // 1+1+2+2+3+3+4+4+5+5. If break also ended the outer loop, count would stop at 1.
  EXPECT_EQ(scalar("count"), 30);
}

TEST_F(ExecTest, ForeachOverWordsAndNamedList) {
  ASSERT_EQ(run("string s = \"\"\nloop foreach w alpha beta gamma\n s = s ~ \"$w-\"\nendloop\n"
                "printf \"%s %d\\n\", s, w\n"),
            0)
      << out();
  // Inside the loop "$w" is replaced by the current word, while plain w is a number giving its
  // position, which is still 3 after the last word.
  EXPECT_EQ(out(), "alpha-beta-gamma- 3\n");
  ASSERT_EQ(run("nulldata 10\nseries a = 1\nseries b = 2\nseries c = 3\nlist L = a b c\n"
                "scalar tot = 0\nloop foreach v L\n tot = tot + sum($v)\nendloop\n"),
            0)
      << out();
  // Here $v stands for the name of each list member, so the sums over 10 observations are 10, 20
  // and 30.
  EXPECT_EQ(scalar("tot"), 60);
}

TEST_F(ExecTest, IfElifElseChainsAndSkippedBranches) {
  ASSERT_EQ(run("loop x=1..5\n"
                "  if x == 1\n    printf \"one \"\n"
                "  elif x == 2\n    printf \"two \"\n"
                "  elif x < 5\n    if x == 3\n      printf \"three \"\n    else\n      printf "
                "\"four \"\n    endif\n"
                "  else\n    printf \"many\\n\"\n  endif\n"
                "endloop\n"),
            0)
      << out();
  // Both 3 and 4 reach the "x < 5" branch, where the nested if tells them apart; its own else and
  // endif must not be taken for those of the outer chain.
  EXPECT_EQ(out(), "one two three four many\n");
  // top level, and a false branch holding text that is no command at all
  ASSERT_EQ(run("scalar r = 0\nif 0\n  this is @@ not tolmo (\n  r = 1\nelif 1\n  r = 2\nelse\n  r "
                "= 3\nendif\n"),
            0)
      << out();
  // Reaching 2 shows that the unparsable text was skipped without an error and that else is passed
  // over once an elif has matched.
  EXPECT_EQ(scalar("r"), 2);
}

TEST_F(ExecTest, CatchRecordsErrorAndScriptGoesOn) {
  ASSERT_EQ(run("catch scalar y = nosuchthing + 1\nscalar e = $error\nscalar after = 1\n"), 0)
      << out();
  EXPECT_EQ(scalar("e"), E_UNKVAR);
  EXPECT_EQ(scalar("after"), 1);
  // The caught error survives in $error alone; its message must not linger to be reported against
  // a later command.
  EXPECT_STREQ(vemzo_errmsg_get(), "");
  // inside a loop too
  ASSERT_EQ(
      run("scalar n = 0\nloop 3\n catch scalar q = 1 / nosuch\n n = n + ($error != 0)\nendloop\n"),
      0)
      << out();
  // n grows only when $error is non-zero, so 3 means that the error was recorded on every pass and
  // did not cut the loop short.
  EXPECT_EQ(scalar("n"), 3);
}

TEST_F(ExecTest, RuntimeErrorStopsWithLineNumber) {
  int err = run("scalar a = 1\nscalar b = 2\nscalar c = undefined_thing * 2\nscalar d = 4\n");
  EXPECT_EQ(err, E_UNKVAR);
  EXPECT_NE(out().find("Error on line 3 of test.inp"), std::string::npos) << out();
  EXPECT_NE(out().find("> scalar c = undefined_thing * 2"), std::string::npos) << out();
  EXPECT_EQ(user_var_get_type_by_name("d"), 0);
  EXPECT_STREQ(vemzo_errmsg_get(), "");
  // the line inside a loop body is the one reported
  err = run("scalar s = 0\nloop i=1..3\n  s = s + i\n  s = s + nothere\nendloop\n");
  EXPECT_EQ(err, E_UNKVAR);
  // Lines are counted from the start of the script, not of the loop body: the failing line is the
  // second in the body but the fourth in the script.
  EXPECT_NE(out().find("Error on line 4 of test.inp"), std::string::npos) << out();
  // and the executor is clean afterwards
  EXPECT_EQ(vemzo_compiling_loop(), 0);
  EXPECT_EQ(vemzo_looping(), 0);
  ASSERT_EQ(run("scalar ok = 1\n"), 0) << out();
}

TEST_F(ExecTest, StructuralErrors) {
  struct Case {
    const char *script;
    int err;
    // A fragment searched for anywhere in the output, so the rest of the report may vary.
    const char *text;
  } cases[] = {
      {"scalar a = 1\nendloop\n", E_PARSE, "\"endloop\" without \"loop\""},
      {"loop 3\n scalar a = 1\n", E_SYNTAX, "Unbalanced \"loop\"/\"endloop\""},
      {"function scalar f(scalar x)\n return x\n", E_PARSE,
       "Unterminated definition of function f"},
      {"break\n", E_PARSE, "\"break\" outside a loop"},
      {"if 1\n scalar a = 1\n", E_PARSE, "Unmatched \"if\""},
      {"else\n", E_PARSE, "without \"if\""},
      {"loop while nosuch > 0\nendloop\n", E_UNKVAR, "Error on line 1"},
  };
  // Some scripts fail at a stray keyword, others only when the input ends with a loop, function or
  // if still open. The last one is well formed but its condition cannot be evaluated, which is
  // reported against the loop's start line.
  for (const Case &c : cases) {
    EXPECT_EQ(run(c.script), c.err) << c.script;
    EXPECT_NE(out().find(c.text), std::string::npos) << c.script << "\n---\n" << out();
    // The cases run one after another in the same test, so a block left open here would take in
    // the lines of the next script.
    EXPECT_EQ(vemzo_compiling_loop(), 0);
    EXPECT_EQ(vemzo_compiling_function(), 0);
    EXPECT_EQ(vemzo_if_state_record(), 0);
  }
}

TEST_F(ExecTest, ContinuationLinesAreJoined) {
  ASSERT_EQ(run("scalar x = 1 + \\\n   2 + \\\n   3\nmatrix m = {1, 2,\n 3}\n"), 0) << out();
  EXPECT_EQ(scalar("x"), 6);
  Matrix *m = get_matrix_by_name("m");
  ASSERT_NE(m, nullptr);
  // The open brace carries the matrix on to the next line without a backslash. Only the number of
  // elements is checked, not the shape.
  EXPECT_EQ(m->rows * m->cols, 3);
}

TEST_F(ExecTest, MillionIterationLoopRuns) {
  // correctness of the compiled path; speed is measured in bench/
  ASSERT_EQ(run("scalar x = 0\nloop 1000000\n scalar x = x + 1\nendloop\n"), 0) << out();
  // Exact comparison is sound because a double holds whole numbers of this size without rounding.
  EXPECT_EQ(scalar("x"), 1000000);
}

TEST_F(ExecTest, EchoAndComments) {
  libset_set_bool(LIBSET_ECHO_ON, 1);
  ASSERT_EQ(run("# a comment\nscalar a = 1\nprintf \"%g\\n\", a\n/* block\n comment */\n"), 0)
      << out();
  EXPECT_NE(out().find("? scalar a = 1\n"), std::string::npos) << out();
  // With echo on, ordinary commands are repeated after a "? " prompt, but printf shows its output
  // alone.
  EXPECT_EQ(out().find("? printf"), std::string::npos) << out();
  EXPECT_NE(out().find("1\n"), std::string::npos);
}

TEST_F(ExecTest, QuitEndsTheScript) {
  ASSERT_EQ(run("scalar a = 1\nquit\nscalar b = 2\n"), 0);
  // Quit is a normal end, so run() returns 0, yet the line after it must not take effect.
  EXPECT_EQ(user_var_get_type_by_name("b"), 0);
}

TEST_F(ExecTest, MalformedLinesGiveErrorsNotCrashes) {
  const char *bad[] = {
      "loop foreach\nendloop\n",
      "loop i=..3\nendloop\n",
      "loop i=1..\nendloop\n",
      "loop -5\nendloop\n",
      "loop foreach 9x a b\nendloop\n",
      "function\n",
      "function scalar (scalar a)\nend function\n",
      "function scalar f(scalar a, scalar a)\nend function\n",
      "function scalar f(scalar a = )\nend function\n",
      "printf \"%",
      "printf \"%.*d\\n\", 1e9, 1\n",
      "printf \"%c\\n\", 7\n",
      "sprintf 1bad \"x\"\n",
      "if\n",
      "elif 1\n",
      "scalar x = ((((((1\n",
      "print \"unterminated\n",
      "function scalar f(scalar a)\n return a\nend function\nscalar y = f(f(f(\n",
      "set\n",
      "set seed -1\n",
  };
  for (const char *script : bad) {
    // Any non-zero code will do here; what matters is that the script is refused and the state is
    // clean for the next one.
    EXPECT_NE(run(script), 0) << script << "\n" << out();
    EXPECT_EQ(vemzo_compiling_loop(), 0) << script;
    EXPECT_EQ(vemzo_compiling_function(), 0) << script;
    EXPECT_STREQ(vemzo_errmsg_get(), "") << script;
    // One script defines f completely before its bad call, so functions are dropped after each
    // case to keep them from reaching the next.
    vemzo_functions_cleanup();
  }
}
