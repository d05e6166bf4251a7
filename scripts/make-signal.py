#!/usr/bin/env python3
"""Writes a test recording as a PCM WAV file: a speech-like signal (voiced
formant sweeps with pauses and noise bursts) or a music-like one (plucked
tones with decay, panning and a little noise).

usage: make-signal.py {speech|music} OUT.wav [--seconds S] [--rate R]
                      [--channels C] [--bits 4|8|16]
"""
import argparse
import math
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))
import wavbuild  # noqa: E402


def speech(n, rate, channels):
    rnd = random.Random(1)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / rate
        syllable = t % 0.25
        envelope = math.sin(math.pi * syllable / 0.25) ** 2 if (t % 2.0) < 1.6 else 0.0
        pitch = 110 + 30 * math.sin(2 * math.pi * 0.7 * t)
        phase += 2 * math.pi * pitch / rate
        voiced = sum(math.sin(k * phase) / k * (1.0 if 300 * (1 + (t * 3) % 2) > k * pitch else 0.3)
                     for k in range(1, 12))
        fricative = rnd.uniform(-1, 1) * (0.3 if (t % 0.5) < 0.06 else 0.01)
        v = 9000 * envelope * voiced + 6000 * fricative
        out.append([v] * channels)
    return out


def music(n, rate, channels):
    rnd = random.Random(2)
    notes = [220.0, 277.2, 329.6, 440.0, 392.0, 293.7]
    out = [[0.0] * channels for _ in range(n)]
    step = int(rate * 0.4)
    for k, start in enumerate(range(0, n, step)):
        f = notes[k % len(notes)]
        pan = (k % 5) / 4.0
        for i in range(start, min(n, start + 3 * step)):
            t = (i - start) / rate
            v = 8000 * math.exp(-3 * t) * (math.sin(2 * math.pi * f * t) + 0.4 * math.sin(4 * math.pi * f * t))
            if channels == 1:
                out[i][0] += v
            else:
                out[i][0] += v * (1 - pan)
                out[i][1] += v * pan
    for frame in out:
        for c in range(channels):
            frame[c] += rnd.gauss(0, 40)
    return out


def pack(frames, bits):
    clip = lambda v: max(-32768, min(32767, int(round(v))))
    return wavbuild.pcm_bytes([clip(v) for f in frames for v in f], bits)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("kind", choices=["speech", "music"])
    p.add_argument("out")
    p.add_argument("--seconds", type=float, default=5.0)
    p.add_argument("--rate", type=int, default=None)
    p.add_argument("--channels", type=int, default=None)
    p.add_argument("--bits", type=int, default=16, choices=[4, 8, 16])
    a = p.parse_args()
    rate = a.rate or (8000 if a.kind == "speech" else 44100)
    channels = a.channels or (1 if a.kind == "speech" else 2)
    n = int(a.seconds * rate)
    frames = (speech if a.kind == "speech" else music)(n, rate, channels)
    with open(a.out, "wb") as f:
        f.write(wavbuild.wav(channels, rate, a.bits, pack(frames, a.bits)))

if __name__ == "__main__":
    main()
