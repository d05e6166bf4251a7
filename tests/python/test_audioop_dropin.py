"""nuvaudio.audioop against CPython 3.11's audioop: the same bytes and state
tuples for every width, whole and in chunks carrying the state, the same
kinds of exception; and the searching lin2adpcm, decoded by audioop's own
adpcm2lin, well above audioop's encoder."""

import glob
import math
import os
import random
import warnings
import wave

import numpy as np
import pytest

from nuvaudio import audioop as ours

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    theirs = pytest.importorskip("audioop")

WIDTHS = (1, 2, 3, 4)
PROMPTS = "/usr/share/asterisk/sounds/fr"


def fragments():
    rng = random.Random(27)
    yield "random", bytes(rng.getrandbits(8) for _ in range(4 * 3001))
    # full scale both ways, a square on the rails, silence
    rails = b"".join(v.to_bytes(4, "little", signed=True)
                     for v in [2**31 - 1] * 300 + [-2**31] * 300 + [0] * 100)
    yield "rails", rails
    ramp = np.arange(-32768, 32768, dtype=np.int32) << 16
    yield "ramp", ramp.astype("<i4").tobytes()


def recording():
    paths = sorted(glob.glob(os.path.join(PROMPTS, "*.wav")))
    if not paths:
        return None
    data = b""
    for path in paths:
        with wave.open(path) as w:
            if w.getsampwidth() == 2 and w.getnchannels() == 1:
                data += w.readframes(w.getnframes())
    return data


def as_width(data4, width):
    """The same samples, 4-byte little-endian, cut to `width` bytes each."""
    v = np.frombuffer(data4[: len(data4) // 4 * 4], "<i4")
    return {1: lambda: (v >> 24).astype("i1").tobytes(),
            2: lambda: (v >> 16).astype("<i2").tobytes(),
            3: lambda: b"".join(int(s >> 8).to_bytes(3, "little", signed=True) for s in v[:6000]),
            4: lambda: v.tobytes()}[width]()


CASES = [(name, width) for name, _ in fragments() for width in WIDTHS]


@pytest.mark.parametrize("name,width", CASES)
def test_every_function_gives_audioops_bytes(name, width):
    data = as_width(dict(fragments())[name], width)
    for f in ("lin2ulaw", "lin2alaw"):
        assert getattr(ours, f)(data, width) == getattr(theirs, f)(data, width), f
    codes = bytes(range(256)) * 3
    for f in ("ulaw2lin", "alaw2lin"):
        assert getattr(ours, f)(codes, width) == getattr(theirs, f)(codes, width), f
    for state in (None, (0, 0), (-32768, 88), (32767, 40), (123, 7)):
        assert ours.lin2adpcm(data, width, state) == theirs.lin2adpcm(data, width, state)
        assert ours.adpcm2lin(data, width, state) == theirs.adpcm2lin(data, width, state)


def test_every_16_bit_value_and_every_code():
    ramp = np.arange(-32768, 32768, dtype="<i2").tobytes()
    assert ours.lin2ulaw(ramp, 2) == theirs.lin2ulaw(ramp, 2)
    assert ours.lin2alaw(ramp, 2) == theirs.lin2alaw(ramp, 2)
    assert ours.lin2adpcm(ramp, 2, None) == theirs.lin2adpcm(ramp, 2, None)


@pytest.mark.parametrize("width", WIDTHS)
def test_chunks_carrying_the_state_give_the_same_bytes(width):
    data = as_width(dict(fragments())["random"], width)
    rng = random.Random(width)
    cuts = sorted(rng.randrange(0, len(data) // width) * width for _ in range(9))
    state_o = state_t = None
    adpcm_o = adpcm_t = b""
    for a, b in zip([0] + cuts, cuts + [len(data)]):
        piece, state_o = ours.lin2adpcm(data[a:b], width, state_o)
        adpcm_o += piece
        piece, state_t = theirs.lin2adpcm(data[a:b], width, state_t)
        adpcm_t += piece
        assert state_o == state_t
    assert adpcm_o == adpcm_t
    state_o = state_t = None
    for a in range(0, len(adpcm_t), 777):
        out_o, state_o = ours.adpcm2lin(adpcm_t[a:a + 777], width, state_o)
        out_t, state_t = theirs.adpcm2lin(adpcm_t[a:a + 777], width, state_t)
        assert (out_o, state_o) == (out_t, state_t)


BAD_CALLS = [
    ("lin2adpcm", (b"\0\0", 5, None)),
    ("lin2adpcm", (b"\0\0\0", 2, None)),
    ("lin2adpcm", (b"\0\0", 2, [0, 0])),
    ("lin2adpcm", (b"\0\0", 2, (0,))),
    ("lin2adpcm", (b"\0\0", 2, (0, 89))),
    ("lin2adpcm", (b"\0\0", 2, (32768, 0))),
    ("lin2adpcm", (b"\0\0", 2, (0.5, 0))),
    ("lin2adpcm", (b"\0\0", 2, (2**40, 0))),
    ("lin2adpcm", ("text", 1, None)),
    ("adpcm2lin", (b"\0", 0, None)),
    ("adpcm2lin", (b"\0", 2, (0, -1))),
    ("lin2ulaw", (b"\0\0\0", 2)),
    ("lin2alaw", (b"\0", 7)),
    ("ulaw2lin", (b"\0", 0)),
    ("alaw2lin", (5, 1)),
]


@pytest.mark.parametrize("name,args", BAD_CALLS)
def test_refusals_raise_the_same_kinds(name, args):
    with pytest.raises(Exception) as expected:
        getattr(theirs, name)(*args)
    with pytest.raises(Exception) as got:
        getattr(ours, name)(*args)
    if expected.type is theirs.error:
        assert got.type is ours.error
    else:
        assert got.type is expected.type


def snr(x, y):
    n = min(len(x), len(y))
    x = x[:n].astype(np.float64)
    y = y[:n].astype(np.float64)
    return 10 * math.log10(np.sum(x ** 2) / np.sum((x - y) ** 2))


def test_searching_encoder_decodes_5_db_better_under_audioop():
    data = recording()
    if data is None:
        pytest.skip("no French prompts in " + PROMPTS)
    x = np.frombuffer(data, "<i2")
    plain = theirs.lin2adpcm(data, 2, None)[0]
    # chunked (an even count each), the state carried: the pieces join into
    # one stream
    searched, state = b"", None
    for a in range(0, len(data), 20000):
        piece, state = ours.lin2adpcm(data[a:a + 20000], 2, state, search=True)
        searched += piece
    decoded, end = theirs.adpcm2lin(searched, 2, None)
    assert end == state
    gain = snr(x, np.frombuffer(decoded, "<i2")) - snr(
        x, np.frombuffer(theirs.adpcm2lin(plain, 2, None)[0], "<i2"))
    assert gain >= 5, gain
