"""The standard formats against real peer decoders: every file and stream
nuvaudio writes decodes in ffmpeg, sox and libsndfile to exactly the samples
nuvaudio's own decoder gives with the arithmetic that peer uses (a peer
that is missing is skipped), and malformed files are refused with a reason."""

import ctypes
import ctypes.util
import shutil
import struct
import subprocess

import numpy as np
import pytest

from nuvaudio import formats


def run(*command):
    return subprocess.run(command, capture_output=True, check=True).stdout


def ffmpeg(path, raw=None):
    fmt = ["-f", raw] if raw else []
    return np.frombuffer(run("ffmpeg", "-v", "error", *fmt, "-i", str(path), "-f", "s16le", "-"),
                         "<i2")


def sox(path, raw=None):
    fmt = ["-t", "ima", "-r", "8000", "-c", "1"] if raw == "ima" else []
    return np.frombuffer(run("sox", *fmt, str(path), "-t", "raw", "-e", "signed", "-b", "16", "-"),
                         "<i2")


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def libsndfile():
    name = ctypes.util.find_library("sndfile")
    if not name:
        return None
    sf = ctypes.CDLL(name)
    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    sf.sf_readf_short.restype = ctypes.c_int64
    sf.sf_readf_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sf.sf_close.argtypes = [ctypes.c_void_p]

    def decode(path):
        info = SfInfo()
        handle = sf.sf_open(str(path).encode(), 0x10, ctypes.byref(info))
        assert handle, "libsndfile refused " + str(path)
        buffer = (ctypes.c_int16 * (info.frames * info.channels))()
        n = sf.sf_readf_short(handle, buffer, info.frames)
        sf.sf_close(handle)
        return np.frombuffer(bytes(buffer), "<i2")[: n * info.channels]
    return decode


def peers():
    found = {}
    if shutil.which("ffmpeg"):
        found["ffmpeg"] = ffmpeg
    if shutil.which("sox"):
        found["sox"] = sox
    sndfile = libsndfile()
    if sndfile:
        found["libsndfile"] = sndfile
    return found


PEERS = peers()


def signal(frames, channels, kind, seed):
    rng = np.random.default_rng(seed)
    n = frames * channels
    if kind == "noise":
        x = rng.normal(0, 9000, n)
    elif kind == "rails":  # full scale square and noise past the clamp
        x = np.where(np.arange(n) // (37 * channels) % 2, 40000.0, -40000.0) + rng.normal(0, 3000, n)
    else:  # a sweep, the channels apart
        t = np.arange(frames)
        x = np.stack([12000 * np.sin(2 * np.pi * (200 + 300 * c) * t * (1 + t / 8000) / 8000)
                      for c in range(channels)], axis=1).ravel()
    return np.clip(x, -32768, 32767).astype(np.int16)


# Which arithmetic each peer's IMA WAV reader uses (found by these tests).
IMA_WAV_READS = {"ffmpeg": "product", "sox": "shift-add", "libsndfile": "shift-add"}

CROSS = [(peer, ch, frames, kind, target)
         for peer in ("ffmpeg", "sox", "libsndfile")
         for ch in (1, 2)
         for frames, kind in ((1, "sweep"), (505, "noise"), (1013, "rails"), (3001, "sweep"))
         for target in ("product", "shift-add", "either")]


@pytest.mark.parametrize("peer,channels,frames,kind,target", CROSS)
def test_ima_wav_cross_decodes(tmp_path, peer, channels, frames, kind, target):
    if peer not in PEERS:
        pytest.skip(peer + " is not installed")
    x = signal(frames, channels, kind, frames + channels)
    data = formats.encode(x, channels, 8000, "ima-wav", arithmetic=target)
    path = tmp_path / "ima.wav"
    path.write_bytes(data)
    reads = IMA_WAV_READS[peer]
    # Our decoder with the peer's arithmetic; the padding of the last block
    # too, which the peers decode and our reader (by "fact") drops.
    ours, info = formats.decode(data, arithmetic=reads)
    assert info["frames"] == frames
    spb = (256 * channels - 4 * channels) * 2 // channels + 1
    theirs = PEERS[peer](path)
    assert len(theirs) == -(-frames // spb) * spb * channels
    assert np.array_equal(theirs[: frames * channels], np.array(ours, np.int16))
    if target == "either" or target == reads:
        return
    # the other arithmetic's stream does not read alike: the test can fail
    other = formats.decode(data, arithmetic=target)[0]
    assert frames < 9 or not np.array_equal(np.array(other, np.int16), theirs[: frames * channels])


# Which division ffmpeg, sox and libsndfile use in MS ADPCM's prediction
# (found by these tests).
MS_READS = {"ffmpeg": "truncate", "sox": "floor", "libsndfile": "floor"}

MS_CROSS = [(peer, ch, frames, kind, target, spb)
            for peer in ("ffmpeg", "sox", "libsndfile")
            for ch in (1, 2)
            for frames, kind in ((1, "sweep"), (505, "noise"), (1013, "rails"), (3001, "sweep"))
            for target in ("floor", "truncate", "either")
            for spb in (0, 512, 32)]


@pytest.mark.parametrize("peer,channels,frames,kind,target,spb", MS_CROSS)
def test_ms_adpcm_cross_decodes(tmp_path, peer, channels, frames, kind, target, spb):
    if peer not in PEERS:
        pytest.skip(peer + " is not installed")
    x = signal(frames, channels, kind, frames + channels)
    data = formats.encode(x, channels, 8000, "ms-wav", arithmetic=target, samples_per_block=spb)
    path = tmp_path / "ms.wav"
    path.write_bytes(data)
    reads = MS_READS[peer]
    ours, info = formats.decode(data, arithmetic=reads)
    assert info["frames"] == frames and info["format_tag"] == 2
    block = spb or (256 * channels - 7 * channels) * 2 // channels + 2
    theirs = PEERS[peer](path)
    assert len(theirs) == -(-frames // block) * block * channels
    assert np.array_equal(theirs[: frames * channels], np.array(ours, np.int16))


def test_ms_adpcm_block_sizes_and_the_search():
    x = signal(4000, 1, "sweep", 9)
    for spb in (32, 64, 128, 256, 512):  # the list engines ask for, by number
        data = formats.encode(x, 1, 8000, "ms-wav", samples_per_block=spb)
        assert struct.unpack_from("<HH", data, 32) == (spb // 2 + 6, 4)
        assert struct.unpack_from("<HH", data, 38) == (spb, 7)
    for bad in ({"samples_per_block": 33}, {"samples_per_block": 2}, {"block_align": 7},
                {"arithmetic": "product"}):
        with pytest.raises(formats.FormatError):
            formats.encode(x, 1, 8000, "ms-wav", **bad)
    for target in ("floor", "truncate", "either"):
        errors = []
        for greedy in (True, False):
            data = formats.encode(x, 1, 8000, "ms-wav", arithmetic=target, greedy=greedy)
            y = formats.decode(data, arithmetic="floor" if target == "either" else target)[0]
            errors.append(np.sum((np.array(y, np.float64) - x) ** 2))
        assert errors[1] < errors[0] / 1.3, target


G711 = [(peer, law, container, ch) for peer in ("ffmpeg", "sox", "libsndfile")
        for law in ("ulaw", "alaw") for container in ("wav", "raw") for ch in (1, 2)
        if not (peer == "libsndfile" and container == "raw")]


@pytest.mark.parametrize("peer,law,container,channels", G711)
def test_g711_cross_decodes(tmp_path, peer, law, container, channels):
    if peer not in PEERS:
        pytest.skip(peer + " is not installed")
    x = np.concatenate([np.arange(-32768, 32768, 7, dtype=np.int16),
                        signal(1001, 1, "rails", 5)])[: 9361 // channels * channels]
    name = law + "-wav" if container == "wav" else law
    data = formats.encode(x, channels, 8000, name)
    ours, _ = formats.decode(data, format=name, channels=channels)
    path = tmp_path / ("g711.wav" if container == "wav" else "g711." + law)
    path.write_bytes(data)
    if container == "wav":
        theirs = PEERS[peer](path)
    elif peer == "ffmpeg":
        theirs = np.frombuffer(run("ffmpeg", "-v", "error", "-f", "mulaw" if law == "ulaw" else "alaw",
                                   "-ar", "8000", "-ac", str(channels), "-i", str(path),
                                   "-f", "s16le", "-"), "<i2")
    else:
        theirs = np.frombuffer(run("sox", "-t", "raw", "-r", "8000", "-c", str(channels), "-e",
                                   "u-law" if law == "ulaw" else "a-law", "-b", "8", str(path),
                                   "-t", "raw", "-e", "signed", "-b", "16", "-"), "<i2")
    assert np.array_equal(theirs, np.array(ours, np.int16))


@pytest.mark.parametrize("frames", [1, 2, 999, 4096 * 2 + 3])
def test_raw_ima_reads_in_sox_and_in_both_nibble_orders(tmp_path, frames):
    x = signal(frames, 1, "sweep" if frames % 2 else "rails", frames)
    high = formats.encode(x, 1, 8000, "ima")
    low = formats.encode(x, 1, 8000, "ima-le")
    assert len(high) == (frames + 1) // 2
    assert low == bytes(((b & 15) << 4) | (b >> 4) for b in high)
    ours = np.array(formats.decode(high, format="ima")[0], np.int16)
    assert np.array_equal(ours, np.array(formats.decode(low, format="ima-le")[0], np.int16))
    if "sox" in PEERS:
        path = tmp_path / "raw.ima"
        path.write_bytes(high)
        assert np.array_equal(sox(path, raw="ima"), ours)


def test_block_sizes_by_bytes_or_samples():
    x = signal(5000, 2, "noise", 3)
    for spb, align in ((33, 2 * 20), (129, 2 * 68), (505, 512), (2041, 2 * 1024)):
        a = formats.encode(x, 2, 8000, block_align=align)
        assert a == formats.encode(x, 2, 8000, samples_per_block=spb)
        assert struct.unpack_from("<H", a, 32)[0] == align
        assert struct.unpack_from("<H", a, 38)[0] == spb
    for rate, align in ((8000, 256), (11025, 256), (22050, 512), (44100, 1024), (48000, 1024)):
        data = formats.encode(x[:1000], 1, rate)
        assert struct.unpack_from("<H", data, 32)[0] == align
    for bad in ({"block_align": 6}, {"block_align": 42}, {"samples_per_block": 32},
                {"samples_per_block": 64}):
        with pytest.raises(formats.FormatError):
            formats.encode(x, 2, 8000, **bad)


def test_the_search_beats_the_greedy_encoder_on_every_target():
    x = signal(4000, 1, "sweep", 9)
    for target in ("product", "shift-add", "either"):
        errors = []
        for greedy in (True, False):
            y = formats.decode(formats.encode(x, 1, 8000, arithmetic=target, greedy=greedy),
                               arithmetic=target)[0]
            errors.append(np.sum((np.array(y, np.float64) - x) ** 2))
        assert errors[1] < errors[0] / 2, target


def ima_wav(channels=1, align=256, spb=505, tag=0x11, bits=4, body=b""):
    fmt = struct.pack("<HHIIHHHH", tag, channels, 8000, 4055, align, bits, 2, spb)
    return (b"RIFF" + struct.pack("<I", 4 + 28 + 8 + len(body)) + b"WAVE" + b"fmt "
            + struct.pack("<I", 20) + fmt + b"data" + struct.pack("<I", len(body)) + body)


def test_malformed_files_are_refused_with_a_reason():
    block = bytes([0, 0, 10, 0]) + bytes(252)
    cases = [
        (ima_wav(align=0, body=block), "fmt-block-align"),
        (ima_wav(align=255, body=block), "fmt-block-align"),
        (ima_wav(spb=504, body=block), "fmt-block-align"),
        (ima_wav(channels=3, align=768, body=block * 3), "fmt-channels"),
        (ima_wav(bits=3, body=block), "fmt-bits"),
        (ima_wav(tag=0x55, body=block), "fmt-codec"),
        (ima_wav(tag=2, spb=505, body=block), "fmt-block-align"),  # MS ADPCM holds 500
        (ima_wav(tag=2, spb=500, body=bytes([7]) + block[1:]), "data-predictor"),
        (ima_wav(body=block + bytes([0, 0, 89, 0]) + bytes(252)), "data-step-index"),
        (ima_wav(body=block)[:30], "fmt-truncated"),
        (b"RIFF\0\0\0\0WAVE", "no-data-chunk"),
    ]
    for data, reason in cases:
        with pytest.raises(formats.FormatError) as refused:
            formats.decode(data)
        assert refused.value.reason == reason


def test_a_truncated_last_block_decodes_its_whole_groups():
    x = signal(2000, 2, "noise", 4)
    data = formats.encode(x, 2, 8000)
    full = np.array(formats.decode(data)[0], np.int16)
    header = len(data) - 4 * 512
    # cut the last block after its headers and 3 groups of both channels
    cut = data[: header + 3 * 512 + 8 + 3 * 8]
    got, info = formats.decode(cut)
    assert info["frames"] == 3 * 505 + 1 + 3 * 8
    assert np.array_equal(np.array(got, np.int16), full[: len(got)])


def test_g711_files_code_by_the_itu_rule():
    audioop = pytest.importorskip("audioop")
    ramp = np.arange(-32768, 32768, dtype=np.int16)
    pcm = ramp.astype("<i2").tobytes()
    # A-law: the ITU rule is audioop's on every value
    assert formats.encode(ramp, 1, 8000, "alaw") == audioop.lin2alaw(pcm, 2)
    # u-law: the ITU rule takes the one's complement of a negative value,
    # audioop's Sun code negates it after the shift; they part on 508
    # negative values, each by one code
    ours = np.frombuffer(formats.encode(ramp, 1, 8000, "ulaw"), np.uint8)
    sun = np.frombuffer(audioop.lin2ulaw(pcm, 2), np.uint8)
    apart = np.nonzero(ours != sun)[0]
    assert len(apart) == 508 and np.all(ramp[apart] < 0)
    assert np.all(np.abs(ours[apart].astype(int) - sun[apart].astype(int)) == 1)
