#!/usr/bin/env python3
"""nuvaudio.exe under Wine, against the Linux build of the same commands.

Started by tests/windows/run.sh for each architecture; the environment
carries WINEPREFIX and WINEARCH.

usage: cli_suite.py --exe FILE --linux-cli FILE --work DIR [--arch x86|x64]

The same inputs are laid out twice, in WORK/linux and WORK/win; each case
runs the Linux tool in one and the exe in the other with the same relative
names, then compares the exit status, standard output and every file the
case writes, byte for byte (the set file's modification times aside, which
belong to the machine).

- Linux's cases: one file encoded, in a codec mode, and decoded; a folder
  tree converted with -r -o; info, info --json and compare; preparation
  with a profile, from WAV and from FLAC (libsndfile's codec); a review page;
  a bank; a set built from a prompt list, with its bank.
- Windows' own: names in Japanese and with an accent, in a folder named
  with both, one file and the folder as a tree (the outputs must carry the
  same UTF-8 names seen from Linux); backslash separators, relative and
  with a drive letter; the prompt list with CRLF line ends (against Linux's
  build of the LF list); an existing output replaced, and kept with -n;
  an output another process holds open, refused with a message that says
  so and left as it was; Ctrl-C on a console during a batch: the process
  ends and leaves no temporary behind.

Also: the exe is of the architecture's PE machine and imports only the
system's DLLs (objdump -p). Prints one line per check and closes with
"N passed, N failed".
"""
import argparse
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import time
import wave
from pathlib import Path

from suite import run_on_console  # noqa: E402  (the DLLs' suite, beside this one)

JAPANESE = "\u65e5\u672c\u8a9e \u00e9"            # 日本語 é (a folder)
PROMPT = "\u30d7\u30ed\u30f3\u30d7\u30c8"         # プロンプト
ACCENT = "\u00e9"                                # é

ARCH = "x64"


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, problems):
        name = "%s exe: %s" % (ARCH, name)
        if problems:
            self.failed += 1
            print("FAIL %s" % name)
            for problem in problems:
                print("       %s" % problem)
        else:
            self.passed += 1
            print("ok   %s" % name)
        sys.stdout.flush()


# ---------------------------------------------------------------- inputs

def speech_like(frames, channels, rate, seed):
    """Interleaved values in [-1, 1): syllable-like bursts of harmonics over noise."""
    rng = random.Random(seed)
    out = []
    for i in range(frames):
        t = i / rate
        envelope = max(0.0, math.sin(2 * math.pi * 3.1 * t)) ** 2
        for c in range(channels):
            f0 = 140 + 30 * math.sin(2 * math.pi * 0.7 * t) + 20 * c
            v = sum(math.sin(2 * math.pi * f0 * k * t) / k for k in range(1, 6))
            out.append(0.3 * envelope * v + 0.01 * rng.uniform(-1, 1))
    return out


def write_wav(path, frames, channels, rate, seed, width=2):
    path.parent.mkdir(parents=True, exist_ok=True)
    scale = (1 << (8 * width - 1)) - 1
    values = speech_like(frames, channels, rate, seed)
    data = b"".join(int(max(-1.0, min(1.0, v)) * scale).to_bytes(width, "little", signed=True)
                    for v in values)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(data)


LIST = ("id,text,source,mode\n"
        "welcome,Welcome,../a.wav,0\n"
        "goodbye,Goodbye,../b.wav,3\n"
        "tree,A tree,../tree/x.wav,\n")


def make_inputs(folder, flac):
    write_wav(folder / "in" / "a.wav", 10_400, 1, 8000, 1)
    write_wav(folder / "in" / "b.wav", 30_001, 2, 44100, 2)
    write_wav(folder / "in" / "tree" / "x.wav", 6_001, 1, 8000, 3)
    write_wav(folder / "in" / "tree" / "sub" / "y.wav", 9_000, 2, 16000, 4)
    write_wav(folder / "in" / "tree" / "sub" / "z.wav", 4_000, 1, 48000, 5, width=3)
    write_wav(folder / "in" / JAPANESE / (PROMPT + ".wav"), 7_000, 1, 8000, 6)
    write_wav(folder / "in" / JAPANESE / (ACCENT + ".wav"), 5_000, 1, 8000, 7)
    lists = folder / "in" / "lists"
    lists.mkdir(parents=True, exist_ok=True)
    (lists / "list.csv").write_bytes(LIST.encode())
    (lists / "list-crlf.csv").write_bytes(LIST.replace("\n", "\r\n").encode())
    if flac:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(folder / "in" / "b.wav"),
                        str(folder / "in" / ("c-" + PROMPT + ".flac"))], check=True)
    for out in ("out", "out/" + JAPANESE):
        (folder / out).mkdir(parents=True, exist_ok=True)


# ---------------------------------------------------------------- running

class Runner:
    def __init__(self, exe, linux_cli, work):
        self.exe, self.linux_cli, self.work = exe, linux_cli, work
        self.linux, self.win = work / "linux", work / "win"
        self.count = 0
        # Wine turns the command line and the Unix names into UTF-16
        # through the locale.
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)

    def linux_run(self, args):
        p = subprocess.run([str(self.linux_cli)] + args, cwd=self.linux, capture_output=True,
                           env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"), timeout=300)
        return p.returncode, p.stdout, p.stderr

    def wine_run(self, args, timeout=300):
        """Through files, not pipes: a Wine service started by the run may keep
        its standard handles open after the program has ended."""
        self.count += 1
        out = self.work / ("wine-%03d.out" % self.count)
        err = self.work / ("wine-%03d.err" % self.count)
        with open(out, "wb") as fout, open(err, "wb") as ferr:
            try:
                code = subprocess.run(["wine", str(self.exe)] + args, cwd=self.win, env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=fout, stderr=ferr,
                                      timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                code = "timeout"
        return code, out.read_bytes(), err.read_bytes()


def win_path(path):
    """A Linux path as Wine's Z: drive names it."""
    return "Z:" + str(path).replace("/", "\\")


def files_below(root, patterns):
    found = {}
    for pattern in patterns:
        for path in sorted(root.glob(pattern)):
            if path.is_file():
                found[str(path.relative_to(root))] = path
    return found


# What the set file records of the machine that wrote it (modification
# times), and of the float steps before the last rounding: libsoxr designs
# its filters with the C runtime's sin, cos and exp, which round otherwise
# than glibc's, so a resampled sample may be an LSB away (measured: the
# hash of the prepared samples differs with --rate alone, no other step)
# and a measurement from them a few units in its sixth digit
# (docs/windows.md). The encoded outputs are compared byte for byte.
SET_FILE_MACHINE_KEYS = {"mtimeNs", "samplesSha256"}
SET_FILE_RELATIVE_TOLERANCE = 1e-5


def set_file_problems(win, linux, where="set file"):
    if isinstance(linux, dict):
        if not isinstance(win, dict) or sorted(win) != sorted(linux):
            return ["%s: keys %s, Linux %s" % (where, sorted(win) if isinstance(win, dict) else win,
                                               sorted(linux))]
        return [p for k in sorted(linux) if k not in SET_FILE_MACHINE_KEYS
                for p in set_file_problems(win[k], linux[k], where + "/" + k)]
    if isinstance(linux, list):
        if not isinstance(win, list) or len(win) != len(linux):
            return ["%s: %r, Linux %r" % (where, win, linux)]
        return [p for i, (w, l) in enumerate(zip(win, linux))
                for p in set_file_problems(w, l, "%s[%d]" % (where, i))]
    if isinstance(linux, float) and isinstance(win, (int, float)) and not isinstance(win, bool):
        if abs(win - linux) <= SET_FILE_RELATIVE_TOLERANCE * max(1.0, abs(linux)):
            return []
    return [] if win == linux else ["%s: %r, Linux %r" % (where, win, linux)]


def content_problems(name, win, linux):
    if win.name == "nuvaudio-set.json":
        return set_file_problems(json.loads(win.read_bytes()), json.loads(linux.read_bytes()),
                                 name)
    return [] if win.read_bytes() == linux.read_bytes() else [
        "%s differs from the Linux output" % name]


def compare_sides(runner, linux_args, win_args, outputs, stdout=True, status=0):
    """Runs both and lists what differs."""
    lcode, lout, lerr = runner.linux_run(linux_args)
    wcode, wout, werr = runner.wine_run(win_args)
    problems = []
    if lcode != status:
        problems.append("Linux exit %s: %s" % (lcode, lerr.decode(errors="replace")[:300]))
    if wcode != lcode:
        problems.append("exe exit %s (Linux %s): %s" % (wcode, lcode,
                                                       werr.decode(errors="replace")[:300]))
    if stdout and wout != lout:
        problems.append("standard output differs: %r against Linux's %r" % (wout[:200], lout[:200]))
    linux_files = files_below(runner.linux, outputs)
    win_files = files_below(runner.win, outputs)
    if outputs and not linux_files:
        problems.append("the Linux run wrote none of %s" % outputs)
    if sorted(win_files) != sorted(linux_files):
        problems.append("exe wrote %s, Linux %s" % (sorted(win_files), sorted(linux_files)))
    for name in sorted(set(win_files) & set(linux_files)):
        problems += content_problems(name, win_files[name], linux_files[name])
    return problems


# (name, arguments, outputs to compare (globs below the side's folder),
#  compare standard output)
SAME_CASES = [
    ("one WAV encoded", ["in/a.wav", "out/a.adp"], ["out/a.adp"], True),
    ("the container decoded", ["out/a.adp", "out/a.wav"], ["out/a.wav"], True),
    ("stereo 44.1 kHz in codec mode 3", ["-m", "3", "in/b.wav", "out/b3.adp"], ["out/b3.adp"],
     True),
    ("a folder tree with -r -o", ["convert", "-q", "-r", "in/tree", "-o", "out/tree"],
     ["out/tree/**/*"], True),
    ("info", ["info", "in/a.wav", "out/a.adp", "in/b.wav"], [], True),
    ("info --json", ["info", "--json", "out/a.adp", "out/b3.adp", "in/tree/sub/z.wav"], [], True),
    ("compare", ["compare", "in/a.wav", "out/a.wav"], [], True),
    ("preparation with --profile telephony", ["--profile", "telephony", "in/b.wav",
                                              "out/b-tel.adp"], ["out/b-tel.adp"], True),
    ("a folder prepared with --profile and a set file",
     ["convert", "-q", "-r", "--profile", "telephony", "in/tree", "-o", "out/tree-tel"],
     ["out/tree-tel/**/*"], True),
    ("a review page", ["review", "-r", "in/tree", "--against", "out/tree", "-o",
                       "out/review.html"], ["out/review.html", "out/review.files/*"], True),
    ("a bank of C arrays", ["bank", "-o", "out/bank", "in/tree/x.wav", "out/a.adp",
                            "in/b.wav"],
     ["out/bank.h", "out/bank.c"], True),
    ("a binary bank", ["bank", "-f", "bin", "-o", "out/binbank", "in/tree"],
     ["out/binbank.h", "out/binbank.bin"], True),
    ("a set built from a prompt list, with its bank",
     ["build", "in/lists/list.csv", "-o", "out/set", "--bank", "out/set/bank"],
     ["out/set/*"], True),
]


def run_same_cases(res, runner, flac):
    cases = list(SAME_CASES)
    if flac:
        name = "in/c-" + PROMPT + ".flac"
        cases.insert(8, ("FLAC (libsndfile's codec) with a Japanese name, prepared",
                         ["--profile", "telephony", name, "out/c-tel.adp"], ["out/c-tel.adp"],
                         True))
    for name, args, outputs, stdout in cases:
        res.check("as on Linux: " + name, compare_sides(runner, args, args, outputs, stdout))


def run_windows_cases(res, runner):
    # A Japanese and an accented name in a folder named with both.
    folder = "in/" + JAPANESE
    res.check("a Japanese name in a folder named in Japanese with an accent",
              compare_sides(runner, [folder + "/" + PROMPT + ".wav",
                                     "out/" + JAPANESE + "/" + PROMPT + ".adp"],
                            [folder + "\\" + PROMPT + ".wav",
                             "out\\" + JAPANESE + "\\" + PROMPT + ".adp"],
                            ["out/" + JAPANESE + "/*.adp"]))
    res.check("that folder converted as a tree: %s.adp and %s.adp" % (PROMPT, ACCENT),
              compare_sides(runner, ["convert", "-q", "-r", folder, "-o", "out/jp"],
                            ["convert", "-q", "-r", folder, "-o", "out\\jp"],
                            ["out/jp/*"]))
    res.check("info --json names them as given",
              compare_sides(runner, ["info", "--json", "out/jp/" + ACCENT + ".adp"],
                            ["info", "--json", "out/jp/" + ACCENT + ".adp"], []))

    # Separators and drive letters.
    res.check("backslash paths",
              compare_sides(runner, ["in/tree/sub/y.wav", "out/y-bs.adp"],
                            ["in\\tree\\sub\\y.wav", "out\\y-bs.adp"], ["out/y-bs.adp"]))
    res.check("absolute paths with a drive letter",
              compare_sides(runner, [str(runner.linux / "in/a.wav"),
                                     str(runner.linux / "out/a-abs.adp")],
                            [win_path(runner.win / "in/a.wav"),
                             win_path(runner.win / "out/a-abs.adp")], ["out/a-abs.adp"]))
    res.check("a tree named with backslashes and a drive letter, -o in mixed separators",
              compare_sides(runner, ["convert", "-q", "-r", "in/tree", "-o", "out/tree-abs"],
                            ["convert", "-q", "-r", win_path(runner.win / "in/tree"), "-o",
                             "out/tree-abs"], ["out/tree-abs/**/*"]))

    # The CRLF list against Linux's LF one.
    res.check("a prompt list with CRLF line ends builds the LF list's set",
              compare_sides(runner, ["build", "in/lists/list.csv", "-o", "out/set-crlf"],
                            ["build", "in\\lists\\list-crlf.csv", "-o", "out\\set-crlf"],
                            ["out/set-crlf/*.adp"]))

    # An existing output is replaced; -n keeps it.
    for side in (runner.linux, runner.win):
        (side / "out" / "old.adp").write_bytes(b"an older file\n")
        (side / "out" / "kept.adp").write_bytes(b"an older file\n")
    res.check("an existing output is replaced by the new one",
              compare_sides(runner, ["in/a.wav", "out/old.adp"], ["in/a.wav", "out\\old.adp"],
                            ["out/old.adp"]))
    res.check("-n keeps an existing output",
              compare_sides(runner, ["-n", "in/a.wav", "out/kept.adp"],
                            ["-n", "in/a.wav", "out\\kept.adp"], ["out/kept.adp"]))
    kept = runner.win / "out" / "kept.adp"
    res.check("the kept output is the old one",
              [] if kept.read_bytes() == b"an older file\n" else ["it was replaced"])


def check_held_output(res, runner, holder):
    """An output another process has open without sharing it for deleting:
    the replace fails with a message that says why, and the file stays."""
    target = runner.win / "out" / "held.adp"
    target.write_bytes(b"held elsewhere\n")
    ready = runner.win / "out" / "held.ready"
    ready.unlink(missing_ok=True)
    hold = subprocess.Popen(["wine", str(holder), "--hold", win_path(target), win_path(ready),
                             "20"], cwd=runner.win, env=runner.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        if ready.exists():
            break
        time.sleep(0.05)
    code, _, err = runner.wine_run(["in/a.wav", "out\\held.adp"])
    hold.kill()
    hold.wait()
    text = err.decode(errors="replace")
    problems = []
    if not ready.exists():
        problems.append("the holder never opened the file")
    if code != 1:
        problems.append("exit %s" % code)
    if "open in another program" not in text:
        problems.append("message %r" % text)
    if target.read_bytes() != b"held elsewhere\n":
        problems.append("the held file changed")
    left = sorted(p.name for p in (runner.win / "out").glob(".nuvaudio-*"))
    if left:
        problems.append("temporaries left: %s" % left)
    res.check("an output open in another program: a clear message, the file unchanged",
              problems)


def check_ctrl_c(res, runner, helper):
    """Ctrl-C on a console while the exe writes its temporary (its input a
    pipe that stops after 64 KiB): the process ends as the console's Ctrl-C
    ends it and the temporary is gone."""
    folder = runner.win / "ctrl-c"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    code = run_on_console(["wine", str(helper), "--ctrl-c", win_path(folder), win_path(runner.exe),
                           win_path(folder / "out.adp")], runner.win, runner.env, timeout=60)
    report = folder / "ctrl-c.txt"
    text = report.read_text() if report.is_file() else ""
    problems = [] if code == 0 else ["the helper: exit %s" % code]
    if "temporary seen" not in text:
        problems.append("no temporary appeared: %r" % text)
    if "exit 0xc000013a" not in text:
        problems.append("the exe did not end by Ctrl-C: %r" % text)
    left = sorted(p.name for p in folder.iterdir() if p.name != "ctrl-c.txt")
    if left:
        problems.append("left behind: %s" % left)
    res.check("Ctrl-C during a conversion: the process ends, its temporary removed", problems)


# What nuvaudio.exe may import: the system's own DLLs. Everything else (the
# tool's libraries, the C++ and threads runtimes) is linked in, and the
# codec DLLs are loaded at run time, not imported.
EXE_IMPORTS = {"KERNEL32.dll", "USER32.dll", "ADVAPI32.dll", "SHELL32.dll", "SHLWAPI.dll",
               "msvcrt.dll"}


def check_imports(res, exe):
    triple = "x86_64-w64-mingw32" if ARCH == "x64" else "i686-w64-mingw32"
    dump = subprocess.run([triple + "-objdump", "-p", str(exe)], capture_output=True, text=True)
    names = {line.split(":", 1)[1].strip() for line in dump.stdout.splitlines()
             if line.strip().startswith("DLL Name:")}
    wanted = "pei-x86-64" if ARCH == "x64" else "pei-i386"
    problems = [] if dump.returncode == 0 else ["objdump: %s" % dump.stderr.strip()]
    if wanted not in dump.stdout:
        problems.append("not a %s image" % wanted)
    if not names or not names <= EXE_IMPORTS:
        problems.append("imports %s; only %s are the system's" % (sorted(names),
                                                                  sorted(EXE_IMPORTS)))
    res.check("%s imports only system DLLs: %s" % (exe.name, ", ".join(sorted(names))), problems)


def check_missing_codecs(res, runner):
    """The exe alone in a folder: the message names the Windows file it looked for."""
    bare = runner.work / "bare"
    bare.mkdir(exist_ok=True)
    shutil.copy2(runner.exe, bare / runner.exe.name)
    exe, runner.exe = runner.exe, bare / runner.exe.name
    try:
        code, _, err = runner.wine_run(["in/a.wav", "out\\bare.adp"])
    finally:
        runner.exe = exe
    text = err.decode(errors="replace")
    problems = [] if code not in (0, "timeout") else ["exit %s" % code]
    if "NuvAdpcmEnc.dll" not in text or ".so" in text:
        problems.append("message %r" % text)
    if (runner.win / "out" / "bare.adp").exists():
        problems.append("an output was written")
    res.check("no codec DLL beside the exe: the message names NuvAdpcmEnc.dll", problems)


def check_no_temporaries(res, runner):
    left = sorted(str(p.relative_to(runner.win)) for p in runner.win.rglob(".nuvaudio-*"))
    res.check("no temporary left anywhere by the exe", ["left: %s" % left] if left else [])


def main():
    global ARCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, type=Path)
    parser.add_argument("--linux-cli", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--arch", choices=("x86", "x64"), default="x64")
    parser.add_argument("--holder", type=Path,
                        help="nuv_tool_platform_test.exe, which holds a file open (--hold) "
                             "and presses Ctrl-C (--ctrl-c)")
    args = parser.parse_args()
    ARCH = args.arch
    work = args.work.resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    started = time.monotonic()
    runner = Runner(args.exe.resolve(), args.linux_cli.resolve(), work)
    flac = shutil.which("ffmpeg") is not None
    for side in (runner.linux, runner.win):
        make_inputs(side, flac)
    # The exe finds the codec DLLs in its own folder.
    res = Results()
    check_imports(res, runner.exe)
    run_same_cases(res, runner, flac)
    run_windows_cases(res, runner)
    if args.holder:
        check_held_output(res, runner, args.holder.resolve())
        check_ctrl_c(res, runner, args.holder.resolve())
    check_missing_codecs(res, runner)
    check_no_temporaries(res, runner)
    print("%d exe runs in %.1f s" % (runner.count, time.monotonic() - started))
    print("%d passed, %d failed" % (res.passed, res.failed))
    return 1 if res.failed else 0


if __name__ == "__main__":
    sys.exit(main())
