#!/usr/bin/env bash
# Builds the session benchmark in a Release folder and runs it under Xvfb: a
# session of 200 models over 1,000,000 observations saved and reopened by the
# GUI program (save_session, then opening the file as the session) and by the
# core library alone (the same model files, data, user variables and archive
# written and read back), with the ratio of the two times.
# Usage: bash bench/gui_session/run.sh [scratch folder, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
scratch=${1:-/tmp}
bench_build "$build" bench-gui-session-build.log bench_gui_session vemzocli
bench_xvfb "$build/bench/gui_session/bench_gui_session" "$scratch" "$(bench_cli)"
