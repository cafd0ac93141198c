#!/usr/bin/env bash
# Shows a whole passing run on this machine: the test build of the program
# (test domain, test CA, fixture hardware tree) against the test service
# network, inside a private network namespace where the test host names
# resolve to loopback addresses. Needs root, or user namespaces.
# The run's Corvenix.log is written in the current directory.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${QUELT_DEMO_INSIDE:-}" != "1" ]; then
  bash "$here/tools/install-deps.sh"
  (cd "$here" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target corvenix_test quelt_testnet >/dev/null)
  QUELT_DEMO_INSIDE=1 exec bash "$here/tests/support/netns/run_in_netns.sh" \
    "$here/tests/support/netns/hosts" bash "$0" "$@"
fi

# Inside the namespace: the service network in the background, the program
# in the foreground on this terminal.
services_log="$(mktemp)"
"$here/build/tests/support/service/quelt_testnet" --region 3 >"$services_log" 2>&1 &
services=$!
trap 'kill "$services" 2>/dev/null; wait "$services" 2>/dev/null; rm -f "$services_log"' EXIT
for _ in $(seq 100); do
  grep -q '^ready' "$services_log" && break
  kill -0 "$services" 2>/dev/null || { cat "$services_log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^ready' "$services_log" || { echo "the test service network did not start" >&2; exit 1; }

status=0
"$here/build/tests/app/corvenix_test" || status=$?
echo "exit code: $status"
exit "$status"
