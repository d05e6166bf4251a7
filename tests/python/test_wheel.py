"""The build's wheel (build/dist, target python_wheel) as a user takes it:
Debian's pip installs it offline into a fresh venv, the package finds its
own bundled library with nothing set, the documented examples run there,
and uninstalling leaves the venv as it was. And pip's own build of python/
in a plain venv, offline, leaving the source tree as it was."""

import base64
import csv
import glob
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import nuvaudio
from conftest import RECORDINGS, SOURCE, tone, wav_bytes
from test_docs import EXAMPLES

BUILD_DIR = os.environ.get("NUVAUDIO_BUILD_DIR", os.path.join(SOURCE, "build"))
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with Debian's pip and venv


def clean_env(**extra):
    env = {key: value for key, value in os.environ.items()
           if key not in ("NUVAUDIO_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME",
                          "PYTHONDONTWRITEBYTECODE")
           and not key.startswith("PIP_")}
    # PyPI is out of reach here and everywhere this runs: nothing may be fetched.
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", **extra)
    return env


def run(command, cwd=None, **extra):
    result = subprocess.run(command, capture_output=True, text=True, env=clean_env(**extra),
                            cwd=cwd, timeout=300)
    assert result.returncode == 0, " ".join(map(str, command)) + "\n" + result.stdout + \
        result.stderr
    return result.stdout


@pytest.fixture(scope="module")
def wheel():
    found = glob.glob(os.path.join(BUILD_DIR, "dist", "nuvaudio-*.whl"))
    assert len(found) == 1, "build the target python_wheel first: %s" % found
    return found[0]


def venv(folder, system_site_packages=False):
    if not os.path.exists(SYSTEM_PYTHON):
        pytest.skip("Debian's python3 is not installed")
    command = [SYSTEM_PYTHON, "-m", "venv", str(folder)]
    if system_site_packages:
        command.insert(3, "--system-site-packages")
    run(command)
    python = str(folder / "bin" / "python")
    site = run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"]).strip()
    return python, site


def tree(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, folders, files in os.walk(folder) for name in folders + files)


def test_the_wheel_is_whole_and_says_what_it_is(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        dist_info = "nuvaudio-%s.dist-info/" % nuvaudio.__version__
        record = list(csv.reader(io.StringIO(archive.read(dist_info + "RECORD").decode())))
        # RECORD lists every file but itself with its hash and size
        assert sorted(row[0] for row in record) == sorted(names)
        for name, digest, size in record:
            if name == dist_info + "RECORD":
                assert (digest, size) == ("", "")
                continue
            data = archive.read(name)
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            assert (digest, int(size)) == ("sha256=" + expected.decode(), len(data)), name
        metadata = archive.read(dist_info + "METADATA").decode()
        wheel_file = archive.read(dist_info + "WHEEL").decode()
        for name in ("nuvaudio/__init__.py", "nuvaudio/py.typed", "nuvaudio/_lib/libnuvaudio.so.1",
                     "nuvaudio/_lib/nuvaudio/libNuvAdpcmEnc.so",
                     "nuvaudio/_lib/nuvaudio/libNuvAdpcmDec.so", dist_info + "LICENSE"):
            assert name in names
        assert archive.read("nuvaudio/_lib/libnuvaudio.so.1")[:4] == b"\x7fELF"
    assert "Version: %s\n" % nuvaudio.__version__ in metadata
    assert "License: MIT\n" in metadata and "Classifier: Typing :: Typed\n" in metadata
    assert 'Requires-Dist: numpy; extra == "numpy"' in metadata
    assert "Requires-Dist: numpy\n" not in metadata  # NumPy stays optional
    assert "Root-Is-Purelib: false\n" in wheel_file
    tag = re.search(r"^Tag: (.+)$", wheel_file, re.M).group(1)
    assert os.path.basename(wheel) == "nuvaudio-%s-%s.whl" % (nuvaudio.__version__, tag)
    # the tag is one Debian's pip takes on this machine, and no manylinux
    # promise that nobody has checked
    if os.path.exists(SYSTEM_PYTHON):
        accepted = run([SYSTEM_PYTHON, "-m", "pip", "debug", "--verbose"])
        assert re.search(r"^\s*%s$" % re.escape(tag), accepted, re.M), tag
    assert "manylinux" not in tag


PROBE = ("import nuvaudio, sys\n"
         "print(nuvaudio.__file__); print(nuvaudio.library_path()); print(nuvaudio.codec_folder())\n"
         "print(nuvaudio.encode(%r, 8000, 1, 2).hex())\n" % (tone(500),))

# Guarded: a process pool's spawned workers import the main module again.
RUNNER = '''
import json, sys
if __name__ == "__main__":
    blocks = json.load(open(sys.argv[1]))
    for name, code in blocks:
        exec(compile(code, name, "exec"), {"__name__": "__example__"})
        print("ran", name)
'''


def prompt_folder(folder):
    folder.mkdir()
    prompts = sorted(glob.glob(os.path.join(RECORDINGS, "*.wav")))
    if prompts:
        shutil.copy(prompts[0], folder / "prompt.wav")
    else:
        (folder / "prompt.wav").write_bytes(wav_bytes(tone(12000)))
    return folder


def examples(folder, numpy):
    blocks = [("%s example %d" % (path, index), code) for path, index, code in EXAMPLES
              if path == "docs/python.md" and (numpy or "numpy" not in code)]
    (folder / "examples.json").write_text(json.dumps(blocks))
    (folder / "run.py").write_text(RUNNER)
    return blocks


@pytest.mark.parametrize("with_numpy", [False, True], ids=["plain-venv", "with-debian-numpy"])
def test_pip_installs_the_wheel_offline_and_uninstalls_it_whole(wheel, tmp_path, with_numpy):
    python, site = venv(tmp_path / "venv", system_site_packages=with_numpy)
    before = tree(site)
    run([python, "-m", "pip", "install", "--no-index", wheel])
    package = os.path.join(site, "nuvaudio")
    # from a folder of its own, with nothing set: the bundled library
    work = prompt_folder(tmp_path / "work")
    location, library, codecs, adp = run([python, "-c", PROBE], cwd=work).split()
    assert location == os.path.join(package, "__init__.py")
    assert library == os.path.join(package, "_lib", "libnuvaudio.so.1")
    assert codecs.rstrip("/") == os.path.join(package, "_lib", "nuvaudio")
    assert adp == nuvaudio.encode(tone(500), 8000, 1, 2).hex()
    # the documented examples, in the venv: without NumPy those that do not
    # need it, with Debian's NumPy every one
    blocks = examples(work, with_numpy)
    assert len(blocks) >= 4
    ran = run([python, "run.py", "examples.json"], cwd=work)
    assert ran.count("ran ") == len(blocks)
    if not with_numpy:
        assert run([python, "-c", "import nuvaudio; print(type(nuvaudio.decode("
                    "nuvaudio.encode([1, 2], 8000, 1))[0]).__name__)"], cwd=work).strip() == "array"
    run([python, "-m", "pip", "uninstall", "-y", "nuvaudio"])
    assert tree(site) == before


def test_pip_builds_the_source_tree_offline_in_a_plain_venv(tmp_path):
    python, site = venv(tmp_path / "venv")
    def state():
        # what git sees in python/, ignored files too (None out of a checkout)
        status = subprocess.run(["git", "status", "--porcelain", "--ignored", "python"],
                                capture_output=True, text=True, cwd=SOURCE)
        return status.stdout if status.returncode == 0 else None

    before = state()
    run([python, "-m", "pip", "install", "--no-index", os.path.join(SOURCE, "python")])
    # pure Python: the library comes from NUVAUDIO_LIBRARY or the loader
    library = nuvaudio.library_path()
    out = run([python, "-c", PROBE], cwd=tmp_path, NUVAUDIO_LIBRARY=library).split()
    assert out[0] == os.path.join(site, "nuvaudio", "__init__.py") and out[1] == library
    assert not os.path.exists(os.path.join(site, "nuvaudio", "_lib"))
    assert state() == before  # no build/, no egg-info, no __pycache__
    for left in ("build", "nuvaudio.egg-info"):
        assert not os.path.exists(os.path.join(SOURCE, "python", left))


def test_the_backend_reads_pyproject_alike_without_tomllib():
    sys.path.insert(0, os.path.join(SOURCE, "python", "build_backend"))
    try:
        import nuvaudio_wheel
    finally:
        sys.path.pop(0)
    project = nuvaudio_wheel.read_project()
    assert nuvaudio_wheel.read_project(use_tomllib=False) == project
    assert project["project"]["version"] == nuvaudio.__version__
