#!/usr/bin/env bash
# Installs what the build of the program needs when it is missing, builds the
# program alone (no tests, no benchmarks) in build-release/ and starts it in
# the current directory (where it writes Corvenix.log).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/tools/quiet-build.sh"
bash "$here/tools/install-deps.sh" program
quiet_build release "the program"
exec "$here/build-release/app/corvenix"
