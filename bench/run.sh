#!/usr/bin/env bash
# Builds the benchmarks in a Release folder and runs them, printing the table.
# Usage: bash bench/run.sh [scratch folder for the data files, default /tmp]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
scratch=${1:-/tmp}
bench_build "$build" bench-build.log bench_datafiles
bench_note_without_r "the R comparisons are left out (Debian r-base-core, r-cran-data.table)"
exec "$build/bench/bench_datafiles" "$scratch"
