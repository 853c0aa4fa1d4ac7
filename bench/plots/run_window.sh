#!/usr/bin/env bash
# The plot window benchmark under Xvfb: a time-series plot of 1,000,000
# observations from the command to the PNG in its window, against gnuplot
# alone on the same plot file, three times each, with the ratio and the load.
# Usage: bash bench/plots/run_window.sh [scratch folder, default /tmp] [--profile]
# (VEMZO_BENCH_BUILD names a build folder that has bench_plotwin already.)
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
shift || true
if [ -n "${VEMZO_BENCH_BUILD:-}" ]; then
  build=$VEMZO_BENCH_BUILD
else
  bench_build "$build" bench-plotwin-build.log bench_plotwin
fi
bench_xvfb "$build/bench/plots/bench_plotwin" "$scratch" "$@"
uptime
