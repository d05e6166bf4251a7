#!/usr/bin/python3
"""Our mode 0 against ffmpeg's IMA trellis encoder, file by file.

Codes every WAV file given (or listed, one per line, in a file named with
@LIST) from a reset with our default encoder (bin/nuv_adpcm_file of the
build) and with ffmpeg `-c:a adpcm_ima_wav -trellis N`, decodes both and
prints, in Markdown: the SNR over the whole set (sum of the signal's energy
over sum of the error's, every file counted by its length), and in how many
files ours is at or above ffmpeg's, with the five files where it falls
furthest behind. ffmpeg's outputs are kept in WORK_DIR and reused by later
runs (trellis 16 takes about 0.7 s per second of 8 kHz audio).

  bench/adpcm/trellis_files.py BUILD_DIR WORK_DIR [--trellis N] [--jobs J]
                               [--label NAME] FILE.wav... | @LIST
"""
import argparse
import concurrent.futures
import hashlib
import math
import os
import subprocess
import sys
import wave

import numpy


def read(path):
    with wave.open(path) as w:
        if w.getsampwidth() != 2:
            raise SystemExit("%s: 16-bit PCM only" % path)
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return data.astype(numpy.float64), w.getnchannels(), w.getframerate()


def energies(original, decoded):
    x, _, _ = read(original)
    y, _, _ = read(decoded)
    y = numpy.resize(y, len(x)) if len(y) >= len(x) else numpy.pad(y, (0, len(x) - len(y)))
    return float((x * x).sum()), float(((x - y) ** 2).sum())


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True)


def theirs(path, work, trellis):
    key = hashlib.sha256(os.path.abspath(path).encode()).hexdigest()[:16]
    decoded = os.path.join(work, "%s.trellis%d.wav" % (key, trellis))
    if not os.path.exists(decoded):
        coded = decoded + ".ima.wav"
        ffmpeg(["-i", path, "-c:a", "adpcm_ima_wav", "-trellis", str(trellis), coded])
        ffmpeg(["-i", coded, "-c:a", "pcm_s16le", decoded + ".part.wav"])
        os.replace(decoded + ".part.wav", decoded)
        os.remove(coded)
    return energies(path, decoded)


def ours(path, work, tool):
    key = hashlib.sha256(os.path.abspath(path).encode()).hexdigest()[:16]
    _, channels, rate = read(path)
    coded = os.path.join(work, key + ".ours.adpcm")
    decoded = os.path.join(work, key + ".ours.wav")
    env = dict(os.environ, NUV_ADPCM_LIB_DIR=os.path.join(os.path.dirname(tool), "..", "lib",
                                                          "nuvaudio"))
    subprocess.run([tool, "encode", "0", path, coded], check=True, env=env)
    subprocess.run([tool, "decode", "0", str(channels), str(rate), coded, decoded], check=True,
                   env=env)
    return energies(path, decoded)


def db(signal, error):
    return math.inf if error == 0 else 10 * math.log10(signal / error)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("work")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--trellis", type=int, default=16)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--label", default="files")
    args = parser.parse_args()
    files = []
    for f in args.files:
        if f.startswith("@"):
            with open(f[1:]) as listing:
                files += [line.strip() for line in listing if line.strip()]
        else:
            files.append(f)
    os.makedirs(args.work, exist_ok=True)
    tool = os.path.join(args.build, "bin", "nuv_adpcm_file")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        ref = list(pool.map(lambda f: theirs(f, args.work, args.trellis), files))
        own = list(pool.map(lambda f: ours(f, args.work, tool), files))
    rows = []
    for f, (s, e_ref), (_, e_own) in zip(files, ref, own):
        rows.append((db(s, e_own) - db(s, e_ref), f, db(s, e_own), db(s, e_ref)))
    at_or_above = sum(1 for r in rows if r[0] >= 0)
    total_signal = sum(s for s, _ in ref)
    print("| %s | files | ours dB | trellis %d dB | ours at or above, files |" %
          (args.label, args.trellis))
    print("|---|---|---|---|---|")
    print("| whole set | %d | %.2f | %.2f | %d of %d |" %
          (len(files), db(total_signal, sum(e for _, e in own)),
           db(total_signal, sum(e for _, e in ref)), at_or_above, len(files)))
    print()
    print("Furthest behind: " + "; ".join(
        "%s %+.2f dB" % (os.path.basename(f), d) for d, f, _, _ in sorted(rows)[:5]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
