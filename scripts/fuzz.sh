#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", build-fuzz/) and runs each one
# for a bounded time, all three at once. Fails when any target finds a crash,
# a sanitizer report, a broken property, a timeout or an oversized allocation.
#
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  per target (default $FUZZ_SECONDS, else 60)
#   TARGET   detect, codec, convert or formats (default: all four)
#   FUZZ_WORKERS=N  parallel workers per target (default 1)
# The corpus each target grows is kept in build-fuzz/fuzz/corpus/<target>,
# so a later run goes on from there; findings land in
# build-fuzz/fuzz/findings/<target>/ and the logs in build-fuzz/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${FUZZ_SECONDS:-60}}"
shift || true
targets=("$@")
[ "${#targets[@]}" -eq 0 ] && targets=(detect codec convert formats)
workers="${FUZZ_WORKERS:-1}"
jobs="${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}"  # NUV_JOBS caps the parallel build jobs

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

out="$PWD/build-fuzz/fuzz"
pids=()
for t in "${targets[@]}"; do
  logs="$out/logs/$t"
  rm -rf "$logs"
  mkdir -p "$out/corpus/$t" "$out/findings/$t" "$logs"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64
        -print_final_stats=1 -artifact_prefix="$out/findings/$t/")
  case "$t" in detect|convert|formats) args+=(-dict="$PWD/fuzz/formats.dict") ;; esac
  if [ "$workers" -gt 1 ]; then
    args+=(-workers="$workers" -jobs="$workers")
  fi
  # Workers write fuzz-<n>.log into the current directory.
  (cd "$logs" && exec "$out/../bin/fuzz_$t" "${args[@]}" "$out/corpus/$t" "$out/seeds/$t" \
      >"$logs/main.log" 2>&1) &
  pids+=("$!")
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  logs="$out/logs/$t"
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs="$(cat "$logs"/*.log | grep -o 'stat::number_of_executed_units: [0-9]*' |
          awk '{s += $2} END {print s + 0}')"
  cov="$(cat "$logs"/*.log | grep -o 'cov: [0-9]* ft: [0-9]*' | sort -t' ' -k2 -n | tail -1)"
  corpus="$(find "$out/corpus/$t" -type f | wc -l)"
  findings="$(find "$out/findings/$t" -type f | wc -l)"
  echo "fuzz_$t: $result after ${seconds}s: $runs executions, ${cov:-no coverage}, corpus $corpus, findings on disk $findings"
  if [ "$result" = FAILED ]; then
    cat "$logs"/*.log | grep -E 'ERROR|property broken|SUMMARY|runtime error|Test unit written' | head -20 || true
  fi
done
exit "$status"
