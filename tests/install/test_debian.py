"""The Debian packages as a user of the distribution meets them: CPack makes
them from the build tree, lintian finds no error in them, `apt-get install
./*.deb` gives a working tool, pkg-config file, CMake package and Python
package, and `apt-get purge` leaves nothing behind.

Installing needs root, and must leave this machine as it was for every other
suite: the packages go into a throwaway root, an overlay of / in a mount
namespace of its own, whose changes live in memory and go with it.

Run (as root): python3 tests/install/test_debian.py --build BUILD --source SRC
       --version X.Y.Z [--cpack CPACK] [unittest arguments]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import test_install  # noqa: E402  (run, write_wav)

ARGS = None
PACKAGES = ("libnuvaudio1", "libnuvaudio-dev", "nuvaudio", "python3-nuvaudio")
# What dpkg, apt and the triggers keep about installed packages; anything
# else a purge leaves in the root is a leftover.
STATE = ("var/lib/dpkg/", "var/lib/apt/", "var/cache/", "var/log/", "etc/ld.so.cache",
         "tmp/", "root/")
ENV = ["env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LANG=C.UTF-8",
       "DEBIAN_FRONTEND=noninteractive"]

run = test_install.run


class Root:
    """A throwaway root: the machine's / under an overlay whose upper layer
    is a tmpfs, in a private mount namespace held by a sleeping process.
    Commands run in it through nsenter and chroot."""

    def __init__(self, scratch):
        self.base = Path(tempfile.mkdtemp(prefix="root-", dir=scratch))
        self.tree = self.base / "tree"
        self.upper = self.base / "layer" / "upper"
        self.tree.mkdir()
        (self.base / "layer").mkdir()
        script = """set -e
            mount -t tmpfs nuv-root {base}/layer
            mkdir {base}/layer/upper {base}/layer/work
            mount -t overlay nuv-root -o lowerdir=/,upperdir={base}/layer/upper,workdir={base}/layer/work {tree}
            mount --rbind /dev {tree}/dev
            mount -t proc proc {tree}/proc
            mount --rbind /sys {tree}/sys
            echo ready
            exec sleep 100000""".format(base=self.base, tree=self.tree)
        self.holder = subprocess.Popen(["unshare", "--mount", "--propagation", "private",
                                        "sh", "-c", script],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.holder.stdout.readline()
        if line.strip() != "ready":
            self.holder.wait()
            raise unittest.SkipTest("no throwaway root here (mount namespace and overlay): "
                                    + self.holder.stderr.read().strip())
        self.enter = ["nsenter", "--mount=/proc/%d/ns/mnt" % self.holder.pid]

    def host(self, cmd, **kwargs):
        """A command in the namespace, outside the chroot."""
        return run(self.enter + list(cmd), **kwargs)

    def __call__(self, cmd, check=True, **kwargs):
        full = self.enter + ["chroot", str(self.tree)] + ENV + [str(c) for c in cmd]
        if check:
            return run(full, **kwargs)
        return subprocess.run(full, capture_output=True, text=True, **kwargs)

    def put(self, source, inside):
        """Copies a file or folder of the machine into the root."""
        target = "%s/%s" % (self.tree, str(inside).lstrip("/"))
        self.host(["mkdir", "-p", os.path.dirname(target)])
        self.host(["cp", "-a", str(source), target])

    def read(self, inside):
        """A file's bytes in the root."""
        path = "%s/%s" % (self.tree, str(inside).lstrip("/"))
        result = subprocess.run(self.enter + ["cat", path], capture_output=True)
        if result.returncode != 0:
            raise AssertionError("cannot read %s: %s" % (inside, result.stderr.decode()))
        return result.stdout

    def install(self, debs):
        self.put(debs, "/tmp/debs")
        names = ["/tmp/debs/%s" % p.name for p in sorted(debs.glob("*.deb"))]
        self(["apt-get", "install", "-y", "--no-install-recommends"] + names)

    def changed(self):
        """Every path the root holds that the machine's / does not, or
        holds otherwise (files, links and whiteouts of the upper layer)."""
        out = self.host(["find", str(self.upper), "-mindepth", "1", "-not", "-type", "d"]).stdout
        return sorted(os.path.relpath(p, self.upper) for p in out.splitlines())

    def close(self):
        self.holder.kill()
        self.holder.communicate()
        shutil.rmtree(self.base, ignore_errors=True)


class DebianPackages(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("installing packages needs root")
        cls.tmp = tempfile.TemporaryDirectory(prefix="nuv-deb-")
        cls.scratch = Path(cls.tmp.name)
        cls.debs = cls.scratch / "debs"
        run([ARGS.cpack, "-G", "DEB", "-B", cls.scratch / "cpack",
             "--config", Path(ARGS.build) / "CPackConfig.cmake"], cwd=ARGS.build)
        cls.debs.mkdir()
        for deb in (cls.scratch / "cpack").glob("*.deb"):
            shutil.move(deb, cls.debs / deb.name)
        cls.wav = cls.scratch / "in.wav"
        test_install.write_wav(cls.wav)
        # The build's own tool is the reference for what the installed one
        # writes: by default (the tool's and the Python package's decision
        # delay) and with --dll-compatible (the C hosts' path functions).
        ref = cls.scratch / "ref"
        ref.mkdir()
        tool = Path(ARGS.build) / "bin" / "nuvaudio"
        run([tool, "--dll-compatible", cls.wav, ref / "in.adp"])
        run([tool, ref / "in.adp", ref / "back.wav"])
        run([tool, cls.wav, ref / "default.adp"])
        run([tool, ref / "default.adp", ref / "default.wav"])
        cls.reference = {n: (ref / n).read_bytes()
                         for n in ("in.adp", "back.wav", "default.adp", "default.wav")}
        cls.root = Root(cls.scratch)
        cls.root.install(cls.debs)
        cls.root.put(cls.wav, "/tmp/work/in.wav")
        cls.root.put(HERE / "consumer", "/tmp/consumer")

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "root"):
            cls.root.close()
        cls.tmp.cleanup()

    def field(self, package, name):
        deb = next(self.debs.glob("%s_*.deb" % package))
        return run(["dpkg-deb", "-f", deb, name]).stdout.strip()

    def test_packages_and_their_dependencies(self):
        version = "%s-1" % ARGS.version
        self.assertEqual(sorted(p.name.split("_")[0] for p in self.debs.glob("*.deb")),
                         sorted(PACKAGES))
        exact = "libnuvaudio1 (= %s)" % version
        depends = {p: [d.strip() for d in self.field(p, "Depends").split(",")] for p in PACKAGES}
        # What is loaded by path, never linked, is named: the codec plug-ins
        # (tool), the library (Python); headers need their library.
        for package in ("libnuvaudio-dev", "nuvaudio", "python3-nuvaudio"):
            self.assertIn(exact, depends[package], package)
        self.assertIn("python3:any", depends["python3-nuvaudio"])
        # dpkg-shlibdeps: what the ELF files link.
        self.assertTrue(any(d.startswith("libc6 ") for d in depends["libnuvaudio1"]))
        for linked in ("libsndfile1", "libsoxr0", "libebur128-1"):
            self.assertTrue(any(d.startswith(linked + " ") for d in depends["nuvaudio"]), linked)
        self.assertFalse([d for d in depends["libnuvaudio1"] if d.startswith("libnuvaudio")])
        # Programs built against the library depend on it through shlibs.
        deb = next(self.debs.glob("libnuvaudio1_*.deb"))
        self.assertEqual(run(["dpkg-deb", "--info", deb, "shlibs"]).stdout.strip(),
                         "libnuvaudio 1 libnuvaudio1 (>= %s)" % version)

    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error"] + sorted(map(str, self.debs.glob("*.deb"))),
                                capture_output=True, text=True)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_tool_converts_as_the_build_does(self):
        self.assertEqual(self.root(["sh", "-c", "command -v nuvaudio"]).stdout.strip(),
                         "/usr/bin/nuvaudio")
        self.root(["sh", "-c", "cd /tmp/work && nuvaudio in.wav tool.adp && nuvaudio tool.adp tool.wav"])
        self.assertEqual(self.root.read("/tmp/work/tool.adp"), self.reference["default.adp"])
        self.assertEqual(self.root.read("/tmp/work/tool.wav"), self.reference["default.wav"])

    def test_manual_completion_and_docs(self):
        self.assertEqual(self.root(["man", "-w", "nuvaudio"]).stdout.strip(),
                         "/usr/share/man/man1/nuvaudio.1.gz")
        page = self.root(["man", "nuvaudio"]).stdout
        self.assertIn("SEE ALSO", page)
        self.root(["test", "-f", "/usr/share/bash-completion/completions/nuvaudio"])
        for doc in ("README.md", "docs/container.md", "docs/codec.md", "docs/bank.md"):
            self.root(["test", "-f", "/usr/share/doc/nuvaudio/" + doc])
        for package in PACKAGES:
            self.root(["test", "-f", "/usr/share/doc/%s/copyright" % package])

    def test_pkg_config_builds_a_host(self):
        self.assertEqual(self.root(["pkg-config", "--libs", "nuvaudio"]).stdout.split(),
                         ["-lnuvaudio"])
        self.assertEqual(self.root(["pkg-config", "--modversion", "nuvaudio"]).stdout.strip(),
                         ARGS.version)
        flags = self.root(["pkg-config", "--cflags", "--libs", "nuvaudio"]).stdout.split()
        # The loader finds the library with nothing set: ldconfig ran.
        self.root(["sh", "-c", "cc -Wall -Wextra -Werror /tmp/consumer/host.c -o /tmp/pc-host %s && "
                   "mkdir /tmp/pc && cp /tmp/work/in.wav /tmp/pc && cd /tmp/pc && /tmp/pc-host"
                   % " ".join(flags)])
        self.assertEqual(self.root.read("/tmp/pc/in.adp"), self.reference["in.adp"])

    def test_cmake_package_builds_a_host(self):
        self.root(["cmake", "-S", "/tmp/consumer", "-B", "/tmp/cm", "-DCMAKE_BUILD_TYPE=Release"])
        self.root(["cmake", "--build", "/tmp/cm"])
        self.root(["sh", "-c", "mkdir /tmp/cmw && cp /tmp/work/in.wav /tmp/cmw && cd /tmp/cmw && /tmp/cm/host_cpp"])
        self.assertEqual(self.root.read("/tmp/cmw/back.wav"), self.reference["back.wav"])

    def test_python_package(self):
        # Debian's own Python, from a folder holding no copy of the package.
        script = ("import nuvaudio\n"
                  "nuvaudio.convert('/tmp/work/in.wav', '/tmp/work/py.adp')\n"
                  "print(nuvaudio.library_path())\n")
        out = self.root(["sh", "-c", "cd / && /usr/bin/python3 -c \"%s\"" % script]).stdout
        self.assertTrue(out.strip().startswith("/usr/lib/"), out)
        self.assertEqual(self.root.read("/tmp/work/py.adp"), self.reference["default.adp"])
        # Byte-compiled on installation, as the distribution's packages are.
        compiled = self.root(["sh", "-c", "ls /usr/lib/python3/dist-packages/nuvaudio/__pycache__"]).stdout
        self.assertIn("_native.cpython-", compiled)

    def test_purge_leaves_nothing(self):
        root = Root(self.scratch)
        try:
            root.install(self.debs)
            owned = root(["dpkg", "-L"] + list(PACKAGES)).stdout.split("\n")
            owned = sorted({p for p in owned if p.startswith("/")})
            self.assertIn("/usr/bin/nuvaudio", owned)
            # Use everything once as root, as a user would; Python's caches
            # written now must go too.
            root.put(self.wav, "/tmp/work/in.wav")
            root(["sh", "-c", "cd /tmp/work && nuvaudio in.wav in.adp && "
                  "/usr/bin/python3 -c 'import nuvaudio; nuvaudio.info(\"in.adp\")'"])
            root(["apt-get", "purge", "-y"] + list(PACKAGES))
            for path in owned:
                if root(["test", "-e", path], check=False).returncode == 0:
                    # Only folders other packages own too may stay.
                    self.assertEqual(root(["test", "-d", path], check=False).returncode, 0, path)
                    self.assertEqual(root(["dpkg-query", "-S", path], check=False).returncode, 0,
                                     path)
            left = [p for p in root.changed() if not p.startswith(STATE)]
            self.assertEqual(left, [])
            self.assertFalse(re.search(r"^(ii|rc)\s+(%s)\b" % "|".join(map(re.escape, PACKAGES)),
                                       root(["dpkg", "-l"]).stdout, re.M))
        finally:
            root.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cpack", default="cpack")
    ARGS, rest = parser.parse_known_args()
    test_install.ARGS = ARGS
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
