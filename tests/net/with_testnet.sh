#!/usr/bin/env bash
# Runs a command while the native build's test service network serves,
# both in the namespace this script runs in (tests/support/netns).
#
# Usage: with_testnet.sh <quelt_testnet> [its options...] -- <command> [args...]
#
# The service network is started first and waited for (at most 10 s), and
# stopped when the command has ended. The command's exit code is this
# script's.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 <quelt_testnet> [options...] -- <command> [args...]" >&2
  exit 2
fi
testnet="$1"
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
if [ $# -lt 2 ]; then
  echo "usage: $0 <quelt_testnet> [options...] -- <command> [args...]" >&2
  exit 2
fi
shift
if [ ! -x "$testnet" ]; then
  echo "$testnet is missing: build the native tree first (cmake --build --preset default)" >&2
  exit 1
fi

# start_testnet and at_exit: the service network as the scripts of tools/
# start it, here the given build's.
source "$(dirname "$0")/../../tools/testnet-session.sh"
quelt_testnet="$testnet"
log="$(mktemp "${TMPDIR:-/tmp}/testnet.XXXXXX")"
at_exit 'rm -f "$log"'
start_testnet "$log" "${options[@]}"

status=0
"$@" || status=$?
exit "$status"
