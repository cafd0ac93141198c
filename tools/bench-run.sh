#!/usr/bin/env bash
# Measures whole passing runs of the test build of the program against the
# test service network with 150 listed servers, inside a private network
# namespace: wall time, CPU time and peak memory per run, and beside them,
# in the same namespace, the same TLS handshake made by `openssl s_client`.
# Usage: tools/bench-run.sh [runs]   (default 5; needs root or user namespaces)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-10}"
servers=150

if [ "${QUELT_BENCH_INSIDE:-}" != "1" ]; then
  bash "$here/tools/install-deps.sh"
  (cd "$here" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target corvenix_test quelt_testnet >/dev/null)
  QUELT_BENCH_INSIDE=1 exec bash "$here/tests/support/netns/run_in_netns.sh" \
    "$here/tests/support/netns/hosts" bash "$0" "$@"
fi

work="$(mktemp -d)"
args=(--region 3)
for i in $(seq 1 "$servers"); do
  # Every server on an address of its own, with an empty first string so
  # that the list fits the 4096-byte datagram; every 25th host in a 'z'
  # string.
  host="127.1.0.$i"
  if [ $((i % 25)) -eq 0 ]; then host="z:$host"; fi
  args+=(--server ",$host,9000")
done
"$here/build/tests/support/service/quelt_testnet" "${args[@]}" >"$work/services.log" 2>&1 &
services=$!
trap 'kill "$services" 2>/dev/null; wait "$services" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do
  grep -q '^ready' "$work/services.log" && break
  sleep 0.05
done
grep -q '^ready' "$work/services.log" || { cat "$work/services.log" >&2; exit 1; }

measure() {  # label, then the command; stdin from "3\n", no controlling terminal
  local label="$1"
  shift
  local total_wall=0 total_cpu=0 peak=0
  for r in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s%N)
    (cd "$work" && printf '3\n' | setsid -w /usr/bin/time -o "$work/time" -f '%U %S %M' \
      "$@" >/dev/null 2>"$work/stderr") || true
    end=$(date +%s%N)
    wall=$(echo "scale=4; ($end - $start) / 1000000000" | bc)
    read -r user sys rss < <(tail -n 1 "$work/time")
    cpu=$(echo "$user + $sys" | bc)
    printf '  %-10s run %d: wall %6.3f s  cpu %6.3f s  peak %6d KiB\n' "$label" "$r" "$wall" "$cpu" "$rss"
    total_wall=$(echo "$total_wall + $wall" | bc)
    total_cpu=$(echo "$total_cpu + $cpu" | bc)
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  printf '  %-10s mean wall %.3f s, mean cpu %.3f s, peak %d KiB\n' "$label" \
    "$(echo "$total_wall / $runs" | bc -l)" "$(echo "$total_cpu / $runs" | bc -l)" "$peak"
}

echo "Whole passing run, $servers listed servers:"
measure corvenix "$here/build/tests/app/corvenix_test"
tail -n 8 "$work/Corvenix.log" | sed "s/^/    /"
echo "The same TLS 1.2 handshake by openssl s_client (verified, no server name):"
measure s_client openssl s_client -connect 127.0.0.4:443 -tls1_2 -noservername \
  -CAfile "$here/build/testpki/ca.pem" -verify_hostname parceiros3.quelt.test \
  -verify_return_error -no-CApath -no-CAstore
