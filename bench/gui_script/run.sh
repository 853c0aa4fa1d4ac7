#!/usr/bin/env bash
# Builds the GUI script benchmark in a Release folder and runs it under Xvfb:
# a loop of 100,000 iterations printing a line every 1,000 (with flush), run
# by vemzocli -b and from a script editor of the GUI program, with the ratio
# of the two times and the repaints of the output window during the run.
# Usage: bash bench/gui_script/run.sh [scratch folder for the script, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
bench_build "$build" bench-gui-script-build.log bench_gui_script vemzocli
bench_xvfb "$build/bench/gui_script/bench_gui_script" "$scratch" "$(bench_cli)"
