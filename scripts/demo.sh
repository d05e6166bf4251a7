#!/usr/bin/env bash
# Builds the library and the tool, makes a speech-like and a music-like
# recording, converts each to an ADPCM container and back, and shows what
# came out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --if-missing || exit 1  # packages a fresh machine lacks
jobs="${NUV_JOBS:-$(nproc 2>/dev/null || echo 2)}"  # NUV_JOBS caps the parallel jobs
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target nuvaudio_cli nuvaudio NuvAdpcmEnc NuvAdpcmDec >/dev/null

out=build/demo
mkdir -p "$out"
tool=build/bin/nuvaudio
python3 scripts/make-signal.py speech "$out/speech.wav" --seconds 10
python3 scripts/make-signal.py music "$out/music.wav" --seconds 5

for name in speech music; do
  "$tool" "$out/$name.wav" "$out/$name.adp"
  "$tool" "$out/$name.adp" "$out/$name.back.wav"
  if "$tool" info "$out/$name.wav" >/dev/null 2>&1; then
    "$tool" info "$out/$name.wav" "$out/$name.adp" "$out/$name.back.wav"
    "$tool" compare "$out/$name.wav" "$out/$name.back.wav"
  else
    ls -l "$out/$name.wav" "$out/$name.adp" "$out/$name.back.wav"
  fi
done
echo "demo files are in $out/"
