#!/usr/bin/env bash
# Builds vemzo and starts it, with an optional file to open: tools/run.sh [file]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/install-deps.sh" --if-missing
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" --parallel "$(nproc)" --target vemzo vemzo_edit vemzocli vemzompi
exec "$top/build/core/vemzo" "$@"
