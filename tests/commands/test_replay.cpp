// A command log run as a script by the built vemzocli does what the commands
// did when they were typed: same printed output, same files written (hostile
// file names included), long lines wrapped and quoted text kept whole.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>
#include <unistd.h>

#include "commands/cmdstack.h"
#include "commands/library.h"
#include "tests/commands/series_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Output of a batch run after the line that names the script, without
// comment lines (the log's header lines are comments).
std::string run_script(const std::string &dir, const std::string &script) {
  ProgramRun run;
  std::vector<std::string> argv{VEMZO_CLI_PROGRAM, "-b", script};
  char *old = g_get_current_dir();
  EXPECT_EQ(chdir(dir.c_str()), 0);
  EXPECT_TRUE(run_program(argv, run));
  EXPECT_EQ(chdir(old), 0);
  g_free(old);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::string mark = "\n " + script + "\n";
  size_t p = run.out.find(mark);
  std::string out = p == std::string::npos ? run.out : run.out.substr(p + mark.size());
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) != 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// Every regular file in dir with its content.
std::map<std::string, std::string> files_in(const std::string &dir) {
  std::map<std::string, std::string> out;
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  const char *name;
  while (d != nullptr && (name = g_dir_read_name(d)) != nullptr) {
    std::string text;
    if (read_text_file(dir + "/" + name, text)) {
      out[name] = text;
    }
  }
  if (d != nullptr) {
    g_dir_close(d);
  }
  return out;
}

TEST(CommandLogReplay, LogRunAsScriptDoesWhatTheCommandsDid) {
  ASSERT_EQ(library_command_init(), 0);
  free_command_stack();
  SeriesFixture series;

  std::string script; // the commands as the user ran them, one per line
  auto typed = [&](const std::string &line) {
    script += line + "\n";
    add_command_to_stack(line.c_str(), 0);
  };
  // A command built by the GUI: parsed, then recorded in canonical form.
  auto built = [&](const std::string &line) {
    ASSERT_EQ(lib_command_strcpy(line.c_str()), 0);
    ASSERT_EQ(parse_lib_command(), 0) << line;
    script += line + "\n";
    real_record_lib_command(0);
  };
  auto store_as = [&](const std::string &name, const std::string &list) {
    std::string q;
    ASSERT_TRUE(quote_command_text(name.c_str(), &q)) << name;
    built("store " + q + " " + list + " --csv");
  };

  typed("nulldata 6");
  typed("series x = index");
  typed("series y = 2 * x + 1 + 0 * x + 0 * x + 0 * x + 0 * x + 0 * x + 0 * x + 0 * x + 0 * x");
  typed(
      "series w = x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+"
      "x+x+x+x+x+x+x+x+x+x");
  typed("string s = \"a   long   text with   runs of blanks that goes past the seventy-fourth "
        "column\"");
  typed("printf \"%s|\\n\", s");
  typed("string t = \"he said \\\"hi   there\\\" and went on talking well beyond the width of one "
        "line\"");
  typed("printf \"%s|\\n\", t");
  typed("# a comment line that is rather long and would run on past the width of the log if it "
        "were wrapped");
  typed("print x y w");
  built("ols y 0 x --quiet");
  store_as("the \"best\" data.csv", "x y");
  store_as("semi;colon --gzipped.csv", "x");
  store_as("back\\slash.csv", "y");
  store_as("Ünïcödé データ.csv", "x y w");
  store_as("a name with    many   blanks that makes the whole store line longer than the log "
           "width.csv",
           "x y w");
  add_command_to_stack("quit", 0); // never logged: a replay would stop there

  int err = 0;
  char *log = get_logfile_content(&err);
  ASSERT_NE(log, nullptr);
  std::string logtext = log;
  g_free(log);
  // The log really did wrap lines, so the run below checks the joins.
  EXPECT_NE(logtext.find(" \\\n  "), std::string::npos) << logtext;

  std::string dir_a = make_test_dir("typed");
  std::string dir_b = make_test_dir("replayed");
  ASSERT_TRUE(write_text_file(dir_a + "/commands.inp", script));
  ASSERT_TRUE(write_text_file(dir_b + "/log.inp", logtext));
  std::string out_a = run_script(dir_a, dir_a + "/commands.inp");
  std::string out_b = run_script(dir_b, dir_b + "/log.inp");
  EXPECT_EQ(out_b, out_a) << "log:\n" << logtext;
  EXPECT_NE(out_a.find("a   long   text with   runs of blanks"), std::string::npos) << out_a;
  EXPECT_NE(out_a.find("he said \"hi   there\" and"), std::string::npos) << out_a;

  auto fa = files_in(dir_a), fb = files_in(dir_b);
  fa.erase("commands.inp");
  fb.erase("log.inp");
  EXPECT_EQ(fa.size(), 5u);
  EXPECT_EQ(fb, fa);
  EXPECT_EQ(fa.count("the \"best\" data.csv"), 1u);
  EXPECT_EQ(fa.count("back\\slash.csv"), 1u);
  EXPECT_EQ(fa.count("Ünïcödé データ.csv"), 1u);

  free_command_stack();
  library_command_free();
}

} // namespace
