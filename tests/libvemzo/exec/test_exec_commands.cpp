// Commands run by the executor: print, set, include, data commands through
// the dataset layer, the program callback, and commands not yet available.
#include "tests/libvemzo/exec/exec_fixture.h"

#include "tests/support/test_support.h"

#include <vemzo/distributions.h>

#include <cmath>
#include <vector>

// Each test hands script text to run(), which works on the fixture's state and dataset, then
// checks the return code, the printed text and the variables or series left behind. Runs within
// one test build on each other: data and series made by an earlier script are used by the later
// ones. Two tests add callbacks that see or veto commands, and the include tests write script
// files and start some of them directly. One test goes below run() and drives the parser, loop
// compiler and executor a line at a time through the shared line, cmd and state.
TEST_F(ExecTest, PrintValues) {
  ASSERT_EQ(run("scalar a = 2.5\nmatrix m = {1,2;3,4}\nstring s = \"text\"\nprint a m s\nprint "
                "\"lit\\n\"\n"),
            0)
      << out();
  std::string o = out();
  EXPECT_NE(o.find("a = 2.5"), std::string::npos) << o;
  EXPECT_NE(o.find("m (2 x 2)"), std::string::npos) << o;
  EXPECT_NE(o.find("text\n"), std::string::npos) << o;
  ASSERT_EQ(run("nulldata 3\nseries x = index * 2\nprint x\n"), 0) << out();
  EXPECT_NE(out().find("x:\n"), std::string::npos) << out();
  EXPECT_NE(out().find("6\n"), std::string::npos) << out();
}

TEST_F(ExecTest, SetCommands) {
  ASSERT_EQ(run("set echo on\nset messages off\nset halt_on_error off\n"), 0) << out();
  EXPECT_EQ(libset_get_bool(LIBSET_ECHO_ON), 1);
  EXPECT_EQ(libset_get_bool(LIBSET_HALT_ON_ERR), 0);
  EXPECT_EQ(vemzo_error_is_fatal(), 0);
  // The setting lives in the library, not in one script, so echo is switched off again before the
  // runs that follow.
  libset_set_bool(LIBSET_ECHO_ON, 0);
  EXPECT_EQ(run("set nosuchsetting 1\n"), E_INVARG);
  EXPECT_EQ(run("set echo maybe\n"), E_INVARG);
  // a seed makes draws reproducible
  ASSERT_EQ(run("nulldata 100\nset seed 123\nseries x = normal()\nscalar m1 = mean(x)\n"
                "set seed 123\nseries y = normal()\nscalar m2 = mean(y)\n"),
            0)
      << out();
  // Exact equality is intended: the same seed must give the same 100 draws, hence the same mean to
  // the last bit.
  EXPECT_EQ(scalar("m1"), scalar("m2"));
  EXPECT_LT(std::fabs(scalar("m1")), 0.5); // 5 standard errors of a mean of 100 draws
}

TEST_F(ExecTest, NulldataSeriesAndSummary) {
  ASSERT_EQ(run("nulldata 100\nset seed 7\nseries x = normal()\nseries k = index\nsummary k\n"), 0)
      << out();
  EXPECT_EQ(dset->obs_count, 100);
  // index 1..100: mean 50.5, median 50.5, min 1, max 100, n 100
  std::string o = out();
  EXPECT_NE(o.find("50.5"), std::string::npos) << o;
  EXPECT_NE(o.find("100"), std::string::npos) << o;
  EXPECT_EQ(run("nulldata 0\n"), E_UNSPEC);
  EXPECT_NE(out().find("Data series length count missing or invalid"), std::string::npos);
}

TEST_F(ExecTest, TransformationCommands) {
  ASSERT_EQ(run("nulldata 6\nseries x = index\nlogs x\nsquare x\ndiff x\nlags 2 ; x\nstdize x\n"
                "rename sq_x xsq\nsetinfo x --description=\"the index\"\n"),
            0)
      << out();
  int lx = current_series_index(dset, "l_x");
  int sq = current_series_index(dset, "xsq");
  int dx = current_series_index(dset, "d_x");
  int x2 = current_series_index(dset, "x_2");
  int sx = current_series_index(dset, "s_x");
  // A missing series gives -1, so these assertions stop the test before a bad index reaches
  // dset->values.
  ASSERT_GT(lx, 0);
  ASSERT_GT(sq, 0);
  ASSERT_GT(dx, 0);
  ASSERT_GT(x2, 0);
  ASSERT_GT(sx, 0);
  // Values are addressed as [series][observation] with observations from 0, so slot 3 holds x = 4.
  EXPECT_DOUBLE_EQ(dset->values[lx][3], std::log(4.0));
  EXPECT_EQ(dset->values[sq][5], 36);
  // The first observation has no predecessor to subtract, so its difference is missing.
  EXPECT_TRUE(std::isnan(dset->values[dx][0]));
  EXPECT_EQ(dset->values[dx][4], 1);
  // Slot 4 holds x = 5, and two observations earlier x was 3.
  EXPECT_EQ(dset->values[x2][4], 3);
  // standardised 1..6: mean 3.5, sd sqrt(3.5)
  EXPECT_NEAR(dset->values[sx][5], 2.5 / std::sqrt(3.5), 1e-12);
  EXPECT_STREQ(series_get_label(dset, current_series_index(dset, "x")), "the index");
  ASSERT_EQ(run("delete xsq\n"), 0) << out();
  EXPECT_EQ(current_series_index(dset, "xsq"), -1);
  // dummies for each value of g (1 2 1 2 3 3), all kept without options
  ASSERT_EQ(run("series g = {1,2,1,2,3,3}'\ndummify g\ngenr time\n"), 0) << out();
  int d3 = current_series_index(dset, "Dg_3");
  ASSERT_GT(current_series_index(dset, "Dg_1"), 0) << out();
  ASSERT_GT(d3, 0);
  // Slots 4 and 5 have g = 3 and count 1 each, while slot 0 has g = 1 and adds 0, so the sum is 2.
  EXPECT_EQ(dset->values[d3][4] + dset->values[d3][5] + dset->values[d3][0], 2);
  int tm = current_series_index(dset, "time");
  ASSERT_GT(tm, 0);
  EXPECT_EQ(dset->values[tm][5], 6);
}

TEST_F(ExecTest, SampleCommands) {
  ASSERT_EQ(run("nulldata 10\nseries x = index\nsmpl 3 7\nscalar n1 = $nobs\nsmpl --full\nscalar "
                "n2 = $nobs\n"
                "smpl x > 6 --restrict\nscalar n3 = $nobs\nsmpl --full\n"),
            0)
      << out();
  // Both ends of the range count: 3, 4, 5, 6, 7. The later restriction x > 6 keeps 7 to 10, which
  // makes n3 equal 4.
  EXPECT_EQ(scalar("n1"), 5);
  EXPECT_EQ(scalar("n2"), 10);
  EXPECT_EQ(scalar("n3"), 4);
}

TEST_F(ExecTest, StoreAndOpenRoundTrip) {
  std::string dir = make_test_dir("exec_store");
  std::string f = dir + "/d.csv";
  ASSERT_EQ(run("nulldata 5\nseries x = index * 3\nstore \"" + f + "\" x\n"), 0) << out();
  // The two-row dataset comes first so that five observations and the sum 3 + 6 + 9 + 12 + 15 = 45
  // can come only from the file.
  ASSERT_EQ(run("nulldata 2\nopen \"" + f + "\"\nscalar s = sum(x)\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 5);
  EXPECT_EQ(scalar("s"), 45);
  // a file that is not there leaves the data alone
  EXPECT_NE(run("open \"" + dir + "/missing.csv\"\n"), 0);
  EXPECT_EQ(dset->obs_count, 5);
}

namespace {
// Kept at file scope because the callback is a plain function that captures nothing; a test must
// clear it before use.
std::vector<int> seen;
int record_callback(ExecState *s, void *, int kind) {
  // Packs command and kind into one number, so a single vector comparison checks both along with
  // the order of calls.
  seen.push_back(s->cmd->ci * 100 + kind);
  return 0;
}
// A nonzero return before the data are replaced vetoes the replacement; other kinds pass.
int refuse_open(ExecState *, void *, int kind) {
  return kind == EXEC_CB_PRE_OPEN ? 1 : 0;
}
} // namespace

TEST_F(ExecTest, CallbackAfterCommands) {
  seen.clear();
  vemzo_exec_state_set_callback(&state, record_callback, 0);
  ASSERT_EQ(run("nulldata 4\nflush\nsmpl 2 3\n"), 0) << out();
  // nulldata reports twice, before the old data go and again after it has run; the other two
  // commands report once.
  std::vector<int> want = {CMD_NULLDATA * 100 + EXEC_CB_PRE_OPEN, CMD_NULLDATA * 100,
                           CMD_FLUSH * 100, CMD_SMPL * 100};
  EXPECT_EQ(seen, want);
  // a program may refuse the replacement of the data
  vemzo_exec_state_set_callback(&state, refuse_open, 0);
  // A veto is not an error: the script still returns 0 and the four observations stay.
  ASSERT_EQ(run("nulldata 9\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 4);
}

TEST_F(ExecTest, IncludeAndRun) {
  std::string dir = make_test_dir("exec_include");
  ASSERT_TRUE(write_text_file(dir + "/lib.inp",
                              "function scalar triple(scalar v)\n return 3 * v\nend function\n"));
  ASSERT_TRUE(write_text_file(dir + "/self.inp", "run self.inp\n"));
  ASSERT_EQ(run("include \"" + dir + "/lib.inp\"\nscalar t = triple(4)\n"), 0) << out();
  EXPECT_EQ(scalar("t"), 12);
  // Started directly instead of through run(), so that the outermost script is the very file that
  // gets repeated.
  EXPECT_NE(execute_script_file((dir + "/self.inp").c_str(), &state, dset), 0);
  EXPECT_NE(out().find("Infinite loop detected in script"), std::string::npos) << out();
  EXPECT_EQ(run("include \"" + dir + "/absent.inp\"\n"), E_FOPEN);
}

// Files that run each other from inside loops: a cycle stops with a message
// naming both files, and a chain of distinct files stops at the depth limit.
TEST_F(ExecTest, IncludeCyclesAndDepthStop) {
  std::string dir = make_test_dir("exec_include_cycle");
  ASSERT_TRUE(write_text_file(dir + "/a.inp", "loop 1\n  run b.inp\nendloop\n"));
  ASSERT_TRUE(write_text_file(dir + "/b.inp", "loop 1\n  run a.inp\nendloop\n"));
  EXPECT_NE(execute_script_file((dir + "/a.inp").c_str(), &state, dset), 0);
  EXPECT_NE(out().find(".inp is run again from "), std::string::npos) << out();

  // Files d0 to d19 each run the next one. No name repeats, so the cycle check cannot fire and
  // only the depth limit can stop the chain.
  for (int i = 0; i < 20; i++) {
    std::string body = "loop 1\n  run d" + std::to_string(i + 1) + ".inp\nendloop\n";
    ASSERT_TRUE(write_text_file(dir + "/d" + std::to_string(i) + ".inp", body));
  }
  ASSERT_TRUE(write_text_file(dir + "/d20.inp", "scalar deep = 1\n"));
  EXPECT_NE(execute_script_file((dir + "/d0.inp").c_str(), &state, dset), 0);
  EXPECT_NE(out().find("Scripts nested too deeply"), std::string::npos) << out();
  // The variable is set only in d20.inp, so its absence shows the chain stopped before the last
  // file ran.
  EXPECT_EQ(get_user_var_by_name("deep"), nullptr);
}

// A MIDAS term names a MIDAS list; a plain series is refused by name.
TEST_F(ExecTest, MidasTermNeedsAMidasList) {
  EXPECT_EQ(run("nulldata 5\nseries lo = normal()\nseries hi = lo + 1\n"
                "midasreg lo 0 ; mds(hi,1,2,0)\n"),
            E_UNKVAR);
  EXPECT_NE(out().find("midasreg: 'hi' is not a MIDAS list"), std::string::npos) << out();
}

TEST_F(ExecTest, LineByLineInterfaceForPrograms) {
  // what the command-line program does with each line
  auto feed = [&](const char *text) {
    // The parser takes its input from this shared buffer, so the text must be in place before any
    // of the calls below.
    g_strlcpy(line.data(), text, VEMZO_MAXLINE);
    // An open function is asked about first, since its lines, loop commands included, belong to
    // its body.
    if (vemzo_compiling_function())
      return vemzo_function_append_line(&state);
    if (vemzo_compiling_loop()) {
      int err = vemzo_loop_append_line(&state, dset);
      // True once the line just added completes the loop; until then lines are only stored.
      if (!err && vemzo_execute_loop())
        err = vemzo_loop_exec(&state, dset);
      return err;
    }
    int err = parse_command_line(&state, dset, nullptr);
    if (err)
      return err;
    // The opening loop line is parsed like any command, but then starts the compiler instead of
    // being executed.
    if (cmd.ci == CMD_LOOP)
      return vemzo_loop_append_line(&state, dset);
    return vemzo_cmd_exec(&state, dset);
  };
  ASSERT_EQ(feed("scalar s = 0"), 0);
  ASSERT_EQ(feed("loop i=1..4"), 0);
  EXPECT_EQ(vemzo_compiling_loop(), 1);
  ASSERT_EQ(feed("s = s + i"), 0);
  ASSERT_EQ(feed("endloop"), 0);
  EXPECT_EQ(vemzo_compiling_loop(), 0);
  // The stored body runs when endloop arrives: 1 + 2 + 3 + 4 = 10.
  EXPECT_EQ(scalar("s"), 10);
  ASSERT_EQ(feed("if 0"), 0);
  EXPECT_EQ(vemzo_if_state_true(), 0);
  // Inside a false block the line is skipped without a syntax error, yet endif must still be
  // recognised.
  ASSERT_EQ(feed("garbage !! here"), 0);
  ASSERT_EQ(feed("endif"), 0);
  EXPECT_EQ(vemzo_if_state_true(), 1);
  // The catch flag is read from cmd: with it the error is recorded but 0 is returned, without it
  // the code comes back to the caller.
  cmd.flags = CMD_FLAG_CATCH;
  EXPECT_EQ(process_command_error(&state, E_DATA), 0);
  EXPECT_EQ(get_vemzo_errno(), E_DATA);
  cmd.flags = 0;
  EXPECT_EQ(process_command_error(&state, E_DATA), E_DATA);
}

// --permanent with a range, or alone on the sample in force, shrinks the
// dataset to that sample; a dataset that is not sub-sampled says so.
TEST_F(ExecTest, PermanentSampleFromARange) {
  ASSERT_EQ(run("nulldata 10\nseries x = index\nsmpl 3 8 --permanent\nscalar x1 = x[1]\n"), 0)
      << out();
  EXPECT_EQ(dset->obs_count, 6);
  EXPECT_EQ(scalar("x1"), 3);
  // The range counts within the shrunken data, where x is 3 to 8, so observations 2 to 4 hold 4,
  // 5, 6.
  ASSERT_EQ(run("smpl 2 4\nsmpl --permanent\nscalar x1 = x[1]\n"), 0) << out();
  EXPECT_EQ(dset->obs_count, 3);
  EXPECT_EQ(scalar("x1"), 4);
  // The previous shrink made the sample the whole dataset, which leaves nothing to cut.
  EXPECT_NE(run("smpl --permanent\n"), 0);
  EXPECT_NE(out().find("not sub-sampled"), std::string::npos) << out();
}
