"""Whole-process decoding speed of `nuvaudio` against `cp` of the WAV it writes.

A long real recording (the French prompts and the music on hold, joined with
sox) is encoded once; then `nuvaudio IN.adp OUT.wav` and `cp OUT.wav COPY.wav`
run in turn, warm cache, and the ratio is taken pair by pair so a drift in the
machine's speed moves both sides. Prints the medians of wall and processor
time and the median ratio; exits 1 when the wall ratio passes --target.

Usage: python3 bench/cli/decode_bench.py --tool build/bin/nuvaudio
       [--input LONG.wav] [--runs 21] [--target 2.0]
"""

import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOUND_FOLDERS = [
    "/usr/share/asterisk/sounds/fr",
    "/usr/share/asterisk/moh",
]


def real_recordings():
    names = []
    for folder in SOUND_FOLDERS:
        names += sorted(glob.glob(os.path.join(os.path.realpath(folder), "**", "*.wav"), recursive=True))
    return names


def join_recordings(out):
    names = real_recordings()
    if not names:
        sys.exit("decode_bench: no recordings under %s (asterisk-core-sounds-fr-wav, "
                 "asterisk-moh-opsound-wav); give --input" % ", ".join(SOUND_FOLDERS))
    # One sox call per few hundred files keeps the command line short; all are
    # 8 kHz mono 16-bit, so the pieces join as they are.
    pieces = []
    for start in range(0, len(names), 400):
        piece = out + ".%d.wav" % len(pieces)
        subprocess.run(["sox", *names[start:start + 400], piece], check=True)
        pieces.append(piece)
    if len(pieces) == 1:
        os.replace(pieces[0], out)
        return
    subprocess.run(["sox", *pieces, out], check=True)
    for piece in pieces:
        os.remove(piece)


def timed(argv):
    """Wall seconds and user + system seconds of one run of argv."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("decode_bench: %s failed (%d): %s" % (" ".join(argv), child.returncode, err))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--input", help="a PCM WAV to encode and decode (default: the joined recordings)")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--target", type=float, default=2.0)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="nuv_decode_bench.")
    try:
        source = args.input
        if source is None:
            source = os.path.join(work, "long.wav")
            join_recordings(source)
        adp = os.path.join(work, "long.adp")
        wav = os.path.join(work, "decoded.wav")
        copy = os.path.join(work, "copy.wav")
        subprocess.run([args.tool, source, adp], check=True)
        decode = [args.tool, adp, wav]
        cp = ["cp", wav, copy]
        timed(decode)  # the WAV that cp copies, and a warm cache for both
        timed(cp)
        a_wall, a_cpu, b_wall, b_cpu, ratios = [], [], [], [], []
        for _ in range(args.runs):
            wa, ca = timed(decode)
            wb, cb = timed(cp)
            a_wall.append(wa)
            a_cpu.append(ca)
            b_wall.append(wb)
            b_cpu.append(cb)
            ratios.append(wa / wb)
        ms = lambda values: 1000 * statistics.median(values)  # noqa: E731
        ratio = statistics.median(ratios)
        print("input: %s, %.1f MB of ADPCM, %.1f MB of WAV, %d runs each, medians"
              % (os.path.basename(source), os.path.getsize(adp) / 1e6, os.path.getsize(wav) / 1e6, args.runs))
        print("%-10s %9s %9s" % ("", "wall ms", "cpu ms"))
        print("%-10s %9.1f %9.1f" % ("decode", ms(a_wall), ms(a_cpu)))
        print("%-10s %9.1f %9.1f" % ("cp", ms(b_wall), ms(b_cpu)))
        print("decode / cp (wall, pair by pair): %.2f (min %.2f, max %.2f); target %.2f: %s"
              % (ratio, min(ratios), max(ratios), args.target, "met" if ratio <= args.target else "MISSED"))
        return 0 if ratio <= args.target else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
