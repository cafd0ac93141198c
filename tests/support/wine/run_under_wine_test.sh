#!/usr/bin/env bash
# Checks the wine wrapper: the program's exit code comes through, and the
# run leaves neither its prefix nor a wine server behind.
# Usage: run_under_wine_test.sh <run_under_wine.sh> --template <dir>
set -euo pipefail
wrapper="$1"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The processes whose wine prefix was under $work.
wine_processes_left() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -q "^WINEPREFIX=$work/"; then
      echo "${environ%/environ}"
    fi
  done
}

for code in 0 3; do
  status=0
  TMPDIR="$work" bash "$wrapper" "$@" cmd /c "exit $code" || status=$?
  [ "$status" -eq "$code" ] || fail "exit code $status, not $code"
  left="$(find "$work" -mindepth 1 -maxdepth 1)"
  [ -z "$left" ] || fail "the run left $left"
  left="$(wine_processes_left)"
  [ -z "$left" ] || fail "the run left wine processes: $left"
done
echo "passed"
