"""The tool's look at an input before the core against the core's own chunk
walk, on a WAV with many small chunks before "fmt ".

A file of --chunks 9-byte chunks (100 MB for the default 11 million) is
written once; then the library's path function nuv_convert_file (through
ctypes) and the tool's one-file form, `convert`, `info` and `compare` on it
run in turn, warm cache. Prints the median wall time of each and its ratio
to the library's; exits 1 when a ratio passes --target (the tool probes the
input once and converts it: two chunk walks, where the library makes one).

Usage: python3 bench/cli/probe_bench.py --tool build/bin/nuvaudio
       --library build/lib/libnuvaudio.so [--chunks 11000000] [--runs 5] [--target 2.5]
"""

import argparse
import ctypes
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def chunky_wav(path, chunks):
    junk = (b"junk" + struct.pack("<I", 1) + b"\x00") * chunks
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
    data = b"data" + struct.pack("<I", 16000) + bytes(16000)
    body = b"WAVE" + junk + fmt + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def timed(action, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--chunks", type=int, default=11_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--target", type=float, default=2.5)
    args = parser.parse_args()
    library = ctypes.CDLL(os.path.abspath(args.library))
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "chunks.wav")
        chunky_wav(source, args.chunks)
        out = os.path.join(folder, "out.adp")

        def run(*command):
            subprocess.run([args.tool, *command], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def library_path():
            if library.nuv_convert_file(source.encode(), out.encode(), None, None) != 0:
                sys.exit("probe_bench: the library refused the file")

        base = timed(library_path, args.runs)
        rows = [("nuv_convert_file", base)]
        rows.append(("nuvaudio IN OUT", timed(lambda: run("chunks.wav", "out.adp"), args.runs)))
        rows.append(("nuvaudio convert", timed(lambda: run("convert", "-q", "chunks.wav"), args.runs)))
        rows.append(("nuvaudio info", timed(lambda: run("info", "chunks.wav"), args.runs)))
        rows.append(("nuvaudio compare", timed(lambda: run("compare", "chunks.wav", "chunks.wav"),
                                               args.runs)))
    print("%d chunks of 9 bytes before \"fmt \" (%.1f MB), median of %d runs"
          % (args.chunks, args.chunks * 9 / 1e6, args.runs))
    worst = 0.0
    for name, seconds in rows:
        ratio = seconds / base
        worst = max(worst, ratio)
        print("  %-18s %7.3f s  %5.2f x the library's path function" % (name, seconds, ratio))
    if worst > args.target:
        print("probe_bench: %.2f x passes the target of %.2f x" % (worst, args.target))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
