#!/usr/bin/env bash
# Builds the language benchmark in a Release folder of its own and runs it:
# tolmo scripts through the executor beside the same work in R, as a table.
# Usage: bash bench/language/run.sh [scratch folder for the scripts, default /tmp]
set -euo pipefail
. "$(dirname "$0")/../bench_build.sh"
build="$top/build-langbench"
scratch=${1:-/tmp}
BENCH_CMAKE_ARGS=("-DCMAKE_PROJECT_vemzo_INCLUDE=$here/standalone.cmake")
bench_build "$build" bench-language-build.log bench_language
bench_note_without_r "the R column is left empty (Debian r-base-core)"
exec "$build/bench-language/bench_language" "$scratch"
