#!/usr/bin/env bash
# Sets up the machine, builds the tests with the sanitizers and runs them all with ctest,
# inside a fresh network namespace when the machine allows one (only loopback is reachable
# there, and unprivileged ICMP sockets are opened for every group).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" test
build="$root/build/test"
jobs=$(nproc)
run_ctest="cd '$build' && ctest --output-on-failure -j$jobs --timeout 900"
# Inside a user namespace only mapped groups are valid: there the range is root's group alone.
inner="ip link set lo up && { sysctl -q -w net.ipv4.ping_group_range='0 2147483647' 2>/dev/null || sysctl -q -w net.ipv4.ping_group_range='0 0'; } && $run_ctest"
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net bash -c "$inner"
elif unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net bash -c "$inner"
else
  echo "test: no network namespace available here; running the tests in the host namespace"
  bash -c "$run_ctest"
fi
