"""nuvaudio bank as a user runs it: names, collisions, containers and their
originals, and output that depends on the inputs alone."""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "cli"))
import wavgen  # noqa: E402

TOOL = os.environ["NUVAUDIO_TOOL"]


def run(*args, cwd=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=cwd, timeout=60)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def prompts_set(root):
    write(os.path.join(root, "hello.wav"), wavgen.wav_bytes(1, 8000, 16, frames=8001, seed=1))
    write(os.path.join(root, "menu", "1-press.wav"), wavgen.wav_bytes(2, 16000, 16, frames=777, seed=2))
    write(os.path.join(root, "bye.wav"), wavgen.wav_bytes(1, 11025, 8, frames=1234, seed=3))


def test_names_counts_and_forms(tmp_path):
    prompts_set(str(tmp_path / "in"))
    out = str(tmp_path / "out" / "voice")  # the folder is made
    r = run("bank", "-o", out, str(tmp_path / "in"))
    assert r.returncode == 0, r.stderr
    header, source = read(out + ".h").decode(), read(out + ".c").decode()
    # Names from the paths below the folder, sorted; exact sample counts.
    assert re.findall(r"VOICE_(\w+) = (\d+)", header) == [("bye", "0"), ("hello", "1"), ("menu_1_press", "2")]
    assert '{"hello", ' in source and ", 8001u, 8000u, 1, 0}" in source
    assert ", 777u, 16000u, 2, 0}" in source
    assert "NUV_BANK_ALIGNED NUV_BANK_DATA_ATTR" in source

    r = run("bank", "-o", out, "--format", "bin", "--bits", "2", str(tmp_path / "in"))
    assert r.returncode == 0, r.stderr
    data = read(out + ".bin")
    assert data[:4] == b"NUVB" and int.from_bytes(data[8:12], "little") == 3
    assert "#define VOICE_BIN_BYTES %du" % len(data) in read(out + ".h").decode()
    assert ", 8001u, 8000u, 1, 13}" in read(out + ".h").decode()


def test_same_inputs_same_bytes(tmp_path):
    prompts_set(str(tmp_path / "in"))
    files = [str(tmp_path / "in" / n) for n in ("hello.wav", "bye.wav", "menu/1-press.wav")]
    for run_dir, order in (("a", files), ("b", files[::-1])):
        os.makedirs(str(tmp_path / run_dir))
        for form in ("c", "bin"):
            r = run("bank", "-o", str(tmp_path / run_dir / form), "--format", form, *order)
            assert r.returncode == 0, r.stderr
    for name in ("c.h", "c.c", "bin.h", "bin.bin"):
        assert read(str(tmp_path / "a" / name)) == read(str(tmp_path / "b" / name)), name


def test_colliding_names_are_refused(tmp_path):
    write(str(tmp_path / "a-b.wav"), wavgen.wav_bytes(frames=100))
    write(str(tmp_path / "a_b.wav"), wavgen.wav_bytes(frames=200))
    r = run("bank", "-o", str(tmp_path / "bank"), str(tmp_path / "a-b.wav"), str(tmp_path / "a_b.wav"))
    assert r.returncode == 1
    assert "a-b.wav" in r.stderr and "a_b.wav" in r.stderr and "a_b" in r.stderr
    assert not os.path.exists(str(tmp_path / "bank.h")) and not os.path.exists(str(tmp_path / "bank.c"))


def test_containers_take_the_count_of_their_original(tmp_path):
    src = tmp_path / "src"
    write(str(src / "odd.wav"), wavgen.wav_bytes(1, 8000, 16, frames=8001, seed=4))
    assert run("convert", "-q", str(src / "odd.wav")).returncode == 0
    assert len(read(str(src / "odd.adp"))) == 16 + 4001  # 8002 values' worth of bytes
    os.makedirs(str(tmp_path / "wav"))
    os.makedirs(str(tmp_path / "adp"))
    assert run("bank", "-o", str(tmp_path / "wav" / "bank"), str(src / "odd.wav")).returncode == 0
    r = run("bank", "-o", str(tmp_path / "adp" / "bank"), str(src / "odd.adp"))
    assert r.returncode == 0, r.stderr
    # The container's payload is the one the WAV encodes to, counted alike.
    assert read(str(tmp_path / "adp" / "bank.c")) == read(str(tmp_path / "wav" / "bank.c"))
    assert b", 8001u, 8000u, 1, 0}" in read(str(tmp_path / "adp" / "bank.c"))

    lone = tmp_path / "lone"
    os.makedirs(str(lone))
    shutil.copy(str(src / "odd.adp"), str(lone / "odd.adp"))
    r = run("bank", "-o", str(tmp_path / "x"), str(lone / "odd.adp"))
    assert r.returncode == 1 and "no WAV original" in r.stderr

    # A WAV beside it that is not its original (another length) is refused.
    write(str(lone / "odd.wav"), wavgen.wav_bytes(1, 8000, 16, frames=7000, seed=4))
    r = run("bank", "-o", str(tmp_path / "x"), str(lone / "odd.adp"))
    assert r.returncode == 1 and "not its original" in r.stderr


def test_usage_errors(tmp_path):
    write(str(tmp_path / "a.wav"), wavgen.wav_bytes(frames=100))
    assert run("bank", str(tmp_path / "a.wav")).returncode == 2
    assert run("bank", "-o", str(tmp_path / "b"), "--mode", "6", str(tmp_path / "a.wav")).returncode == 2
    assert run("bank", "-o", str(tmp_path / "b"), "--format", "hex", str(tmp_path / "a.wav")).returncode == 2


def test_names_the_header_uses_are_refused_or_kept_apart(tmp_path):
    # A bank of spelled letters: H met the header guard VOICE_H.
    letters = tmp_path / "letters"
    for c in "ABCHXZ":
        write(str(letters / (c + ".wav")), wavgen.wav_bytes(frames=100 + ord(c)))
    for form in ("c", "bin"):
        r = run("bank", "-o", str(tmp_path / form / "voice"), "--format", form, str(letters))
        assert r.returncode == 0, r.stderr
        header = read(str(tmp_path / form / "voice.h")).decode()
        assert "VOICE_H = 3" in header and "#define VOICE_H\n" not in header
    # A prompt whose constant would be one of the header's macros, a macro
    # of <stdint.h> or the decoder's, is refused with the clash named, in
    # either form, and nothing is written.
    cases = [("COUNT", "voice", "VOICE_COUNT"), ("DATA_BYTES", "voice", "VOICE_DATA_BYTES"),
             ("INDEX", "voice", "VOICE_INDEX"), ("PAYLOAD_START", "voice", "VOICE_PAYLOAD_START"),
             ("C", "uint8", "UINT8_C"), ("ALIGNED", "nuv_bank", "NUV_BANK_ALIGNED")]
    for name, bank_name, identifier in cases:
        src = tmp_path / ("clash-" + name)
        write(str(src / (name + ".wav")), wavgen.wav_bytes(frames=100))
        write(str(src / "other.wav"), wavgen.wav_bytes(frames=120))
        for form in ("c", "bin"):
            out = tmp_path / ("out-" + name + form)
            r = run("bank", "-o", str(out / bank_name), "--format", form, str(src))
            assert r.returncode == 1, (name, form, r.stderr)
            assert identifier in r.stderr, r.stderr
            assert not os.path.exists(str(out)), name
