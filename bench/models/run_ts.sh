#!/usr/bin/env bash
# Builds the time-series estimator benchmark in a Release folder of its own
# and runs it: ARIMA(1,1,1) by exact ML and GARCH(1,1), 10,000 observations
# each, by vemzo and by R's stats::arima and tseries::garch on the same CSV
# file, the median of three fits each and the ratio of the times. The
# machine may be shared: the load average is printed beside the figures.
# Usage: bash bench/models/run_ts.sh [scratch folder for the CSV file, default /tmp]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build-bench"
scratch=${1:-/tmp}
# -O2 as in bench/run.sh (GCC 12's -O3 raises false warnings that -Werror fails on).
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DVEMZO_BUILD_BENCH=ON -DVEMZO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_tsmodels >"$build/bench-tsmodels-build.log" 2>&1 || {
  tail -30 "$build/bench-tsmodels-build.log"
  exit 1
}
if ! command -v Rscript >/dev/null; then
  echo "note: Rscript is missing; the R column is left empty (Debian r-base-core)"
fi
exec "$build/bench/models/bench_tsmodels" "$scratch"
