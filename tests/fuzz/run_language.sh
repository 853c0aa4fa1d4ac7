#!/usr/bin/env bash
# Builds the language fuzz target (parser, generator, executor) with clang
# (libFuzzer + AddressSanitizer + UBSan) against the library's sources and runs
# it for a bounded time, seeded with the golden scripts and a few lines.
#   FUZZ_SECONDS  seconds to run (default 60)
# Exits non-zero when the target crashes, leaks or hangs; the input that did it
# is left in build-fuzz-language/artifacts/.
# Needs Debian clang and libclang-rt-14-dev (or the clang version's runtime).
set -euo pipefail
. "$(dirname "$0")/fuzz_build.sh"
build="$top/build-fuzz-language"
fuzz_build "$build" "$here/language" fuzz_language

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
status=0
fuzz_run "$build" fuzz_language "$work/seeds" -timeout=20 -max_len=4096 || status=1
exit $status
