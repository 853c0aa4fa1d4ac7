// Data-file benchmark: writes a 1,000,000 x 10 dataset as CSV, .vmd and .vmdb,
// reads each back in a fresh child process (time and peak memory), and reads
// the same CSV with R's read.csv and data.table::fread when Rscript is there.
// The reads the targets compare (our CSV and .vmdb reads, fread) take the
// best of three runs each, alike for both sides, as one run on a loaded
// machine can lose its threads to other programs for a while.
// Then wide CSV files and uncompressed .vmd files of several shapes, at two
// sizes each, whose time per MB must stay flat: reading is linear.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "vemzo/csvfile.h"
#include "vemzo/dataset.h"
#include "vemzo/errors.h"
#include "vemzo/handles.h"
#include "vemzo/libvemzo.h"
#include "vemzo/vmdfile.h"

#include "bench/bench_util.h"
#include "libvemzo/dataset/series_store.h"

extern char **environ;

namespace {

using vbench::find_rscript;
using vbench::load_average;
using vbench::now;

constexpr int NROWS = 1000000;
constexpr int BEST_OF = 3; // runs of each read a target compares
constexpr int NCOLS = 10;
const double VALUES_MB = NROWS * static_cast<double>(NCOLS) * sizeof(double) / 1e6;

long vm_hwm_kb() {
  FILE *fp = fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (fp != nullptr && fgets(line, sizeof line, fp)) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      kb = atol(line + 6);
    }
  }
  if (fp != nullptr) {
    fclose(fp);
  }
  return kb;
}

// Child mode: read one file, print "seconds rows cols hwm_before_kb hwm_after_kb mapped"
// (mapped 1 when the first series' values lie in pages mapped from the file).
// The peak is the child's own: the rusage of a child started by
// posix_spawn also counts the parent's peak, which it shared until exec.
int child_read(const char *kind, const char *path) {
  libvemzo_init();
  long before = vm_hwm_kb();
  double t0 = now();
  int err = 0;
  vemzo::DatasetPtr d(strcmp(kind, "csv") == 0 ? csv_read_dataset(path, nullptr, 0, nullptr, &err)
                                               : vemzo_read_native(path, 0, nullptr, &err));
  double t1 = now();
  if (d == nullptr) {
    fprintf(stderr, "read %s failed (%d): %s\n", path, err, vemzo_errmsg_get());
    return 1;
  }
  bool mapped = d->series_count > 1 && series_values_mapped(d->values[1]);
  printf("%.6f %d %d %ld %ld %d\n", t1 - t0, d->obs_count, d->series_count - 1, before, vm_hwm_kb(),
         mapped ? 1 : 0);
  return 0;
}

// "; best of N" for a figure taken from N > 1 runs.
std::string best_of_note(int runs) {
  return runs > 1 ? "; best of " + std::to_string(runs) : "";
}

struct RunResult {
  bool ok = false;
  std::string out;
  long maxrss_kb = 0;
};

// Runs argv as a child, capturing its standard output and peak memory.
RunResult run_child(const std::vector<std::string> &args) {
  RunResult r;
  int fds[2];
  if (pipe(fds) != 0) {
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char *> argv;
  for (const auto &a : args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) == pid) {
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.maxrss_kb = ru.ru_maxrss;
  }
  return r;
}

double file_mb(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

struct Row {
  std::string what;
  double seconds = NAN;
  double peak_mb = NAN;
  std::string note;
};

void print_rows(const std::vector<Row> &rows) {
  printf("\n%-34s %10s %14s  %s\n", "operation", "time (s)", "peak RSS (MB)", "notes");
  printf("%-34s %10s %14s  %s\n", "---------", "--------", "-------------", "-----");
  for (const auto &r : rows) {
    char t[32], m[32];
    if (std::isnan(r.seconds)) {
      snprintf(t, sizeof t, "-");
    } else {
      snprintf(t, sizeof t, "%.3f", r.seconds);
    }
    if (std::isnan(r.peak_mb)) {
      snprintf(m, sizeof m, "-");
    } else {
      snprintf(m, sizeof m, "%.1f", r.peak_mb);
    }
    printf("%-34s %10s %14s  %s\n", r.what.c_str(), t, m, r.note.c_str());
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--read") == 0) {
    return child_read(argv[2], argv[3]);
  }
  const char *dir = argc > 1 ? argv[1] : "/tmp";
  std::string base = std::string(dir) + "/bench1e6x10";
  std::string csv = base + ".csv", vmd = base + ".vmd", vmdb = base + ".vmdb";
  libvemzo_init();

  printf("vemzo data-file benchmark: %d observations x %d series (%.0f MB of values)\n", NROWS,
         NCOLS, VALUES_MB);
  printf("load average at start: %.2f; the CSV, .vmdb and fread reads: best of %d runs each\n",
         load_average(), BEST_OF);
  vemzo::DatasetPtr d(create_new_dataset(NCOLS + 1, NROWS, 0));
  std::mt19937_64 rng(20260101);
  std::normal_distribution<double> nd(0.0, 100.0);
  for (int v = 1; v <= NCOLS; v++) {
    char name[16];
    snprintf(name, sizeof name, "x%d", v);
    dataset_rename_series(d.get(), v, name);
    for (int t = 0; t < NROWS; t++) {
      d->values[v][t] = nd(rng);
    }
  }
  std::vector<Row> rows;
  auto timed_write = [&](const char *what, const std::string &path, auto fn) {
    double t0 = now();
    int err = fn();
    double t1 = now();
    Row r{what, t1 - t0, NAN, ""};
    if (err) {
      r.note = std::string("failed: ") + vemzo_errmsg_get();
      r.seconds = NAN;
    } else {
      char note[64];
      snprintf(note, sizeof note, "file %.1f MB", file_mb(path));
      r.note = note;
    }
    rows.push_back(r);
    return err == 0;
  };
  bool have_csv = timed_write("write CSV", csv, [&] {
    CsvWriteSettings s;
    csv_write_settings_default(&s);
    s.delimiter = ',';
    s.decpoint = '.';
    return write_csv_file(csv.c_str(), nullptr, d.get(), &s);
  });
  bool have_vmd = timed_write("write .vmd (gzip level 1)", vmd, [&] {
    return vemzo_write_vmd(vmd.c_str(), nullptr, d.get(), vemzo_opt('Z'), 1);
  });
  bool have_vmdb = timed_write("write .vmdb (stored)", vmdb, [&] {
    return vemzo_write_vmdb(vmdb.c_str(), nullptr, d.get(), 0, 0);
  });
  d.reset(); // the values are not needed while the files are read back

  char self[4096];
  ssize_t sl = readlink("/proc/self/exe", self, sizeof self - 1);
  self[sl > 0 ? sl : 0] = '\0';
  double csv_secs = NAN, vmdb_secs = NAN, readcsv_secs = NAN, fread_secs = NAN;
  double worst_peak = 0;
  // Reads path in a child; fills the row's time and peak and gives the
  // size read and the memory in use before reading.
  int mapped = 0; // of the last read
  auto read_in_child = [&](const char *kind, const std::string &path, Row &row, int &n, int &k,
                           double &before) {
    RunResult r = run_child({self, "--read", kind, path});
    double secs = 0, peak = 0;
    if (!r.ok || sscanf(r.out.c_str(), "%lf %d %d %lf %lf %d", &secs, &n, &k, &before, &peak,
                        &mapped) != 6) {
      row.note = "failed";
      return false;
    }
    row.seconds = secs;
    row.peak_mb = peak / 1024.0;
    return true;
  };
  // The best of runs reads (each in a fresh child); the peak is the worst run's.
  auto timed_read = [&](const char *what, const char *kind, const std::string &path, int runs) {
    Row row{what, NAN, NAN, ""};
    double before = 0;
    int n = 0, k = 0;
    bool ok = true;
    double best = INFINITY, peak = 0;
    for (int i = 0; i < runs && ok; i++) {
      ok = read_in_child(kind, path, row, n, k, before);
      best = std::min(best, row.seconds);
      peak = std::max(peak, row.peak_mb);
    }
    if (ok) {
      row.seconds = best;
      row.peak_mb = peak;
      char note[160];
      snprintf(note, sizeof note, "%d x %d; %.1f MB before reading; %.2fx the values%s%s", n, k,
               before / 1024.0, row.peak_mb / VALUES_MB,
               mapped ? " (columns mapped from the file)" : "", best_of_note(runs).c_str());
      row.note = note;
      worst_peak = std::max(worst_peak, row.peak_mb);
    } else {
      row.seconds = row.peak_mb = NAN;
    }
    rows.push_back(row);
    return row.seconds;
  };
  if (have_csv) {
    csv_secs = timed_read("read CSV (vemzo)", "csv", csv, BEST_OF);
  }
  if (have_vmd) {
    timed_read("read .vmd (vemzo)", "native", vmd, 1);
  }
  if (have_vmdb) {
    vmdb_secs = timed_read("read .vmdb (vemzo)", "native", vmdb, BEST_OF);
  }

  // Reads path (then removed) in a child, noting the time per MB.
  auto per_mb_read = [&](const char *what, const char *kind, const std::string &path) {
    double mb = file_mb(path);
    Row row{what, NAN, NAN, ""};
    double before = 0;
    int n = 0, k = 0;
    if (read_in_child(kind, path, row, n, k, before)) {
      char note[128];
      snprintf(note, sizeof note, "%d x %d; file %.1f MB; %.3f s per MB", n, k, mb,
               row.seconds / mb);
      row.note = note;
    }
    rows.push_back(row);
    unlink(path.c_str());
  };

  // Wide files: doubling the size must about double the time.
  struct Wide {
    const char *what;
    int cols;
    int rows; // 0: one line without a header
  };
  const Wide wides[] = {{"read CSV, one line, 327,500 columns", 327500, 0},
                        {"read CSV, one line, 655,000 columns", 655000, 0},
                        {"read CSV, 50,000 columns x 10 rows", 50000, 10},
                        {"read CSV, 100,000 columns x 10 rows", 100000, 10}};
  for (const auto &w : wides) {
    std::string path = base + "-wide.csv";
    FILE *fp = fopen(path.c_str(), "w");
    if (fp == nullptr) {
      continue;
    }
    if (w.rows > 0) {
      for (int j = 0; j < w.cols; j++) {
        fprintf(fp, "%sc%d", j ? "," : "", j);
      }
      fputc('\n', fp);
    }
    for (int i = 0; i < std::max(1, w.rows); i++) {
      for (int j = 0; j < w.cols; j++) {
        fprintf(fp, "%s%d.25", j ? "," : "", (i * 7919 + j) % 1000);
      }
      fputc('\n', fp);
    }
    fclose(fp);
    per_mb_read(w.what, "csv", path);
  }

  // The XML format, uncompressed: tall files (read as a stream) and wide
  // ones (one long line a row, parsed whole) at two sizes each, whose time
  // per MB must stay flat too.
  struct Shape {
    const char *what;
    int series, obs;
    bool text; // series 1 holds a distinct text per observation
  };
  const Shape shapes[] = {{"read .vmd, 10 series x 250,000", 10, 250000, false},
                          {"read .vmd, 10 series x 500,000", 10, 500000, false},
                          {"read .vmd, 100 series x 50,000", 100, 50000, false},
                          {"read .vmd, 100 series x 100,000", 100, 100000, false},
                          {"read .vmd, 20,000 series x 50", 20000, 50, false},
                          {"read .vmd, 40,000 series x 50", 40000, 50, false},
                          {"read .vmd, 200,000 distinct texts", 2, 200000, true},
                          {"read .vmd, 400,000 distinct texts", 2, 400000, true}};
  for (const auto &sh : shapes) {
    std::string path = base + "-shape.vmd";
    vemzo::DatasetPtr w(create_new_dataset(sh.series + 1, sh.obs, 0));
    for (int v = 1; v <= sh.series; v++) {
      char name[16];
      snprintf(name, sizeof name, "v%d", v);
      dataset_rename_series(w.get(), v, name);
      for (int t = 0; t < sh.obs; t++) {
        w->values[v][t] = nd(rng);
      }
    }
    if (sh.text) {
      std::vector<std::string> texts(static_cast<size_t>(sh.obs));
      std::vector<const char *> ptrs;
      for (int t = 0; t < sh.obs; t++) {
        texts[static_cast<size_t>(t)] = "text" + std::to_string(t);
        ptrs.push_back(texts[static_cast<size_t>(t)].c_str());
      }
      series_set_string_vals_from_obs(w.get(), 1, ptrs.data());
    }
    int werr = vemzo_write_vmd(path.c_str(), nullptr, w.get(), 0, 0);
    w.reset();
    if (werr != 0) {
      rows.push_back({sh.what, NAN, NAN, "write failed"});
      continue;
    }
    per_mb_read(sh.what, "native", path);
  }

  gchar *rscript = find_rscript();
  if (rscript == nullptr) {
    rows.push_back({"R read.csv / fread", NAN, NAN,
                    "Rscript is missing (Debian r-base-core, "
                    "r-cran-data.table)"});
  } else if (have_csv) {
    const char *prog =
        "a <- commandArgs(TRUE); "
        "if (a[2] == 'fread') { suppressMessages(library(data.table)); "
        "t <- system.time(d <- fread(a[1])) } else { t <- system.time(d <- read.csv(a[1])) }; "
        "cat(t[['elapsed']], nrow(d), ncol(d), '\\n')";
    for (const char *how : {"read.csv", "fread"}) {
      // fread is timed as our CSV read is; read.csv, a minute a run, once.
      const bool is_fread = strcmp(how, "fread") == 0;
      const int runs = is_fread ? BEST_OF : 1;
      std::string what = std::string("read CSV (R ") + how + ")";
      Row row{what, NAN, NAN, ""};
      int n = 0, k = 0;
      for (int i = 0; i < runs; i++) {
        RunResult r = run_child({rscript, "-e", prog, csv, how});
        double secs = 0;
        if (!(r.ok && sscanf(r.out.c_str(), "%lf %d %d", &secs, &n, &k) == 3)) {
          row.seconds = NAN;
          break;
        }
        row.seconds = i == 0 ? secs : std::min(row.seconds, secs);
        row.peak_mb = std::isnan(row.peak_mb) ? r.maxrss_kb / 1024.0
                                              : std::max(row.peak_mb, r.maxrss_kb / 1024.0);
      }
      if (!std::isnan(row.seconds)) {
        row.note =
            std::to_string(n) + " x " + std::to_string(k) + "; R's own peak" + best_of_note(runs);
      } else {
        row.peak_mb = NAN;
        row.note = "failed (data.table missing?)";
      }
      (is_fread ? fread_secs : readcsv_secs) = row.seconds;
      rows.push_back(row);
    }
  }
  g_free(rscript);
  print_rows(rows);

  printf("\nload average at end: %.2f\n", load_average());
  printf("\ntargets\n");
  auto verdict = [](bool ok) { return ok ? "met" : "NOT MET"; };
  if (!std::isnan(readcsv_secs) && !std::isnan(csv_secs)) {
    printf("  CSV read >= 3x faster than read.csv: %.1fx  %s\n", readcsv_secs / csv_secs,
           verdict(readcsv_secs / csv_secs >= 3));
  }
  if (!std::isnan(fread_secs) && !std::isnan(csv_secs)) {
    printf("  CSV read <= 0.5x fread's time:       %.2fx fread's time  %s\n", csv_secs / fread_secs,
           verdict(csv_secs <= 0.5 * fread_secs));
  }
  if (!std::isnan(vmdb_secs) && !std::isnan(csv_secs)) {
    printf("  .vmdb read <= 0.2x our CSV read:     %.2fx the CSV read's time  %s\n",
           vmdb_secs / csv_secs, verdict(vmdb_secs <= 0.2 * csv_secs));
  }
  printf("  peak memory of any read <= 1.5 x %.0f MB: worst %.1f MB (%.2fx)  %s\n", VALUES_MB,
         worst_peak, worst_peak / VALUES_MB, verdict(worst_peak <= 1.5 * VALUES_MB));
  if (getenv("VEMZO_BENCH_KEEP") == nullptr) { // keep the files for profiling
    for (const std::string &p : {csv, vmd, vmdb}) {
      unlink(p.c_str());
    }
  }
  return 0;
}
