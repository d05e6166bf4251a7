#!/usr/bin/env bash
# Whole-file comparison of our codec with the common tools (sox, ffmpeg), on
# signals generated here: 10 minutes of espeak-ng speech at 8 kHz mono and a
# minute of plucked-string music at 44.1 kHz stereo. Prints Markdown tables:
# whole-file SNR of the round trip, whole-process times (best of 3) and peak
# memory, ratios against sox, the mode-0 interoperability checks, then the
# codec benchmark's per-mode table.
#
#   bench/adpcm/compare.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR holds bin/nuv_adpcm_file, bin/nuv_adpcm_bench and lib/. Tools that
# are not installed are skipped.
set -euo pipefail

build=$(cd "${1:?usage: compare.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
file_tool=$build/bin/nuv_adpcm_file
bench=$build/bin/nuv_adpcm_bench
export NUV_ADPCM_LIB_DIR=$build/lib
have() { command -v "$1" > /dev/null 2>&1; }
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# --- signals -----------------------------------------------------------------
"$bench" --write-signals "$work"
if have espeak-ng && have sox; then
  cat > text.txt << 'EOF'
The quick brown fox jumps over the lazy dog. She sells sea shells by the sea
shore, and the shells she sells are surely seashells. Peter Piper picked a peck
of pickled peppers. How much wood would a woodchuck chuck if a woodchuck could
chuck wood? Loud, fast speech is the hardest case for an adaptive coder:
plosives, sibilants and sudden onsets stress the step adaptation, while quiet
pauses test how low the step can go. Numbers too: three hundred and sixty-five
days, twenty-four hours, sixty minutes, and one thousand and one nights.
EOF
  parts=()
  for voice in en en-us+f3 en+m3 en-gb+f2 de fr es; do
    espeak-ng -v "$voice" -s 185 -a 180 -f text.txt -w "sp_$voice.wav"
    parts+=("sp_$voice.wav")
  done
  sox "${parts[@]}" -r 8000 -c 1 -b 16 speech_once.wav gain -n -1
  sox speech_once.wav speech.wav repeat 30 trim 0 600
  speech_source="espeak-ng (7 voices), 8 kHz mono, 10 min"
else
  sox speech_like_8k_mono.wav speech.wav repeat 9 trim 0 600 2> /dev/null ||
    cp speech_like_8k_mono.wav speech.wav
  speech_source="generated speech-like signal"
fi
have sox && sox speech.wav speech_4s.wav trim 60 4
have sox && sox speech.wav speech_60s.wav trim 60 60
if have sox; then
  # The same speech as a microphone in a room would take it: reverberation
  # and a pink-noise floor about 60 dB below the peak.
  sox speech_60s.wav -p reverb 40 50 60 2> /dev/null | sox - -r 8000 -b 16 room_dry.wav gain -n -3
  sox -n -r 8000 -c 1 -b 16 room_noise.wav synth 60 pinknoise vol 0.004
  sox -m room_dry.wav room_noise.wav -b 16 room.wav
fi
music=music_44k_stereo.wav
music_4s=music_44k_stereo_4s.wav

# --- helpers -----------------------------------------------------------------
# best_of_3 CMD...: sets $secs (best wall time) and $peak (peak RSS in MB).
best_of_3() {
  secs=999999
  peak=0
  for _ in 1 2 3; do
    local t0 t1 kb
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o mem.txt "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    secs=$(awk -v a="$secs" -v b="$(( (t1 - t0) / 1000 ))" 'BEGIN{b/=1e6; print (b<a)?b:a}')
    kb=$(tail -1 mem.txt)
    peak=$(awk -v a="$peak" -v b="$kb" 'BEGIN{b/=1024; print (b>a)?b:a}')
  done
}
snr() { "$bench" --snr "$1" "$2"; }
rate_of() { soxi -r "$1"; }
channels_of() { soxi -c "$1"; }

rows=()
# row LABEL SIGNAL SNR SECS PEAK REFSECS
row() {
  local ratio="-"
  [[ -n "${6:-}" && "$4" != "-" ]] && ratio=$(awk -v a="$4" -v b="$6" 'BEGIN{printf "%.2f", a/b}')
  local t="$4"
  [[ "$t" != "-" ]] && t=$(awk -v a="$4" 'BEGIN{printf "%.0f ms", a*1000}')
  local m="$5"
  [[ "$m" != "-" ]] && m=$(awk -v a="$5" 'BEGIN{printf "%.1f MB", a}')
  rows+=("| $1 | $2 | $3 | $t | $ratio | $m |")
}

# ours ENCODER MODE IN: encodes, decodes, sets $snr_v, $secs, $peak.
ours() {
  local kind=$1 mode=$2 in=$3
  local ch rate
  ch=$(channels_of "$in")
  rate=$(rate_of "$in")
  best_of_3 "$file_tool" "$kind" "$mode" "$in" ours.adpcm
  "$file_tool" decode "$mode" "$ch" "$rate" ours.adpcm ours_dec.wav
  snr_v=$(snr "$in" ours_dec.wav)
}

# --- speech --------------------------------------------------------------------
sox_secs=""
if have sox; then
  best_of_3 sox speech.wav -t ima sox.ima
  sox_secs=$secs
  sox -t ima -r 8000 -c 1 sox.ima -b 16 sox_dec.wav
  row "sox 14.4.2, raw IMA (\`-t ima\`), greedy" speech "$(snr speech.wav sox_dec.wav)" "$secs" "$peak" "$sox_secs"
fi
ours encode 0 speech.wav
cp ours.adpcm ours_speech.ima
row "**ours, mode 0, search (default)**" speech "$snr_v" "$secs" "$peak" "$sox_secs"
# The converter itself, when it is built: WAV in, container out.
converter=$build/bin/nuvaudio
if [[ -x "$converter" ]]; then
  best_of_3 "$converter" speech.wav converter.adp
  "$converter" converter.adp converter_dec.wav
  row "**nuvaudio speech.wav out.adp** (the converter, mode 0)" speech "$(snr speech.wav converter_dec.wav)" "$secs" "$peak" "$sox_secs"
fi
ours encode-greedy 0 speech.wav
cp ours.adpcm ours_speech_greedy.ima
row "ours, mode 0, greedy" speech "$snr_v" "$secs" "$peak" "$sox_secs"
if have ffmpeg; then
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i speech.wav -c:a adpcm_ima_wav ff.wav
  ff -i ff.wav -c:a pcm_s16le ff_dec.wav
  row "ffmpeg, \`adpcm_ima_wav\`, greedy" speech "$(snr speech.wav ff_dec.wav)" "$secs" "$peak" "$sox_secs"
  # The trellis encoders are slow: timed on excerpts.
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i speech_60s.wav -c:a adpcm_ima_wav -trellis 8 fft8.wav
  ff -i fft8.wav -c:a pcm_s16le fft8_dec.wav
  row "ffmpeg, \`adpcm_ima_wav -trellis 8\`" "speech, 60 s excerpt" "$(snr speech_60s.wav fft8_dec.wav)" "$secs" "$peak"
  ours encode 0 speech_60s.wav
  row "ours, mode 0, search" "speech, 60 s excerpt" "$snr_v" "$secs" "$peak"
  ff -i speech_4s.wav -c:a adpcm_ima_wav -trellis 16 fft16.wav
  ff -i fft16.wav -c:a pcm_s16le fft16_dec.wav
  row "ffmpeg, \`adpcm_ima_wav -trellis 16\`" "speech, 4 s excerpt" "$(snr speech_4s.wav fft16_dec.wav)" "-" "-"
  ours encode 0 speech_4s.wav
  row "ours, mode 0, search" "speech, 4 s excerpt" "$snr_v" "$secs" "$peak"
  for kbit in 16 32 40; do
    ff -i speech.wav -c:a g726 -b:a ${kbit}k g726.wav
    ff -i g726.wav -c:a pcm_s16le g726_dec.wav
    row "ffmpeg, G.726 at $kbit kbit/s" speech "$(snr speech.wav g726_dec.wav)" "-" "-"
  done
  ff -i speech.wav -c:a pcm_mulaw mulaw.wav
  ff -i mulaw.wav -c:a pcm_s16le mulaw_dec.wav
  row "ffmpeg, 8-bit mu-law" speech "$(snr speech.wav mulaw_dec.wav)" "-" "-"
fi
for mode in 13 5 1 2 3 4; do
  ours encode $mode speech.wav
  row "ours, mode $mode, search" speech "$snr_v" "$secs" "$peak" "$sox_secs"
done

# --- speech in a room ----------------------------------------------------------------
if have sox; then
  sox room.wav -t ima sox_room.ima
  sox -t ima -r 8000 -c 1 sox_room.ima -b 16 sox_room_dec.wav
  row "sox, raw IMA, greedy" "speech in a room, 60 s" "$(snr room.wav sox_room_dec.wav)" "-" "-"
  ours encode 0 room.wav
  row "ours, mode 0, search (default)" "speech in a room, 60 s" "$snr_v" "-" "-"
  ours encode-greedy 0 room.wav
  row "ours, mode 0, greedy" "speech in a room, 60 s" "$snr_v" "-" "-"
  ours encode 1 room.wav
  row "ours, mode 1, search" "speech in a room, 60 s" "$snr_v" "-" "-"
  if have ffmpeg; then
    ff -i room.wav -c:a g726 -b:a 40k g726_room.wav
    ff -i g726_room.wav -c:a pcm_s16le g726_room_dec.wav
    row "ffmpeg, G.726 at 40 kbit/s" "speech in a room, 60 s" "$(snr room.wav g726_room_dec.wav)" "-" "-"
  fi
fi

# --- music -----------------------------------------------------------------------
if have sox; then
  # sox's raw IMA is mono only; its IMA WAV (blocks with headers) does stereo.
  best_of_3 sox "$music" -e ima-adpcm sox_music.wav
  sox_music_secs=$secs
  sox sox_music.wav -e signed-integer -b 16 sox_music_dec.wav
  row "sox, IMA WAV (\`-e ima-adpcm\`), greedy" music "$(snr "$music" sox_music_dec.wav)" "$secs" "$peak" "$sox_music_secs"
else
  sox_music_secs=""
fi
ours encode 0 "$music"
row "**ours, mode 0, search (default)**" music "$snr_v" "$secs" "$peak" "$sox_music_secs"
ours encode-greedy 0 "$music"
row "ours, mode 0, greedy" music "$snr_v" "$secs" "$peak" "$sox_music_secs"
if have ffmpeg; then
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i "$music" -c:a adpcm_ima_wav ffm.wav
  ff -i ffm.wav -c:a pcm_s16le ffm_dec.wav
  row "ffmpeg, \`adpcm_ima_wav\`, greedy" music "$(snr "$music" ffm_dec.wav)" "$secs" "$peak" "$sox_music_secs"
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i "$music_4s" -c:a adpcm_ima_wav -trellis 8 ffm8.wav
  ff -i ffm8.wav -c:a pcm_s16le ffm8_dec.wav
  row "ffmpeg, \`adpcm_ima_wav -trellis 8\`" "music, 4 s excerpt" "$(snr "$music_4s" ffm8_dec.wav)" "$secs" "$peak"
  ours encode 0 "$music_4s"
  row "ours, mode 0, search" "music, 4 s excerpt" "$snr_v" "$secs" "$peak"
fi
for mode in 13 5 1 2 3 4; do
  ours encode $mode "$music"
  row "ours, mode $mode, search" music "$snr_v" "$secs" "$peak" "$sox_music_secs"
done

echo "## Encoders (whole files, whole process)"
echo
echo "Speech: $speech_source. Music: generated plucked strings, 44.1 kHz stereo, 60 s."
echo "Time: wall clock of the whole process, best of 3; ratio: against sox on the same file."
echo
echo "| encoder | signal | SNR dB | time | time / sox | peak memory |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo

# --- decoding and copying -----------------------------------------------------------
echo "## Decoders (10 min of speech, whole process)"
echo
echo "| decoder | time | time / copy | peak memory |"
echo "|---|---|---|---|"
best_of_3 cp speech.wav copy.wav
copy_secs=$secs
printf '| copy the WAV file (cp) | %.0f ms | 1.00 | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$peak"
best_of_3 "$file_tool" decode 0 1 8000 ours_speech.ima ours_dec.wav
printf '| ours, mode 0 | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
if [[ -x "$converter" ]]; then
  best_of_3 "$converter" converter.adp converter_dec.wav
  printf '| nuvaudio out.adp out.wav (the converter) | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
fi
if have sox; then
  best_of_3 sox -t ima -r 8000 -c 1 ours_speech.ima -b 16 sox_dec2.wav
  printf '| sox, raw IMA | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
fi
if have ffmpeg; then
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i ff.wav -c:a pcm_s16le ff_dec2.wav
  printf '| ffmpeg, adpcm_ima_wav | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
fi
echo

# --- mode-0 interoperability -------------------------------------------------------
if have sox; then
  echo "## Mode 0 and raw IMA ADPCM"
  echo
  "$file_tool" decode 0 1 8000 sox.ima ours_of_sox.wav
  sox -t ima -r 8000 -c 1 sox.ima -t raw -e signed -b 16 sox_of_sox.raw
  sox ours_of_sox.wav -t raw ours_of_sox.raw
  if cmp -s ours_of_sox.raw sox_of_sox.raw; then v=identical; else v=DIFFERENT; fi
  echo "- sox's raw IMA stream of the speech, decoded by us and by sox: $v samples."
  for f in ours_speech.ima ours_speech_greedy.ima; do
    "$file_tool" decode 0 1 8000 "$f" a.wav
    sox a.wav -t raw a.raw
    sox -t ima -r 8000 -c 1 "$f" -t raw -e signed -b 16 b.raw
    if cmp -s a.raw b.raw; then v=identical; else v=DIFFERENT; fi
    echo "- our $f, decoded by sox and by us: $v samples."
  done
  if have ffmpeg; then
    # ffmpeg reads raw IMA nibbles in a KVAG file (14-byte header), with the
    # bit-summing IMA arithmetic.
    ff -i speech.wav -c:a adpcm_ima_ssi -f kvag header.vag
    { head -c 14 header.vag; cat ours_speech.ima; } > ours.vag
    ff -f kvag -i ours.vag -c:a pcm_s16le ff_of_ours.wav
    "$file_tool" decode 0 1 8000 ours_speech.ima ours_speech_dec.wav
    echo "- our stream decoded by ffmpeg (\`-f kvag\`, bit-summing arithmetic): SNR $(snr ours_speech_dec.wav ff_of_ours.wav) dB against our decoder, $(snr speech.wav ff_of_ours.wav) dB against the input (ours: $(snr speech.wav ours_speech_dec.wav) dB)."
  fi
  echo
fi

echo "## Codec benchmark, per mode (nuv_adpcm_bench --report)"
echo
"$bench" --report speech_60s.wav
