"""How mode 0 relates to audioop's IMA ADPCM, measured on recordings:
whether each side's bit stream decodes to the same samples with the other's
decoder, the SNR of every pairing against the original, and how far the two
decoders' per-code steps differ on one stream.

Needs Python 3.12 or older (audioop), NumPy and the nuvaudio package with its
library (NUVAUDIO_LIBRARY, PYTHONPATH=python).

Usage: python3.11 bench/python/audioop_compare.py [FOLDER_OR_WAV...]
       (default: the asterisk French prompts and music on hold)
"""

import glob
import os
import sys
import warnings
import wave

import numpy as np

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop

import nuvaudio

DEFAULT = ["/usr/share/asterisk/sounds/fr_CA_f_June", "/usr/share/asterisk/moh"]


def recordings(places):
    for place in places:
        if os.path.isdir(place):
            yield from sorted(glob.glob(os.path.join(place, "**", "*.wav"), recursive=True))
        else:
            yield place


def mono16(path):
    """The recording as mono 16-bit values and its rate, or None."""
    with wave.open(path, "rb") as file:
        if file.getsampwidth() != 2 or file.getnchannels() != 1:
            return None
        data = np.frombuffer(file.readframes(file.getnframes()), "<i2").astype(np.int16)
        return data[: len(data) // 2 * 2], file.getframerate()


def snr(reference, decoded):
    reference = reference.astype(np.float64)
    noise = ((reference - decoded.astype(np.float64)) ** 2).sum()
    return 10 * np.log10((reference ** 2).sum() / max(noise, 1e-9))


def steps(values):
    return np.diff(np.concatenate([[0], values.astype(np.int64)]))


def measure(name, paths):
    originals, by = [], {key: [] for key in ("aa", "ao", "oo", "oa")}
    excess, same_way = [], True
    identical = files = seconds = 0
    for path in paths:
        loaded = mono16(path)
        if loaded is None or not len(loaded[0]):
            continue
        pcm, rate = loaded
        files += 1
        seconds += len(pcm) / rate
        theirs, _ = audioop.lin2adpcm(pcm.tobytes(), 2, None)
        ours = nuvaudio.encode_payload(pcm)
        identical += theirs == ours
        originals.append(pcm)
        by["aa"].append(np.frombuffer(audioop.adpcm2lin(theirs, 2, None)[0], np.int16))
        by["ao"].append(nuvaudio.decode_payload(theirs, numpy=True)[:, 0])
        by["oo"].append(nuvaudio.decode_payload(ours, numpy=True)[:, 0])
        by["oa"].append(np.frombuffer(audioop.adpcm2lin(ours, 2, None)[0], np.int16))
        # Per code, away from the clamp: the two decoders of audioop's stream
        # move the same way, by amounts that differ only by their arithmetic's
        # truncation.
        aa, ao = by["aa"][-1], by["ao"][-1]
        step_a, step_o = steps(aa), steps(ao)
        clear = (np.abs(aa) < 32767) & (np.abs(ao) < 32767)
        clear[1:] &= clear[:-1]
        excess.append(np.abs(step_o[clear]) - np.abs(step_a[clear]))
        same_way = same_way and bool(np.all(step_a[clear] * step_o[clear] >= 0))
    if not files:
        print("%s: no mono 16-bit recordings" % name)
        return
    original = np.concatenate(originals)
    aa, ao, oo, oa = (np.concatenate(by[key]) for key in ("aa", "ao", "oo", "oa"))
    print("%s: %d files, %.1f minutes, %d of them encoded to the same bytes by both"
          % (name, files, seconds / 60, identical))
    print("  audioop's stream: audioop decodes %.2f dB, nuvaudio decodes %.2f dB; "
          "%.2f %% of samples equal, largest difference %d"
          % (snr(original, aa), snr(original, ao), 100 * np.mean(aa == ao),
             np.abs(aa.astype(int) - ao).max()))
    print("  nuvaudio's stream: nuvaudio decodes %.2f dB, audioop decodes %.2f dB; "
          "%.2f %% of samples equal, largest difference %d"
          % (snr(original, oo), snr(original, oa), 100 * np.mean(oo == oa),
             np.abs(oo.astype(int) - oa).max()))
    excess = np.concatenate(excess)
    print("  per code on audioop's stream: same direction %s, nuvaudio's step larger by "
          "0..%d (mean %.3f), equal for %.1f %% of codes"
          % (same_way, excess.max(), excess.mean(), 100 * np.mean(excess == 0)))


def main():
    places = sys.argv[1:] or DEFAULT
    for place in places:
        measure(place, recordings([place]))


if __name__ == "__main__":
    main()
