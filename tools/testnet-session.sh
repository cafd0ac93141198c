# Sourced by the scripts that run the test build of the program against the
# test service network inside a private network namespace (tools/demo.sh,
# tools/bench-run.sh). Needs root, or user namespaces.

quelt_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
quelt_program="$quelt_root/build/tests/app/corvenix_test"
quelt_testnet="$quelt_root/build/tests/support/service/quelt_testnet"
source "$quelt_root/tools/quiet-build.sh"

# enter_test_namespace <package set> <script arguments...>: outside the
# namespace, installs what is missing of <package set> (see
# tools/install-deps.sh), builds the test program and the service network,
# and runs the calling script again inside a namespace of its own, with its
# arguments. Inside it: returns at once.
enter_test_namespace() {
  [ "${QUELT_SESSION_INSIDE:-}" = "1" ] && return 0
  bash "$quelt_root/tools/install-deps.sh" "$1"
  shift
  quiet_build default "the test build of the program and the test service network" \
    --target corvenix_test quelt_testnet
  QUELT_SESSION_INSIDE=1 exec bash "$quelt_root/tests/support/netns/run_in_netns.sh" \
    "$quelt_root/tests/support/netns/hosts" bash "$0" "$@"
}

# at_exit <command>: runs <command> when the script exits, before those
# registered earlier (last set up, first undone), so that the service network
# stops before the files it writes are removed; one EXIT trap serves them all.
# A command that fails (the wait for a killed service does) must not end the
# trap under set -e before the others have run.
quelt_exit_commands=()
at_exit() {
  quelt_exit_commands=("$1" "${quelt_exit_commands[@]}")
  trap 'for quelt_command in "${quelt_exit_commands[@]}"; do eval "$quelt_command" || true; done' EXIT
}

# start_testnet <log file> [quelt_testnet options...]: starts the service
# network in the background, stopped when the script exits, and waits (at
# most 10 s) until it is ready.
start_testnet() {
  local log="$1"
  shift
  "$quelt_testnet" "$@" >"$log" 2>&1 &
  local testnet_pid=$!
  # The number is written into the command now: a later start_testnet must
  # not make this one stop the other service network instead.
  at_exit "kill $testnet_pid 2>/dev/null; wait $testnet_pid 2>/dev/null"
  for _ in $(seq 100); do
    grep -q '^ready' "$log" && return 0
    kill -0 "$testnet_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  echo "the test service network did not start" >&2
  exit 1
}
