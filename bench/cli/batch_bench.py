"""Batch conversion speed of `nuvaudio convert`: a folder of a few hundred
short generated prompts converted with --jobs 1 and with --jobs equal to the
cores; prints both times and the speedup.

Usage: python3 bench/cli/batch_bench.py --tool build/bin/nuvaudio [--files 300]
       [--seconds 2.0] [--jobs N] [--repeat 3]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "cli"))
import wavgen  # noqa: E402


def make_prompts(folder, count, seconds):
    """Short prompts of the kinds a player ships: mono and stereo, 8 to 22 kHz,
    8 and 16 bits, each a little different in length and content."""
    kinds = [(1, 16000, 16), (1, 8000, 16), (2, 22050, 16), (1, 11025, 8)]
    names = []
    for i in range(count):
        channels, rate, bits = kinds[i % len(kinds)]
        frames = int(rate * seconds * (0.75 + 0.5 * ((i * 7919) % 100) / 100))
        name = os.path.join(folder, "prompt%04d.wav" % i)
        with open(name, "wb") as f:
            f.write(wavgen.wav_bytes(channels, rate, bits, frames, seed=i))
        names.append(name)
    return names


def timed_batch(tool, names, jobs, out, options=()):
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    result = subprocess.run([tool, "convert", "--jobs", str(jobs), "--output-dir", out, *options] + names,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("batch failed:\n" + result.stderr.decode())
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--seconds", type=float, default=2.0, help="mean prompt length")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--repeat", type=int, default=3, help="best of this many runs")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        names = make_prompts(tmp, args.files, args.seconds)
        total = sum(os.path.getsize(n) for n in names)
        out = os.path.join(tmp, "out")
        timed_batch(args.tool, names, args.jobs, out)  # warm the page cache
        serial = min(timed_batch(args.tool, names, 1, out) for _ in range(args.repeat))
        parallel = min(timed_batch(args.tool, names, args.jobs, out) for _ in range(args.repeat))
        # The same prompts in ten subfolders, walked with -r: the walk, the
        # output folders made below -o and the per-folder descriptors.
        tree = os.path.join(tmp, "tree")
        for i, name in enumerate(names):
            folder = os.path.join(tree, "group%d" % (i % 10))
            os.makedirs(folder, exist_ok=True)
            os.link(name, os.path.join(folder, os.path.basename(name)))
        walked = min(timed_batch(args.tool, [tree], args.jobs, out, ["-r"]) for _ in range(args.repeat))

    mib = total / 2 ** 20
    print("%d files, %.1f MiB of WAV, best of %d runs" % (args.files, mib, args.repeat))
    print("  --jobs 1   %7.3f s  %7.1f MiB/s" % (serial, mib / serial))
    print("  --jobs %-3d %7.3f s  %7.1f MiB/s" % (args.jobs, parallel, mib / parallel))
    print("  speedup    %7.2fx on %d cores" % (serial / parallel, os.cpu_count()))
    print("  -r tree    %7.3f s  %7.1f MiB/s (10 subfolders, --jobs %d)" % (walked, mib / walked, args.jobs))


if __name__ == "__main__":
    main()
