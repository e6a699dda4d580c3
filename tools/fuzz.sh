#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (and ASan+UBSan) and runs one of them.
# Usage: tools/fuzz.sh TARGET [SECONDS]   e.g. tools/fuzz.sh JsonParser 60
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHW_FUZZ=ON -DHW_SANITIZE=ON -DHW_TESTS=OFF -DHW_BENCH=OFF >/dev/null
cmake --build "$build" --target "fuzz_$1"
mkdir -p "$build/corpus/$1"
# fontconfig keeps its caches to the end of the process: not a leak of ours.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$build/fuzz/fuzz_$1" -max_total_time="${2:-60}" -rss_limit_mb=4096 "$build/corpus/$1"
