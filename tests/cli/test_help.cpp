// help in vemzocli: the texts of commands and functions from the installed
// references.
#include "tests/cli/cli_helpers.h"

#include <gtest/gtest.h>

// Feeds four help requests to one vemzocli session and looks for the heading, syntax or arguments,
// and description of known words.
TEST(CliHelp, CommandAndFunctionTexts) {
  // The unknown word must be answered with a message while the session still ends with status 0,
  // so a failed lookup is no error.
  ProgramRun run = run_cli({"-q"}, "help ols\nhelp mean\nhelp --func sum\nhelp nosuchword\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("ols\n\nSyntax: ols depvar indepvars\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Ordinary least squares regression."), std::string::npos);
  EXPECT_NE(run.out.find("  --robust\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("mean\n\nArguments: series or matrix\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Mean over the sample"), std::string::npos);
  EXPECT_NE(run.out.find("sum\n\nArguments:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"nosuchword\" is neither a command nor a function"), std::string::npos)
      << run.out;
}
