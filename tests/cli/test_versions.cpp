// The command-line programs answer their version options without running anything else.
#include <gtest/gtest.h>

#include <string>

#include <vemzo/version.h>

#include "tests/support/test_support.h"

namespace {

struct VersionCase {
  const char *program;
  const char *option;
  const char *prefix;
};

} // namespace

TEST(CommandLinePrograms, PrintVersionLine) {
  const VersionCase cases[] = {
      {"/cli/vemzocli", "-v", "vemzocli "},
      {"/cli/vemzocli", "--version", "vemzocli "},
      {"/cli/vemzompi", "-v", "vemzompi "},
      {"/editor/vemzo_edit", "--version", "vemzo_edit "},
  };
  for (const auto &c : cases) {
    ProgramRun run;
    std::string path = std::string(VEMZO_TEST_BINDIR) + c.program;
    ASSERT_TRUE(run_program({path, c.option}, run)) << path << ": " << run.err;
    EXPECT_EQ(run.status, 0) << path << " " << c.option;
    EXPECT_EQ(run.out.rfind(c.prefix, 0), 0u) << path << " printed: " << run.out;
    EXPECT_NE(run.out.find('\n'), std::string::npos);
    // the release the library was built as, not a name of the program's own
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string(c.prefix) + VEMZO_VERSION);
  }
}
