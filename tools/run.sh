#!/usr/bin/env bash
# Sets up the machine, builds the optimised program and runs it: on the desktop session when
# there is one, else on a virtual X server (xvfb-run, installed by the setup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" release
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$root/build/release/hostwatch" "$@"
fi
exec "$root/build/release/hostwatch" "$@"
