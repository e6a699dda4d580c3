#!/usr/bin/env bash
# Sets up the machine, builds the optimised program and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" release
exec "$root/build/release/hostwatch" "$@"
