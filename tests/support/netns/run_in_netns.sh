#!/usr/bin/env bash
# Runs a command inside a private mount and network namespace of its own:
# only a loopback interface, the given hosts file over /etc/hosts, host names
# from files only and a resolver that points into the namespace, so that no
# query and no packet leaves it. Port 443 can be bound there.
#
# Usage: run_in_netns.sh <hosts file> <command> [args...]
#
# When no namespace can be made (no root and no user namespaces) the command
# is skipped with the reason and exit code 77; under CI (CI=true) that is a
# failure instead, so that a green CI means these tests ran.
set -euo pipefail

readonly skip_code=77
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ $# -lt 2 ]; then
  echo "usage: $0 <hosts file> <command> [args...]" >&2
  exit 2
fi
hosts="$(realpath "$1")"
shift

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAILED: $1 (under CI=true this test must run, not be skipped)" >&2
    exit 1
  fi
  echo "SKIPPED: $1"
  exit "$skip_code"
}

if [ "${QUELT_NETNS_INSIDE:-}" != "1" ]; then
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  command -v ip >/dev/null || skip "ip (iproute2) is not installed"
  if [ "$(id -u)" -eq 0 ]; then
    flags=(--mount --net)
  else
    # Without root a user namespace can still own the other two.
    flags=(--user --map-root-user --mount --net)
  fi
  if ! why="$(unshare "${flags[@]}" true 2>&1)"; then
    skip "cannot make a private network namespace: ${why:-unshare failed}"
  fi
  QUELT_NETNS_INSIDE=1 exec unshare "${flags[@]}" -- "$0" "$hosts" "$@"
fi

# Inside: mounts made here are private to the namespace (unshare makes the
# mount tree private), so the machine's own files stay as they are.
ip link set lo up
mount --bind "$hosts" /etc/hosts
mount --bind "$here/nsswitch.conf" /etc/nsswitch.conf
mount --bind "$here/resolv.conf" /etc/resolv.conf
# A running name-service cache would answer from outside the namespace.
for cache in /run/nscd /var/run/nscd; do
  if [ -d "$cache" ]; then mount -t tmpfs none "$cache"; fi
done
unset QUELT_NETNS_INSIDE
# Tells the test programs that they run where they can (NamespaceRequired.cc).
export QUELT_TEST_NAMESPACE=1
exec "$@"
