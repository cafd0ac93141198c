#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in the current
# directory (where it writes Corvenix.log).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/install-deps.sh"
(cd "$here" && cmake --preset default >/dev/null && cmake --build --preset default --target corvenix >/dev/null)
exec "$here/build/app/corvenix"
