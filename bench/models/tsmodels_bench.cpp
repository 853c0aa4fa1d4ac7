// Benchmark of the time-series estimators beside R: ARIMA(1,1,1) by exact
// ML on 10,000 observations against stats::arima (method "ML"), and
// GARCH(1,1) on 10,000 against tseries::garch, seeded data written to CSV
// for R; the median of three fits each and the ratio of the times. R's GARCH
// log-likelihood leaves out the first observation (its fit conditions on it).
// Usage: bench_tsmodels [scratch folder, default /tmp]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>

#include "libvemzo/models/arima.h"
#include "libvemzo/models/garch.h"

#include "bench/bench_util.h"

namespace {

using namespace vbench; // the benchmarks' shared helpers

// Simulates one dataset with a level series for ARIMA and a return series for GARCH, then times
// both estimators on it in memory while R reads the same values from a CSV file. Each case yields
// a time and a note of coefficients and log-likelihood, so a reader can check that both sides
// reached the same fit. The CSV must outlive both cases, since each R run reads it again.
constexpr int N = 10000;

// series 1: an integrated ARMA(1,1) with drift; series 2: GARCH(1,1) returns
vemzo::DatasetPtr make_data(unsigned seed) {
  vemzo::DatasetPtr d(create_new_dataset(3, N, 0));
  if (d == nullptr)
    return nullptr;
  d->frequency = 1;
  d->structure = DS_TIME_SERIES;
  std::strcpy(d->series_names[1], "y");
  std::strcpy(d->series_names[2], "r");
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  double u = 0, e = 0, lev = 0, h = 1.0, r = 0;
  for (int t = 0; t < N; t++) {
    const double a = nd(rng);
    // The moving-average term needs the previous shock, so e takes the new one only after u is
    // updated.
    u = 0.5 * u + a + 0.3 * e;
    e = a;
    // The 0.1 enters each step, so the first differences have mean 0.1, the drift to be estimated.
    lev += 0.1 + u;
    d->values[1][t] = lev;
    // Uses the previous r and h, so it must precede the new draw. The start h = 1 is the long-run
    // variance, 0.05 / (1 - 0.1 - 0.85); with r = 0 the first step gives 0.05 + 0.85 = 0.9.
    h = 0.05 + 0.1 * r * r + 0.85 * h;
    r = std::sqrt(h) * nd(rng);
    d->values[2][t] = r;
  }
  return d;
}

double time_vemzo(Dataset *d, bool garch, std::string &note) {
  std::vector<double> ts;
  for (int rep = 0; rep < 3; rep++) {
    const double t0 = now();
    Model m;
    if (garch) {
      // The first element counts the entries that follow: one series, number 2.
      const int list[] = {1, 2};
      m = garch_model(list, 1, 1, d, vemzo_opt('N'), nullptr);
    } else {
      const int list[] = {1, 1};
      ArmaOrders o;
      arma_orders_parse("1 1 1", &o);
      m = arma_estimate(list, o, d, 0, nullptr);
    }
    ts.push_back(now() - t0);
    char buf[160];
    if (m.error)
      g_snprintf(buf, sizeof buf, "error %d: %s", m.error, vemzo_errmsg_get());
    else
      g_snprintf(buf, sizeof buf, "coef %.6g %.6g %.6g, lnL %.8g", m.coeffs[0], m.coeffs[1],
                 m.coeffs[2], m.log_likelihood);
    // Overwritten on each repetition, so the caller sees the last fit's note.
    note = buf;
    model_free_contents(&m);
  }
  std::sort(ts.begin(), ts.end());
  return ts[1];
}

// R differences y itself and fits ARMA(1,1), because arima drops the mean once d > 0. Its
// coefficients come as ar1, ma1, intercept, and c(3, 1, 2) puts the constant first. The GARCH
// objective is a negative log-likelihood without its constant, so the sign is flipped and 0.5 *
// 9999 * log(2 pi) subtracted. The <<- keeps the last fit's values outside replicate.
double time_r(const char *rscript, const std::string &csv, const char *kind, std::string &note) {
  const char *prog = "a <- commandArgs(TRUE); d <- read.csv(a[1]); "
                     "f <- if (a[2] == 'garch') function() { suppressMessages(library(tseries)); "
                     "m <- garch(d$r, order = c(1, 1), trace = FALSE); "
                     "c(coef(m), -m$n.likeli - 0.5 * (nrow(d) - 1) * log(2 * pi)) } "
                     "else function() { m <- arima(diff(d$y), order = c(1, 0, 1), method = 'ML'); "
                     "c(coef(m)[c(3, 1, 2)], m$loglik) }; "
                     "ts <- replicate(3, system.time(v <<- f())[['elapsed']]); "
                     "cat(median(ts), v, '\\n')";
  double v[5]; // seconds, the three coefficients, lnL
  if (!rscript_numbers(rscript, prog, {csv.c_str(), kind}, v, 5)) {
    note = "R failed";
    return NAN;
  }
  char buf[160];
  g_snprintf(buf, sizeof buf, "R coef %.6g %.6g %.6g, lnL %.8g", v[1], v[2], v[3], v[4]);
  note = buf;
  return v[0];
}

} // namespace

int main(int argc, char **argv) {
  const std::string scratch = bench_start(argc, argv);
  gchar *rscript = find_rscript();
  vemzo::DatasetPtr d = make_data(20261227);
  const std::string csv = scratch + "/vemzo_bench_tsmodels.csv";
  if (d == nullptr || !write_series_csv(d.get(), csv, 15)) {
    std::printf("cannot make the data in %s\n", scratch.c_str());
    return 1;
  }
  std::printf("load average at start: %.2f\n", load_average());
  std::printf("%-26s %9s %9s %8s   %s\n", "case (n = 10,000)", "vemzo", "R", "vemzo/R", "notes");
  bool all = true;
  for (bool garch : {false, true}) {
    std::string vnote, rnote = "Rscript is missing (Debian r-base-core)";
    const double tv = time_vemzo(d.get(), garch, vnote);
    const double tr = rscript ? time_r(rscript, csv, garch ? "garch" : "arima", rnote) : NAN;
    const double ratio = tv / tr;
    // Without a time from R the ratio is NaN, which counts as not met.
    const bool met = std::isfinite(ratio) && ratio < 1.0;
    all = all && met;
    std::printf("%-26s %8.3fs %8.3fs %8.3f   %s; %s; %s\n",
                garch ? "GARCH(1,1) ML" : "ARIMA(1,1,1) exact ML", tv, tr, ratio,
                met ? "faster than R" : "NOT faster than R", vnote.c_str(), rnote.c_str());
  }
  std::printf("load average at end: %.2f\n", load_average());
  std::printf("\ntarget (faster than R on each): %s\n", all ? "met" : "NOT MET");
  g_free(rscript);
  std::remove(csv.c_str());
  return 0;
}
