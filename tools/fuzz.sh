#!/usr/bin/env bash
# Runs the reply fuzzer for a bounded time (seconds, default 60) under
# AddressSanitizer and UndefinedBehaviorSanitizer with leak detection, from
# the seed corpus in tests/codec/corpus. New inputs go to a temporary
# directory, never into the repository. Any crash, leak or time-out fails.
#
# The seed corpus comes from the test service's element writer; to write
# it again: ninja -C build-fuzz reply_seed_writer &&
#   build-fuzz/tests/codec/reply_seed_writer tests/codec/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash tools/install-deps.sh clang

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
# Failing inputs are kept for reproduction, outside the source tree proper.
artifacts="build-fuzz/fuzz-artifacts"
mkdir -p "$artifacts"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# A reply is at most 4090 bytes of payload behind the 3 bytes of key and
# tags; one input must never take seconds.
status=0
build-fuzz/tests/codec/reply_fuzzer \
  -max_total_time="$seconds" -max_len=4093 -timeout=5 -rss_limit_mb=1024 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/corpus" tests/codec/corpus >"$work/log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log" >&2
  echo "reply_fuzzer failed ($status); the failing input is in $artifacts/" >&2
  exit "$status"
fi
grep -E '^(Done|stat::)' "$work/log" || tail -n 5 "$work/log"
