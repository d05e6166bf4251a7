#!/usr/bin/env python3
"""MS ADPCM on the French prompts as one 8 kHz file (every prompt under the
folder and its subfolders): our search and greedy encoders against ffmpeg's
adpcm_ms (default and -trellis 16), each decoded by the decoder of the
arithmetic it targets, at ffmpeg's block size (1024 bytes) and at ours.

usage: NUVAUDIO_LIBRARY=build/lib/libnuvaudio.so.1 PYTHONPATH=python \
       /usr/bin/python3 bench/formats/ms_adpcm_bench.py [--trellis] [prompt folder]
"""

import glob
import math
import os
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

from nuvaudio import formats


def prompts(folder):
    data = b""
    for path in sorted(glob.glob(os.path.join(folder, "**", "*.wav"), recursive=True)):
        with wave.open(path) as w:
            if (w.getsampwidth(), w.getnchannels(), w.getframerate()) == (2, 1, 8000):
                data += w.readframes(w.getnframes())
    return np.frombuffer(data, "<i2")


def snr(x, y):
    n = min(len(x), len(y))
    x, y = x[:n].astype(np.float64), np.asarray(y[:n], np.float64)
    return 10 * math.log10(np.sum(x ** 2) / np.sum((x - y) ** 2))


def main():
    trellis = "--trellis" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--trellis"]
    x = prompts(args[0] if args else "/usr/share/asterisk/sounds/fr")
    print("%d values (%.1f min)" % (len(x), len(x) / 8000 / 60))
    row = "%-44s %7.2f dB %8.2f s"
    for align in (1024, 0):
        for target in ("truncate", "floor", "either"):
            for greedy in (False, True):
                t = time.perf_counter()
                data = formats.encode(x, 1, 8000, "ms-wav", arithmetic=target, greedy=greedy,
                                      block_align=align)
                t = time.perf_counter() - t
                y = formats.decode(data, arithmetic="floor" if target == "either" else target)[0]
                name = "ms-wav %s %s, block %s" % (target, "greedy" if greedy else "search",
                                                    align or "default")
                print(row % (name, snr(x, y), t))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.wav")
        with wave.open(source, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(x.astype("<i2").tobytes())
        for extra in ([], ["-trellis", "16"]) if trellis else ([],):
            out = os.path.join(tmp, "ms.wav")
            t = time.perf_counter()
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source, "-c:a", "adpcm_ms",
                            *extra, out], check=True)
            t = time.perf_counter() - t
            # ffmpeg's own reader (the truncating arithmetic), as ffmpeg decodes it
            y = np.frombuffer(subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "s16le",
                                              "-"], capture_output=True, check=True).stdout, "<i2")
            print(row % ("ffmpeg adpcm_ms " + " ".join(extra or ["(default)"]), snr(x, y), t))


if __name__ == "__main__":
    main()
