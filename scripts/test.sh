#!/usr/bin/env bash
# Builds and runs every test suite: the main suite, the browser suite, the
# Debian packages, the main suite's permission rows as an unprivileged user,
# the sanitizer suites and the Windows suite under Wine. On a fresh Debian 12 machine it first installs what they
# need (scripts/install-deps.sh, as root). Counts come from ctest's JUnit
# report (and gtest's XML for the unprivileged rerun), so skipped tests are
# told apart from passed ones.
#
# Closes with a summary: one line per suite, saying why for a suite that did
# not run, the skipped count, then "total: N passed, M failed". With CI=true
# a suite that did not run counts as a failure.
#
# Environment: NUV_JOBS caps the parallel jobs of every build and test run
# (default: the number of cores).
set -uo pipefail
cd "$(dirname "$0")/.."
ci=false
[ "${CI:-}" = true ] && ci=true
jobs="${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}"
export NUV_JOBS="$jobs"
passed=0
failed=0
skipped=0
summary=()
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT

if ! scripts/install-deps.sh --if-missing; then  # packages a fresh machine lacks
  $ci && exit 1
  echo "test.sh: going on without them; suites that need them fail or say they did not run" >&2
fi

# not_run <suite> <why>: a suite that did not run; under CI, a failure.
not_run() {
  summary+=("$1: not run ($2)")
  if $ci; then
    failed=$((failed + 1))
  fi
}

# count_xml <suite> <report.xml>: adds a JUnit (ctest) or gtest XML report's
# test cases to the totals. A missing or unreadable report is one failure.
count_xml() {
  local suite="$1" report="$2" counts p f s
  if ! counts="$(python3 - "$report" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
p = f = s = 0
names = []
for case in root.iter("testcase"):
    if case.find("failure") is not None or case.find("error") is not None:
        f += 1
        names.append(case.get("name", "?"))
    elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled") \
            or case.get("result") == "skipped":
        s += 1
    else:
        p += 1
print(p, f, s, " ".join(names))
PY
)"; then
    echo "$suite: no readable test report"
    summary+=("$suite: no readable test report")
    failed=$((failed + 1))
    return
  fi
  local names
  read -r p f s names <<<"$counts"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  summary+=("$suite: $p passed, $s skipped, $f failed${names:+ ($names)}")
}

# build <preset>: configures and builds one preset; every test tool must be
# there, so a missing one stops the configure instead of shrinking the suite.
build() {
  local preset="$1"
  echo "== $preset: build"
  if ! cmake --preset "$preset" -DNUV_REQUIRE_TEST_TOOLS=ON >"$reports/$preset.build" 2>&1 ||
     ! cmake --build --preset "$preset" -j "$jobs" >>"$reports/$preset.build" 2>&1; then
    tail -50 "$reports/$preset.build"
    echo "== $preset: build failed"
    summary+=("$preset: build failed")
    failed=$((failed + 1))
    return 1
  fi
}

# run_tests <suite> <preset> [ctest arguments]: one ctest run and its counts.
run_tests() {
  local suite="$1" preset="$2" report="$reports/$1.xml"
  shift 2
  echo "== $suite: test"
  ctest --preset "$preset" -j "$jobs" --output-junit "$report" "$@" 2>&1 | tail -25
  count_xml "$suite" "$report"
}

# The browser tests and the Debian package tests (which install the packages
# in a throwaway root) are the main build's tests labelled "browser" and
# "debian"; each label runs once, as a suite of its own.
if build default; then
  run_tests default default -LE 'browser|debian'
  for label in browser debian; do
    count="$(ctest --preset default -L "^$label\$" -N 2>/dev/null |
             sed -n 's/^Total Tests: \([0-9]*\)$/\1/p')"
    if [ "${count:-0}" -gt 0 ]; then
      run_tests "$label" default -L "^$label\$"
    else
      not_run "$label" "no test labelled $label in this tree"
    fi
  done
else
  not_run browser "the default build failed"
  not_run debian "the default build failed"
fi

# Root may write where permissions forbid it, so the permission rows of the
# fault table skip under root; run them again as an unprivileged user.
fault_table=build/tests/bin/hostile_test
if [ "$(id -u)" -eq 0 ]; then
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if [ ! -x "$fault_table" ]; then
    not_run "fault table, unprivileged" "no $fault_table"
  elif ! command -v setpriv >/dev/null; then
    not_run "fault table, unprivileged" "setpriv missing"
  elif ! "${as_nobody[@]}" test -x "$fault_table"; then
    not_run "fault table, unprivileged" "the build tree is not readable by others"
  else
    echo "== fault table as an unprivileged user"
    chmod 0777 "$reports"
    "${as_nobody[@]}" "$fault_table" --gtest_filter='Table/Faults.*' \
      --gtest_output="xml:$reports/unprivileged.xml" | tail -5
    count_xml "fault table, unprivileged" "$reports/unprivileged.xml"
  fi
fi

. scripts/sanitizer-env.sh
build asan && run_tests asan asan -LE browser
build tsan && run_tests tsan tsan

echo "== windows"
log="$reports/windows.log"
tests/windows/run.sh 2>&1 | tee "$log"
status="${PIPESTATUS[0]}"
line="$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)"
why="$(sed -n 's/^Skipping the Windows suite: \(.*\)$/\1/p' "$log" | tail -1)"
if [ -n "$line" ]; then
  p="$(sed -E 's/^([0-9]+) passed.*/\1/' <<<"$line")"
  f="$(sed -E 's/.*passed, ([0-9]+) failed.*/\1/' <<<"$line")"
  passed=$((passed + p))
  failed=$((failed + f))
  summary+=("windows: $p passed, $f failed")
elif [ "$status" -ne 0 ]; then
  failed=$((failed + 1))
  summary+=("windows: failed before any check ran")
else
  not_run windows "${why:-no result line}"
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "skipped: $skipped"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
