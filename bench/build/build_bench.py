#!/usr/bin/env python3
"""nuvaudio build on the 561 recorded French prompts given as 48 kHz/24-bit
stereo masters, against the same chain done with sox (resample, remix, trim,
gain, one sox process per prompt on every core) and then our encode
(nuvaudio convert); a rebuild after one changed master; and the peak memory
of a build of a tenth of the prompts against the whole set.

usage: build_bench.py --tool build/bin/nuvaudio [--work DIR] [--runs N]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

RECORDINGS = "/usr/share/asterisk/sounds/fr"
# The chain both sides do: 8000 Hz, mono, silence under -50 dBFS trimmed
# from each end, each prompt's sample peak at -1 dBFS.
OURS = ["--rate", "8000", "--channels", "1", "--trim-silence=-50", "--peak", "-1"]


def sox_chain(master, out):
    subprocess.run(["sox", "-V1", master, "-b", "16", out, "rate", "-h", "8000", "remix", "-",
                    "silence", "1", "1s", "-50d", "reverse", "silence", "1", "1s", "-50d",
                    "reverse", "gain", "-n", "-1"], check=True)


def timed(args, **kw):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def peak_rss_kib(args):
    result = subprocess.run(["/usr/bin/time", "-v"] + args, capture_output=True, text=True, check=True)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def make_masters(work):
    """Every recorded prompt as a 48 kHz/24-bit stereo WAV master, made with sox once."""
    masters = os.path.join(work, "masters")
    names = []
    for folder, _, files in os.walk(RECORDINGS):
        for f in sorted(files):
            if f.endswith(".wav"):
                names.append(os.path.relpath(os.path.join(folder, f), RECORDINGS))
    names.sort()
    jobs = []
    for rel in names:
        out = os.path.join(masters, rel)
        if not os.path.exists(out):
            os.makedirs(os.path.dirname(out), exist_ok=True)
            jobs.append((os.path.join(RECORDINGS, rel), out))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(lambda j: subprocess.run(["sox", "-V1", j[0], "-r", "48000", "-b", "24",
                                                "-c", "2", j[1]], check=True), jobs))
    return masters, names


def write_list(path, names):
    with open(path, "w") as f:
        f.write("id,text,source\n")
        for i, rel in enumerate(names):
            f.write("p%03d,%s,masters/%s\n" % (i, rel, rel))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=os.path.join(os.getcwd(), "bench-build-work"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if not os.path.isdir(RECORDINGS):
        print("the recordings are not installed (%s); nothing to measure" % RECORDINGS)
        return 0
    tool = os.path.abspath(args.tool)
    os.makedirs(args.work, exist_ok=True)
    masters, names = make_masters(args.work)
    size = sum(os.path.getsize(os.path.join(masters, n)) for n in names)
    print("%d masters, 48 kHz/24-bit stereo, %.1f MiB; %d cores" % (len(names), size / 2**20, os.cpu_count()))
    listing = os.path.join(args.work, "list.csv")
    write_list(listing, names)
    out = os.path.join(args.work, "set")

    builds, soxes = [], []
    for _ in range(args.runs):
        shutil.rmtree(out, ignore_errors=True)
        builds.append(timed([tool, "build", "-q", listing, "-o", out] + OURS))
        sox_out = os.path.join(args.work, "sox")
        shutil.rmtree(sox_out, ignore_errors=True)
        shutil.rmtree(sox_out + ".adp", ignore_errors=True)
        start = time.perf_counter()
        jobs = []
        for rel in names:
            dst = os.path.join(sox_out, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            jobs.append((os.path.join(masters, rel), dst))
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            list(pool.map(lambda j: sox_chain(*j), jobs))
        # sox trims the silence/ prompts to nothing, which convert refuses
        # (build keeps an all-silent prompt whole, with a warning).
        subprocess.run([tool, "convert", "-q", "-r", "-o", sox_out + ".adp", sox_out],
                       stderr=subprocess.DEVNULL)
        soxes.append(time.perf_counter() - start)
    build, chain = statistics.median(builds), statistics.median(soxes)
    print("build, full:                 %.2f s (median of %d: %s)" % (build, args.runs, ", ".join("%.2f" % t for t in builds)))
    print("sox chain + nuvaudio convert: %.2f s (median of %d: %s)" % (chain, args.runs, ", ".join("%.2f" % t for t in soxes)))
    print("ratio build / sox chain:     %.2f (goal <= 1.2)" % (build / chain))

    # One master changes: the rebuild redoes only it.
    rebuilds = []
    for i in range(args.runs):
        victim = os.path.join(masters, names[100 + i])
        subprocess.run(["sox", "-V1", victim, victim + ".tmp.wav", "gain", "-%d" % (1 + i)], check=True)
        os.replace(victim + ".tmp.wav", victim)
        start = time.perf_counter()
        result = subprocess.run([tool, "build", listing, "-o", out] + OURS, capture_output=True, text=True, check=True)
        rebuilds.append(time.perf_counter() - start)
        assert "1 redone" in result.stderr, result.stderr
    rebuild = statistics.median(rebuilds)
    print("rebuild, one master changed: %.3f s = %.1f %% of the full build (goal <= 5 %%)" % (rebuild, 100 * rebuild / build))
    unchanged = statistics.median(timed([tool, "build", "-q", listing, "-o", out] + OURS) for _ in range(args.runs))
    print("rebuild, nothing changed:    %.3f s" % unchanged)

    # Memory in the number of prompts: a tenth of the set against all of it.
    # The tenth is the longest masters, since a job holds one prompt's audio
    # at a time: what may grow with the count is all the rest.
    tenth = os.path.join(args.work, "tenth.csv")
    longest = sorted(names, key=lambda n: -os.path.getsize(os.path.join(masters, n)))
    write_list(tenth, longest[:len(names) // 10])
    small_out, big_out = os.path.join(args.work, "set-tenth"), os.path.join(args.work, "set-mem")
    for d in (small_out, big_out):
        shutil.rmtree(d, ignore_errors=True)
    small = peak_rss_kib([tool, "build", "-q", "-j", "4", tenth, "-o", small_out] + OURS)
    big = peak_rss_kib([tool, "build", "-q", "-j", "4", listing, "-o", big_out] + OURS)
    print("peak memory, -j 4: %d prompts %.1f MiB, %d prompts %.1f MiB" % (len(names) // 10, small / 1024, len(names), big / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
