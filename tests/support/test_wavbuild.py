"""The Python WAV builder against the C++ one, byte for byte, over the
layouts whose fields are easiest to get wrong: 4-bit frames (block align
rounded up), odd payloads, many channels, rates past 16 bits; and the
builder's WAV files as peer tools read them.

Run: python3 tests/support/test_wavbuild.py --dump BUILD/tests/bin/builder_dump
"""
import argparse
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wavbuild  # noqa: E402

DUMP = None


def cpp(*fields):
    out = subprocess.run([DUMP] + [str(f) for f in fields], capture_output=True, text=True,
                         check=True).stdout
    return bytes.fromhex(out.strip())


def payload(size):
    return bytes(i & 0xFF for i in range(size))


class SameBytesAsTheCppBuilder(unittest.TestCase):
    WAVS = [  # channels, rate, bits, payload bytes
        (1, 8000, 4, 1001), (2, 11025, 4, 1500), (3, 8000, 4, 9), (1, 22050, 8, 7),
        (2, 16000, 8, 64), (1, 44100, 16, 2), (2, 48000, 16, 4000), (6, 96000, 16, 12),
        (1, 100000, 16, 0), (2, 8000, 24, 6), (1, 0xFFFFFFFF, 16, 2),
    ]

    def test_wav_files_and_headers(self):
        for channels, rate, bits, size in self.WAVS:
            with self.subTest(channels=channels, rate=rate, bits=bits, size=size):
                self.assertEqual(wavbuild.wav(channels, rate, bits, payload(size)),
                                 cpp("wav", channels, rate, bits, size))
                self.assertEqual(wavbuild.wav_header(channels, rate, bits, size),
                                 cpp("header", channels, rate, bits, size))

    def test_containers(self):
        for code, channels, width, rate, size in [(0x8001, 1, 4, 8000, 100),
                                                  (0x8000, 2, 6, 44100, 3),
                                                  (0x8000, 1, 2, 65535, 0)]:
            with self.subTest(code=code, channels=channels, width=width):
                self.assertEqual(wavbuild.container(payload(size), code, channels, width, rate),
                                 cpp("container", code, channels, width, rate, size))


@unittest.skipUnless(shutil.which("soxi"), "sox is not installed")
class PeerToolsReadTheFiles(unittest.TestCase):
    def test_soxi_reads_fields_and_length(self):
        with tempfile.TemporaryDirectory() as tmp:
            for channels, rate, bits, frames in [(1, 8000, 8, 801), (2, 48000, 16, 4800)]:
                path = Path(tmp) / "t.wav"
                samples = [((i * 997) % 65536) - 32768 for i in range(frames * channels)]
                path.write_bytes(wavbuild.wav(channels, rate, bits,
                                              wavbuild.pcm_bytes(samples, bits)))
                fields = [subprocess.run(["soxi", option, str(path)], capture_output=True,
                                         text=True, check=True).stdout.strip()
                          for option in ("-c", "-r", "-b", "-s")]
                self.assertEqual(fields, [str(channels), str(rate), str(bits), str(frames)])


def main():
    global DUMP
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    args, rest = parser.parse_known_args()
    DUMP = args.dump
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
