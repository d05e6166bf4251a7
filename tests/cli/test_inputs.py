"""What every command reads and what the tool writes, driven as a user would:
one reader for info, compare, review, bank and conversions (files of every
format libsndfile reads, made by sox and ffmpeg), outputs named by what
they hold, and the faults found where the tool probes, reports and meets
standard streams.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio python3 -m pytest tests/cli/test_inputs.py
"""

import json
import os
import struct
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavgen  # noqa: E402

TOOL = os.path.abspath(os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio"))


def run(args, cwd=None, **kwargs):
    return subprocess.run([TOOL] + [str(a) for a in args], cwd=cwd, capture_output=True,
                          timeout=120, **kwargs)


def ok(args, cwd=None, **kwargs):
    result = run(args, cwd, **kwargs)
    assert result.returncode == 0, result.stderr.decode()
    return result


def sox(*args):
    subprocess.run(["sox", "-V1"] + [str(a) for a in args], check=True, timeout=60)


def chunky_wav(path, chunks):
    """A 16-bit mono WAV with `chunks` 9-byte chunks (one byte of body each,
    no pad byte, as the converter walks them) before "fmt "."""
    junk = (b"junk" + struct.pack("<I", 1) + b"\x00") * chunks
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
    payload = wavgen.pack_payload(wavgen.pcm_samples(800, 1, 8000), 16)
    data = b"data" + struct.pack("<I", len(payload)) + payload
    body = b"WAVE" + junk + fmt + data
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_syscalls(args, cwd):
    """The read system calls of one run of the tool: a shell's own
    accounting holds those of the children it has waited for."""
    if not os.path.exists("/proc/self/io"):
        pytest.skip("no /proc/PID/io on this kernel")
    command = '"$0" "$@" >/dev/null 2>&1; grep ^syscr: /proc/$$/io'
    result = subprocess.run(["sh", "-c", command, TOOL] + [str(a) for a in args], cwd=cwd,
                            capture_output=True, timeout=120, check=True)
    return int(result.stdout.split()[1])


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + [str(a) for a in args], check=True, timeout=60)


def masters(folder):
    """A voice-like prompt as a master of each kind a studio delivers, at
    uneven levels: 24-bit stereo WAV at 48 kHz, FLAC, float WAV, MP3."""
    folder.mkdir(exist_ok=True)

    def voice(path, rate, channels, gain, fmt=()):
        sox("-n", "-r", rate, "-c", channels, *fmt, path, "synth", 1.5, "sawtooth", "140-220",
            "synth", 1.5, "sine", "amod", "3", "50", "lowpass", "3000", "gain", "-n", gain)

    voice(folder / "hello.wav", 48000, 2, -6, ("-b", "24"))
    voice(folder / "yes.flac", 44100, 1, -20, ("-b", "24"))
    voice(folder / "no.wav", 22050, 1, -12, ("-e", "floating-point", "-b", "32"))
    voice(folder / "maybe.src.wav", 48000, 2, -9, ("-b", "16"))
    ffmpeg("-i", folder / "maybe.src.wav", "-c:a", "libmp3lame", folder / "maybe.mp3")
    (folder / "maybe.src.wav").unlink()
    return ["hello.wav", "maybe.mp3", "no.wav", "yes.flac"]


def bank_bin(path):
    """{(offset, bytes, frames, rate, channels, mode)} of a binary bank, and its payloads."""
    data = path.read_bytes()
    count, start = struct.unpack("<II", data[8:16])
    entries = [struct.unpack("<IIIIBBxx", data[16 + 20 * i:36 + 20 * i]) for i in range(count)]
    return [(e, data[start + e[0]:start + e[0] + e[1]]) for e in entries]


class TestReader:
    """info, compare, review and bank read every input convert reads, through
    one reader, and refuse what none reads in the same words."""

    def test_info_shows_what_a_master_holds_and_what_the_dll_says(self, tmp_path):
        names = masters(tmp_path)
        result = ok(["info"] + names, cwd=tmp_path)
        text = result.stdout.decode()
        blocks = dict((b.split("\n", 1)[0], b) for b in text.split("\n\n"))
        assert "  format:       FLAC\n  sample type:  PCM_24\n  channels:     1\n" \
               "  sample rate:  44100 Hz\n  duration:     1.500 s\n" in blocks["yes.flac"]
        assert "  format:       WAV\n  sample type:  PCM_24\n  channels:     2\n" in blocks["hello.wav"]
        assert "  sample type:  FLOAT\n" in blocks["no.wav"]
        assert "  sample type:  MPEG_LAYER_III\n" in blocks["maybe.mp3"]
        for name in names:
            assert "  NuvAudio.dll: refuses it: " in blocks[name], name
            assert "  convertible:  by nuvaudio" in blocks[name], name
            assert "rejected:" not in blocks[name]
        assert "bits per sample" in blocks["hello.wav"] or "24 bits" in blocks["hello.wav"]
        # one file nothing reads fails the run, with the converter's reason
        (tmp_path / "junk.wav").write_bytes(b"RIFF\x04\x00\x00\x00WAVX")
        result = run(["info", "yes.flac", "junk.wav"], cwd=tmp_path)
        assert result.returncode == 1
        assert "rejected:" in result.stdout.decode()
        doc = json.loads(ok(["info", "--json", "yes.flac"], cwd=tmp_path).stdout)[0]
        assert (doc["dllAccepts"], doc["convertible"], doc["decodedFormat"]) == \
               (False, True, "FLAC PCM_24")

    def test_bank_takes_masters_as_convert_encodes_them(self, tmp_path):
        names = masters(tmp_path / "m")
        ok(["bank", "-f", "bin", "-o", tmp_path / "b", tmp_path / "m"])
        entries = bank_bin(tmp_path / "b.bin")
        assert len(entries) == len(names)
        ok(["convert", "-q", "-o", tmp_path / "c", "-r", tmp_path / "m"])
        # name order: hello, maybe, no, yes
        for (entry, payload), name in zip(entries, sorted(names)):
            container = (tmp_path / "c" / (name.rsplit(".", 1)[0] + ".adp")).read_bytes()
            info = json.loads(ok(["info", "--json", tmp_path / "c" / (name.rsplit(".", 1)[0] + ".adp")]).stdout)[0]
            assert payload == container[16:], name
            assert (entry[3], entry[4]) == (info["sampleRate"], info["channels"]), name

    def test_review_pairs_masters_of_every_kind(self, tmp_path):
        masters(tmp_path / "m")
        ok(["convert", "-q", "-r", "-o", tmp_path / "c", tmp_path / "m"])
        result = ok(["review", "-r", "-o", tmp_path / "r.html", tmp_path / "m", "--against",
                     tmp_path / "c"])
        assert b"4 prompts in" in result.stderr

    def test_refusals_are_the_same_words_in_every_command(self, tmp_path):
        (tmp_path / "junk.wav").write_bytes(b"RIFF\x04\x00\x00\x00WAVX")
        (tmp_path / "ok.wav").write_bytes(wavgen.wav_bytes(frames=2000))
        words = b"junk.wav: not audio that nuvaudio reads: "
        for args in (["compare", "ok.wav", "junk.wav"], ["bank", "-o", "b", "junk.wav"]):
            result = run(args, cwd=tmp_path)
            assert result.returncode == 1, args
            assert words in result.stderr, (args, result.stderr)
        ok(["ok.wav", "junk.adp"], cwd=tmp_path)
        result = run(["review", "-o", "p.html", "junk.wav", "--against", "junk.adp"], cwd=tmp_path)
        assert result.returncode == 1
        assert words in result.stderr, result.stderr

    def test_compare_brings_the_other_to_the_reference(self, tmp_path):
        names = masters(tmp_path)
        ok(["--rate", 8000, "--channels", 1, "hello.wav", "small.adp"], cwd=tmp_path)
        result = ok(["compare", "small.adp", "hello.wav"], cwd=tmp_path)
        out = result.stdout.decode()
        assert "matched:     hello.wav: 2 channels averaged to 1, 48000 Hz resampled to 8000 Hz" in out
        doc = json.loads(ok(["compare", "--json", "small.adp", "hello.wav"], cwd=tmp_path).stdout)
        assert doc["matched"] == "2 channels averaged to 1, 48000 Hz resampled to 8000 Hz"
        assert not doc["sampleRatesDiffer"]
        assert abs(doc["lengthDifferenceSamples"]) <= 1
        # the round trip through the codec, against a master taken to its rate
        assert doc["snrDb"] > 10
        # mono against stereo: copied into both channels
        (tmp_path / "mono.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800, seed=3))
        mono = wavgen.read_wav_samples((tmp_path / "mono.wav").read_bytes())[3]
        stereo = [v for v in mono for _ in range(2)]
        (tmp_path / "stereo.wav").write_bytes(wavgen.wav_bytes(2, 8000, 16, payload=wavgen.pack_payload(stereo, 16)))
        doc = json.loads(ok(["compare", "--json", "stereo.wav", "mono.wav"], cwd=tmp_path).stdout)
        assert doc["identical"] and doc["matched"] == "1 channel copied to 2"
        assert len(names) == 4


class TestOutputNames:
    """The one-file form writes what OUTPUT's name says."""

    def test_name_and_extension_table(self, tmp_path):
        sox("-n", "-r", 48000, "-c", 2, "-b", 24, tmp_path / "x.flac", "synth", 1, "sine", 440,
            "gain", -6)
        (tmp_path / "x.wav").write_bytes(wavgen.wav_bytes(1, 8000, 8, 2000, seed=5))
        ok(["x.wav", "ref.adp"], cwd=tmp_path)
        # (arguments, exit status, what the output begins with, or None)
        cases = [
            (["x.wav", "hello.mp3"], 2, None),
            (["x.wav", "y.adp"], 0, b"Audi"),
            (["y.adp", "z.wav"], 0, b"RIFF"),
            (["x.wav", "same.wav"], 0, b"RIFF"),
            (["x.wav", "noext"], 0, b"Audi"),
            (["--to", "wav", "x.wav", "noext2"], 0, b"RIFF"),
            (["--to", "adp", "x.wav", "n.wav"], 2, None),
            (["y.adp", "again.adp"], 1, None),
            (["--dll-compatible", "x.wav", "dll.mp3"], 0, b"Audi"),
        ]
        for args, status, head in cases:
            result = run(args, cwd=tmp_path)
            assert result.returncode == status, (args, result.stderr)
            out = tmp_path / args[-1]
            assert (out.read_bytes()[:4] if out.exists() else None) == head, args
        assert b"--to" in run(["x.wav", "hello.mp3"], cwd=tmp_path).stderr
        # a WAV output of a WAV input is the encoder's input: widened to 16 bits
        assert (tmp_path / "y.adp").read_bytes() == (tmp_path / "ref.adp").read_bytes()
        same = wavgen.read_wav_samples((tmp_path / "same.wav").read_bytes())
        assert same[:3] == (1, 8000, 16)
        assert [v // 256 + 128 for v in same[3]] == list(wavgen.wav_bytes(1, 8000, 8, 2000, seed=5)[44:])

    def test_a_prepared_wav_is_exactly_what_the_encoder_gets(self, tmp_path):
        sox("-n", "-r", 48000, "-c", 2, "-b", 24, tmp_path / "x.flac", "synth", 1, "sine", 440,
            "gain", -6)
        ok(["--rate", 8000, "--channels", 1, "x.flac", "small.wav"], cwd=tmp_path)
        ok(["--rate", 8000, "--channels", 1, "x.flac", "small.adp"], cwd=tmp_path)
        channels, rate, bits, samples = wavgen.read_wav_samples((tmp_path / "small.wav").read_bytes())
        assert (channels, rate, bits) == (1, 8000, 16)
        # encoding the written WAV gives the container the preparation wrote
        ok(["small.wav", "again.adp"], cwd=tmp_path)
        assert (tmp_path / "again.adp").read_bytes() == (tmp_path / "small.adp").read_bytes()
        assert abs(len(samples) - 8000) <= 1
        # standard output follows --to, or the content
        assert ok(["--to", "wav", "x.flac", "-"], cwd=tmp_path).stdout[:4] == b"RIFF"
        assert ok(["x.flac", "-"], cwd=tmp_path).stdout[:4] == b"Audi"


class TestStandardFormats:
    """--to and the extension name the standard formats too; what is written
    is what the peers read, coded from the samples the container would
    have been made of."""

    def snr(self, reference, other):
        n = min(len(reference), len(other))
        signal = sum(v * v for v in reference[:n])
        noise = sum((a - b) ** 2 for a, b in zip(reference[:n], other[:n])) or 1
        import math
        return 10 * math.log10(signal / noise)

    def decoded_by_sox(self, path, tmp_path, raw=None):
        out = tmp_path / (path.name + ".dec.wav")
        sox(*(raw or []), path, "-e", "signed-integer", "-b", 16, out)
        return wavgen.read_wav_samples(out.read_bytes())[3]

    def test_each_format_by_name_or_extension_as_peers_read_it(self, tmp_path):
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, tmp_path / "v.wav", "synth", 1, "sine", "300-900",
            "gain", -8)
        original = wavgen.read_wav_samples((tmp_path / "v.wav").read_bytes())[3]
        # (arguments, what soxi calls it or the raw options sox reads it with, the least SNR)
        cases = [
            (["--to", "ima-wav", "v.wav", "ima.wav"], "IMA ADPCM", None, 20),
            (["--to", "ulaw-wav", "v.wav", "mu.wav"], "u-law", None, 30),
            (["--to", "alaw-wav", "v.wav", "a.wav"], "A-law", None, 30),
            (["v.wav", "v.ulaw"], None, ["-t", "ul", "-r", 8000, "-c", 1], 30),
            (["v.wav", "v.alaw"], None, ["-t", "al", "-r", 8000, "-c", 1], 30),
        ]
        for args, encoding, raw, least in cases:
            ok(args, cwd=tmp_path)
            out = tmp_path / args[-1]
            if encoding:
                soxi = subprocess.run(["soxi", "-e", out], capture_output=True, check=True)
                assert encoding in soxi.stdout.decode(), args
            assert self.snr(original, self.decoded_by_sox(out, tmp_path, raw)) > least, args
        # Raw IMA: high nibble first by its extension, low first by --to only,
        # the same codes either way.
        ok(["v.wav", "v.ima"], cwd=tmp_path)
        ok(["--to", "ima-le", "v.wav", "le"], cwd=tmp_path)
        high, low = (tmp_path / "v.ima").read_bytes(), (tmp_path / "le").read_bytes()
        assert len(high) == 4000 and low == bytes(((b & 15) << 4) | (b >> 4) for b in high)

    def test_names_that_disagree_and_streams_are_refused(self, tmp_path):
        (tmp_path / "v.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800, seed=2))
        for args in (["--to", "ima-wav", "v.wav", "x.adp"], ["--to", "ulaw", "v.wav", "x.wav"],
                     ["--to", "g722", "v.wav", "x"]):
            result = run(args, cwd=tmp_path)
            assert result.returncode == 2, (args, result.stderr)
            assert not (tmp_path / args[-1]).exists()
        with open(tmp_path / "v.wav", "rb") as stdin:
            result = run(["-", "s.ima"], cwd=tmp_path, stdin=stdin)
        assert result.returncode == 1 and b"cannot be coded as ima" in result.stderr
        assert not (tmp_path / "s.ima").exists()


class TestFaults:
    """The tool's faults of the attack on its layers, each with the input
    that showed it."""

    def test_small_chunks_before_fmt_cost_no_read_per_chunk(self, tmp_path):
        # Each command's probing reads the header through a window: a
        # million-chunk file took 16 s when every chunk cost its own reads.
        chunks = 200_000
        chunky_wav(tmp_path / "c.wav", chunks)
        for args in (["c.wav", "c.adp"], ["convert", "-q", "-f", "c.wav"], ["info", "c.wav"],
                     ["compare", "c.wav", "c.wav"]):
            assert read_syscalls(args, tmp_path) < chunks / 20, args
        ok(["c.wav", "one.adp"], cwd=tmp_path)
        # the same bytes as the library's own path form gives (the batch's)
        assert (tmp_path / "c.adp").read_bytes() == (tmp_path / "one.adp").read_bytes()

    def test_windowed_reading_leaves_standard_input_where_the_file_ends(self, tmp_path):
        first = wavgen.wav_bytes(frames=700, seed=3, before_data=[wavgen.chunk(b"LIST", b"x" * 7)])
        second = wavgen.wav_bytes(frames=500, seed=4)
        (tmp_path / "two.wav").write_bytes(first + second)
        with open(tmp_path / "two.wav", "rb") as stdin:
            ok(["-", tmp_path / "a.adp"], stdin=stdin)
            ok(["-", tmp_path / "b.adp"], stdin=stdin)
        (tmp_path / "b.wav").write_bytes(second)
        ok([tmp_path / "b.wav", tmp_path / "b2.adp"])
        assert (tmp_path / "b.adp").read_bytes() == (tmp_path / "b2.adp").read_bytes()

    @pytest.mark.parametrize("bits,mode", [(6, 2), (2, 13), (8, 4)])
    def test_report_states_the_mode_written_for_a_wav_input(self, tmp_path, bits, mode):
        (tmp_path / "a.wav").write_bytes(wavgen.wav_bytes(frames=4000))
        ok(["convert", "-q", "--bits", bits, "--report", tmp_path / "r.json", tmp_path / "a.wav"])
        entry = json.loads((tmp_path / "r.json").read_text())["files"][0]
        header = json.loads(ok(["info", "--json", tmp_path / "a.adp"]).stdout)[0]
        assert entry["codecMode"] == header["codecMode"] == mode

    def test_closed_standard_output_is_named_as_the_reason(self, tmp_path):
        (tmp_path / "small.wav").write_bytes(wavgen.wav_bytes())
        for args in (["small.wav", "-"], ["convert", "-"]):
            stdin = open(tmp_path / "small.wav", "rb") if args[0] == "convert" else None
            result = subprocess.run(
                ["sh", "-c", '"$0" "$@" >&-', TOOL] + args, cwd=tmp_path, stdin=stdin,
                capture_output=True, timeout=60)
            assert result.returncode == 1, args
            assert b"standard output is closed" in result.stderr, result.stderr
            assert b"under another name" not in result.stderr
        result = subprocess.run(["sh", "-c", '"$0" - out.adp <&-', TOOL], cwd=tmp_path,
                                capture_output=True, timeout=60)
        assert result.returncode == 1
        assert b"standard input is closed" in result.stderr
        assert not (tmp_path / "out.adp").exists()

    def test_preparation_options_on_standard_input_are_said_and_fail_strict(self, tmp_path):
        (tmp_path / "in.wav").write_bytes(wavgen.wav_bytes(2, 48000, 16, 4800))
        for args in (["--profile", "telephony", "-", "out.adp"], ["convert", "--rate", 8000, "-"]):
            with open(tmp_path / "in.wav", "rb") as stdin:
                result = run(args + ["--strict"], cwd=tmp_path, stdin=stdin)
            assert result.returncode == 1, args
            assert b"do not apply to standard input" in result.stderr
            assert result.stdout == b"" and not (tmp_path / "out.adp").exists()
            with open(tmp_path / "in.wav", "rb") as stdin:
                result = ok(args, cwd=tmp_path, stdin=stdin)
            assert b"warning: the preparation options do not apply" in result.stderr, args
            if (tmp_path / "out.adp").exists():
                (tmp_path / "out.adp").unlink()
        # no option, no word
        with open(tmp_path / "in.wav", "rb") as stdin:
            assert ok(["-", "plain.adp"], cwd=tmp_path, stdin=stdin).stderr == b""
