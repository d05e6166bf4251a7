"""nuvaudio build and the set file, driven as a newcomer would: masters of
three formats at uneven levels made by sox and ffmpeg, a prompt list, the
levels of what our decoder gives back measured by ffmpeg's EBU R128 meter,
the review page's figures, and the bank compiled with the portable decoder
from firmware/; the incremental rebuild, TTS placeholders, the list's faults,
and review and bank on a converted set.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio python3 -m pytest tests/cli/test_build.py
"""

import base64
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import wave

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOL = os.path.abspath(os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio"))
CC = os.environ.get("CC", "cc")
# A placeholder synthesiser that does not depend on a voice: a tone whose
# length follows nothing but the template.
SOX_TTS = "sox -n -r 16000 -c 1 -b 16 {output} synth 1.1 sine 220 synth 1.1 sine amod 4 60 vol 0.4"


def run(args, cwd=None):
    return subprocess.run([TOOL] + [str(a) for a in args], cwd=cwd, capture_output=True, timeout=300)


def ok(args, cwd=None):
    result = run(args, cwd)
    assert result.returncode == 0, result.stderr.decode()
    return result


def sox(*args):
    subprocess.run(["sox", "-V1"] + [str(a) for a in args], check=True, timeout=60)


def speech(path, rate, channels, seconds=2.0, fmt=(), gain=-12, lead=0.2, tail=0.3, pitch=3):
    """A speech-like signal (noise with speech's spectral tilt under a
    syllable envelope of `pitch` per second) between stretches of digital
    silence."""
    sox("-n", "-r", rate, "-c", channels, *fmt, path, "synth", seconds, "pinknoise",
        "synth", seconds, "sine", "amod", pitch, "60", "lowpass", "2000", "gain", "-n", gain,
        "pad", lead, tail)


def mp3(path, gain):
    wav = str(path) + ".src.wav"
    speech(wav, 44100, 2, gain=gain, pitch=4)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k",
                    str(path)], check=True, timeout=60)
    os.remove(wav)


def r128(path):
    """Integrated loudness and true peak as ffmpeg's ebur128 filter
    measures them."""
    result = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", str(path), "-af",
                             "ebur128=peak=true", "-f", "null", "-"], capture_output=True, timeout=60)
    text = result.stderr.decode()
    lufs = re.findall(r"I:\s+(-?[\d.]+) LUFS", text)
    peak = re.findall(r"Peak:\s+(-?[\d.]+|-inf) dBFS", text)
    assert lufs and peak, text
    return float(lufs[-1]), float(peak[-1])


def decoded_samples(adp, tmp_path):
    wav = tmp_path / (os.path.basename(str(adp)) + ".decoded.wav")
    ok([adp, wav])
    with wave.open(str(wav)) as w:
        return w.getnchannels(), w.readframes(w.getnframes())


def page_rows(page):
    text = open(page, encoding="utf-8").read()
    found = re.search(r"const NUV_ROWS = (\[.*?\]);</script>", text, re.S)
    assert found
    return json.loads(found.group(1).replace("Infinity", "1e999"))


def page_data(page, row):
    script = open(os.path.join(os.path.dirname(page), row[10]), encoding="utf-8").read()
    return json.loads(script[script.index(",") + 1:script.rindex(");")])


def set_file(folder):
    with open(os.path.join(folder, "nuvaudio-set.json")) as f:
        return json.load(f)


def write_list(path, rows, header="id,text,source"):
    with open(path, "w", encoding="utf-8") as f:
        f.write(header + "\n" + "".join(row + "\n" for row in rows))


BANK_DUMP = r"""
#include <stdio.h>
#include "prompts.h"
#include "nuv_bank_decode.h"
/* Every prompt of the bank as the firmware plays it: name, frames, samples. */
int main(void) {
  unsigned i;
  for (i = 0; i < PROMPTS_COUNT; i++) {
    const nuv_bank_prompt* p = &prompts_index[i];
    nuv_bank_decoder d;
    int16_t buffer[512];
    size_t n, total = 0;
    if (nuv_bank_decoder_init(&d, prompts_data + p->offset, p->bytes, p->frames, p->channels,
                              p->mode) != 0)
      return 1;
    printf("%s %lu\n", p->name, (unsigned long)p->frames);
    while ((n = nuv_bank_decode(&d, buffer, 256)) > 0) {
      fwrite(buffer, sizeof(int16_t), n * p->channels, stderr);
      total += n;
    }
    if (total != p->frames) return 2;
  }
  return 0;
}
"""


def firmware_prompts(bank_base, work):
    """The bank's prompts decoded by the portable decoder, built as a
    firmware builds it: {name: (frames, raw samples)}."""
    exe = os.path.join(work, "bank_dump")
    main = os.path.join(work, "bank_dump.c")
    with open(main, "w") as f:
        f.write(BANK_DUMP)
    subprocess.run([CC, "-std=c99", "-Wall", "-Wextra", "-Werror", "-I", os.path.dirname(bank_base),
                    "-I", os.path.join(SOURCE, "firmware"), main, bank_base + ".c",
                    os.path.join(SOURCE, "firmware", "nuv_bank_decode.c"), "-o", exe],
                   check=True, timeout=120)
    result = subprocess.run([exe], capture_output=True, timeout=60)
    assert result.returncode == 0, result.returncode
    prompts, at = {}, 0
    for line in result.stdout.decode().split("\n"):
        if not line:
            continue
        name, frames = line.split()
        prompts[name] = int(frames)
    return prompts, result.stderr


class TestNewcomerChain:
    def test_masters_of_three_formats_to_firmware(self, tmp_path):
        """48 kHz/24-bit stereo WAV, FLAC and MP3 masters 30 dB apart ->
        build --profile telephony -> each prompt at -20 LUFS within 0.5 LU
        and under -1 dBTP as ffmpeg measures the decoded container; the page
        measures the encoder's own input; the firmware plays exactly the
        set's samples."""
        masters = tmp_path / "masters"
        masters.mkdir()
        speech(masters / "welcome.wav", 48000, 2, fmt=("-b", "24"), gain=-3)
        speech(masters / "goodbye.flac", 44100, 1, fmt=("-b", "16"), gain=-33, pitch=5)
        mp3(masters / "hold.mp3", gain=-18)
        write_list(tmp_path / "prompts.csv", ["welcome,Welcome,masters/welcome.wav",
                                              "goodbye,Good bye,masters/goodbye.flac",
                                              "hold,Please hold,masters/hold.mp3"])
        out = tmp_path / "set"
        ok(["build", tmp_path / "prompts.csv", "-o", out, "--profile", "telephony", "--review",
            out / "review.html", "--bank", out / "bank" / "prompts", "--strict"])

        doc = set_file(out)
        records = {p["name"]: p for p in doc["prompts"]}
        assert sorted(records) == ["goodbye", "hold", "welcome"]
        for name, record in records.items():
            assert record["ok"] and record["prepared"] and not record["placeholder"]
            assert record["output"]["sampleRate"] == 8000 and record["output"]["channels"] == 1
            wav = tmp_path / (name + ".wav")
            ok([out / (name + ".adp"), wav])
            lufs, peak = r128(wav)
            assert abs(lufs + 20) <= 0.5, (name, lufs)
            assert peak <= -1.0, (name, peak)
            # The set file's own figures agree with the meter.
            assert abs(record["levels"]["after"]["loudnessLufs"] - lufs) < 0.3, name
            steps = [s["step"] for s in record["steps"]]
            assert steps[:1] == ["read"] and steps[-1] == "quantize"
            assert {"band", "remove-dc", "trim", "fade", "gain", "limit"} <= set(steps), steps
            master = os.path.join(out, record["master"]["path"])
            assert record["master"]["sha256"] == hashlib.sha256(open(master, "rb").read()).hexdigest()
        gains = {n: next(s for s in r["steps"] if s["step"] == "gain")["appliedDb"]
                 for n, r in records.items()}
        assert gains["goodbye"] - gains["welcome"] > 20, gains  # the levels were uneven

        rows = {r[0]: r for r in page_rows(str(out / "review.html"))}
        assert sorted(rows) == sorted(records)
        for name, row in rows.items():
            # The SNR the encoder achieved: the page's and the set file's agree.
            assert 15 < row[4] < 60, (name, row[4])
            assert abs(row[4] - records[name]["snrDb"]) < 0.01, name
            data = page_data(str(out / "review.html"), row)
            prepared = base64.b64decode(data["prepared"]["data"])
            assert hashlib.sha256(prepared).hexdigest() == records[name]["samplesSha256"], name
            assert data["original"].endswith(os.path.basename(records[name]["master"]["path"]))

        played, raw = firmware_prompts(str(out / "bank" / "prompts"), str(tmp_path))
        assert played == {n: r["output"]["frames"] for n, r in records.items()}
        expected = b""
        for name in sorted(records):
            channels, samples = decoded_samples(out / (name + ".adp"), tmp_path)
            expected += samples[:records[name]["output"]["frames"] * 2 * channels]
        assert raw == expected


class TestRebuild:
    def make(self, tmp_path, count=4):
        masters = tmp_path / "m"
        masters.mkdir(exist_ok=True)
        rows = []
        for i in range(count):
            speech(masters / ("p%d.wav" % i), 16000, 1, seconds=1.0, gain=-10 - 4 * i, pitch=2 + i)
            rows.append("p%d,Prompt %d,m/p%d.wav" % (i, i, i))
        write_list(tmp_path / "list.csv", rows)
        return rows

    def build(self, tmp_path, *extra):
        return ok(["build", tmp_path / "list.csv", "-o", tmp_path / "out", "--profile", "telephony",
                   *extra]).stderr.decode()

    def test_only_what_changed_is_redone(self, tmp_path):
        rows = self.make(tmp_path)
        assert "4 redone, 0 up to date" in self.build(tmp_path)
        out = tmp_path / "out"
        stamp = {n: os.stat(out / (n + ".adp")).st_mtime_ns for n in ("p0", "p1", "p2", "p3")}

        # Nothing changed; a master touched but equal is still up to date.
        os.utime(tmp_path / "m" / "p2.wav")
        assert "0 redone, 4 up to date" in self.build(tmp_path)

        # One master's content changes: only it is redone.
        speech(tmp_path / "m" / "p1.wav", 16000, 1, seconds=1.3, gain=-30)
        err = self.build(tmp_path)
        assert "1 redone (p1), 3 up to date" in err, err
        # One text changes: only that prompt.
        rows[3] = "p3,Prompt three,m/p3.wav"
        write_list(tmp_path / "list.csv", rows)
        err = self.build(tmp_path)
        assert "1 redone (p3), 3 up to date" in err, err
        after = {n: os.stat(out / (n + ".adp")).st_mtime_ns for n in stamp}
        assert after["p0"] == stamp["p0"] and after["p2"] == stamp["p2"]
        assert after["p1"] != stamp["p1"] and after["p3"] != stamp["p3"]
        # An option changes: every prompt; --force too.
        assert "4 redone" in self.build(tmp_path, "--mode", "1")
        assert "4 redone" in self.build(tmp_path, "--mode", "1", "--force")
        doc = set_file(out)
        assert [p["output"]["mode"] for p in doc["prompts"]] == [1, 1, 1, 1]
        assert [p["text"] for p in doc["prompts"]][3] == "Prompt three"
        # The encoder's decision delay is one of the options: recorded, and
        # another one redoes every prompt with other bytes.
        assert [p["options"]["decisionDelay"] for p in doc["prompts"]] == [128] * 4
        before = (out / "p0.adp").read_bytes()
        assert "4 redone" in self.build(tmp_path, "--mode", "1", "--decision-delay", "0")
        assert [p["options"]["decisionDelay"] for p in set_file(out)["prompts"]] == [0] * 4
        assert (out / "p0.adp").read_bytes() != before
        assert "0 redone, 4 up to date" in self.build(tmp_path, "--mode", "1", "--decision-delay", "0")

    def test_a_failing_prompt_does_not_stop_the_others(self, tmp_path):
        self.make(tmp_path, count=3)
        # A master that is digital silence cannot reach its level: under
        # --strict it fails alone, is named, and stays out of the bank.
        sox("-n", "-r", 16000, "-c", 1, tmp_path / "m" / "p1.wav", "trim", 0, 1)
        result = run(["build", tmp_path / "list.csv", "-o", tmp_path / "out", "--profile",
                      "telephony", "--strict", "--bank", tmp_path / "out" / "bank"])
        err = result.stderr.decode()
        assert result.returncode == 1, err
        assert "1 failed: p1" in err
        doc = set_file(tmp_path / "out")
        assert [p["ok"] for p in doc["prompts"]] == [True, False, True]
        header = open(tmp_path / "out" / "bank.h").read()
        assert "BANK_p0" in header and "BANK_p2" in header and "BANK_p1" not in header


class TestPlaceholders:
    def test_tts_template_placeholders(self, tmp_path):
        speech(tmp_path / "rec.wav", 8000, 1, seconds=1.0)
        write_list(tmp_path / "list.csv", ['hello,"Hello, caller",rec.wav',
                                           'later,"Your call is ""important""",',
                                           "menu,Press one,"])
        out = tmp_path / "out"
        err = ok(["build", tmp_path / "list.csv", "-o", out, "--tts", SOX_TTS, "--profile",
                  "telephony", "--review", out / "r.html"]).stderr.decode()
        assert "2 placeholders" in err
        doc = set_file(out)
        flags = {p["name"]: p["placeholder"] for p in doc["prompts"]}
        assert flags == {"hello": False, "later": True, "menu": True}
        assert os.path.isfile(out / "placeholders" / "later.wav")
        assert {p["name"]: p["text"] for p in doc["prompts"]}["later"] == 'Your call is "important"'
        rows = {r[0]: r for r in page_rows(str(out / "r.html"))}
        assert rows["later"][11] == "placeholder" and rows["hello"][11] == ""
        # A rebuild does not synthesise them again.
        assert "0 redone" in ok(["build", tmp_path / "list.csv", "-o", out, "--tts", SOX_TTS,
                                 "--profile", "telephony"]).stderr.decode()

        # Recordings required: a warning, and under --strict a failure on
        # the page and in the summary; the recorded prompt is built.
        result = run(["build", tmp_path / "list.csv", "-o", out, "--tts", SOX_TTS, "--profile",
                      "telephony", "--require-recordings", "--strict", "--review", out / "r.html"])
        err = result.stderr.decode()
        assert result.returncode == 1 and "2 failed: later, menu" in err, err
        rows = {r[0]: r for r in page_rows(str(out / "r.html"))}
        assert rows["menu"][11].startswith("placeholder; fails: no recording yet")
        assert rows["hello"][11] == ""

    def test_tts_failures_are_the_prompts_own(self, tmp_path):
        write_list(tmp_path / "list.csv", ["a,One,", "b,Two,"])
        result = run(["build", tmp_path / "list.csv", "-o", tmp_path / "out", "--tts",
                      "false {output}"])
        err = result.stderr.decode()
        assert result.returncode == 1 and "2 failed: a, b" in err and "exited with 1" in err
        assert run(["build", tmp_path / "list.csv", "-o", tmp_path / "out", "--tts",
                    "espeak-ng 'unclosed"]).returncode == 2

    @pytest.mark.skipif(not shutil.which("espeak-ng"), reason="espeak-ng is not installed")
    def test_espeak_ng_by_default(self, tmp_path):
        with open(tmp_path / "list.json", "w") as f:
            json.dump({"prompts": [{"id": "welcome", "text": "Welcome to the test line"}]}, f)
        out = tmp_path / "out"
        ok(["build", tmp_path / "list.json", "-o", out, "--profile", "telephony"])
        record = set_file(out)["prompts"][0]
        assert record["placeholder"] and record["ok"]
        wav = tmp_path / "w.wav"
        ok([out / "welcome.adp", wav])
        lufs, peak = r128(wav)
        assert abs(lufs + 20) <= 0.5 and peak <= -1.0, (lufs, peak)


# list text -> (line, words the fault is said in)
LIST_FAULTS = [
    ("text,source\nHi,a.wav\n", 0, "id"),
    ("id,text\nhello,Hi\nhello,Again\n", 3, "also on line 2"),
    ("id,text\n1st,Hi\n", 2, "no C identifier"),
    ("id,text,colour\na,Hi,red\n", 0, "colour"),
    ("id,text,mode\na,Hi,9\n", 2, "mode '9'"),
    ("id,text,source\na,Hi,\nb,There,missing.wav\n", 3, "no recording"),
    ("id,text,source\na,,\n", 2, "neither text nor source"),
]


class TestListFaults:
    @pytest.mark.parametrize("text,line,words", LIST_FAULTS)
    def test_faults_said_by_line_before_anything_is_written(self, tmp_path, text, line, words):
        with open(tmp_path / "list.csv", "w") as f:
            f.write(text)
        result = run(["build", tmp_path / "list.csv", "-o", tmp_path / "out", "--tts", SOX_TTS])
        err = result.stderr.decode()
        assert result.returncode == 1, err
        where = "list.csv:%d:" % line if line else "list.csv"
        assert where in err and words in err, err
        assert not os.path.exists(tmp_path / "out")

    def test_usage(self, tmp_path):
        write_list(tmp_path / "list.csv", ["a,Hi,"])
        for args in (["build"], ["build", tmp_path / "list.csv"],
                     ["build", tmp_path / "list.csv", "-o", tmp_path / "o", "--set", "--loudness", "-20"],
                     ["build", tmp_path / "list.csv", "-o", tmp_path / "o", "--bank-format", "c"],
                     ["build", tmp_path / "list.csv", "-o", tmp_path / "o", "--min-snr", "x"]):
            assert run(args).returncode == 2, args


    def test_the_page_and_the_bank_never_land_on_what_the_build_reads(self, tmp_path):
        speech(tmp_path / "take.wav", 8000, 1)
        write_list(tmp_path / "list.csv", ["take,Hello,take.wav"])
        before = (tmp_path / "take.wav").read_bytes(), (tmp_path / "list.csv").read_bytes()
        for side in (["--review", tmp_path / "take.wav"], ["--review", tmp_path / "list.csv"],
                     ["--review", tmp_path / "o" / "take.adp"]):
            result = run(["build", tmp_path / "list.csv", "-o", tmp_path / "o", *side])
            assert result.returncode == 2, (side, result.stderr)
            assert ((tmp_path / "take.wav").read_bytes(), (tmp_path / "list.csv").read_bytes()) == before
            assert not (tmp_path / "o").exists(), side


class TestConvertedSet:
    def test_set_file_review_and_bank_of_a_converted_set(self, tmp_path):
        """convert -o with preparation writes the set file; the prepared
        audio is made again from it bit for bit (review checks its hash;
        here the page's copy is hashed too), bank takes the exact counts,
        and a changed master is said, not measured against."""
        masters = tmp_path / "masters"
        masters.mkdir()
        speech(masters / "a.wav", 44100, 2, fmt=("-b", "24"), gain=-6, lead=0.5)
        speech(masters / "b.flac", 22050, 1, gain=-30, seconds=1.37)
        out = tmp_path / "out"
        # The telephony chain without --remove-dc, whose offset removal
        # before trimming leaves a DC level where the silence was.
        ok(["convert", "-q", "--rate", 8000, "--channels", 1, "--band", "300-3400", "--trim-silence",
            "--pad", 100, "--fade", 5, "--loudness", -20, "--limit", -1, "-o", out, masters / "a.wav",
            masters / "b.flac", "--report", tmp_path / "report.json"])
        doc = set_file(out)
        assert doc["format"] == "nuvaudio-set" and doc["command"] == "convert"
        a = doc["prompts"][0]
        trim = next(s for s in a["steps"] if s["step"] == "trim")
        assert trim["leadingFrames"] > 0.3 * 8000  # 0.5 s of silence less the 100 ms pad
        assert a["output"]["frames"] * 2 >= a["output"]["bytes"] - 16 > (a["output"]["frames"] - 2) // 2
        report = json.load(open(tmp_path / "report.json"))
        assert [f["snrDb"] for f in report["files"]] == pytest.approx([p["snrDb"] for p in doc["prompts"]])

        page = tmp_path / "page" / "r.html"
        ok(["review", "-o", page, out])
        rows = {r[0]: r for r in page_rows(str(page))}
        for p in doc["prompts"]:
            data = page_data(str(page), rows[p["name"]])
            assert data["frames"] == p["output"]["frames"]
            assert hashlib.sha256(base64.b64decode(data["prepared"]["data"])).hexdigest() == \
                p["samplesSha256"]
            assert abs(rows[p["name"]][4] - p["snrDb"]) < 0.01

        ok(["bank", "-o", tmp_path / "bank", "-f", "bin", out / "nuvaudio-set.json"])
        with open(tmp_path / "bank.bin", "rb") as f:
            data = f.read()
        count = struct.unpack("<I", data[8:12])[0]
        assert count == 2
        frames = sorted(struct.unpack("<5I", data[16 + 20 * i:36 + 20 * i])[2] for i in range(count))
        assert frames == sorted(p["output"]["frames"] for p in doc["prompts"])

        # The master changes: review says so and leaves the prompt out.
        speech(masters / "b.flac", 22050, 1, gain=-20, seconds=1.37)
        result = run(["review", "-o", page, out])
        assert result.returncode == 1 and "no longer gives the prepared audio" in result.stderr.decode()

    def test_plain_set_file_on_request(self, tmp_path):
        sox("-n", "-r", 8000, "-c", 1, "-b", 16, tmp_path / "a.wav", "synth", 0.5, "sine", 440)
        ok(["convert", "-q", "-o", tmp_path / "out", tmp_path / "a.wav"])
        assert not os.path.exists(tmp_path / "out" / "nuvaudio-set.json")
        ok(["convert", "-q", "-o", tmp_path / "out", "--set-file", tmp_path / "s.json", tmp_path / "a.wav"])
        doc = json.load(open(tmp_path / "s.json"))
        record = doc["prompts"][0]
        assert not record["prepared"] and record["output"]["frames"] == 4000
        assert record["output"]["path"] == "out/a.adp"
        ok(["review", "-o", tmp_path / "r.html", tmp_path / "s.json"])
        rows = page_rows(str(tmp_path / "r.html"))
        assert rows[0][4] > 20
