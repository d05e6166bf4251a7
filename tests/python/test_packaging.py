"""How the package is installed and finds its library: CMake's install into
a prefix, pip's offline install of python/, and the NUVAUDIO_LIBRARY
setting."""

import os
import re
import shutil
import subprocess
import sys

import nuvaudio
from conftest import SOURCE, tone

BUILD_DIR = os.environ.get("NUVAUDIO_BUILD_DIR", os.path.join(SOURCE, "build"))
PROBE = ("import nuvaudio, sys\n"
         "adp = nuvaudio.encode(%r, 8000, 1, 2)\n"
         "print(nuvaudio.library_path()); print(nuvaudio.codec_folder()); print(adp.hex())\n"
         % (tone(500),))


def run(code, env, cwd):
    clean = {key: value for key, value in os.environ.items()
             if key not in ("NUVAUDIO_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    clean.update(env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=clean, cwd=cwd, timeout=120)


def test_cmake_install_puts_the_package_beside_its_library(tmp_path):
    prefix = tmp_path / "prefix"
    # a staged install: DESTDIR moves the whole prefix, the package follows
    installed = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", "/opt/nuv"],
                               capture_output=True, text=True, timeout=120,
                               env=dict(os.environ, DESTDIR=str(prefix)))
    assert installed.returncode == 0, installed.stderr
    root = prefix / "opt" / "nuv"
    package = root / "lib" / "python3" / "dist-packages"
    assert (package / "nuvaudio" / "py.typed").exists()
    assert not list(package.rglob("__pycache__"))
    result = run(PROBE, {"PYTHONPATH": str(package)}, tmp_path)
    assert result.returncode == 0, result.stderr
    library, folder, adp = result.stdout.split()
    assert os.path.realpath(library).startswith(str(root) + os.sep)
    assert os.path.realpath(folder) == os.path.join(os.path.dirname(os.path.realpath(library)),
                                                    "nuvaudio")
    assert adp == nuvaudio.encode(tone(500), 8000, 1, 2).hex()


def test_pip_installs_python_offline(tmp_path):
    source = tmp_path / "src"
    # pip builds in the folder it is given: a copy keeps the tree clean
    shutil.copytree(os.path.join(SOURCE, "python"), source,
                    ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    target = tmp_path / "site"
    installed = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation",
                                "--no-index", "--no-deps", "--disable-pip-version-check",
                                "--target", str(target), str(source)],
                               capture_output=True, text=True, timeout=300)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    assert (target / "nuvaudio" / "py.typed").exists()
    assert not (target / "nuvaudio" / "_location.py").exists()
    library = nuvaudio.library_path()
    result = run(PROBE, {"PYTHONPATH": str(target), "NUVAUDIO_LIBRARY": library}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[0] == library
    # without the setting, the system loader's search is the last resort
    result = run(PROBE, {"PYTHONPATH": str(target),
                         "LD_LIBRARY_PATH": os.path.dirname(library)}, tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[0] == "libnuvaudio.so.1"


def test_a_library_that_cannot_be_loaded_is_reported_on_first_use(tmp_path):
    code = ("import nuvaudio\n"
            "try:\n"
            "    nuvaudio.info(b'')\n"
            "except nuvaudio.LibraryNotFound as error:\n"
            "    print('not found:', error)\n")
    result = run(code, {"PYTHONPATH": os.path.join(SOURCE, "python"),
                        "NUVAUDIO_LIBRARY": str(tmp_path / "missing.so")}, tmp_path)
    assert result.returncode == 0, result.stderr
    # the setting is used alone: no fallback to another library
    assert result.stdout.startswith("not found:") and "NUVAUDIO_LIBRARY" in result.stdout
    assert "system loader" not in result.stdout
    # a library without the stream API is refused by name
    codec = os.path.join(nuvaudio.codec_folder(), "libNuvAdpcmEnc.so")
    result = run(code, {"PYTHONPATH": os.path.join(SOURCE, "python"), "NUVAUDIO_LIBRARY": codec},
                 tmp_path)
    assert "has no nuv_version" in result.stdout, result.stdout + result.stderr


def test_one_version_for_package_and_library():
    with open(os.path.join(SOURCE, "python", "pyproject.toml")) as file:
        declared = re.search(r'^version = "([^"]+)"', file.read(), re.M).group(1)
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as file:
        project = re.search(r"project\(NuvAudio VERSION ([0-9.]+)", file.read()).group(1)
    assert declared == nuvaudio.__version__ == project
    assert ".".join(map(str, nuvaudio.library_version())) == project
