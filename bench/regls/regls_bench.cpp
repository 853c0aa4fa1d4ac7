// Benchmark of regularised least squares beside R: LASSO with 10-fold
// cross-validation (contiguous folds) over 25 fractions of lambda_max on
// 100,000 observations of 50 correlated regressors, seeded data with 10
// regressors of effect, by regls and by glmnet's cv.glmnet on the same CSV
// file, lambdas and folds; the median of three fits each and the ratio of
// the times (target: below 1). R's time leaves out reading the file.
// Usage: bench_regls [scratch folder, default /tmp]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include <vemzo/errors.h>
#include <vemzo/estimators.h>
#include <vemzo/libvemzo.h>
#include <vemzo/uservar.h>

#include "bench/bench_util.h"

namespace {

using namespace vbench; // the benchmarks' shared helpers

constexpr int N = 100000, K = 50;

// X column-major (N x K), y.
void make_data(unsigned seed, std::vector<double> &X, std::vector<double> &y) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> nd(0.0, 1.0);
  X.resize(static_cast<size_t>(N) * K);
  y.resize(N);
  for (int i = 0; i < N; i++) {
    double prev = 0, yi = 1;
    for (int j = 0; j < K; j++) {
      const double x = 0.5 * prev + nd(rng); // neighbours correlated
      X[static_cast<size_t>(j) * N + i] = x;
      prev = x;
      if (j % 5 == 0)
        yi += (j % 2 ? -0.3 : 0.4) * x;
    }
    y[i] = yi + 2 * nd(rng);
  }
}

bool write_csv(const std::string &path, const std::vector<double> &X,
               const std::vector<double> &y) {
  FILE *fp = fopen(path.c_str(), "w");
  if (!fp)
    return false;
  fputs("y", fp);
  for (int j = 0; j < K; j++)
    fprintf(fp, ",x%d", j + 1);
  fputc('\n', fp);
  for (int i = 0; i < N; i++) {
    fprintf(fp, "%.17g", y[i]);
    for (int j = 0; j < K; j++)
      fprintf(fp, ",%.17g", X[static_cast<size_t>(j) * N + i]);
    fputc('\n', fp);
  }
  return fclose(fp) == 0;
}

// R: cv.glmnet on the same lambdas (given as lambda_max times our fractions)
// and folds; the median of three, then the index of the minimum.
bool time_r(const std::string &csv, double lmax, double *v, std::string &note) {
  gchar *rscript = find_rscript();
  if (!rscript) {
    note = "Rscript is missing (Debian r-base-core)";
    return false;
  }
  char lm[64];
  g_snprintf(lm, sizeof lm, "%.17g", lmax);
  std::string code =
      std::string(
          "suppressMessages({library(glmnet); library(data.table)}); d <- as.matrix(fread('") +
      csv + "')); y <- d[, 1]; X <- d[, -1]; n <- nrow(X); lam <- " + lm +
      " * 10^(-4 * (0:24) / 24); fid <- floor((0:(n - 1)) * 10 / n) + 1; "
      "t <- replicate(3, system.time(cv <<- cv.glmnet(X, y, lambda = lam, foldid = fid))"
      "[['elapsed']]); cat(median(t), which(cv$lambda == cv$lambda.min), '\\n')";
  bool ok = rscript_numbers(rscript, code.c_str(), {}, v, 2);
  if (!ok)
    note = "the R run failed (are r-cran-glmnet and r-cran-data.table installed?)";
  g_free(rscript);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  const std::string dir = bench_start(argc, argv);
  std::vector<double> xv, yv;
  make_data(20261227, xv, yv);
  Matrix *X = vemzo_matrix_alloc(N, K), *y = vemzo_matrix_alloc(N, 1);
  Bundle *p = vemzo_bundle_new();
  if (!X || !y || !p) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  std::copy(xv.begin(), xv.end(), X->val);
  std::copy(yv.begin(), yv.end(), y->val);
  vemzo_bundle_set_int(p, "xvalidate", 1);
  vemzo_bundle_set_int(p, "nfolds", 10);
  std::vector<double> secs;
  double lmax = 0;
  int idx = 0;
  for (int rep = 0; rep < 3; rep++) {
    int err = 0;
    const double t0 = now();
    Bundle *b = regls(X, y, p, nullptr, &err);
    secs.push_back(now() - t0);
    if (!b) {
      fprintf(stderr, "regls failed: %s\n", vemzo_errmsg_get());
      return 1;
    }
    lmax = vemzo_bundle_get_scalar(b, "lmax", nullptr);
    idx = vemzo_bundle_get_int(b, "idxmin", nullptr);
    vemzo_bundle_destroy(b);
  }
  const double tv = median3(secs);
  const std::string csv = dir + "/vemzo_bench_regls.csv";
  std::string note;
  double r[2] = {NAN, NAN};
  const bool have_r = write_csv(csv, xv, yv) ? time_r(csv, lmax, r, note) : false;
  if (!have_r && note.empty())
    note = "the CSV file could not be written";
  printf("LASSO, 10-fold cross-validation, 25 lambdas, %d x %d (median of 3; load average "
         "%.2f)\n",
         N, K, load_average());
  printf("  vemzo %8.4f s (lambda index %d)", tv, idx);
  if (have_r)
    printf("   glmnet %8.4f s (index %.0f)   ratio %6.3f (target below 1)\n", r[0], r[1],
           tv / r[0]);
  else
    printf("   glmnet (%s)\n", note.c_str());
  std::remove(csv.c_str());
  vemzo_matrix_free(X);
  vemzo_matrix_free(y);
  vemzo_bundle_destroy(p);
  return 0;
}
