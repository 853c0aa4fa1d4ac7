#!/usr/bin/env bash
# Builds the regularised least-squares benchmark in a Release folder of its own
# and runs it: LASSO with 10-fold cross-validation over 25 lambdas on 100,000
# observations of 50 regressors, by vemzo and by R's cv.glmnet on the same CSV
# file and folds, the median of three fits each and the ratio of the times. The
# machine may be shared: the load average is printed beside the figures.
# Usage: bash bench/regls/run.sh [scratch folder for the CSV file, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
bench_run_core bench-regls-build.log bench_regls \
  "the R column is left empty (Debian r-base-core, r-cran-glmnet, r-cran-data.table)" "${1:-/tmp}"
