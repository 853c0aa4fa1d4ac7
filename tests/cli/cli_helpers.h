// Helpers of the command-line program tests: program and script paths, and
// cutting the start-up banner off an output.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

inline std::string cli_program() {
  return std::string(VEMZO_TEST_BINDIR) + "/cli/vemzocli";
}
inline std::string mpi_program() {
  return std::string(VEMZO_TEST_BINDIR) + "/cli/vemzompi";
}
inline std::string cli_script(const std::string &name) {
  return std::string(VEMZO_CLI_SCRIPTS) + "/" + name;
}

// The output after the line " <path>" that a batch run prints when it starts
// the script at path; the whole output when that line is missing.
inline std::string after_script_line(const std::string &out, const std::string &path) {
  std::string mark = "\n " + path + "\n";
  size_t p = out.find(mark);
  return p == std::string::npos ? out : out.substr(p + mark.size());
}

// Runs vemzocli with the arguments; input goes to its standard input.
inline ProgramRun run_cli(const std::vector<std::string> &args, const std::string &input = "") {
  std::vector<std::string> argv{cli_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run;
  run_program(argv, run, input);
  return run;
}

// Exit status that run_cli_bounded gives a run it had to stop.
constexpr int CLI_TIMED_OUT = 137;

// As run_cli, but the program is killed after seconds (status
// CLI_TIMED_OUT), so a run that would spin forever fails the test instead
// of hanging it.
inline ProgramRun run_cli_bounded(const std::vector<std::string> &args,
                                  const std::string &input = "", int seconds = 20) {
  std::vector<std::string> argv{"timeout", "-s", "KILL", std::to_string(seconds), cli_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run;
  run_program(argv, run, input);
  return run;
}

inline int count_of(const std::string &hay, const std::string &needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
    n++;
  return n;
}
