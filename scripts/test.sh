#!/usr/bin/env bash
# Builds and runs every test: the main suite, the sanitizer suites, the fuzz
# regression replays and, when the cross compiler and Wine are present, the
# Windows suite. Prints one closing line with the totals.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc 2>/dev/null || echo 2)"
passed=0
failed=0

# Adds a ctest run's counts to the totals.
count_ctest() {
  local log="$1" line total fails
  if grep -q 'No tests were found' "$log"; then
    return
  fi
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    return
  fi
  total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
  fails="$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")"
  passed=$((passed + total - fails))
  failed=$((failed + fails))
}

# run_suite <preset> [ctest args...]
run_suite() {
  local preset="$1"
  shift
  local log
  log="$(mktemp)"
  echo "== $preset: build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs" >"$log.build" 2>&1; then
    tail -50 "$log.build"
    echo "== $preset: build failed"
    failed=$((failed + 1))
    return
  fi
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log"
  count_ctest "$log"
}

run_suite default

# Root may write where permissions forbid it, so the permission rows of the
# fault table skip under root; run them again as an unprivileged user.
fault_table=build/tests/bin/hostile_test
if [ "$(id -u)" -eq 0 ] && [ -x "$fault_table" ] && command -v setpriv >/dev/null; then
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if "${as_nobody[@]}" test -x "$fault_table"; then
    echo "== fault table as an unprivileged user"
    log="$(mktemp)"
    "${as_nobody[@]}" "$fault_table" --gtest_filter='Table/Faults.*' 2>&1 | tee "$log"
    ran="$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran.*/\1/p' "$log" | tail -1)"
    bad="$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below.*/\1/p' "$log" | tail -1)"
    if [ -z "$ran" ]; then
      failed=$((failed + 1))
    else
      passed=$((passed + ran - ${bad:-0}))
      failed=$((failed + ${bad:-0}))
    fi
  else
    echo "fault table as an unprivileged user: skipped, the build tree is not readable by others"
  fi
fi

run_suite asan
run_suite tsan

echo "== windows"
if [ -x tests/windows/run.sh ]; then
  log="$(mktemp)"
  tests/windows/run.sh 2>&1 | tee "$log"
  status="${PIPESTATUS[0]}"
  line="$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)"
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.*passed, ([0-9]+) failed.*/\1/' <<<"$line")))
  fi
  [ "$status" -ne 0 ] && [ -z "$line" ] && failed=$((failed + 1))
else
  echo "windows suite: not present in this tree"
fi

echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
