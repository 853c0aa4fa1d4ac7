// Helpers of the time-series script tests: running a vemzocli script and
// reading the numbers it printed after a tag.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <cstdlib>
#include <sstream>
#include <string>

// Runs text as a vemzocli script written in a new test folder named dirname.
inline ProgramRun run_cli_script(const std::string &dirname, const std::string &text) {
  std::string path = make_test_dir(dirname) + "/t.inp";
  EXPECT_TRUE(write_text_file(path, text));
  ProgramRun run;
  EXPECT_TRUE(run_program({std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli", "-b", path}, run));
  return run;
}

// The two numbers printed after "tag " on a line of its own.
inline bool tagged_numbers(const std::string &out, const std::string &tag, double *a, double *b) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, tag.size() + 1, tag + " ") != 0)
      continue;
    char *end = nullptr;
    *a = std::strtod(line.c_str() + tag.size() + 1, &end);
    *b = std::strtod(end, nullptr);
    return true;
  }
  return false;
}
