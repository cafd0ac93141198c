#!/usr/bin/env bash
# Measures whole passing runs of the test build of the program against the
# test service network with 150 listed servers, inside a private network
# namespace: wall time, CPU time and peak memory per run, and beside them,
# in the same namespace and taking turns with them, the same TLS handshake
# made by `openssl s_client`. Ends with the program's figures over
# s_client's; fails when a run of either did not pass.
# Usage: tools/bench-run.sh [runs]   (default 10; needs root or user namespaces)
set -euo pipefail
source "$(dirname "$0")/testnet-session.sh"
runs="${1:-10}"
servers=150
enter_test_namespace bench "$@"

work="$(mktemp -d)"
at_exit 'rm -rf "$work"'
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

corvenix=("$quelt_program")
s_client=(openssl s_client -connect 127.0.0.4:443 -tls1_2 -noservername
  -CAfile "$quelt_root/build/testpki/ca.pem" -verify_hostname parceiros3.quelt.test
  -verify_return_error -no-CApath -no-CAstore)

declare -A total_wall total_cpu peak failed
for label in corvenix s_client; do
  total_wall[$label]=0 total_cpu[$label]=0 peak[$label]=0 failed[$label]=0
done

measure() {  # label, run number, then the command; stdin "3\n", no controlling terminal
  local label="$1" run="$2"
  shift 2
  local start end wall user sys rss cpu status=0
  start=$(date +%s%N)
  (cd "$work" && printf '3\n' | setsid -w /usr/bin/time -o "$work/time" -f '%U %S %M' \
    "$@" >/dev/null 2>"$work/stderr") || status=$?
  end=$(date +%s%N)
  wall=$(echo "scale=4; ($end - $start) / 1000000000" | bc)
  read -r user sys rss < <(tail -n 1 "$work/time")
  cpu=$(echo "$user + $sys" | bc)
  printf '  %-8s run %2d: wall %6.3f s  cpu %6.3f s  peak %6d KiB  exit %d\n' \
    "$label" "$run" "$wall" "$cpu" "$rss" "$status"
  total_wall[$label]=$(echo "${total_wall[$label]} + $wall" | bc)
  total_cpu[$label]=$(echo "${total_cpu[$label]} + $cpu" | bc)
  if [ "$rss" -gt "${peak[$label]}" ]; then peak[$label]=$rss; fi
  if [ "$status" -ne 0 ]; then failed[$label]=$((failed[$label] + 1)); fi
}

echo "Whole passing run with $servers listed servers (corvenix), taking turns"
echo "with the same TLS 1.2 handshake by openssl s_client (verified, no server name):"
for r in $(seq 1 "$runs"); do
  measure corvenix "$r" "${corvenix[@]}"
  measure s_client "$r" "${s_client[@]}"
done
tail -n 8 "$work/Corvenix.log" | sed "s/^/    /"

for label in corvenix s_client; do
  printf '  %-8s mean wall %.3f s, mean cpu %.3f s, peak %d KiB\n' "$label" \
    "$(echo "${total_wall[$label]} / $runs" | bc -l)" \
    "$(echo "${total_cpu[$label]} / $runs" | bc -l)" "${peak[$label]}"
done
printf '  corvenix / s_client: peak %.3f, mean wall %.3f, mean cpu %.3f\n' \
  "$(echo "${peak[corvenix]} / ${peak[s_client]}" | bc -l)" \
  "$(echo "${total_wall[corvenix]} / ${total_wall[s_client]}" | bc -l)" \
  "$(echo "${total_cpu[corvenix]} / ${total_cpu[s_client]}" | bc -l)"

for label in corvenix s_client; do
  if [ "${failed[$label]}" -ne 0 ]; then
    echo "$label: ${failed[$label]} of $runs runs did not pass" >&2
    exit 1
  fi
done
