"""--to FORMAT on the tree form of convert and on build, and info and
compare on what they write: every format decodes in the library to the
samples it was coded from (within the format's noise), and sox and ffmpeg
decode it to exactly the library's samples where docs/formats.md says they
read it in that arithmetic.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio python3 -m pytest tests/cli/test_formats.py
"""

import json
import os
import shutil
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavgen  # noqa: E402

TOOL = os.path.abspath(os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio"))


def run(args, cwd=None, **kwargs):
    return subprocess.run([TOOL] + [str(a) for a in args], cwd=cwd, capture_output=True,
                          timeout=300, **kwargs)


def ok(args, cwd=None, **kwargs):
    result = run(args, cwd, **kwargs)
    assert result.returncode == 0, (args, result.stderr.decode())
    return result


def tool_json(args):
    return json.loads(ok(args).stdout)


def sox(*args):
    subprocess.run(["sox", "-V1"] + [str(a) for a in args], check=True, timeout=60)


def have(program):
    return shutil.which(program) is not None


needs_sox = pytest.mark.skipif(not have("sox"), reason="sox is not installed")

# The extension each format's outputs get.
EXTENSION = {"adp": ".adp", "wav": ".wav", "ima-wav": ".wav", "ms-wav": ".wav",
             "ulaw-wav": ".wav", "alaw-wav": ".wav", "ima": ".ima", "ima-le": ".ima",
             "ulaw": ".ul", "alaw": ".al"}
# The least SNR of the library's decoding against the samples coded, on
# the sweeps below (the codec's worst case among them is the 16 kHz
# stereo sweep).
LEAST_SNR = {"adp": 15, "wav": 200, "ima-wav": 15, "ms-wav": 15, "ulaw-wav": 30,
             "alaw-wav": 30, "ima": 15, "ima-le": 15, "ulaw": 30, "alaw": 30}
RAW = {"ima", "ima-le", "ulaw", "alaw"}


def peer_reading(path, fmt, rate, channels, peer):
    """The command that decodes `path` (written as `fmt`) with `peer` into a
    16-bit PCM WAV file, or None where the peer reads no such file."""
    out = "%s.%s.wav" % (path, peer)
    raw_sox = {"ima": "ima", "ulaw": "ul", "alaw": "al"}
    raw_ffmpeg = {"ulaw": "mulaw", "alaw": "alaw"}
    if peer == "sox":
        if fmt in RAW:
            # sox reads raw IMA as mono only ("can't set 2 channels")
            if fmt not in raw_sox or (fmt == "ima" and channels != 1):
                return None
            head = ["-t", raw_sox[fmt], "-r", str(rate), "-c", str(channels)]
        else:
            head = []
        return ["sox", "-V1"] + head + [str(path), "-e", "signed-integer", "-b", "16", out], out
    if fmt in RAW:
        if fmt not in raw_ffmpeg:
            return None
        head = ["-f", raw_ffmpeg[fmt], "-ar", str(rate), "-ac", str(channels)]
    else:
        head = []
    return (["ffmpeg", "-loglevel", "error", "-y"] + head + ["-i", str(path), "-c:a", "pcm_s16le",
                                                              out], out)


def assert_peer_reads_as_library(path, fmt, rate, channels, peer, arithmetic, frames):
    """`peer` decodes `path` to the very samples the library's decoder of
    `arithmetic` gives, over at least the `frames` coded (the peers also
    play the padding of a WAV form's last block, and both a raw IMA
    stream's padding nibble)."""
    if not have(peer):
        pytest.skip("%s is not installed" % peer)
    command = peer_reading(path, fmt, rate, channels, peer)
    if command is None:
        return
    subprocess.run(command[0], check=True, timeout=120)
    args = ["compare", "--json", "--rate", rate, "--channels", channels]
    if arithmetic:
        args += ["--arithmetic", arithmetic]
    doc = tool_json(args + [path, command[1]])
    assert doc["reference"]["format"] == fmt, doc
    assert doc["comparedSamples"] >= frames and doc["peakError"] == 0, (path, peer, arithmetic, doc)
    assert doc["lengthDifferenceSamples"] >= 0, doc


# (--to, its options, [(peer, the arithmetic the library decodes with to
# match that peer: None for the format's default)])
PEER_CASES = [
    ("ima-wav", [], [("sox", None), ("ffmpeg", "product")]),
    ("ima-wav", ["--arithmetic", "product"], [("ffmpeg", "product")]),
    ("ima-wav", ["--arithmetic", "either", "--samples-per-block", "257"],
     [("sox", None), ("ffmpeg", None)]),
    ("ms-wav", [], [("sox", None), ("ffmpeg", "truncate")]),
    ("ms-wav", ["--arithmetic", "truncate", "--encoder", "greedy"], [("ffmpeg", "truncate")]),
    ("ms-wav", ["--arithmetic", "either", "--samples-per-block", "512"],
     [("sox", None), ("ffmpeg", None)]),
    ("ulaw-wav", [], [("sox", None), ("ffmpeg", None)]),
    ("alaw-wav", [], [("sox", None), ("ffmpeg", None)]),
    ("ima", [], [("sox", None)]),
    ("ima", ["--arithmetic", "shift-add"], []),
    ("ima-le", [], []),
    ("ulaw", [], [("sox", None), ("ffmpeg", None)]),
    ("alaw", [], [("sox", None), ("ffmpeg", None)]),
    ("wav", [], [("sox", None), ("ffmpeg", None)]),
]


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """Sweeps of two rates and channel counts, one a FLAC file in a
    subfolder (the preparation's reader), the others WAV files the library
    reads itself. Each entry: (path below the tree, rate, channels)."""
    if not have("sox"):
        pytest.skip("sox is not installed")
    root = tmp_path_factory.mktemp("tree")
    (root / "sub").mkdir()
    sox("-n", "-r", 8000, "-c", 1, "-b", 16, root / "mono.wav", "synth", 1.2, "sine", "200-3000",
        "gain", -6)
    sox("-n", "-r", 16000, "-c", 2, "-b", 16, root / "sub" / "stereo.wav", "synth", 0.9, "sine",
        "300-5000", "sine", "2000-150", "gain", -4)
    sox("-n", "-r", 11025, "-c", 1, "-b", 24, root / "sub" / "take.flac", "synth", 0.7, "sine",
        "440", "gain", -3)
    return root, [("mono", 8000, 1), ("sub/stereo", 16000, 2), ("sub/take", 11025, 1)]


def source_of(root, name):
    wav = root / (name + ".wav")
    return wav if wav.exists() else root / (name + ".flac")


class TestTreeForm:
    def test_each_format_decodes_in_the_library_and_in_the_peers(self, tree, tmp_path):
        root, files = tree
        # convert's --to wav decodes containers: the tree holds none
        for n, (fmt, options, peers) in enumerate(c for c in PEER_CASES if c[0] != "wav"):
            out = tmp_path / ("out%d" % n)
            ok(["convert", "-q", "-r", "--to", fmt] + options + ["-o", out, root])
            written = sorted(p.relative_to(out).as_posix() for p in out.rglob("*")
                             if p.is_file() and not p.name.endswith(".json"))
            assert written == sorted(name + EXTENSION[fmt] for name, _, _ in files), (fmt, written)
            for name, rate, channels in files:
                path = out / (name + EXTENSION[fmt])
                arithmetic = options[options.index("--arithmetic") + 1] \
                    if "--arithmetic" in options and "either" not in options else None
                read = ["--rate", rate, "--channels", channels]
                read += ["--arithmetic", arithmetic] if arithmetic else []
                read += ["--from", fmt] if fmt == "ima-le" else []
                # the library decodes it to what was coded
                doc = tool_json(["compare", "--json"] + read + [source_of(root, name), path])
                assert doc["other"]["format"] == fmt and doc["other"]["channels"] == channels
                # a raw IMA stream of an odd count ends with a padding nibble
                padding = 1 if fmt in ("ima", "ima-le") else 0
                assert 0 <= doc["lengthDifferenceSamples"] <= padding, (fmt, name, doc)
                assert doc["snrDb"] is None or doc["snrDb"] > LEAST_SNR[fmt], (fmt, name, doc)
                info = tool_json(["info", "--json"] + read + [path])[0]
                if fmt not in ("adp", "wav"):
                    assert info["standardFormat"] == fmt and info["sampleRate"] == rate, info
                    assert info["samples"] == doc["other"]["samples"], info
                for peer, as_read in peers:
                    assert_peer_reads_as_library(path, fmt, rate, channels, peer, as_read,
                                                 doc["other"]["samples"])

    def test_a_wav_only_the_library_reads_is_coded_from_the_encoders_samples(self, tmp_path):
        # libsndfile reads no 4-bit PCM WAV (it took half the samples)
        (tmp_path / "w4.wav").write_bytes(wavgen.wav_bytes(1, 8000, 4, 1600, seed=6))
        ok(["convert", "-q", "--to", "ulaw-wav", "-o", tmp_path / "o", tmp_path / "w4.wav"])
        ok(["--to", "alaw", tmp_path / "w4.wav", tmp_path / "w4.al"])
        for coded in (tmp_path / "o" / "w4.wav", tmp_path / "w4.al"):
            doc = tool_json(["compare", "--json", tmp_path / "w4.wav", coded])
            assert doc["other"]["samples"] == 1600 and doc["lengthDifferenceSamples"] == 0, doc
            assert doc["snrDb"] > 25, doc

    def test_compare_r_json_names_each_sides_format(self, tree, tmp_path):
        root, _ = tree
        ref = tmp_path / "ref"
        shutil.copytree(root, ref)
        (ref / "w4.wav").write_bytes(wavgen.wav_bytes(1, 8000, 4, 1600, seed=6))
        (ref / "lost.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800))
        out = tmp_path / "out"
        ok(["convert", "-q", "--to", "ulaw", "-o", out, ref / "mono.wav"])
        ok(["convert", "-q", "--to", "ima-wav", "-o", out / "sub", ref / "sub" / "stereo.wav"])
        ok(["convert", "-q", "-o", out / "sub", ref / "sub" / "take.flac"])
        ok(["--to", "wav", ref / "w4.wav", out / "w4.wav"])
        (ref / "alone.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800))
        (out / "lost.adp").write_bytes(b"Audi" + bytes(4))  # cut: cannot be read
        result = run(["compare", "-r", "--json", ref, out])
        assert result.returncode == 1, result.stderr
        pairs = {os.path.relpath(f["reference"], ref): f for f in json.loads(result.stdout)["files"]}
        # each side named as a single compare and --to name it
        expected = {"mono.wav": ("wav", "ulaw"), "sub/stereo.wav": ("wav", "ima-wav"),
                    "sub/take.flac": ("FLAC PCM_24", "adp"), "w4.wav": ("wav", "wav")}
        for name, formats in expected.items():
            pair = pairs[name]
            assert (pair["referenceFormat"], pair["otherFormat"]) == formats, pair
            one = tool_json(["compare", "--json", pair["reference"], pair["other"]])
            assert (one["reference"]["format"], one["other"]["format"]) == formats, one
        # a side that could not be read, or is not there, has none
        assert (pairs["lost.wav"]["referenceFormat"], pairs["lost.wav"]["otherFormat"]) == \
            ("wav", None) and "error" in pairs["lost.wav"]
        assert (pairs["alone.wav"]["referenceFormat"], pairs["alone.wav"]["otherFormat"]) == \
            (None, None) and pairs["alone.wav"]["other"] is None

    def test_raw_ima_orders_are_the_same_codes(self, tree, tmp_path):
        root, _ = tree
        ok(["convert", "-q", "--to", "ima", "-o", tmp_path / "hi", root / "mono.wav"])
        ok(["convert", "-q", "--to", "dvi", "-o", tmp_path / "lo", root / "mono.wav"])
        high = (tmp_path / "hi" / "mono.ima").read_bytes()
        low = (tmp_path / "lo" / "mono.ima").read_bytes()
        assert len(high) == 4800 and low == bytes(((b & 15) << 4) | (b >> 4) for b in high)
        # read as the wrong order, it is noise
        wrong = tool_json(["compare", "--json", root / "mono.wav", tmp_path / "lo" / "mono.ima"])
        right = tool_json(["compare", "--json", "--from", "ima-le", root / "mono.wav",
                           tmp_path / "lo" / "mono.ima"])
        assert wrong["snrDb"] < 5 < 15 < right["snrDb"]

    def test_a_profile_prepares_before_coding(self, tree, tmp_path):
        root, files = tree
        ok(["convert", "-q", "-r", "--profile", "telephony", "--to", "ulaw-wav", "-o",
            tmp_path / "tel", root])
        for name, _, _ in files:
            # the one-file form's prepared WAV, coded on its own, is the same file
            prepared = tmp_path / (name.replace("/", "_") + ".prepared.wav")
            ok(["--profile", "telephony", source_of(root, name), prepared])
            ok(["--to", "ulaw-wav", prepared, tmp_path / "again.wav"])
            coded = tmp_path / "tel" / (name + ".wav")
            assert coded.read_bytes() == (tmp_path / "again.wav").read_bytes(), name
            info = tool_json(["info", "--json", coded])[0]
            assert (info["standardFormat"], info["sampleRate"], info["channels"]) == \
                ("ulaw-wav", 8000, 1)
        set_file = json.loads((tmp_path / "tel" / "nuvaudio-set.json").read_text())
        assert {p["output"]["format"]["name"] for p in set_file["prompts"]} == {"ulaw-wav"}


class TestBuild:
    LIST = "id,text,source\nhello,Hello,mono.wav\nstereo,Both,sub/stereo.wav\ntake,Take,sub/take.flac\n"

    def test_each_format_is_built_recorded_and_rebuilt_alike(self, tree, tmp_path):
        root, files = tree
        listing = root / "list.csv"
        listing.write_text(self.LIST)
        ids = {"hello": files[0], "stereo": files[1], "take": files[2]}
        for n, (fmt, options, peers) in enumerate(PEER_CASES + [("adp", [], [])]):
            out = tmp_path / ("set%d" % n)
            ok(["build", "-q", listing, "-o", out, "--to", fmt] + options)
            doc = json.loads((out / "nuvaudio-set.json").read_text())
            for record in doc["prompts"]:
                _, rate, channels = ids[record["name"]]
                path = out / (record["name"] + EXTENSION[fmt])
                assert record["ok"] and record["output"]["path"] == path.name, record
                recorded = record["output"]["format"]
                assert recorded["name"] == fmt, recorded
                if "--arithmetic" in options:
                    assert recorded["arithmetic"] == options[options.index("--arithmetic") + 1]
                frames = record["output"]["frames"]
                for peer, as_read in peers[:1]:
                    assert_peer_reads_as_library(path, fmt, rate, channels, peer, as_read, frames)
            before = {p.name: p.read_bytes() for p in out.iterdir() if p.is_file()}
            # an output whose time changed is known by its hash, in its format
            stamp = os.stat(out / path.name)
            os.utime(out / path.name, ns=(stamp.st_atime_ns, stamp.st_mtime_ns + 10**9))
            again = ok(["build", listing, "-o", out, "--to", fmt] + options)
            assert b"0 redone" in again.stderr, (fmt, again.stderr)
            assert {p.name: p.read_bytes() for p in out.iterdir() if p.is_file()} == before, fmt
        # a format's option is part of what a prompt is made from
        out = tmp_path / "set0"
        changed = ok(["build", listing, "-o", out, "--to", "ima-wav", "--encoder", "greedy"])
        assert b"3 redone" in changed.stderr, changed.stderr

    def test_a_set_of_another_format_is_no_bank(self, tree, tmp_path):
        root, _ = tree
        listing = root / "list.csv"
        listing.write_text(self.LIST)
        ok(["build", "-q", listing, "-o", tmp_path / "s", "--to", "alaw"])
        result = run(["bank", "-o", tmp_path / "b", tmp_path / "s"])
        assert result.returncode == 1 and b"a bank holds containers" in result.stderr
        assert not (tmp_path / "b.h").exists()
        # a list that sets a codec width beside another format is faulty
        listing.write_text("id,text,source,mode\nhello,Hello,mono.wav,1\n")
        result = run(["build", listing, "-o", tmp_path / "m", "--to", "ima"])
        assert result.returncode == 1 and b"list.csv:2:" in result.stderr, result.stderr


class TestNamesAndRefusals:
    def test_extensions(self, tmp_path):
        (tmp_path / "v.wav").write_bytes(wavgen.wav_bytes(1, 8000, 16, 800, seed=3))
        # (arguments, the output made, or None when refused with status 2)
        cases = [
            (["v.wav", "a.ul"], "a.ul"),
            (["v.wav", "b.ulaw"], "b.ulaw"),
            (["v.wav", "c.AL"], "c.AL"),
            (["--to", "mulaw", "v.wav", "d.ul"], "d.ul"),
            (["--to", "G711A", "v.wav", "e"], "e"),
            (["--to", "ms-adpcm", "v.wav", "f.wav"], "f.wav"),
            (["--to", "ulaw", "v.wav", "g.al"], None),
            (["--to", "ms-wav", "v.wav", "h.ima"], None),
            (["convert", "--to", "g711u", "-o", "conv", "v.wav"], "conv/v.ul"),
            (["convert", "--to", "ms-wav", "-o", "conv", "v.wav"], "conv/v.wav"),
            (["convert", "--to", "ima", "-o", "conv", "v.wav"], "conv/v.ima"),
            (["convert", "-o", "conv", "v.wav"], "conv/v.adp"),
        ]
        for args, made in cases:
            result = run(args, cwd=tmp_path)
            assert result.returncode == (0 if made else 2), (args, result.stderr)
            if made:
                assert (tmp_path / made).exists(), args
        assert tool_json(["info", "--json", tmp_path / "f.wav"])[0]["standardFormat"] == "ms-wav"
        assert (tmp_path / "a.ul").read_bytes() == (tmp_path / "b.ulaw").read_bytes() == \
            (tmp_path / "conv" / "v.ul").read_bytes()
        # in place, a WAV form would overwrite its input: refused, input kept
        source = (tmp_path / "v.wav").read_bytes()
        assert run(["convert", "--to", "ulaw-wav", tmp_path / "v.wav"]).returncode == 1
        assert (tmp_path / "v.wav").read_bytes() == source

    def test_unknown_formats_and_options_that_do_not_apply(self, tmp_path):
        (tmp_path / "v.wav").write_bytes(wavgen.wav_bytes(2, 8000, 16, 800, seed=4))
        (tmp_path / "list.csv").write_text("id,text,source\nhello,Hello,v.wav\n")
        # (arguments, exit status, words of the message)
        cases = [
            (["convert", "--to", "g722", "v.wav"], 2, "none of adp|wav|ima-wav|ms-wav"),
            (["info", "--from", "mp3", "v.wav"], 2, "--from: 'mp3'"),
            (["convert", "--to", "ulaw", "--block-size", "256", "v.wav"], 2,
             "--block-size applies to ima-wav, ms-wav, not ulaw"),
            (["convert", "--block-size", "256", "v.wav"], 2, "--block-size applies"),
            (["convert", "--to", "ima-wav", "--arithmetic", "floor", "v.wav"], 2,
             "none of product, shift-add, either for ima-wav"),
            (["convert", "--to", "ms-wav", "--arithmetic", "shift-add", "v.wav"], 2,
             "none of either, floor, truncate"),
            (["--to", "ima-wav", "--samples-per-block", "512", "v.wav", "x.wav"], 2, "505 or 513"),
            (["--to", "ima-wav", "--block-size", "256", "--samples-per-block", "505", "v.wav",
              "x.wav"], 2, "give one"),
            (["convert", "--to", "alaw", "--encoder", "greedy", "v.wav"], 2, "--encoder applies"),
            (["convert", "--to", "ulaw", "--mode", "1", "v.wav"], 2, "--to ulaw has none"),
            (["convert", "--to", "ima", "--target-snr", "20", "v.wav"], 2, "ima has none"),
            (["convert", "--to", "ulaw-wav", "--dll-compatible", "v.wav"], 2, "--dll-compatible"),
            (["convert", "--to", "ima-wav", "--review", "r.html", "-o", "o", "v.wav"], 2,
             "--review plays"),
            (["build", "list.csv", "-o", "set", "--to", "ulaw", "--bank", "b"], 2, "--bank holds"),
            # a block the file's two channels cannot hold fails that file
            (["convert", "--to", "ima-wav", "--block-size", "260", "-o", "o2", "v.wav"], 1,
             "a 2-channel IMA block is 8 bytes and a multiple of 8 more"),
        ]
        for args, status, words in cases:
            result = run(args, cwd=tmp_path)
            assert result.returncode == status, (args, result.stderr)
            assert words.encode() in result.stderr, (args, result.stderr)
        assert not (tmp_path / "v.ul").exists() and not (tmp_path / "x.wav").exists()
        assert not (tmp_path / "o2" / "v.wav").exists()
        # standard input is read as it comes: nothing to code as a whole
        with open(tmp_path / "v.wav", "rb") as stdin:
            result = run(["convert", "--to", "ulaw", "-"], cwd=tmp_path, stdin=stdin)
        assert result.returncode == 1 and b"cannot be coded as ulaw" in result.stderr
        assert result.stdout == b""

    def test_help_lists_the_formats_from_the_table(self):
        text = ok(["help", "formats"]).stdout.decode()
        for fmt, ext in EXTENSION.items():
            assert any(line.split()[:2] == [fmt, ext] for line in text.splitlines()), fmt
        for alias in ("mulaw", "g711u", "g711a", "ms-adpcm", "dvi"):
            assert alias in text
        assert "|".join(EXTENSION) in ok(["convert", "--help"]).stdout.decode()


CODED_WAV = ["ima-wav", "ms-wav", "ulaw-wav", "alaw-wav"]


class TestStandardInput:
    """The coded WAV forms through a pipe (never a regular file on standard
    input): the bytes the file form writes, read only as far as the data."""

    @pytest.fixture
    def coded(self, tmp_path):
        # an odd frame count: IMA and MS blocks end in padding past "fact"
        source = tmp_path / "in.wav"
        source.write_bytes(wavgen.wav_bytes(2, 11025, 16, 3001, seed=4))
        files = {}
        for fmt in CODED_WAV:
            files[fmt] = tmp_path / (fmt + ".wav")
            ok(["--to", fmt, source, files[fmt]])
        return files

    def test_each_form_reads_from_a_pipe_as_from_its_file(self, coded, tmp_path):
        for fmt, path in coded.items():
            ok([path, tmp_path / "file.adp"])
            from_file = (tmp_path / "file.adp").read_bytes()
            # the library's decoding, to the frame count "fact" states
            doc = tool_json(["compare", "--json", path, tmp_path / "file.adp"])
            assert doc["reference"]["samples"] == 3001, (fmt, doc)
            assert doc["lengthDifferenceSamples"] == 0 and doc["snrDb"] > 10, (fmt, doc)
            data = path.read_bytes()
            ok(["-", tmp_path / "pipe.adp"], input=data)
            assert (tmp_path / "pipe.adp").read_bytes() == from_file, fmt
            assert ok(["-", "-"], input=data).stdout == from_file, fmt
            assert ok(["convert", "-q", "-"], input=data).stdout == from_file, fmt

    def test_a_stream_is_read_only_as_far_as_its_data(self, coded, tmp_path):
        # two files one after the other on one pipe, each conversion its own
        both = coded["ima-wav"].read_bytes() + coded["alaw-wav"].read_bytes()
        subprocess.run(["sh", "-c", '"$0" - a.adp && "$0" - b.adp', TOOL], cwd=tmp_path,
                       input=both, check=True, timeout=60)
        for name, fmt in (("a.adp", "ima-wav"), ("b.adp", "alaw-wav")):
            ok([coded[fmt], tmp_path / "one.adp"])
            assert (tmp_path / name).read_bytes() == (tmp_path / "one.adp").read_bytes(), fmt

    def test_what_a_pipe_cannot_give_is_refused_with_the_reason(self, coded, tmp_path):
        data = bytearray(coded["ima-wav"].read_bytes())
        # --dll-compatible refuses what NuvAudio.dll refuses
        result = run(["--dll-compatible", "-", tmp_path / "x.adp"], input=bytes(data))
        assert result.returncode == 1 and b"format tag is 0x0011" in result.stderr
        # a block header's step index past 88, in the second block
        block = int.from_bytes(data[32:34], "little")
        start = data.index(b"data") + 8
        data[start + block + 2] = 100
        result = run(["-", tmp_path / "x.adp"], input=bytes(data))
        assert result.returncode == 1, result.stderr
        assert b"Invalid input file format" in result.stderr and b"step index" in result.stderr
        assert not (tmp_path / "x.adp").exists()
        # a header cut short
        result = run(["-", tmp_path / "x.adp"], input=bytes(data[:50]))
        assert result.returncode == 1 and not (tmp_path / "x.adp").exists()
