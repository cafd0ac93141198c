#!/usr/bin/env bash
# Measures whole passing runs of the test build of the program against the
# test service network with 150 listed servers, inside a private network
# namespace: wall time, CPU time and peak memory per run, and beside them,
# in the same namespace, the same TLS handshake made by `openssl s_client`.
# Usage: tools/bench-run.sh [runs]   (default 10; needs root or user namespaces)
set -euo pipefail
source "$(dirname "$0")/testnet-session.sh"
runs="${1:-10}"
servers=150
enter_test_namespace "$@"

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
start_testnet "$work/services.log" "${args[@]}"
trap 'kill "$testnet_pid" 2>/dev/null; wait "$testnet_pid" 2>/dev/null; rm -rf "$work"' EXIT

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
measure corvenix "$quelt_program"
tail -n 8 "$work/Corvenix.log" | sed "s/^/    /"
echo "The same TLS 1.2 handshake by openssl s_client (verified, no server name):"
measure s_client openssl s_client -connect 127.0.0.4:443 -tls1_2 -noservername \
  -CAfile "$quelt_root/build/testpki/ca.pem" -verify_hostname parceiros3.quelt.test \
  -verify_return_error -no-CApath -no-CAstore
