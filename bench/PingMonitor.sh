#!/usr/bin/env bash
# Runs bench_PingMonitor (built by tools/build.sh release) inside a fresh network namespace:
# loopback only, unprivileged ICMP sockets opened for every group, a raised open-files limit.
# Arguments go to the benchmark: [hosts=1000] [seconds=30] [--no-fping]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release/bench/bench_PingMonitor"
inner="ip link set lo up && { sysctl -q -w net.ipv4.ping_group_range='0 2147483647' 2>/dev/null || sysctl -q -w net.ipv4.ping_group_range='0 0'; } && ulimit -n \$(ulimit -Hn) && exec \"\$0\" \"\$@\""
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net bash -c "$inner" "$bin" "$@"
else
  exec unshare --user --map-root-user --net bash -c "$inner" "$bin" "$@"
fi
