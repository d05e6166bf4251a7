"""Builds every C example of docs/api.md against the built library and runs
it in a fresh folder holding in.wav, with in.wav on standard input. An
example passes when it compiles without a warning and exits 0.

usage: doc_examples.py DOC CC INCLUDE_DIR LIBRARY_DIR [SANITIZERS]

SANITIZERS (e.g. "address,undefined") builds the examples with the
sanitizers the library was built with, whose runtime must come first.
"""
import math
import re
import struct
import subprocess
import sys
import tempfile
import wave
from pathlib import Path


def write_input(path):
    """Two seconds of 16-bit stereo PCM: a tone on the left, a sweep on the right."""
    rate = 16000
    frames = bytearray()
    for i in range(2 * rate):
        left = int(9000 * math.sin(2 * math.pi * 440 * i / rate))
        right = int(7000 * math.sin(2 * math.pi * (200 + i / 20) * i / rate))
        frames += struct.pack("<hh", left, right)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def main():
    doc, cc, include, libdir = sys.argv[1:5]
    sanitize = ["-fsanitize=" + sys.argv[5]] if len(sys.argv) > 5 and sys.argv[5] else []
    blocks = re.findall(r"```c\n(.*?)```", Path(doc).read_text(), re.S)
    if not blocks:
        print("no C examples in %s" % doc)
        return 1
    failed = 0
    for number, source in enumerate(blocks, 1):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            (work / "example.c").write_text(source)
            write_input(work / "in.wav")
            build = subprocess.run(
                [cc, "-std=c11", "-D_POSIX_C_SOURCE=200809L", "-Wall", "-Wextra", "-Wpedantic",
                 "-Werror", *sanitize, "-I", include, "example.c", "-o", "example", "-L", libdir,
                 "-Wl,-rpath," + libdir, "-lnuvaudio", "-lm"],
                cwd=work, capture_output=True, text=True)
            if build.returncode != 0:
                print("example %d does not build:\n%s" % (number, build.stderr))
                failed += 1
                continue
            with open(work / "in.wav", "rb") as stdin:
                run = subprocess.run([str(work / "example")], cwd=work, stdin=stdin,
                                     capture_output=True, text=True, timeout=120)
            status = "ok" if run.returncode == 0 else "FAILED (exit %d)" % run.returncode
            print("example %d: %s\n%s%s" % (number, status, run.stdout, run.stderr))
            failed += run.returncode != 0
    print("%d of %d examples passed" % (len(blocks) - failed, len(blocks)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
