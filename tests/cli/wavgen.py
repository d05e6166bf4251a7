"""WAV and ADPCM container files for driving nuvaudio as a user would: real,
distinct audio per file, framed by the shared builder tests/support/wavbuild.py."""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wavbuild  # noqa: E402
from wavbuild import chunk, fmt_body  # noqa: E402,F401  (re-exported for the tests)


def pcm_samples(frames, channels, rate, seed=1, amplitude=0.6):
    """Interleaved signed 16-bit samples: a different tone per channel plus
    a little noise, so every file holds real, distinct audio."""
    rng = random.Random(seed)
    out = []
    for n in range(frames):
        for ch in range(channels):
            freq = 220.0 * (1 + ch) + 37 * (seed % 11)
            value = amplitude * math.sin(2 * math.pi * freq * n / max(rate, 1))
            value += rng.uniform(-0.02, 0.02)
            out.append(max(-32768, min(32767, int(value * 32767))))
    return out


def pack_payload(samples, bits):
    """PCM payload bytes at 16, 8 (unsigned) or 4 bits (high nibble first)."""
    return wavbuild.pcm_bytes(samples, bits)


def wav_bytes(channels=1, rate=8000, bits=16, frames=800, seed=1, payload=None,
              format_tag=1, fmt_extra=b"", before_data=(), riff=True, data_size=None):
    """A WAV file. `before_data` holds extra chunks (already framed) placed
    between "fmt " and "data"; `data_size` overrides the declared size."""
    if payload is None:
        payload = pack_payload(pcm_samples(frames, channels, rate, seed), bits)
    return wavbuild.wav(channels, rate, bits, payload, format_tag=format_tag, fmt_extra=fmt_extra,
                        before_data=b"".join(before_data), riff=riff, data_size=data_size)


def container_bytes(payload=b"\x00" * 100, channels=1, rate=8000, format_code=0x8001,
                    bit_width=4, data_length=None):
    return wavbuild.container(payload, format_code=format_code, channels=channels,
                              bit_width=bit_width, rate=rate, data_length=data_length)


def read_wav_samples(data):
    """(channels, rate, bits, interleaved 16-bit samples) of a 44-byte-header
    16-bit WAV such as the converter writes."""
    return wavbuild.read_pcm16(data)


def extensible_wav_bytes(sub_format=1, channels=2, rate=48000, bits=16, payload=b"\x00" * 64):
    """A WAVE_FORMAT_EXTENSIBLE file (fmt of 40 bytes) whose sub-format GUID
    begins with `sub_format` (1 PCM, 3 float)."""
    return wavbuild.extensible_wav(sub_format, channels, rate, bits, payload)
