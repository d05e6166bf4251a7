#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (preset "asan", build-asan/), then the concurrency test under
# ThreadSanitizer (preset "tsan", build-tsan/). Any report fails the run.
#
# usage: scripts/sanitize.sh [asan|tsan]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}"  # NUV_JOBS caps the parallel jobs
. scripts/sanitizer-env.sh

presets=("$@")
[ "${#presets[@]}" -eq 0 ] && presets=(asan tsan)

for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  case "$preset" in
    asan) cmake --build --preset asan -j "$jobs" ;;
    # Only the concurrency test runs under ThreadSanitizer.
    tsan) cmake --build --preset tsan -j "$jobs" --target concurrency_test ;;
    *) echo "sanitize.sh: unknown preset $preset" >&2; exit 2 ;;
  esac
  ctest --preset "$preset" -j "$jobs" --no-tests=error
done
echo "sanitize.sh: every suite passed"
