"""Drives the built nuvaudio tool as a user would: real files in a temporary
folder, exit status, standard error, outputs, --json parsed, pipes, and the
progress display under a pseudo-terminal (pexpect) and through a pipe.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio python3 -m pytest tests/cli/test_cli.py
"""

import errno
import json
import math
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavgen  # noqa: E402

TOOL = os.path.abspath(os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio"))

# The folder of every kind the converter accepts: name -> (channels, rate, bits, frames).
GOOD_WAVS = {
    "m16_8k.wav": (1, 8000, 16, 800),
    "s16_44k.wav": (2, 44100, 16, 4410),
    "m8_11k.wav": (1, 11025, 8, 1102),
    "s8_22k.wav": (2, 22050, 8, 2206),
    "m4_8k.wav": (1, 8000, 4, 800),
    "s4_16k.wav": (2, 16000, 4, 1600),
    "m16_96k.wav": (1, 96000, 16, 9600),
}

# Accepted WAV files laid out in the less common ways.
ODD_WAVS = {
    # no RIFF header, the file begins with "WAVE"
    "bare.wav": wavgen.wav_bytes(1, 8000, 16, 400, seed=3, riff=False),
    # fmt of 18 bytes, LIST and an odd-sized chunk before "data"
    "chunky.wav": wavgen.wav_bytes(2, 22050, 16, 500, seed=4, fmt_extra=b"\x00\x00",
                                   before_data=(wavgen.chunk(b"LIST", b"INFOxxxx"),
                                                wavgen.chunk(b"junk", b"abc"))),
}

# Files the converter rejects: name -> (bytes, reasonCode that info reports).
BROKEN = {
    "empty.wav": (b"", "short-tag"),
    "three.wav": (b"RIF", "short-tag"),
    "text.wav": (b"hello, world\n", "unknown-tag"),
    "rifx.wav": (b"RIFX" + wavgen.wav_bytes()[4:], "unknown-tag"),
    "avi.wav": (b"RIFF\x10\x00\x00\x00AVI LIST\x00\x00\x00\x00", "not-wave"),
    "riffcut.wav": (b"RIFF\x00\x00", "riff-truncated"),
    "float.wav": (wavgen.wav_bytes(format_tag=3, payload=b"\x00" * 64), "fmt-float"),
    "extensible.wav": (wavgen.wav_bytes(format_tag=0xFFFE, payload=b"\x00" * 64), "fmt-extensible"),
    "24bit.wav": (wavgen.wav_bytes(bits=24, payload=b"\x00" * 60), "fmt-bits"),
    "3ch.wav": (wavgen.wav_bytes(channels=3, payload=b"\x00" * 60), "fmt-channels"),
    "fmtcut.wav": (b"RIFF\x00\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", "fmt-truncated"),
    "nodata.wav": (b"RIFF\x00\x00\x00\x00WAVE" + wavgen.chunk(b"fmt ", wavgen.fmt_body(1, 8000, 16)),
                   "no-data-chunk"),
    "data0.wav": (wavgen.wav_bytes(payload=b""), "data-empty"),
    "datafirst.wav": (b"RIFF\x00\x00\x00\x00WAVE" + wavgen.chunk(b"data", b"\x00" * 8)
                      + wavgen.chunk(b"fmt ", wavgen.fmt_body(1, 8000, 16)), "data-before-fmt"),
    "placeholder.adp": (b"Audi" + b"\x00" * 12, "container-format-code"),
    "swapped.adp": (wavgen.container_bytes(format_code=0x0180), "container-format-code"),
    "width3.adp": (wavgen.container_bytes(bit_width=3), "container-bit-width"),
    "chan0.adp": (wavgen.container_bytes(channels=0), "container-channels"),
    "hdrcut.adp": (b"Audi\x80\x01\x01\x04\x1f", "container-truncated"),
}


def run(args, cwd=None, timeout=60, **kwargs):
    return subprocess.run([TOOL] + list(args), cwd=cwd, capture_output=True, timeout=timeout,
                          **kwargs)


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_folder(root):
    """The generated folder: every good kind, the odd layouts and the broken."""
    for i, (name, (ch, rate, bits, frames)) in enumerate(GOOD_WAVS.items()):
        write(os.path.join(root, name), wavgen.wav_bytes(ch, rate, bits, frames, seed=10 + i))
    for name, data in ODD_WAVS.items():
        write(os.path.join(root, name), data)
    for name, (data, _) in BROKEN.items():
        write(os.path.join(root, name), data)


def leftovers(folder):
    """Temporary outputs the batch should never leave behind."""
    return [n for n in os.listdir(folder) if n.endswith(".part")]


def open_fifo_writer(test, path):
    """The write end of FIFO `path`, once the tool has opened it for reading
    (until then opening it without blocking fails with ENXIO)."""
    deadline = time.time() + 30
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            test.assertEqual(e.errno, errno.ENXIO)
            test.assertLess(time.time(), deadline, "the tool never opened " + path)
            time.sleep(0.01)
    os.set_blocking(fd, True)
    return fd


class ToolTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def info_json(self, *files):
        result = run(["info", "--json", *files], cwd=self.dir)
        self.assertEqual(result.stderr, b"")
        return result.returncode, json.loads(result.stdout)


class OneFileForm(ToolTest):
    def test_success_prints_nothing_and_round_trips(self):
        write(self.path("in.wav"), wavgen.wav_bytes(2, 22050, 16, 2000))
        for args in (["in.wav", "out.adp"], ["out.adp", "back.wav"]):
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""), args)
        self.assertEqual(read(self.path("out.adp"))[:4], b"Audi")
        channels, rate, bits, samples = wavgen.read_wav_samples(read(self.path("back.wav")))
        self.assertEqual((channels, rate, bits, len(samples)), (2, 22050, 16, 4000))

    def test_failure_prints_the_system_message_then_why(self):
        write(self.path("bad.wav"), b"not audio")
        cases = [
            (["missing.wav", "o.adp"], b"Error: Cannot open input file\n\nmissing.wav\n"
                                       b"nuvaudio: missing.wav: No such file or directory\n"),
            (["bad.wav", "o.adp"], b"Error: Invalid input file format\n"
                                   b'nuvaudio: bad.wav: file begins with neither "Audi", "RIFF" nor "WAVE"\n'),
            (["bad.wav", "nodir/o.adp"], b"Error: Cannot create output file\n\nnodir/o.adp\n"
                                         b"nuvaudio: nodir/o.adp: No such file or directory\n"),
        ]
        for args, stderr in cases:
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (1, b"", stderr), args)

    def test_file_names_that_look_like_options_or_commands(self):
        wav = wavgen.wav_bytes()
        write(self.path("-x.wav"), wav)
        write(self.path("info"), wav)
        self.assertEqual(run(["--", "-x.wav", "a.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(run(["./info", "b.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("a.adp")), read(self.path("b.adp")))

    def test_help_and_version(self):
        for args in (["--help"], ["-h"], ["help"]):
            result = run(args)
            self.assertEqual(result.returncode, 0, args)
            self.assertTrue(result.stdout.startswith(b"Usage: nuvaudio [OPTION]... INPUT OUTPUT"), args)
            for command in (b"convert", b"info", b"compare"):
                self.assertIn(command, result.stdout)
        result = run(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^nuvaudio \d+\.\d+\.\d+\n$")
        for command in ("convert", "info", "compare"):
            for args in ([command, "--help"], [command, "-h"], ["help", command]):
                result = run(args)
                self.assertEqual(result.returncode, 0, args)
                self.assertTrue(result.stdout.startswith(b"Usage: nuvaudio " + command.encode()), args)

    def test_usage_errors_name_the_problem(self):
        cases = [
            ([], "expected INPUT OUTPUT"),
            (["a.wav"], "OUTPUT missing"),
            (["a.wav", "b", "c"], "expected INPUT OUTPUT"),
            (["--bogus"], "unknown option '--bogus'"),
            (["-x", "out.adp"], "unknown option '-x'"),
            (["help", "bogus"], "unknown command 'bogus'"),
            (["convert"], "no FILE given"),
            (["convert", "--bogus", "a.wav"], "unknown option '--bogus'"),
            (["convert", "-x", "a.wav"], "unknown option '-x'"),
            (["convert", "-", "-"], "standard input ('-') can be given only once"),
            (["convert", "a.wav", "--jobs"], "'--jobs' needs a value"),
            (["convert", "--help=yes"], "'--help' takes no value"),
            (["info"], "no FILE given"),
            (["info", "--jsn", "a.wav"], "unknown option '--jsn'"),
            (["compare", "a.wav"], "expected REFERENCE.wav and OTHER.wav"),
            (["compare", "a.wav", "b.wav", "c.wav"], "expected REFERENCE.wav and OTHER.wav"),
        ] + [(["convert", "--jobs", bad, "a.wav"], "invalid number of jobs '%s'" % bad)
             for bad in ("0", "-1", "x", "1.5", "", "4x", "99999")]
        for args, needle in cases:
            result = run(args, cwd=self.dir)
            self.assertEqual(result.returncode, 2, args)
            self.assertEqual(result.stdout, b"", args)
            self.assertIn(needle, result.stderr.decode(), args)
            self.assertIn("--help", result.stderr.decode(), args)
        self.assertEqual(os.listdir(self.dir), [])


class Convert(ToolTest):
    def test_folder_of_every_kind(self):
        src = self.path("src")
        make_folder(src)
        inputs = sorted(os.listdir(src))
        result = run(["convert", "--dll-compatible", "--jobs", "4", "--output-dir", "out"] +
                     [os.path.join("src", n) for n in inputs], cwd=self.dir)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 1, err)
        self.assertEqual(result.stdout, b"")

        good = list(GOOD_WAVS) + list(ODD_WAVS)
        expected = sorted(n[:-4] + ".adp" for n in good)
        self.assertEqual(sorted(os.listdir(self.path("out"))), expected)
        self.assertIn("converted %d of %d files" % (len(good), len(inputs)), err)
        self.assertIn("%d files not converted:" % len(BROKEN), err)
        for name in BROKEN:
            # the library's own message, with the test the header failed
            self.assertRegex(err, r"\n  src/%s: Invalid input file format \(.+\)\n" % re.escape(name))
        # unchanged inputs
        for name in GOOD_WAVS:
            ch, rate, bits, frames = GOOD_WAVS[name]
            self.assertEqual(read(os.path.join(src, name)),
                             wavgen.wav_bytes(ch, rate, bits, frames, seed=10 + list(GOOD_WAVS).index(name)))

        # The outputs are containers of the right shape...
        rc, infos = self.info_json(*[os.path.join("out", n) for n in expected])
        self.assertEqual(rc, 0)
        by_name = {os.path.basename(i["file"]): i for i in infos}
        for name, (ch, rate, bits, frames) in GOOD_WAVS.items():
            info = by_name[name[:-4] + ".adp"]
            self.assertEqual((info["kind"], info["formatCode"], info["codecMode"], info["bitWidth"]),
                             ("container", 0x8001, 0, 4), name)
            self.assertEqual((info["channels"], info["sampleRate"]), (ch, rate % 65536), name)
            self.assertAlmostEqual(info["durationSeconds"] * (rate % 65536), frames, delta=1)

        # ...and decode back, through the same batch, to the audio they came from.
        result = run(["convert", "-o", "back"] + [os.path.join("out", n) for n in expected],
                     cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        for name in good:
            compare = run(["compare", "--json", os.path.join("src", name), os.path.join("back", name)],
                          cwd=self.dir)
            self.assertEqual(compare.returncode, 0, compare.stderr)
            figures = json.loads(compare.stdout)
            self.assertEqual(figures["lengthDifferenceSamples"], 0, name)
            self.assertGreater(figures["snrDb"], 12, name)
            # the container keeps the rate modulo 65536, so 96 kHz comes back as 30464 Hz
            rate = (GOOD_WAVS.get(name) or (0, 0))[1]
            self.assertEqual(figures["sampleRatesDiffer"], rate > 65535, name)

    def test_outputs_beside_inputs_and_their_names(self):
        wav = wavgen.wav_bytes()
        write(self.path("a.b.wav"), wav)
        write(self.path("noext"), wav)
        write(self.path("UPPER.WAV"), wav)
        write(self.path("sub", "c.wav"), wav)
        write(self.path("x.adp"), wavgen.container_bytes())
        write(self.path("y.bin"), wavgen.container_bytes())
        result = run(["convert", "a.b.wav", "noext", "UPPER.WAV", "sub/c.wav", "x.adp", "y.bin"],
                     cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        for name in ("a.b.adp", "noext.adp", "UPPER.adp", "sub/c.adp"):
            self.assertEqual(read(self.path(name))[:4], b"Audi", name)
        for name in ("x.wav", "y.wav"):
            self.assertEqual(read(self.path(name))[:4], b"RIFF", name)
        self.assertEqual(leftovers(self.dir), [])

    def test_never_overwrites_an_input(self):
        wav = wavgen.wav_bytes()
        container = wavgen.container_bytes()
        # a WAV file named like a container: its output is itself
        write(self.path("self.adp"), wav)
        # a pair whose outputs are each other
        write(self.path("pair.wav"), wav)
        write(self.path("pair.adp"), container)
        # outputs that are other inputs under other names
        write(self.path("src", "s.wav"), wav)
        write(self.path("src", "h.wav"), wav)
        write(self.path("src", "victim.wav"), wavgen.wav_bytes(seed=7))
        os.makedirs(self.path("out"))
        os.symlink(self.path("src", "victim.wav"), self.path("out", "s.adp"))
        os.link(self.path("src", "victim.wav"), self.path("out", "h.adp"))
        before = {p: read(self.path(p)) for p in ("self.adp", "pair.wav", "pair.adp", "src/victim.wav")}

        result = run(["convert", "self.adp", "pair.wav", "pair.adp"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        result2 = run(["convert", "-o", "out", "src/s.wav", "src/h.wav", "src/victim.wav"], cwd=self.dir)
        self.assertEqual(result2.returncode, 1)

        err = result.stderr.decode() + result2.stderr.decode()
        for name in ("self.adp", "pair.wav", "pair.adp", "src/s.wav", "src/h.wav"):
            self.assertRegex(err, r"\n  %s: refused: the output \S+ is an input\n" % re.escape(name))
        for path, data in before.items():
            self.assertEqual(read(self.path(path)), data, path)
        self.assertTrue(os.path.islink(self.path("out", "s.adp")))
        self.assertEqual(read(self.path("out", "victim.adp"))[:4], b"Audi")  # the one free output

    def test_refuses_to_write_one_output_twice(self):
        write(self.path("d1", "a.wav"), wavgen.wav_bytes(seed=1))
        write(self.path("d2", "a.wav"), wavgen.wav_bytes(seed=2))
        write(self.path("b.wav"), wavgen.wav_bytes(seed=3))
        result = run(["convert", "-o", "out", "d1/a.wav", "d2/a.wav", "b.wav", "./b.wav", "b.wav"],
                     cwd=self.dir)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, 1, err)
        self.assertIn("converted 2 of 5 files", err)
        self.assertIn("  d2/a.wav: refused: the output out/a.adp is already written from d1/a.wav\n", err)
        self.assertIn("  ./b.wav: refused: the output out/b.adp is already written from b.wav\n", err)
        # the first input wins: its output is what a one-file conversion gives
        self.assertEqual(run(["d1/a.wav", "ref.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("out", "a.adp")), read(self.path("ref.adp")))
        # beside their inputs, an output that does not exist yet, spelt two ways
        write(self.path("c.wav"), wavgen.wav_bytes(seed=4))
        write(self.path("c.WAV"), wavgen.wav_bytes(seed=5))
        result = run(["convert", "c.wav", "./c.WAV"], cwd=self.dir)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("  ./c.WAV: refused: the output ./c.adp is already written from c.wav\n",
                      result.stderr.decode())
        self.assertEqual(run(["c.wav", "ref-c.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("c.adp")), read(self.path("ref-c.adp")))

    def test_existing_output_is_replaced_only_by_a_finished_conversion(self):
        write(self.path("good.wav"), wavgen.wav_bytes())
        write(self.path("bad.wav"), b"RIFF....WAVEjunk")
        write(self.path("good.adp"), b"OLD")
        write(self.path("bad.adp"), b"KEEP")
        result = run(["convert", "good.wav", "bad.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(read(self.path("good.adp"))[:4], b"Audi")
        self.assertEqual(read(self.path("bad.adp")), b"KEEP")
        self.assertEqual(leftovers(self.dir), [])

    def test_output_that_cannot_be_created(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        os.makedirs(self.path("out", "a.adp"))  # a directory stands where the output goes
        result = run(["convert", "-o", "out", "a.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("  a.wav: Cannot create output file: out/a.adp (Is a directory)\n",
                      result.stderr.decode())
        self.assertEqual(leftovers(self.path("out")), [])

        # A folder where even root cannot create a file: the library's message
        # names the output the user asked for, not the temporary one.
        result = run(["convert", "-o", "/proc", "a.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"\n  a\.wav: Cannot create output file: /proc/a\.adp \(.+\)\n")

        write(self.path("file"), b"x")
        result = run(["convert", "-o", "file", "a.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot use output directory file", result.stderr.decode())

        result = run(["convert", "-o", "new/deeper", "a.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(self.path("new", "deeper", "a.adp"))[:4], b"Audi")

    def test_parallel_outputs_equal_serial_ones(self):
        names = []
        for i in range(48):
            ch, bits = (1 + i % 2), (16, 8, 4)[i % 3]
            name = "f%02d.wav" % i
            write(self.path("src", name), wavgen.wav_bytes(ch, 8000 + 1000 * i, bits, 300 + 37 * i, seed=i))
            names.append("src/" + name)
        for jobs, out in (("1", "serial"), ("8", "parallel")):
            result = run(["convert", "-j", jobs, "-o", out] + names, cwd=self.dir)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
        for name in names:
            base = os.path.basename(name)[:-4] + ".adp"
            self.assertEqual(read(self.path("serial", base)), read(self.path("parallel", base)), base)
        # and both equal the one-file form
        self.assertEqual(run([names[5], "one.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("one.adp")), read(self.path("parallel", "f05.adp")))

    def test_pipe_gives_one_plain_line_per_file(self):
        write(self.path("a.wav"), wavgen.wav_bytes(seed=1))
        write(self.path("b.wav"), b"junk")
        write(self.path("c.wav"), wavgen.wav_bytes(seed=2))
        result = run(["convert", "--jobs=2", "a.wav", "b.wav", "c.wav"], cwd=self.dir)
        err = result.stderr.decode()
        self.assertNotIn("\r", err)
        self.assertNotIn("\x1b", err)
        lines = err.splitlines()
        progress = [l for l in lines if l.startswith("[")]
        self.assertEqual([l[:5] for l in progress], ["[1/3]", "[2/3]", "[3/3]"])
        self.assertEqual(sorted(l[6:] for l in progress),
                         ["a.wav -> a.adp",
                          'b.wav: Invalid input file format (file begins with neither "Audi", "RIFF" nor "WAVE")',
                          "c.wav -> c.adp"])
        self.assertRegex(lines[3], r"^nuvaudio convert: converted 2 of 3 files, .* in \d+\.\d\d s")
        self.assertEqual(lines[4:], ["nuvaudio convert: 1 file not converted:",
                                     '  b.wav: Invalid input file format (file begins with neither '
                                     '"Audi", "RIFF" nor "WAVE")'])


def run_in_pty(args, cwd, columns):
    """Runs the tool on a pseudo-terminal of `columns` columns; returns
    (exit status, everything written to the terminal)."""
    env = dict(os.environ, TERM="xterm")
    env.pop("COLUMNS", None)
    child = pexpect.spawn(TOOL, list(args), cwd=cwd, env=env, dimensions=(24, columns),
                          timeout=60, encoding="utf-8", codec_errors="replace")
    child.expect(pexpect.EOF)
    output = child.before
    child.close()
    return child.exitstatus, output


class ProgressOnTerminal(ToolTest):
    def test_bar_fits_the_terminal_and_ends_in_a_summary(self):
        names = []
        for i in range(30):
            names.append("f%02d.wav" % i)
            write(self.path(names[-1]), wavgen.wav_bytes(1, 8000, 16, 4000, seed=i))
        write(self.path("bad.wav"), b"junk")
        for columns in (100, 50):
            rc, out = run_in_pty(["convert", "-j", "2", "-o", "out%d" % columns] + names + ["bad.wav"],
                                 self.dir, columns)
            self.assertEqual(rc, 1, out)
            self.assertIn("\r", out)
            # the pty turns "\n" into "\r\n"; every drawing of the bar must fit
            screens = [s.replace("\x1b[K", "") for s in re.split(r"[\r\n]", out)]
            bars = [s for s in screens if " files" in s and not s.startswith("nuvaudio")]
            self.assertTrue(bars, out)
            self.assertTrue(all(len(s) < columns for s in bars), [s for s in bars if len(s) >= columns])
            self.assertIn("31/31 files (1 failed)", bars[-1])
            if columns == 100:
                self.assertRegex(bars[-1], r"^\[=+\] 31/31 files \(1 failed\)  \S+ \S+/\S+ \S+  0:0\d  ")
            # no per-file lines on a terminal, but the summary and the failure
            self.assertNotRegex(out, r"\[\s*\d+/31\] ")
            self.assertIn("nuvaudio convert: converted 30 of 31 files", out)
            self.assertIn("  bad.wav: Invalid input file format", out)


    def test_bar_never_passes_its_total_nor_goes_back(self):
        # 96 kHz files warn as they finish, which redraws the bar at once
        names = []
        for i in range(8):
            names.append("f%d.wav" % i)
            rate = 96000 if i % 2 else 44100
            write(self.path(names[-1]), wavgen.wav_bytes(2, rate, 16, 150000, seed=i))
        units = {"B": 1, "KiB": 2 ** 10, "MiB": 2 ** 20, "GiB": 2 ** 30}
        for attempt in range(3):
            rc, out = run_in_pty(["convert", "-j", "3", "-o", "out%d" % attempt] + names,
                                 self.dir, 120)
            self.assertEqual(rc, 0, out)
            shown = [(float(a) * units[ua], float(b) * units[ub]) for a, ua, b, ub in
                     re.findall(r"files  ([\d.]+) (\w+)/([\d.]+) (\w+)", out)]
            self.assertTrue(shown, out)
            # figures are rounded to two or three digits: allow that much
            self.assertTrue(all(done <= total * 1.001 for done, total in shown), shown)
            self.assertTrue(all(b[0] >= a[0] * 0.95 for a, b in zip(shown, shown[1:])), shown)


class Interrupt(ToolTest):
    """Ctrl-C, made deterministic with a named pipe as one input: its
    conversion waits for the bytes this test writes into the pipe."""

    def start(self, names):
        os.mkfifo(self.path("slow.wav"))
        proc = subprocess.Popen([TOOL, "convert", "--jobs", "1"] + names, cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        fd = open_fifo_writer(self, self.path("slow.wav"))
        return proc, fd

    def read_until(self, proc, needle):
        seen = b""
        while needle not in seen:
            line = proc.stderr.readline()
            self.assertTrue(line, seen.decode())
            seen += line
        return seen

    def test_first_interrupt_finishes_running_files_and_lists_the_rest(self):
        write(self.path("a.wav"), wavgen.wav_bytes(seed=1))
        write(self.path("c.wav"), wavgen.wav_bytes(seed=2))
        write(self.path("d.wav"), wavgen.wav_bytes(seed=3))
        proc, fd = self.start(["a.wav", "slow.wav", "c.wav", "d.wav"])
        proc.send_signal(signal.SIGINT)
        seen = self.read_until(proc, b"interrupted; finishing 1 running conversion")
        slow = wavgen.wav_bytes(seed=4)
        os.write(fd, slow)
        os.close(fd)
        err = seen + proc.stderr.read()
        self.assertEqual(proc.wait(timeout=30), 130, err)
        err = err.decode()
        self.assertIn("converted 2 of 4 files", err)
        self.assertIn("  c.wav: not started (interrupted)\n  d.wav: not started (interrupted)\n", err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.adp", "a.wav", "c.wav", "d.wav",
                                                        "slow.adp", "slow.wav"])
        # the file that was running when Ctrl-C came is complete
        write(self.path("slow-copy.wav"), slow)
        self.assertEqual(run(["slow-copy.wav", "ref.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("slow.adp")), read(self.path("ref.adp")))

    def test_second_interrupt_stops_at_once_and_leaves_no_temporary(self):
        write(self.path("b.wav"), wavgen.wav_bytes())
        proc, fd = self.start(["slow.wav", "b.wav"])
        # a header that promises far more payload than ever arrives
        os.write(fd, wavgen.wav_bytes(payload=b"\x01\x02" * 100, data_size=10 ** 6))
        proc.send_signal(signal.SIGINT)
        seen = self.read_until(proc, b"interrupted; finishing 1 running conversion")
        proc.send_signal(signal.SIGINT)
        err = (seen + proc.stderr.read()).decode()
        self.assertEqual(proc.wait(timeout=30), 130, err)
        os.close(fd)
        self.assertIn("converted 0 of 2 files", err)
        self.assertIn("  slow.wav: stopped (interrupted); partial output removed\n", err)
        self.assertIn("  b.wav: not started (interrupted)\n", err)
        self.assertEqual(sorted(os.listdir(self.dir)), ["b.wav", "slow.wav"])

    def test_double_interrupt_at_any_moment_leaves_no_temporary(self):
        # Ctrl-C twice at random moments of a busy batch: whatever was
        # running, nothing but inputs and complete outputs may remain.
        names = []
        for i in range(24):
            names.append("f%02d.wav" % i)
            write(self.path("src", names[-1]), wavgen.wav_bytes(2, 44100, 16, 30000, seed=i))
        rng = random.Random(13)
        for attempt in range(12):
            out = self.path("out%d" % attempt)
            proc = subprocess.Popen([TOOL, "convert", "-j", "4", "-q", "-o", out] +
                                    [os.path.join("src", n) for n in names], cwd=self.dir,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.0, 0.15))
            proc.send_signal(signal.SIGINT)
            time.sleep(rng.uniform(0.0, 0.02))
            proc.send_signal(signal.SIGINT)
            # a Ctrl-C before the batch starts ends it by the signal itself
            self.assertIn(proc.wait(timeout=60), (0, 130, -signal.SIGINT))
            for name in os.listdir(out) if os.path.isdir(out) else []:
                self.assertRegex(name, r"^f\d\d\.adp$")
                self.assertEqual(run(["info", os.path.join(out, name)]).returncode, 0, name)
        self.assertEqual(sorted(os.listdir(self.path("src"))), names)


class Info(ToolTest):
    def test_every_kind_in_json(self):
        make_folder(self.dir)
        write(self.path("short.wav"), wavgen.wav_bytes(1, 8000, 16, payload=b"\x00" * 300,
                                                       data_size=1000))
        write(self.path("rate0.wav"), wavgen.wav_bytes(1, 0, 16, payload=b"\x00" * 10))
        write(self.path("ima.adp"), wavgen.container_bytes(b"\x11" * 1000, 2, 22050))
        write(self.path("two.adp"), wavgen.container_bytes(b"\x22" * 500, 1, 8000, 0x8000, 2))
        write(self.path("big.adp"), wavgen.container_bytes(b"", 1, 65535, 0x8001, 8, 2 ** 32 - 1))
        names = sorted(os.listdir(self.dir))
        rc, infos = self.info_json(*names)
        self.assertEqual(rc, 1)
        self.assertEqual([i["file"] for i in infos], names)
        by_name = {i["file"]: i for i in infos}

        for name, (ch, rate, bits, frames) in GOOD_WAVS.items():
            payload = frames * ch * bits // 8
            expected = {
                "file": name, "accepted": True, "kind": "wav", "format": "PCM",
                "bitsPerSample": bits, "channels": ch, "sampleRate": rate,
                "payloadBytes": payload, "payloadBytesInFile": payload,
                "durationSeconds": by_name[name]["durationSeconds"], "durationEstimated": False,
                "dllAccepts": True}
            if rate > 65535:
                expected.update(storedSampleRate=rate % 65536,
                                warning="%d Hz will be stored as %d Hz (the container keeps 16 bits "
                                        "of the rate)" % (rate, rate % 65536))
            self.assertEqual(by_name[name], expected)
            self.assertAlmostEqual(by_name[name]["durationSeconds"], frames / rate, places=6)
        for name in ODD_WAVS:
            self.assertTrue(by_name[name]["accepted"], name)
        self.assertEqual(by_name["chunky.wav"]["channels"], 2)

        short = by_name["short.wav"]
        self.assertEqual((short["payloadBytes"], short["payloadBytesInFile"]), (1000, 300))
        self.assertAlmostEqual(short["durationSeconds"], 150 / 8000)
        self.assertIsNone(by_name["rate0.wav"]["durationSeconds"])

        self.assertEqual(by_name["ima.adp"], {
            "file": "ima.adp", "accepted": True, "kind": "container", "formatCode": 0x8001,
            "codecMode": 0, "bitWidth": 4, "channels": 2, "sampleRate": 22050,
            "payloadBytes": 1000, "payloadBytesInFile": 1000,
            "durationSeconds": by_name["ima.adp"]["durationSeconds"], "durationEstimated": True,
            "dllAccepts": True})
        self.assertAlmostEqual(by_name["ima.adp"]["durationSeconds"], 1000 * 2 / 2 / 22050)
        two = by_name["two.adp"]
        self.assertEqual((two["formatCode"], two["codecMode"], two["bitWidth"]), (0x8000, 13, 2))
        self.assertAlmostEqual(two["durationSeconds"], 500 * 4 / 8000)
        big = by_name["big.adp"]
        self.assertEqual((big["payloadBytes"], big["payloadBytesInFile"], big["sampleRate"]),
                         (2 ** 32 - 1, 0, 65535))

        for name, (_, code) in BROKEN.items():
            info = by_name[name]
            self.assertFalse(info["accepted"], name)
            self.assertEqual(info["reasonCode"], code, name)
            self.assertTrue(info["reason"], name)
            self.assertEqual(info["kind"], "container" if name.endswith(".adp") else
                             ("unknown" if code in ("short-tag", "unknown-tag") else "wav"), name)

    def test_text_form(self):
        write(self.path("a.wav"), wavgen.wav_bytes(2, 44100, 8, 44100))
        write(self.path("b.adp"), wavgen.container_bytes(b"\x00" * 4000, 1, 8000))
        write(self.path("c.wav"), wavgen.wav_bytes(format_tag=3, payload=b"\x00" * 4))
        os.makedirs(self.path("dir.wav"))
        result = run(["info", "a.wav", "b.adp", "c.wav", "missing.wav", "dir.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode(), "\n".join([
            "a.wav",
            "  format:       PCM WAV",
            "  channels:     2",
            "  sample rate:  44100 Hz",
            "  bits:         8",
            "  payload:      88200 bytes",
            "  duration:     1.000 s",
            "",
            "b.adp",
            "  format:       ADPCM container",
            "  format code:  0x8001",
            "  codec mode:   0",
            "  bit width:    4",
            "  channels:     1",
            "  sample rate:  8000 Hz",
            "  payload:      4000 bytes",
            "  duration:     1.000 s (estimated)",
            "",
            "c.wav",
            "  format:       WAV",
            "  format tag:   0x0003",
            "  channels:     1",
            "  sample rate:  8000 Hz",
            "  bits:         16",
            "  rejected:     format tag is 0x0003 (IEEE float); accepted: 1 (PCM, integer samples)",
            "  to convert:   sox c.wav -b 16 -e signed-integer c-16bit.wav",
            "",
            "missing.wav",
            "  error:        cannot open file: No such file or directory",
            "",
            "dir.wav",
            "  error:        cannot open file: Is a directory",
            ""]))
        self.assertEqual(run(["info", "a.wav", "b.adp"], cwd=self.dir).returncode, 0)

    def test_json_file_names_are_escaped(self):
        name = b'we"ird\\ \n\t\xff\xc3\xa9.wav'
        write(os.path.join(self.dir.encode(), name), wavgen.wav_bytes())
        result = subprocess.run([TOOL, "info", "--json", name], cwd=self.dir, capture_output=True)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(json.loads(result.stdout)[0]["file"], 'we"ird\\ \n\t\ufffd\u00e9.wav')


class Compare(ToolTest):
    def samples_wav(self, name, channels, rate, samples):
        write(self.path(name), wavgen.wav_bytes(channels, rate, 16,
                                                payload=wavgen.pack_payload(samples, 16)))

    def compare(self, *files):
        result = run(["compare", "--json", *files], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_known_error_and_length(self):
        ref = wavgen.pcm_samples(1000, 2, 16000, seed=5)
        # other: every sample off by 100, one sample by 900, and 10 frames longer
        other = [s + 100 for s in ref] + [0] * 20
        other[333] = ref[333] - 900
        self.samples_wav("ref.wav", 2, 16000, ref)
        self.samples_wav("other.wav", 2, 16000, other)
        r = self.compare("ref.wav", "other.wav")
        error_power = 100 ** 2 * (len(ref) - 1) + 900 ** 2
        signal_power = sum(s * s for s in ref)
        self.assertEqual(r["comparedSamples"], 1000)
        self.assertEqual(r["peakError"], 900)
        self.assertAlmostEqual(r["rmsError"], math.sqrt(error_power / len(ref)), places=6)
        self.assertAlmostEqual(r["snrDb"], 10 * math.log10(signal_power / error_power), places=6)
        self.assertAlmostEqual(r["peakErrorDbfs"], 20 * math.log10(900 / 32768), places=6)
        self.assertEqual(r["lengthDifferenceSamples"], 10)
        self.assertAlmostEqual(r["lengthDifferenceSeconds"], 10 / 16000)
        self.assertFalse(r["identical"])
        # the other way round the length difference changes sign
        self.assertEqual(self.compare("other.wav", "ref.wav")["lengthDifferenceSamples"], -10)

    def test_identical_and_widened_references(self):
        ref8 = bytes(range(0, 256, 3))
        ref4 = bytes(range(0, 256, 7))
        write(self.path("r8.wav"), wavgen.wav_bytes(1, 8000, 8, payload=ref8))
        write(self.path("r4.wav"), wavgen.wav_bytes(1, 8000, 4, payload=ref4))
        self.samples_wav("w8.wav", 1, 8000, [(u - 128) * 256 for u in ref8])
        self.samples_wav("w4.wav", 1, 8000, [((b >> s) & 15) * 4096 - 32768
                                             for b in ref4 for s in (4, 0)])
        for ref, other in (("r8.wav", "w8.wav"), ("r4.wav", "w4.wav"), ("w8.wav", "w8.wav")):
            r = self.compare(ref, other)
            self.assertEqual((r["identical"], r["snrDb"], r["peakError"], r["rmsError"],
                              r["lengthDifferenceSamples"]), (True, None, 0, 0, 0), (ref, other))
        result = run(["compare", "r8.wav", "w8.wav"], cwd=self.dir)
        self.assertIn("SNR:         inf dB (identical)\n", result.stdout.decode())

    def test_text_form_of_a_round_trip(self):
        write(self.path("a.wav"), wavgen.wav_bytes(1, 8000, 16, 8000, seed=2))
        self.assertEqual(run(["a.wav", "a.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(run(["a.adp", "b.wav"], cwd=self.dir).returncode, 0)
        result = run(["compare", "a.wav", "b.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertRegex(out, r"^reference:   a\.wav \(16-bit, 1 channel, 8000 Hz, 8000 samples, 1\.000 s\)\n"
                              r"other:       b\.wav \(16-bit, 1 channel, 8000 Hz, 8000 samples, 1\.000 s\)\n"
                              r"SNR:         \d+\.\d\d dB\n"
                              r"peak error:  \d+ \(-\d+\.\d\d dBFS\)\n"
                              r"RMS error:   \d+\.\d\d \(-\d+\.\d\d dBFS\)\n"
                              r"length diff: \+0 samples \(\+0\.000 s\)\n$")

    def test_files_that_cannot_be_compared(self):
        write(self.path("mono.wav"), wavgen.wav_bytes(1))
        write(self.path("stereo.wav"), wavgen.wav_bytes(2))
        write(self.path("c.adp"), wavgen.container_bytes())
        write(self.path("bad.wav"), b"RIFF\x00\x00\x00\x00WAVE")
        # (channel counts that differ are matched now: TestReader in test_inputs.py)
        cases = [
            (["missing.wav", "mono.wav"], "cannot open missing.wav"),
            (["mono.wav", "bad.wav"], "bad.wav: not audio that nuvaudio reads: file ends "
                                      "before a complete \"data\" chunk header"),
        ]
        for args, needle in cases:
            result = run(["compare"] + args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout), (1, b""), args)
            self.assertIn(needle, result.stderr.decode(), args)


class Pipes(ToolTest):
    def test_dash_is_standard_input_and_output_with_the_file_bytes(self):
        wav = wavgen.wav_bytes(2, 22050, 16, 3000, seed=8)
        write(self.path("in.wav"), wav)
        self.assertEqual(run(["in.wav", "ref.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(run(["ref.adp", "ref.wav"], cwd=self.dir).returncode, 0)
        ref_adp, ref_wav = read(self.path("ref.adp")), read(self.path("ref.wav"))
        cases = [
            (["in.wav", "-"], None, ref_adp),
            (["-", "-"], wav, ref_adp),
            (["-", "-"], ref_adp, ref_wav),
            (["ref.adp", "-"], None, ref_wav),
            (["convert", "-"], wav, ref_adp),
        ]
        for args, stdin, expected in cases:
            result = run(args, cwd=self.dir, input=stdin if stdin is not None else b"")
            self.assertEqual(result.returncode, 0, (args, result.stderr))
            if args[0] != "convert":
                self.assertEqual(result.stderr, b"", args)
            self.assertEqual(result.stdout, expected, args)
        result = run(["-", "piped.adp"], cwd=self.dir, input=wav)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(self.path("piped.adp")), ref_adp)
        self.assertFalse(os.path.exists(self.path("-")))

    def test_endless_standard_input_is_read_as_far_as_its_header_goes(self):
        # a recorder's stream: the header, then bytes that never end; the
        # tool must stop at the declared length, not wait for the end
        wav = wavgen.wav_bytes(1, 8000, 16, 4000, seed=3)
        write(self.path("in.wav"), wav)
        self.assertEqual(run(["in.wav", "ref.adp"], cwd=self.dir).returncode, 0)
        for args in (["-", "out.adp"], ["-", "-"], ["info", "-"]):
            proc = subprocess.run("cat in.wav /dev/zero | %s %s" % (TOOL, " ".join(args)),
                                  shell=True, cwd=self.dir, capture_output=True, timeout=60)
            self.assertEqual(proc.returncode, 0, (args, proc.stderr))
            if args == ["-", "-"]:
                self.assertEqual(proc.stdout, read(self.path("ref.adp")))
            if args == ["info", "-"]:
                self.assertIn("payload:      8000 bytes", proc.stdout.decode())
        self.assertEqual(read(self.path("out.adp")), read(self.path("ref.adp")))
        result = subprocess.run([TOOL, "/dev/zero", "z.adp"], cwd=self.dir, capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Invalid input file format", result.stderr.decode())

    def test_device_output_into_a_pipe(self):
        write(self.path("in.wav"), wavgen.wav_bytes(seed=2))
        self.assertEqual(run(["in.wav", "ref.adp"], cwd=self.dir).returncode, 0)
        proc = subprocess.run("%s in.wav /dev/stdout | cat" % TOOL, shell=True, cwd=self.dir,
                              capture_output=True, timeout=60)
        self.assertEqual(proc.stdout, read(self.path("ref.adp")), proc.stderr)

    def test_batch_of_one_failure_on_standard_input(self):
        result = run(["convert", "-"], cwd=self.dir, input=b"junk")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn("(standard input): Invalid input file format", result.stderr.decode())


class Rejections(ToolTest):
    # name -> (bytes, reasonCode, words the one-file form's second line must hold)
    CASES = {
        "float.wav": (wavgen.wav_bytes(format_tag=3, bits=32, payload=b"\x00" * 64), "fmt-float",
                      ["0x0003 (IEEE float)", "sox float.wav -b 16 -e signed-integer float-16bit.wav"]),
        "ext-pcm.wav": (wavgen.extensible_wav_bytes(1), "fmt-extensible",
                        ["0xFFFE (WAVE_FORMAT_EXTENSIBLE) with sub-format 0x0001 (PCM)",
                         "sox ext-pcm.wav -b 16"]),
        "ext-float.wav": (wavgen.extensible_wav_bytes(3, bits=32), "fmt-float",
                          ["sub-format 0x0003 (IEEE float)"]),
        # as sox writes 24 bits or more than 2 channels: every field that fails
        # is named, and the fix also mixes down
        "ext-24-4ch.wav": (wavgen.extensible_wav_bytes(1, channels=4, bits=24), "fmt-extensible",
                           ["(PCM), and 24 bits per sample, and 4 channels; accepted",
                            "sox ext-24-4ch.wav -b 16 -e signed-integer -c 2 ext-24-4ch-16bit.wav"]),
        "24bit.wav": (wavgen.wav_bytes(bits=24, payload=b"\x00" * 60), "fmt-bits",
                      ["bits per sample is 24; accepted: 4, 8 or 16",
                       "sox 24bit.wav -b 16 -e signed-integer 24bit-16bit.wav"]),
        "3ch.wav": (wavgen.wav_bytes(channels=3, payload=b"\x00" * 60), "fmt-channels",
                    ["channel count is 3; accepted: 1 or 2", "-c 2"]),
        "width3.adp": (wavgen.container_bytes(bit_width=3), "container-bit-width", ["bit width"]),
        # headers no tool can read samples from: no fix is offered
        "0ch.wav": (wavgen.wav_bytes(channels=0, payload=b"\x00" * 60), "fmt-channels",
                    ["channel count is 0"]),
        "0bit.wav": (wavgen.wav_bytes(bits=0, payload=b"\x00" * 60), "fmt-bits",
                     ["bits per sample is 0"]),
    }
    UNFIXABLE = ("0ch.wav", "0bit.wav")

    def test_one_file_form_says_why_and_what_to_do(self):
        for name, (data, _, words) in self.CASES.items():
            write(self.path(name), data)
            # what libsndfile reads is converted otherwise: the DLL's refusal is kept here
            result = run(["--dll-compatible", name, "out.x"], cwd=self.dir)
            self.assertEqual(result.returncode, 1, name)
            lines = result.stderr.decode().splitlines()
            self.assertEqual(lines[0], "Error: Invalid input file format", name)
            self.assertEqual(len(lines), 2, lines)
            self.assertTrue(lines[1].startswith("nuvaudio: %s: " % name), lines)
            for word in words:
                self.assertIn(word, lines[1], name)
            self.assertEqual("to convert it: sox" in lines[1],
                             name.endswith(".wav") and name not in self.UNFIXABLE, lines)
            self.assertFalse(os.path.exists(self.path("out.x")) and read(self.path("out.x")), name)

    @unittest.skipUnless(shutil.which("sox"), "sox is not installed")
    def test_the_suggested_fix_makes_the_file_acceptable(self):
        # a name that begins with '-' must not reach sox as an option
        cases = dict(self.CASES, **{"-take.wav": self.CASES["24bit.wav"]})
        for name, (data, _, _) in cases.items():
            if not name.endswith(".wav") or name in self.UNFIXABLE:
                continue
            write(self.path(name), data)
            rc, infos = self.info_json("--", name)
            fix = infos[0]["fix"]
            done = subprocess.run(fix, shell=True, cwd=self.dir, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, (fix, done.stderr))
            fixed = fix.split()[-1]
            result = run([fixed, "fixed.adp"], cwd=self.dir)
            self.assertEqual((result.returncode, result.stderr), (0, b""), fix)

    def test_info_names_the_fix(self):
        for name, (data, code, _) in self.CASES.items():
            write(self.path(name), data)
        rc, infos = self.info_json(*self.CASES)
        self.assertEqual(rc, 1)
        by_name = {i["file"]: i for i in infos}
        for name, info in by_name.items():
            data, code, _ = self.CASES[name]
            self.assertFalse(info["accepted"])
            self.assertEqual(info["reasonCode"], code, info)
            self.assertEqual("fix" in info, name.endswith(".wav") and name not in self.UNFIXABLE, info)
        # the header fields that could be read, rejected or not
        fields = ("formatTag", "channels", "sampleRate", "bitsPerSample")
        self.assertEqual([by_name["24bit.wav"][f] for f in fields], [1, 1, 8000, 24])
        self.assertEqual([by_name["3ch.wav"][f] for f in fields], [1, 3, 8000, 16])
        self.assertEqual([by_name["ext-pcm.wav"][f] for f in fields] + [by_name["ext-pcm.wav"]["subFormat"]],
                         [0xFFFE, 2, 48000, 16, 1])
        self.assertEqual(by_name["width3.adp"]["bitWidth"], 3)


class RateWarning(ToolTest):
    def test_rates_the_container_cannot_hold_are_named(self):
        write(self.path("hi.wav"), wavgen.wav_bytes(1, 96000, 16, 960))
        write(self.path("ok.wav"), wavgen.wav_bytes(1, 65535, 16, 960))
        # one wording in both forms, kept by -q, and counted in the summary
        needle = "96000 Hz will be stored as 30464 Hz (the container keeps 16 bits of the rate)"
        for args in (["hi.wav", "hi.adp"], ["-q", "hi.wav", "hi-q.adp"]):
            one = run(args, cwd=self.dir)
            self.assertEqual((one.returncode, one.stderr.decode()),
                             (0, "nuvaudio: hi.wav: warning: %s\n" % needle), args)
        self.assertEqual(run(["ok.wav", "ok.adp"], cwd=self.dir).stderr, b"")
        batch = run(["convert", "-o", "out", "hi.wav", "ok.wav"], cwd=self.dir)
        self.assertEqual(batch.returncode, 0)
        self.assertIn("nuvaudio convert: hi.wav: warning: " + needle + "\n", batch.stderr.decode())
        self.assertIn("converted 2 of 2 files (1 with a warning)", batch.stderr.decode())
        self.assertNotIn("ok.wav: warning", batch.stderr.decode())
        quiet = run(["convert", "-q", "-o", "q", "hi.wav", "ok.wav"], cwd=self.dir)
        self.assertEqual(quiet.stderr.decode(), "nuvaudio convert: hi.wav: warning: %s\n" % needle)
        info = run(["info", "hi.wav"], cwd=self.dir).stdout.decode()
        self.assertIn("  warning:      " + needle + "\n", info)


class Folders(ToolTest):
    def make_tree(self):
        tree = {"prompts/digits/7.wav": 1, "prompts/silence/7.wav": 2, "prompts/top.wav": 3,
                "prompts/deep/er/x.WAV": 4}
        for rel, seed in tree.items():
            write(self.path(rel), wavgen.wav_bytes(seed=seed))
        write(self.path("prompts/notes.txt"), b"not audio")
        write(self.path("single.wav"), wavgen.wav_bytes(seed=5))
        return tree

    def test_recursive_keeps_paths_below_each_folder(self):
        tree = self.make_tree()
        result = run(["convert", "-r", "-o", "out", "prompts", "single.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        got = sorted(os.path.relpath(os.path.join(d, f), self.path("out"))
                     for d, _, files in os.walk(self.path("out")) for f in files)
        self.assertEqual(got, ["deep/er/x.adp", "digits/7.adp", "silence/7.adp", "single.adp",
                               "top.adp"])
        # each output is its own input's, not a neighbour's
        for rel in tree:
            self.assertEqual(run([rel, "one.adp"], cwd=self.dir).returncode, 0)
            out = os.path.splitext(os.path.relpath(rel, "prompts"))[0] + ".adp"
            self.assertEqual(read(self.path("out", out)), read(self.path("one.adp")), rel)
        # without -o the outputs go beside their inputs
        result = run(["convert", "-r", "prompts"], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertTrue(os.path.exists(self.path("prompts/deep/er/x.adp")))

    def test_folder_without_recursive_is_refused(self):
        self.make_tree()
        result = run(["convert", "prompts"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("prompts: refused: is a folder (use -r", result.stderr.decode())

    def test_no_clobber_and_quiet(self):
        self.make_tree()
        write(self.path("out/top.adp"), b"MINE")
        result = run(["convert", "-r", "-n", "-q", "-o", "out", "prompts"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(read(self.path("out/top.adp")), b"MINE")
        self.assertEqual(read(self.path("out/digits/7.adp"))[:4], b"Audi")
        again = run(["convert", "-r", "-n", "-o", "out", "prompts"], cwd=self.dir)
        self.assertEqual(again.returncode, 0)
        self.assertIn("converted 0 of 4 files", again.stderr.decode())
        self.assertIn("4 skipped (output exists)", again.stderr.decode())
        failing = run(["convert", "-q", "-o", "out2", "prompts/notes.txt"], cwd=self.dir)
        self.assertEqual(failing.returncode, 1)
        self.assertEqual(failing.stderr.decode().count("\n"), 1, failing.stderr)


def snapshot(root, skip=()):
    """Every file below `root` outside `skip`, by path: its bytes or its link."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            else:
                seen[path] = read(path) if os.path.isfile(path) else ("special", os.stat(path).st_ino)
    return seen


class Safety(ToolTest):
    def test_planted_symlink_in_the_output_folder(self):
        write(self.path("src/a.wav"), wavgen.wav_bytes(seed=1))
        write(self.path("victim"), b"the runner's file")
        os.makedirs(self.path("shared"))
        os.symlink(self.path("victim"), self.path("shared/a.adp"))
        for pid in range(1, 400):  # the old predictable temporary names, all planted
            os.symlink(self.path("victim"), self.path("shared/.a.adp.%d-0.part" % pid))
        before = snapshot(self.dir, skip=(self.path("shared"),))
        result = run(["convert", "-o", "shared", "src/a.wav"], cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(snapshot(self.dir, skip=(self.path("shared"),)), before)
        self.assertFalse(os.path.islink(self.path("shared/a.adp")))
        self.assertEqual(read(self.path("shared/a.adp"))[:4], b"Audi")

    def test_output_folder_swapped_for_a_symlink_during_the_batch(self):
        # The batch waits on a FIFO first; meanwhile out/ is moved away and
        # replaced by a symlink to a folder whose files bear the output names.
        names = ["f%02d.wav" % i for i in range(6)]
        for i, name in enumerate(names):
            write(self.path("src", name), wavgen.wav_bytes(seed=i))
            write(self.path("victims", name[:-4] + ".adp"), b"victim %d" % i)
        os.mkfifo(self.path("src", "a-slow.wav"))
        os.makedirs(self.path("out"))
        before = snapshot(self.dir, skip=(self.path("out"),))
        proc = subprocess.Popen([TOOL, "convert", "-j", "1", "-o", "out", "src/a-slow.wav"] +
                                ["src/" + n for n in names], cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        fd = open_fifo_writer(self, self.path("src", "a-slow.wav"))
        os.rename(self.path("out"), self.path("out.moved"))
        os.symlink(self.path("victims"), self.path("out"))
        os.write(fd, wavgen.wav_bytes(seed=9))
        os.close(fd)
        err = proc.stderr.read().decode()
        self.assertEqual(proc.wait(timeout=60), 0, err)
        proc.stderr.close()
        after = snapshot(self.dir, skip=(self.path("out.moved"),))
        del after[self.path("out")]
        self.assertEqual(after, before)
        self.assertEqual(sorted(os.listdir(self.path("out.moved"))),
                         sorted(["a-slow.adp"] + [n[:-4] + ".adp" for n in names]))

    def test_output_name_turned_into_an_input_during_the_batch_is_refused(self):
        # Checked again when the output is put in place, not only at planning.
        write(self.path("src/x.wav"), wavgen.wav_bytes(seed=1))
        os.mkfifo(self.path("src/a-slow.wav"))
        proc = subprocess.Popen([TOOL, "convert", "-j", "1", "-o", "out", "src/a-slow.wav",
                                 "src/x.wav"], cwd=self.dir, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        fd = open_fifo_writer(self, self.path("src/a-slow.wav"))
        os.symlink(self.path("src/x.wav"), self.path("out/x.adp"))
        before = read(self.path("src/x.wav"))
        os.write(fd, wavgen.wav_bytes(seed=2))
        os.close(fd)
        err = proc.stderr.read().decode()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=60), 1, err)
        self.assertIn("  src/x.wav: refused: the output out/x.adp is an input\n", err)
        self.assertEqual(read(self.path("src/x.wav")), before)
        self.assertTrue(os.path.islink(self.path("out/x.adp")))

    def test_fifo_with_a_writer_converts_and_counts_its_bytes(self):
        wav = wavgen.wav_bytes(seed=3)
        os.mkfifo(self.path("live.wav"))
        proc = subprocess.Popen([TOOL, "convert", "-o", "out", "live.wav"], cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        fd = open_fifo_writer(self, self.path("live.wav"))
        os.write(fd, wav)
        os.close(fd)
        err = proc.communicate(timeout=60)[1].decode()
        self.assertEqual(proc.returncode, 0, err)
        write(self.path("file.wav"), wav)
        self.assertEqual(run(["file.wav", "file.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("out", "live.adp")), read(self.path("file.adp")))
        self.assertIn("converted 1 of 1 file, %.1f KiB in" % (len(wav) / 1024), err)

    def test_fifo_without_writer_is_reported_not_waited_on(self):
        os.mkfifo(self.path("nobody.wav"))
        write(self.path("a.wav"), wavgen.wav_bytes())
        for args in (["info", "nobody.wav"], ["compare", "a.wav", "nobody.wav"],
                     ["convert", "nobody.wav", "a.wav"], ["nobody.wav", "x.adp"]):
            start = time.time()
            result = run(args, cwd=self.dir)
            self.assertLess(time.time() - start, 20, args)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("FIFO with no writer", (result.stdout + result.stderr).decode(), args)

    def test_names_are_escaped_in_text_output(self):
        # U+009B is CSI to a terminal, as ESC [ is
        name = "evil\nname\x1b[31m\u009b1m.wav"
        write(self.path(name), b"junk")
        shown = "evil\\nname\\x1b[31m\\xc2\\x9b1m.wav"
        # usage errors quote what was typed, which may be a name too
        for args, stream in ((["convert", name], "stderr"), (["info", name], "stdout"),
                             ([name, "o.adp"], "stderr"), (["-" + name, "o.adp"], "stderr"),
                             (["convert", "--jobs", name, "a.wav"], "stderr"),
                             (["help", name], "stderr"), ([name], "stderr")):
            result = run(args, cwd=self.dir)
            text = getattr(result, stream).decode()
            self.assertIn(shown, text, args)
            self.assertNotIn("\x1b", text, args)
            self.assertNotIn("\u009b", text, args)
            self.assertNotIn("\nname", text, args)

    def test_every_command_fails_when_its_output_cannot_be_written(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        for args in (["--help"], ["help", "convert"], ["convert", "--help"], ["--version"],
                     ["info", "a.wav"], ["info", "--json", "a.wav"], ["compare", "a.wav", "a.wav"],
                     ["a.wav", "-"], ["convert", "-"]):
            with open("/dev/full", "wb") as full, open(self.path("a.wav"), "rb") as stdin:
                result = subprocess.run([TOOL] + args, cwd=self.dir, stdin=stdin, stdout=full,
                                        stderr=subprocess.PIPE, timeout=60)
            self.assertNotEqual(result.returncode, 0, args)
            self.assertIn(b"No space left on device", result.stderr, args)


class ProgressEta(ToolTest):
    def test_bar_estimates_the_time_left(self):
        write(self.path("a.wav"), wavgen.wav_bytes(1, 8000, 16, 40000, seed=1))
        write(self.path("c.wav"), wavgen.wav_bytes(1, 8000, 16, 40000, seed=2))
        os.mkfifo(self.path("b.wav"))
        env = dict(os.environ, TERM="xterm")
        child = pexpect.spawn(TOOL, ["convert", "-j", "1", "-o", "out", "a.wav", "b.wav", "c.wav"],
                              cwd=self.dir, env=env, dimensions=(24, 120), timeout=30,
                              encoding="utf-8")
        # while b.wav waits, half the bytes are done and the estimate shows
        child.expect(r"1/3 files  \S+ \S+/\S+ \S+  0:\d\d  ETA 0:\d\d")
        with open(self.path("b.wav"), "wb") as fifo:
            fifo.write(wavgen.wav_bytes(seed=3))
        child.expect("converted 3 of 3 files")
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 0)


def as_unprivileged(args):
    """The command run as an ordinary user when the tests run as root, for
    whom permissions do not hold."""
    if os.geteuid() != 0:
        return args
    if not shutil.which("setpriv"):
        raise unittest.SkipTest("running as root and setpriv is missing")
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    if subprocess.run(nobody + ["test", "-x", TOOL]).returncode != 0:
        raise unittest.SkipTest("an unprivileged user cannot run %s" % TOOL)
    return nobody + args


def unshared(script, cwd, args=()):
    """`script` (with `args` as $0, $1, ...) in a private mount namespace as
    root (mounts made there are undone when it ends), or a skip where that
    is not allowed."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        raise unittest.SkipTest("needs root and unshare for a private mount namespace")
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        raise unittest.SkipTest("unshare -m is not allowed here: %s" % probe.stderr.decode())
    return subprocess.run(["unshare", "-m", "sh", "-c", script] + list(args), cwd=cwd,
                          capture_output=True, timeout=60)


def endless_wav_writer(path, declared):
    """Writes into FIFO `path` a WAV header declaring `declared` payload
    bytes, then payload for ever, until the reader goes away."""
    def feed():
        try:
            with open(path, "wb") as fifo:
                fifo.write(wavgen.wav_bytes(payload=b"", data_size=declared)[:44])
                block = b"\x10\x00\xf0\xff" * 16384
                while True:
                    fifo.write(block)
        except (BrokenPipeError, OSError):
            pass
    thread = threading.Thread(target=feed, daemon=True)
    thread.start()
    return thread


class OneFileOutput(ToolTest):
    """The one-file form writes a regular OUTPUT through a temporary that
    replaces it only once complete, and every failure says why."""

    OLD = b"the old output, which must survive"

    def assert_old_output_kept(self, name="out.adp"):
        self.assertEqual(read(self.path(name)), self.OLD)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".")], [])

    def test_failures_keep_the_old_output_and_say_why(self):
        write(self.path("good.wav"), wavgen.wav_bytes())
        write(self.path("bad24.wav"), wavgen.wav_bytes(bits=24, payload=b"\x00" * 60))
        write(self.path("text.wav"), b"not audio")
        os.symlink("good.wav", self.path("link.adp"))
        cases = [
            # args, the library's message, then the line saying why
            (["--dll-compatible", "bad24.wav", "out.adp"], "Error: Invalid input file format\n"
             "nuvaudio: bad24.wav: bits per sample is 24; accepted: 4, 8 or 16; to convert it: "
             "sox bad24.wav -b 16 -e signed-integer bad24-16bit.wav\n"),
            (["text.wav", "out.adp"], "Error: Invalid input file format\n"
             'nuvaudio: text.wav: file begins with neither "Audi", "RIFF" nor "WAVE"\n'),
            (["missing.wav", "out.adp"], "Error: Cannot open input file\n\nmissing.wav\n"
             "nuvaudio: missing.wav: No such file or directory\n"),
            (["good.wav", "/nonexistent/d/o.adp"],
             "Error: Cannot create output file\n\n/nonexistent/d/o.adp\n"
             "nuvaudio: /nonexistent/d/o.adp: No such file or directory\n"),
            (["good.wav", "link.adp"], "Error: Cannot create output file\n\nlink.adp\n"
             "nuvaudio: link.adp: the output is the input under another name\n"),
        ]
        for args, stderr in cases:
            write(self.path("out.adp"), self.OLD)
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                             (1, b"", stderr), args)
            self.assert_old_output_kept()
        self.assertEqual(read(self.path("good.wav")), wavgen.wav_bytes())

    def test_replaced_output_keeps_its_permissions(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        for mode in (0o600, 0o640, 0o664):
            write(self.path("out.adp"), self.OLD)
            os.chmod(self.path("out.adp"), mode)
            self.assertEqual(run(["a.wav", "out.adp"], cwd=self.dir).returncode, 0)
            self.assertEqual(os.stat(self.path("out.adp")).st_mode & 0o777, mode)
            self.assertEqual(read(self.path("out.adp"))[:4], b"Audi")

    def test_rejected_input_creates_no_output(self):
        write(self.path("bad24.wav"), wavgen.wav_bytes(bits=24, payload=b"\x00" * 60))
        self.assertEqual(run(["--dll-compatible", "bad24.wav", "new.adp"], cwd=self.dir).returncode, 1)
        self.assertEqual(sorted(os.listdir(self.dir)), ["bad24.wav"])

    def test_output_that_is_the_input_through_standard_output_is_refused(self):
        # ">>" onto the input, spelt "-" or "/dev/stdout": both refused, the
        # input untouched
        wav = wavgen.wav_bytes()
        for args in (["x.wav", "-"], ["x.wav", "/dev/stdout"], ["-", "-"], ["convert", "-"]):
            write(self.path("x.wav"), wav)
            with open(self.path("x.wav"), "ab") as same, open(self.path("x.wav"), "rb") as src:
                result = subprocess.run([TOOL] + args, cwd=self.dir, stdin=src, stdout=same,
                                        stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn(b"the output is the input under another name", result.stderr, args)
            self.assertEqual(read(self.path("x.wav")), wav, args)

    def test_dev_stdout_appends_like_dash(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        expected = run(["a.wav", "-"], cwd=self.dir).stdout
        for output in ("-", "/dev/stdout"):
            write(self.path("log"), b"kept")
            with open(self.path("log"), "ab") as log:
                self.assertEqual(subprocess.run([TOOL, "a.wav", output], cwd=self.dir, stdout=log,
                                                timeout=60).returncode, 0, output)
            self.assertEqual(read(self.path("log")), b"kept" + expected, output)

    def test_full_disk_keeps_the_old_output(self):
        write(self.path("big.wav"), wavgen.wav_bytes(2, 44100, 16, 200000))
        script = ("mount -t tmpfs -o size=128k none disk && printf '%s' > disk/out.adp && "
                  "%s big.wav disk/out.adp; echo status=$?; cat disk/out.adp; ls -a disk"
                  % (self.OLD.decode(), TOOL))
        os.makedirs(self.path("disk"))
        result = unshared(script, self.dir)
        out = result.stdout.decode()
        self.assertIn("status=1\n" + self.OLD.decode() + ".\n..\nout.adp\n", out)
        self.assertIn("No space left on device", result.stderr.decode())

    def test_signals_keep_the_old_output_and_leave_no_temporary(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            write(self.path("out.adp"), self.OLD)
            if os.path.exists(self.path("slow.wav")):
                os.unlink(self.path("slow.wav"))
            os.mkfifo(self.path("slow.wav"))
            proc = subprocess.Popen([TOOL, "slow.wav", "out.adp"], cwd=self.dir,
                                    stderr=subprocess.PIPE)
            self.addCleanup(lambda p=proc: p.poll() is None and p.kill())
            fd = open_fifo_writer(self, self.path("slow.wav"))
            os.write(fd, wavgen.wav_bytes(payload=b"\x01\x02" * 4000, data_size=10 ** 6))
            time.sleep(0.3)
            proc.send_signal(sig)
            self.assertEqual(proc.wait(timeout=30), -sig)
            proc.stderr.close()
            os.close(fd)
            self.assert_old_output_kept()

    def test_missing_codec_libraries_name_the_folder_searched(self):
        os.makedirs(self.path("alone", "bin"))
        shutil.copy(TOOL, self.path("alone", "bin", "nuvaudio"))
        write(self.path("a.wav"), wavgen.wav_bytes())
        result = subprocess.run([self.path("alone", "bin", "nuvaudio"), "a.wav", "a.adp"],
                                cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        stderr = result.stderr.decode()
        found = re.fullmatch(r"Error: Failed to load conversion libraries\.\n"
                             r"nuvaudio: a\.wav: the encoder library could not be loaded "
                             r"\(looked for libNuvAdpcmEnc\.so in (/.*)\)\n", stderr)
        self.assertIsNotNone(found, stderr)
        # the private folder of the library folder beside bin/
        folder = found.group(1)
        self.assertTrue(folder.startswith(self.path("alone", "lib")), folder)
        self.assertEqual(os.path.basename(folder), "nuvaudio")
        # a library that is there but cannot be loaded: the same folder named
        os.makedirs(folder)
        write(os.path.join(folder, "libNuvAdpcmEnc.so"), b"not a library")
        result = subprocess.run([self.path("alone", "bin", "nuvaudio"), "a.wav", "a.adp"],
                                cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("the encoder library could not be loaded (looked for libNuvAdpcmEnc.so in %s)\n"
                      % folder, result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.wav", "alone"])

    def test_fifo_output_with_no_reader_is_reported(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        os.mkfifo(self.path("nobody.adp"))
        result = run(["a.wav", "nobody.adp"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "Error: Cannot create output file\n\n"
                         "nobody.adp\nnuvaudio: nobody.adp: FIFO with no reader\n")


# Every kind of output the tool writes beyond the container: the standard
# formats (one-file form and tree), build's set, page and bank, the bank's two
# forms, the review page and the set file. Each row: its label, its command
# given OUT (where its outputs go, without an extension), the files that
# command writes, and the room (kB) a full disk leaves it: enough for a
# file to fail in its middle, none where the output is small (a build whose
# prompt fails records that in a set file that fits). The inputs: in.wav,
# conv/in.adp made from it, list.csv naming it.
OUTPUT_KINDS = [
    ("ima-wav", lambda o: ["--to", "ima-wav", "in.wav", o + ".wav"], lambda o: [o + ".wav"], 8),
    ("ms-wav", lambda o: ["--to", "ms-wav", "in.wav", o + ".wav"], lambda o: [o + ".wav"], 8),
    ("ulaw-wav", lambda o: ["--to", "ulaw-wav", "in.wav", o + ".wav"], lambda o: [o + ".wav"], 8),
    ("raw ima", lambda o: ["--to", "ima", "in.wav", o + ".ima"], lambda o: [o + ".ima"], 8),
    ("raw alaw", lambda o: ["--to", "alaw", "in.wav", o + ".al"], lambda o: [o + ".al"], 8),
    ("convert --to ms-wav", lambda o: ["convert", "-q", "--to", "ms-wav", "-o", o, "in.wav"],
     lambda o: [o + "/in.wav"], 8),
    ("convert --to ulaw", lambda o: ["convert", "-q", "--to", "ulaw", "-o", o, "in.wav"],
     lambda o: [o + "/in.ul"], 8),
    ("build", lambda o: ["build", "-q", "list.csv", "-o", o],
     lambda o: [o + "/p.adp", o + "/nuvaudio-set.json"], 0),
    ("build --to ima-wav", lambda o: ["build", "-q", "list.csv", "--to", "ima-wav", "-o", o],
     lambda o: [o + "/p.wav", o + "/nuvaudio-set.json"], 0),
    ("build --review", lambda o: ["build", "-q", "-f", "list.csv", "-o", "set", "--review",
                                  o + ".html"],
     lambda o: [o + ".html", o + ".files/p00000.js"], 8),
    ("build --bank", lambda o: ["build", "-q", "-f", "list.csv", "-o", "set", "--bank", o],
     lambda o: [o + ".h", o + ".c"], 8),
    ("bank", lambda o: ["bank", "-o", o, "in.wav"], lambda o: [o + ".h", o + ".c"], 8),
    ("bank --format bin", lambda o: ["bank", "--format", "bin", "-o", o, "in.wav"],
     lambda o: [o + ".bin", o + ".h"], 8),
    ("review", lambda o: ["review", "-o", o + ".html", "in.wav", "--against", "conv/in.adp"],
     lambda o: [o + ".html", o + ".files/p00000.js"], 8),
    ("set file", lambda o: ["convert", "-q", "--loudness", "-20", "--set-file", o + ".json",
                            "-o", "prepared", "in.wav"], lambda o: [o + ".json"], 0),
]


# The rows that write a review page, and the room (kB) where the second run's
# data file fits (beside the former one, which stays until the page is in
# place) and the page does not: a failure after the folders are swapped,
# which must put the former page's data folder back as it was.
PAGE_ROWS = {"build --review": 160, "review": 60}


class OutputFaults(ToolTest):
    """Each kind of OUTPUT_KINDS on a full disk, under SIGINT and SIGTERM
    and with the longest name the file system takes and one byte more: a
    failure says why, leaves no temporary or partial file, and what a
    former run wrote stays as it was."""

    def setUp(self):
        super().setUp()
        # two lengths, so that every output and its header differ
        self.inputs = [wavgen.wav_bytes(2, 22050, 16, n, seed=s)
                       for s, n in ((1, 22050), (2, 20000))]
        write(self.path("in.wav"), self.inputs[0])
        os.makedirs(self.path("conv"))
        self.assertEqual(run(["in.wav", "conv/in.adp"], cwd=self.dir).returncode, 0)
        write(self.path("list.csv"), b"id,text,source\np,hello,in.wav\n")

    def tree(self, folder):
        """Every file and folder below `folder`, with the files' bytes (a set
        file's times of the files it names left out: no two runs share them)."""
        found = {}
        for root, dirs, files in os.walk(self.path(folder)):
            for name in dirs:
                found[os.path.relpath(os.path.join(root, name), self.dir)] = None
            for name in files:
                found[os.path.relpath(os.path.join(root, name), self.dir)] = re.sub(
                    rb'"mtimeNs": \d+', b'"mtimeNs": 0', read(os.path.join(root, name)))
        return found

    def test_a_full_disk_keeps_what_a_former_run_wrote(self):
        # The first run has room; then the input changes, so that every
        # output would change, the disk fills but for the row's room, and
        # the second run must fail leaving the same files, byte for byte.
        snapshot = ("find disk -path disk/filler -prune -o -type f -exec sha256sum {} + "
                    "-o -type d -print | sort")
        write(self.path("in2.wav"), self.inputs[1])
        os.makedirs(self.path("disk"))
        for label, args, files, room in [row[:3] + (room,) for row in OUTPUT_KINDS
                                         for room in (row[3], PAGE_ROWS.get(row[0]))
                                         if room is not None]:
            with self.subTest(label, room=room):
                write(self.path("in.wav"), self.inputs[0])
                script = ('mount -t tmpfs -o size=4m none disk && mkdir disk/o && "$0" "$@" && %s '
                          '&& echo @ && cp in2.wav in.wav && '
                          'avail=$(df -k --output=avail disk | tail -1) && '
                          'dd if=/dev/zero of=disk/filler bs=1k count=$((avail - %d)) 2>/dev/null; '
                          'df -k --output=avail disk | tail -1; "$0" "$@"; echo $?; %s'
                          % (snapshot, room, snapshot))
                result = unshared(script, self.dir, [TOOL] + args("disk/o/out"))
                out, err = result.stdout.decode(), result.stderr.decode()
                before, _, rest = out.partition("@\n")
                left, status, after = (rest.split("\n", 2) + ["", ""])[:3]
                for name in files("disk/o/out"):
                    self.assertIn(" " + name + "\n", before, err)
                self.assertEqual(int(left), room, out)
                self.assertEqual(status, "1", err)
                self.assertIn("No space left on device", err)
                self.assertEqual(after, before, err)

    def tool_of(self, tracer):
        """The tool's pid under `tracer` (strace), once it runs."""
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as f:
                    children = f.read().split()
                if children:
                    return int(children[0])
            except OSError:
                pass
            time.sleep(0.005)
        self.fail("strace started no tool")

    def writing_into(self, pid, folder, write_call, directly=False):
        """True once a thread of `pid` stands in a write(2) to a file below
        `folder` (with `directly`, in `folder` itself; the tracer holds it
        there); False if it ends first."""
        folder = os.path.realpath(folder) + "/"
        while True:
            try:
                for tid in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                        fields = f.read().split()
                    if fields and fields[0] == str(write_call):
                        target = os.readlink("/proc/%d/fd/%d" % (pid, int(fields[1], 16)))
                        if target.startswith(folder) and not (
                                directly and "/" in target[len(folder):]):
                            return True
            except (OSError, ValueError, IndexError):
                if not os.path.exists("/proc/%d" % pid):
                    return False
            time.sleep(0.002)

    def test_a_signal_while_an_output_is_written_keeps_what_a_former_run_wrote(self):
        # strace holds every write(2) at its start for a while; the signal
        # comes while a thread stands in one into the output's folder. The
        # outputs are then the former run's, or (a batch finishes what runs
        # on a first signal, and a signal held while a file is put in place
        # comes after it) the complete ones of an uninterrupted run.
        write_call = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)
        if not shutil.which("strace") or write_call is None:
            raise unittest.SkipTest("needs strace on x86-64 or arm64")
        if subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"]).returncode != 0:
            raise unittest.SkipTest("strace cannot trace here")
        with open(TOOL, "rb") as tool:
            if b"__asan_init" in tool.read():
                # its runtime probes memory with a write(2) at every turn,
                # each of which the tracer would hold
                raise unittest.SkipTest("a sanitized build: left to the plain one")
        # A page's rows once more with the signal while the page itself is
        # written (a file right in the folder), after its data.
        rows = [row[:3] + (False,) for row in OUTPUT_KINDS] + [
            row[:3] + (True,) for row in OUTPUT_KINDS if row[0] in PAGE_ROWS]
        for label, args, files, at_page in rows:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(label, signal=sig, at_page=at_page):
                    shutil.rmtree(self.path("o"), ignore_errors=True)
                    os.makedirs(self.path("o"))
                    write(self.path("in.wav"), self.inputs[0])
                    self.assertEqual(run(args("o/out"), cwd=self.dir).returncode, 0)
                    old = self.tree("o")
                    write(self.path("in.wav"), self.inputs[1])
                    missed = []
                    while True:
                        tracer = subprocess.Popen(
                            ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
                             "-e", "inject=write:delay_enter=500000", TOOL] + args("o/out"),
                            cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                        self.addCleanup(tracer.stderr.close)
                        self.addCleanup(lambda p=tracer: p.poll() is None and p.kill())
                        pid = self.tool_of(tracer)
                        if self.writing_into(pid, self.path("o"), write_call, at_page):
                            break
                        # It ended before it was seen writing (once, on a
                        # loaded machine): again, over the former run's.
                        tracer.wait(timeout=60)
                        missed.append((tracer.returncode, tracer.stderr.read()))
                        self.assertLess(len(missed), 3, missed)
                        shutil.rmtree(self.path("o"))
                        os.makedirs(self.path("o"))
                        write(self.path("in.wav"), self.inputs[0])
                        self.assertEqual(run(args("o/out"), cwd=self.dir).returncode, 0)
                        self.assertEqual(self.tree("o"), old)
                        write(self.path("in.wav"), self.inputs[1])
                    os.kill(pid, sig)
                    status = tracer.wait(timeout=60)
                    after = self.tree("o")
                    self.assertEqual(run(args("o/out"), cwd=self.dir).returncode, 0)
                    new = self.tree("o")
                    self.assertNotEqual(old, new)
                    self.assertIn(status, (-sig, 128 + sig, 130))
                    self.assertIn(after, (old, new), sorted(set(after) ^ set(old)))

    def test_the_longest_name_is_written_and_one_byte_more_refused(self):
        name_max = os.pathconf(self.dir, "PC_NAME_MAX")
        for label, args, files, _ in OUTPUT_KINDS:
            # The row's longest file name component at the file system's
            # limit (a page's data folder is one byte longer than the page).
            longest = max(len(part) - 1 for f in files("o") for part in f.split("/")
                          if part.startswith("o"))
            for extra, status in ((0, 0), (1, 1)):
                with self.subTest(label, name=name_max + extra):
                    shutil.rmtree(self.path("n"), ignore_errors=True)
                    os.makedirs(self.path("n"))
                    base = "n/" + "x" * (name_max - longest + extra)
                    result = run(args(base), cwd=self.dir)
                    self.assertEqual(result.returncode, status, result.stderr)
                    if status == 0:
                        for f in files(base):
                            self.assertTrue(os.path.isfile(self.path(f)), f)
                    else:
                        self.assertIn(b"File name too long", result.stderr)
                        self.assertEqual(os.listdir(self.path("n")), [])

class Streams(ToolTest):
    """Inputs that are not regular files are streamed from where they
    stand, only as far as their header's length, without /proc."""

    DECLARED = 32 * 2 ** 20

    def test_fifo_with_an_endless_writer_needs_no_scratch(self):
        # TMPDIR that cannot be written: any scratch copy would fail
        env = dict(os.environ, TMPDIR=self.path("no-such-folder"))
        for args, output in ((["fifo.wav", "o.adp"], "o.adp"),
                             (["convert", "-q", "-o", "out", "fifo.wav"], "out/fifo.adp"),
                             (["info", "fifo.wav"], None)):
            os.mkfifo(self.path("fifo.wav"))
            writer = endless_wav_writer(self.path("fifo.wav"), self.DECLARED)
            # 32 MiB through the search: a sanitizer build on a loaded
            # machine needs minutes, not a hang's seconds.
            result = run(args, cwd=self.dir, env=env, timeout=240)
            writer.join(timeout=30)
            os.unlink(self.path("fifo.wav"))
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            if output:
                data = read(self.path(output))
                self.assertEqual(len(data), 16 + self.DECLARED // 4, args)
            else:
                self.assertIn(b"payload:      %d bytes" % self.DECLARED, result.stdout)

    def test_standard_input_is_read_from_its_offset_and_advanced(self):
        first, second = wavgen.wav_bytes(seed=1), wavgen.wav_bytes(2, 22050, 8, 900, seed=2)
        write(self.path("two.wav"), first + second)
        write(self.path("off.wav"), b"junk" + first)
        for name in ("first.wav", "second.wav"):
            write(self.path(name), first if name == "first.wav" else second)
            run([name, name[:-4] + "-ref.adp"], cwd=self.dir)
        script = ('{ "$T" - a.adp; "$T" - b.adp; } < two.wav && '
                  '{ dd bs=1 count=4 of=/dev/null 2>/dev/null; "$T" - c.adp; } < off.wav')
        for stdin in ("file", "pipe"):
            command = script if stdin == "file" else script.replace("< two.wav", "< <(cat two.wav)")
            result = subprocess.run(["bash", "-c", command], cwd=self.dir, capture_output=True,
                                    env=dict(os.environ, T=TOOL), timeout=60)
            self.assertEqual((result.returncode, result.stderr), (0, b""), stdin)
            self.assertEqual(read(self.path("a.adp")), read(self.path("first-ref.adp")), stdin)
            self.assertEqual(read(self.path("b.adp")), read(self.path("second-ref.adp")), stdin)
            self.assertEqual(read(self.path("c.adp")), read(self.path("first-ref.adp")), stdin)

    def test_sockets_on_both_ends(self):
        import socket
        wav = wavgen.wav_bytes(2, 16000, 16, 3000)
        write(self.path("a.wav"), wav)
        expected = run(["a.wav", "-"], cwd=self.dir).stdout
        for args in (["-", "-"], ["convert", "-"]):
            ours, theirs_in = socket.socketpair()
            theirs_out, result_end = socket.socketpair()
            proc = subprocess.Popen([TOOL] + args, stdin=theirs_in, stdout=theirs_out,
                                    stderr=subprocess.PIPE, cwd=self.dir)
            theirs_in.close()
            theirs_out.close()
            ours.sendall(wav)
            ours.shutdown(socket.SHUT_WR)
            got = b""
            while chunk := result_end.recv(65536):
                got += chunk
            self.assertEqual(proc.wait(timeout=60), 0, proc.stderr.read())
            proc.stderr.close()
            ours.close()
            result_end.close()
            self.assertEqual(got, expected, args)

    def test_nothing_needs_proc(self):
        # AddressSanitizer reads its options and runs its leak check through
        # /proc, so a sanitizer build cannot tell anything here.
        sanitizer = subprocess.run([TOOL, "--version"], capture_output=True,
                                   env=dict(os.environ, ASAN_OPTIONS="help=1"))
        if b"AddressSanitizer" in sanitizer.stderr:
            self.skipTest("AddressSanitizer itself needs /proc")
        write(self.path("a.wav"), wavgen.wav_bytes())
        expected = run(["a.wav", "-"], cwd=self.dir).stdout
        script = ('mount -t tmpfs none /proc && "%s" a.wav b.adp && "%s" convert -q -o out a.wav '
                  '&& cat a.wav | "%s" - - > c.adp && "%s" info a.wav > /dev/null'
                  % ((TOOL,) * 4))
        result = unshared(script, self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        for name in ("b.adp", "out/a.adp", "c.adp"):
            self.assertEqual(read(self.path(name)), expected, name)

    def test_output_names_come_from_the_content_for_every_input_kind(self):
        container = wavgen.container_bytes(payload=b"\x11" * 200)
        write(self.path("x.adp"), container)
        # a pipe holding a container gets a .wav name
        result = subprocess.run(["bash", "-c", '"$T" convert -q -o po <(cat x.adp); ls po'],
                                cwd=self.dir, capture_output=True, env=dict(os.environ, T=TOOL),
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout.decode(), r"^\d+\.wav\n$")
        # a FIFO named take.adp holding a container is not its own output
        os.mkfifo(self.path("take.adp"))
        proc = subprocess.Popen([TOOL, "convert", "take.adp"], cwd=self.dir,
                                stderr=subprocess.PIPE)
        fd = open_fifo_writer(self, self.path("take.adp"))
        os.write(fd, container)
        os.close(fd)
        err = proc.stderr.read().decode()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=60), 0, err)
        self.assertIn("take.adp -> take.wav", err)
        self.assertEqual(read(self.path("take.wav"))[:4], b"RIFF")


class CodecModes(ToolTest):
    # mode, bits, and the width --bits names it by
    MODES = [(13, 2), (0, 4), (5, 4), (1, 5), (2, 6), (3, 7), (4, 8)]

    def test_every_mode_through_both_forms(self):
        write(self.path("a.wav"), wavgen.wav_bytes(1, 8000, 16, 8000, seed=5))
        snr = {}
        for mode, bits in self.MODES:
            spellings = [["--mode", str(mode)], ["-m%d" % mode], ["--mode=%d" % mode]]
            if mode != 5:  # 4 bits names mode 0
                spellings.append(["--bits", str(bits)])
            outputs = []
            for i, option in enumerate(spellings):
                name = "m%d-%d.adp" % (mode, i)
                self.assertEqual(run(option + ["a.wav", name], cwd=self.dir).returncode, 0, option)
                outputs.append(read(self.path(name)))
            out = self.path("c%d" % mode)
            self.assertEqual(run(["convert", "-q", "-m", str(mode), "-o", out, "a.wav"],
                                 cwd=self.dir).returncode, 0)
            outputs.append(read(os.path.join(out, "a.adp")))
            self.assertEqual(len(set(outputs)), 1, mode)
            rc, (info,) = self.info_json("m%d-0.adp" % mode)
            self.assertEqual((info["codecMode"], info["bitWidth"]), (mode, bits))
            self.assertEqual(run(["m%d-0.adp" % mode, "back%d.wav" % mode], cwd=self.dir).returncode, 0)
            compared = json.loads(run(["compare", "--json", "a.wav", "back%d.wav" % mode],
                                      cwd=self.dir).stdout)
            self.assertEqual(compared["lengthDifferenceSamples"], 0, mode)
            snr[mode] = compared["snrDb"]
        # wider codes, better signal
        by_width = [snr[mode] for mode in (13, 0, 1, 2, 3, 4)]
        self.assertEqual(by_width, sorted(by_width), snr)
        # the default is mode 0
        self.assertEqual(run(["a.wav", "default.adp"], cwd=self.dir).returncode, 0)
        self.assertEqual(read(self.path("default.adp")), read(self.path("m0-0.adp")))

    def test_bad_modes_are_usage_errors(self):
        for args, needle in ((["--mode", "6", "a.wav", "o.adp"], "invalid codec mode '6'"),
                             (["--bits", "3", "a.wav", "o.adp"], "invalid bit width '3'"),
                             (["convert", "--bits", "16", "a.wav"], "invalid bit width '16'"),
                             (["convert", "-m", "x", "a.wav"], "invalid codec mode 'x'"),
                             (["-m", "1", "-b", "5", "a.wav", "o.adp"], "cannot both be given")):
            result = run(args, cwd=self.dir)
            self.assertEqual(result.returncode, 2, args)
            self.assertIn(needle, result.stderr.decode(), args)


class Conventions(ToolTest):
    """GNU-style options in both forms."""

    def test_spellings_that_mean_the_same(self):
        write(self.path("src", "a.wav"), wavgen.wav_bytes(seed=1))
        write(self.path("src", "sub", "b.wav"), wavgen.wav_bytes(seed=2))
        write(self.path("-dash.wav"), wavgen.wav_bytes(seed=3))
        for i, args in enumerate([
                ["convert", "-r", "-n", "-q", "-j", "2", "-o", "OUT", "src"],
                ["convert", "-rnq", "-j2", "-oOUT", "src"],
                ["convert", "-rnqj", "2", "src", "--output-dir=OUT"],
                ["convert", "src", "-rnq", "--jobs=2", "--output-dir", "OUT"]]):
            out = "out%d" % i
            args = [a.replace("OUT", out) for a in args]
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            self.assertEqual(sorted(os.listdir(self.path(out))), ["a.adp", "sub"], args)
        for i, args in enumerate([["--", "-dash.wav", "o0.adp"], ["./-dash.wav", "--", "o1.adp"],
                                  ["-q", "--", "-dash.wav", "o2.adp"], ["./-dash.wav", "o3.adp", "--"]]):
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
        self.assertEqual(len({read(self.path("o%d.adp" % i)) for i in range(4)}), 1)

    def test_help_and_version_stand_alone(self):
        for args in (["--help", "x"], ["--version", "x"], ["--version", "--help"], ["-h", "-q"],
                     ["convert", "--help", "a.wav"], ["info", "-h", "--json"]):
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout), (2, b""), args)
            self.assertIn("takes no other arguments", result.stderr.decode(), args)

    def test_clobbering_in_the_one_file_form(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        fresh = run(["a.wav", "-"], cwd=self.dir).stdout
        old = b"old"
        cases = [  # options, status, output afterwards, standard error
            ([], 0, fresh, b""),
            (["-f"], 0, fresh, b""),
            (["-n"], 0, old, b"nuvaudio: skipped: o.adp exists (--no-clobber)\n"),
            (["-nq"], 0, old, b""),
            (["-n", "-f"], 0, fresh, b""),
            (["-f", "-n"], 0, old, b"nuvaudio: skipped: o.adp exists (--no-clobber)\n"),
        ]
        for options, status, content, stderr in cases:
            write(self.path("o.adp"), old)
            result = run(options + ["a.wav", "o.adp"], cwd=self.dir)
            self.assertEqual((result.returncode, read(self.path("o.adp")), result.stderr),
                             (status, content, stderr), options)
        result = run(["-n", "a.wav", "new.adp"], cwd=self.dir)
        self.assertEqual((result.returncode, read(self.path("new.adp"))), (0, fresh))

    def test_verbose_says_what_was_done(self):
        write(self.path("a.wav"), wavgen.wav_bytes(1, 8000, 16, 800))
        result = run(["-v", "--bits", "8", "a.wav", "a.adp"], cwd=self.dir)
        self.assertEqual(result.stderr.decode(), "nuvaudio: a.wav -> a.adp: encoded, codec mode 4 "
                         "(8-bit codes), 1600 payload bytes in, 800 out\n")
        self.assertEqual(run(["-vq", "a.adp", "b.wav"], cwd=self.dir).stderr, b"")
        # a line per file even on a terminal
        rc, out = run_in_pty(["convert", "-v", "-o", "out", "a.wav"], self.dir, 100)
        self.assertEqual(rc, 0, out)
        self.assertIn("[1/1] a.wav -> out/a.adp", out)

    def test_quiet_is_silent_about_skips_found_when_publishing(self):
        # the output appears while the batch waits on a FIFO: the skip is
        # found only when the finished file is put in place
        write(self.path("x.wav"), wavgen.wav_bytes())
        os.mkfifo(self.path("a-slow.wav"))
        proc = subprocess.Popen([TOOL, "convert", "-nq", "-j", "1", "a-slow.wav", "x.wav"],
                                cwd=self.dir, stderr=subprocess.PIPE)
        fd = open_fifo_writer(self, self.path("a-slow.wav"))
        write(self.path("x.adp"), b"arrived meanwhile")
        write(self.path("a-slow.adp"), b"arrived meanwhile")
        os.write(fd, wavgen.wav_bytes(seed=2))
        os.close(fd)
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual((proc.wait(timeout=60), err), (0, b""))
        self.assertEqual(read(self.path("a-slow.adp")), b"arrived meanwhile")

    def test_dry_run_prints_the_plan_and_touches_nothing(self):
        write(self.path("a.wav"), wavgen.wav_bytes(seed=1))
        write(self.path("b.adp"), wavgen.container_bytes())
        write(self.path("c.wav"), wavgen.wav_bytes(seed=2))
        write(self.path("out", "c.adp"), b"old")
        write(self.path("out", "a.adp"), b"old")
        before = snapshot(self.dir)
        for args, status, expected in (
                (["-o", "out"], 0, "a.wav -> out/a.adp (replaces the existing file)\n"
                                   "b.adp -> out/b.wav\n"
                                   "c.wav -> out/c.adp (replaces the existing file)\n"),
                (["-n", "-o", "out"], 0, "a.wav: skipped: out/a.adp exists (--no-clobber)\n"
                                         "b.adp -> out/b.wav\n"
                                         "c.wav: skipped: out/c.adp exists (--no-clobber)\n"),
                (["-o", "new"], 0, "a.wav -> new/a.adp\nb.adp -> new/b.wav\nc.wav -> new/c.adp\n"),
                ([], 0, "a.wav -> a.adp\nb.adp -> b.wav\nc.wav -> c.adp\n")):
            result = run(["convert", "--dry-run"] + args + ["a.wav", "b.adp", "c.wav"], cwd=self.dir)
            self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                             (status, expected, b""), args)
        write(self.path("p.wav"), wavgen.wav_bytes())
        write(self.path("p.adp"), wavgen.container_bytes())
        before = snapshot(self.dir)
        result = run(["convert", "--dry-run", "p.wav", "p.adp", "missing.wav"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stdout.decode()), (1,
                         "p.wav: refused: the output p.adp is an input\n"
                         "p.adp: refused: the output p.wav is an input\n"
                         "missing.wav -> missing.adp\n"))
        self.assertEqual(snapshot(self.dir), before)


class Permissions(ToolTest):
    def test_write_and_search_only_drop_folder(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        drop = self.path("drop")
        os.makedirs(drop)
        os.chmod(self.dir, 0o755)
        os.chmod(self.path("a.wav"), 0o644)
        os.chmod(drop, 0o733)
        for args, output in ((["convert", "-q", "-o", "drop", "a.wav"], "drop/a.adp"),
                             (["a.wav", "drop/b.adp"], "drop/b.adp")):
            result = subprocess.run(as_unprivileged([TOOL] + args), cwd=self.dir,
                                    capture_output=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            self.assertEqual(read(self.path(output))[:4], b"Audi", args)

    def test_a_folder_that_cannot_be_written_names_its_own_error(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        os.makedirs(self.path("locked"))
        os.chmod(self.dir, 0o755)
        os.chmod(self.path("locked"), 0o555)
        result = subprocess.run(as_unprivileged([TOOL, "convert", "-o", "locked", "a.wav"]),
                                cwd=self.dir, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Cannot create output file: locked/a.adp (Permission denied)",
                      result.stderr.decode())
        self.assertNotIn("(Success)", result.stderr.decode())

    def test_names_up_to_the_longest_the_folder_takes(self):
        for length in (233, 251):
            stem = "n" * length
            write(self.path(stem + ".wav"), wavgen.wav_bytes())
            batch = run(["convert", "-q", stem + ".wav"], cwd=self.dir)
            self.assertEqual((batch.returncode, batch.stderr), (0, b""), length)
            # (no extension: an unknown one is a usage error; the same length)
            one = run([stem + ".wav", stem + "_x"], cwd=self.dir)
            self.assertEqual((one.returncode, one.stderr), (0, b""), length)
            self.assertEqual(read(self.path(stem + ".adp")), read(self.path(stem + "_x")))
        self.assertEqual(leftovers(self.dir), [])


class Replacing(ToolTest):
    """A replaced output stays what it was (owner, group, mode bits, its
    other names, the file a link leads to), and its replacement is never
    readable by more users than the file it replaces while it is written."""

    OLD = b"the old output"

    def forms(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        return [["a.wav", "out/a.adp"], ["convert", "-q", "-o", "out", "a.wav"]]

    def test_owner_group_and_mode_bits_are_kept(self):
        os.makedirs(self.path("out"))
        cases = [(0o640, None), (0o2664, None)]
        if os.geteuid() == 0:
            cases.append((0o640, (65534, 65534)))  # root replacing nobody:nogroup's file
        for args in self.forms():
            for mode, owner in cases:
                write(self.path("out/a.adp"), self.OLD)
                if owner:
                    os.chown(self.path("out/a.adp"), *owner)
                os.chmod(self.path("out/a.adp"), mode)
                before = os.stat(self.path("out/a.adp"))
                result = run(args, cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, b""), args)
                after = os.stat(self.path("out/a.adp"))
                self.assertEqual(read(self.path("out/a.adp"))[:4], b"Audi")
                self.assertEqual((after.st_uid, after.st_gid, after.st_mode & 0o7777),
                                 (before.st_uid, before.st_gid, mode), (args, oct(mode), owner))

    def test_a_hard_linked_output_stays_one_file_with_its_other_names(self):
        os.makedirs(self.path("out"))
        for args in self.forms():
            write(self.path("out/a.adp"), self.OLD)
            os.link(self.path("out/a.adp"), self.path("other-name.adp"))
            result = run(args, cwd=self.dir)
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            self.assertTrue(os.path.samefile(self.path("out/a.adp"), self.path("other-name.adp")))
            self.assertEqual(read(self.path("other-name.adp"))[:4], b"Audi")
            self.assertEqual(leftovers(self.path("out")), [])
            os.unlink(self.path("other-name.adp"))

    def test_a_dangling_link_gets_the_file_it_names(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        os.makedirs(self.path("store"))
        os.symlink("store/prompt.adp", self.path("link.adp"))
        result = run(["a.wav", "link.adp"], cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(os.path.islink(self.path("link.adp")))
        self.assertEqual(read(self.path("store/prompt.adp"))[:4], b"Audi")

    def test_a_writable_file_in_a_read_only_folder_is_written_in_place(self):
        os.makedirs(self.path("out"))
        for args in self.forms():
            write(self.path("out/a.adp"), self.OLD)
            os.chmod(self.dir, 0o755)
            os.chmod(self.path("a.wav"), 0o644)
            os.chmod(self.path("out/a.adp"), 0o666)
            os.chmod(self.path("out"), 0o555)
            inode = os.stat(self.path("out/a.adp")).st_ino
            try:
                result = subprocess.run(as_unprivileged([TOOL] + args), cwd=self.dir,
                                        capture_output=True, timeout=60)
            finally:
                os.chmod(self.path("out"), 0o755)
            self.assertEqual((result.returncode, result.stderr), (0, b""), args)
            self.assertEqual(read(self.path("out/a.adp")), read(self.path("out/a.adp")))
            self.assertEqual(read(self.path("out/a.adp"))[:4], b"Audi", args)
            self.assertEqual(os.stat(self.path("out/a.adp")).st_ino, inode)
        # A new name there is still refused, with the folder's own reason.
        os.chmod(self.path("out"), 0o555)
        try:
            result = subprocess.run(as_unprivileged([TOOL, "a.wav", "out/new.adp"]), cwd=self.dir,
                                    capture_output=True, timeout=60)
        finally:
            os.chmod(self.path("out"), 0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Permission denied", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("out/new.adp")))

    def test_the_replacement_is_private_while_it_is_written(self):
        # The input is a FIFO held open, so the temporary can be looked at
        # while the conversion waits on it.
        os.makedirs(self.path("out"))
        os.mkfifo(self.path("live.wav"))
        wav = wavgen.wav_bytes(frames=4000)
        for args in (["live.wav", "out/live.adp"], ["convert", "-q", "-o", "out", "live.wav"]):
            write(self.path("out/live.adp"), self.OLD)
            os.chmod(self.path("out/live.adp"), 0o600)
            proc = subprocess.Popen([TOOL] + args, cwd=self.dir, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            self.addCleanup(lambda: proc.poll() is None and proc.kill())
            fd = open_fifo_writer(self, self.path("live.wav"))
            os.write(fd, wav[:100])
            modes = []
            deadline = time.time() + 30
            while not modes and time.time() < deadline:
                for entry in os.listdir("/proc/%d/fd" % proc.pid):
                    link = os.path.join("/proc/%d/fd" % proc.pid, entry)
                    try:
                        target, st = os.readlink(link), os.stat(link)
                    except OSError:
                        continue
                    if target.startswith(self.path("out")) and not target.endswith("/live.adp") \
                            and stat.S_ISREG(st.st_mode):
                        modes.append(st.st_mode & 0o777)
                time.sleep(0.01)
            os.write(fd, wav[100:])
            os.close(fd)
            self.assertEqual(proc.wait(timeout=60), 0, args)
            proc.stderr.close()
            self.assertTrue(modes, "the temporary was never seen")
            self.assertEqual(set(modes), {0o600}, args)
            self.assertEqual(os.stat(self.path("out/live.adp")).st_mode & 0o777, 0o600, args)


class WrittenAgainstRead(ToolTest):
    """A report, page or bank never lands on an input or on another file of
    the run, whatever the command line's mistake; a refused run writes
    nothing, not even its output folder."""

    def test_clashes_are_usage_errors_before_anything_is_written(self):
        for name in ("a.wav", "b.wav", "y.wav", "z.wav", "o.wav"):
            write(self.path(name), wavgen.wav_bytes(seed=len(name) + ord(name[0])))
        write(self.path("o.adp"), wavgen.container_bytes())
        os.link(self.path("b.wav"), self.path("report.json"))  # a report name that is an input
        cases = [
            # the shell's *.wav where --report wanted its FILE
            (["convert", "-q", "--report", "a.wav", "b.wav"], "has the name of an audio file"),
            (["convert", "-o", "out", "--review", "y.wav", "y.wav"], "has the name of an audio file"),
            (["review", "-o", "o.wav", "o.wav", "--against", "o.adp"], "has the name of an audio file"),
            (["convert", "--report", "z.adp", "z.wav"], "has the name of an audio file"),
            (["convert", "--report", "report.json", "b.wav"], "is the input"),
            (["convert", "-o", "out", "--report", "r.json", "--review", "r.json", "b.wav"],
             "is --report"),
            (["convert", "--report", "b.json", "--review", "./b.json", "b.wav"], "is --report"),
        ]
        before = {n: read(self.path(n)) for n in os.listdir(self.dir)}
        for args, says in cases:
            result = run(args, cwd=self.dir)
            self.assertEqual(result.returncode, 2, (args, result.stderr))
            self.assertIn(says, result.stderr.decode(), args)
            self.assertEqual({n: read(self.path(n)) for n in os.listdir(self.dir)}, before, args)

    def test_a_refused_run_creates_no_output_folder(self):
        os.makedirs(self.path("masters"))
        write(self.path("masters/a.wav"), wavgen.wav_bytes())
        result = run(["convert", "-o", "out", "masters"], cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn("use -r", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("out")))
        # ... and one that converts creates it.
        self.assertEqual(run(["convert", "-q", "-r", "-o", "out", "masters"], cwd=self.dir).returncode, 0)
        self.assertTrue(os.path.exists(self.path("out/a.adp")))


class Counts(ToolTest):
    def test_one_is_singular(self):
        write(self.path("one.wav"), wavgen.wav_bytes(1, 8000, 8, 1, seed=4))  # 1 sample, 1 byte
        compared = run(["compare", "one.wav", "one.wav"], cwd=self.dir).stdout.decode()
        self.assertIn("1 channel, 8000 Hz, 1 sample,", compared)
        self.assertNotIn("1 samples", compared)
        info = run(["info", "one.wav"], cwd=self.dir).stdout.decode()
        self.assertIn("payload:      1 byte\n", info)


class ConsistentReports(ToolTest):
    def test_raw_c1_bytes_are_escaped_everywhere(self):
        # 0x9B is CSI on an 8-bit terminal; 0xC5 0x9B is "s" with an acute
        # accent in UTF-8, which stays as it is
        raw = b"src/take\x9b31m\xc5\x9b"
        shown = b"take\\x9b31m\xc5\x9b"
        os.makedirs(self.path("src"))
        write(os.path.join(self.dir.encode(), raw + b".wav"), wavgen.wav_bytes(bits=24, payload=b"\0" * 60))
        write(os.path.join(self.dir.encode(), raw + b"2.wav"), wavgen.wav_bytes())
        # --dll-compatible: the 24-bit file is refused, so its name is shown
        # in the reason and the sox command too
        for args, stream in (([b"convert", b"--dll-compatible", b"-r", b"-j1", b"src"], "stderr"),
                             ([b"convert", b"--dll-compatible", b"-rq", b"src"], "stderr"),
                             ([b"convert", b"--dll-compatible", b"-r", b"--dry-run", b"src"],
                              "stdout"),
                             ([b"info", raw + b".wav"], "stdout"),
                             ([b"--dll-compatible", raw + b".wav", b"o.adp"], "stderr")):
            result = subprocess.run([TOOL.encode()] + args, cwd=self.dir, capture_output=True,
                                    timeout=60)
            text = getattr(result, stream)
            self.assertNotIn(b"\x9b3", text, args)
            self.assertIn(shown, text, args)
        # the suggested sox command names the file exactly, in bash's $'...'
        self.assertIn(b"sox $'src/take\\x9b31m\xc5\x9b.wav'", result.stderr)

    def test_standard_input_has_one_name(self):
        wav = wavgen.wav_bytes()
        text = run(["info", "-"], input=wav).stdout.decode()
        js = json.loads(run(["info", "--json", "-"], input=wav).stdout)
        self.assertTrue(text.startswith("(standard input)\n"), text)
        self.assertEqual(js[0]["file"], "(standard input)")
        self.assertEqual(run(["compare", "-", "-"], input=wav).returncode, 2)
        write(self.path("a.wav"), wav)
        compared = json.loads(run(["compare", "--json", "-", "a.wav"], cwd=self.dir, input=wav).stdout)
        self.assertEqual(compared["reference"]["file"], "(standard input)")

    def test_interrupt_counts_what_never_started(self):
        names = ["f%03d.wav" % i for i in range(40)]
        for name in names:
            write(self.path(name), wavgen.wav_bytes())
        os.mkfifo(self.path("a-slow.wav"))
        proc = subprocess.Popen([TOOL, "convert", "-j", "1", "a-slow.wav"] + names, cwd=self.dir,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        fd = open_fifo_writer(self, self.path("a-slow.wav"))
        proc.send_signal(signal.SIGINT)
        time.sleep(0.3)
        os.write(fd, wavgen.wav_bytes())
        os.close(fd)
        err = proc.stderr.read().decode()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=60), 130, err)
        listed = re.findall(r"^  (f\d+\.wav): not started \(interrupted\)$", err, re.M)
        self.assertEqual(listed, names[:5])
        self.assertIn("\n  and 35 more not started (interrupted)\n", err)

    def test_compare_streams_long_inputs_and_fails_with_status_1(self):
        write(self.path("a.wav"), wavgen.wav_bytes())
        os.mkfifo(self.path("endless.wav"))
        writer = endless_wav_writer(self.path("endless.wav"), 2 ** 29)
        result = run(["compare", "--json", "endless.wav", "a.wav"], cwd=self.dir)
        writer.join(timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["reference"]["samples"], 2 ** 28)
        # KiB, of the largest child so far: flat, nowhere near the 512 MiB read
        self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 64 * 1024)
        os.makedirs(self.path("folder.wav"))
        for args in (["folder.wav", "a.wav"], ["a.wav", "missing.wav"]):
            result = run(["compare"] + args, cwd=self.dir)
            self.assertEqual(result.returncode, 1, args)


if __name__ == "__main__":
    unittest.main()
