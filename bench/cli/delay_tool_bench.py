"""The tool's decision delay, whole process, on the French prompts.

The 561 prompts of /usr/share/asterisk/sounds/fr (sorted with LC_ALL=C) are
joined with sox into one file and converted with `nuvaudio --decision-delay
D`; the tree is converted prompt by prompt with `nuvaudio convert -r`, in one
job and in the default number. Each is decoded again and compared with its
input: the SNR of the one file, and of the tree with every prompt's signal
and error energies summed. Times are the best of --runs; the peak resident
set is GNU time's. Prints one line per delay.

Usage: python3 bench/cli/delay_tool_bench.py --tool build/bin/nuvaudio
       [--delays 0,64,128,256,1024] [--runs 3] [--keep DIR]
"""

import argparse
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

PROMPTS = "/usr/share/asterisk/sounds/fr"


def prompts():
    found = []
    for folder, _, files in os.walk(PROMPTS, followlinks=True):
        found += [os.path.join(folder, f) for f in files if f.endswith(".wav")]
    return sorted(found, key=lambda p: p.encode())


def samples(path):
    with wave.open(path, "rb") as f:
        values = array.array("h")
        values.frombytes(f.readframes(f.getnframes()))
    if sys.byteorder == "big":
        values.byteswap()
    return values


def energies(reference, decoded):
    a, b = samples(reference), samples(decoded)
    n = min(len(a), len(b))
    try:
        import numpy as np
        x = np.frombuffer(a, np.int16)[:n].astype(np.float64)
        y = np.frombuffer(b, np.int16)[:n].astype(np.float64)
        return float(np.dot(x, x)), float(np.dot(x - y, x - y))
    except ImportError:
        return (float(sum(v * v for v in a[:n])),
                float(sum((v - w) * (v - w) for v, w in zip(a[:n], b[:n]))))


def snr(pairs):
    signal = error = 0.0
    for reference, decoded in pairs:
        s, e = energies(reference, decoded)
        signal += s
        error += e
    return 10 * math.log10(signal / error) if error else math.inf


def timed(command):
    """(seconds, peak kB) of one run."""
    start = time.perf_counter()
    if os.path.exists("/usr/bin/time"):
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True,
                                check=True)
        peak = int(result.stderr.decode().split()[-1])
    else:
        subprocess.run(command, check=True)
        peak = 0
    return time.perf_counter() - start, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--delays", default="0,64,128,256,1024")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="work in DIR and leave it")
    args = parser.parse_args()
    names = prompts()
    if not names:
        sys.exit("delay_tool_bench: no prompts under %s (asterisk-core-sounds-fr-wav)" % PROMPTS)
    work = args.keep or tempfile.mkdtemp(prefix="nuv-delay-")
    os.makedirs(work, exist_ok=True)
    joined = os.path.join(work, "all.wav")
    if not os.path.exists(joined):
        subprocess.run(["sox"] + names + [joined], check=True)
    tool = os.path.abspath(args.tool)
    print("%d prompts; best of %d; %s" % (len(names), args.runs, time.strftime("%Y-%m-%d")))
    print(" delay | one file: SNR dB  time s  peak kB | tree: SNR dB  time -j1  time -jN")
    try:
        for delay in [int(d) for d in args.delays.split(",")]:
            flag = ["--decision-delay", str(delay)]
            one = os.path.join(work, "one-%d.adp" % delay)
            tree1, tree = (os.path.join(work, "tree%s-%d" % (j, delay)) for j in ("1", ""))
            best = [math.inf, math.inf, math.inf]
            peak = 0
            for _ in range(args.runs):
                for folder in (tree1, tree):
                    shutil.rmtree(folder, ignore_errors=True)
                seconds, peak = timed([tool] + flag + [joined, one])
                best[0] = min(best[0], seconds)
                best[1] = min(best[1], timed([tool, "convert", "-q", "-r", "-j", "1"] + flag +
                                             ["-o", tree1, PROMPTS])[0])
                best[2] = min(best[2], timed([tool, "convert", "-q", "-r"] + flag +
                                             ["-o", tree, PROMPTS])[0])
            back = os.path.join(work, "back-%d" % delay)
            shutil.rmtree(back, ignore_errors=True)
            subprocess.run([tool, one, back + ".wav"], check=True)
            subprocess.run([tool, "convert", "-q", "-r", "-o", back, tree], check=True)
            pairs = [(n, os.path.join(back, os.path.relpath(n, PROMPTS))) for n in names]
            print("%6d | %15.3f %7.2f %8d | %12.3f %8.2f %9.2f"
                  % (delay, snr([(joined, back + ".wav")]), best[0], peak, snr(pairs), best[1],
                     best[2]), flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
