// vemzocli's interactive session fed from a pipe: run mode, the question
// before another data file replaces the data, the commands the program
// handles itself, the session log and saving the session's output.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "tests/cli/cli_helpers.h"

namespace {

std::string session_log_path() {
  return test_home_dir() + "/vemzo/session.inp";
}

} // namespace

TEST(CliSession, RunModeHandsOverToThePrompt) {
  std::string dir = make_test_dir("runmode");
  std::string script = dir + "/first.inp";
  ASSERT_TRUE(write_text_file(script, "scalar w = 3\nprintf \"script says %g\\n\", w\n"));
  ProgramRun run = run_cli({"-r", script}, "printf \"prompt says %g\\n\", w * 2\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  size_t a = run.out.find("script says 3\n");
  size_t b = run.out.find("prompt says 6\n");
  ASSERT_NE(a, std::string::npos) << run.out;
  ASSERT_NE(b, std::string::npos) << run.out;
  EXPECT_LT(a, b);
  EXPECT_NE(run.out.find("commands saved as " + session_log_path() + "\n"), std::string::npos);

  std::string log;
  ASSERT_TRUE(read_text_file(session_log_path(), log));
  EXPECT_EQ(log, "run \"" + script + "\"\nprintf \"prompt says %g\\n\", w * 2\n");
}

TEST(CliSession, ScriptNamedWithoutOptionsRunsAsWithRun) {
  std::string dir = make_test_dir("plainarg");
  std::string script = dir + "/s.inp";
  ASSERT_TRUE(write_text_file(script, "printf \"ran %d\\n\", 7\n"));
  ProgramRun run = run_cli({script}, "");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("ran 7\n"), std::string::npos) << run.out;
}

struct OpenAnswerCase {
  const char *answer; // what follows the open line on standard input
  bool replaced;      // the new file's data are in place afterwards
};

// With data loaded, an open at the prompt asks first; only a yes goes ahead,
// and an answer that never comes (end of input) keeps the data.
TEST(CliSession, OpenAsksBeforeReplacingTheData) {
  std::string dir = make_test_dir("openq");
  std::string first = dir + "/first.csv";
  std::string second = dir + "/second.csv";
  ASSERT_TRUE(write_text_file(first, "a\n1\n2\n"));
  ASSERT_TRUE(write_text_file(second, "b\n10\n20\n30\n"));
  const OpenAnswerCase cases[] = {
      {"n\n", false}, {"no thanks\n", false}, {"\n", false},
      {"", false},    {"y\n", true},          {"Yes please\n", true},
  };
  for (const OpenAnswerCase &c : cases) {
    std::string input = "open " + second + "\n" + c.answer;
    if (*c.answer != '\0')
      input += "printf \"n=%d\\n\", $nobs\n";
    ProgramRun run = run_cli({first}, input);
    EXPECT_EQ(run.status, 0) << c.answer << run.out << run.err;
    EXPECT_NE(run.err.find("Opening a new data file closes the present one.  Proceed? (y/n) "),
              std::string::npos)
        << run.err;
    bool stayed = run.out.find("OK, staying with current data set\n") != std::string::npos;
    EXPECT_EQ(stayed, !c.replaced) << "answer [" << c.answer << "]\n" << run.out;
    if (*c.answer != '\0') {
      EXPECT_NE(run.out.find(c.replaced ? "n=3\n" : "n=2\n"), std::string::npos)
          << "answer [" << c.answer << "]\n"
          << run.out;
    }
  }
}

TEST(CliSession, CommandsTheProgramHandlesItself) {
  std::string input = "graphpg add\n"
                      "modeltab show\n"
                      "nulldata 0\n"
                      "nulldata 4\n"
                      "scalar keep = 1\n"
                      "clear --dataset --functions\n"
                      "clear --dataset\n"
                      "printf \"keep=%g\\n\", keep\n"
                      "nulldata 3\n"
                      "dataset clear\n"
                      "help\n"
                      "m.show\n"
                      "clear\n"
                      "printf \"%g\\n\", keep\n";
  ProgramRun run = run_cli({"-q"}, input);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("graphpg: command not available\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("The model table is empty\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Data series length count missing or invalid\n"), std::string::npos);
  EXPECT_NE(run.out.find("keep=1\n"), std::string::npos) << "clear --dataset keeps scalars";
  EXPECT_NE(run.out.find("Dataset cleared\n"), std::string::npos);
  EXPECT_NE(run.out.find("Valid commands:"), std::string::npos);
  EXPECT_NE(run.out.find("nulldata"), std::string::npos);
  EXPECT_NE(run.out.find("m: no such object\n"), std::string::npos) << run.out;
  // a plain clear starts afresh: keep is gone
  EXPECT_NE(run.out.find("keep"), std::string::npos);
  EXPECT_NE(run.out.find("undefined"), std::string::npos) << run.out;
}

// Entering a file name at the end writes the session's output there: a copy
// of the program runs the session log in batch mode into that file.
TEST(CliSession, SessionOutputIsSavedToTheNamedFile) {
  ProgramRun run = run_cli({"-q"}, "scalar z = 6 * 7\nprintf \"z=%d\\n\", z\nquit\nout.txt\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::string out_path = test_home_dir() + "/vemzo/out.txt";
  EXPECT_NE(run.out.find("writing session output to " + out_path + "\n"), std::string::npos)
      << run.out;
  std::string saved;
  ASSERT_TRUE(read_text_file(out_path, saved)) << run.out << run.err;
  EXPECT_NE(saved.find("z=42\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Done\n"), std::string::npos) << saved;
}

TEST(CliSession, SessionOutputNeverReplacesAReadOnlyFileOrAFifo) {
  std::string dir = test_home_dir() + "/vemzo";
  g_mkdir_with_parents(dir.c_str(), 0755);
  std::string locked = dir + "/locked.txt";
  ASSERT_TRUE(write_text_file(locked, "mine\n"));
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  std::string fifo = dir + "/pipe.txt";
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const char *name : {"locked.txt", "pipe.txt"}) {
    ProgramRun run = run_cli({"-q"}, std::string("scalar z = 1\nquit\n") + name + "\n");
    EXPECT_NE(run.err.find(std::string(dir) + "/" + name), std::string::npos) << run.err;
  }
  std::string text;
  ASSERT_TRUE(read_text_file(locked, text));
  EXPECT_EQ(text, "mine\n");
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // A new output file is an ordinary data file, not a private one.
  mode_t old = umask(022);
  ProgramRun run = run_cli({"-q"}, "scalar z = 1\nquit\nnew-out.txt\n");
  umask(old);
  ASSERT_EQ(stat((dir + "/new-out.txt").c_str(), &st), 0) << run.out << run.err;
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(CliSession, EmptyAnswerOrQuitWithoutLogWritesNothing) {
  ProgramRun run = run_cli({"-q"}, "scalar z = 1\nquit\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("type a filename to store output (enter to quit): "), std::string::npos);
  EXPECT_EQ(run.out.find("writing session output"), std::string::npos);
}

// In run mode a failing script ends, and the prompt takes over with the
// script's earlier results in place.
TEST(CliSession, RunModeScriptErrorReturnsToThePrompt) {
  std::string dir = make_test_dir("runerr");
  std::string script = dir + "/bad.inp";
  ASSERT_TRUE(write_text_file(script, "scalar kept = 5\nscalar broken = nowhere_defined\n"
                                      "printf \"not reached\\n\"\n"));
  ProgramRun run = run_cli({"-r", script}, "printf \"kept=%g\\n\", kept\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("nowhere_defined"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("kept=5\n"), std::string::npos) << run.out;
}
