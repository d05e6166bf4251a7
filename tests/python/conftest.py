"""Shared fixtures of the Python package's tests: signals, WAV files made
with the standard library's wave module, and a real recording.

Run: NUVAUDIO_LIBRARY=build/lib/libnuvaudio.so.1 PYTHONPATH=python \
     /usr/bin/python3 -m pytest tests/python
"""

import glob
import io
import math
import os
import random
import wave

import pytest

import nuvaudio

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RECORDINGS = "/usr/share/asterisk/sounds/fr_CA_f_June"


def tone(frames, channels=1, rate=8000, seed=1):
    """Interleaved 16-bit values: a sweep per channel with a little noise."""
    rng = random.Random(seed)
    out = []
    for n in range(frames):
        for ch in range(channels):
            value = 9000 * math.sin(2 * math.pi * (300 + 200 * ch + n * 0.05) * n / rate)
            out.append(max(-32768, min(32767, int(value + rng.uniform(-300, 300)))))
    return out


def wav_bytes(values, channels=1, rate=8000, width=2):
    """A PCM WAV of interleaved 16-bit `values`, as the wave module writes it."""
    data = b"".join(v.to_bytes(2, "little", signed=True) for v in values)
    if width == 1:
        data = bytes(((v >> 8) + 128) & 0xFF for v in values)
    out = io.BytesIO()
    with wave.open(out, "wb") as file:
        file.setnchannels(channels)
        file.setsampwidth(width)
        file.setframerate(rate)
        file.writeframes(data)
    return out.getvalue()


@pytest.fixture
def write(tmp_path):
    def write(name, data):
        path = tmp_path / name
        path.write_bytes(data)
        return path
    return write


@pytest.fixture(scope="session")
def recording():
    """(values, rate) of a real mono 16-bit speech prompt."""
    paths = sorted(glob.glob(os.path.join(RECORDINGS, "*.wav")))
    if not paths:
        pytest.skip("the asterisk French prompts are not installed (scripts/install-deps.sh)")
    # a few prompts end to end: some seconds of speech with pauses
    values = []
    for path in paths[:12]:
        with wave.open(path, "rb") as file:
            assert (file.getsampwidth(), file.getnchannels()) == (2, 1), path
            rate = file.getframerate()
            data = file.readframes(file.getnframes())
            values.extend(int.from_bytes(data[i:i + 2], "little", signed=True)
                          for i in range(0, len(data), 2))
    return values, rate


@pytest.fixture(scope="session")
def lib_path():
    return nuvaudio.library_path()
