#!/usr/bin/env bash
# Shows a whole passing run on this machine: the test build of the program
# (test domain, test CA, fixture hardware tree) against the test service
# network, inside a private network namespace where the test host names
# resolve to loopback addresses. Needs root, or user namespaces.
# The run's Corvenix.log is written in the current directory.
set -euo pipefail
source "$(dirname "$0")/testnet-session.sh"
enter_test_namespace test "$@"

services_log="$(mktemp)"
at_exit 'rm -f "$services_log"'
start_testnet "$services_log" --region 3

status=0
"$quelt_program" || status=$?
echo "exit code: $status"
exit "$status"
