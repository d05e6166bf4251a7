"""Mode 0 against audioop's IMA ADPCM (Python 3.12 and older): both read one
bit stream the same way (high nibble first, predictor and step index from 0,
the IMA index table), and differ only in the arithmetic of a code's step,
which audioop sums from shifted steps and nuvaudio computes as one product;
so each decodes the other's stream with a drift, not to the same samples."""

import warnings

import numpy as np
import pytest

import nuvaudio

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    audioop = pytest.importorskip("audioop")


def increments(values):
    return np.diff(np.concatenate([[0], values.astype(np.int64)]))


def clear_of_the_clamp(a, b):
    clear = (np.abs(a) < 32767) & (np.abs(b) < 32767)
    clear[1:] &= clear[:-1]
    return clear


def test_both_decoders_read_one_bit_stream_alike(recording):
    values, _ = recording
    pcm = np.array(values[: len(values) // 2 * 2], dtype=np.int16)
    for stream in (audioop.lin2adpcm(pcm.tobytes(), 2, None)[0], nuvaudio.encode_payload(pcm)):
        theirs = np.frombuffer(audioop.adpcm2lin(stream, 2, None)[0], np.int16)
        ours = nuvaudio.decode_payload(stream, numpy=True)[:, 0]
        assert len(ours) == len(theirs) == 2 * len(stream)
        # Code by code the decoders move the same way, nuvaudio's product
        # never truncating more than audioop's sum of shifted steps, and at
        # most 2 less (the fractions of step/2, step/4 and step/8).
        a, o = increments(theirs), increments(ours)
        clear = clear_of_the_clamp(theirs, ours)
        assert clear.mean() > 0.99
        assert np.all(a[clear] * o[clear] >= 0)
        excess = np.abs(o[clear]) - np.abs(a[clear])
        assert excess.min() == 0 and excess.max() == 2
        # ... and the differences pile up: IMA has no leak to pull them back
        assert np.mean(theirs == ours) < 0.2

    # swapping the nibbles breaks that agreement at once
    stream = audioop.lin2adpcm(pcm.tobytes(), 2, None)[0]
    swapped = bytes(((b & 15) << 4) | (b >> 4) for b in stream)
    theirs = np.frombuffer(audioop.adpcm2lin(stream, 2, None)[0], np.int16)
    ours = nuvaudio.decode_payload(swapped, numpy=True)[:, 0]
    excess = np.abs(increments(ours)) - np.abs(increments(theirs))
    assert excess.max() > 100


def test_each_codec_is_best_decoded_by_its_own_decoder(recording):
    values, _ = recording
    pcm = np.array(values[: len(values) // 2 * 2], dtype=np.int16)

    def snr(decoded):
        error = decoded[: len(pcm)].astype(float) - pcm
        return 10 * np.log10(np.sum(pcm.astype(float) ** 2) / np.sum(error ** 2))
    theirs = audioop.lin2adpcm(pcm.tobytes(), 2, None)[0]
    ours = nuvaudio.encode_payload(pcm)
    assert len(theirs) == len(ours)  # both 4 bits a sample
    audioop_own = snr(np.frombuffer(audioop.adpcm2lin(theirs, 2, None)[0], np.int16))
    nuvaudio_own = snr(nuvaudio.decode_payload(ours)[:, 0])
    assert nuvaudio_own > audioop_own > snr(nuvaudio.decode_payload(theirs)[:, 0])
    assert audioop_own > snr(np.frombuffer(audioop.adpcm2lin(ours, 2, None)[0], np.int16))


def test_chunked_audioop_state_against_whole_calls():
    # audioop carries (predictor, index) from call to call; nuvaudio's calls
    # each start afresh, so a stream is encoded in one call. An odd count is
    # where they part: audioop drops the last value's nibble (its state still
    # moved), nuvaudio pads the byte and decodes one value more.
    pcm = np.array([1000, 2000, -500], dtype=np.int16)
    stream, state = audioop.lin2adpcm(pcm.tobytes(), 2, None)
    assert len(stream) == 1 and state != (0, 0)
    assert len(nuvaudio.encode_payload(pcm)) == 2
    assert len(nuvaudio.decode_payload(nuvaudio.encode_payload(pcm))) == 4
