#!/usr/bin/env bash
# Builds the benchmarks in a Release folder and runs them, printing the table.
# Usage: bash bench/run.sh [scratch folder for the data files, default /tmp]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
scratch=${1:-/tmp}
# Release at -O2: GCC 12's -O3 raises false -Wrestrict/-Wformat-truncation
# warnings, which -Werror would turn into a failed build.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DVEMZO_BUILD_BENCH=ON -DVEMZO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" bench_datafiles >"$build/bench-build.log" 2>&1 || {
  tail -30 "$build/bench-build.log"
  exit 1
}
if ! command -v Rscript >/dev/null; then
  echo "note: Rscript is missing; the R comparisons are left out (Debian r-base-core, r-cran-data.table)"
fi
exec "$build/bench/bench_datafiles" "$scratch"
