# Sourced by the fuzz scripts: sets $here (the caller's folder), $top (the top
# of the source tree) and $seconds (FUZZ_SECONDS, default 60), stops with
# status 2 when clang is missing, and gives the build and run steps.

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "$(basename "$0"): $tool is missing (Debian packages clang and libclang-rt-14-dev)" >&2
    exit 2
  fi
done

# fuzz_build BUILD_DIR SOURCE_DIR TARGET...: configures the project in
# SOURCE_DIR with clang and builds the targets (FUZZ_JOBS jobs, default 4), the
# log in BUILD_DIR/build.log; stops with status 2, showing the errors, on failure.
fuzz_build() {
  local build=$1 src=$2
  shift 2
  mkdir -p "$build"
  local log="$build/build.log"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug >"$log" 2>&1 || { tail -30 "$log"; exit 2; }
  ninja -C "$build" -j "${FUZZ_JOBS:-4}" "$@" >>"$log" 2>&1 ||
    { grep -E 'error|Error' "$log" | head -30; exit 2; }
}

# fuzz_run BUILD_DIR TARGET SEEDS_DIR LIBFUZZER_FLAG...: runs BUILD_DIR/TARGET
# in BUILD_DIR/run for $seconds on the seeds, crashing inputs kept in
# BUILD_DIR/artifacts/; prints its figures, or the log's end and returns 1
# when it crashed, leaked or hung.
fuzz_run() {
  local build=$1 target=$2 seeds=$3
  shift 3
  echo "== $target for ${seconds}s ($*)"
  if ! (cd "$build/run" && "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$@" "$seeds" \
        >"$build/$target.log" 2>&1); then
    echo "$target FAILED; the log's end:"
    tail -40 "$build/$target.log"
    return 1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$target.log" || true
}
