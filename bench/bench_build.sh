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

# bench_run_core LOG_NAME TARGET R_NOTE [SCRATCH]: builds the core benchmark TARGET of the
# caller's folder, says what is left out without R (R_NOTE names the packages) and runs it on
# the scratch folder (default /tmp) in place of the script.
bench_run_core() {
  local log=$1 target=$2 note=$3 scratch=${4:-/tmp}
  bench_build "$build" "$log" "$target"
  bench_note_without_r "$note"
  exec "$build/${here#"$top"/}/$target" "$scratch"
}

# bench_cli: the path of vemzocli in the benchmark build.
bench_cli() {
  find "$build" -name vemzocli -type f -perm -u+x | head -1
}

# bench_xvfb COMMAND...: runs the command under Xvfb (1280x1024) with HOME and XDG_CONFIG_HOME
# in a fresh folder that is removed when the script ends.
bench_xvfb() {
  bench_home=$(mktemp -d)
  trap 'rm -rf "$bench_home"' EXIT
  HOME="$bench_home" XDG_CONFIG_HOME="$bench_home/.config" xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}
