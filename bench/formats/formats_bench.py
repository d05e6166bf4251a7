#!/usr/bin/env python3
"""One figure per standard format on the French prompts as one 8 kHz file:
SNR against the source and encoding time, beside ffmpeg's adpcm_ima_wav
(default and, with --trellis, -trellis 16, which takes about 12 minutes).

usage: NUVAUDIO_LIBRARY=build/lib/libnuvaudio.so.1 PYTHONPATH=python \
       /usr/bin/python3 bench/formats/formats_bench.py [--trellis] [prompt folder]
"""

import glob
import math
import os
import subprocess
import sys
import tempfile
import time
import warnings
import wave

import numpy as np

from nuvaudio import audioop as ours
from nuvaudio import formats


def prompts(folder):
    data = b""
    for path in sorted(glob.glob(os.path.join(folder, "*.wav"))):
        with wave.open(path) as w:
            if (w.getsampwidth(), w.getnchannels(), w.getframerate()) == (2, 1, 8000):
                data += w.readframes(w.getnframes())
    return np.frombuffer(data, "<i2")


def snr(x, y):
    n = min(len(x), len(y))
    x, y = x[:n].astype(np.float64), np.asarray(y[:n], np.float64)
    return 10 * math.log10(np.sum(x ** 2) / np.sum((x - y) ** 2))


def timed(f):
    t = time.perf_counter()
    out = f()
    return out, time.perf_counter() - t


def main():
    trellis = "--trellis" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--trellis"]
    x = prompts(args[0] if args else "/usr/share/asterisk/sounds/fr")
    print("%d values (%.1f min)" % (len(x), len(x) / 8000 / 60))
    row = "%-34s %7.2f dB %7.2f s"
    for target in ("shift-add", "product", "either"):
        for greedy in (False, True):
            data, t = timed(lambda: formats.encode(x, 1, 8000, "ima-wav", arithmetic=target,
                                                   greedy=greedy))
            y = formats.decode(data, arithmetic=target)[0]
            print(row % ("ima-wav %s %s" % (target, "greedy" if greedy else "search"), snr(x, y), t))
    for name in ("ima", "ima-le"):
        data, t = timed(lambda: formats.encode(x, 1, 8000, name))
        print(row % (name + " (product)", snr(x, formats.decode(data, format=name)[0]), t))
    for name in ("ulaw-wav", "alaw-wav"):
        data, t = timed(lambda: formats.encode(x, 1, 8000, name))
        print(row % (name, snr(x, formats.decode(data)[0]), t))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.wav")
        with wave.open(source, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(x.tobytes())
        for extra in ([], ["-trellis", "16"]) if trellis else ([],):
            out = os.path.join(tmp, "ff.wav")
            _, t = timed(lambda: subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", source,
                                                 "-c:a", "adpcm_ima_wav", *extra, out], check=True))
            # ffmpeg reads its own files with the product arithmetic
            y = formats.decode(open(out, "rb").read(), arithmetic="product")[0]
            print(row % ("ffmpeg adpcm_ima_wav " + " ".join(extra), snr(x, y), t))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            import audioop
        except ImportError:
            return
    pcm = x.tobytes()
    for label, f in (("audioop.lin2adpcm", lambda: audioop.lin2adpcm(pcm, 2, None)[0]),
                     ("nuvaudio.audioop search=True",
                      lambda: ours.lin2adpcm(pcm, 2, None, search=True)[0])):
        data, t = timed(f)
        y = np.frombuffer(audioop.adpcm2lin(data, 2, None)[0], "<i2")
        print(row % (label + " (audioop decodes)", snr(x, y), t))


if __name__ == "__main__":
    main()
