#!/usr/bin/env bash
# Runs a Windows program under wine64 with a wine prefix of its own, in a
# temporary folder that goes when the program and its wine server have
# ended. A server of its own also means one started here: inside the
# network namespace that this script runs in, where the server makes the
# program's sockets.
#
# Usage: run_under_wine.sh --template <dir> <program.exe> [args...]
#
# Making a prefix takes wine seconds, so the first run makes a template at
# <dir> (under a lock; later runs wait for it) and each run starts from a
# copy: the Windows folder, which wine only reads once the prefix is made,
# as hard links, the rest (registry, user folders) as files of its own.
# The program's exit code is this script's. Wine's debug channels stay quiet
# unless WINEDEBUG is set. The program sees no display unless
# QUELT_WINE_DISPLAY names one: a message box then waits there for its
# button, and without one it returns at once.
set -euo pipefail

if [ $# -lt 3 ] || [ "$1" != --template ]; then
  echo "usage: $0 --template <dir> <program.exe> [args...]" >&2
  exit 2
fi
template="$2"
shift 2

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Gecko and Mono would be offered for download while a prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEDEBUG="${WINEDEBUG:--all}"
unset WAYLAND_DISPLAY
if [ -n "${QUELT_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$QUELT_WINE_DISPLAY"
else
  unset DISPLAY
fi

make_template() {
  mkdir -p "$(dirname "$template")"
  exec 9>"$template.lock"
  flock 9
  if [ ! -d "$template" ]; then
    local fresh="$template.new"
    rm -rf "$fresh" "$fresh.tmp"
    mkdir -p "$fresh" "$fresh.tmp"
    if ! TMPDIR="$fresh.tmp" WINEPREFIX="$fresh" "$wine" wineboot --init >"$template.log" 2>&1 ||
      ! TMPDIR="$fresh.tmp" WINEPREFIX="$fresh" "$wineserver" --wait >>"$template.log" 2>&1; then
      echo "wine could not make a prefix; see $template.log" >&2
      exit 1
    fi
    rm -rf "$fresh.tmp" "$fresh/wineserver"
    mv "$fresh" "$template"
  fi
  exec 9>&-
}
[ -d "$template" ] || make_template

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/wine.XXXXXX")"
prefix="$run_dir/prefix"
# Wine's commands for this run's prefix; the server's socket folder goes
# into the run's folder too.
in_prefix() { TMPDIR="$run_dir" WINEPREFIX="$prefix" "$@"; }
# How long the server gets to end by itself after the program.
readonly kServerEndS=10
cleanup() {
  # The server ends by itself a few seconds after the prefix's last process:
  # the program's console, which may still be drawing what the program left
  # it, ends before that. Killed at once, the server would take the console
  # with it. Only a server still there after the bound is killed.
  if ! in_prefix timeout "$kServerEndS" "$wineserver" --wait 2>/dev/null; then
    in_prefix "$wineserver" --kill 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkdir "$prefix" "$prefix/drive_c"
for entry in "$template"/* "$template"/.update-timestamp "$template"/drive_c/*; do
  case "$entry" in
    "$template"/drive_c) ;;
    "$template"/drive_c/windows) cp -al "$entry" "$prefix/drive_c/" ;;
    "$template"/drive_c/*) cp -a "$entry" "$prefix/drive_c/" ;;
    # Names the folder of the template's own server; the copy's server
    # makes one of its own.
    "$template"/wineserver) ;;
    *) cp -a "$entry" "$prefix/" ;;
  esac
done

status=0
in_prefix "$wine" "$@" || status=$?
exit "$status"
