// The mpi block runner called as the executor calls it: the MPI hosts file
// setting (and --local, which passes it by), and the settings and options
// it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include <vemzo/command.h>
#include <vemzo/corepaths.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/libvemzo.h>
#include <vemzo/mpiblock.h>
#include <vemzo/print.h>

#include "tests/cli/mpi_helpers.h"

namespace {

// The environment of mpi_env_prefix for this process, whose children the
// runner starts, and the built vemzompi on PATH.
void set_mpi_environment() {
  // These entries are put into this process's own environment, because the runner starts mpiexec
  // as a child and the child inherits whatever is set here.
  std::vector<std::string> env = mpi_env_prefix();
  g_unsetenv("DISPLAY");
  // The same list also heads a command line in the exchange tests, so an entry without '=' is
  // skipped. The split is at the first '=', so A=b=c sets A to b=c.
  for (const std::string &kv : env) {
    size_t eq = kv.find('=');
    if (eq != std::string::npos)
      g_setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), TRUE);
  }
  // The built directory goes in front, so its vemzompi is found before one installed elsewhere on
  // PATH.
  std::string path = std::string(VEMZO_TEST_BINDIR) + "/cli:" + g_getenv("PATH");
  g_setenv("PATH", path.c_str(), TRUE);
}

// What one run leaves behind: the runner's error code, all it printed, and the error message,
// which is filled only when err is not 0.
struct BlockRun {
  int err;
  std::string out;
  std::string msg;
};

// Runs lines as one mpi block with np processes. Only the process count is set here; a value for
// another option, such as 'T', must be stored by the caller beforehand, and its flag passed in
// opt.
BlockRun run_block(const std::vector<const char *> &lines, OptionFlags opt, int np) {
  set_optval_int(CMD_MPI, vemzo_opt('N'), np);
  PrintBuffer *prn = vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr);
  BlockRun r;
  {
    // The inner scope ends the lock's life as soon as the runner returns, before the results are
    // collected.
    MpiJobLock lock;
    r.err = vemzo_run_mpi_block(const_cast<const char **>(lines.data()), (int)lines.size(),
                                opt | vemzo_opt('N'), nullptr, prn);
  }
  r.out = vemzo_print_get_buffer(prn);
  // The message must be copied before vemzo_error_clear below, and the buffer's text before the
  // printer is destroyed.
  r.msg = r.err ? vemzo_errmsg_get() : "";
  vemzo_print_destroy(prn);
  vemzo_error_clear();
  return r;
}

} // namespace

class MpiBlock : public CliMpi {
protected:
  void SetUp() override {
    CliMpi::SetUp();
    libvemzo_init();
    set_mpi_environment();
  }
  // Both settings outlive a single test in this process, so a hosts file or mpiexec chosen by one
  // test would otherwise steer the next.
  void TearDown() override {
    vemzo_set_program_path("mpi_hosts", "");
    vemzo_set_program_path("mpiexec", "");
  }
};

TEST_F(MpiBlock, HostsFileSettingAndLocal) {
  std::string dir = make_test_dir("mpihosts");
  std::string hosts = dir + "/hosts";
  // Naming localhost twice gives mpiexec two places, enough for the two processes started below.
  ASSERT_TRUE(write_text_file(hosts, "localhost\nlocalhost\n"));
  ASSERT_EQ(vemzo_set_program_path("mpi_hosts", hosts.c_str()), 0);
  std::vector<const char *> lines{"printf \"blk %d %d\\n\", $mpirank, $mpisize"};
  BlockRun r = run_block(lines, 0, 2);
  ASSERT_EQ(r.err, 0) << r.msg << r.out;
  EXPECT_EQ(tagged_rows(r.out, "blk").size(), 2u) << r.out;

  // a hosts file that is not there stops the block, unless --local
  std::string gone = dir + "/no-such-hosts";
  ASSERT_EQ(vemzo_set_program_path("mpi_hosts", gone.c_str()), 0);
  r = run_block(lines, 0, 2);
  EXPECT_EQ(r.err, E_FOPEN);
  EXPECT_EQ(r.msg, "mpi: the MPI hosts file " + gone + " cannot be read");
  // The setting still names the missing file here, so success shows that --local keeps it from
  // being looked at.
  r = run_block(lines, vemzo_opt('L'), 2);
  ASSERT_EQ(r.err, 0) << r.msg << r.out;
  EXPECT_EQ(tagged_rows(r.out, "blk").size(), 2u) << r.out;
}

TEST_F(MpiBlock, SingleRankSharesOneSeedAndThreadsAreSet) {
  std::vector<const char *> lines{"matrix m = muniform(1, 1)", "printf \"draw %.15f\\n\", m[1]"};
  // The value stays stored through both passes of the loop, since run_block sets only the process
  // count.
  set_optval_int(CMD_MPI, vemzo_opt('T'), 2);
  for (OptionFlags single : {OptionFlags(0), vemzo_opt('S')}) {
    BlockRun r = run_block(lines, single | vemzo_opt('T'), 2);
    ASSERT_EQ(r.err, 0) << r.msg << r.out;
    // Each process prints one draw, giving two rows of one number. Only equality is tested, so it
    // does not matter which process printed first.
    std::vector<std::vector<double>> draws = tagged_rows(r.out, "draw");
    ASSERT_EQ(draws.size(), 2u) << r.out;
    if (single)
      EXPECT_EQ(draws[0], draws[1]) << "one seed for all with --single-rank";
    else
      EXPECT_NE(draws[0], draws[1]) << "a stream per process by default";
  }
}

// A stand-in mpiexec (the mpiexec setting) that records its arguments, the
// mode of the script it is handed and the script itself.
TEST_F(MpiBlock, ArgumentsHandedToMpiexec) {
  std::string dir = make_test_dir("fakempi");
  std::string fake = dir + "/mpiexec";
  ASSERT_TRUE(write_text_file(fake, "#!/bin/sh\n"
                                    "d=$(dirname \"$0\")\n"
                                    "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                                    "for a; do last=$a; done\n"
                                    "stat -c %a \"$last\" > \"$d/mode\"\n"
                                    "cp \"$last\" \"$d/script\"\n"));
  ASSERT_EQ(g_chmod(fake.c_str(), 0700), 0);
  std::string hosts = dir + "/hosts";
  ASSERT_TRUE(write_text_file(hosts, "localhost\n"));
  ASSERT_EQ(vemzo_set_program_path("mpiexec", fake.c_str()), 0);
  ASSERT_EQ(vemzo_set_program_path("mpi_hosts", hosts.c_str()), 0);
  set_optval_int(CMD_MPI, vemzo_opt('T'), 3);
  std::vector<const char *> lines{"printf \"x\\n\""};
  BlockRun r = run_block(lines, vemzo_opt('T') | vemzo_opt('S') | vemzo_opt('Q'), 5);
  ASSERT_EQ(r.err, 0) << r.msg << r.out;
  std::string args, mode, script;
  ASSERT_TRUE(read_text_file(dir + "/args", args));
  ASSERT_TRUE(read_text_file(dir + "/mode", mode));
  ASSERT_TRUE(read_text_file(dir + "/script", script));
  std::vector<std::string> argv;
  gchar **words = g_strsplit(args.c_str(), "\n", -1);
  for (gchar **p = words; *p != nullptr; p++)
    if (**p != '\0')
      argv.push_back(*p);
  g_strfreev(words);
  // Guards the indexing below, which reaches argv[8].
  ASSERT_GE(argv.size(), 9u) << args;
  std::vector<std::string> head(argv.begin(), argv.begin() + 8);
  // argv[6] stands on both sides and so matches itself here; the path to vemzompi depends on the
  // machine, and only its ending is checked next.
  EXPECT_EQ(head, (std::vector<std::string>{"--hostfile", hosts, "-n", "5", "-x",
                                            "OMP_NUM_THREADS=3", argv[6], "-q"}))
      << args;
  EXPECT_TRUE(g_str_has_suffix(argv[6].c_str(), "/vemzompi")) << argv[6];
  EXPECT_EQ(argv[8], "--single-rng") << args;
  EXPECT_EQ(mode, "600\n") << "the block's script is private";
  EXPECT_NE(script.find("printf \"x\\n\"\n"), std::string::npos) << script;
  // --local passes the hosts file by
  r = run_block(lines, vemzo_opt('L'), 2);
  ASSERT_EQ(r.err, 0) << r.msg;
  ASSERT_TRUE(read_text_file(dir + "/args", args));
  EXPECT_EQ(args.find("--hostfile"), std::string::npos) << args;
}

TEST_F(MpiBlock, RefusesWhatCannotRun) {
  std::vector<const char *> lines{"printf \"blk\\n\""};
  ASSERT_EQ(vemzo_set_program_path("mpiexec", "/nonexistent/mpiexec"), 0);
  BlockRun r = run_block(lines, 0, 2);
  EXPECT_EQ(r.err, E_NOPROG);
  EXPECT_NE(r.msg.find("/nonexistent/mpiexec (the mpiexec setting) cannot be run"),
            std::string::npos)
      << r.msg;
  // Takes the bad path away, so that the next refusal comes from the option check and not from the
  // program lookup.
  ASSERT_EQ(vemzo_set_program_path("mpiexec", ""), 0);
  // Drops any thread count an earlier test stored; with one left over, such as 3, the 'T' flag
  // would have a value and the block would not be refused.
  clear_option_values(CMD_MPI);
  r = run_block(lines, vemzo_opt('T'), 2); // --omp-threads without a value
  EXPECT_EQ(r.err, E_INVARG);
  EXPECT_EQ(r.msg, "mpi: --omp-threads needs a whole number of at least 1");
}
