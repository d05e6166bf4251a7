"""Drives the installed tree as another project would: installs a build into
a temporary prefix, then builds hosts against it with find_package(NuvAudio)
and with pkg-config, and has each convert a generated WAV file and back
through the exported functions, with the codec libraries found in their
private folder <libdir>/nuvaudio/, where the install put them. Also reads the
installed ELF files: the SONAME, and no RUNPATH at all (nothing installed
links a library of ours).

Run: python3 tests/install/test_install.py --build BUILD --source SRC
       --version X.Y.Z --libdir DIR --multiarch-libdir DIR [unittest arguments]
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))
import wavbuild  # noqa: E402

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
    samples = [int(12000 * math.sin(2 * math.pi * freq * n / rate))
               for n in range(frames) for freq in (330.0, 415.0)]
    path.write_bytes(wavbuild.wav(2, rate, 16, wavbuild.pcm_bytes(samples, 16)))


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
        cls.codecs = cls.lib / "nuvaudio"
        cls.source_wav = cls.root / "in.wav"
        write_wav(cls.source_wav)
        # The reference: the installed tool, found through PATH as a user
        # runs it, from a folder that holds no library, writing the bytes
        # of the library's path functions that the consumers call.
        ref = cls.root / "reference"
        ref.mkdir()
        env = cls.tool_env()
        run(["nuvaudio", "--dll-compatible", cls.source_wav, ref / "in.adp"], cwd=ref, env=env)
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
        # The codec libraries' generic names stay out of the public library
        # folder, where every program's loader would see them.
        for codec in ("libNuvAdpcmEnc.so", "libNuvAdpcmDec.so"):
            self.assertTrue((self.codecs / codec).is_file(), codec)
        self.assertEqual(sorted(p.name for p in self.lib.glob("libNuvAdpcm*")), [])
        for header in ("nuvaudio.h", "nuvaudio_api.h", "nuvadpcm_entry.h"):
            self.assertTrue((self.prefix / "include" / header).is_file(), header)
        for package_file in ("NuvAudioConfig.cmake", "NuvAudioConfigVersion.cmake"):
            self.assertTrue((self.lib / "cmake" / "NuvAudio" / package_file).is_file())
        self.assertTrue((self.lib / "pkgconfig" / "nuvaudio.pc").is_file())
        self.assertTrue((self.prefix / "bin" / "nuvaudio").is_file())

    def test_pkg_config_follows_a_moved_prefix(self):
        # The file finds the prefix from its own folder: a copy of the
        # installed tree elsewhere builds and runs against the copy.
        moved = self.root / "moved" / "elsewhere"
        shutil.copytree(self.prefix, moved, symlinks=True)
        lib = moved / self.libdir
        env = clean_env(PKG_CONFIG_PATH=str(lib / "pkgconfig"))
        prefix = run(["pkg-config", "--variable=prefix", "nuvaudio"], env=env).stdout.strip()
        self.assertEqual(Path(prefix).resolve(), moved.resolve())
        flags = run(["pkg-config", "--cflags", "--libs", "nuvaudio"], env=env).stdout.split()
        self.assertNotIn(str(self.prefix), " ".join(flags))
        host = self.root / "moved-host"
        run([ARGS.cc, HERE / "consumer" / "host.c", "-o", host] + flags, env=env)
        self.check_conversion(host, "moved-prefix", clean_env(LD_LIBRARY_PATH=str(lib)))

    def test_docs_the_manual_names(self):
        # SEE ALSO names the README and pages of docs/; they are installed
        # as they sit in the source tree, so the pages' links hold.
        manual = (Path(ARGS.source) / "docs" / "nuvaudio.1.md").read_text()
        see_also = manual.split("### SEE ALSO", 1)[1]
        named = set(re.findall(r"\((docs/[\w.-]+\.md)\)", see_also))
        self.assertTrue(named)
        if "README" in see_also:
            named.add("README.md")
        docdir = self.prefix / "share" / "doc" / "nuvaudio"
        for page in sorted(named):
            self.assertEqual((docdir / page).read_bytes(), (Path(ARGS.source) / page).read_bytes(),
                             page)

    def test_tool_ignores_libraries_in_the_current_directory(self):
        # A decoder planted under the encoder's name would make the
        # conversion fail if the tool loaded it.
        work = self.workdir("planted")
        shutil.copy(self.codecs / "libNuvAdpcmDec.so", work / "libNuvAdpcmEnc.so")
        run(["nuvaudio", "--dll-compatible", "in.wav", "in.adp"], cwd=work, env=self.tool_env())
        self.assertEqual((work / "in.adp").read_bytes(), self.reference["in.adp"])

    def test_no_runpath(self):
        elves = [p for p in self.prefix.rglob("*")
                 if p.is_file() and not p.is_symlink() and is_elf(p)]
        self.assertGreaterEqual(len(elves), 4)
        for path in elves:
            self.assertEqual(runpaths(path), [], path)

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
        shutil.move(self.codecs / "libNuvAdpcmDec.so", hidden)
        try:
            work = self.workdir("pkg-config-no-decoder")
            result = run([host], cwd=work, env=run_env)
            self.assertIn("Failed to load conversion libraries.", result.stderr)
            self.assertEqual((work / "in.adp").stat().st_size, 0)
        finally:
            shutil.move(hidden, self.codecs / "libNuvAdpcmDec.so")


class InstalledTree(InstallCase, unittest.TestCase):
    """The suite's own build, with its configured library folder."""

    @classmethod
    def setUpClass(cls):
        cls.build = ARGS.build
        cls.libdir = ARGS.libdir
        super().setUpClass()


    def test_staged_install_into_usr(self):
        # Distribution packages install into a staging folder (DESTDIR) and
        # ship the tree to the prefix; the files must name the prefix. A
        # default-configured tree installed into /usr goes into the
        # multiarch folder where the compiler has one.
        if ARGS.multiarch_libdir:
            self.assertEqual(self.libdir, ARGS.multiarch_libdir)
        stage = self.root / "stage"
        env = dict(os.environ, DESTDIR=str(stage))
        run([ARGS.cmake, "--install", self.build, "--prefix", "/usr"], env=env)
        lib = stage / "usr" / self.libdir
        self.assertTrue((lib / ("libnuvaudio.so.%s" % ARGS.version)).is_file())
        self.assertTrue((lib / "nuvaudio" / "libNuvAdpcmEnc.so").is_file())
        pc = (lib / "pkgconfig" / "nuvaudio.pc").read_text()
        self.assertIn("prefix=/usr\n", pc)
        self.assertNotIn(str(stage), pc)


def demo_targets():
    """The targets scripts/demo.sh builds, read from the script."""
    script = (Path(ARGS.source) / "scripts" / "demo.sh").read_text()
    found = re.search(r"cmake --build .*--target ((?:[\w-]+ ?)+)", script)
    return found.group(1).split()


class ConfiguredLibDir(InstallCase, unittest.TestCase):
    """A packager's build: the library folder configured (plain lib/, where
    the default is lib/<multiarch>) and no tests. The tool in bin/ must find
    the codec libraries under that folder, and nothing goes anywhere else.
    Only the targets scripts/demo.sh builds are built: an install must work
    after that build too."""

    @classmethod
    def setUpClass(cls):
        cls.libdir = "lib"
        cls.build = Path(ARGS.build) / "tests" / "install" / "libdir-build"
        # Kept between runs, so only the first one builds from scratch; the
        # manual page goes each time, for the tool's target to make again.
        run([ARGS.cmake, "-S", ARGS.source, "-B", cls.build, "-DCMAKE_BUILD_TYPE=Release",
             "-DCMAKE_INSTALL_LIBDIR=%s" % cls.libdir, "-DBUILD_TESTING=OFF",
             "-DCMAKE_C_COMPILER=%s" % ARGS.cc, "-DCMAKE_CXX_COMPILER=%s" % ARGS.cxx])
        shutil.rmtree(cls.build / "share" / "man", ignore_errors=True)
        run([ARGS.cmake, "--build", cls.build, "--parallel", ARGS.jobs, "--target"]
            + demo_targets())
        super().setUpClass()

    def test_nothing_in_other_library_folders(self):
        found = [p for p in self.prefix.rglob("*.so*")
                 if not p.is_relative_to(self.lib) or p.parent not in (self.lib, self.codecs)]
        self.assertEqual(found, [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--multiarch-libdir", default="",
                        help="lib/<multiarch> where the compiler has one")
    parser.add_argument("--jobs", default=os.environ.get("NUV_JOBS", "4"))
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
