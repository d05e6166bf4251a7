"""Sample-level coding: encode, decode and the payload forms, in every codec
mode, against the library's own path conversion of the same samples."""

import array
import subprocess
import sys
import threading

import numpy as np
import pytest

import nuvaudio
from conftest import tone, wav_bytes

HEADER = 16  # "Audi" and the container header before the payload


@pytest.mark.parametrize("mode", sorted(nuvaudio.modes()))
@pytest.mark.parametrize("channels", [1, 2])
def test_encode_is_the_path_conversion_and_decode_inverts_it(mode, channels, write, tmp_path):
    values = tone(2001, channels, seed=mode)
    wav = write("in.wav", wav_bytes(values, channels, rate=11025))
    nuvaudio.convert(wav, tmp_path / "out.adp", mode=mode)
    adp = nuvaudio.encode(values, 11025, channels, mode)
    assert adp == (tmp_path / "out.adp").read_bytes()

    samples, rate, got_channels = nuvaudio.decode(adp)
    assert (rate, got_channels) == (11025, channels)
    assert samples.dtype == np.int16 and samples.shape[1] == channels
    nuvaudio.convert(tmp_path / "out.adp", tmp_path / "back.wav")
    pcm = np.frombuffer((tmp_path / "back.wav").read_bytes()[44:], "<i2")
    # the WAV may end in a value of a frame the padding bits began: whole
    # frames only come back as samples
    assert np.array_equal(samples.reshape(-1), pcm[:samples.size])
    assert pcm.size - samples.size < channels
    # every whole code of the payload decodes, the last byte's padding too
    assert len(samples) == (len(adp) - HEADER) * 8 // nuvaudio.mode_bits(mode) // channels
    assert len(samples) >= 2001
    error = samples[:2001].astype(float).reshape(-1) - np.array(values, float)
    assert 10 * np.log10(np.sum(np.square(values, dtype=float)) / np.sum(error ** 2)) > 5


def test_more_bits_code_a_recording_closer(recording):
    values, rate = recording
    original = np.array(values, dtype=np.int16)
    snr = {}
    for mode, bits in nuvaudio.modes().items():
        samples, _, _ = nuvaudio.decode(nuvaudio.encode(original, rate, 1, mode))
        error = samples[: len(original), 0].astype(float) - original
        snr[mode] = 10 * np.log10(np.sum(original.astype(float) ** 2) / np.sum(error ** 2))
    by_bits = [snr[mode] for mode in (13, 0, 1, 2, 3, 4)]  # 2, 4, 5, 6, 7, 8 bits
    assert by_bits == sorted(by_bits), snr
    assert snr[0] > 20, snr  # IMA on speech


def test_every_sample_form_gives_the_same_container():
    values = tone(300, 2)
    expected = nuvaudio.encode(values, 8000, 2)
    flat = np.array(values, dtype=np.int16)
    forms = [
        flat, flat.reshape(-1, 2), flat.astype(">i2"), flat.astype(np.int32),
        np.asfortranarray(flat.reshape(-1, 2)), flat.reshape(-1, 2)[::1],
        array.array("h", values), flat.tobytes(), bytearray(flat.tobytes()),
        memoryview(flat.tobytes()), memoryview(b"xx" + flat.tobytes())[2:],
    ]
    for form in forms:
        assert nuvaudio.encode(form, 8000, 2) == expected, type(form)
    readonly = np.frombuffer(flat.tobytes(), np.int16)
    assert not readonly.flags.writeable
    assert nuvaudio.encode(readonly, 8000, 2) == expected


@pytest.mark.parametrize("samples, channels, error", [
    (np.zeros(10, np.float32), 1, TypeError),
    (array.array("i", [1, 2]), 1, TypeError),
    (["a"], 1, TypeError),
    ([40000], 1, ValueError),
    (np.array([1, 70000], np.int32), 1, ValueError),
    (np.zeros((4, 2), np.int16), 1, ValueError),
    (np.zeros((2, 2, 2), np.int16), 2, ValueError),
    ([1, 2, 3], 2, ValueError),
    (b"\x00\x01\x02", 1, ValueError),
    ([0, 0], 3, ValueError),
])
def test_samples_that_are_no_16_bit_pcm_are_refused(samples, channels, error):
    with pytest.raises(error):
        nuvaudio.encode(samples, 8000, channels)


def test_unknown_modes_and_arguments_raise_invalid_argument():
    for mode in (6, 7, -1, 14, True, 0.0):
        with pytest.raises(nuvaudio.InvalidArgumentError) as raised:
            nuvaudio.encode([0, 0], 8000, 1, mode)
        assert raised.value.status is nuvaudio.Status.INVALID_ARGUMENT
        assert isinstance(raised.value, ValueError)
    with pytest.raises(nuvaudio.InvalidArgumentError):
        nuvaudio.decode_payload(b"\x00", channels=3)
    with pytest.raises(nuvaudio.InvalidArgumentError, match="only a container"):
        nuvaudio.decode(wav_bytes(tone(10)))
    with pytest.raises(nuvaudio.InvalidFormatError) as raised:
        nuvaudio.decode(b"Audi\x00")
    assert raised.value.reason_code == "container-truncated"


def test_the_mode_table():
    table = nuvaudio.modes()
    assert table == {13: 2, 0: 4, 5: 4, 1: 5, 2: 6, 3: 7, 4: 8}
    assert [nuvaudio.mode_for_bits(bits) for bits in (2, 4, 5, 6, 7, 8, 3)] == [13, 0, 1, 2, 3, 4, -1]
    assert nuvaudio.mode_bits(6) == 0


@pytest.mark.parametrize("mode", sorted(nuvaudio.modes()))
@pytest.mark.parametrize("channels", [1, 2])
def test_payloads_are_the_container_without_its_header(mode, channels):
    values = tone(777, channels)
    adp = nuvaudio.encode(values, 8000, channels, mode)
    payload = nuvaudio.encode_payload(values, channels, mode)
    assert payload == adp[HEADER:]
    assert len(payload) == -(-777 * channels * nuvaudio.mode_bits(mode) // 8)
    assert np.array_equal(nuvaudio.decode_payload(payload, channels, mode),
                          nuvaudio.decode(adp)[0])


def test_payload_lengths_follow_whole_bytes():
    # A mode-0 mono payload of n bytes holds 2n codes: an odd count comes
    # back one value longer, from the padding nibble.
    payload = nuvaudio.encode_payload([1000, -1000, 500])
    assert len(payload) == 2
    assert len(nuvaudio.decode_payload(payload)) == 4
    assert len(nuvaudio.encode_payload([])) == 0
    assert nuvaudio.decode_payload(b"").shape == (0, 1)
    empty = nuvaudio.encode([], 8000, 2)
    assert len(empty) == HEADER
    samples, rate, channels = nuvaudio.decode(empty)
    assert samples.shape == (0, 2) and (rate, channels) == (8000, 2)


def test_array_results_without_numpy():
    values = tone(100, 2)
    adp = nuvaudio.encode(values, 8000, 2)
    samples, _, _ = nuvaudio.decode(adp, numpy=False)
    assert isinstance(samples, array.array) and samples.typecode == "h"
    assert list(samples) == list(nuvaudio.decode(adp)[0].reshape(-1))
    # a process where NumPy cannot be imported at all
    script = (
        "import sys; sys.modules['numpy'] = None\n"
        "import nuvaudio, array\n"
        "adp = nuvaudio.encode(array.array('h', %r), 8000, 2)\n"
        "s, r, c = nuvaudio.decode(adp)\n"
        "assert isinstance(s, array.array) and (r, c) == (8000, 2), (type(s), r, c)\n"
        "print(len(s), adp.hex())\n" % (values,))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True).stdout.split()
    assert out == [str(len(samples)), adp.hex()]


def test_calls_on_many_threads_at_once_match_one_thread():
    signals = [tone(4000, 1 + i % 2, seed=i) for i in range(8)]
    expected = [nuvaudio.encode(s, 8000, 1 + i % 2, i % 5) for i, s in enumerate(signals)]
    got = [None] * len(signals)

    def work(i):
        for _ in range(5):
            adp = nuvaudio.encode(signals[i], 8000, 1 + i % 2, i % 5)
            assert np.array_equal(nuvaudio.decode(adp)[0], nuvaudio.decode(expected[i])[0])
        got[i] = adp
    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(signals))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert got == expected


def test_rates_and_channels_are_integers():
    values = [0, 100, -100, 50]
    for call in (lambda: nuvaudio.encode(values, 8000.0, 1),
                 lambda: nuvaudio.encode(values, 8000, 1.0),
                 lambda: nuvaudio.encode(values, 8000, 2.0),
                 lambda: nuvaudio.encode(values, "8000", 1),
                 lambda: nuvaudio.encode_payload(values, 1.0),
                 lambda: nuvaudio.decode_payload(b"\x00\x00", 2.0)):
        with pytest.raises(TypeError):
            call()
    # what stands for an integer (NumPy's, anything with __index__) is one
    expected = nuvaudio.encode(values, 8000, 1)
    assert nuvaudio.encode(values, np.int64(8000), np.uint8(1)) == expected
    assert nuvaudio.encode(values, np.uint32(8000), 1) == expected


def test_a_buffer_is_read_by_its_format():
    values = tone(300, 2)
    expected = nuvaudio.encode(values, 8000, 2)
    flat = np.array(values, np.int16)
    for form in (memoryview(array.array("h", values)), memoryview(flat),
                 memoryview(flat.tobytes()).cast("h"), memoryview(flat.reshape(-1, 2))):
        assert nuvaudio.encode(form, 8000, 2) == expected, form.format
    for form in (memoryview(array.array("i", values)), memoryview(flat.astype(np.int32)),
                 memoryview(flat.astype(np.float32)), memoryview(array.array("d", [0.0, 1.0])),
                 memoryview(flat.astype(">i2"))):
        with pytest.raises(TypeError):
            nuvaudio.encode(form, 8000, 2)
