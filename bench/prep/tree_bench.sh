#!/usr/bin/env bash
# Whole-process cost of preparing and encoding a tree with nuvaudio, against
# the same steps done with sox and then our encode:
#   A: nuvaudio convert -j J --rate 8000 --channels 1 -o outA TREE
#   B: sox IN -r 8000 -c 1 -b 16 tmp/IN (J at a time), then nuvaudio convert -j J -o outB tmp
# on the recorded prompts (asterisk-core-sounds-fr-wav) resampled to
# 48 kHz/24-bit stereo, on music on hold (asterisk-moh-opsound-wav) as
# shipped (8 kHz mono) and resampled to 48 kHz/24-bit stereo; with one job
# and with a job per core. Timed by hyperfine, A and B in one run.
#
# Usage: bench/prep/tree_bench.sh build/bin/nuvaudio [RUNS]
set -euo pipefail
tool="$(realpath "$1")"
runs="${2:-5}"
cores="$(nproc)"
for need in sox hyperfine; do
  command -v "$need" >/dev/null || { echo "tree_bench: $need is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
prompts="$(dpkg -L asterisk-core-sounds-fr-wav 2>/dev/null | grep '/fr_CA_f_June/[^/]*\.wav$' || true)"
moh="$(dpkg -L asterisk-moh-opsound-wav 2>/dev/null | grep '\.wav$' || true)"
[ -n "$prompts" ] && [ -n "$moh" ] || { echo "tree_bench: the asterisk sound packages are needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prompts48" "$work/moh8" "$work/moh48"
while read -r f; do sox -V1 "$f" -r 48000 -c 2 -b 24 "$work/prompts48/$(basename "$f")"; done <<<"$prompts"
while read -r f; do
  cp "$f" "$work/moh8/"
  sox -V1 "$f" -r 48000 -c 2 -b 24 "$work/moh48/$(basename "$f")"
done <<<"$moh"

# B as one command: sox over the tree J at a time, then our encode.
cat >"$work/with_sox.sh" <<'EOS'
#!/bin/sh
set -e
tree="$1"; jobs="$2"; tool="$3"; tmp="$4"; out="$5"
rm -rf "$tmp" "$out"; mkdir -p "$tmp"
cd "$tree"
ls | xargs -P "$jobs" -I{} sox -V1 {} -r 8000 -c 1 -b 16 "$tmp/{}"
"$tool" convert -q -r -j "$jobs" -o "$out" "$tmp"
EOS
chmod +x "$work/with_sox.sh"

printf '%-10s %5s %10s %10s %7s\n' tree jobs "nuvaudio" "sox+enc" ratio
for tree in prompts48 moh8 moh48; do
  for jobs in 1 "$cores"; do
    json="$work/$tree-$jobs.json"
    hyperfine -N -r "$runs" -w 1 --export-json "$json" \
      --prepare "rm -rf $work/outA" \
      "$tool convert -q -r -j $jobs --rate 8000 --channels 1 -o $work/outA $work/$tree" \
      "$work/with_sox.sh $work/$tree $jobs $tool $work/tmp $work/outB" >/dev/null
    python3 - "$json" "$tree" "$jobs" <<'EOP'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0]["median"], r[1]["median"]
print("%-10s %5s %9.3fs %9.3fs %7.3f" % (sys.argv[2], sys.argv[3], a, b, a / b))
EOP
  done
done
