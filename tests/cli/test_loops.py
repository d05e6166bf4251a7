"""Loop points and cue markers through nuvaudio: a master's smpl, cue and
adtl labels into the WAV outputs (checked with libsndfile's own
SFC_GET_INSTRUMENT and SFC_GET_CUE, and read by sox), positions that follow
resampling and trimming, --loop-to-block, info, the bank, and malformed
chunks that are ignored with a warning.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio python3 -m pytest tests/cli/test_loops.py
"""

import ctypes
import ctypes.util
import json
import os
import struct
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavgen  # noqa: E402

TOOL = os.path.abspath(os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio"))


def run(args, cwd=None):
    return subprocess.run([TOOL] + [str(a) for a in args], cwd=cwd, capture_output=True, timeout=120)


def ok(args, cwd=None):
    result = run(args, cwd)
    assert result.returncode == 0, result.stderr.decode()
    return result


def padded(tag, body):
    return wavgen.chunk(tag, body) + (b"\0" if len(body) % 2 else b"")


def smpl_chunk(loops, note=60, count=None, size=None):
    body = struct.pack("<9I", 0, 0, 20833, note, 0, 0, 0, len(loops) if count is None else count, 0)
    for cue_id, kind, start, end, plays in loops:
        body += struct.pack("<6I", cue_id, kind, start, end, 0, plays)
    if size is not None:
        return wavgen.chunk(b"smpl", body[:size])
    return padded(b"smpl", body)


def cue_chunk(points, count=None):
    body = struct.pack("<I", len(points) if count is None else count)
    for cue_id, position in points:
        body += struct.pack("<II4sIII", cue_id, position, b"data", 0, 0, position)
    return padded(b"cue ", body)


def adtl_chunk(labels):
    body = b"adtl"
    for cue_id, text in labels:
        body += padded(b"labl", struct.pack("<I", cue_id) + text.encode() + b"\0")
    return padded(b"LIST", body)


def master(path, rate=48000, frames=48000, chunks=None, payload=None):
    if chunks is None:
        chunks = [smpl_chunk([(1, 0, 12000, 35999, 0)]), cue_chunk([(1, 6000), (2, 24000)]),
                  adtl_chunk([(1, "intro"), (2, "drop")])]
    path.write_bytes(wavgen.wav_bytes(rate=rate, frames=frames, payload=payload,
                                      before_data=chunks))
    return path


# libsndfile's own reading of the chunks, as a game engine's loader using it
# sees them: SFC_GET_INSTRUMENT gives loop ends one past the last frame.
class _Info(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


class _Loop(ctypes.Structure):
    _fields_ = [("mode", ctypes.c_int), ("start", ctypes.c_uint32), ("end", ctypes.c_uint32),
                ("count", ctypes.c_uint32)]


class _Instrument(ctypes.Structure):
    _fields_ = [("gain", ctypes.c_int), ("basenote", ctypes.c_byte), ("detune", ctypes.c_byte),
                ("velocity_lo", ctypes.c_byte), ("velocity_hi", ctypes.c_byte),
                ("key_lo", ctypes.c_byte), ("key_hi", ctypes.c_byte),
                ("loop_count", ctypes.c_int), ("loops", _Loop * 16)]


class _CuePoint(ctypes.Structure):
    _fields_ = [("indx", ctypes.c_int32), ("position", ctypes.c_uint32),
                ("fcc_chunk", ctypes.c_int32), ("chunk_start", ctypes.c_int32),
                ("block_start", ctypes.c_int32), ("sample_offset", ctypes.c_uint32),
                ("name", ctypes.c_char * 256)]


class _Cues(ctypes.Structure):
    _fields_ = [("cue_count", ctypes.c_uint32), ("cue_points", _CuePoint * 100)]


SF_LOOP_FORWARD = 801


def sndfile_markers(path):
    name = ctypes.util.find_library("sndfile") or "libsndfile.so.1"
    lib = ctypes.CDLL(name)
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_Info)]
    lib.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = _Info()
    handle = lib.sf_open(str(path).encode(), 0x10, ctypes.byref(info))
    assert handle, "libsndfile cannot open %s" % path
    instrument = _Instrument()
    loops = None
    if lib.sf_command(handle, 0x10D0, ctypes.byref(instrument), ctypes.sizeof(instrument)):
        loops = [(instrument.loops[i].mode, instrument.loops[i].start, instrument.loops[i].end,
                  instrument.loops[i].count) for i in range(instrument.loop_count)]
    cues = _Cues()
    points = []
    if lib.sf_command(handle, 0x10CE, ctypes.byref(cues), ctypes.sizeof(cues)):
        points = [(cues.cue_points[i].indx, cues.cue_points[i].sample_offset,
                   cues.cue_points[i].name.decode()) for i in range(cues.cue_count)]
    lib.sf_close(handle)
    return {"rate": info.samplerate, "basenote": instrument.basenote, "loops": loops,
            "cues": points}


def riff_chunks(data):
    """The chunks of a RIFF file, checking that they tile it exactly."""
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    assert struct.unpack("<I", data[4:8])[0] == len(data) - 8
    chunks, at = [], 12
    while at < len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append((tag, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    assert at == len(data), "chunks do not tile the file"
    return chunks


def sox_samples(path):
    out = subprocess.run(["sox", "--i", "-s", str(path)], capture_output=True, check=True,
                         timeout=60)
    return int(out.stdout)


class TestCarried:
    # Every WAV form the tool writes, from a 48 kHz master to 8 kHz: an odd
    # count (8001 frames) puts G.711's data chunk on an odd size.
    @pytest.mark.parametrize("form", ["wav", "ima-wav", "ms-wav", "ulaw-wav", "alaw-wav"])
    def test_resampled_into_each_wav_form(self, tmp_path, form):
        src = master(tmp_path / "m.wav", frames=48006)
        out = tmp_path / "o.wav"
        ok([src, out, "--rate", 8000, "--to", form])
        data = out.read_bytes()
        tags = [tag for tag, _ in riff_chunks(data)]
        assert tags[-3:] == [b"smpl", b"cue ", b"LIST"]
        smpl = dict(riff_chunks(data))[b"smpl"]
        assert struct.unpack("<I", smpl[8:12])[0] == 125000  # 1e9 / 8000 ns
        seen = sndfile_markers(out)
        assert seen["rate"] == 8000 and seen["basenote"] == 60
        # 12000..35999 at 48 kHz is 2000..5999 at 8 kHz: the loop keeps its
        # 4000 frames (libsndfile gives the end one past the last frame).
        assert seen["loops"] == [(SF_LOOP_FORWARD, 2000, 6000, 0)]
        assert seen["cues"] == [(1, 1000, "intro"), (2, 4000, "drop")]
        assert sox_samples(out) >= 8001
        info = json.loads(ok(["info", "--json", out]).stdout)[0]
        assert info["loops"] == [{"start": 2000, "end": 5999, "type": "forward",
                                  "playCount": 0, "cueId": 1}]
        assert [c["label"] for c in info["cues"]] == ["intro", "drop"]

    def test_core_route_keeps_them_as_they_are(self, tmp_path):
        src = master(tmp_path / "m.wav", rate=8000, frames=8000,
                     chunks=[smpl_chunk([(0, 1, 100, 7999, 4)], note=72), cue_chunk([(5, 0)])])
        out = tmp_path / "o.wav"
        ok([src, out])
        seen = sndfile_markers(out)
        assert seen["basenote"] == 72
        assert seen["loops"] == [(803, 100, 8000, 4)]  # alternating, played 4 times
        assert seen["cues"] == [(5, 0, "")]
        # The samples are the master's: the chunks come after the data.
        assert wavgen.read_wav_samples(out.read_bytes())[3] == wavgen.pcm_samples(8000, 1, 8000)
        text = ok(["info", out]).stdout.decode()
        assert "loops:        1: frames 100-7999, alternating, played 4 times" in text
        assert "unity note:   72" in text

    def test_trimming_moves_them_with_the_audio(self, tmp_path):
        # Half a second of silence, then tone: the trim cuts 4000 frames.
        tone = wavgen.pcm_samples(8000, 1, 8000)
        payload = wavgen.pack_payload([0] * 4000 + tone, 16)
        src = master(tmp_path / "m.wav", rate=8000, payload=payload,
                     chunks=[smpl_chunk([(0, 0, 6000, 9999, 0)]),
                             cue_chunk([(1, 1000), (2, 5000)])])
        out = tmp_path / "o.wav"
        result = ok([src, out, "--trim-silence"])
        seen = sndfile_markers(out)
        assert seen["loops"] == [(SF_LOOP_FORWARD, 2000, 6000, 0)]
        # The cue in the cut silence goes to the first frame kept, warned.
        assert seen["cues"] == [(1, 0, ""), (2, 1000, "")]
        assert b"1 loop or cue was in the trimmed silence" in result.stderr
        assert run([src, tmp_path / "s.wav", "--trim-silence", "--strict"]).returncode == 1


class TestLoopToBlock:
    def test_start_moves_back_to_the_block_and_the_end_with_it(self, tmp_path):
        src = master(tmp_path / "m.wav")
        plain, aligned = tmp_path / "plain.wav", tmp_path / "aligned.wav"
        ok([src, plain, "--rate", 8000, "--to", "ima-wav"])
        result = ok([src, aligned, "--rate", 8000, "--to", "ima-wav", "--loop-to-block"])
        fmt = dict(riff_chunks(aligned.read_bytes()))[b"fmt "]
        block = struct.unpack("<H", fmt[18:20])[0]
        assert block == 505
        assert sndfile_markers(plain)["loops"] == [(SF_LOOP_FORWARD, 2000, 6000, 0)]
        # 2000 is 485 frames into its block (3 * 505 = 1515).
        assert sndfile_markers(aligned)["loops"] == [(SF_LOOP_FORWARD, 1515, 5515, 0)]
        assert (b"loop 1 start moved back 485 frames (60.6 ms) from 2000 to the block start "
                b"at 1515; its end with it, to 5514") in result.stderr
        # Cues stay where they are.
        assert sndfile_markers(aligned)["cues"] == sndfile_markers(plain)["cues"]

    def test_ms_adpcm_blocks_and_convert_writes_them_too(self, tmp_path):
        masters = tmp_path / "m"
        masters.mkdir()
        master(masters / "x.wav")
        result = ok(["convert", "-r", "-o", tmp_path / "out", "--rate", 8000, "--to", "ms-wav",
                     "--samples-per-block", 256, "--loop-to-block", masters])
        out = tmp_path / "out" / "x.wav"
        fmt = dict(riff_chunks(out.read_bytes()))[b"fmt "]
        assert struct.unpack("<H", fmt[18:20])[0] == 256
        # 2000 = 7 * 256 + 208
        assert sndfile_markers(out)["loops"] == [(SF_LOOP_FORWARD, 1792, 5792, 0)]
        assert b"moved back 208 frames" in result.stderr

    def test_nothing_moves_without_blocks(self, tmp_path):
        src = master(tmp_path / "m.wav")
        out = tmp_path / "o.wav"
        result = ok([src, out, "--rate", 8000, "--to", "ulaw-wav", "--loop-to-block"])
        assert b"moved" not in result.stderr
        assert sndfile_markers(out)["loops"] == [(SF_LOOP_FORWARD, 2000, 6000, 0)]


# Chunks whose counts pass their bytes, and the other faults a chunk may
# have: the file converts, the chunk is left out, a warning says why.
MALFORMED = [
    ("smpl-count", [smpl_chunk([(0, 0, 10, 20, 0)], count=1000)],
     "the smpl chunk states 1000 loops, more than its 60 bytes hold: ignored"),
    ("smpl-short", [smpl_chunk([], size=20)],
     "the smpl chunk holds 20 bytes, fewer than its 36 fixed ones: ignored"),
    ("cue-count", [cue_chunk([(1, 10)], count=0xFFFFFFFF)],
     "the cue chunk states 4294967295 cue points, more than its 28 bytes hold: ignored"),
    ("loop-order", [smpl_chunk([(0, 0, 500, 100, 0), (0, 0, 10, 20, 0)])],
     "loop 1 of the smpl chunk ends before it starts: dropped"),
]


class TestMalformed:
    @pytest.mark.parametrize("name,chunks,warning", MALFORMED, ids=[m[0] for m in MALFORMED])
    def test_ignored_with_a_warning(self, tmp_path, name, chunks, warning):
        src = master(tmp_path / "m.wav", rate=8000, frames=800, chunks=chunks)
        for args in ([src, tmp_path / "core.wav"], [src, tmp_path / "prep.wav", "--rate", 16000]):
            result = ok(args)
            assert warning.encode() in result.stderr
        seen = sndfile_markers(tmp_path / "core.wav")
        assert seen["cues"] == []
        assert seen["loops"] in (None, [(SF_LOOP_FORWARD, 10, 21, 0)])
        info = json.loads(ok(["info", "--json", src]).stdout)[0]
        assert info["markerWarnings"] == [warning]
        assert run([src, tmp_path / "s.wav", "--rate", 16000, "--strict"]).returncode == 1

    def test_a_chunk_cut_by_the_end_of_the_file(self, tmp_path):
        data = wavgen.wav_bytes(rate=8000, frames=100) + b"smpl" + struct.pack("<I", 1 << 20)
        src = tmp_path / "m.wav"
        src.write_bytes(data + b"\0" * 40)
        result = ok(["info", src])
        assert (b"warning:      a smpl, cue or LIST chunk states 1048576 bytes, the file holds 40 "
                b"of them: ignored") in result.stdout
        assert b"unity note" not in result.stdout
        ok([src, tmp_path / "o.wav"])
        assert sndfile_markers(tmp_path / "o.wav")["loops"] is None


class TestBank:
    def test_index_holds_them_and_versions_the_binary_form(self, tmp_path):
        masters = tmp_path / "m"
        masters.mkdir()
        master(masters / "looped.wav", rate=8000, frames=8000,
               chunks=[smpl_chunk([(3, 0, 100, 4099, 2)]), cue_chunk([(3, 100)])])
        (masters / "plain.wav").write_bytes(wavgen.wav_bytes(rate=8000, frames=500))
        ok(["bank", "-o", tmp_path / "c", masters])
        header = (tmp_path / "c.h").read_text()
        assert "#define C_MARKER_COUNT 2u" in header
        source = (tmp_path / "c.c").read_text()
        assert "{0u, 1, 0, 100u, 4099u, 2u, 3u}" in source
        assert "{0u, 2, 0, 100u, 100u, 0u, 3u}" in source
        ok(["bank", "-f", "bin", "-o", tmp_path / "b", masters])
        binary = (tmp_path / "b.bin").read_bytes()
        assert binary[4:6] == b"\x02\x00"
        table = 16 + 20 * 2
        assert struct.unpack("<II", binary[table:table + 8]) == (2, 20)
        assert struct.unpack("<HBBIIII", binary[table + 8:table + 28]) == (0, 1, 0, 100, 4099, 2, 3)
        # Without a marker, version 1 as before.
        os.remove(masters / "looped.wav")
        ok(["bank", "-f", "bin", "-o", tmp_path / "v1", masters])
        assert (tmp_path / "v1.bin").read_bytes()[4:6] == b"\x01\x00"
        assert "MARKER" not in (tmp_path / "v1.h").read_text()

    def test_set_bank_takes_them_as_the_prompt_was_prepared(self, tmp_path):
        # A 16 kHz master with a quarter second of silence first, made an
        # 8 kHz set with the silence trimmed: the loop counts at 8 kHz from
        # the first frame kept.
        tone = wavgen.pcm_samples(16000, 1, 16000)
        masters = tmp_path / "m"
        masters.mkdir()
        src = master(masters / "x.wav", rate=16000,
                     payload=wavgen.pack_payload([0] * 4000 + tone, 16),
                     chunks=[smpl_chunk([(0, 0, 8000, 15999, 0)])])
        ok(["convert", "-r", "-o", tmp_path / "set", "--rate", 8000, "--trim-silence", masters])
        ok(["bank", "-o", tmp_path / "b", tmp_path / "set"])
        # Where the one-file form puts it with the same options (the trim
        # finds the tone's first frame through the resampler's ringing, a
        # frame or two early), 4000 frames long.
        ok([src, tmp_path / "one.wav", "--rate", 8000, "--trim-silence"])
        [(_, start, after, _)] = sndfile_markers(tmp_path / "one.wav")["loops"]
        assert abs(start - 2000) <= 2 and after - start == 4000
        assert "{0u, 1, 0, %du, %du, 0u, 0u}" % (start, after - 1) in (tmp_path / "b.c").read_text()
        # A master changed since: its markers are not trusted.
        src.write_bytes(src.read_bytes() + b"JUNK\x02\x00\x00\x00..")
        result = ok(["bank", "-o", tmp_path / "c", tmp_path / "set"])
        assert b"changed since the set was made" in result.stderr
        assert "MARKER" not in (tmp_path / "c.h").read_text()

    def test_a_marker_table_past_its_16_bit_prompt_field_is_refused(self, tmp_path):
        # A marker names its prompt in 16 bits: one more prompt would give a
        # marker of prompt 65536 the index of prompt 0.
        masters = tmp_path / "m"
        masters.mkdir()
        plain = wavgen.wav_bytes(rate=8000, frames=1)
        for i in range(65536):
            (masters / ("p%05d.wav" % i)).write_bytes(plain)
        master(masters / "z.wav", rate=8000, frames=8, chunks=[smpl_chunk([(0, 0, 1, 6, 0)])])
        result = run(["bank", "-f", "bin", "-o", tmp_path / "b", masters])
        assert result.returncode == 1
        assert b"at most 65536 prompts; this one has 65537" in result.stderr
        assert not (tmp_path / "b.bin").exists()

    def test_malformed_chunk_warned(self, tmp_path):
        src = master(tmp_path / "x.wav", rate=8000, frames=800,
                     chunks=[smpl_chunk([(0, 0, 10, 20, 0)], count=1000)])
        result = ok(["bank", "-o", tmp_path / "b", src])
        assert b"x.wav: warning: the smpl chunk states 1000 loops" in result.stderr
        assert "MARKER" not in (tmp_path / "b.h").read_text()


# AIFF, AIFC and CAF masters: big-endian chunks, CAF's with 64-bit sizes.
def be_chunk(tag, body):
    return tag + struct.pack(">I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def mark_chunk(markers, count=None):
    body = struct.pack(">H", len(markers) if count is None else count)
    for marker_id, position, name in markers:
        text = struct.pack("B", len(name)) + name.encode()
        body += struct.pack(">HI", marker_id, position) + text + (b"\0" if len(text) % 2 else b"")
    return be_chunk(b"MARK", body)


def inst_chunk(sustain, release=(0, 0, 0), note=60, detune=0):
    return be_chunk(b"INST", struct.pack(">bbbbbbh3h3h", note, detune, 0, 127, 1, 127, 0,
                                         *sustain, *release))


def aiff_master(path, chunks, rate=8000, frames=8000, aifc=False, tail=b""):
    """sox's AIFF (or AIFC) of a tone, `chunks` put before its sound and
    `tail` after it."""
    plain = path.with_suffix(".plain" + path.suffix)
    subprocess.run(["sox", "-V1", "-n", "-r", str(rate), "-c", "1", "-b", "16", str(plain),
                    "synth", "%g" % (frames / rate), "sine", "440"], check=True, timeout=60)
    data = plain.read_bytes()
    assert data[:4] == b"FORM" and data[8:12] == (b"AIFC" if aifc else b"AIFF")
    at = data.index(b"SSND")
    body = data[12:at] + b"".join(chunks) + data[at:] + tail
    path.write_bytes(b"FORM" + struct.pack(">I", len(body) + 4) + data[8:12] + body)
    return path


def caf_chunk(tag, body, size=None):
    return tag + struct.pack(">q", len(body) if size is None else size) + body


def caf_marker(kind, frame, marker_id):
    return kind + struct.pack(">dI8xI", frame, marker_id, 0)


def caf_master(path, chunks, rate=8000, frames=8000, tail=b""):
    """A 16-bit big-endian PCM CAF file of a tone, `chunks` before its data
    and `tail` after it."""
    desc = struct.pack(">d4sIIIII", rate, b"lpcm", 0, 2, 1, 1, 16)
    samples = wavgen.pcm_samples(frames, 1, rate)
    audio = struct.pack(">I%dh" % frames, 0, *samples)
    path.write_bytes(b"caff" + struct.pack(">HH", 1, 0) + caf_chunk(b"desc", desc) +
                     b"".join(chunks) + caf_chunk(b"data", audio) + tail)
    return path


def sndfile_write_cues(path, rate, frames, cues):
    """An AIFF file written by libsndfile with SFC_SET_CUE: its MARK chunk."""
    name = ctypes.util.find_library("sndfile") or "libsndfile.so.1"
    lib = ctypes.CDLL(name)
    lib.sf_open.restype = ctypes.c_void_p
    lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_Info)]
    lib.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    lib.sf_writef_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    lib.sf_close.argtypes = [ctypes.c_void_p]
    info = _Info(0, rate, 1, 0x020002, 0, 0)  # AIFF, 16-bit PCM
    handle = lib.sf_open(str(path).encode(), 0x20, ctypes.byref(info))
    assert handle
    points = _Cues()
    points.cue_count = len(cues)
    for i, (cue_id, position, label) in enumerate(cues):
        points.cue_points[i].indx = cue_id
        points.cue_points[i].position = points.cue_points[i].sample_offset = position
        points.cue_points[i].name = label.encode()
    assert lib.sf_command(handle, 0x10CF, ctypes.byref(points), ctypes.sizeof(points))
    samples = (ctypes.c_short * frames)(*wavgen.pcm_samples(frames, 1, rate))
    assert lib.sf_writef_short(handle, samples, frames) == frames
    lib.sf_close(handle)
    return path


SF_LOOP_ALTERNATING = 803


class TestAiffAndCaf:
    def test_libsndfile_aiff_markers_become_cues(self, tmp_path):
        src = sndfile_write_cues(tmp_path / "m.aiff", 8000, 8000,
                                 [(7, 123, "intro"), (8, 4567, "tail")])
        assert b"MARK" in src.read_bytes()
        out = tmp_path / "o.wav"
        ok([src, out, "--rate", 16000])
        assert sndfile_markers(out)["cues"] == [(7, 246, "intro"), (8, 9134, "tail")]
        assert sndfile_markers(out)["loops"] is None

    @pytest.mark.parametrize("aifc", [False, True], ids=["aiff", "aifc"])
    def test_aiff_instrument_loops(self, tmp_path, aifc):
        # The sustain loop forward from marker 1 to marker 2, the release
        # loop back and forth from 3 to 4; an end marker stands past the
        # loop's last frame.
        chunks = [mark_chunk([(1, 1000, "a"), (2, 5000, "sustain end"), (3, 6000, ""),
                              (4, 7000, "x")]),
                  inst_chunk((1, 1, 2), (2, 3, 4), note=64)]
        src = aiff_master(tmp_path / ("m.aifc" if aifc else "m.aiff"), chunks, aifc=aifc)
        info = json.loads(ok(["info", "--json", src]).stdout)[0]
        assert info["unityNote"] == 64
        assert [(lp["start"], lp["end"], lp["type"]) for lp in info["loops"]] == \
            [(1000, 4999, "forward"), (6000, 6999, "alternating")]
        assert [(c["id"], c["position"], c["label"]) for c in info["cues"]] == \
            [(1, 1000, "a"), (2, 5000, "sustain end"), (3, 6000, ""), (4, 7000, "x")]
        out = tmp_path / "o.wav"
        ok([src, out, "--rate", 16000, "--to", "ima-wav"])
        seen = sndfile_markers(out)
        assert seen["basenote"] == 64
        assert seen["loops"] == [(SF_LOOP_FORWARD, 2000, 10000, 0),
                                 (SF_LOOP_ALTERNATING, 12000, 14000, 0)]
        assert [c[:2] for c in seen["cues"]] == [(1, 2000), (2, 10000), (3, 12000), (4, 14000)]

    def test_caf_markers_regions_and_names(self, tmp_path):
        marks = [caf_marker(b"\0\0\0\0", 100.0, 5), caf_marker(b"slbg", 1000.0, 6),
                 caf_marker(b"slen", 3000.0, 7)]
        strings = b"intro\0"
        chunks = [
            caf_chunk(b"mark", struct.pack(">II", 0, len(marks)) + b"".join(marks)),
            # region 9 loops forward and backward between its two markers
            caf_chunk(b"regn", struct.pack(">II", 0, 1) + struct.pack(">III", 9, 1 | 2 | 4, 2) +
                      caf_marker(b"rbeg", 4000.0, 10) + caf_marker(b"rend", 6000.0, 11)),
            caf_chunk(b"strg", struct.pack(">IIq", 1, 5, 0) + strings),
            caf_chunk(b"inst", struct.pack(">f4Bf4I", 62.5, 0, 127, 1, 127, 0.0, 0, 0, 0, 0)),
        ]
        src = caf_master(tmp_path / "m.caf", chunks)
        out = tmp_path / "o.wav"
        ok([src, out])
        seen = sndfile_markers(out)
        assert seen["basenote"] == 62
        assert seen["loops"] == [(SF_LOOP_FORWARD, 1000, 3000, 0),
                                 (SF_LOOP_ALTERNATING, 4000, 6000, 0)]
        assert seen["cues"] == [(5, 100, "intro"), (6, 1000, ""), (7, 3000, "")]
        smpl = dict(riff_chunks(out.read_bytes()))[b"smpl"]
        assert struct.unpack("<I", smpl[16:20])[0] == 1 << 31  # half a semitone above 62

    # (how to make the master, the warning)
    MALFORMED = [
        ("mark-count", lambda p: aiff_master(p, [mark_chunk([(1, 10, "a")], count=40)]),
         "the MARK chunk states 40 markers, more than its 10 bytes hold: ignored"),
        ("inst-short", lambda p: aiff_master(p, [be_chunk(b"INST", b"\0" * 12)]),
         "the INST chunk holds 12 bytes, fewer than its 20 fixed ones: ignored"),
        ("inst-marker", lambda p: aiff_master(p, [mark_chunk([(1, 10, "")]),
                                                  inst_chunk((1, 1, 9))]),
         "loop 1 of the INST chunk names a marker the file does not hold: dropped"),
        ("inst-order", lambda p: aiff_master(p, [mark_chunk([(1, 500, ""), (2, 100, "")]),
                                                 inst_chunk((1, 1, 2))]),
         "loop 1 of the INST chunk ends before it starts: dropped"),
        ("mark-cut", lambda p: aiff_master(p, [], tail=b"MARK" + struct.pack(">I", 1 << 20)),
         "the MARK chunk states 1048576 bytes, the file holds"),
        ("caf-count", lambda p: caf_master(p, [caf_chunk(b"mark", struct.pack(">II", 0, 1 << 30) +
                                                         caf_marker(b"\0\0\0\0", 1.0, 1))]),
         "the mark chunk states 1073741824 markers, more than its 36 bytes hold: ignored"),
        ("caf-position", lambda p: caf_master(p, [caf_chunk(b"mark", struct.pack(">II", 0, 1) +
                                                            caf_marker(b"\0\0\0\0", -5.0, 1))]),
         "marker 1 of the mark chunk has no frame position: dropped"),
        ("caf-regions", lambda p: caf_master(p, [caf_chunk(b"regn", struct.pack(">II", 0, 2) +
                                                           struct.pack(">III", 1, 1, 5))]),
         "the regn chunk states 2 regions, more than its 20 bytes hold: ignored"),
        ("caf-cut", lambda p: caf_master(p, [], tail=caf_chunk(b"mark", b"", size=1 << 20)),
         "the mark chunk states 1048576 bytes, the file holds 0 of them: ignored"),
    ]

    @pytest.mark.parametrize("name,make,warning", MALFORMED, ids=[m[0] for m in MALFORMED])
    def test_malformed_chunks_are_ignored_with_a_warning(self, tmp_path, name, make, warning):
        src = make(tmp_path / ("m.caf" if name.startswith("caf") else "m.aiff"))
        result = ok([src, tmp_path / "o.wav"])
        assert warning.encode() in result.stderr, result.stderr
        info = json.loads(ok(["info", "--json", src]).stdout)[0]
        assert any(w.startswith(warning) for w in info["markerWarnings"]), info
        assert run([src, tmp_path / "s.wav", "--strict"]).returncode == 1
