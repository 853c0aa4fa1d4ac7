// vemzompi under mpiexec: the banner and "Done" from rank 0 only, a random
// stream per process, the key and script options, and an aborted job on error.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "tests/cli/mpi_helpers.h"

namespace {

// Starts vemzompi jobs of one or two processes and judges them by exit status and by the text they
// print. As the output of the processes arrives merged, the tests count how often a text occurs to
// tell what one rank prints from what each prints, and pick out whole lines by their prefix to
// compare the random draws. A table of single-process runs covers the command line options.
std::vector<std::string> lines_starting(const std::string &out, const std::string &prefix) {
  std::vector<std::string> found;
  size_t p = 0;
  while (p < out.size()) {
    size_t e = out.find('\n', p);
    // A last line without a newline ends at the end of the text; p then lies past it and the loop
    // stops.
    if (e == std::string::npos)
      e = out.size();
    std::string l = out.substr(p, e - p);
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test.
    if (l.rfind(prefix, 0) == 0)
      found.push_back(l);
    p = e + 1;
  }
  return found;
}

} // namespace

TEST_F(CliMpi, TwoProcessesRunTheScriptWithOneBanner) {
  ProgramRun run = run_mpi(2, {cli_script("mpi_basic.inp")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(count_of(run.out, "vemzompi "), 1) << "banner from rank 0 only:\n" << run.out;
  EXPECT_EQ(count_of(run.out, "Current session: "), 1) << run.out;
  EXPECT_EQ(count_of(run.out, "Done\n"), 1) << run.out;
  // every process runs the script: 1 + ... + 10 twice
  EXPECT_EQ(count_of(run.out, "sum=55\n"), 2) << run.out;
  std::vector<std::string> draws = lines_starting(run.out, "draw=");
  // Has to stop the test on failure, because the next line indexes both entries.
  ASSERT_EQ(draws.size(), 2u) << run.out;
  EXPECT_NE(draws[0], draws[1]) << "each process draws from its own stream";

  ProgramRun single = run_mpi(2, {"-s", "-q", cli_script("mpi_basic.inp")});
  ASSERT_EQ(single.status, 0) << single.out << single.err;
  EXPECT_EQ(count_of(single.out, "vemzompi "), 0) << "no banner with -q";
  EXPECT_EQ(count_of(single.out, "Done"), 0) << single.out;
  std::vector<std::string> same = lines_starting(single.out, "draw=");
  ASSERT_EQ(same.size(), 2u) << single.out;
  EXPECT_EQ(same[0], same[1]) << "one generator for all processes with -s";
}

TEST_F(CliMpi, ErrorOnAnyProcessAbortsTheJob) {
  ProgramRun run = run_mpi(2, {"-q", cli_script("mpi_error.inp")});
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("before\n"), std::string::npos) << run.out;
  // The output holds both processes' text, so a single "after" from either one fails the test.
  EXPECT_EQ(run.out.find("after"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("vemzompi: error executing script: halting\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("> scalar z = no_such_name * 2\n"), std::string::npos) << run.err;
}

// One command line of vemzompi with the outcome expected of it.
struct MpiOptionCase {
  std::vector<std::string> args;
  bool ok;            // exit status 0
  std::string in_out; // text on standard output
};

TEST_F(CliMpi, OptionsAndStatus) {
  std::string key_script = cli_script("mpi_key.inp");
  // Ten characters more than the 40 that the expected output keeps, so the row shows a long key
  // cut short; the "first second" row shows a key ending at its blank.
  std::string long_key(50, 'k');
  const MpiOptionCase cases[] = {
      {{"-h"}, true, "-s or --single-rng  Use a single RNG, not one per process.\n"},
      {{"-v"}, true, "vemzompi "},
      {{}, false, "This program should be run under mpiexec"},
      {{"-x", key_script}, false, "Options:"},
      {{"-q"}, false, "Options:"},
      {{"-q", cli_script("no_such.inp")}, false, ""},
      {{"-q", "--key=abc123", key_script}, true, "key=[abc123]\n"},
      {{"-q", "--key=first second", key_script}, true, "key=[first]\n"},
      {{"-q", "--key=" + long_key, key_script}, true, "key=[" + std::string(40, 'k') + "]\n"},
      {{"-q", "--scriptopt=1.5", cli_script("scriptopt.inp")}, true, "scriptopt=1.5\n"},
  };
  for (const MpiOptionCase &c : cases) {
    ProgramRun run = run_mpi(1, c.args);
    std::string label;
    for (const auto &a : c.args)
      label += a + " ";
    // Only success or failure is compared, so a failing row may end with any non-zero status.
    EXPECT_EQ(run.status == 0, c.ok) << label << " status " << run.status << "\n"
                                     << run.out << run.err;
    EXPECT_NE(run.out.find(c.in_out), std::string::npos) << label << "\n" << run.out;
  }
}
