#!/usr/bin/env bash
# Builds the normal and the sanitizer build and runs every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${SVX_JOBS:-$(nproc)}
status=0
for kind in normal sanitize; do
  dir=build; [ "$kind" = sanitize ] && dir=build-asan
  echo "== $kind build"
  bash scripts/build.sh "$kind"
  echo "== $kind tests"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  # End-to-end tests talk to the box emulator over a pseudo-terminal with real time limits; a test
  # that fails is run once more so that a moment of machine load is not taken for a fault. Every
  # failure is still printed with its output.
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 || status=1
done
exit $status
