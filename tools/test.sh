#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build and once with
# AddressSanitizer and UndefinedBehaviorSanitizer. Window tests start a
# virtual X display (Xvfb) of their own for each test process.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" --if-missing
jobs=$(nproc)

# Every source file laid out as .clang-format says.
format_status=0
bash "$top/tools/check-format.sh" || format_status=1

configure_and_build() {
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$jobs"
}

configure_and_build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_and_build "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVEMZO_SANITIZE=ON

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for dir in "$top/build" "$top/build-asan"; do
  echo "== tests in $dir"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300 || status=1
done

# Fuzz targets of the data-file readers and of the language, each for a
# bounded time.
if [ "${VEMZO_SKIP_FUZZ:-}" = "" ]; then
  for fuzz in run.sh run_language.sh; do
    echo "== fuzzing: $fuzz"
    FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash "$top/tests/fuzz/$fuzz" || status=1
  done
fi

[ "$format_status" -eq 0 ] || status=1

if [ "$status" -ne 0 ]; then
  echo "SOME TESTS FAILED"
fi
exit "$status"
