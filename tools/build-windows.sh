#!/usr/bin/env bash
# Builds the program and its tests for 64-bit Windows on a Debian machine:
# the packages, then OpenSSL, zlib and GoogleTest cross-built from Debian's
# own sources into build-windows/deps (once; kept while it is there), then
# the preset "windows". The program lands at build-windows/app/corvenix.exe,
# its test build at build-windows/tests/app/corvenix_test.exe.
# Usage: tools/build-windows.sh [--deps-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash tools/install-deps.sh windows

build="$root/build-windows"
deps="$build/deps"
work="$build/deps-build"
host=x86_64-w64-mingw32
jobs="$(nproc)"
deps_log="$build/deps-build.log"

# quietly <command...>: runs the command with its output in $deps_log, shown
# (its end) only when it fails.
quietly() {
  if ! "$@" >>"$deps_log" 2>&1; then
    tail -n 60 "$deps_log" >&2
    echo "failed: $*; the whole output is in $deps_log" >&2
    exit 1
  fi
}

# Fetches Debian's source packages named in "$@" into the current directory,
# from the deb-src entry of this machine's own release (its main suite, which
# the point releases bring up to date). The entry, the package lists and the
# cache are private to this call: the machine's apt configuration is neither
# read for sources nor changed.
fetch_debian_sources() {
  local apt_dir="$work/apt"
  local codename
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
EOF
  local apt_options=(
    -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
  )
  quietly apt-get "${apt_options[@]}" update
  quietly apt-get "${apt_options[@]}" source "$@"
}

build_openssl() {
  local src
  src="$(find "$work" -maxdepth 1 -type d -name 'openssl-*' | head -n 1)"
  (
    cd "$src"
    quietly ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$deps" --libdir=lib \
      no-shared no-tests no-engine no-module no-legacy
    quietly make -j"$jobs" build_libs
    quietly make install_dev
  )
}

build_zlib() {
  local src
  src="$(find "$work" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)"
  (
    cd "$src"
    quietly env CHOST=$host CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib \
      ./configure --static --prefix="$deps"
    quietly make -j"$jobs" libz.a
    mkdir -p "$deps/lib" "$deps/include"
    cp libz.a "$deps/lib/"
    cp zlib.h zconf.h "$deps/include/"
  )
}

build_googletest() {
  quietly cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64-toolchain.cmake" \
    -DQUELT_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_INSTALL_LIBDIR=lib
  quietly cmake --build "$work/googletest" -j "$jobs"
  quietly cmake --install "$work/googletest"
}

# The stamp is written last: a prefix without it is an interrupted build and
# is made again from the start.
if [ ! -f "$deps/.complete" ]; then
  echo "== dependencies for Windows into $deps"
  rm -rf "$deps" "$work" "$deps_log"
  mkdir -p "$work"
  (cd "$work" && fetch_debian_sources openssl zlib)
  build_openssl
  build_zlib
  build_googletest
  rm -rf "$work"
  date -u +%FT%TZ >"$deps/.complete"
fi
[ "${1:-}" = --deps-only ] && exit 0

# The whole-run tests under wine talk to the test service network of the
# native build (preset "default"), which is Linux test support; the Windows
# build keeps it up to date once there is one.
source tools/quiet-build.sh
if [ ! -f build/CMakeCache.txt ]; then
  quiet_build default "the native test service network" --target quelt_testnet
fi

echo "== the Windows build (preset windows)"
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "program: build-windows/app/corvenix.exe"
echo "test build: build-windows/tests/app/corvenix_test.exe"
