// Small helpers the benchmarks share: a steady clock, the median of repeated
// runs, the machine's load, a dataset written for R and where R's Rscript is.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/dataset.h>
#include <vemzo/libvemzo.h>

namespace vbench {

// Starts the core library; the scratch folder named by the benchmark's
// argument, /tmp without one.
inline std::string bench_start(int argc, char **argv) {
  libvemzo_init();
  return argc > 1 ? argv[1] : "/tmp";
}

// Starts the benchmark as bench_start does (the scratch folder in *scratch) and makes its data
// by make(): the data, or NULL after an "out of memory" message.
template <typename Make>
auto bench_start_with_data(int argc, char **argv, std::string *scratch, Make make)
    -> decltype(make()) {
  *scratch = bench_start(argc, argv);
  auto d = make();
  if (!d) {
    std::fprintf(stderr, "out of memory\n");
  }
  return d;
}

// ok, after saying on standard error that path cannot be written when it is false.
inline bool bench_wrote(bool ok, const std::string &path) {
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  return ok;
}

// Seconds on a steady clock.
inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The middle one of a few timings (v is not empty).
inline double median3(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The one-minute load average, NaN when it cannot be read.
inline double load_average() {
  double la[1] = {NAN};
  return getloadavg(la, 1) == 1 ? la[0] : NAN;
}

// Writes every series of d but the constant, named in a header line, to a
// CSV file at path, the values with digits significant digits. False when
// the file cannot be written.
inline bool write_series_csv(const Dataset *d, const std::string &path, int digits) {
  FILE *fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr) {
    return false;
  }
  for (int v = 1; v < d->series_count; v++) {
    std::fprintf(fp, "%s%c", d->series_names[v], v + 1 < d->series_count ? ',' : '\n');
  }
  for (int t = 0; t < d->obs_count; t++) {
    for (int v = 1; v < d->series_count; v++) {
      std::fprintf(fp, "%.*g%c", digits, d->values[v][t], v + 1 < d->series_count ? ',' : '\n');
    }
  }
  return std::fclose(fp) == 0;
}

// The path of Rscript (g_free it), or NULL when it is not on PATH or
// VEMZO_BENCH_NO_R is set.
inline gchar *find_rscript() {
  return std::getenv("VEMZO_BENCH_NO_R") ? nullptr : g_find_program_in_path("Rscript");
}

// Runs rscript -e prog with args after it. True with R's standard output in
// *out when R ran and exited with status 0 (its standard error is dropped).
inline bool run_rscript(const char *rscript, const char *prog,
                        std::initializer_list<const char *> args, std::string *out) {
  std::vector<const char *> argv = {rscript, "-e", prog};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  gchar *text = nullptr;
  gint status = 0;
  bool ok =
      g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                   nullptr, nullptr, &text, nullptr, &status, nullptr) &&
      g_spawn_check_wait_status(status, nullptr) && text != nullptr;
  if (ok) {
    *out = text;
  }
  g_free(text);
  return ok;
}

// Runs R as run_rscript does and reads the first count numbers of its output
// into v. False, with v untouched past what was read, when R fails or prints
// fewer numbers.
inline bool rscript_numbers(const char *rscript, const char *prog,
                            std::initializer_list<const char *> args, double *v, int count) {
  std::string out;
  if (!run_rscript(rscript, prog, args, &out)) {
    return false;
  }
  const char *p = out.c_str();
  for (int i = 0; i < count; i++) {
    char *end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) {
      return false;
    }
    v[i] = x;
    p = end;
  }
  return true;
}

} // namespace vbench
