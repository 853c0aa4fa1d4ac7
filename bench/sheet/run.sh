#!/usr/bin/env bash
# Builds the data-sheet benchmark and runs it under Xvfb: the time of Apply
# after one edited cell on 1,000 and on 1,000,000 rows (the target: within 2
# times), and the time to open a 1,000,000 x 4 sheet against vemzocli
# printing the same values by observation (the target: at most 3 times).
# Usage: bash bench/sheet/run.sh [scratch folder for the CSV file, default /tmp]
# With BENCH_BUILD_DIR set to a build folder configured with
# -DVEMZO_BUILD_BENCH=ON, the targets are built there instead of build-bench.
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
if [ -n "${BENCH_BUILD_DIR:-}" ]; then
  build=$BENCH_BUILD_DIR
  cmake --build "$build" --parallel 2 --target bench_sheet vemzocli >"$build/bench-sheet-build.log" 2>&1 || {
    tail -30 "$build/bench-sheet-build.log"
    exit 1
  }
else
  bench_build "$build" bench-sheet-build.log bench_sheet vemzocli
fi
bench_xvfb "$build/bench/sheet/bench_sheet" "$scratch" "$(bench_cli)"
