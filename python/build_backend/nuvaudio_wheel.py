"""Wheels of the nuvaudio package, written with the standard library alone
(a wheel is a zip holding the package and a .dist-info folder of METADATA,
WHEEL and RECORD), and the PEP 517 hooks pip calls on python/.

Two wheels come from here:
- pip's (`pip install ./python`, offline, in any venv: the hooks need no
  package, so pip's isolated build installs nothing): pure Python,
  py3-none-any, the library found as the package documents it;
- the build's (`cmake --build build --target python_wheel`, run as
  `nuvaudio_wheel.py --library ... --codec ...`): libnuvaudio and its codec
  libraries inside the package's own folder, where the package looks first,
  tagged for the platform they were built for.

The metadata is python/pyproject.toml's [project] table.
"""

import argparse
import base64
import hashlib
import io
import os
import re
import sys
import sysconfig
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)  # python/
PACKAGE = "nuvaudio"
# Where the build's wheel puts the libraries, inside the package; the codec
# libraries go in the nuvaudio/ folder beside libnuvaudio, where it loads
# them from.
LIBRARY_FOLDER = "_lib"
# Zip entries get one fixed time, so that one tree gives one wheel.
EPOCH = (1980, 1, 1, 0, 0, 0)


# ---- The metadata

def _toml_value(text):
    text = text.strip()
    if text.startswith("{"):
        return dict(re.findall(r'([\w-]+)\s*=\s*"((?:[^"\\]|\\.)*)"', text))
    if text.startswith("["):
        return re.findall(r'"((?:[^"\\]|\\.)*)"', text)
    if text.startswith('"'):
        return re.match(r'"((?:[^"\\]|\\.)*)"', text).group(1)
    return text


def read_project(path=None, use_tomllib=True):
    """pyproject.toml's tables as dicts: tomllib where Python has it (3.11
    on), before it a reader of what this file holds: tables, strings, inline
    tables of strings, and arrays of strings over one line or several."""
    path = path or os.path.join(SOURCE, "pyproject.toml")
    with open(path, "rb") as file:
        data = file.read()
    if use_tomllib:
        try:
            import tomllib
            return tomllib.loads(data.decode("utf-8"))
        except ImportError:
            pass
    tables, table, pending = {}, None, None
    for line in data.decode("utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if pending is not None:
            pending[1].append(line)
            if line.startswith("]"):
                key, lines = pending
                table[key] = _toml_value(" ".join(lines))
                pending = None
            continue
        header = re.match(r"^\[([^\]]+)\]$", line)
        if header:
            table = tables
            for part in header.group(1).split("."):
                table = table.setdefault(part.strip().strip('"'), {})
            continue
        key, _, value = line.partition("=")
        key, value = key.strip().strip('"'), value.strip()
        if value.startswith("[") and not value.endswith("]"):
            pending = (key, [value])
        else:
            table[key] = _toml_value(value)
    return tables


def licence_file():
    """The project's LICENSE: beside pyproject.toml in an sdist, one folder
    up in the source tree."""
    for folder in (SOURCE, os.path.dirname(SOURCE)):
        path = os.path.join(folder, "LICENSE")
        if os.path.exists(path):
            return path
    return None


def metadata(project):
    """The METADATA file (core metadata 2.1) of [project]."""
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"],
             "Version: " + project["version"], "Summary: " + project["description"]]
    if "requires-python" in project:
        lines.append("Requires-Python: " + project["requires-python"])
    licence = project.get("license", {})
    if "text" in licence:
        lines.append("License: " + licence["text"])
    for classifier in project.get("classifiers", []):
        lines.append("Classifier: " + classifier)
    for extra, requirements in sorted(project.get("optional-dependencies", {}).items()):
        lines.append("Provides-Extra: " + extra)
        for requirement in requirements:
            lines.append('Requires-Dist: %s; extra == "%s"' % (requirement, extra))
    if "readme" in project:
        lines.append("Description-Content-Type: text/markdown")
    text = "\n".join(lines) + "\n"
    readme = project.get("readme")
    if readme:
        with open(os.path.join(SOURCE, readme), encoding="utf-8") as file:
            text += "\n" + file.read()
    return text


def platform_tag():
    """This interpreter's platform as a wheel tag (linux_x86_64): what the
    libraries were built on and for. manylinux would promise a glibc and a
    set of libraries nobody has checked them against."""
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


# ---- The wheel

def _record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def _entry(archive, name, data, executable=False):
    info = zipfile.ZipInfo(name, date_time=EPOCH)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = ((0o755 if executable else 0o644) | 0o100000) << 16
    archive.writestr(info, data)


def package_files():
    """(name in the wheel, path) of the package's sources, sorted."""
    found = []
    root = os.path.join(SOURCE, PACKAGE)
    for folder, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if f != "__pycache__")
        for name in sorted(files):
            # _location.py is the install's or the wheel's own, never the tree's
            if (name.endswith(".py") and name != "_location.py") or name == "py.typed":
                path = os.path.join(folder, name)
                found.append((os.path.relpath(path, SOURCE).replace(os.sep, "/"), path))
    return found


def write_wheel(directory, libraries=None, tag=None):
    """Writes the wheel into `directory` and returns its file name.
    `libraries`: (name inside the package, path) of shared objects to bundle,
    with a _location.py that points the package at the first; none gives
    the pure-Python wheel."""
    project = read_project()["project"]
    name, version = project["name"], project["version"]
    pure = not libraries
    tag = tag or ("py3-none-any" if pure else "py3-none-" + platform_tag())
    dist_info = "%s-%s.dist-info" % (name, version)
    files = []
    for inside, path in package_files():
        with open(path, "rb") as file:
            files.append((inside, file.read(), False))
    if not pure:
        for inside, path in libraries:
            with open(path, "rb") as file:
                files.append(("%s/%s" % (PACKAGE, inside), file.read(), True))
        location = ('# Written with the wheel: the libnuvaudio the wheel bundles, relative\n'
                    '# to this package\'s folder.\nLIBRARY = "%s"\n' % libraries[0][0])
        files.append(("%s/_location.py" % PACKAGE, location.encode("utf-8"), False))
    if licence_file():
        with open(licence_file(), "rb") as file:
            files.append(("%s/LICENSE" % dist_info, file.read(), False))
    wheel = ("Wheel-Version: 1.0\nGenerator: nuvaudio_wheel\nRoot-Is-Purelib: %s\nTag: %s\n"
             % ("true" if pure else "false", tag))
    files.append(("%s/METADATA" % dist_info, metadata(project).encode("utf-8"), False))
    files.append(("%s/WHEEL" % dist_info, wheel.encode("utf-8"), False))
    record = "".join("%s,%s,%d\n" % (inside, _record_hash(data), len(data))
                     for inside, data, _ in files)
    record += "%s/RECORD,,\n" % dist_info
    files.append(("%s/RECORD" % dist_info, record.encode("utf-8"), False))

    filename = "%s-%s-%s.whl" % (name.replace("-", "_"), version, tag)
    os.makedirs(directory, exist_ok=True)
    final = os.path.join(directory, filename)
    if not pure:
        # one bundled wheel in the build's folder: the one of this version
        for old in os.listdir(directory):
            if old.startswith(name + "-") and old.endswith(".whl") and old != filename \
                    and "-py3-none-any" not in old:
                os.unlink(os.path.join(directory, old))
    partial = final + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for inside, data, executable in files:
            _entry(archive, inside, data, executable)
    os.replace(partial, final)
    return filename


def write_sdist(directory):
    """The source tree of python/ as name-version.tar.gz with PKG-INFO."""
    project = read_project()["project"]
    base = "%s-%s" % (project["name"], project["version"])
    filename = base + ".tar.gz"
    os.makedirs(directory, exist_ok=True)
    members = [("pyproject.toml", os.path.join(SOURCE, "pyproject.toml")),
               ("build_backend/nuvaudio_wheel.py", os.path.abspath(__file__))]
    members += package_files()
    if licence_file():
        members.append(("LICENSE", licence_file()))
    with tarfile.open(os.path.join(directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        def add(name, data):
            info = tarfile.TarInfo("%s/%s" % (base, name))
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            tar.addfile(info, io.BytesIO(data))
        add("PKG-INFO", metadata(project).encode("utf-8"))
        for name, path in members:
            with open(path, "rb") as file:
                add(name, file.read())
    return filename


# ---- PEP 517

def _leave_the_tree_as_it_was():
    """pip builds in the source tree, and importing this module cached its
    bytecode there: the one file a build would leave behind, removed."""
    import importlib.util
    cached = importlib.util.cache_from_source(os.path.abspath(__file__))
    try:
        os.unlink(cached)
        os.rmdir(os.path.dirname(cached))
    except OSError:
        pass


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    _leave_the_tree_as_it_was()
    project = read_project()["project"]
    dist_info = "%s-%s.dist-info" % (project["name"], project["version"])
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    with open(os.path.join(metadata_directory, dist_info, "METADATA"), "w",
              encoding="utf-8") as file:
        file.write(metadata(project))
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    _leave_the_tree_as_it_was()
    return write_wheel(wheel_directory)


def build_sdist(sdist_directory, config_settings=None):
    _leave_the_tree_as_it_was()
    return write_sdist(sdist_directory)


# ---- The build's wheel

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", required=True, help="folder the wheel is written to")
    parser.add_argument("--library", required=True, help="the libnuvaudio file to bundle")
    parser.add_argument("--soname", help="its name in the wheel (default: its own)")
    parser.add_argument("--codec", action="append", default=[],
                        help="a codec library to bundle beside it (repeatable)")
    parser.add_argument("--version", help="the project's version, checked against pyproject.toml")
    arguments = parser.parse_args(argv)
    declared = read_project()["project"]["version"]
    if arguments.version and arguments.version != declared:
        parser.error("pyproject.toml says version %s, the project %s"
                     % (declared, arguments.version))
    soname = arguments.soname or os.path.basename(arguments.library)
    libraries = [("%s/%s" % (LIBRARY_FOLDER, soname), arguments.library)]
    libraries += [("%s/nuvaudio/%s" % (LIBRARY_FOLDER, os.path.basename(codec)), codec)
                  for codec in arguments.codec]
    print(os.path.join(arguments.out, write_wheel(arguments.out, libraries)))


if __name__ == "__main__":
    sys.exit(main())
