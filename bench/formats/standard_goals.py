#!/usr/bin/env python3
"""The goals of the standard ADPCM encoders, side by side with their peers,
every time a whole process's (docs/performance.md, "The standard ADPCM
encoders against their peers"):

- IMA ADPCM WAV on the French prompts as one file: `nuvaudio --to ima-wav`
  against sox's and ffmpeg's encoders (default and `-trellis 16`);
- IMA ADPCM WAV prompt by prompt, each from its own start, and on each piece
  of music on hold: ours against ffmpeg's `-trellis 16`, and how many of
  them ours codes at or above it;
- Microsoft ADPCM WAV on the prompts as one file at ffmpeg's 1024-byte
  blocks: ours (a Python process that reads the WAV, encodes and writes)
  against sox and ffmpeg (default and `-trellis 16`).

Each file is decoded by the decoder of the arithmetic it was coded for:
ours by our decoder of its target, sox's by sox, ffmpeg's by ffmpeg; our
files are also read by the peer decoders, whose samples must be ours.
ffmpeg's trellis takes long (about 12 minutes for IMA on the one file, 4
for MS ADPCM, 2 to 10 more for the prompts one by one on 10 cores), so its
outputs and their times are kept in WORK (`--fresh` codes them again).

usage: NUVAUDIO_LIBRARY=build/lib/libnuvaudio.so.1 PYTHONPATH=python \\
       /usr/bin/python3 bench/formats/standard_goals.py [--work WORK] [--jobs N] [--fresh]
           [--nuvaudio build/bin/nuvaudio] [--prompts DIR] [--moh DIR] [--skip SECTION]...
sections: ima, prompts, moh, ms
"""

import argparse
import concurrent.futures
import math
import os
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

from nuvaudio import formats


def wav_files(folder):
    """Every 16-bit 8 kHz mono WAV under `folder`, in byte order of the
    path (as `LC_ALL=C sort` orders them)."""
    found = []
    for root, _, names in os.walk(folder, followlinks=True):
        for name in names:
            if name.endswith(".wav"):
                found.append(os.path.join(root, name))
    out = []
    for path in sorted(found, key=os.fsencode):
        with wave.open(path) as w:
            if (w.getsampwidth(), w.getnchannels(), w.getframerate()) == (2, 1, 8000):
                out.append(path)
    return out


def read(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), "<i2")


def write(path, x):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(np.asarray(x, "<i2").tobytes())


def energies(x, y):
    n = min(len(x), len(y))
    x, y = x[:n].astype(np.float64), np.asarray(y[:n], np.float64)
    return float(np.sum(x ** 2)), float(np.sum((x - y) ** 2))


def snr(x, y):
    s, e = energies(x, y)
    return 10 * math.log10(s / e) if e else math.inf


def timed(cmd, **kw):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, **kw)
    return time.perf_counter() - t


def peer_decode(tool, path):
    if tool == "sox":
        cmd = ["sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-"]
    else:
        cmd = ["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"]
    return np.frombuffer(subprocess.run(cmd, capture_output=True, check=True).stdout, "<i2")


def kept(args, out, cmd):
    """Runs `cmd` (which writes `out`) unless WORK holds its output and
    time already; returns the time."""
    stamp = out + ".time"
    if not args.fresh and os.path.exists(out) and os.path.exists(stamp):
        with open(stamp) as f:
            return float(f.read())
    os.makedirs(os.path.dirname(out), exist_ok=True)
    t = timed(cmd)
    with open(stamp, "w") as f:
        f.write("%.3f\n" % t)
    return t


def ffmpeg(codec, source, out, extra=()):
    return ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-c:a", codec, *extra, out]


ROW = "%-52s %8.3f dB %9.2f s"


def ima_one_file(args, speech, x):
    print("\nIMA ADPCM WAV, the prompts as one file (%d values)" % len(x))
    ours = os.path.join(args.work, "ours_ima.wav")
    t = timed([args.nuvaudio, speech, ours, "--to", "ima-wav", "-q"])
    data = open(ours, "rb").read()
    y = formats.decode(data, arithmetic="shift-add")[0]
    print(ROW % ("nuvaudio --to ima-wav (search, shift-add)", snr(x, y), t))
    # sox reads IMA WAV with the shift-add arithmetic, ffmpeg with the
    # product (docs/formats.md); both give the last block's padding too.
    y = np.asarray(y)
    z = peer_decode("sox", ours)[:len(y)]
    print("  read by sox: %d of %d samples differ from our decoder's" %
          (int(np.sum(z != y)), len(y)))
    print("  read by ffmpeg (product arithmetic): %.3f dB" % snr(x, peer_decode("ffmpeg", ours)))
    rows = [("sox -e ima-adpcm", "sox", os.path.join(args.work, "sox_ima.wav"),
             ["sox", speech, "-e", "ima-adpcm", os.path.join(args.work, "sox_ima.wav")]),
            ("ffmpeg adpcm_ima_wav (default)", "ffmpeg", os.path.join(args.work, "ffmpeg_ima.wav"),
             ffmpeg("adpcm_ima_wav", speech, os.path.join(args.work, "ffmpeg_ima.wav")))]
    trellis = os.path.join(args.work, "ffmpeg_ima_trellis16.wav")
    rows.append(("ffmpeg adpcm_ima_wav -trellis 16", "ffmpeg", trellis,
                 ffmpeg("adpcm_ima_wav", speech, trellis, ["-trellis", "16"])))
    for name, tool, out, cmd in rows:
        tp = kept(args, out, cmd) if "trellis" in name else timed(cmd)
        print(ROW % (name, snr(x, peer_decode(tool, out)), tp))
        if "trellis" in name:
            print("  ours / trellis 16: %.4f of its time" % (t / tp))


def one_by_one(args, label, files, folder):
    """Ours (in this process, each file from its own start) against ffmpeg's
    -trellis 16 on each file; whole-set SNR and the files at or above."""
    print("\nIMA ADPCM WAV, %s one by one (%d files)" % (label, len(files)))
    cache = os.path.join(args.work, "trellis16_" + label.replace(" ", "_"))

    def peer(path):
        out = os.path.join(cache, os.path.relpath(path, folder))
        kept(args, out, ffmpeg("adpcm_ima_wav", path, out, ["-trellis", "16"]))
        return snr_parts(read(path), peer_decode("ffmpeg", out))

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        theirs = list(pool.map(peer, files))
    mine = []
    t = 0.0
    for path in files:
        x = read(path)
        t0 = time.perf_counter()
        data = formats.encode(x, 1, 8000, "ima-wav")
        t += time.perf_counter() - t0
        mine.append(snr_parts(x, formats.decode(data, arithmetic="shift-add")[0]))
    total = lambda parts: 10 * math.log10(sum(p[0] for p in parts) / sum(p[1] for p in parts))
    level = sum(1 for a, b in zip(mine, theirs) if a[2] >= b[2])
    print(ROW % ("ours (nuv_format_encode, encoding only)", total(mine), t))
    print(ROW % ("ffmpeg adpcm_ima_wav -trellis 16", total(theirs), math.nan))
    print("ours at or above trellis 16: %d of %d (%.1f %%)" % (level, len(files),
                                                                100.0 * level / len(files)))
    behind = sorted(((a[2] - b[2], os.path.relpath(p, folder))
                     for a, b, p in zip(mine, theirs, files)))[:5]
    print("furthest behind: " + "; ".join("%s %+.2f dB" % (p, d) for d, p in behind if d < 0))


def snr_parts(x, y):
    s, e = energies(x, y)
    return s, e, 10 * math.log10(s / e) if e else math.inf


MS_ENCODE = """
import sys, wave
from nuvaudio import formats
with wave.open(sys.argv[1]) as w:
    data = w.readframes(w.getnframes())
open(sys.argv[2], "wb").write(formats.encode(memoryview(data).cast("h"), 1, 8000, "ms-wav",
                                             block_align=1024))
"""


def ms_one_file(args, speech, x):
    print("\nMicrosoft ADPCM WAV, the prompts as one file, 1024-byte blocks")
    ours = os.path.join(args.work, "ours_ms.wav")
    t = timed([sys.executable, "-c", MS_ENCODE, speech, ours])
    data = open(ours, "rb").read()
    y = formats.decode(data)[0]
    print(ROW % ("nuv_format_encode ms-wav (search), Python process", snr(x, y), t))
    for tool in ("sox", "ffmpeg"):
        z = peer_decode(tool, ours)
        print("  read by %s: %.3f dB" % (tool, snr(x, z)))
    sox = os.path.join(args.work, "sox_ms.wav")
    tp = timed(["sox", speech, "-e", "ms-adpcm", sox])
    print(ROW % ("sox -e ms-adpcm", snr(x, peer_decode("sox", sox)), tp))
    plain = os.path.join(args.work, "ffmpeg_ms.wav")
    tp = timed(ffmpeg("adpcm_ms", speech, plain))
    print(ROW % ("ffmpeg adpcm_ms (default)", snr(x, peer_decode("ffmpeg", plain)), tp))
    trellis = os.path.join(args.work, "ffmpeg_ms_trellis16.wav")
    tp = kept(args, trellis, ffmpeg("adpcm_ms", speech, trellis, ["-trellis", "16"]))
    print(ROW % ("ffmpeg adpcm_ms -trellis 16", snr(x, peer_decode("ffmpeg", trellis)), tp))
    print("  ours / trellis 16: %.4f of its time" % (t / tp))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--work", default=None)
    p.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 2))
    p.add_argument("--fresh", action="store_true")
    p.add_argument("--nuvaudio", default="build/bin/nuvaudio")
    p.add_argument("--prompts", default="/usr/share/asterisk/sounds/fr_CA_f_June")
    p.add_argument("--moh", default="/usr/share/asterisk/moh")
    p.add_argument("--skip", action="append", default=[])
    args = p.parse_args()
    tmp = None
    if args.work is None:
        tmp = tempfile.TemporaryDirectory()
        args.work = tmp.name
    os.makedirs(args.work, exist_ok=True)
    prompts = wav_files(args.prompts)
    speech = os.path.join(args.work, "speech.wav")
    if not os.path.exists(speech):
        write(speech, np.concatenate([read(f) for f in prompts]))
    x = read(speech)
    print("%d prompts, %d values (%.1f min); machine load %.1f" %
          (len(prompts), len(x), len(x) / 8000 / 60, os.getloadavg()[0]))
    if "ima" not in args.skip:
        ima_one_file(args, speech, x)
    if "prompts" not in args.skip:
        one_by_one(args, "prompts", prompts, args.prompts)
    if "moh" not in args.skip:
        one_by_one(args, "music on hold", wav_files(args.moh), args.moh)
    if "ms" not in args.skip:
        ms_one_file(args, speech, x)


if __name__ == "__main__":
    main()
