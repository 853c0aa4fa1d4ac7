// Benchmark of the estimators beside R: OLS on 1,000,000 observations and 10
// regressors (plus the constant), the same with HC1 standard errors, and
// logit on 100,000 and 10, seeded data written to CSV for R; the median of
// three fits each, the ratio of the times against its target, and the peak
// memory a fit adds to the process against the size of the data.
// Usage: bench_models [scratch folder, default /tmp]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include <vemzo/command.h>
#include <vemzo/dataset.h>
#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/handles.h>
#include <vemzo/libvemzo.h>
#include <vemzo/model.h>
#include <vemzo/strings.h>

#include "bench/bench_util.h"

namespace {

using namespace vbench; // the benchmarks' shared helpers

constexpr int K = 10; // regressors besides the constant

// y and x1..x10 over n observations: series 1 is y, 2..11 the regressors.
// logit: y is 1 when the index plus a logistic draw is positive.
vemzo::DatasetPtr make_data(int n, bool logit, unsigned seed) {
  vemzo::DatasetPtr d(create_new_dataset(K + 2, n, 0));
  if (d == nullptr) {
    return nullptr;
  }
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  std::uniform_real_distribution<double> ud(1e-12, 1.0 - 1e-12);
  strcpy(d->series_names[1], "y");
  for (int j = 0; j < K; j++) {
    g_snprintf(d->series_names[j + 2], VNAMELEN, "x%d", j + 1);
  }
  for (int t = 0; t < n; t++) {
    double idx = logit ? 0.2 : 1.0;
    for (int j = 0; j < K; j++) {
      double x = nd(rng);
      d->values[j + 2][t] = x;
      idx += (logit ? 0.3 : 1.0) * (j % 2 ? -1 : 1) * x / (j + 1);
    }
    if (logit) {
      double u = ud(rng);
      d->values[1][t] = idx + std::log(u / (1 - u)) > 0 ? 1 : 0;
    } else {
      d->values[1][t] = idx + nd(rng);
    }
  }
  return d;
}

// A value in kB from /proc/self/status ("VmRSS:", "VmHWM:"), or -1.
long status_kb(const char *key) {
  FILE *fp = fopen("/proc/self/status", "r");
  if (fp == nullptr) {
    return -1;
  }
  char line[256];
  long kb = -1;
  const size_t len = strlen(key);
  while (fgets(line, sizeof line, fp) != nullptr) {
    if (strncmp(line, key, len) == 0) {
      kb = strtol(line + len, nullptr, 10);
      break;
    }
  }
  fclose(fp);
  return kb;
}

// Starts a new peak of the resident set (Linux: "5" to clear_refs resets
// VmHWM); false when the system does not allow it.
bool reset_peak() {
  FILE *fp = fopen("/proc/self/clear_refs", "w");
  if (fp == nullptr) {
    return false;
  }
  bool ok = fputs("5", fp) >= 0;
  return fclose(fp) == 0 && ok;
}

// Median seconds of three fits, or NaN with the estimator's message in note;
// peak_mb gets the most memory the first fit added to the process (MB), or
// NaN when it cannot be measured.
double time_vemzo(Dataset *d, int ci, OptionFlags opt, std::string &note, double &peak_mb) {
  vemzo::ListPtr owned_list(vemzo_list_new(K + 2));
  int *list = owned_list.get();
  list[1] = 1;
  list[2] = 0;
  for (int j = 0; j < K; j++) {
    list[j + 3] = j + 2;
  }
  std::vector<double> secs;
  peak_mb = NAN;
  for (int rep = 0; rep < 3; rep++) {
    long base = (rep == 0 && reset_peak()) ? status_kb("VmRSS:") : -1;
    double t0 = now();
    Model fit = ci == CMD_OLS ? lsq(list, d, ci, opt) : logit_probit(list, d, ci, opt, nullptr);
    double t1 = now();
    vemzo::ModelPtr m = vemzo::own_model(std::move(fit));
    long hwm = base >= 0 ? status_kb("VmHWM:") : -1;
    if (hwm >= 0) {
      peak_mb = (hwm - base) / 1024.0;
    }
    int err = m == nullptr ? E_ALLOC : m->error;
    if (err) {
      note = std::string("error ") + std::to_string(err) + ": " + vemzo_errmsg_get();
      return NAN;
    }
    if (rep == 0) {
      char buf[96];
      g_snprintf(buf, sizeof buf, "b1 = %.6g (%.6g)", m->n_coeffs > 1 ? m->coeffs[1] : NAN,
                 m->n_coeffs > 1 ? m->std_errors[1] : NAN);
      note = buf;
    }
    secs.push_back(t1 - t0);
  }
  return median3(secs);
}

// R's median of three fits on the CSV (time of the fit only), NaN when R fails.
// kind: "ols", "hc1" (lm and sandwich's vcovHC, HC1) or "logit".
double time_r(const char *rscript, const std::string &csv, const char *kind, std::string &note) {
  const char *prog =
      "a <- commandArgs(TRUE); "
      "d <- if (requireNamespace('data.table', quietly = TRUE)) "
      "as.data.frame(data.table::fread(a[1])) else read.csv(a[1]); "
      "f <- switch(a[2], logit = function() { m <<- glm(y ~ ., family = binomial, data = d); "
      "vcov(m) }, hc1 = function() { m <<- lm(y ~ ., data = d); "
      "sandwich::vcovHC(m, type = 'HC1') }, function() { m <<- lm(y ~ ., data = d); vcov(m) }); "
      "ts <- replicate(3, system.time(v <<- f())[['elapsed']]); "
      "cat(median(ts), coef(m)[2], sqrt(v[2, 2]), '\\n')";
  double v[3]; // seconds, b1, its standard error
  if (!rscript_numbers(rscript, prog, {csv.c_str(), kind}, v, 3)) {
    note = "R failed";
    return NAN;
  }
  char buf[96];
  g_snprintf(buf, sizeof buf, "R b1 = %.6g (%.6g)", v[1], v[2]);
  note = buf;
  return v[0];
}

} // namespace

int main(int argc, char **argv) {
  const std::string scratch = bench_start(argc, argv);
  gchar *rscript = find_rscript();
  struct Case {
    const char *name;
    int n;
    bool logit;
    OptionFlags opt;
    const char *rkind;
    double target; // the most vemzo's time may be of R's
    unsigned seed;
  } cases[] = {{"OLS n=1000000 k=10", 1000000, false, 0, "ols", 0.1, 20261221u},
               {"OLS HC1 n=1000000", 1000000, false, vemzo_opt('R'), "hc1", 0.1, 20261221u},
               {"logit n=100000 k=10", 100000, true, 0, "logit", 0.25, 20261222u}};
  printf("load average at start: %.2f\n", load_average());
  printf("%-20s %9s %9s %8s %7s %9s %9s   %s\n", "case", "vemzo", "R", "vemzo/R", "target",
         "peak MB", "x data", "notes");
  bool all_met = true;
  for (const Case &c : cases) {
    vemzo::DatasetPtr d = make_data(c.n, c.logit, c.seed);
    if (d == nullptr) {
      printf("%-20s out of memory\n", c.name);
      continue;
    }
    // the data a fit reads: y and the regressors
    const double data_mb = static_cast<double>(c.n) * (K + 1) * sizeof(double) / (1024.0 * 1024);
    std::string csv = scratch + "/bench_models_" + c.rkind + ".csv";
    std::string vnote, rnote = "Rscript is missing (Debian r-base-core)";
    double peak = NAN;
    double tv = time_vemzo(d.get(), c.logit ? CMD_LOGIT : CMD_OLS, c.opt, vnote, peak);
    double tr = NAN;
    if (rscript != nullptr) {
      tr = write_series_csv(d.get(), csv, 12) ? time_r(rscript, csv, c.rkind, rnote) : NAN;
      if (getenv("VEMZO_BENCH_KEEP") == nullptr) {
        remove(csv.c_str());
      }
    }
    d.reset();
    double ratio = tv / tr;
    bool met = std::isfinite(ratio) && ratio <= c.target;
    printf("%-20s %8.3fs %8.3fs %8.3f %7.2f %9.1f %9.2f   %s %s; %s\n", c.name, tv, tr, ratio,
           c.target, peak, peak / data_mb, met ? "met" : "NOT MET", vnote.c_str(), rnote.c_str());
    all_met = all_met && met;
  }
  printf("load average at end: %.2f\n", load_average());
  printf("\ntargets (vemzo's time at most the target times R's): %s\n",
         all_met ? "met" : "NOT MET");
  g_free(rscript);
  return 0;
}
