#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", build-fuzz/) and runs each one
# for a bounded time, as many at once as there are cores. Fails when any
# target finds a crash, a sanitizer report, a broken property, a timeout or
# an oversized allocation.
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  per target (default $FUZZ_SECONDS, else 60)
#   TARGET   a name from the build's list (default: every target); the list
#            is build-fuzz/fuzz/targets.txt, made from the nuv_fuzz_target
#            lines of fuzz/CMakeLists.txt
#   FUZZ_WORKERS=N   parallel workers per target (default 1)
#   FUZZ_PARALLEL=N  targets run at once (default: the number of cores)
# The corpus each target grows is kept in build-fuzz/fuzz/corpus/<target>,
# so a later run goes on from there; findings land in
# build-fuzz/fuzz/findings/<target>/ and the logs in build-fuzz/fuzz/logs/.
# The last line reads "fuzz: N targets, P passed, F failed".
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
workers="${FUZZ_WORKERS:-1}"
cores="$(nproc 2>/dev/null || echo 2)"
jobs="${NUV_JOBS:-$cores}"  # NUV_JOBS caps the parallel build jobs
parallel="${FUZZ_PARALLEL:-$cores}"
. scripts/sanitizer-env.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

out="$PWD/build-fuzz/fuzz"
declare -A dict=() seeds=()
known=()
while IFS=$'\t' read -r name dictionary seed; do
  [ -n "$name" ] || continue
  known+=("$name")
  dict[$name]="$dictionary"
  seeds[$name]="$seed"
done <"$out/targets.txt"

targets=("$@")
[ "${#targets[@]}" -eq 0 ] && targets=("${known[@]}")
for t in "${targets[@]}"; do
  if [ -z "${seeds[$t]+set}" ]; then
    echo "fuzz.sh: no target \"$t\" (the build has: ${known[*]})" >&2
    exit 2
  fi
done

start() {
  local t="$1" logs="$out/logs/$1"
  rm -rf "$logs"
  mkdir -p "$out/corpus/$t" "$out/findings/$t" "$logs"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64
              -print_final_stats=1 -artifact_prefix="$out/findings/$t/")
  [ "${dict[$t]}" != - ] && args+=(-dict="${dict[$t]}")
  if [ "$workers" -gt 1 ]; then
    args+=(-workers="$workers" -jobs="$workers")
  fi
  # Something inside libsndfile's decoders writes a line "Error X : NN" to
  # standard output for each broken frame it meets, which filled 33 GB in a
  # 100-minute run: the targets run with standard output closed (libFuzzer
  # and the sanitizers report on standard error, which stays).
  args+=(-close_fd_mask=1)
  # Workers write fuzz-<n>.log into the current directory.
  (cd "$logs" && exec "$out/../bin/fuzz_$t" "${args[@]}" "$out/corpus/$t" "${seeds[$t]}" \
      >"$logs/main.log" 2>&1)
}

report() {
  local t="$1" result="$2" logs="$out/logs/$1"
  local runs cov corpus findings
  runs="$(cat "$logs"/*.log | grep -o 'stat::number_of_executed_units: [0-9]*' |
          awk '{s += $2} END {print s + 0}' || true)"
  cov="$(cat "$logs"/*.log | grep -o 'cov: [0-9]* ft: [0-9]*' | sort -t' ' -k2 -n | tail -1 || true)"
  corpus="$(find "$out/corpus/$t" -type f | wc -l)"
  findings="$(find "$out/findings/$t" -type f | wc -l)"
  echo "fuzz_$t: $result after ${seconds}s: $runs executions, ${cov:-no coverage}, corpus $corpus, findings on disk $findings"
  if [ "$result" = FAILED ]; then
    cat "$logs"/*.log | grep -E 'ERROR|property broken|SUMMARY|runtime error|fatal error|CHECK failed|Tracer caught|Test unit written' | head -20 || true
  fi
}

# A pool of at most $parallel targets; each is reported as it ends.
declare -A running=()
passed=0 failed=0
finish_one() {
  local pid t
  wait -n -p pid "${!running[@]}" && result=ok || result=FAILED
  t="${running[$pid]}"
  unset "running[$pid]"
  report "$t" "$result"
  if [ "$result" = ok ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
for t in "${targets[@]}"; do
  while [ "${#running[@]}" -ge "$parallel" ]; do finish_one; done
  start "$t" &
  running[$!]="$t"
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done

echo "fuzz: ${#targets[@]} targets, $passed passed, $failed failed"
[ "$failed" -eq 0 ]
