// vemzompi: runs one tolmo script in every process of an MPI job; the banner
// and "Done" come from rank 0, and an error anywhere aborts the whole job.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <libintl.h>
#include <malloc.h>
#include <mpi.h>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/distributions.h>
#include <vemzo/exec.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/mpi.h>
#include <vemzo/uservar.h>

#include "cli/cli_core.h"
#include "cli/mpi_ops.h"

// Every process joins the MPI job, parses the same kind of command line, registers the message
// operations with the core library and then opens its own session. The script named runs first and
// the main loop follows, with settings passed through the shared cli structure. Once MPI has
// started, failures go through mpi_exit, which takes down the whole job, while a normal run cleans
// up its session and then finalizes MPI.
#define _(s) gettext(s)

namespace {

// Each option has a bit of its own so that mode can hold several: -q with -e gives 0x600.
enum MpiMode { OPT_HELP = 0x2, OPT_VERSION = 0x4, OPT_QUIET = 0x200, OPT_ENGLISH = 0x400 };

constexpr size_t KEY_MAX = 40;

// Output is flushed first because MPI_Abort may kill the process without emptying the stdio
// buffers. MPI must already be initialised.
[[noreturn]] void mpi_exit(void) {
  fflush(stdout);
  fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  exit(1);
}

void noalloc(void) {
  fputs("Out of memory!\n", stderr);
  mpi_exit();
}

void logo(void) {
  printf("vemzompi %s\n", VEMZO_VERSION);
}

// Does not return: a nonzero err aborts the job, while zero finalizes MPI and exits with status 0.
// The argument checks in main rely on this.
void usage(int err) {
  logo();
  fputs(_("This program should be run under mpiexec, and requires the name of a\n"
          "script file as argument.\n"),
        stdout);
  fputs(_("Options:\n"
          " -h or --help        Print this info and exit.\n"
          " -v or --version     Print version info and exit.\n"
          " -q or --quiet       Don't print logo on start-up.\n"
          " -e or --english     Force use of English rather than translation.\n"
          " -s or --single-rng  Use a single RNG, not one per process.\n"),
        stdout);
  fputs(" --scriptopt=<value> sets a scalar value, accessible to a script\n"
        " under the name \"scriptopt\"\n\n",
        stdout);
  fflush(stdout);
  if (err)
    mpi_exit();
  MPI_Finalize();
  exit(0);
}

} // namespace

int main(int argc, char **argv) {
  // Parallel scripts repeat one computation on large temporaries (a
  // bootstrap's resampled data): glibc would map and unmap each one, a page
  // fault per page every time, until some free happens to raise its
  // threshold. Keep blocks below 256 MB in the heap and give memory back
  // only past 512 MB free at its top.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // a version query needs no MPI job
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-v") == 0 || strcmp(argv[i], "--version") == 0) {
      bool help = false;
      // Help wins over version wherever the two stand, so the whole command line is searched
      // before the early return.
      for (int j = 1; j < argc; j++)
        help = help || strcmp(argv[j], "-h") == 0 || strcmp(argv[j], "--help") == 0;
      if (!help) {
        logo();
        return 0;
      }
    }
  }
  // MPI may remove arguments of its own from argc and argv, so the options are parsed after this
  // call.
  MPI_Init(&argc, &argv);
  int rank = 0;
  int np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  // By default an MPI error would end the job inside the failing call; this makes the calls return
  // codes that the operations can pass on.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);

  setlocale(LC_ALL, "");
  // Must follow the LC_ALL call, which would otherwise replace it with the user's numeric locale.
  setlocale(LC_NUMERIC, "C");
  g_setenv("LC_NUMERIC", "", TRUE);
  textdomain("vemzo");

  Dataset *dataset = datainfo_new();
  if (dataset == nullptr)
    noalloc();

  int mode = 0;
  int one_per_process = 1;
  // NAN stands for "not given"; the isfinite test further down then creates no variable.
  double scriptopt = NAN;
  std::string key;
  // Kept apart from key because "--key=" with nothing after it still defines mykey, as an empty
  // string.
  bool have_key = false;
  char fname[512] = "";

  if (argc < 2)
    usage(1);
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (strcmp(a, "-e") == 0 || strncmp(a, "--english", 9) == 0) {
      mode |= OPT_ENGLISH;
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      mode |= OPT_HELP;
    } else if (strcmp(a, "-v") == 0 || strcmp(a, "--version") == 0) {
      mode |= OPT_VERSION;
    } else if (strcmp(a, "-q") == 0 || strcmp(a, "--quiet") == 0) {
      mode |= OPT_QUIET;
    } else if (strcmp(a, "-s") == 0 || strcmp(a, "--single-rng") == 0) {
      one_per_process = 0;
    } else if (strncmp(a, "--scriptopt=", 12) == 0) {
      // atof reads a decimal point here thanks to the C numeric locale, and text that is not a
      // number gives 0.
      scriptopt = atof(a + 12);
    } else if (strncmp(a, "--key=", 6) == 0) {
      const char *k = a + 6;
      // The key ends at the first blank or tab and is then cut to KEY_MAX characters, so "ab cd"
      // gives "ab".
      size_t n = strcspn(k, " \t");
      if (n > KEY_MAX)
        n = KEY_MAX;
      key.assign(k, n);
      have_key = true;
    } else if (a[0] == '-') {
      if (rank == 0)
        fprintf(stderr, "Bad option: %s\n", a);
      usage(1);
    } else if (fname[0] == '\0') {
      if (strlen(a) >= sizeof fname) {
        // a cut name could name another file: refuse it
        if (rank == 0)
          fprintf(stderr, "File name too long: %s\n", a);
        mpi_exit();
      }
      // The first plain argument is the script, at most 511 characters long; once fname is filled,
      // later plain arguments are ignored.
      g_strlcpy(fname, a, sizeof fname);
    }
  }
  // Tested after the loop, so a bad option anywhere is reported even when help was asked for.
  if (mode & OPT_HELP)
    usage(0);
  if (mode & OPT_VERSION) {
    logo();
    MPI_Finalize();
    return 0;
  }
  if (fname[0] == '\0')
    usage(1);

  if (mode & OPT_ENGLISH)
    setlocale(LC_MESSAGES, "C");
  vemzo_mpi_register(cli_mpi_ops());
  if (libvemzo_mpi_init(rank, np, one_per_process) != 0) {
    fputs("Couldn't initialize the MPI sub-system\n", stderr);
    mpi_exit();
  }

  if (rank == 0 && !(mode & OPT_QUIET)) {
    logo();
    cli_session_time();
    fflush(stdout);
  }

  CliSession cs;
  if (!cli_session_open_output(cs))
    noalloc();
  if (!cli_session_start_exec(cs))
    noalloc();
  ExecState &state = cs.state;
  PrintBuffer *prn = cs.prn;
  if (std::isfinite(scriptopt))
    vemzo_scalar_add("scriptopt", scriptopt);
  if (have_key)
    user_var_add_or_replace("mykey", TYPE_STRING, g_strdup(key.c_str()));

  cli.mpi = 1;
  cli.batch = 1;
  cli.rank = rank;
  cli.quiet = (mode & OPT_QUIET) ? 1 : 0;
  cli.progname = "vemzompi";
  cli.runit = 0;

  int err = cli_run_first_script(cs, dataset, fname, true, nullptr);
  // An error stops the job here only when there is no open input left; otherwise the main loop
  // runs and its result replaces err.
  if (err && cli.fb == nullptr)
    mpi_exit();

  int halted = 0;
  err = cli_main_loop(&state, dataset, &halted);
  // One failing process must end them all, since the others could wait forever in a collective
  // call it never joins.
  if (halted || err)
    mpi_exit();
  err = vemzo_if_state_check(0);
  if (err) {
    errmsg(err, prn);
    mpi_exit();
  }

  vemzo_print_flush(prn);
  cli_session_cleanup(cs, dataset);
  // Comes after the session cleanup because almost no MPI call is allowed once MPI is finalized.
  MPI_Finalize();
  return 0;
}
