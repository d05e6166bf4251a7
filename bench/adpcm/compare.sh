#!/usr/bin/env bash
# Whole-file comparison of our codec with the common tools (sox, ffmpeg), on
# recordings packaged for Debian (telephone prompts and music on hold, 8 kHz)
# and on a minute of generated plucked-string music at 44.1 kHz stereo.
# Prints Markdown tables: whole-file SNR of the round trip against ffmpeg's
# trellis encoders, G.726 and mu-law, whole-process times (best of 3) and
# peak memory with ratios against sox and ffmpeg, the mode-0
# interoperability checks, the pruning curve, the codec benchmark's
# per-mode table, the paths per step index, and mode 0 against ffmpeg's
# trellis 16 file by file (needs Debian's python3-numpy).
#
#   bench/adpcm/compare.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR holds bin/nuv_adpcm_file, bin/nuv_adpcm_bench and lib/. Needs
# sox, ffmpeg and the two asterisk sound packages (scripts/install-deps.sh).
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: compare.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work"
file_tool=$build/bin/nuv_adpcm_file
bench=$build/bin/nuv_adpcm_bench
export NUV_ADPCM_LIB_DIR=$build/lib/nuvaudio
have() { command -v "$1" > /dev/null 2>&1; }
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# --- signals -----------------------------------------------------------------
"$bench" --write-signals "$work"
# Recorded speech: every French telephone prompt of asterisk-core-sounds-fr-wav
# (8 kHz mono, about 26 minutes); recorded music: the music on hold of
# asterisk-moh-opsound-wav (8 kHz mono, about 18 minutes).
# The prompts are found through the package's own file list: the folder
# /usr/share/asterisk/sounds/fr is a link that only the asterisk-core-sounds-fr
# alternatives create, the package itself installs fr_CA_f_June.
moh_dir=/usr/share/asterisk/moh
if ! have sox || ! have ffmpeg || [[ ! -d $moh_dir ]]; then
  echo "compare.sh: needs sox, ffmpeg and the packages asterisk-core-sounds-fr-wav and" >&2
  echo "asterisk-moh-opsound-wav (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
mapfile -t prompt_files < <(dpkg -L asterisk-core-sounds-fr-wav 2>/dev/null | grep '\.wav$' |
                            while read -r f; do [[ -f $f ]] && echo "$f"; done | LC_ALL=C sort)
for dir in /usr/share/asterisk/sounds/fr_CA_f_June /usr/share/asterisk/sounds/fr; do
  if [[ ${#prompt_files[@]} -eq 0 && -d $dir ]]; then
    mapfile -t prompt_files < <(find -L "$dir" -name '*.wav' | LC_ALL=C sort)
  fi
done
if [[ ${#prompt_files[@]} -eq 0 ]]; then
  echo "compare.sh: no French prompts; install asterisk-core-sounds-fr-wav" \
       "(scripts/install-deps.sh installs it)" >&2
  exit 1
fi
sox "${prompt_files[@]}" -b 16 speech.wav
mapfile -t moh_files < <(find -L "$moh_dir" -name '*.wav' | LC_ALL=C sort)
sox "${moh_files[@]}" -b 16 moh.wav
speech_source="asterisk-core-sounds-fr-wav, all ${#prompt_files[@]} prompts, 8 kHz mono, $(soxi -d speech.wav | cut -d. -f1)"
moh_source="asterisk-moh-opsound-wav, all ${#moh_files[@]} pieces, 8 kHz mono, $(soxi -d moh.wav | cut -d. -f1)"
sox speech.wav speech_60s.wav trim 300 60
sox speech.wav speech_10s.wav trim 300 10
sox moh.wav moh_60s.wav trim 300 60
sox moh.wav moh_10s.wav trim 300 10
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
# row LABEL SIGNAL SNR SECS PEAK [SOXSECS] [FFSECS]: time ratios against sox and
# against ffmpeg (its plain encoder, or the trellis run on the same excerpt).
row() {
  local t="$4" m="$5" rs="-" rf="-"
  if [[ "$t" != "-" ]]; then
    [[ -n "${6:-}" ]] && rs=$(awk -v a="$4" -v b="$6" 'BEGIN{printf "%.2f", a/b}')
    [[ -n "${7:-}" ]] && rf=$(awk -v a="$4" -v b="$7" 'BEGIN{printf "%.3g", a/b}')
    t=$(awk -v a="$4" 'BEGIN{printf "%.0f ms", a*1000}')
  fi
  [[ "$m" != "-" ]] && m=$(awk -v a="$5" 'BEGIN{printf "%.1f MB", a}')
  rows+=("| $1 | $2 | $3 | $t | $rs | $rf | $m |")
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

# ref_rows LABEL SIGNAL FILE: the references at other bit rates.
ref_rows() {
  local label=$1 in=$2
  for kbit in 16 40; do
    ff -i "$in" -c:a g726 -b:a ${kbit}k g726.wav
    ff -i g726.wav -c:a pcm_s16le g726_dec.wav
    row "ffmpeg, G.726 at $kbit kbit/s" "$label" "$(snr "$in" g726_dec.wav)" "-" "-"
  done
  sox "$in" -e u-law -b 8 mulaw.wav
  sox mulaw.wav -e signed-integer -b 16 mulaw_dec.wav
  row "sox, 8-bit mu-law (\`-e u-law\`)" "$label" "$(snr "$in" mulaw_dec.wav)" "-" "-"
}

# recorded LABEL FILE EXCERPT60 EXCERPT10: every encoder on a mono 8 kHz
# recording, times against sox's greedy encoder and ffmpeg's.
recorded() {
  local label=$1 in=$2 in60=$3 in10=$4
  best_of_3 sox "$in" -t ima sox.ima
  local sox_secs=$secs
  sox -t ima -r 8000 -c 1 sox.ima -b 16 sox_dec.wav
  row "sox 14.4.2, raw IMA (\`-t ima\`), greedy" "$label" "$(snr "$in" sox_dec.wav)" "$secs" "$peak" "$sox_secs"
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i "$in" -c:a adpcm_ima_wav ff.wav
  local ff_secs=$secs
  ff -i ff.wav -c:a pcm_s16le ff_dec.wav
  cp ff.wav "ff_$label.wav"
  cp sox.ima "sox_$label.ima"
  row "ffmpeg, \`adpcm_ima_wav\` (trellis 0)" "$label" "$(snr "$in" ff_dec.wav)" "$secs" "$peak" "$sox_secs" "$ff_secs"
  ours encode 0 "$in"
  cp ours.adpcm "ours_$label.ima"
  row "**ours, mode 0 (default)**" "$label" "$snr_v" "$secs" "$peak" "$sox_secs" "$ff_secs"
  ours encode-greedy 0 "$in"
  cp ours.adpcm "ours_${label}_greedy.ima"
  row "ours, mode 0, greedy" "$label" "$snr_v" "$secs" "$peak" "$sox_secs" "$ff_secs"
  if [[ -x "$converter" ]]; then
    best_of_3 "$converter" "$in" converter.adp
    cp converter.adp "converter_$label.adp"
    "$converter" converter.adp converter_dec.wav
    row "**nuvaudio in.wav out.adp** (the converter, mode 0)" "$label" "$(snr "$in" converter_dec.wav)" "$secs" "$peak" "$sox_secs" "$ff_secs"
  fi
  # The trellis encoders are slow: trellis 8 on a minute, trellis 16 on ten
  # seconds, each beside ours on the same excerpt.
  best_of_3 ffmpeg -hide_banner -loglevel error -y -i "$in60" -c:a adpcm_ima_wav -trellis 8 fft8.wav
  local t8_secs=$secs
  ff -i fft8.wav -c:a pcm_s16le fft8_dec.wav
  row "ffmpeg, \`adpcm_ima_wav -trellis 8\`" "$label, 60 s excerpt" "$(snr "$in60" fft8_dec.wav)" "$secs" "$peak" "" "$t8_secs"
  ours encode 0 "$in60"
  row "ours, mode 0 (default)" "$label, 60 s excerpt" "$snr_v" "$secs" "$peak" "" "$t8_secs"
  local t0 t1
  t0=$(date +%s%N)
  ff -i "$in10" -c:a adpcm_ima_wav -trellis 16 fft16.wav
  t1=$(date +%s%N)
  local t16_secs
  t16_secs=$(awk -v a="$(( (t1 - t0) / 1000 ))" 'BEGIN{print a/1e6}')
  ff -i fft16.wav -c:a pcm_s16le fft16_dec.wav
  row "ffmpeg, \`adpcm_ima_wav -trellis 16\` (one run)" "$label, 10 s excerpt" "$(snr "$in10" fft16_dec.wav)" "$t16_secs" "-" "" "$t16_secs"
  ours encode 0 "$in10"
  row "ours, mode 0 (default)" "$label, 10 s excerpt" "$snr_v" "$secs" "$peak" "" "$t16_secs"
  ref_rows "$label" "$in"
  for mode in 13 5 1 2 3 4; do
    ours encode $mode "$in"
    row "ours, mode $mode (default)" "$label" "$snr_v" "$secs" "$peak" "$sox_secs" "$ff_secs"
    ours encode-greedy $mode "$in"
    row "ours, mode $mode, greedy" "$label" "$snr_v" "$secs" "$peak" "$sox_secs" "$ff_secs"
  done
}

converter=$build/bin/nuvaudio
recorded prompts speech.wav speech_60s.wav speech_10s.wav
recorded moh moh.wav moh_60s.wav moh_10s.wav

# --- generated music, 44.1 kHz stereo ---------------------------------------------
# sox's raw IMA is mono only; its IMA WAV (blocks with headers) does stereo.
best_of_3 sox "$music" -e ima-adpcm sox_music.wav
sox_music_secs=$secs
sox sox_music.wav -e signed-integer -b 16 sox_music_dec.wav
row "sox, IMA WAV (\`-e ima-adpcm\`), greedy" "generated music" "$(snr "$music" sox_music_dec.wav)" "$secs" "$peak" "$sox_music_secs"
best_of_3 ffmpeg -hide_banner -loglevel error -y -i "$music" -c:a adpcm_ima_wav ffm.wav
ff_music_secs=$secs
ff -i ffm.wav -c:a pcm_s16le ffm_dec.wav
row "ffmpeg, \`adpcm_ima_wav\` (trellis 0)" "generated music" "$(snr "$music" ffm_dec.wav)" "$secs" "$peak" "$sox_music_secs" "$ff_music_secs"
ours encode 0 "$music"
row "**ours, mode 0 (default)**" "generated music" "$snr_v" "$secs" "$peak" "$sox_music_secs" "$ff_music_secs"
ours encode-greedy 0 "$music"
row "ours, mode 0, greedy" "generated music" "$snr_v" "$secs" "$peak" "$sox_music_secs" "$ff_music_secs"
best_of_3 ffmpeg -hide_banner -loglevel error -y -i "$music_4s" -c:a adpcm_ima_wav -trellis 8 ffm8.wav
t8_secs=$secs
ff -i ffm8.wav -c:a pcm_s16le ffm8_dec.wav
row "ffmpeg, \`adpcm_ima_wav -trellis 8\`" "generated music, 4 s excerpt" "$(snr "$music_4s" ffm8_dec.wav)" "$secs" "$peak" "" "$t8_secs"
ours encode 0 "$music_4s"
row "ours, mode 0 (default)" "generated music, 4 s excerpt" "$snr_v" "$secs" "$peak" "" "$t8_secs"
for mode in 13 5 1 2 3 4; do
  ours encode $mode "$music"
  row "ours, mode $mode (default)" "generated music" "$snr_v" "$secs" "$peak" "$sox_music_secs" "$ff_music_secs"
done

echo "## Encoders (whole files, whole process)"
echo
echo "Recorded speech (prompts): $speech_source."
echo "Recorded music (moh): $moh_source."
echo "Generated music: plucked strings, 44.1 kHz stereo, 60 s."
echo "Time: wall clock of the whole process, best of 3 (trellis 16: one run);"
echo "ratios against sox's greedy encoder and against ffmpeg on the same file"
echo "(its plain encoder for whole files, the trellis run beside it for excerpts)."
echo
echo "| encoder | signal | SNR dB | time | time / sox | time / ffmpeg | peak memory |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo

# --- decoding and copying -----------------------------------------------------------
echo "## Decoders (the prompts, whole process)"
echo
echo "| decoder | time | time / copy | peak memory |"
echo "|---|---|---|---|"
best_of_3 cp speech.wav copy.wav
copy_secs=$secs
printf '| copy the WAV file (cp) | %.0f ms | 1.00 | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$peak"
best_of_3 "$file_tool" decode 0 1 8000 ours_prompts.ima ours_dec.wav
printf '| ours, mode 0 | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
if [[ -x "$converter" ]]; then
  best_of_3 "$converter" converter_prompts.adp converter_dec.wav
  printf '| nuvaudio out.adp out.wav (the converter) | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
fi
best_of_3 sox -t ima -r 8000 -c 1 ours_prompts.ima -b 16 sox_dec2.wav
printf '| sox, raw IMA | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
best_of_3 ffmpeg -hide_banner -loglevel error -y -i ff_prompts.wav -c:a pcm_s16le ff_dec2.wav
printf '| ffmpeg, adpcm_ima_wav | %.0f ms | %.2f | %.1f MB |\n' "$(awk -v a="$secs" 'BEGIN{print a*1000}')" "$(awk -v a="$secs" -v b="$copy_secs" 'BEGIN{print a/b}')" "$peak"
echo

# --- mode-0 interoperability -------------------------------------------------------
echo "## Mode 0 and raw IMA ADPCM"
echo
"$file_tool" decode 0 1 8000 sox_prompts.ima ours_of_sox.wav
sox -t ima -r 8000 -c 1 sox_prompts.ima -t raw -e signed -b 16 sox_of_sox.raw
sox ours_of_sox.wav -t raw ours_of_sox.raw
if cmp -s ours_of_sox.raw sox_of_sox.raw; then v=identical; else v=DIFFERENT; fi
echo "- sox's raw IMA stream of the prompts, decoded by us and by sox: $v samples."
for f in ours_prompts.ima ours_prompts_greedy.ima ours_moh.ima; do
  "$file_tool" decode 0 1 8000 "$f" a.wav
  sox a.wav -t raw a.raw
  sox -t ima -r 8000 -c 1 "$f" -t raw -e signed -b 16 b.raw
  if cmp -s a.raw b.raw; then v=identical; else v=DIFFERENT; fi
  echo "- our $f, decoded by sox and by us: $v samples."
done
# ffmpeg reads raw IMA nibbles in a KVAG file (14-byte header), with the
# bit-summing IMA arithmetic.
# The 14-byte header: "KVAG", the data size, the rate, stereo 0.
python3 -c 'import os, struct, sys; sys.stdout.buffer.write(struct.pack("<4sIIH", b"KVAG", os.path.getsize(sys.argv[1]), 8000, 0))' ours_prompts.ima > header.vag
{ cat header.vag ours_prompts.ima; } > ours.vag
ff -f kvag -i ours.vag -c:a pcm_s16le ff_of_ours.wav
"$file_tool" decode 0 1 8000 ours_prompts.ima ours_speech_dec.wav
echo "- our stream decoded by ffmpeg (\`-f kvag\`, bit-summing arithmetic): SNR $(snr ours_speech_dec.wav ff_of_ours.wav) dB against our decoder, $(snr speech.wav ff_of_ours.wav) dB against the input (ours: $(snr speech.wav ours_speech_dec.wav) dB)."
cat header.vag ours_prompts_greedy.ima > ours_greedy.vag
ff -f kvag -i ours_greedy.vag -c:a pcm_s16le ff_of_greedy.wav
"$file_tool" decode 0 1 8000 ours_prompts_greedy.ima ours_greedy_dec.wav
echo "- our greedy stream decoded by ffmpeg the same way: SNR $(snr ours_greedy_dec.wav ff_of_greedy.wav) dB against our decoder, $(snr speech.wav ff_of_greedy.wav) dB against the input (ours: $(snr speech.wav ours_greedy_dec.wav) dB)."
echo

echo "## Pruning: SNR and time per value against the threshold (nuv_adpcm_bench --prune-curve)"
echo
for mode in 0 1 4; do
  echo "Mode $mode, prompts, 60 s excerpt:"
  echo
  "$bench" --prune-curve $mode speech_60s.wav
  echo
done

echo "## Codec benchmark, per mode (nuv_adpcm_bench --report)"
echo
"$bench" --report "prompts, 60 s=speech_60s.wav" "moh, 60 s=moh_60s.wav"

echo
echo "## Search kernel against the search in doubles it replaced (nuv_adpcm_bench --kernel)"
echo
"$bench" --kernel "prompts, 60 s=speech_60s.wav" "moh, 60 s=moh_60s.wav"

echo
echo "## Paths per step index (nuv_adpcm_bench --paths)"
echo
"$bench" --paths "prompts, 60 s=speech_60s.wav" "moh, 60 s=moh_60s.wav"

echo
echo "## Stereo against mono, per frame (nuv_adpcm_bench --stereo)"
echo
sox speech.wav speech_120s.wav trim 300 120
sox moh.wav moh_120s.wav trim 300 120
"$bench" --stereo "prompts, 2 × 60 s=speech_120s.wav" "moh, 2 × 60 s=moh_120s.wav"

# File by file against ffmpeg's best trellis: every prompt and every piece
# of music coded from a reset (ffmpeg's outputs are kept in the work folder).
echo
echo "## Mode 0 against ffmpeg's trellis 16, file by file (trellis_files.py)"
echo
/usr/bin/python3 "$script_dir/trellis_files.py" "$build" "$work/trellis" --label prompts "${prompt_files[@]}"
echo
/usr/bin/python3 "$script_dir/trellis_files.py" "$build" "$work/trellis" --label "music on hold" "${moh_files[@]}"
