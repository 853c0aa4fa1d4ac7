#!/usr/bin/env bash
# Builds the database import benchmark in a Release folder and runs it under Xvfb: 500
# quarterly series added from a native database window (into an empty workspace, and into
# a quarterly dataset), beside vemzocli -b running the lines the command log got, with the
# ratio of the two times.
# Usage: bash bench/gui_dbimport/run.sh [scratch folder for the database, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
bench_build "$build" bench-gui-dbimport-build.log bench_gui_dbimport vemzocli
bench_xvfb "$build/bench/gui_dbimport/bench_gui_dbimport" "$scratch" "$(bench_cli)"
