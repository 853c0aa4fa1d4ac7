// Values passed between vemzompi processes (scatter, reduce, broadcast,
// send and receive, of every kind of value), a bootstrap split across
// processes, hosts files, errors that end the job, and the mpi block of
// vemzocli.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/help.h>
#include <vemzo/textutil.h>

#include "tests/cli/mpi_helpers.h"

namespace {

std::string bootstrap_script() {
  return std::string(VEMZO_CLI_SCRIPTS) + "/../../../bench/mpi/bootstrap.inp";
}

// The lines of out that begin with prefix, in order.
std::vector<std::string> lines_with(const std::string &out, const std::string &prefix) {
  // Matching lines are copied into std::string, so the split array can be freed before returning.
  std::vector<std::string> found;
  gchar **lines = g_strsplit(out.c_str(), "\n", -1);
  for (gchar **p = lines; *p != nullptr; p++)
    if (g_str_has_prefix(*p, prefix.c_str()))
      found.push_back(*p);
  g_strfreev(lines);
  return found;
}

// vemzocli in batch mode on script, with the environment MPI jobs need (the
// mpi block starts mpiexec itself) and a time limit, so a hang fails.
ProgramRun run_cli_mpi_script(const std::string &script) {
  std::string dir = make_test_dir("mpiblock");
  std::string path = dir + "/block.inp";
  // EXPECT and not ASSERT, because gtest's fatal assertions return from the function without a
  // value and so need a void function.
  EXPECT_TRUE(write_text_file(path, script));
  std::vector<std::string> argv = mpi_env_prefix();
  // The environment entries come first and timeout wraps vemzocli itself; KILL cannot be caught,
  // so a stuck job ends after 120 seconds.
  argv.insert(argv.end(), {"timeout", "-s", "KILL", "120", cli_program(), "-b", path});
  return run_mpi_job(argv);
}

} // namespace

// Runs one script with four processes and with one, and checks both against sums worked out here
// without the library, then against each other.
TEST_F(CliMpi, ScatteredRowsReducedEqualTheOneProcessResult) {
  // independent sums of squares of the columns of X = (1..309)/10 by columns
  double expect[3] = {0, 0, 0};
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 103; i++) {
      // X is filled down its columns: row 0 of column 1 is (103 + 0 + 1) / 10 = 10.4, and the last
      // element is 309 / 10 = 30.9.
      double x = (j * 103 + i + 1) / 10.0;
      expect[j] += x * x;
    }
  std::vector<std::vector<double>> by_np[2];
  int nps[2] = {4, 1};
  for (int k = 0; k < 2; k++) {
    ProgramRun run = run_mpi(nps[k], {"-q", cli_script("mpi_scatter.inp")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // 103 = 4 * 25 + 3, so the first three ranks take one extra row each. These lines are looked
    // up one by one, as the ranks may print in any order.
    if (nps[k] == 4) {
      // 103 rows dealt as 26, 26, 26, 25; every rank learns the total
      for (int r = 0; r < 4; r++)
        EXPECT_NE(run.out.find("rank " + std::to_string(r) + " rows " + (r < 3 ? "26" : "25") +
                               " names b\n"),
                  std::string::npos)
            << run.out;
      EXPECT_EQ(tagged_rows(run.out, "total").size(), 4u) << run.out;
    }
    // at() throws on a row that is too short, which gtest reports as a failure instead of reading
    // past the end.
    for (const auto &row : tagged_rows(run.out, "total"))
      EXPECT_EQ(row.at(1), 103) << run.out;
    // Exactly one row is expected whatever the process count, so the reduced sums must be printed
    // by a single rank.
    std::vector<std::vector<double>> ss = tagged_rows(run.out, "ss");
    ASSERT_EQ(ss.size(), 1u) << run.out;
    // The tolerance is relative to the expected sum: adding the squares in another order or in
    // parts changes the rounding, so exact equality cannot be asked for.
    for (int j = 0; j < 3; j++)
      EXPECT_NEAR(ss[0].at(j), expect[j], 1e-12 * expect[j]) << "np " << nps[k];
    // 103 and 3 are the size of X. This compares whole vectors without a tolerance, so the last
    // value must be exactly 0.
    std::vector<std::vector<double>> st = tagged_rows(run.out, "stacked");
    ASSERT_EQ(st.size(), 1u) << run.out;
    EXPECT_EQ(st[0], (std::vector<double>{103, 3, 0})) << "the doubled rows come back in order";
    std::vector<std::vector<double>> back = tagged_rows(run.out, "back");
    ASSERT_EQ(back.size(), 1u) << run.out;
    EXPECT_EQ(back[0], (std::vector<double>{103, 3, 0})) << "the rows come back in order";
    EXPECT_NE(run.out.find("names=c\n"), std::string::npos) << "column names travel: " << run.out;
    by_np[k] = ss;
  }
  // by_np[0] is the four-process run and by_np[1] the single one. They must agree ten times more
  // closely with each other than with the sums computed above.
  for (int j = 0; j < 3; j++)
    EXPECT_NEAR(by_np[0][0][j], by_np[1][0][j], 1e-13 * expect[j]);
}

TEST_F(CliMpi, ValuesOfEveryKindTravel) {
  ProgramRun run = run_mpi(3, {"-q", cli_script("mpi_types.inp")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Each text is searched for anywhere in the output, since lines of different ranks may come in
  // any order. The numbers can be checked by hand: 1, 2 and 3 have maximum 3, minimum 1 and
  // product 6, and joining the pairs 1 10, 2 20 and 3 30 side by side gives 1 x 6.
  const char *want[] = {
      "rank 0 of 3\n",
      "m=1,2,3,4 names=v\n",
      "b.x=1.5 b.s=text b.m=6\n",
      "a=3 pqr s=hello\n",
      "back=1\n",
      "rank 0 cfg=7 seven\n",
      "rank 1 cfg=7 seven\n",
      "rank 2 cfg=7 seven\n",
      "rank 1 max=3 min=1 prod=6\n",
      "hcat=1 x 6: 1 10 2 20 3 30\n",
      "rank 0 acat=3 s0 s1 s2\n",
      "rank 2 acat=3 s0 s1 s2\n",
      "rank 2 done\n",
  };
  for (const char *w : want)
    EXPECT_NE(run.out.find(w), std::string::npos) << w << "in:\n" << run.out;
}

TEST_F(CliMpi, BootstrapSplitAcrossProcessesEqualsTheSerialRun) {
  // Both runs get the same arguments, so the process count is the only difference between them;
  // the 40 passed here is the number of draws the script must report.
  std::vector<std::string> args{"-q", "--scriptopt=40", bootstrap_script()};
  ProgramRun four = run_mpi(4, args);
  ProgramRun one = run_mpi(1, args);
  ASSERT_EQ(four.status, 0) << four.out << four.err;
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_NE(four.out.find("draws=40\n"), std::string::npos) << four.out;
  // each draw is seeded by its number: the same draws whatever the split
  for (const char *tag : {"ols=", "mean=", "sd=", "first="}) {
    // Comparing the lines as text asks for every printed digit to agree. The size check also makes
    // the [0] lookups further down valid, because it ends the test if a line is missing or printed
    // twice.
    std::vector<std::string> a = lines_with(four.out, tag), b = lines_with(one.out, tag);
    ASSERT_EQ(a.size(), 1u) << four.out;
    EXPECT_EQ(a, b) << tag;
  }
  // independent sense check: the data follow y = X {1, .5, -.5, 2, 0} + e,
  // e ~ N(0, 1), n = 10000, so OLS and the bootstrap mean sit within a few
  // hundredths of the truth and the bootstrap sd near 1/sqrt(n) = 0.01
  const double truth[5] = {1, 0.5, -0.5, 2, 0};
  std::vector<double> ols, mean, sd;
  std::string o = lines_with(four.out, "ols=")[0], m = lines_with(four.out, "mean=")[0],
              s = lines_with(four.out, "sd=")[0];
  double v[5];
  // sscanf returns how many numbers it converted. Anything but 5 ends the test here, since v would
  // otherwise hold unset values, or those of the line parsed before.
  ASSERT_EQ(sscanf(o.c_str(), "ols=%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
  ols.assign(v, v + 5);
  ASSERT_EQ(sscanf(m.c_str(), "mean=%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
  mean.assign(v, v + 5);
  ASSERT_EQ(sscanf(s.c_str(), "sd=%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
  sd.assign(v, v + 5);
  // With a standard error near 0.01, the 0.05 allowed for OLS is about five of them. The mean of
  // 40 draws strays from OLS by about 0.01 / sqrt(40) = 0.0016, so 0.01 leaves ample room, and the
  // sd may be off by roughly a factor of two either way.
  for (int j = 0; j < 5; j++) {
    EXPECT_NEAR(ols[j], truth[j], 0.05) << j;
    EXPECT_NEAR(mean[j], ols[j], 0.01) << j;
    EXPECT_GT(sd[j], 0.004) << j;
    EXPECT_LT(sd[j], 0.02) << j;
  }
}

TEST_F(CliMpi, HostsFileNamingTheLocalMachineTwice) {
  std::string dir = make_test_dir("mpihosts");
  std::string hosts = dir + "/hosts";
  ASSERT_TRUE(write_text_file(hosts, "localhost\nlocalhost\n"));
  // The last list holds options for mpiexec, kept apart from the arguments meant for vemzompi.
  ProgramRun run = run_mpi(2, {"-q", cli_script("mpi_scatter.inp")}, {"--hostfile", hosts});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Each of the two ranks prints the total, but only one prints the sums of squares.
  EXPECT_EQ(tagged_rows(run.out, "total").size(), 2u) << run.out;
  EXPECT_EQ(tagged_rows(run.out, "ss").size(), 1u) << run.out;
}

TEST_F(CliMpi, AnErrorOnOneProcessEndsTheWholeJob) {
  struct Case {
    const char *script;
    int np;
    const char *message;
    const char *before; // printed before the failure
  } cases[] = {
      // rank 1 fails while the others wait at the barrier
      {"mpi_rank_error.inp", 3, "vemzompi: error executing script: halting", "rank 1 before\n"},
      // sizes differ: refused on every process before any data move
      {"mpi_mismatch.inp", 2, "the processes hold values of different types or sizes", ""},
      // a job does not start another one
      {"mpi_nested_block.inp", 2, "mpi: an mpi block cannot run inside vemzompi", ""},
  };
  for (const Case &c : cases) {
    // The command is put together here with timeout around mpiexec, so that a job whose other
    // ranks keep waiting is killed and shows up by its status.
    std::vector<std::string> argv = mpi_env_prefix();
    argv.insert(argv.end(), {"timeout", "-s", "KILL", "120", find_mpiexec(), "-n",
                             std::to_string(c.np), mpi_program(), "-q", cli_script(c.script)});
    ProgramRun run = run_mpi_job(argv);
    EXPECT_NE(run.status, 0) << c.script << run.out;
    // A run killed by timeout -s KILL ends with 128 + 9 = 137. That is not 0 either, so the check
    // above would take a hung job for a properly failed one.
    EXPECT_NE(run.status, 137) << c.script << ": the job hung";
    // Both streams are searched, as the message may reach either of them.
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.script << run.err;
    EXPECT_NE(run.out.find(c.before), std::string::npos) << c.script << run.out;
    // No rank may get past the failing statement, including those that did not raise the error
    // themselves.
    EXPECT_EQ(run.out.find(" after"), std::string::npos) << c.script << run.out;
  }
}

// A plain TEST without the CliMpi fixture, since vemzocli is run directly and no MPI job is
// started.
TEST(CliMpiOutside, FunctionsRefuseToRunOutsideVemzompi) {
  ProgramRun run;
  ASSERT_TRUE(
      run_cli_script(cli_program(), "printf \"where %d %d\\n\", $mpirank, $mpisize\n", run));
  // Outside a job the rank reads -1 and the size 0, values no real process can have, so a script
  // can tell the two situations apart.
  EXPECT_EQ(tagged_rows(run.out, "where"), (std::vector<std::vector<double>>{{-1, 0}})) << run.out;
  struct Case {
    const char *script;
    const char *message;
  } cases[] = {
      {"mpisend(1, 0)\n", "mpisend: MPI is not available outside vemzompi"},
      {"scalar x = mpirecv(0)\n", "mpirecv: MPI is not available outside vemzompi"},
      {"mpibarrier()\n", "mpibarrier: MPI is not available outside vemzompi"},
      {"matrix m = {1}\nmpibcast(&m)\n", "mpibcast: MPI is not available outside vemzompi"},
      {"matrix m = {1}\nmatrix z = 2 * &m\n",
       "a reference (&name) is valid only as an argument of a function that takes one"},
  };
  // The printf added to each script must not be reached: the first error has to end the script
  // with a non-zero status, not merely print a message.
  for (const Case &c : cases) {
    ASSERT_TRUE(
        run_cli_script(cli_program(), std::string(c.script) + "printf \"after\\n\"\n", run));
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.script << run.out;
    EXPECT_EQ(run.out.find("after"), std::string::npos) << c.script << run.out;
    EXPECT_NE(run.status, 0) << c.script;
  }
}

TEST_F(CliMpi, BlockRunsInVemzocliWithTheDataAndFunctions) {
  ProgramRun run = run_cli_mpi_script("nulldata 20\n"
                                      "series x = index\n"
                                      "function scalar twice (scalar a)\n"
                                      "  return 2 * a\n"
                                      "end function\n"
                                      "mpi --np=2 --send-functions\n"
                                      "  printf \"blk %d %d %g %g\\n\", $mpirank, $mpisize, "
                                      "sum(x), twice(3)\n"
                                      "end mpi\n"
                                      "printf \"after block\\n\"\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::vector<double>> rows = tagged_rows(run.out, "blk");
  ASSERT_EQ(rows.size(), 2u) << run.out;
  // The two ranks may print in either order. Vectors sort by their first element, here the rank,
  // so rows[0] belongs to rank 0.
  std::sort(rows.begin(), rows.end());
  // Both ranks see the caller's data and function: sum(x) is 1 + 2 + ... + 20 = 210 and twice(3)
  // is 6.
  EXPECT_EQ(rows[0], (std::vector<double>{0, 2, 210, 6}));
  EXPECT_EQ(rows[1], (std::vector<double>{1, 2, 210, 6}));
  EXPECT_NE(run.out.find("after block"), std::string::npos) << run.out;

  // quiet: nothing shown; without --send-functions the function is unknown
  // to the ranks, and the job's failure is the block's error
  ProgramRun quiet = run_cli_mpi_script("mpi --np=2 --quiet\n"
                                        "  printf \"blk %d\\n\", $mpirank\n"
                                        "end mpi\n");
  // Status 0 is needed besides the missing rows, as a block that failed to start would show no
  // rows either.
  ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
  EXPECT_TRUE(tagged_rows(quiet.out, "blk").empty()) << quiet.out;

  ProgramRun bad = run_cli_mpi_script("function scalar twice (scalar a)\n"
                                      "  return 2 * a\n"
                                      "end function\n"
                                      "mpi --np=2\n"
                                      "  printf \"blk %g\\n\", twice(3)\n"
                                      "end mpi\n"
                                      "printf \"after block\\n\"\n");
  EXPECT_NE(bad.status, 0) << bad.out;
  EXPECT_NE(bad.out.find("mpi: the MPI job ended with status"), std::string::npos) << bad.out;
  // The failed block must stop the calling script as well, so the line after end mpi is not run.
  EXPECT_EQ(bad.out.find("after block"), std::string::npos) << bad.out;

  ProgramRun zero = run_cli_mpi_script("mpi --np=0\n"
                                       "  printf \"blk\\n\"\n"
                                       "end mpi\n");
  EXPECT_NE(zero.status, 0);
  EXPECT_NE(zero.out.find("mpi: --np needs a whole number of at least 1"), std::string::npos)
      << zero.out;

  // the block's private files are gone, after success and failure alike
  std::string dot = std::string(g_get_user_config_dir()) + "/vemzo";
  // Fatal on purpose: if the directory did not exist, the loop below would have nothing to look at
  // and would pass without checking anything.
  ASSERT_TRUE(g_file_test(dot.c_str(), G_FILE_TEST_IS_DIR)) << dot;
  // This comes after all four scripts, so it covers blocks that succeeded, one that failed in its
  // ranks and one refused for its process count.
  for (const std::string &name : listing(dot))
    EXPECT_FALSE(g_str_has_prefix(name.c_str(), "mpi-")) << name << " left in " << dot;
}

TEST_F(CliMpi, TheHelpExamplesOfTheMpiFunctionsRunInTwoProcesses) {
  int seen = 0;
  for (int i = 0; i < gen_func_count(); i++) {
    std::string f = gen_func_name(i);
    // rfind with position 0 can match only at the start of the name, so this is a prefix test that
    // does not scan the rest.
    if (f.rfind("mpi", 0) != 0)
      continue;
    int n = 0;
    char **ex = vemzo_help_examples(HELP_FUNCTIONS, f.c_str(), &n);
    for (int k = 0; k < n; k++) {
      std::string path = make_test_dir("mpihelp") + "/example.inp";
      // A failed write ends the test, while a failing example below is only recorded, so one run
      // reports all the broken examples.
      ASSERT_TRUE(write_text_file(path, std::string(ex[k]) + "\n"));
      // Two processes let an example that passes a value from one rank to another have a partner.
      ProgramRun run = run_mpi(2, {"-q", path});
      EXPECT_EQ(run.status, 0) << f << ":\n" << ex[k] << "\n" << run.out << run.err;
      seen++;
    }
    g_strfreev(ex);
  }
  // Without this the test would pass even if no function name matched or no help topic had an
  // example.
  EXPECT_GT(seen, 0) << "the MPI functions' help topics carry examples";
}
