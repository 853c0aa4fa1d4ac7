#!/usr/bin/env bash
# Builds the find benchmark in a Release folder and runs it under Xvfb: a word
# near the end of a 1,000,000-line text window found by the viewers' text
# search and by gtk_text_iter_forward_search over the same buffer, exact and
# ignoring case, with the ratio of the times (the target is 2 or less).
# Usage: bash bench/find/run.sh [lines, default 1000000]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
bench_build "$build" bench-find-build.log bench_find
bench_xvfb "$build/bench/find/bench_find" "${1:-1000000}"
