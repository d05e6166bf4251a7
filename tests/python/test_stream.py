"""The streaming Encoder and Decoder: chunks of any size give the bytes of
one call, delay 0 gives encode_payload's bytes, and the default delay codes
better than the DLL's commit."""

import os
import random
import re

import numpy as np
import pytest

import nuvaudio
from conftest import SOURCE, tone


def test_the_delays_are_the_headers():
    with open(os.path.join(SOURCE, "include", "nuvaudio_api.h"), encoding="utf-8") as header:
        text = header.read()
    value = {name: int(number) for name, number in
             re.findall(r"#define NUV_DECISION_DELAY_(BEST|MAX) (\d+)u", text)}
    assert value == {"BEST": nuvaudio.DEFAULT_DECISION_DELAY,
                     "MAX": nuvaudio.stream.MAX_DECISION_DELAY}


def _chunks(values, rng, most):
    i = 0
    while i < len(values):
        n = rng.randint(1, most)
        yield values[i:i + n]
        i += n


@pytest.mark.parametrize("mode", sorted(nuvaudio.modes()))
@pytest.mark.parametrize("channels", [1, 2])
def test_chunks_give_the_bytes_of_one_call_and_delay_zero_the_payload(mode, channels):
    values = tone(1501, channels, seed=mode)
    rng = random.Random(mode)
    for delay in (0, 100, nuvaudio.DEFAULT_DECISION_DELAY):
        enc = nuvaudio.Encoder(mode, channels, decision_delay=delay)
        whole = enc.encode(values) + enc.finish()
        enc = nuvaudio.Encoder(mode, channels, decision_delay=delay)
        cut = b"".join(enc.encode(c) for c in _chunks(values, rng, 97)) + enc.finish()
        assert cut == whole, delay
        if delay == 0:
            assert whole == nuvaudio.encode_payload(values, channels, mode)
    dec = nuvaudio.Decoder(mode, channels)
    got = b"".join(dec.decode(c).tobytes() for c in _chunks(whole, rng, 5))
    want = nuvaudio.decode_payload(whole, channels, mode, numpy=True).reshape(-1)
    assert np.frombuffer(got, np.int16)[:want.size].tolist() == want.tolist()


def test_the_default_delay_codes_better_than_the_dlls_commit():
    values = np.array(tone(16000, 1, seed=3), dtype=np.int16)
    snr = {}
    for delay in (0, nuvaudio.DEFAULT_DECISION_DELAY):
        with nuvaudio.Encoder(0, 1, decision_delay=delay) as enc:
            data = enc.encode(values) + enc.finish()
        out = nuvaudio.Decoder(0, 1).decode(data, numpy=True)[:values.size].astype(float)
        error = out - values
        snr[delay] = 10 * np.log10(np.sum(values.astype(float) ** 2) / np.sum(error ** 2))
    assert snr[nuvaudio.DEFAULT_DECISION_DELAY] >= snr[0]


def test_misuse_is_refused():
    with pytest.raises(nuvaudio.InvalidArgumentError):
        nuvaudio.Encoder(6)
    with pytest.raises(nuvaudio.InvalidArgumentError):
        nuvaudio.Encoder(0, 3)
    with pytest.raises(nuvaudio.InvalidArgumentError):
        nuvaudio.Encoder(0, decision_delay=nuvaudio.stream.MAX_DECISION_DELAY + 1)
    enc = nuvaudio.Encoder()
    enc.finish()
    with pytest.raises(nuvaudio.InvalidArgumentError):
        enc.encode([1, 2, 3])
    enc.close()
    with pytest.raises(ValueError):
        enc.encode([1])
    # Both coders free their handle once, at the end of a with block; a
    # closed one refuses work and a second close is harmless.
    with nuvaudio.Decoder() as dec:
        assert len(dec.decode(b"\x00")) == 2
    with pytest.raises(ValueError, match="decoder is closed"):
        dec.decode(b"\x00")
    dec.close()
    with pytest.raises(ValueError, match="encoder is closed"):
        enc.finish()
