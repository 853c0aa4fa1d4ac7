// vemzocli scripts that used to run on or pass for good ones: what a script
// leaves open at its end, commands of the GUI, the line an error names, and
// data files of other programs opened from a script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_helpers.h"

namespace {

std::string script_file(const std::string &stem, const std::string &text) {
  std::string path = make_test_dir(stem) + "/" + stem + ".inp";
  EXPECT_TRUE(write_text_file(path, text)) << path;
  return path;
}

} // namespace

// Blocks, functions and if-blocks left open end the run with an error and
// status 1, in a bounded time: the end of the script is never taken as one
// of their lines.
TEST(CliScriptEnds, WhatIsLeftOpenIsAnErrorNotAHang) {
  struct Case {
    const char *stem;
    const char *text;
    const char *message;
  };
  const Case cases[] = {
      {"mle", "catch mle ll = -0.5 * (y - b)^2\nparams b\n", "\"end mle\" is missing"},
      {"restrict", "catch restrict\nb[1] = 0\n", "\"end restrict\" is missing"},
      {"gmm", "catch gmm e = y - b * x\northog e ; x\n", "\"end gmm\" is missing"},
      {"foreign", "catch foreign language=R\nx <- 1\n", "\"end foreign\" is missing"},
      {"function", "function scalar f(scalar a)\nreturn a\n", "\"end function\" is missing"},
      {"iftrue", "if 1\nprint \"inside\"\n", "\"endif\" is missing"},
      {"iffalse", "if 0\nprint \"inside\"\n", "\"endif\" is missing"},
  };
  for (const Case &c : cases) {
    // b and y exist, so that a block's own lines are accepted and only its
    // missing end is left to report
    std::string path = script_file(
        c.stem,
        std::string("set echo off\nnulldata 5\nscalar b = 1\nseries y = normal()\n") + c.text);
    ProgramRun run = run_cli_bounded({"-b", path});
    ASSERT_NE(run.status, CLI_TIMED_OUT) << c.stem << " did not end";
    EXPECT_EQ(run.status, 1) << c.stem << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.stem << "\n" << run.out;
    EXPECT_NE(run.out.find("Error on line 6 of " + std::string(c.stem) + ".inp"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Done\n"), std::string::npos) << c.stem << "\n" << run.out;
  }
  // the same from standard input
  ProgramRun in = run_cli_bounded({"-b", "-"}, "set echo off\nfunction void g()\nprint 1\n");
  ASSERT_NE(in.status, CLI_TIMED_OUT);
  EXPECT_EQ(in.status, 1) << in.out;
  EXPECT_NE(in.out.find("Error on line 3 of standard input"), std::string::npos) << in.out;
}

// In run mode the script ends with the error and the prompt takes over,
// outside the block that was left open.
TEST(CliScriptEnds, RunModeHandsOverAfterAnOpenBlock) {
  std::string path = script_file("runopen", "set echo off\nif 0\nscalar hidden = 1\n");
  ProgramRun run = run_cli_bounded({"-r", path}, "printf \"typed %d\\n\", 2 + 2\n");
  ASSERT_NE(run.status, CLI_TIMED_OUT);
  EXPECT_NE(run.out.find("\"endif\" is missing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("typed 4\n"), std::string::npos) << "the typed line runs\n" << run.out;
}

// A model table with nothing to add, and the graph page, which only the
// GUI keeps: a script that asks for them fails (and goes on only under catch).
TEST(CliScriptEnds, ModelTableAndGraphPageErrors) {
  struct Case {
    const char *cmd;
    const char *message;
  } cases[] = {{"modeltab add", "No model is available"},
               {"graphpg add", "graphpg: command not available"}};
  for (const Case &c : cases) {
    std::string path =
        script_file("gui", std::string("set echo off\n") + c.cmd + "\nprint \"after\"\n");
    ProgramRun run = run_cli_bounded({"-b", path});
    EXPECT_EQ(run.status, 1) << c.cmd << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << run.out;

    path = script_file("guicatch", std::string("set echo off\ncatch ") + c.cmd +
                                       "\nprintf \"error %d\\n\", $error != 0\n");
    run = run_cli_bounded({"-b", path});
    EXPECT_EQ(run.status, 0) << c.cmd << "\n" << run.out;
    EXPECT_NE(run.out.find("error 1\n"), std::string::npos) << run.out;
  }
}

// With echo off only the error line tells which line failed: in the script
// itself, inside a loop, after continuation lines and in a nested script.
TEST(CliScriptEnds, ErrorsNameTheirLine) {
  std::string dir = make_test_dir("lines");
  ASSERT_TRUE(write_text_file(dir + "/child.inp", "set echo off\nscalar c = 1\n"
                                                  "scalar d = child_missing\n"));
  struct Case {
    const char *text;
    const char *where;
  };
  const Case cases[] = {
      {"set echo off\nscalar a = 1\nscalar b = plain_missing\n", "Error on line 3 of top.inp\n"
                                                                 "> scalar b = plain_missing\n"},
      {"set echo off\nnulldata 3\nloop i=1..2\n  scalar q = i\n  scalar r = in_loop\nendloop\n",
       "Error on line 5 of top.inp\n> scalar r = in_loop\n"},
      {"set echo off\nscalar a = 1 + \\\n 2 + \\\n 3\nscalar b = after_joined\n",
       "Error on line 5 of top.inp\n"},
      {"set echo off\nrun child.inp\n", "Error on line 3 of child.inp\n"},
      // a caught failure inside a function leaves no line behind for the next error
      {"set echo off\nfunction scalar f(void)\n  scalar z = inside_missing\n  return z\n"
       "end function\ncatch scalar y = f()\nscalar b = top_missing\n",
       "Error on line 7 of top.inp\n> scalar b = top_missing\n"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(write_text_file(dir + "/top.inp", c.text));
    ProgramRun run = run_cli_bounded({"-b", dir + "/top.inp"});
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_NE(run.out.find(c.where), std::string::npos) << c.text << "\n" << run.out;
  }
}

// A workbook opens from a script as it does when named on the command line.
TEST(CliScriptEnds, ScriptsOpenWhatTheCommandLineOpens) {
  std::string xls = fixture_path("datafiles/daily5.xls");
  std::string path = script_file("openxls", "set echo off\nopen \"" + xls +
                                                "\" --quiet\nprintf \"n=%d\\n\", $nobs\n");
  ProgramRun script = run_cli_bounded({"-b", path});
  EXPECT_EQ(script.status, 0) << script.out;
  EXPECT_NE(script.out.find("n=6\n"), std::string::npos) << script.out;
  EXPECT_EQ(script.out.find("Reading"), std::string::npos) << "--quiet\n" << script.out;

  ProgramRun arg = run_cli_bounded({xls}, "set echo off\nprintf \"n=%d\\n\", $nobs\n");
  EXPECT_EQ(arg.status, 0) << arg.out;
  EXPECT_NE(arg.out.find("n=6\n"), std::string::npos) << arg.out;
}
