// Benchmark of the VAR beside R: a five-variable VAR(4) with a constant on
// 10,000 seeded observations, by vemzo_VAR and by a hand-written lm per
// equation in R on the same CSV file; the median of three fits each and the
// ratio of the times (target: below 1). The machine may be shared: the
// load average is printed beside the figures.
// Usage: bench_var [scratch folder, default /tmp]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/strings.h>
#include <vemzo/var.h>

#include "bench/bench_util.h"

namespace {

using namespace vbench; // the benchmarks' shared helpers

constexpr int N = 10000, NV = 5, P = 4;

// A stable VAR(1) with correlated shocks: y_t = 0.5 y_{t-1} + 0.1 (sum of
// the others) + e_t.
vemzo::DatasetPtr make_data(unsigned seed) {
  vemzo::DatasetPtr d(create_new_dataset(NV + 1, N, 0));
  if (!d)
    return nullptr;
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::vector<double> y(NV, 0.0), e(NV);
  for (int j = 0; j < NV; j++)
    g_snprintf(d->series_names[j + 1], VNAMELEN, "y%d", j + 1);
  for (int t = 0; t < N; t++) {
    double c = nd(rng);
    for (int j = 0; j < NV; j++)
      e[j] = nd(rng) + 0.3 * c;
    double s = 0;
    for (int j = 0; j < NV; j++)
      s += y[j];
    for (int j = 0; j < NV; j++) {
      y[j] = 0.5 * y[j] + 0.1 * (s - y[j]) + e[j];
      d->values[j + 1][t] = y[j];
    }
  }
  return d;
}

std::string write_csv(const Dataset *d, const std::string &dir) {
  std::string path = dir + "/vemzo_bench_var.csv";
  return write_series_csv(d, path, 17) ? path : "";
}

// R: the lags built by hand, one lm per equation, its summary (standard
// errors), the residual covariance; median elapsed of three runs.
double time_r(const std::string &csv, std::string &note) {
  gchar *rscript = find_rscript();
  if (!rscript) {
    note = "Rscript is missing (Debian r-base-core)";
    return NAN;
  }
  std::string code =
      "d <- as.matrix(read.csv('" + csv +
      "')); p <- 4; n <- nrow(d); rows <- (p + 1):n; "
      "f <- function() { X <- do.call(cbind, lapply(1:ncol(d), function(i) "
      "sapply(1:p, function(l) d[rows - l, i]))); "
      "E <- sapply(1:ncol(d), function(i) { m <- lm(d[rows, i] ~ X); s <- summary(m); "
      "resid(m) }); crossprod(E) / length(rows) }; "
      "ts <- replicate(3, system.time(v <<- f())[['elapsed']]); cat(median(ts), '\\n')";
  double secs = NAN;
  if (!rscript_numbers(rscript, code.c_str(), {}, &secs, 1)) {
    note = "the R run failed";
    secs = NAN;
  }
  g_free(rscript);
  return secs;
}

} // namespace

int main(int argc, char **argv) {
  std::string dir;
  vemzo::DatasetPtr d = bench_start_with_data(argc, argv, &dir, [] { return make_data(20261227); });
  if (!d) {
    return 1;
  }
  int list[NV + 1] = {NV};
  for (int j = 0; j < NV; j++)
    list[j + 1] = j + 1;
  std::vector<double> secs;
  for (int rep = 0; rep < 3; rep++) {
    int err = 0;
    double t0 = now();
    VarSystem *v = vemzo_VAR(P, nullptr, list, d.get(), 0, nullptr, &err);
    secs.push_back(now() - t0);
    if (!v) {
      fprintf(stderr, "var failed: %s\n", vemzo_errmsg_get());
      return 1;
    }
    vemzo_var_free(v);
  }
  double tv = median3(secs);
  std::string note;
  double tr = time_r(write_csv(d.get(), dir), note);
  printf("VAR(%d), %d variables, %d observations (median of 3; load average %.2f)\n", P, NV, N,
         load_average());
  printf("  vemzo_VAR          %9.4f s\n", tv);
  if (std::isnan(tr))
    printf("  R lm per equation  (%s)\n", note.c_str());
  else
    printf("  R lm per equation  %9.4f s\n  ratio vemzo / R    %9.3f (target below 1)\n", tr,
           tv / tr);
  return 0;
}
