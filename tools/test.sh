#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
