#!/usr/bin/env bash
# Builds the benchmarks in a Release folder and runs them, printing the table.
# Usage: bash bench/run.sh [scratch folder for the data files, default /tmp]
set -euo pipefail
. "$(dirname "$0")/bench_build.sh"
bench_run_core bench-build.log bench_datafiles \
  "the R comparisons are left out (Debian r-base-core, r-cran-data.table)" "${1:-/tmp}"
