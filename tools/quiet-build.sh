# Sourced by the scripts that build before they run something (tools/run.sh,
# tools/testnet-session.sh).

# quiet_build <preset> <what> [cmake --build options...]: configures and
# builds one preset, saying so; the build's own output is shown only when
# the build fails, and then the script stops.
quiet_build() {
  local preset="$1" what="$2"
  shift 2
  local root log
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  log="$(mktemp)"
  echo "Building $what (cmake preset '$preset')..."
  if ! (cd "$root" && cmake --preset "$preset" && cmake --build --preset "$preset" "$@") >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "The build of $what failed; its output is above." >&2
    exit 1
  fi
  rm -f "$log"
}
