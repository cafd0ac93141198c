#!/usr/bin/env bash
# Configures the project in a directory of its own, without tests, with the
# given settings, and checks what the configure makes of them.
#
# Usage: configure_test.sh <cmake> <source dir> rejects|generates <text>...
#          -- <cmake options>...
#   rejects    the configure fails, and its output holds every <text>
#   generates  the configure passes, and the program's generated settings
#              source holds every <text> as a line
set -euo pipefail
cmake="$1" source="$2" mode="$3"
shift 3
expected=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  expected+=("$1")
  shift
done
[ $# -gt 0 ] && shift

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
"$cmake" -S "$source" -B "$work" -DBUILD_TESTING=OFF -DQUELT_BENCHMARKS=OFF "$@" \
  >"$work/configure.log" 2>&1 || status=$?

case "$mode" in
  rejects)
    if [ "$status" -eq 0 ]; then
      echo "the configure passed; expected it to fail" >&2
      exit 1
    fi
    found="$(cat "$work/configure.log")"
    ;;
  generates)
    if [ "$status" -ne 0 ]; then
      cat "$work/configure.log" >&2
      echo "the configure failed; expected it to pass" >&2
      exit 1
    fi
    # Only the settings library, not the program: a target that every
    # generator has, where a file target is Ninja's alone.
    "$cmake" --build "$work" --target quelt_settings >"$work/build.log" 2>&1 ||
      { cat "$work/build.log" >&2; exit 1; }
    found="$(cat "$work/settings/quelt_settings.cc")"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

status=0
for text in "${expected[@]}"; do
  if [ "$mode" = rejects ]; then
    grep -qF -- "$text" <<<"$found" || { echo "missing from the output: $text" >&2; status=1; }
  else
    grep -qxF -- "$text" <<<"$found" || { echo "no such line: $text" >&2; status=1; }
  fi
done
if [ "$status" -ne 0 ]; then echo "$found" >&2; fi
exit "$status"
