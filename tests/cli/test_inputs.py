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
