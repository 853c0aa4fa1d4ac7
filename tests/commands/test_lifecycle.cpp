// The built vemzo sets the command layer up before the session and the main
// window, and frees it (then the command log, last) when the main loop ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

TEST(CommandLayerLifecycle, SetUpAndFreedInTheProgramsOrder) {
  ProgramRun run;
  ASSERT_TRUE(
      run_program({"env", "VEMZO_TEST_QUIT_AFTER_MS=400", VEMZO_GUI_PROGRAM, "--debug"}, run));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> order = {"dataset and working model allocated",
                                          "command layer initialised",
                                          "main window shown",
                                          "main loop ended",
                                          "working model destroyed",
                                          "command layer freed",
                                          "core library cleaned up",
                                          "package registry freed",
                                          "command log freed"};
  size_t prev = 0;
  for (const std::string &step : order) {
    size_t p = run.err.find("vemzo: " + step + "\n");
    ASSERT_NE(p, std::string::npos) << "missing step: " << step << "\n" << run.err;
    EXPECT_GE(p, prev) << step << " out of order\n" << run.err;
    prev = p;
  }
}

} // namespace
