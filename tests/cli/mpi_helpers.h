// Helpers of the tests that run vemzompi under mpiexec: finding mpiexec, the
// environment MPI jobs need on the test machine, and a run of n processes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <glib.h>

#include "tests/cli/cli_helpers.h"

inline std::string find_mpiexec() {
  gchar *p = g_find_program_in_path("mpiexec");
  std::string s = p != nullptr ? p : "";
  g_free(p);
  return s;
}

// "env" and the settings an MPI job needs here, to put before a command.
// hwloc's GL component, which OpenMPI loads, opens the X displays it finds;
// the window tests' displays come and go, so MPI is kept away from X. As
// root (CI) OpenMPI wants its explicit consent, and the test machine may
// have fewer cores than a test starts processes.
inline std::vector<std::string> mpi_env_prefix() {
  std::vector<std::string> argv{"env", "-u", "DISPLAY", "HWLOC_COMPONENTS=-gl",
                                "OMPI_MCA_rmaps_base_oversubscribe=1"};
  if (geteuid() == 0) {
    argv.push_back("OMPI_ALLOW_RUN_AS_ROOT=1");
    argv.push_back("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1");
  }
  return argv;
}

// One MPI job at a time across the parallel test processes while it lives:
// jobs started in the same instant on a loaded machine can fail to launch
// for reasons of OpenMPI's own, which is not what these tests are about.
struct MpiJobLock {
  int fd = open("/tmp/vemzo-test-mpi.lock", O_CREAT | O_RDWR, 0666);
  MpiJobLock() {
    if (fd >= 0)
      flock(fd, LOCK_EX);
  }
  ~MpiJobLock() {
    if (fd >= 0) {
      flock(fd, LOCK_UN);
      close(fd);
    }
  }
  MpiJobLock(const MpiJobLock &) = delete;
  MpiJobLock &operator=(const MpiJobLock &) = delete;
};

// Runs argv under the MPI job lock.
inline ProgramRun run_mpi_job(const std::vector<std::string> &argv) {
  ProgramRun run;
  MpiJobLock lock;
  run_program(argv, run);
  return run;
}

// Runs vemzompi with the arguments in n processes; mpiexec_args go to
// mpiexec before the program.
inline ProgramRun run_mpi(int n, const std::vector<std::string> &args,
                          const std::vector<std::string> &mpiexec_args = {}) {
  std::vector<std::string> argv = mpi_env_prefix();
  argv.push_back(find_mpiexec());
  argv.insert(argv.end(), mpiexec_args.begin(), mpiexec_args.end());
  argv.push_back("-n");
  argv.push_back(std::to_string(n));
  argv.push_back(mpi_program());
  argv.insert(argv.end(), args.begin(), args.end());
  return run_mpi_job(argv);
}

// The fixture of the MPI tests: mpiexec must be there.
class CliMpi : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(find_mpiexec().empty())
        << "mpiexec is missing (openmpi-bin, in tools/packages.txt, installs it)";
#if defined(__SANITIZE_ADDRESS__)
    // OpenMPI's plug-ins are unloaded before the leak check, so their
    // allocations cannot be told apart; the command loop these processes
    // share with vemzocli is leak-checked through vemzocli's own tests.
    const char *old = g_getenv("ASAN_OPTIONS");
    std::string opts =
        std::string(old != nullptr ? old : "") + (old != nullptr ? ":" : "") + "detect_leaks=0";
    g_setenv("ASAN_OPTIONS", opts.c_str(), TRUE);
#endif
  }
};
