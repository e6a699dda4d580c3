#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>:
#   release  optimised program and benchmarks (RelWithDebInfo)
#   test     tests with ASan+UBSan and -Werror, as CI builds them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
export CCACHE_BASEDIR="$root"
# Debug information names the build folder; leaving it out of the cache key lets every checkout
# of the tree (worktrees, clean clones) share one cache.
export CCACHE_NOHASHDIR=1
case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHW_TESTS=OFF -DHW_BENCH=ON) ;;
  test)    args=(-DCMAKE_BUILD_TYPE=Debug -DHW_SANITIZE=ON -DHW_WERROR=ON -DHW_TESTS=ON -DHW_BENCH=OFF) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$flavour" -G Ninja "${args[@]}" >/dev/null
cmake --build "$root/build/$flavour" -j"$(nproc)"
