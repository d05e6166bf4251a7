"""The preparation options of nuvaudio, driven as a user would: inputs of
every kind made by sox and ffmpeg, outputs checked from their headers, the
levels measured by ffmpeg's own EBU R128 meter on what our decoder gives
back, the report's JSON, --strict, --to, compare -r and info -r.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio NUVAUDIO_LIBRARY=build/lib/libnuvaudio.so \
     python3 -m pytest tests/cli/test_prepare.py
"""

import ctypes
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavgen  # noqa: E402

TOOL = os.path.abspath(os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio"))
LIBRARY = os.environ.get("NUVAUDIO_LIBRARY")


def run(args, cwd=None):
    return subprocess.run([TOOL] + [str(a) for a in args], cwd=cwd, capture_output=True, timeout=120)


def ok(args, cwd=None):
    result = run(args, cwd)
    assert result.returncode == 0, result.stderr.decode()
    return result


def sox(*args):
    subprocess.run(["sox", "-V1"] + [str(a) for a in args], check=True, timeout=60)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + [str(a) for a in args], check=True, timeout=60)


def speech(path, rate, channels, seconds=2.0, fmt=(), lead=0.0, tail=0.0, gain=-12, pitch="140-220"):
    """A voice-like signal (a vowel on a gliding pitch under a syllable
    envelope), with `lead` and `tail` seconds of digital silence."""
    sox("-n", "-r", rate, "-c", channels, *fmt, path,
        "synth", seconds, "sawtooth", pitch, "synth", seconds, "sine", "amod", "3", "50",
        "lowpass", "3000", "gain", "-n", gain, "pad", lead, tail)


def container_header(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"Audi"
    code, channels, width, rate, _, length = struct.unpack(">HBBHHI", data[4:16])
    return {"formatCode": code, "channels": channels, "bitWidth": width, "rate": rate,
            "length": length, "size": len(data)}


def lufs(path):
    """Integrated loudness as ffmpeg's ebur128 filter measures it."""
    result = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", str(path), "-af", "ebur128",
                             "-f", "null", "-"], capture_output=True, timeout=60)
    found = re.findall(r"I:\s+(-?[\d.]+) LUFS", result.stderr.decode())
    assert found, result.stderr.decode()
    return float(found[-1])


def decoded(tmp_path, adp):
    wav = tmp_path / (adp.stem + ".decoded.wav")
    ok([adp, wav])
    return wav


# name -> (how to make it, tolerance in seconds: lossy coders add or drop frames)
INPUTS = {
    "pcm24.wav": (lambda p: speech(p, 48000, 2, fmt=("-b", "24")), 0.0),
    "float.wav": (lambda p: speech(p, 44100, 1, fmt=("-e", "floating-point", "-b", "32")), 0.0),
    "extensible.wav": (lambda p: ffmpeg_extensible(p), 0.0),
    "six.wav": (lambda p: speech(p, 48000, 6, fmt=("-b", "16")), 0.0),
    "rate48k.wav": (lambda p: speech(p, 48000, 1, fmt=("-b", "16")), 0.0),
    "in.flac": (lambda p: speech(p, 48000, 2, fmt=("-b", "24")), 0.0),
    "in.aiff": (lambda p: speech(p, 22050, 1, fmt=("-b", "16")), 0.0),
    "in.ogg": (lambda p: speech(p, 48000, 2), 0.01),
    "in.opus": (lambda p: via_ffmpeg(p, ("-c:a", "libopus")), 0.03),
    "in.mp3": (lambda p: via_ffmpeg(p, ("-c:a", "libmp3lame")), 0.06),
}


def via_ffmpeg(path, codec):
    source = str(path) + ".src.wav"
    speech(source, 48000, 2, fmt=("-b", "16"))
    ffmpeg("-i", source, *codec, path)
    os.remove(source)


def ffmpeg_extensible(path):
    # ffmpeg writes WAVE_FORMAT_EXTENSIBLE for more than 16 bits or two channels.
    source = str(path) + ".src.wav"
    speech(source, 16000, 2, fmt=("-b", "24"))
    ffmpeg("-i", source, "-c:a", "pcm_s24le", path)
    os.remove(source)
    with open(path, "rb") as f:
        assert struct.unpack("<H", f.read(22)[20:22])[0] == 0xFFFE


class TestInputs:
    @pytest.mark.parametrize("name", sorted(INPUTS))
    def test_each_kind_converts_to_the_asked_rate_channels_and_length(self, tmp_path, name):
        make, tolerance = INPUTS[name]
        source = tmp_path / name
        make(source)
        out = tmp_path / "out.adp"
        ok(["--rate", 8000, "--channels", 1, source, out])
        header = container_header(out)
        assert (header["rate"], header["channels"], header["bitWidth"]) == (8000, 1, 4)
        assert header["length"] == header["size"] - 16
        # 2 s of audio at 8000 Hz in 4-bit codes: 8000 bytes
        assert abs(header["length"] - 8000) <= 1 + tolerance * 4000

    def test_without_options_an_input_keeps_its_rate_and_at_most_two_channels(self, tmp_path):
        speech(tmp_path / "six.wav", 16000, 6, fmt=("-b", "24"))
        result = ok([tmp_path / "six.wav", tmp_path / "six.adp"])
        assert b"6 channels averaged to 2" in result.stderr
        header = container_header(tmp_path / "six.adp")
        assert (header["rate"], header["channels"]) == (16000, 2)

    def test_a_four_bit_wav_keeps_every_sample_through_every_preparation(self, tmp_path):
        # libsndfile takes 4-bit PCM for 8-bit: half the frames, each one wrong
        source = tmp_path / "w4.wav"
        source.write_bytes(wavgen.wav_bytes(2, 8000, 4, 1601, seed=6))
        ok(["--to", "wav", source, tmp_path / "library.wav"])  # the library's decode
        _, _, _, library = wavgen.read_wav_samples((tmp_path / "library.wav").read_bytes())
        assert len(library) == 2 * 1601
        with open(tmp_path / "list.csv", "w") as f:
            f.write("id,text,source\nw4,Four bits,w4.wav\n")
        # options -> (where the output lands, the rate it is at)
        cases = [
            (["--to", "wav", "--channels", 2, source, tmp_path / "a.wav"], tmp_path / "a.wav", 8000),
            (["--to", "wav", "--peak", -6, source, tmp_path / "b.wav"], tmp_path / "b.wav", 8000),
            (["--to", "wav", "--rate", 16000, source, tmp_path / "c.wav"], tmp_path / "c.wav", 16000),
            (["convert", "-q", "--remove-dc", "-o", tmp_path / "d", source],
             tmp_path / "d" / "w4.adp", 8000),
            (["build", "-q", tmp_path / "list.csv", "--to", "wav", "-o", tmp_path / "e"],
             tmp_path / "e" / "w4.wav", 8000),
            (["build", "-q", tmp_path / "list.csv", "--to", "wav", "--rate", 11025, "-o",
              tmp_path / "f"], tmp_path / "f" / "w4.wav", 11025),
        ]
        for args, out, rate in cases:
            ok(args)
            if out.suffix == ".adp":
                # coded: as long as the input, and near it (4-bit steps code poorly)
                doc = json.loads(ok(["compare", "--json", source, out]).stdout)
                assert doc["lengthDifferenceSamples"] == 0 and doc["snrDb"] > 10, (args, doc)
                continue
            _, got_rate, _, samples = wavgen.read_wav_samples(out.read_bytes())
            assert got_rate == rate and len(samples) == len(library) * rate // 8000, (args, len(samples))
            if rate != 8000:
                ok(["--to", "wav", "--rate", 8000, out, tmp_path / "back.wav"])
                doc = json.loads(ok(["compare", "--json", tmp_path / "library.wav",
                                     tmp_path / "back.wav"]).stdout)
                assert doc["lengthDifferenceSamples"] == 0 and doc["snrDb"] > 30, (args, doc)
                continue
            # the same values, or the same under one gain (dithered to +-1)
            gain = max(map(abs, samples)) / max(map(abs, library))
            assert max(abs(s - round(v * gain)) for s, v in zip(samples, library)) <= \
                (0 if gain == 1 else 2), args

    @pytest.mark.skipif(not LIBRARY, reason="NUVAUDIO_LIBRARY is not set (a sanitized build)")
    def test_a_dll_acceptable_input_gives_the_dll_bytes(self, tmp_path):
        # At the DLL's decision delay; the default's bytes are the library's
        # at its delay (test_cli.py).
        for i, (channels, rate, bits) in enumerate([(1, 8000, 16), (2, 22050, 8), (1, 11025, 4)]):
            source = tmp_path / ("in%d.wav" % i)
            source.write_bytes(wavgen.wav_bytes(channels, rate, bits, 3000, seed=i))
            ok(["--decision-delay", "0", source, tmp_path / "tool.adp"])
            library = ctypes.CDLL(LIBRARY)
            library.Encode(str(source).encode(), str(tmp_path / "dll.adp").encode())
            assert (tmp_path / "tool.adp").read_bytes() == (tmp_path / "dll.adp").read_bytes()

    def test_dll_compatible_refuses_what_the_dll_refuses(self, tmp_path):
        # plain PCM (format tag 1) of 24 bits, which libsndfile reads and the DLL refuses
        (tmp_path / "hi.wav").write_bytes(wavgen.wav_bytes(1, 48000, 24, payload=bytes(range(240)) * 30))
        ok([tmp_path / "hi.wav", tmp_path / "prepared.adp"])
        result = run(["--dll-compatible", tmp_path / "hi.wav", tmp_path / "hi.adp"])
        assert result.returncode == 1
        err = result.stderr.decode()
        assert "Invalid input file format" in err
        assert "bits per sample is 24" in err and "sox " in err
        # what the DLL accepts, it converts as the DLL does
        (tmp_path / "ok.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800))
        ok(["--dll-compatible", tmp_path / "ok.wav", tmp_path / "ok.adp"])
        assert run(["--dll-compatible", "--rate", 8000, tmp_path / "ok.wav", tmp_path / "x.adp"]).returncode == 2


class TestDecisionDelay:
    """The tool encodes at the library's NUV_DECISION_DELAY_BEST unless told
    otherwise; --dll-compatible and --decision-delay 0 write NuvAudio.dll's
    bytes."""

    def snr(self, wav, adp, tmp_path):
        ok([adp, tmp_path / "back.wav"])
        return json.loads(ok(["compare", "--json", wav, tmp_path / "back.wav"]).stdout)["snrDb"]

    @pytest.mark.skipif(not LIBRARY, reason="NUVAUDIO_LIBRARY is not set (a sanitized build)")
    def test_the_default_is_the_librarys_best_delay_and_dll_compatible_the_dlls_bytes(self, tmp_path):
        library = ctypes.CDLL(LIBRARY)

        class Options(ctypes.Structure):  # nuv_options, as far as the delay
            _fields_ = [("size", ctypes.c_uint32), ("codec_mode", ctypes.c_int32),
                        ("codec_directory", ctypes.c_char_p), ("progress", ctypes.c_void_p),
                        ("progress_user", ctypes.c_void_p), ("decision_delay", ctypes.c_uint32)]

        for channels, rate, fmt in ((1, 8000, ("-b", "16")), (2, 11025, ("-b", "8"))):
            source = tmp_path / ("s%d.wav" % channels)
            speech(source, rate, channels, seconds=1.5, fmt=fmt)
            ok([source, tmp_path / "default.adp"])
            ok(["--dll-compatible", source, tmp_path / "dll.adp"])
            ok(["convert", "-q", "--decision-delay", "0", "-o", tmp_path / "zero", source])
            library.Encode(str(source).encode(), str(tmp_path / "path.adp").encode())
            dll = (tmp_path / "dll.adp").read_bytes()
            assert dll == (tmp_path / "path.adp").read_bytes()
            assert dll == (tmp_path / "zero" / source.with_suffix(".adp").name).read_bytes()

            options = Options()
            library.nuv_options_init(ctypes.byref(options))
            assert options.size == ctypes.sizeof(Options) and options.decision_delay == 0
            options.decision_delay = 128  # NUV_DECISION_DELAY_BEST
            status = library.nuv_convert_file(str(source).encode(), str(tmp_path / "best.adp").encode(),
                                              ctypes.byref(options), None)
            assert status == 0
            default = (tmp_path / "default.adp").read_bytes()
            assert default == (tmp_path / "best.adp").read_bytes()
            assert len(default) == len(dll) and default != dll
            assert self.snr(source, tmp_path / "default.adp", tmp_path) > \
                self.snr(source, tmp_path / "dll.adp", tmp_path)

    def test_the_preparation_route_and_a_chosen_delay(self, tmp_path):
        source = tmp_path / "hi.flac"
        speech(source, 16000, 1, seconds=1.5, fmt=("-b", "24"))
        outputs = {}
        for delay in ("0", "128", "1024"):
            report = tmp_path / ("r%s.json" % delay)
            ok(["convert", "-q", "--rate", 8000, "--decision-delay", delay, "--report", report,
                "-o", tmp_path / delay, source])
            outputs[delay] = (tmp_path / delay / "hi.adp").read_bytes()
            entry = json.loads(report.read_text())["files"][0]
            outputs[delay + "snr"] = entry["snrDb"]
            assert entry["decisionDelay"] == int(delay)
        # Past 128 the paths have mostly merged already: the gain levels off.
        assert outputs["0"] != outputs["128"] and outputs["0"] != outputs["1024"]
        assert outputs["1024snr"] >= outputs["128snr"] - 0.05 and outputs["128snr"] > outputs["0snr"]
        # The default is 128.
        ok(["convert", "-q", "--rate", 8000, "-o", tmp_path / "d", source])
        assert (tmp_path / "d" / "hi.adp").read_bytes() == outputs["128"]
        # The library's route reports its delay too; a decoding has none.
        (tmp_path / "plain.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800))
        for extra, delay in (([], 128), (["--dll-compatible"], 0)):
            report = tmp_path / "plain.json"
            ok(["convert", "-q", *extra, "--report", report, "-o", tmp_path / "p", tmp_path / "plain.wav",
                tmp_path / "d" / "hi.adp"])
            files = {os.path.basename(f["input"]): f for f in json.loads(report.read_text())["files"]}
            assert files["plain.wav"]["decisionDelay"] == delay
            assert files["hi.adp"]["decisionDelay"] is None

    def test_delays_out_of_range_or_against_dll_compatible_are_usage_errors(self, tmp_path):
        (tmp_path / "a.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800))
        for args, needle in (
                (["--decision-delay", "16385", "a.wav", "o.adp"], "invalid decision delay '16385'"),
                (["convert", "--decision-delay", "-1", "a.wav"], "invalid decision delay '-1'"),
                (["convert", "--decision-delay", "x", "a.wav"], "invalid decision delay 'x'"),
                (["--dll-compatible", "--decision-delay", "64", "a.wav", "o.adp"],
                 "no --decision-delay with it"),
                (["bank", "-o", "b", "--decision-delay", "20000", "a.wav"], "invalid decision delay"),
                (["bank", "-o", "b", "--dll-compatible", "--decision-delay", "1", "a.wav"],
                 "no --decision-delay with it"),
                (["build", "list.csv", "-o", "out", "--decision-delay", "99999"],
                 "invalid decision delay")):
            result = run(args, cwd=tmp_path)
            assert result.returncode == 2, args
            assert needle in result.stderr.decode(), args
            assert not (tmp_path / "o.adp").exists()
        ok(["--dll-compatible", "--decision-delay", "0", "a.wav", "o.adp"], cwd=tmp_path)
        ok(["--decision-delay", "16384", "a.wav", "max.adp"], cwd=tmp_path)


class TestTrimAndLevel:
    def test_trim_keeps_the_pads(self, tmp_path):
        speech(tmp_path / "in.wav", 8000, 1, seconds=1.0, fmt=("-b", "16"), lead=0.6, tail=0.4)
        for pad, expected in ((0, 1.0), (100, 1.2), (1000, 2.0)):
            out = tmp_path / ("pad%d.adp" % pad)
            ok(["--trim-silence", "--pad", pad, tmp_path / "in.wav", out])
            seconds = container_header(out)["length"] * 2 / 8000
            # the synth's envelope starts at zero: a few ms of it fall below -50 dBFS
            assert expected - 0.03 <= seconds <= expected + 0.002, (pad, seconds)
        # a threshold above the signal leaves it whole, with a warning
        result = ok(["--trim-silence=-0.1", tmp_path / "in.wav", tmp_path / "loud.adp"])
        assert b"not trimmed" in result.stderr

    def test_per_file_loudness_meets_the_target(self, tmp_path):
        for gain in (-30, -18, -6):
            source = tmp_path / ("g%d.wav" % -gain)
            speech(source, 48000, 2, seconds=4.0, fmt=("-b", "24"), gain=gain)
            out = tmp_path / ("g%d.adp" % -gain)
            ok(["--rate", 8000, "--channels", 1, "--loudness", -20, source, out])
            assert abs(lufs(decoded(tmp_path, out)) - -20) <= 0.5

    def test_set_loudness_is_one_gain_for_all(self, tmp_path):
        tree = tmp_path / "set"
        tree.mkdir()
        for gain in (-24, -18, -12):
            speech(tree / ("g%d.wav" % -gain), 16000, 1, seconds=3.0, fmt=("-b", "24"), gain=gain)
        report = tmp_path / "report.json"
        ok(["convert", "-r", "--rate", 8000, "--loudness", -20, "--set", "--report", report,
            "-o", tmp_path / "out", tree])
        files = json.loads(report.read_text())["files"]
        gains = {f["gainDb"] for f in files}
        assert len(gains) == 1
        outs = sorted((tmp_path / "out").glob("*.adp"))
        decodes = [decoded(tmp_path, o) for o in outs]
        joined = tmp_path / "joined.wav"
        sox(*decodes, joined)
        assert abs(lufs(joined) - -20) <= 0.5
        # 6 dB apart before, 6 dB apart after
        levels = sorted(lufs(d) for d in decodes)
        assert abs(levels[1] - levels[0] - 6) < 0.5 and abs(levels[2] - levels[1] - 6) < 0.5

    def test_clipping_reduces_the_gain_and_counts_the_samples(self, tmp_path):
        speech(tmp_path / "in.wav", 8000, 1, seconds=2.0, fmt=("-b", "16"), gain=-3)
        report = tmp_path / "r.json"
        result = ok(["convert", "--loudness", -3, "--report", report, "-o", tmp_path / "o",
                     tmp_path / "in.wav"])
        entry = json.loads(report.read_text())["files"][0]
        assert entry["clippedSamples"] > 0
        assert [w["code"] for w in entry["warnings"]] == ["clipping"]
        assert b"would clip" in result.stderr
        # the gain that was left brings the peak to full scale, not past it
        assert entry["gainDb"] < entry["requestedGainDb"]
        out = decoded(tmp_path, tmp_path / "o" / "in.adp")
        samples = wavgen.read_wav_samples(out.read_bytes())[3]
        assert max(abs(v) for v in samples) > 30000
        assert run(["convert", "--strict", "--loudness", -3, "-o", tmp_path / "s",
                    tmp_path / "in.wav"]).returncode == 1

    def test_a_broken_float_sample_never_silences_a_set(self, tmp_path):
        def float_wav(path, samples, rate=8000):
            data = struct.pack("<%df" % len(samples), *samples)
            fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
            body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
                struct.pack("<I", len(data)) + data
            path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)

        clean = [0.3 * math.sin(i * 0.05) * (0.5 - 0.5 * math.cos(i * 0.0015)) for i in range(16000)]
        float_wav(tmp_path / "a.wav", clean)
        for bad, decides in ((float("inf"), False), (float("nan"), False), (1e30, False), (1e6, True)):
            broken = list(clean)
            broken[100] = bad
            float_wav(tmp_path / "b.wav", broken)
            for level in (["--peak", -1], ["--loudness", -20]):
                out = tmp_path / ("o-%r-%s" % (bad, level[0][2:]))
                report = tmp_path / "r.json"
                r = run(["convert", "-q", "--set", "--strict", "--report", report, *level,
                         "-o", out, tmp_path / "a.wav", tmp_path / "b.wav"])
                assert r.returncode == 1, (bad, level)
                files = {os.path.basename(f["input"]): f for f in json.loads(report.read_text())["files"]}
                for f in files.values():
                    assert f["gainDb"] is not None and abs(f["gainDb"]) <= 60, (bad, level, f)
                codes = {name: [w["code"] for w in f["warnings"]] for name, f in files.items()}
                if decides:
                    # The broken file sets the gain: both are told, neither written.
                    assert all("set-over-full-scale" in c for c in codes.values()), codes
                    assert not (out / "a.adp").exists() and not (out / "b.adp").exists()
                else:
                    # Replaced before measuring: the clean file keeps its level.
                    assert codes["a.wav"] == [] and "invalid-samples" in codes["b.wav"], codes
                    samples = wavgen.read_wav_samples(decoded(tmp_path, out / "a.adp").read_bytes())[3]
                    assert max(abs(v) for v in samples) > 3000

    def test_clipping_made_by_resampling_is_not_the_input_s(self, tmp_path):
        sox("-n", "-r", 44100, "-b", 16, tmp_path / "square.wav", "synth", 1, "square", 440,
            "gain", "-n", 0)
        r = run(["--strict", "--rate", 8000, tmp_path / "square.wav", tmp_path / "s.adp"])
        assert r.returncode == 1
        assert b"after resampling" in r.stderr and b"in the input" not in r.stderr, r.stderr
        ok(["--strict", "--rate", 8000, "--peak", -1, tmp_path / "square.wav", tmp_path / "p.adp"])

    def test_rates_the_resampler_cannot_serve_are_refused(self, tmp_path):
        # 74 bytes at 1 Hz: libsoxr never returned for 600000 Hz.
        (tmp_path / "one.wav").write_bytes(wavgen.wav_bytes(1, 1, 16, frames=15))
        for rate in (600000, 44100):
            r = run(["--rate", rate, tmp_path / "one.wav", tmp_path / "o.adp"])
            assert r.returncode == 1 and b"768 times" in r.stderr, r.stderr
            assert not (tmp_path / "o.adp").exists()
        (tmp_path / "two.wav").write_bytes(wavgen.wav_bytes(1, 2, 16, frames=15))
        ok(["--rate", 1000, tmp_path / "two.wav", tmp_path / "o.adp"])  # 500 times up


class TestWidth:
    def test_target_snr_takes_the_narrowest_width_that_meets_it(self, tmp_path):
        speech(tmp_path / "in.wav", 8000, 1, seconds=2.0, fmt=("-b", "16"))
        snr = {}
        for bits in (2, 4, 5, 6, 7, 8):
            report = tmp_path / ("b%d.json" % bits)
            ok(["convert", "--bits", bits, "--report", report, "-o", tmp_path / ("b%d" % bits),
                tmp_path / "in.wav"])
            snr[bits] = json.loads(report.read_text())["files"][0]["snrDb"]
        widths = sorted(snr)
        assert [snr[b] for b in widths] == sorted(snr[b] for b in widths)
        for narrower, wider in zip(widths, widths[1:]):
            target = (snr[narrower] + snr[wider]) / 2
            report = tmp_path / "t.json"
            ok(["convert", "--target-snr", "%.3f" % target, "--report", report, "-o", tmp_path / "t",
                tmp_path / "in.wav"])
            entry = json.loads(report.read_text())["files"][0]
            assert entry["bitWidth"] == wider and entry["snrDb"] >= target
            assert container_header(tmp_path / "t" / "in.adp")["bitWidth"] == wider
        # a target no width meets: the widest, a warning, and --strict fails
        result = ok(["--target-snr", 200, tmp_path / "in.wav", tmp_path / "hi.adp"])
        assert b"no codec width reaches" in result.stderr
        assert container_header(tmp_path / "hi.adp")["bitWidth"] == 8
        assert run(["--strict", "--target-snr", 200, tmp_path / "in.wav", tmp_path / "x.adp"]).returncode == 1

    def test_max_bytes_takes_the_widest_width_that_fits(self, tmp_path):
        speech(tmp_path / "in.wav", 8000, 1, seconds=1.0, fmt=("-b", "16"))
        # 8000 values: 2-bit 2000 bytes, 4-bit 4000, 5-bit 5000 (+16 header)
        ok(["--max-bytes", 5015, tmp_path / "in.wav", tmp_path / "o.adp"])
        assert container_header(tmp_path / "o.adp")["bitWidth"] == 4
        ok(["--max-bytes", 5016, tmp_path / "in.wav", tmp_path / "o.adp"])
        assert container_header(tmp_path / "o.adp")["bitWidth"] == 5


class TestProfilesAndReport:
    def test_help_lists_the_profiles(self):
        text = ok(["help", "profiles"]).stdout.decode()
        assert "telephony" in text and "8000 Hz" in text and "-20 LUFS" in text

    def test_telephony_profile_on_a_studio_master(self, tmp_path):
        tree = tmp_path / "masters"
        tree.mkdir()
        # A voice whose pitch the profile's 300-3400 Hz band keeps: a lower
        # one loses its fundamental to the band, and with it most of the
        # power the SNR is measured against.
        speech(tree / "a.wav", 48000, 2, seconds=1.5, fmt=("-b", "24"), lead=0.5, tail=0.5, pitch="220-330")
        speech(tree / "b.flac", 44100, 2, seconds=1.0, fmt=("-b", "16"), gain=-20, pitch="220-330")
        report = tmp_path / "report.json"
        result = ok(["convert", "-r", "--profile", "telephony", "--report", report, "-o", tmp_path / "out",
                     tree])
        doc = json.loads(report.read_text())
        assert [f["input"].split("/")[-1] for f in doc["files"]] == ["a.wav", "b.flac"]
        for entry in doc["files"]:
            assert (entry["sampleRate"], entry["channels"], entry["codecMode"]) == (8000, 1, 0)
            assert entry["snrDb"] > 10 and entry["peakError"] > 0
            assert entry["trimmedDurationSeconds"] <= entry["durationSeconds"]
        a = doc["files"][0]
        assert a["inputFormat"] == "WAV PCM_24" and a["inputSampleRate"] == 48000
        assert abs(a["trimmedDurationSeconds"] - 1.7) < 0.03
        assert doc["totals"]["files"] == 2
        assert doc["totals"]["outputBytes"] == sum(f["outputBytes"] for f in doc["files"])
        text = result.stderr.decode()
        assert "total: 2 files" in text and "mode 0 (4 bits)" in text and "SNR" in text

    def test_an_option_beside_the_profile_replaces_only_its_own_setting(self, tmp_path):
        speech(tmp_path / "a.wav", 48000, 2, seconds=1.0, fmt=("-b", "24"), lead=0.5, tail=0.5)
        report = tmp_path / "r.json"
        ok(["convert", "--profile", "telephony", "--trim-silence=-40", "--rate", 16000,
            "--report", report, "-o", tmp_path / "out", tmp_path / "a.wav"])
        entry = json.loads(report.read_text())["files"][0]
        assert (entry["sampleRate"], entry["channels"]) == (16000, 1)
        # the profile's 100 ms pads stay around the threshold given
        assert abs(entry["trimmedDurationSeconds"] - 1.2) < 0.03

    def test_unknown_profile_is_a_usage_error(self, tmp_path):
        result = run(["convert", "--profile", "radio", tmp_path])
        assert result.returncode == 2 and b"help profiles" in result.stderr


class TestStrictAndWarnings:
    def test_cut_payload_is_warned_in_every_form(self, tmp_path):
        whole = wavgen.wav_bytes(1, 8000, 16, 2000)
        cut = tmp_path / "cut.wav"
        cut.write_bytes(whole[:-1000])
        one = ok([cut, tmp_path / "one.adp"])
        assert b"payload cut short" in one.stderr
        many = ok(["convert", "-o", tmp_path / "many", cut])
        assert b"payload cut short" in many.stderr
        info = run(["info", cut]).stdout.decode()
        assert "the file holds only" in info
        assert run(["--strict", cut, tmp_path / "s.adp"]).returncode == 1
        assert run(["convert", "--strict", "-o", tmp_path / "s", cut]).returncode == 1

    def test_cut_payload_is_warned_in_every_container_libsndfile_reads(self, tmp_path):
        def rf64(data_bytes, pcm):
            fmt = struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)
            ds64 = struct.pack("<QQQI", 0, data_bytes, data_bytes // 2, 0)
            return (b"RF64" + b"\xff" * 4 + b"WAVE" + b"ds64" + struct.pack("<I", len(ds64)) + ds64 +
                    b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + b"\xff" * 4 + pcm)

        pcm = wavgen.wav_bytes(1, 8000, 16, 4000)[44:]
        files = {"whole.rf64": rf64(len(pcm), pcm), "cut.rf64": rf64(len(pcm), pcm[:-1000]),
                 "claims.rf64": rf64(1 << 42, pcm)}
        for ext in ("aiff", "w64", "au"):
            sox("-n", "-r", 8000, "-b", 16, tmp_path / ("whole." + ext), "synth", 0.5, "sine", 440)
            files["whole." + ext] = (tmp_path / ("whole." + ext)).read_bytes()
            files["cut." + ext] = files["whole." + ext][:-1000]
        for name, data in files.items():
            (tmp_path / name).write_bytes(data)
            r = run(["--strict", tmp_path / name, tmp_path / "s.adp"])
            if name.startswith("whole"):
                assert r.returncode == 0, (name, r.stderr)
            else:
                assert r.returncode == 1 and b"payload cut short" in r.stderr, (name, r.stderr)
            info = json.loads(run(["info", "--json", tmp_path / name]).stdout)[0]
            assert info.get("cutPayload", False) == (not name.startswith("whole")), name
        assert b"4398046511104" in run([tmp_path / "claims.rf64", tmp_path / "s.adp"]).stderr

    def test_rate_modulo_fails_under_strict(self, tmp_path):
        (tmp_path / "hi.wav").write_bytes(wavgen.wav_bytes(1, 96000, 16, 960))
        assert b"30464" in ok([tmp_path / "hi.wav", tmp_path / "hi.adp"]).stderr
        result = run(["--strict", tmp_path / "hi.wav", tmp_path / "s.adp"])
        assert result.returncode == 1 and not (tmp_path / "s.adp").exists()


class TestTrees:
    def make_tree(self, root):
        (root / "sub").mkdir(parents=True)
        (root / "a.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 8000, seed=1))
        (root / "sub" / "b.wav").write_bytes(wavgen.wav_bytes(2, 16000, 16, 8000, seed=2))
        speech(root / "sub" / "c.flac", 48000, 1, seconds=1.0)
        (root / "d.adp").write_bytes(wavgen.container_bytes(payload=b"\x11" * 400))

    def test_to_filters_by_direction_and_runs_again_in_place(self, tmp_path):
        tree = tmp_path / "tree"
        self.make_tree(tree)
        ok(["convert", "-r", "--to", "adp", tree])
        assert (tree / "a.adp").exists() and (tree / "sub" / "b.adp").exists()
        assert (tree / "sub" / "c.adp").exists() and not (tree / "d.wav").exists()
        again = ok(["convert", "-r", "-n", "--to", "adp", tree])
        assert b"exists" in again.stderr
        ok(["convert", "-r", "--to", "wav", "-o", tmp_path / "wavs", tree])
        assert sorted(p.name for p in (tmp_path / "wavs").rglob("*.wav")) == ["a.wav", "b.wav", "c.wav", "d.wav"]

    def test_compare_takes_containers_and_trees_worst_first(self, tmp_path):
        tree = tmp_path / "ref"
        tree.mkdir()
        (tree / "quiet.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 8000, seed=1))
        speech(tree / "voice.wav", 8000, 1, seconds=1.0, fmt=("-b", "16"))
        ok(["convert", "-o", tmp_path / "out2", "--bits", 2, tree / "quiet.wav"])
        ok(["convert", "-o", tmp_path / "out2", "--bits", 8, tree / "voice.wav"])
        one = ok(["compare", "--json", tree / "voice.wav", tmp_path / "out2" / "voice.adp"])
        assert json.loads(one.stdout)["snrDb"] > 30
        result = ok(["compare", "-r", "--json", tree, tmp_path / "out2"])
        doc = json.loads(result.stdout)
        names = [f["reference"].split("/")[-1] for f in doc["files"]]
        assert names == ["quiet.wav", "voice.wav"]  # the 2-bit file is the worst
        assert doc["files"][0]["snrDb"] < doc["files"][1]["snrDb"]
        text = ok(["compare", "-r", tree, tmp_path / "out2"]).stdout.decode()
        assert text.index("quiet.wav") < text.index("voice.wav")

    def test_info_walks_folders_with_totals(self, tmp_path):
        tree = tmp_path / "tree"
        self.make_tree(tree)
        doc = json.loads(run(["info", "-r", "--json", tree]).stdout)
        by_name = {f["file"].split("/")[-1]: f for f in doc["files"]}
        assert sorted(by_name) == ["a.wav", "b.wav", "c.flac", "d.adp"]
        assert by_name["a.wav"]["dllAccepts"] is True
        assert by_name["c.flac"]["dllAccepts"] is False
        assert doc["totals"]["files"] == 4
        assert abs(doc["totals"]["durationSeconds"] - (1.0 + 0.5 + 1.0 + 0.1)) < 0.01
        assert doc["totals"]["bytes"] == sum(p.stat().st_size for p in tree.rglob("*") if p.is_file())
        text = run(["info", "-r", tree]).stdout.decode()
        assert "4 files" in text


MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "nuvaudio.1.md")


class TestManualExamples:
    """The manual's preparation examples, run as written on a small tree of
    masters: each command must stand in the manual word for word."""

    COMMANDS = [
        "nuvaudio convert -r --profile telephony --strict --report report.json -o prompts masters",
        "nuvaudio --rate 8000 --channels 1 --loudness -20 masters/take1.flac take1.adp",
        "nuvaudio convert -r --target-snr 30 --report widths.json -o prompts30 masters",
        "nuvaudio --rate 8000 --channels 1 --max-bytes 8192 masters/take1.flac take1-small.adp",
        "nuvaudio convert -r -n --to adp masters",
        "nuvaudio info -r prompts",
        "nuvaudio convert -r -o shipped originals",
        "nuvaudio compare -r originals shipped",
    ]

    def test_examples_run_as_written(self, tmp_path):
        with open(MANUAL, encoding="utf-8") as f:
            manual = f.read()
        (tmp_path / "masters").mkdir()
        speech(tmp_path / "masters" / "take1.flac", 48000, 2, seconds=2.0, fmt=("-b", "24"), lead=0.4,
               tail=0.3)
        speech(tmp_path / "masters" / "take2.wav", 48000, 2, seconds=1.5, fmt=("-b", "24"), gain=-20)
        via_ffmpeg(tmp_path / "masters" / "take3.mp3", ("-c:a", "libmp3lame"))
        (tmp_path / "originals").mkdir()
        for i in range(3):
            speech(tmp_path / "originals" / ("p%d.wav" % i), 8000, 1, seconds=1.0 + i / 2,
                   fmt=("-b", "16"), gain=-6 - 6 * i)
        for command in self.COMMANDS:
            assert "    " + command + "\n" in manual, command
            words = command.split()
            result = run(words[1:], cwd=tmp_path)
            assert result.returncode == 0, (command, result.stderr.decode())
        report = json.loads((tmp_path / "report.json").read_text())
        assert [f["sampleRate"] for f in report["files"]] == [8000] * 3
        assert container_header(tmp_path / "take1-small.adp")["size"] <= 8192
        widths = json.loads((tmp_path / "widths.json").read_text())
        assert all(f["snrDb"] >= 30 for f in widths["files"])
        assert sorted(p.name for p in (tmp_path / "masters").glob("*.adp")) == \
            ["take1.adp", "take2.adp", "take3.adp"]
