#!/usr/bin/python3
"""Whole-set SNR of the reference codecs on lists of WAV files.

    bench/adpcm/references.py [--per-file] LIST...

Each LIST names 16-bit PCM WAV files, one a line. Every file is coded on its
own by 8-bit mu-law (sox, "-e u-law -b 8", and back to 16 bits) and by G.726
at 16 and 40 kbit/s (ffmpeg's g726 encoder, decoded back to pcm_s16le); the
decoded file is compared with the original over the shorter of the two
lengths. A line per list and codec gives the SNR of the whole set: the sum of
the signal's energy over the sum of the error's, over all its files, as
nuv_adpcm_tune computes it for the codec's modes. Needs sox, ffmpeg and
Debian's python3-numpy. At most 8 files are coded at once.
"""

import argparse
import concurrent.futures
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy

CODECS = ("mu-law", "g726-16k", "g726-40k")


def read_samples(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit PCM")
        return numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(numpy.float64)


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ffmpeg(*args):
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args)


def decoded(codec, path, work):
    """The file after a round trip through the codec, as a path."""
    out = os.path.join(work, "dec.wav")
    if codec == "mu-law":
        coded = os.path.join(work, "mulaw.wav")
        run("sox", path, "-e", "u-law", "-b", "8", coded)
        run("sox", coded, "-e", "signed-integer", "-b", "16", out)
    else:
        coded = os.path.join(work, "g726.wav")
        ffmpeg("-i", path, "-c:a", "g726", "-b:a", codec.split("-")[1], coded)
        ffmpeg("-i", coded, "-c:a", "pcm_s16le", out)
    return out


def energies(path):
    """(signal, error) energies of each codec's round trip of one file."""
    x = read_samples(path)
    result = {}
    with tempfile.TemporaryDirectory() as work:
        for codec in CODECS:
            y = read_samples(decoded(codec, path, work))
            n = min(len(x), len(y))
            result[codec] = (float(numpy.dot(x[:n], x[:n])), float(numpy.sum((y[:n] - x[:n]) ** 2)))
    return result


def db(signal, error):
    return math.inf if error == 0 else 10 * math.log10(signal / error)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-file", action="store_true", help="each file's SNR too")
    parser.add_argument("lists", nargs="+")
    args = parser.parse_args()
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for name in args.lists:
            with open(name) as f:
                files = [line.strip() for line in f if line.strip()]
            if not files:
                sys.exit(f"references.py: {name} names no file")
            per_file = list(pool.map(energies, files))
            for codec in CODECS:
                signal = sum(r[codec][0] for r in per_file)
                error = sum(r[codec][1] for r in per_file)
                print(f"{db(signal, error):.3f}\t{codec}\t{name}\t{len(files)} files")
                if args.per_file:
                    for path, r in zip(files, per_file):
                        print(f"  {db(*r[codec]):.3f}\t{path}")


if __name__ == "__main__":
    main()
