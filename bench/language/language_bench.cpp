// Times tolmo scripts run by the executor beside the same work in R: a scalar
// loop, a series formula and many calls of a user function. Prints a table of
// seconds (the median of 3 runs) and our time over R's.
#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/exec.h>
#include <vemzo/handles.h>
#include <vemzo/libset.h>
#include <vemzo/libvemzo.h>
#include <vemzo/print.h>
#include <vemzo/uservar.h>

#include "bench/bench_util.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using vbench::median3;

struct Case {
  const char *name;
  const char *tolmo;
  const char *r; // R code whose elapsed time is printed by the harness below
};

const Case cases[] = {
    {"scalar loop, 1,000,000 iterations",
     "scalar x = 0\n"
     "loop 1000000\n"
     "  x = x + 1\n"
     "endloop\n",
     "x <- 0; for (i in 1:1000000) x <- x + 1"},
    {"series formula, 1,000,000 obs",
     "nulldata 1000000\n"
     "series y = normal()\n"
     "series z = 2*y^2 + log(abs(y)+1) - y(-1)\n",
     "y <- rnorm(1000000); z <- 2*y^2 + log(abs(y)+1) - c(NA, y[-length(y)])"},
    {"user function, 100,000 calls",
     "function scalar addsq(scalar a, scalar b)\n"
     "  scalar c = a + b*b\n"
     "  return c\n"
     "end function\n"
     "scalar s = 0\n"
     "loop i=1..100000\n"
     "  s = addsq(s, 0.5)\n"
     "endloop\n",
     "addsq <- function(a, b) { c <- a + b*b; c }; s <- 0; for (i in 1:100000) s <- addsq(s, 0.5)"},
};

// One timed run of a tolmo script from a file, in a fresh state and dataset.
double run_tolmo(const std::string &path, int *err) {
  vemzo::DatasetPtr dset(datainfo_new());
  CommandRecord cmd{};
  vemzo_cmd_init(&cmd);
  vemzo::PrintPtr prn(vemzo_print_new(VEMZO_PRINT_BUFFER, nullptr));
  std::string line(VEMZO_MAXLINE, '\0');
  ExecState state{};
  vemzo_exec_state_init(&state, EXEC_SCRIPT, line.data(), &cmd, nullptr, prn.get());
  auto t0 = std::chrono::steady_clock::now();
  *err = execute_script_file(path.c_str(), &state, dset.get());
  auto t1 = std::chrono::steady_clock::now();
  if (*err) {
    const char *b = vemzo_print_get_buffer(prn.get());
    std::fprintf(stderr, "script %s failed (%d): %s\n%s\n", path.c_str(), *err,
                 errmsg_get_with_default(*err), b ? b : "");
  }
  vemzo_exec_state_destroy(&state);
  prn.reset();
  vemzo_cmd_free(&cmd);
  dset.reset(); // before the variables go, as in a program's own end
  user_vars_clear();
  vemzo_functions_cleanup();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The median of 3 timings of R code, measured inside R (start-up left out);
// NaN when Rscript is missing or fails.
double run_r(const char *code) {
  std::string prog = std::string("t <- numeric(3); for (k in 1:3) t[k] <- system.time({") + code +
                     "})[['elapsed']]; cat(median(t), '\\n')";
  gchar *quoted = g_shell_quote(prog.c_str());
  std::string cmdline = std::string("Rscript --vanilla -e ") + quoted + " 2>/dev/null";
  g_free(quoted);
  FILE *p = popen(cmdline.c_str(), "r");
  if (p == nullptr)
    return NAN;
  double x = NAN;
  if (std::fscanf(p, "%lf", &x) != 1)
    x = NAN;
  // The exit status is not relied on: a child-signal setting of the process
  // may hide it; a number read back means R ran the code to its end.
  pclose(p);
  return x;
}

} // namespace

// Usage: bench_language [scratch folder]  (the table)
//        bench_language --script FILE       (one timed run of FILE, for profiling)
int main(int argc, char **argv) {
  const char *scratch = argc > 1 ? argv[1] : g_get_tmp_dir();
  if (libvemzo_init() != 0) {
    std::fprintf(stderr, "libvemzo_init failed\n");
    return 1;
  }
  libset_set_bool(LIBSET_ECHO_ON, 0);
  libset_set_bool(LIBSET_MESSAGES_ON, 0);
  if (argc > 2 && std::string(argv[1]) == "--script") {
    int err = 0;
    double t = run_tolmo(argv[2], &err);
    std::printf("%.3f s\n", t);
    libvemzo_cleanup();
    return err ? 1 : 0;
  }
  bool have_r = g_find_program_in_path("Rscript") != nullptr;
  int status = 0;
  std::printf("%-38s %10s %10s %8s\n", "case", "tolmo s", "R s", "ratio");
  int k = 0;
  for (const Case &c : cases) {
    std::string path = std::string(scratch) + "/vemzo-langbench-" + std::to_string(getpid()) + "-" +
                       std::to_string(k++) + ".inp";
    if (!vbench::bench_wrote(g_file_set_contents(path.c_str(), c.tolmo, -1, nullptr), path)) {
      return 1;
    }
    std::vector<double> t;
    int err = 0;
    for (int i = 0; i < 3 && !err; i++)
      t.push_back(run_tolmo(path, &err));
    g_unlink(path.c_str());
    if (err) {
      status = 1;
      continue;
    }
    double ours = median3(t);
    double r = have_r ? run_r(c.r) : NAN;
    if (std::isnan(r))
      std::printf("%-38s %10.3f %10s %8s\n", c.name, ours, "-", "-");
    else
      std::printf("%-38s %10.3f %10.3f %8.2f\n", c.name, ours, r, r > 0 ? ours / r : NAN);
    std::fflush(stdout);
  }
  libvemzo_cleanup();
  return status;
}
