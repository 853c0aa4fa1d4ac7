// vemzocli in batch mode: scripts with known output, the options and their
// clashes, exit statuses, nested scripts and their limit, start-up files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "tests/cli/cli_helpers.h"

namespace {

// A failed read is recorded with EXPECT_TRUE because the ASSERT macros return without a value and
// cannot be used in a function that returns a string. The test carries on, and the failure message
// names the path.
std::string read_or_fail(const std::string &path) {
  std::string text;
  EXPECT_TRUE(read_text_file(path, text)) << path;
  return text;
}

} // namespace

// The expected outputs were written by hand: mean of 1..10 is 5.5, the sum of
// their squares 10*11*21/6 = 385, their sample s.d. sqrt(82.5/9) = 3.027650,
// 1+...+100 = 5050, 5! = 120, 10! = 3628800.
TEST(CliBatch, ScriptsGiveTheirKnownOutput) {
  const char *const names[] = {"basic", "functions"};
  for (const char *name : names) {
    std::string script = cli_script(std::string(name) + ".inp");
    ProgramRun run = run_cli({"-b", script});
    EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
    // rfind with position 0 only tries a match at the very start, so this is a prefix test; find
    // would also accept the word further down.
    EXPECT_EQ(run.out.rfind("vemzocli ", 0), 0u) << run.out;
    std::string expected = read_or_fail(cli_script(std::string(name) + ".out"));
    // The remaining output is compared whole, so a changed blank or line end in the .out file
    // fails the test too.
    EXPECT_EQ(after_script_line(run.out, script), expected) << name;
  }
}

TEST(CliBatch, EndsWithDoneOrTerminatedOnError) {
  std::string dir = make_test_dir("done");
  std::string good = dir + "/good.inp";
  std::string bad = dir + "/bad.inp";
  ASSERT_TRUE(write_text_file(good, "scalar a = 1\n"));
  // Three steps around one error: the first line must still print, the second uses an undefined
  // symbol, and the third must not run.
  ASSERT_TRUE(
      write_text_file(bad, "printf \"first\\n\"\nscalar a = b_missing\nprintf \"never\\n\"\n"));

  ProgramRun ok = run_cli({"-b", good});
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.out.find("Done\n"), std::string::npos) << ok.out;

  ProgramRun fail = run_cli({"-b", bad});
  EXPECT_EQ(fail.status, 1);
  EXPECT_NE(fail.out.find("first\n"), std::string::npos);
  EXPECT_EQ(fail.out.find("never"), std::string::npos) << fail.out;
  EXPECT_NE(fail.out.find("b_missing"), std::string::npos) << "the message names the symbol";
  EXPECT_NE(fail.out.find("Terminated on error\n"), std::string::npos) << fail.out;
}

// A batch run keeps no command log, so quit --delete-log cannot do what it
// says: it is refused by name rather than passed as done.
TEST(CliBatch, QuitDeleteLogIsRefusedInBatch) {
  std::string dir = make_test_dir("quitlog");
  std::string script = dir + "/q.inp";
  ASSERT_TRUE(write_text_file(script, "scalar a = 1\nquit --delete-log\n"));
  ProgramRun run = run_cli({"-b", script});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // Status 1 alone could come from some other error, so the wording of the refusal is checked as
  // well.
  EXPECT_NE(run.out.find("quit --delete-log: only an interactive session keeps a command log"),
            std::string::npos)
      << run.out;
}

TEST(CliBatch, ErrorInNestedScriptHaltsTheRun) {
  std::string script = cli_script("error_nested.inp");
  ProgramRun run = run_cli({"-b", script});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("outer start\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("child start\n"), std::string::npos) << run.out;
  // No "child end" means the error stops the inner script at once; no "outer end" means the script
  // that ran it is not resumed either.
  EXPECT_EQ(run.out.find("child end"), std::string::npos);
  EXPECT_EQ(run.out.find("outer end"), std::string::npos);
  EXPECT_NE(run.err.find("vemzocli: error executing script: halting\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("> scalar z = no_such_name + 1\n"), std::string::npos) << run.err;
}

// One command line and what it must give. Both texts are looked for anywhere in their stream, so
// further output does not fail a row, and an empty text matches any output, leaving that stream
// unchecked.
struct StatusCase {
  std::vector<std::string> args;
  int status;
  const char *in_out; // text expected on standard output ("" for none)
  const char *in_err; // text expected on standard error
};

TEST(CliBatch, OptionsClashesAndExitStatus) {
  std::string script = cli_script("scriptopt.inp");
  // Nothing in this test writes a script into the directory, so the failure comes from the file
  // being absent.
  std::string missing = make_test_dir("missing") + "/no_such_script.inp";
  // The long name has 604 characters, beyond the 255 bytes that common file systems allow for one
  // name, so the system's own error text is expected on standard error. A bad option after -h
  // still gives status 1, so help does not cut the checking of arguments short. For --scriptopt,
  // abc runs as 0 while nan is refused.
  const StatusCase cases[] = {
      {{"--bogus"}, 1, "Options:", "Bad option: --bogus\n"},
      {{"-z", script}, 1, "Options:", "Bad option: -z\n"},
      {{"-b"}, 1, "No filename given\n", ""},
      {{"-b", "-r", script}, 1, "Options:", ""},
      {{"-t", "-r", script}, 1, "Options:", ""},
      {{"-x", "-m", script}, 1, "Options:", ""},
      {{"-m", "-i", script}, 1, "Options:", ""},
      {{"-b", missing}, 1, "Error reading", ""},
      {{"-b", "/tmp/" + std::string(600, 'n') + ".inp"}, 1, "", "File name too long"},
      {{"-h"}, 0, "-b or --batch     Process a command script and exit.\n", ""},
      {{"-h", "--bogus-later"}, 1, "Options:", "Bad option"},
      {{"--batchfile", script, "--scriptopt=2.5"}, 0, "scriptopt=2.5\n", ""},
      {{"-b", "-i", script, "--scriptopt=3"}, 0, "scriptopt=3\n", ""},
      {{"-b", "-c", "-n", "-e", "-q", script, "--scriptopt=-1.25"}, 0, "scriptopt=-1.25\n", ""},
      {{"-b", script, "--scriptopt=abc"}, 0, "scriptopt=0\n", ""},
      {{"-b", script, "--scriptopt=nan"}, 1, "scriptopt", ""},
      // the package step comes after the script, and fails here: no spec
      // file lies beside the script
      {{"-m", script, "--scriptopt=1"}, 1, "scriptopt=1\n", ""},
  };
  for (const StatusCase &c : cases) {
    ProgramRun run = run_cli(c.args);
    // The rows have no names, so the joined arguments tell which one failed; EXPECT lets the later
    // rows run after a failure.
    std::string label;
    for (const auto &a : c.args)
      label += a + " ";
    EXPECT_EQ(run.status, c.status) << label << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.in_out), std::string::npos) << label << "\n" << run.out;
    EXPECT_NE(run.err.find(c.in_err), std::string::npos) << label << "\n" << run.err;
  }
}

TEST(CliBatch, ToolModeAndQuietBanner) {
  std::string script = cli_script("scriptopt.inp");
  ProgramRun tool = run_cli({"-t", script, "--scriptopt=4"});
  EXPECT_EQ(tool.status, 0);
  EXPECT_EQ(tool.out.find("vemzocli "), std::string::npos) << "no banner in tool mode";
  EXPECT_NE(tool.out.find("scriptopt=4\n"), std::string::npos);

  // Quiet mode still prints the banner line but leaves out the "Current session" text; the two
  // checks tell it apart from tool mode, which has no banner.
  ProgramRun quiet = run_cli({"-b", "-q", script});
  EXPECT_EQ(quiet.out.rfind("vemzocli ", 0), 0u);
  EXPECT_EQ(quiet.out.find("Current session"), std::string::npos) << quiet.out;
}

TEST(CliBatch, ScriptFromStandardInput) {
  // The name "-" stands for standard input, which the helper fills from its second argument. The
  // end of that input must end the run like the end of a script file, with "Done" and status 0;
  // 2^10 gives the 1024.
  ProgramRun run = run_cli({"-b", "-"}, "set echo off\nscalar q = 2^10\nprintf \"q=%g\\n\", q\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("q=1024\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Done\n"), std::string::npos) << run.out;
}

TEST(CliBatch, BrokenLoopAndOverlongLine) {
  ProgramRun loop = run_cli({"-b", cli_script("unclosed_loop.inp")});
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.out.find("Broken syntax in"), std::string::npos) << loop.out;
  EXPECT_NE(loop.out.find("unmatched loop/endloop"), std::string::npos) << loop.out;

  std::string dir = make_test_dir("long");
  // The same file serves both runs, so the second write has to replace the first. With the two
  // bytes of "# ", the sizes are 2 + 131069 = 131071, which is refused, and 2 + 131068 = 131070,
  // which passes, so the pair fixes the limit to the byte.
  std::string path = dir + "/long.inp";
  // exactly 131071 bytes and no line end: the buffer fills without one
  ASSERT_TRUE(write_text_file(path, "# " + std::string(131069, 'x')));
  ProgramRun lng = run_cli({"-b", path});
  EXPECT_EQ(lng.status, 1) << lng.out;
  // The output shown on failure is cut to 400 characters, as the line under test is over 131000
  // bytes long.
  EXPECT_NE(lng.out.find("exceeded"), std::string::npos) << lng.out.substr(0, 400);

  // one byte shorter is an ordinary comment line
  ASSERT_TRUE(write_text_file(path, "# " + std::string(131068, 'x')));
  EXPECT_EQ(run_cli({"-b", path}).status, 0);
}

TEST(CliBatch, ScriptRunningItselfIsRefused) {
  std::string dir = make_test_dir("self");
  std::string path = dir + "/self.inp";
  // The script is started by its full path but names itself without a directory, so both forms
  // have to be recognised as the same file.
  ASSERT_TRUE(write_text_file(path, "run self.inp\n"));
  ProgramRun run = run_cli({"-b", path});
  EXPECT_EQ(run.status, 1);
  // A count of exactly one shows that the first attempt is refused and the script is not entered
  // again.
  EXPECT_EQ(count_of(run.out, "Infinite loop detected in script\n"), 1) << run.out;
}

// Nine script streams may be open at once (one read, eight suspended); a
// tenth level is refused and the script that asked for it goes on.
TEST(CliBatch, NestingPastTheLimitIsRefusedAndOuterScriptsResume) {
  std::string dir = make_test_dir("nest");
  // Writes a chain in which level i prints "enter i", runs level i+1 with the given command words,
  // then prints "leave i"; level 11 ends it. A second call overwrites the files with other words.
  // A failed ASSERT in here leaves only the lambda, not the test.
  auto write_levels = [&](const char *runword) {
    for (int i = 1; i <= 10; i++) {
      std::string text = "set echo off\nprintf \"enter " + std::to_string(i) + "\\n\"\n" + runword +
                         " level" + std::to_string(i + 1) + ".inp\nprintf \"leave " +
                         std::to_string(i) + "\\n\"\n";
      ASSERT_TRUE(write_text_file(dir + "/level" + std::to_string(i) + ".inp", text));
    }
    ASSERT_TRUE(write_text_file(dir + "/level11.inp", "printf \"deepest\\n\"\n"));
  };

  // Levels 1 to 9 take up the nine streams, so the request for level 10 fails inside level 9.
  // There catch absorbs the error: "enter 9" is printed, "enter 10" is not, and the exit status
  // stays 0.
  write_levels("catch run");
  ProgramRun caught = run_cli({"-b", dir + "/level1.inp"});
  EXPECT_EQ(caught.status, 0) << caught.out << caught.err;
  EXPECT_NE(caught.out.find("Scripts are nested too deeply"), std::string::npos) << caught.out;
  EXPECT_NE(caught.out.find("enter 9\n"), std::string::npos);
  EXPECT_EQ(caught.out.find("enter 10"), std::string::npos);
  EXPECT_EQ(caught.out.find("deepest"), std::string::npos);
  // every outer level comes back, innermost first
  std::string leaves;
  for (int i = 9; i >= 1; i--)
    leaves += "leave " + std::to_string(i) + "\n";
  std::string out_leaves;
  // Collects each "leave N" line with its line end, in order of appearance, so one comparison
  // checks both order and number. The search would also match an echoed printf command, which is
  // why the scripts turn echo off.
  for (size_t p = caught.out.find("leave "); p != std::string::npos;
       p = caught.out.find("leave ", p + 1)) {
    out_leaves += caught.out.substr(p, caught.out.find('\n', p) - p + 1);
  }
  EXPECT_EQ(out_leaves, leaves);

  // The same chain without catch: the refusal in level 9 now ends all the levels, so not even
  // level 9 prints its "leave" line.
  write_levels("run");
  ProgramRun halted = run_cli({"-b", dir + "/level1.inp"});
  EXPECT_EQ(halted.status, 1);
  EXPECT_NE(halted.out.find("Scripts are nested too deeply"), std::string::npos);
  EXPECT_EQ(halted.out.find("leave"), std::string::npos) << "the error halts the run";
  EXPECT_NE(halted.err.find("error executing script: halting"), std::string::npos);
}

TEST(CliBatch, CatchKeepsTheScriptGoing) {
  std::string dir = make_test_dir("catch");
  std::string path = dir + "/catch.inp";
  // Two kinds of failure are caught, an undefined symbol and a script that does not exist. Each is
  // followed by a printf that shows the script went on, and neither may affect the exit status.
  ASSERT_TRUE(write_text_file(path, "set echo off\ncatch scalar a = undefined_thing\n"
                                    "printf \"still here\\n\"\ncatch run " +
                                        dir +
                                        "/absent.inp\n"
                                        "printf \"and here\\n\"\n"));
  ProgramRun run = run_cli({"-b", path});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("still here\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("and here\n"), std::string::npos) << run.out;
}

// An argument for -i, and whether the command built from it must carry --local.
struct InstallCase {
  std::string arg;
  bool local;
};

// -i names a package on the server, or a package file by its path.
TEST(CliBatch, InstallOptionTellsPathsFromNames) {
  std::string dir = make_test_dir("pkgs");
  ASSERT_TRUE(write_text_file(dir + "/here.vpk", "<?xml version=\"1.0\"?>\n"));
  // The bare name here.vpk counts as a file only if it is found from the working directory, which
  // the child process inherits.
  ASSERT_TRUE(g_chdir(dir.c_str()) == 0);
  // An existing file is local, and so is a name with a slash, even though sub/other is not created
  // here. The .vpk ending alone is not enough, as absent.vpk shows, and the colon in C:pkg does
  // not make it a path.
  const InstallCase cases[] = {
      {"somepkg", false},        {"here.vpk", true},  {"absent.vpk", false},
      {dir + "/here.vpk", true}, {"sub/other", true}, {"C:pkg", false},
  };
  for (const InstallCase &c : cases) {
    ProgramRun run = run_cli({"-i", c.arg});
    // The line end is part of the match: "? pkg install somepkg" must be followed directly by a
    // newline, so an unwanted --local fails the check.
    std::string want = "? pkg install " + c.arg + (c.local ? " --local\n" : "\n");
    EXPECT_NE(run.out.find(want), std::string::npos) << c.arg << "\n" << run.out;
    // installing is the library's pkg command, which this build cannot run yet
    EXPECT_EQ(run.status, 1) << run.out;
  }
  // CLI_DEBUG reports the program's choices on standard error
  g_setenv("CLI_DEBUG", "1", TRUE);
  ProgramRun dbg = run_cli({"-i", "somepkg"});
  // Cleared before the last run, which must show that the message stays away without the variable.
  g_unsetenv("CLI_DEBUG");
  EXPECT_NE(dbg.err.find("vemzocli: package step: pkg install somepkg"), std::string::npos)
      << dbg.err;
  EXPECT_EQ(run_cli({"-i", "somepkg"}).err.find("package step"), std::string::npos);
}

// A data file named without options is opened before the prompt; a file the
// program cannot read is refused, never reported as opened.
TEST(CliBatch, DataFileArgument) {
  std::string dir = make_test_dir("data");
  std::string csv = dir + "/d.csv";
  ASSERT_TRUE(write_text_file(csv, "a,b\n1,2\n3,4\n5,6\n"));
  // The standard input plays the user at the prompt, and its end closes the session with status 0.
  // Column a holds 1, 3 and 5, so its mean is 3; the listing counts 3 variables for the file's two
  // columns.
  ProgramRun ok = run_cli({csv}, "set echo off\nprintf \"meana=%g\\n\", mean(a)\n");
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("Listing 3 variables"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("meana=3\n"), std::string::npos) << ok.out;

  std::string session_log;
  ASSERT_TRUE(read_text_file(test_home_dir() + "/vemzo/session.inp", session_log));
  // The file named on the command line is logged as an ordinary open command with its path.
  EXPECT_NE(session_log.find("open " + csv + "\n"), std::string::npos) << session_log;

  std::string pkg = dir + "/p.vpk";
  ASSERT_TRUE(write_text_file(pkg, "<?xml version=\"1.0\"?>\n<vemzo-functions/>\n"));
  // Three reasons to refuse: a function package is not data, the csv does not exist, and x.bin
  // exists but is no readable data file. These are only names, so x.bin can be written afterwards,
  // before the loop.
  const std::string refused[] = {pkg, dir + "/nothing_here.csv", dir + "/x.bin"};
  ASSERT_TRUE(write_text_file(dir + "/x.bin", "binary"));
  for (const std::string &f : refused) {
    ProgramRun run = run_cli({f}, "quit\n");
    EXPECT_EQ(run.status, 1) << f;
    EXPECT_NE((run.out + run.err).find(f), std::string::npos) << "the message names the file";
    EXPECT_EQ(run.out.find("Listing"), std::string::npos) << run.out;
  }
}

// A script's store and open meet a FIFO and a read-only file as a user
// would: a clear error each time, nothing replaced, nothing waited for.
TEST(CliBatch, StoreAndOpenUseRegularFilesOnly) {
  std::string dir = make_test_dir("nodes");
  std::string fifo = dir + "/pipe.csv";
  // No process holds the other end of the pipe, so a plain blocking open would wait for ever and
  // the test would hang rather than fail.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string locked = dir + "/locked.vmd";
  ASSERT_TRUE(write_text_file(locked, "mine\n"));
  // Mode 0444 denies writing to the owner too, but not to root, so the "Permission denied" row
  // needs an ordinary user.
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"store \"" + fifo + "\"", "not a regular file"},
      {"store \"" + locked + "\"", "Permission denied"},
      {"open \"" + fifo + "\" --quiet", "not a regular file"},
  };
  for (const Case &c : cases) {
    std::string script = dir + "/s.inp";
    // The small dataset gives the store rows something to write; the script is rewritten for each
    // row.
    ASSERT_TRUE(write_text_file(script, "nulldata 4\nseries x = index\n" + c.line + "\n"));
    ProgramRun run = run_cli({"-b", script});
    EXPECT_EQ(run.status, 1) << c.line << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.line << "\n"
                                                                      << run.out << run.err;
  }
  // The error message is not enough: a store that wrote a new file and renamed it over the old one
  // needs write permission only on the directory, so it could replace both the pipe and the
  // read-only file. Hence the type of the one and the contents of the other are checked.
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::string text;
  ASSERT_TRUE(read_text_file(locked, text));
  EXPECT_EQ(text, "mine\n");
}
