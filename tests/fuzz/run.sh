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
. "$(dirname "$0")/fuzz_build.sh"
build="$top/build-fuzz"
fuzz_build "$build" "$here" fuzz_csv fuzz_native fuzz_sheets fuzz_dbread fuzz_make_seeds

work="$build/run"
rm -rf "$work"
mkdir -p "$work/csv" "$work/native" "$work/sheets" "$work/dbread" "$build/artifacts"
cp "$here"/corpus/csv/* "$work/csv/"
cp "$here"/corpus/dbread/* "$work/dbread/"
"$build/fuzz_make_seeds" "$work/native" "$work/sheets" "$work/csv"

status=0
declare -A max_len=([csv]=4194304 [native]=2097152 [sheets]=262144 [dbread]=65536)
for target in csv native sheets dbread; do
  fuzz_run "$build" "fuzz_$target" "$work/$target" -timeout=60 -max_len="${max_len[$target]}" ||
    status=1
done
rm -rf /tmp/vemzo-fuzz-native-* /tmp/vemzo-fuzz-sheet-* /tmp/vemzo-fuzz-db-*
exit $status
