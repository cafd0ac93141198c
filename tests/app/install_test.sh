#!/usr/bin/env bash
# Stages the install of this build into a temporary DESTDIR and checks that
# it holds the program, executable, in <prefix>/bin, and nothing else.
# Usage: install_test.sh <cmake> <build dir> [<program file name>]
# (default corvenix; corvenix.exe for Windows)
set -euo pipefail
cmake="$1" build="$2" program="${3:-corvenix}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"

DESTDIR="$stage" "$cmake" --install "$build" --prefix /opt/corvenix >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 1; }
files="$(cd "$stage" && find . ! -type d | sort)"
if [ "$files" != "./opt/corvenix/bin/$program" ]; then
  echo "staged files:" >&2
  echo "${files:-(none)}" >&2
  echo "expected only ./opt/corvenix/bin/$program" >&2
  exit 1
fi
if [ ! -x "$stage/opt/corvenix/bin/$program" ]; then
  echo "the staged program is not executable" >&2
  exit 1
fi
