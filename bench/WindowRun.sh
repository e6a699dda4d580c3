#!/usr/bin/env bash
# Runs a benchmark of the running main window (bench_HostMemory, bench_WindowIdle; built by
# tools/build.sh release) inside a fresh network namespace, where only loopback exists and the
# hosts' ICMP echoes never leave the machine, on an X server of its own with openbox managing it
# (minimising needs a window manager). The open-files limit is raised for the hosts' sockets.
# Usage: bench/WindowRun.sh NAME [arguments...]   e.g. bench/WindowRun.sh HostMemory 1000 10000
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release/bench/bench_$1"
shift
inner='ip link set lo up
{ sysctl -q -w net.ipv4.ping_group_range="0 2147483647" 2>/dev/null || sysctl -q -w net.ipv4.ping_group_range="0 0"; }
ulimit -n "$(ulimit -Hn)"
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$HOME_DIR/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$HOME_DIR/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$HOME_DIR/display")"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
rc=0
"$0" "$@" || rc=$?
kill "$wm" "$server" 2>/dev/null || true
exit $rc'
HOME_DIR=$(mktemp -d)
export HOME_DIR
trap 'rm -rf "$HOME_DIR"' EXIT
if [ "$(id -u)" -eq 0 ]; then
  unshare --net bash -c "$inner" "$bin" "$@"
else
  unshare --user --map-root-user --net bash -c "$inner" "$bin" "$@"
fi
