#!/usr/bin/env bash
# Formats every tracked C++ file in place with the repository's
# .clang-format; CI (.ci/run) checks that nothing is left to change.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.h' '*.cc' | xargs -0 clang-format -i
