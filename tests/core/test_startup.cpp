// The built program from outside: start-up, main loop and shutdown in order,
// the options that stop early, and command-line errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "tests/support/test_support.h"

namespace {

// Runs the built program as a child process and judges it by exit status, output and the
// configuration file. run_vemzo assembles the command line, and positions turns the debug log into
// offsets whose rising order proves the order of the steps. Runs with a quit time go through the
// main loop; the others use options or errors that end the program early, and drop DISPLAY to show
// that no window is needed.
std::string vemzo_binary() {
  return std::string(VEMZO_TEST_BINDIR) + "/core/vemzo";
}

// Worked out in the test process, so it names the child's file only while both see the same
// configuration directory; env passes the environment on.
std::string rc_path() {
  return std::string(g_get_user_config_dir()) + "/vemzo/.vemzo2rc";
}

// Runs vemzo with the arguments, quitting through the Quit action after
// quit_ms when that is above 0; environment changes go through env(1).
ProgramRun run_vemzo(const std::vector<std::string> &args, int quit_ms = 0,
                     const std::vector<std::string> &env = {}) {
  std::vector<std::string> argv = {"env"};
  // env reads its own options first, then assignments, then the program. {"-u", "DISPLAY"} with
  // --version thus becomes: env -u DISPLAY .../core/vemzo --version.
  for (const auto &e : env) {
    argv.push_back(e);
  }
  if (quit_ms > 0) {
    argv.push_back("VEMZO_TEST_QUIT_AFTER_MS=" + std::to_string(quit_ms));
  }
  argv.push_back(vemzo_binary());
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun run;
  // EXPECT and not ASSERT, because a fatal check is only possible in a function returning void.
  EXPECT_TRUE(run_program(argv, run)) << run.err;
  return run;
}

// Position of each line in text, in the order given; -1 for a missing line.
std::vector<size_t> positions(const std::string &text, const std::vector<std::string> &lines) {
  std::vector<size_t> pos;
  for (const auto &l : lines) {
    // Prefix and line end are part of the search, so a longer message with the same beginning does
    // not count. A missing line yields npos.
    size_t p = text.find("vemzo: " + l + "\n");
    pos.push_back(p);
  }
  return pos;
}

} // namespace

TEST(Startup, RunsTheMainLoopAndQuitsThroughTheShutdownOrder) {
  // Removed first, so that a file found at the end must have been written by this run.
  g_remove(rc_path().c_str());
  ProgramRun run = run_vemzo({"--debug"}, 400);
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<std::string> order = {
      "configuration read",      "dataset and working model allocated",
      "main window shown",       "main loop started",
      "main loop ended",         "session freed",
      "working model destroyed", "core library cleaned up",
      "dataset destroyed",       "file collections freed",
      "package registry freed"};
  auto pos = positions(run.err, order);
  for (size_t i = 0; i < pos.size(); i++) {
    // Comes before the comparison, since npos would pass as later than any offset. Comparing
    // neighbours is enough to order the whole list.
    ASSERT_NE(pos[i], std::string::npos) << "missing step: " << order[i] << "\n" << run.err;
    if (i > 0) {
      EXPECT_LT(pos[i - 1], pos[i]) << order[i - 1] << " before " << order[i];
    }
  }
  // The quit check wrote the configuration file.
  std::string rc;
  ASSERT_TRUE(read_text_file(rc_path(), rc)) << rc_path();
  EXPECT_NE(rc.find("# vemzo config file"), std::string::npos);
}

TEST(Startup, IgnoreLeavesTheConfigurationFileUnwritten) {
  g_remove(rc_path().c_str());
  ProgramRun run = run_vemzo({"--ignore"}, 300);
  ASSERT_EQ(run.status, 0) << run.err;
  // The run still ends normally with status 0; only the writing of the file is left out.
  EXPECT_FALSE(g_file_test(rc_path().c_str(), G_FILE_TEST_EXISTS));
}

TEST(Startup, VersionAndDumpStopBeforeAnyWindow) {
  // No display at all: both must end before the GUI is needed.
  ProgramRun ver = run_vemzo({"--version"}, 0, {"-u", "DISPLAY"});
  EXPECT_EQ(ver.status, 0) << ver.err;
  EXPECT_NE(ver.out.find("vemzo version 2026a"), std::string::npos) << ver.out;

  ProgramRun shortver = run_vemzo({"-v"}, 0, {"-u", "DISPLAY"});
  EXPECT_EQ(shortver.status, 0);
  EXPECT_EQ(shortver.out, ver.out);

  ProgramRun dump = run_vemzo({"--dump"}, 0, {"-u", "DISPLAY"});
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("Config info written to "), std::string::npos) << dump.out;
  // The path follows the first " to " in the output, and 4 is the length of that separator; the
  // line end is cut off below.
  std::string path = dump.out.substr(dump.out.find(" to ") + 4);
  while (!path.empty() && path.back() == '\n') {
    path.pop_back();
  }
  std::string text;
  ASSERT_TRUE(read_text_file(path, text)) << path;
  EXPECT_NE(text.find("vemzo version 2026a"), std::string::npos);
}

TEST(Startup, CommandLineErrorsGiveTheMessageAndStatus1) {
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  } cases[] = {
      {{"--bogus"}, "Unknown option --bogus"},
      {{"-z"}, "Unknown option -z"},
      {{"--db"}, "Missing argument for --db"},
      {{std::string(600, 'f') + ".vmd"}, "name too long"},
      {{"--pkg", std::string(512, 'p')}, "name too long"},
  };
  for (const auto &c : cases) {
    // Without a display, these errors have to be found while the arguments are read. The long
    // names have 604 and 512 characters, and both are refused.
    ProgramRun run = run_vemzo(c.args, 0, {"-u", "DISPLAY"});
    EXPECT_EQ(run.status, 1) << c.expect;
    // The message is expected on standard output, not on stderr.
    EXPECT_NE(run.out.find(c.expect), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
  }
}

TEST(Startup, HelpListsTheTwelveOptions) {
  ProgramRun run = run_vemzo({"--help"}, 0, {"-u", "DISPLAY"});
  EXPECT_EQ(run.status, 0);
  for (const char *opt :
       {"--run", "--db=DATABASE", "--webdb=REMOTE_DB", "--pkg=FUNCPKG", "--english", "--basque",
        "--dump", "--ignore", "--debug", "--version", "--new", "--single"}) {
    // Looks for the option together with its placeholder, as in --db=DATABASE, so help that omits
    // the argument fails as well.
    EXPECT_NE(run.out.find(opt), std::string::npos) << opt;
  }
  EXPECT_NE(run.out.find("You may supply the name of a data or script file"), std::string::npos);
}
