# Sourced by the benchmark scripts: one Release build at -O2 of the targets a
# benchmark needs (GCC 12's -O3 raises false -Wrestrict/-Wformat-truncation
# warnings, which -Werror would turn into a failed build), and the note when R
# is missing. Sourcing it also sets $here (the caller's folder), $top (the
# top of the source tree) and $build (the Release folder, build-bench; a
# caller may set its own after).
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build-bench"

# bench_build BUILD_DIR LOG_NAME TARGET...: configures BUILD_DIR with the
# benchmarks on (or with the cmake arguments in the array BENCH_CMAKE_ARGS when
# it is set) and builds the targets, showing the end of the log on failure.
bench_build() {
  local build=$1 log=$2
  shift 2
  local args=(-DVEMZO_BUILD_BENCH=ON)
  if [ -n "${BENCH_CMAKE_ARGS+set}" ]; then
    args=("${BENCH_CMAKE_ARGS[@]}")
  fi
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DVEMZO_BUILD_TESTS=OFF "${args[@]}" >/dev/null
  ninja -C "$build" "$@" >"$build/$log" 2>&1 || {
    tail -30 "$build/$log"
    exit 1
  }
}

# bench_note_without_r WHAT: says what is left out when Rscript is missing.
bench_note_without_r() {
  if ! command -v Rscript >/dev/null; then
    echo "note: Rscript is missing; $1"
  fi
}
