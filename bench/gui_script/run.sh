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
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cli=$(find "$build" -name vemzocli -type f -perm -u+x | head -1)
HOME="$home" XDG_CONFIG_HOME="$home/.config" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/gui_script/bench_gui_script" "$scratch" "$cli"
