#!/usr/bin/env bash
# Builds the data-file fuzz targets with clang (libFuzzer + AddressSanitizer)
# against the library's sources and runs each for a bounded time.
#   FUZZ_SECONDS  seconds per target (default 60)
# Inputs may be a few MB long (the text reader's up to 4 MB), so that the
# readers' limits on columns, tags, text and inflated sizes are reached.
# Exits non-zero when a target crashes, leaks or hangs; the input that did it
# is left in build-fuzz/artifacts/.
# Needs Debian clang and libclang-rt-14-dev (or the clang version's runtime).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build-fuzz"
seconds=${FUZZ_SECONDS:-60}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "run.sh: $tool is missing (Debian packages clang and libclang-rt-14-dev)" >&2
    exit 2
  fi
done

mkdir -p "$build"
log="$build/build.log"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug >"$log" 2>&1 || { tail -30 "$log"; exit 2; }
ninja -C "$build" -j "${FUZZ_JOBS:-4}" fuzz_csv fuzz_native fuzz_sheets fuzz_make_seeds >>"$log" 2>&1 ||
  { grep -E 'error|Error' "$log" | head -30; exit 2; }

work="$build/run"
rm -rf "$work"
mkdir -p "$work/csv" "$work/native" "$work/sheets" "$build/artifacts"
cp "$here"/corpus/csv/* "$work/csv/"
"$build/fuzz_make_seeds" "$work/native" "$work/sheets" "$work/csv"

status=0
declare -A max_len=([csv]=4194304 [native]=2097152 [sheets]=262144)
for target in csv native sheets; do
  echo "== fuzz_$target for ${seconds}s (inputs up to ${max_len[$target]} bytes)"
  if ! (cd "$work" && "$build/fuzz_$target" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=2048 -max_len="${max_len[$target]}" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/fuzz_$target-" "$work/$target" \
        >"$build/fuzz_$target.log" 2>&1); then
    echo "fuzz_$target FAILED; the log's end:"
    tail -40 "$build/fuzz_$target.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_$target.log" || true
  fi
done
rm -f /tmp/vemzo-fuzz-native-* /tmp/vemzo-fuzz-sheet-*
exit $status
