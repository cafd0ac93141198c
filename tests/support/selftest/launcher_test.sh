#!/usr/bin/env bash
# Where no namespace can be made the launcher skips with the reason (exit
# 77), and under CI=true it fails instead. Shown here with a PATH that lacks
# unshare.
set -euo pipefail
netns="$(dirname "$0")/../netns"
launcher="$netns/run_in_netns.sh"
hosts="$netns/hosts"
bare="$(mktemp -d)"
trap 'rm -rf "$bare"' EXIT
for tool in dirname realpath; do ln -s "$(command -v "$tool")" "$bare/$tool"; done
bash_path="$(command -v bash)"

set +e
out="$(env -u CI PATH="$bare" "$bash_path" "$launcher" "$hosts" true 2>&1)"
code=$?
ci_out="$(env CI=true PATH="$bare" "$bash_path" "$launcher" "$hosts" true 2>&1)"
ci_code=$?
set -e

status=0
if [ "$code" -ne 77 ] || [[ "$out" != SKIPPED:*unshare* ]]; then
  echo "without CI: exit $code, output: $out" >&2
  status=1
fi
if [ "$ci_code" -ne 1 ] || [[ "$ci_out" != FAILED:*unshare* ]]; then
  echo "under CI=true: exit $ci_code, output: $ci_out" >&2
  status=1
fi
exit "$status"
