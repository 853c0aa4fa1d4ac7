#!/usr/bin/env bash
# Builds the estimator benchmark in a Release folder of its own and runs it:
# OLS (1,000,000 x 10), the same with HC1 standard errors, and logit
# (100,000 x 10) by vemzo and by R's lm (with sandwich's vcovHC) and
# glm(binomial) on the same CSV files, the median of three fits each, the
# ratio of the times against its target and each fit's peak memory. The
# machine may be shared: the load average is printed beside the figures.
# Usage: bash bench/models/run.sh [scratch folder for the CSV files, default /tmp]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build-bench"
scratch=${1:-/tmp}
# -O2 as in bench/run.sh (GCC 12's -O3 raises false warnings that -Werror fails on).
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DVEMZO_BUILD_BENCH=ON -DVEMZO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_models >"$build/bench-models-build.log" 2>&1 || {
  tail -30 "$build/bench-models-build.log"
  exit 1
}
if ! command -v Rscript >/dev/null; then
  echo "note: Rscript is missing; the R column is left empty (Debian r-base-core)"
fi
exec "$build/bench/models/bench_models" "$scratch"
