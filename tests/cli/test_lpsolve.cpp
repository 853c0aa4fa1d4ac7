// vemzocli carries the lpsolve plug-in: a batch script solves a linear
// program through lpsolve() and reads the result bundle, and an infeasible
// one ends the run with the solver's verdict.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_helpers.h"

namespace {

// max 3x + 2y s.t. c1: x + y <= 4, c2: x + 3y <= 9, c3: 2x + y <= 7: the
// optimum is x = 3, y = 1 where c1 and c3 bind, objective 9 + 2 = 11, and
// c2 = 3 + 3 = 6 (the corners are worked in tests/libvemzo/plugins).
TEST(CliLpsolve, BatchScriptSolvesAProgram) {
  std::string dir = make_test_dir("cli-lpsolve");
  std::string script = dir + "/lp.inp";
  ASSERT_TRUE(write_text_file(
      script, "set echo off\nset messages off\n"
              "bundle b = defbundle(\"lp_buffer\", \"max: 3x + 2y; c1: x + y <= 4; "
              "c2: x + 3y <= 9; c3: 2x + y <= 7;\")\n"
              "bundle r = lpsolve(b)\n"
              "matrix v = r.variables\nmatrix c = r.constraints\n"
              "printf \"OBJ: %g\\nX: %g\\nY: %g\\nC2: %g\\n\", r.objective, v[1], v[2], c[2]\n"));
  ProgramRun run = run_cli({"-b", script});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  auto vals = tagged_values(run.out);
  EXPECT_NEAR(vals["OBJ"], 11, 1e-9);
  EXPECT_NEAR(vals["X"], 3, 1e-9);
  EXPECT_NEAR(vals["Y"], 1, 1e-9);
  EXPECT_NEAR(vals["C2"], 6, 1e-9);

  std::string bad = dir + "/bad.inp";
  ASSERT_TRUE(write_text_file(bad, "bundle r = lpsolve(defbundle(\"lp_buffer\", "
                                   "\"max: x; c1: x + y <= 2; c2: x + y >= 5;\"))\n"
                                   "printf \"REACHED: 1\\n\"\n"));
  ProgramRun run2 = run_cli({"-b", bad});
  EXPECT_NE(run2.status, 0);
  EXPECT_NE((run2.out + run2.err).find("lpsolve: the problem is infeasible"), std::string::npos)
      << run2.out << run2.err;
  EXPECT_EQ(run2.out.find("REACHED"), std::string::npos);
}

} // namespace
