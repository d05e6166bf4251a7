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
        # The sample call runs the library's conversion, at every delay.
        assert whole == nuvaudio.encode_payload(values, channels, mode, decision_delay=delay)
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


STANDARD = [("pcm-wav", {}), ("ulaw-wav", {}), ("alaw-wav", {}), ("ulaw", {}), ("alaw", {}),
            ("ima-wav", {}), ("ima-wav", {"greedy": True, "arithmetic": "product"}),
            ("ima", {}), ("ima-le", {"arithmetic": "shift-add"}), ("ima", {"decision_delay": 64}),
            ("ms-wav", {"block_align": 77}), ("ms-wav", {"arithmetic": "truncate"})]


@pytest.mark.parametrize("format,options", STANDARD)
@pytest.mark.parametrize("channels", [1, 2])
def test_standard_formats_stream_as_formats_writes_and_reads_them(format, options, channels):
    values = tone(1203, channels, seed=channels)
    rng = random.Random(len(format))
    enc = nuvaudio.Encoder(channels=channels, format=format, **options)
    stream = b"".join(enc.encode(c) for c in _chunks(values, rng, 301)) + enc.finish()
    coded = {k: v for k, v in options.items() if k != "decision_delay"}
    if format.endswith("-wav"):
        header = enc.header()
        assert stream[4:8] == b"\xff\xff\xff\xff" and len(header) < len(stream)
        sealed = header + stream[len(header):] + enc.pad
    else:
        sealed = stream
        with pytest.raises(nuvaudio.InvalidArgumentError):
            enc.header()
    if "decision_delay" not in options:
        assert sealed == nuvaudio.formats.encode(values, channels, format=format, **coded)
    reading = {"arithmetic": options.get("arithmetic")} if format.startswith("ms") else {}
    dec = nuvaudio.Decoder(channels=0 if format.endswith("-wav") else channels, format=format,
                           **reading)
    got = array_of(dec.decode(c) for c in _chunks(sealed, rng, 97)) + list(dec.finish())
    want, info = nuvaudio.formats.decode(sealed, format=format, channels=channels, **reading)
    assert got == list(want)
    if format.endswith("-wav"):
        assert dec.info["channels"] == channels == info["channels"]


def array_of(pieces):
    return [v for piece in pieces for v in piece]


def test_a_malformed_header_raises_its_reason_however_cut():
    data = nuvaudio.formats.encode(tone(500), format="ima-wav")
    spoiled = data[:22] + b"\x03\x00" + data[24:]  # three channels
    for most in (1, 1000):
        dec = nuvaudio.Decoder(channels=0, format="auto")
        with pytest.raises(nuvaudio.formats.FormatError) as refused:
            for c in _chunks(spoiled, random.Random(most), most):
                dec.decode(c)
        assert refused.value.reason == "fmt-channels"
    dec = nuvaudio.Decoder(channels=0, format="auto")
    dec.decode(data[:30])
    with pytest.raises(nuvaudio.formats.FormatError) as refused:
        dec.finish()
    assert refused.value.reason == "fmt-truncated"
    with pytest.raises(nuvaudio.InvalidArgumentError):
        nuvaudio.Encoder(format="auto")
    with pytest.raises(nuvaudio.InvalidArgumentError):
        nuvaudio.Encoder(1, format="ima")


@pytest.mark.parametrize("format", ["ima-wav", "ms-wav", "ulaw-wav", "pcm-wav"])
def test_a_piped_wav_stream_reads_in_ffmpeg_and_sox_as_ours(format):
    import shutil
    import subprocess
    peers = {"ffmpeg": ["ffmpeg", "-v", "error", "-i", "pipe:0", "-f", "s16le", "-"],
             "sox": ["sox", "-V1", "-t", "wav", "-", "-t", "raw", "-e", "signed", "-b", "16", "-"]}
    peers = {name: cmd for name, cmd in peers.items() if shutil.which(cmd[0])}
    if not peers:
        pytest.skip("neither ffmpeg nor sox is installed")
    values = tone(4003, 2, rate=16000, seed=4)
    enc = nuvaudio.Encoder(format=format, channels=2, rate=16000, arithmetic="either")
    stream = b"".join(enc.encode(c) for c in _chunks(values, random.Random(4), 1000))
    stream += enc.finish()
    ours = list(nuvaudio.formats.decode(stream, arithmetic="either")[0])
    for name, cmd in peers.items():
        out = subprocess.run(cmd, input=stream, capture_output=True, check=True).stdout
        assert np.frombuffer(out, np.int16).tolist() == ours, name
