// Benchmark of the panel estimators beside R: fixed effects (within) and
// random effects (Swamy-Arora) on a balanced panel of 10,000 units by 20
// periods with 5 regressors and a constant, seeded data with unit effects
// correlated with one regressor, by panel_model and by plm on the same CSV
// file; the median of three fits each and the ratio of the times (target:
// below 1). R's time leaves out reading the file and making the pdata.frame.
// Usage: bench_panel [scratch folder, default /tmp]
#include <algorithm>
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
#include <vemzo/panelmodels.h>

#include "bench/bench_util.h"

namespace {

using namespace vbench; // the benchmarks' shared helpers

constexpr int NU = 10000, TP = 20, K = 5;

// Series 1 y, 2..6 x1..x5, 7 the unit number, 8 the period.
vemzo::DatasetPtr make_data(unsigned seed) {
  vemzo::DatasetPtr d(create_new_dataset(K + 4, NU * TP, 0));
  if (!d)
    return nullptr;
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  strcpy(d->series_names[1], "y");
  for (int j = 0; j < K; j++)
    g_snprintf(d->series_names[j + 2], VNAMELEN, "x%d", j + 1);
  strcpy(d->series_names[K + 2], "unit");
  strcpy(d->series_names[K + 3], "period");
  for (int i = 0; i < NU; i++) {
    const double a = nd(rng);
    for (int t = 0; t < TP; t++) {
      const int r = i * TP + t;
      double y = 1.0 + a;
      for (int j = 0; j < K; j++) {
        const double x = nd(rng) + (j == 0 ? 0.5 * a : 0.0);
        d->values[j + 2][r] = x;
        y += (j + 1) * 0.2 * x;
      }
      d->values[1][r] = y + nd(rng);
      d->values[K + 2][r] = i + 1;
      d->values[K + 3][r] = t + 1;
    }
  }
  // a balanced panel: units stacked, TP periods each
  d->structure = DS_STACKED_TIME_SERIES;
  d->frequency = TP;
  return d;
}

std::string write_csv(const Dataset *d, const std::string &dir) {
  std::string path = dir + "/vemzo_bench_panel.csv";
  return write_series_csv(d, path, 17) ? path : "";
}

// R: plm within and random (swar) with their summaries; medians of three.
bool time_r(const std::string &csv, double *secs, std::string &note) {
  gchar *rscript = find_rscript();
  if (!rscript) {
    note = "Rscript is missing (Debian r-base-core)";
    return false;
  }
  std::string code = "suppressMessages(library(plm)); d <- read.csv('" + csv +
                     "'); p <- pdata.frame(d, index = c('unit', 'period')); "
                     "f <- y ~ x1 + x2 + x3 + x4 + x5; "
                     "tm <- function(m) median(replicate(3, system.time(summary(plm(f, p, "
                     "model = m)))[['elapsed']])); cat(tm('within'), tm('random'), '\\n')";
  bool ok = rscript_numbers(rscript, code.c_str(), {}, secs, 2);
  if (!ok)
    note = "the R run failed (is r-cran-plm installed?)";
  g_free(rscript);
  return ok;
}

double time_vemzo(Dataset *d, OptionFlags opt, double *b1) {
  int list[] = {K + 2, 1, 0, 2, 3, 4, 5, 6};
  std::vector<double> secs;
  for (int rep = 0; rep < 3; rep++) {
    double t0 = now();
    Model m = panel_model(list, d, opt, nullptr);
    secs.push_back(now() - t0);
    if (m.error) {
      fprintf(stderr, "panel failed: %s\n", vemzo_errmsg_get());
      exit(1);
    }
    *b1 = m.coeffs[1];
    model_free_contents(&m);
  }
  return median3(secs);
}

} // namespace

int main(int argc, char **argv) {
  std::string dir;
  vemzo::DatasetPtr d = bench_start_with_data(argc, argv, &dir, [] { return make_data(20261227); });
  if (!d) {
    return 1;
  }
  double b_fe = 0, b_re = 0;
  const double tfe = time_vemzo(d.get(), 0, &b_fe);
  const double tre = time_vemzo(d.get(), vemzo_opt('U'), &b_re);
  std::string note;
  double tr[2] = {NAN, NAN};
  const bool have_r = time_r(write_csv(d.get(), dir), tr, note);
  printf("Panel of %d units by %d periods, %d regressors (median of 3; load average %.2f)\n", NU,
         TP, K, load_average());
  printf("  fixed effects   vemzo %8.4f s (x1 %.4f)", tfe, b_fe);
  if (have_r)
    printf("   plm %8.4f s   ratio %6.3f (target below 1)\n", tr[0], tfe / tr[0]);
  else
    printf("   plm (%s)\n", note.c_str());
  printf("  random effects  vemzo %8.4f s (x1 %.4f)", tre, b_re);
  if (have_r)
    printf("   plm %8.4f s   ratio %6.3f (target below 1)\n", tr[1], tre / tr[1]);
  else
    printf("   plm (%s)\n", note.c_str());
  return 0;
}
