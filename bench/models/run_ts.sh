#!/usr/bin/env bash
# Builds the time-series estimator benchmark in a Release folder of its own
# and runs it: ARIMA(1,1,1) by exact ML and GARCH(1,1), 10,000 observations
# each, by vemzo and by R's stats::arima and tseries::garch on the same CSV
# file, the median of three fits each and the ratio of the times. The
# machine may be shared: the load average is printed beside the figures.
# Usage: bash bench/models/run_ts.sh [scratch folder for the CSV file, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
bench_run_core bench-tsmodels-build.log bench_tsmodels \
  "the R column is left empty (Debian r-base-core)" "${1:-/tmp}"
