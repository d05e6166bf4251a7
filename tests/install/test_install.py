"""Drives the installed tree as another project would: installs a build into
a temporary prefix, then builds hosts against it with find_package(NuvAudio)
and with pkg-config, and has each convert a generated WAV file and back
through the exported functions, with the codec libraries found where the
install put them. Also reads the installed ELF files: the SONAME, and no
RUNPATH with an empty entry (which would search the current directory).

Run: python3 tests/install/test_install.py --build BUILD --source SRC
       --version X.Y.Z --libdir DIR [unittest arguments]
"""

import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
ARGS = None


def run(cmd, **kwargs):
    """Runs a command; its output goes into the failure message."""
    result = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s exited %d\n%s%s" % (" ".join(map(str, cmd)), result.returncode,
                                                       result.stdout, result.stderr))
    return result


def write_wav(path):
    """Two seconds of a stereo 16-bit chord at 22050 Hz."""
    rate, frames = 22050, 44100
    samples = []
    for n in range(frames):
        for freq in (330.0, 415.0):
            samples.append(int(12000 * math.sin(2 * math.pi * freq * n / rate)))
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


def runpaths(path):
    """The DT_RUNPATH and DT_RPATH strings of an ELF file."""
    text = run(["readelf", "-d", path]).stdout
    found = []
    for line in text.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            found.append(line.split("[", 1)[1].rsplit("]", 1)[0])
    return found


def soname(path):
    for line in run(["readelf", "-d", path]).stdout.splitlines():
        if "(SONAME)" in line:
            return line.split("[", 1)[1].rsplit("]", 1)[0]
    return None


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


# A clean environment: nothing on the loader's path, so the installed tree
# alone must supply every library.
def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH")}
    env.update(extra)
    return env


class InstallCase:
    """Checks shared by both layouts; subclasses provide `build` and `libdir`."""

    build = None
    libdir = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="nuv-install-")
        cls.root = Path(cls.tmp.name)
        cls.prefix = cls.root / "prefix"
        run([ARGS.cmake, "--install", cls.build, "--prefix", cls.prefix])
        cls.lib = cls.prefix / cls.libdir
        cls.source_wav = cls.root / "in.wav"
        write_wav(cls.source_wav)
        # The reference: the installed tool, found through PATH as a user
        # runs it, from a folder that holds no library.
        ref = cls.root / "reference"
        ref.mkdir()
        env = cls.tool_env()
        run(["nuvaudio", cls.source_wav, ref / "in.adp"], cwd=ref, env=env)
        run(["nuvaudio", ref / "in.adp", ref / "back.wav"], cwd=ref, env=env)
        cls.reference = {name: (ref / name).read_bytes() for name in ("in.adp", "back.wav")}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def tool_env(cls):
        return clean_env(PATH="%s:%s" % (cls.prefix / "bin", os.environ.get("PATH", "")))

    def workdir(self, name):
        path = self.root / name
        path.mkdir()
        shutil.copy(self.source_wav, path / "in.wav")
        return path

    def check_conversion(self, host, name, env=None):
        """Runs a host in a folder of its own and compares what it wrote."""
        work = self.workdir(name)
        result = run([host], cwd=work, env=env or clean_env())
        self.assertEqual(result.stderr, "", "%s reported a failure" % name)
        adp, back = (work / "in.adp").read_bytes(), (work / "back.wav").read_bytes()
        self.assertEqual(adp[:4], b"Audi")
        self.assertGreater(len(adp), 16 + 1000)
        self.assertEqual(back[:4], b"RIFF")
        self.assertGreater(len(back), 44 + 100000)
        self.assertEqual(adp, self.reference["in.adp"], name)
        self.assertEqual(back, self.reference["back.wav"], name)

    def test_layout_and_soname(self):
        real = self.lib / ("libnuvaudio.so.%s" % ARGS.version)
        self.assertTrue(real.is_file() and not real.is_symlink(), real)
        major = ARGS.version.split(".")[0]
        self.assertEqual(soname(real), "libnuvaudio.so.%s" % major)
        self.assertEqual(os.readlink(self.lib / ("libnuvaudio.so.%s" % major)), real.name)
        self.assertEqual(os.readlink(self.lib / "libnuvaudio.so"), "libnuvaudio.so.%s" % major)
        for codec in ("libNuvAdpcmEnc.so", "libNuvAdpcmDec.so"):
            self.assertTrue((self.lib / codec).is_file(), codec)
        for header in ("nuvaudio.h", "nuvaudio_api.h", "nuvadpcm_entry.h"):
            self.assertTrue((self.prefix / "include" / header).is_file(), header)
        for package_file in ("NuvAudioConfig.cmake", "NuvAudioConfigVersion.cmake"):
            self.assertTrue((self.lib / "cmake" / "NuvAudio" / package_file).is_file())
        self.assertTrue((self.lib / "pkgconfig" / "nuvaudio.pc").is_file())
        self.assertTrue((self.prefix / "bin" / "nuvaudio").is_file())

    def test_tool_ignores_libraries_in_the_current_directory(self):
        # A decoder planted under the encoder's name would make the
        # conversion fail if the tool loaded it.
        work = self.workdir("planted")
        shutil.copy(self.lib / "libNuvAdpcmDec.so", work / "libNuvAdpcmEnc.so")
        run(["nuvaudio", "in.wav", "in.adp"], cwd=work, env=self.tool_env())
        self.assertEqual((work / "in.adp").read_bytes(), self.reference["in.adp"])

    def test_no_runpath_searches_the_current_directory(self):
        elves = [p for p in self.prefix.rglob("*")
                 if p.is_file() and not p.is_symlink() and is_elf(p)]
        self.assertGreaterEqual(len(elves), 4)
        for path in elves:
            for entry in runpaths(path):
                self.assertNotIn("", entry.split(":"), "%s has RUNPATH %r" % (path, entry))

    def test_cmake_package(self):
        consumer = self.root / "cmake-consumer"
        run([ARGS.cmake, "-S", HERE / "consumer", "-B", consumer, "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_PREFIX_PATH=%s" % self.prefix], env=clean_env())
        run([ARGS.cmake, "--build", consumer], env=clean_env())
        for lang in ("c", "cpp"):
            self.check_conversion(consumer / ("host_" + lang), "cmake-" + lang)

        # The version file: 1.x is what this package is, 2 is not.
        refused = subprocess.run(
            [ARGS.cmake, "-S", HERE / "consumer", "-B", self.root / "cmake-v2",
             "-DCMAKE_PREFIX_PATH=%s" % self.prefix, "-DNUV_WANT_VERSION=2"],
            capture_output=True, text=True, env=clean_env())
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("version: %s" % ARGS.version, refused.stderr)

    def test_pkg_config(self):
        env = clean_env(PKG_CONFIG_PATH=str(self.lib / "pkgconfig"))
        self.assertEqual(run(["pkg-config", "--modversion", "nuvaudio"], env=env).stdout.strip(),
                         ARGS.version)
        flags = run(["pkg-config", "--cflags", "--libs", "nuvaudio"], env=env).stdout.split()
        host = self.root / "pc-host"
        run([ARGS.cc, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-Wwrite-strings",
             HERE / "consumer" / "host.c", "-o", host] + flags, env=env)
        # pkg-config gives no run path; the loader is told where the library is.
        run_env = clean_env(LD_LIBRARY_PATH=str(self.lib))
        self.check_conversion(host, "pkg-config", run_env)

        # The codec libraries come from the installed tree and from nowhere
        # else: without the decoder there, the call says so.
        hidden = self.root / "hidden-decoder"
        shutil.move(self.lib / "libNuvAdpcmDec.so", hidden)
        try:
            work = self.workdir("pkg-config-no-decoder")
            result = run([host], cwd=work, env=run_env)
            self.assertIn("Failed to load conversion libraries.", result.stderr)
            self.assertEqual((work / "in.adp").stat().st_size, 0)
        finally:
            shutil.move(hidden, self.lib / "libNuvAdpcmDec.so")


class InstalledTree(InstallCase, unittest.TestCase):
    """The suite's own build, with its configured library folder."""

    @classmethod
    def setUpClass(cls):
        cls.build = ARGS.build
        cls.libdir = ARGS.libdir
        super().setUpClass()


    def test_staged_install_names_the_final_prefix(self):
        # Distribution packages install into a staging folder (DESTDIR) and
        # ship the tree to the prefix; the files must name the prefix.
        stage = self.root / "stage"
        env = dict(os.environ, DESTDIR=str(stage))
        run([ARGS.cmake, "--install", self.build, "--prefix", "/usr/nuvaudio-test"], env=env)
        lib = stage / "usr" / "nuvaudio-test" / self.libdir
        self.assertTrue((lib / ("libnuvaudio.so.%s" % ARGS.version)).is_file())
        pc = (lib / "pkgconfig" / "nuvaudio.pc").read_text()
        self.assertIn("prefix=/usr/nuvaudio-test\n", pc)
        self.assertNotIn(str(stage), pc)


class ConfiguredLibDir(InstallCase, unittest.TestCase):
    """A build configured for lib/<multiarch>, as Debian packages are: the
    tool in bin/ must find the codec libraries there, not in lib/."""

    @classmethod
    def setUpClass(cls):
        cls.libdir = ARGS.multiarch_libdir
        cls.build = Path(ARGS.build) / "tests" / "install" / "multiarch-build"
        # Kept between runs, so only the first one builds from scratch.
        run([ARGS.cmake, "-S", ARGS.source, "-B", cls.build, "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_INSTALL_LIBDIR=%s" % cls.libdir, "-DNUV_BUILD_TESTS=OFF",
             "-DNUV_BUILD_BENCH=OFF", "-DCMAKE_C_COMPILER=%s" % ARGS.cc,
             "-DCMAKE_CXX_COMPILER=%s" % ARGS.cxx])
        run([ARGS.cmake, "--build", cls.build, "--parallel", "4"])
        super().setUpClass()

    def test_nothing_in_plain_lib(self):
        plain = self.prefix / "lib"
        self.assertFalse(list(plain.glob("*.so*")), "libraries left in %s" % plain)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--multiarch-libdir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
