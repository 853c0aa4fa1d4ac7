#!/usr/bin/env bash
# Builds the panel benchmark in a Release folder of its own and runs it:
# fixed and random effects on a balanced panel of 10,000 units by 20 periods
# with 5 regressors, by vemzo and by R's plm on the same CSV file, the median
# of three fits each and the ratio of the times. The machine may be shared:
# the load average is printed beside the figures.
# Usage: bash bench/panel/run.sh [scratch folder for the CSV file, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
bench_run_core bench-panel-build.log bench_panel \
  "the R column is left empty (Debian r-base-core, r-cran-plm)" "${1:-/tmp}"
