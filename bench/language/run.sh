#!/usr/bin/env bash
# Builds the language benchmark in a Release folder of its own and runs it:
# tolmo scripts through the executor beside the same work in R, as a table.
# Usage: bash bench/language/run.sh [scratch folder for the scripts, default /tmp]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build-langbench"
scratch=${1:-/tmp}
# -O2 as in bench/run.sh (GCC 12's -O3 raises false warnings that -Werror fails on).
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DVEMZO_BUILD_TESTS=OFF "-DCMAKE_PROJECT_vemzo_INCLUDE=$here/standalone.cmake" >/dev/null
ninja -C "$build" bench_language >"$build/bench-language-build.log" 2>&1 || {
  tail -30 "$build/bench-language-build.log"
  exit 1
}
if ! command -v Rscript >/dev/null; then
  echo "note: Rscript is missing; the R column is left empty (Debian r-base-core)"
fi
exec "$build/bench-language/bench_language" "$scratch"
