#!/usr/bin/env bash
# Builds the estimator benchmark in a Release folder of its own and runs it:
# OLS (1,000,000 x 10), the same with HC1 standard errors, and logit
# (100,000 x 10) by vemzo and by R's lm (with sandwich's vcovHC) and
# glm(binomial) on the same CSV files, the median of three fits each, the
# ratio of the times against its target and each fit's peak memory. The
# machine may be shared: the load average is printed beside the figures.
# Usage: bash bench/models/run.sh [scratch folder for the CSV files, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
bench_run_core bench-models-build.log bench_models \
  "the R column is left empty (Debian r-base-core)" "${1:-/tmp}"
