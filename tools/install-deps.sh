#!/usr/bin/env bash
# Installs the Debian packages that one use of the tree needs, when missing.
# Usage: tools/install-deps.sh [program|test|bench|clang|ci]   (default: test)
#   program  building the program: a compiler, CMake, Ninja, OpenSSL and zlib
#   test     and its tests, benchmarks, the test namespaces and tools/demo.sh
#   bench    and what tools/bench-run.sh measures with: bc and time
#   clang    test, and the clang builds: the compiler and its sanitizer and
#            libFuzzer runtimes (tools/fuzz.sh)
#   ci       clang, and what .ci/run calls besides: git and clang-format
# Package names are the distribution's unversioned ones, so that the same
# list serves every Debian release that has them.
set -euo pipefail

set_name="${1:-test}"
packages=(g++ cmake ninja-build libssl-dev zlib1g-dev)
case "$set_name" in
  program) ;;
  test | bench | clang | ci)
    packages+=(openssl libgtest-dev libgmock-dev libbenchmark-dev iproute2 util-linux mount)
    if [ "$set_name" = bench ]; then packages+=(bc time); fi
    if [ "$set_name" = clang ] || [ "$set_name" = ci ]; then packages+=(clang libclang-rt-dev); fi
    if [ "$set_name" = ci ]; then packages+=(clang-format git); fi
    ;;
  *)
    echo "usage: $0 [program|test|bench|clang|ci]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; run this as root or install them" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Debian 12 ships clang's sanitizer and libFuzzer runtimes apart, as
# libclang-rt-dev for its default clang; releases without that package ship
# them inside clang's own dependencies.
kept=()
for p in "${missing[@]}"; do
  if [ "$p" = libclang-rt-dev ] && ! apt-cache show "$p" >/dev/null 2>&1; then continue; fi
  kept+=("$p")
done
missing=("${kept[@]}")
apt-get install -y -qq --no-install-recommends "${missing[@]}"
