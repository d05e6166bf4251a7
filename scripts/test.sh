#!/usr/bin/env bash
# Builds and runs every test: the main suite, the sanitizer suites, the fuzz
# regression replays and, when the cross compiler and Wine are present, the
# Windows suite. Counts come from ctest's JUnit report (and gtest's XML for
# the unprivileged rerun), so skipped tests are told apart from passed ones.
# Closes with a summary: one line per suite, the skipped count, then
# "total: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --if-missing || exit 1  # packages a fresh machine lacks
jobs="${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}"  # NUV_JOBS caps the parallel jobs
passed=0
failed=0
skipped=0
summary=()
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT

# count_xml <suite> <report.xml>: adds a JUnit (ctest) or gtest XML report's
# test cases to the totals. A missing or unreadable report is one failure.
count_xml() {
  local suite="$1" report="$2" counts p f s
  if ! counts="$(python3 - "$report" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
p = f = s = 0
for case in root.iter("testcase"):
    if case.find("failure") is not None or case.find("error") is not None:
        f += 1
    elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled") \
            or case.get("result") == "skipped":
        s += 1
    else:
        p += 1
print(p, f, s)
PY
)"; then
    echo "$suite: no readable test report"
    summary+=("$suite: no readable test report")
    failed=$((failed + 1))
    return
  fi
  read -r p f s <<<"$counts"
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  summary+=("$suite: $p passed, $s skipped, $f failed")
}

# run_suite <preset>: configures, builds and runs one preset's tests.
run_suite() {
  local preset="$1" report="$reports/$1.xml"
  echo "== $preset: build"
  if ! cmake --preset "$preset" >/dev/null ||
     ! cmake --build --preset "$preset" -j "$jobs" >"$reports/$preset.build" 2>&1; then
    tail -50 "$reports/$preset.build"
    echo "== $preset: build failed"
    summary+=("$preset: build failed")
    failed=$((failed + 1))
    return
  fi
  echo "== $preset: test"
  ctest --preset "$preset" -j "$jobs" --output-junit "$report" 2>&1 | tail -25
  count_xml "$preset" "$report"
}

run_suite default

# Root may write where permissions forbid it, so the permission rows of the
# fault table skip under root; run them again as an unprivileged user.
fault_table=build/tests/bin/hostile_test
if [ "$(id -u)" -eq 0 ] && [ -x "$fault_table" ] && command -v setpriv >/dev/null; then
  as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if "${as_nobody[@]}" test -x "$fault_table"; then
    echo "== fault table as an unprivileged user"
    chmod 0777 "$reports"
    "${as_nobody[@]}" "$fault_table" --gtest_filter='Table/Faults.*' \
      --gtest_output="xml:$reports/unprivileged.xml" | tail -5
    count_xml "fault table, unprivileged" "$reports/unprivileged.xml"
  else
    echo "fault table as an unprivileged user: skipped, the build tree is not readable by others"
    summary+=("fault table, unprivileged: not run (build tree not readable by others)")
  fi
fi

run_suite asan
run_suite tsan

echo "== windows"
log="$reports/windows.log"
tests/windows/run.sh 2>&1 | tee "$log"
status="${PIPESTATUS[0]}"
line="$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)"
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
  summary+=("windows: not run (tools missing)")
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "skipped: $skipped"
echo "total: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
