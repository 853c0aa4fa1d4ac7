#!/usr/bin/env bash
# Builds the GUI save benchmark in a Release folder and runs it under Xvfb:
# a dataset of 10 series by 1,000,000 observations saved as native data by
# vemzocli -b ("store" after "open") and by the GUI's Save data as, with the
# ratio of the two times.
# Usage: bash bench/gui_save/run.sh [scratch folder for the data files, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
bench_build "$build" bench-gui-save-build.log bench_gui_save vemzocli
bench_xvfb "$build/bench/gui_save/bench_gui_save" "$scratch" "$(bench_cli)"
