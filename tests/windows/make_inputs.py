#!/usr/bin/env python3
"""Writes the inputs of the Windows suite into a directory.

usage: make_inputs.py DIR

Every file is made here from a fixed seed, so runs are repeatable and
nothing in the repository is a sample file: PCM WAV files of 4, 8 and 16
bits, mono and stereo, at odd lengths that leave a short last block; WAV
files with unusual but valid layouts; containers of every codec mode; and
inputs the library must refuse.
"""
import math
import random
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import wavbuild  # noqa: E402
from wavbuild import chunk, container, fmt_body, wav  # noqa: E402

# Container format code and bit width of each codec mode.
CODEC_MODES = [
    (0, 0x8001, 4),
    (1, 0x8000, 5),
    (2, 0x8000, 6),
    (3, 0x8000, 7),
    (4, 0x8000, 8),
    (5, 0x8000, 4),
    (13, 0x8000, 2),
]


def signal(frames: int, channels: int, rate: int, rng: random.Random) -> list:
    """Interleaved values in [-1, 1): a tone per channel, a sweep and a little noise."""
    values = []
    for i in range(frames):
        t = i / rate
        for c in range(channels):
            tone = 0.5 * math.sin(2 * math.pi * (220 + 110 * c) * t)
            sweep = 0.3 * math.sin(2 * math.pi * (50 + 4000 * t) * t)
            noise = 0.1 * (rng.random() * 2 - 1)
            values.append(max(-1.0, min(0.999, tone + sweep + noise)))
    return values


def pcm(values: list, bits: int) -> bytes:
    return wavbuild.pcm_bytes(wavbuild.to_pcm16(values), bits)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(20261222)

    def put(name: str, data: bytes) -> None:
        (out / name).write_bytes(data)

    # PCM WAV of every accepted depth and channel count; frame counts that
    # leave a partial last codec block.
    for bits, channels, rate, frames in [
        (4, 1, 8000, 3001), (4, 2, 11025, 1500),
        (8, 1, 22050, 2999), (8, 2, 16000, 2001),
        (16, 1, 44100, 4411), (16, 2, 48000, 9601),
    ]:
        name = "pcm%d_%s.wav" % (bits, "mono" if channels == 1 else "stereo")
        put(name, wav(channels, rate, bits, pcm(signal(frames, channels, rate, rng), bits)))

    # Valid but unusual layouts: a list chunk of odd size before "fmt " (no
    # pad byte), an 18-byte "fmt " body, a chunk between "fmt " and "data";
    # a file that starts at "WAVE"; a single sample; a rate above 65535.
    put("layout_chunks.wav", wav(2, 32000, 16, pcm(signal(777, 2, 32000, rng), 16),
                                 before_fmt=chunk(b"LIST", b"abc"), fmt_extra=b"\0\0",
                                 before_data=chunk(b"fact", struct.pack("<I", 777))))
    put("layout_no_riff.wav", wav(1, 8000, 8, pcm(signal(500, 1, 8000, rng), 8), riff=False))
    put("one_sample.wav", wav(1, 8000, 16, struct.pack("<h", -12345)))
    put("rate_96k.wav", wav(1, 96000, 16, pcm(signal(1000, 1, 96000, rng), 16)))

    # Containers of every codec mode, mono and stereo, with an arbitrary
    # payload: the decoder must turn any byte sequence into samples alike.
    for mode, code, width in CODEC_MODES:
        for channels in (1, 2):
            payload = bytes(rng.randrange(256) for _ in range(997 + 64 * mode))
            put("mode%d_%s.adp" % (mode, "mono" if channels == 1 else "stereo"),
                container(payload, code, channels, width, 22050))
    # A header that promises more payload than the file holds, and one
    # that promises less.
    payload = bytes(rng.randrange(256) for _ in range(600))
    put("short_payload.adp", container(payload, 0x8001, 1, 4, 8000, data_length=1000))
    put("long_file.adp", container(payload, 0x8000, 2, 6, 44100, data_length=300))

    # Inputs to refuse.
    put("text.txt", b"This is not audio.\r\n")
    put("empty.bin", b"")
    put("pcm24.wav", wav(1, 8000, 24, bytes(300)))
    put("float.wav", wav(1, 8000, 16, bytes(8), format_tag=wavbuild.FLOAT))
    put("bad_format_code.adp", container(bytes(10), 0x8002, 1, 4, 8000))
    put("bad_width.adp", container(bytes(10), 0x8000, 1, 3, 8000))
    put("data_before_fmt.wav", b"RIFF" + struct.pack("<I", 36) + b"WAVE"
        + chunk(b"data", bytes(4)) + chunk(b"fmt ", fmt_body(1, 8000, 16)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
