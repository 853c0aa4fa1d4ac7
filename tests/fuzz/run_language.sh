#!/usr/bin/env bash
# Builds the language fuzz target (parser, generator, executor) with clang
# (libFuzzer + AddressSanitizer + UBSan) against the library's sources and runs
# it for a bounded time, seeded with the golden scripts and a few lines.
#   FUZZ_SECONDS  seconds to run (default 60)
# Exits non-zero when the target crashes, leaks or hangs; the input that did it
# is left in build-fuzz-language/artifacts/.
# Needs Debian clang and libclang-rt-14-dev (or the clang version's runtime).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build="$top/build-fuzz-language"
seconds=${FUZZ_SECONDS:-60}

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_language.sh: $tool is missing (Debian packages clang and libclang-rt-14-dev)" >&2
    exit 2
  fi
done

mkdir -p "$build"
log="$build/build.log"
cmake -S "$here/language" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug >"$log" 2>&1 || { tail -30 "$log"; exit 2; }
ninja -C "$build" fuzz_language >>"$log" 2>&1 || { grep -E 'error|Error' "$log" | head -30; exit 2; }

work="$build/run"
rm -rf "$work"
mkdir -p "$work/seeds" "$build/artifacts"
cp "$top"/tests/scripts/*.inp "$work/seeds/"
i=0
while IFS= read -r seed; do
  printf '%s\n' "$seed" >"$work/seeds/line$((i++))"
done <<'SEEDS'
series z = 2*x^2 + log(abs(y)+1) - y(-1)
scalar s = sum(x) / nobs(x)
matrix m = {1, 2; 3, 4} * inv({2, 0; 0, 2})
string t = sprintf("%d-%s", 3, "a")
list L = x y d
loop i=1..5 --quiet
ols y const x
printf "%.3f %s\n", mean(x), "m"
smpl d == 1 --restrict
if x[2] > 1 && y[3] < 0
bundle b = null
SEEDS

export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
echo "== fuzz_language for ${seconds}s"
status=0
if ! (cd "$work" && "$build/fuzz_language" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/fuzz_language-" "$work/seeds" \
      >"$build/fuzz_language.log" 2>&1); then
  echo "fuzz_language FAILED; the log's end:"
  tail -40 "$build/fuzz_language.log"
  status=1
else
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz_language.log" || true
fi
exit $status
