#!/usr/bin/env bash
# Builds the GUI open benchmark in a Release folder and runs it under Xvfb:
# a 1,000,000 x 10 CSV file opened by vemzocli and by the main window's open
# flow (series list shown), in one run, with the ratio of the two times.
# Usage: bash bench/gui_open/run.sh [scratch folder for the CSV file, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
bench_build "$build" bench-gui-open-build.log bench_gui_open vemzocli
bench_xvfb "$build/bench/gui_open/bench_gui_open" "$scratch" "$(bench_cli)"
