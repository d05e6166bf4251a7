"""The tool's includes point down: the command-line tool reaches the core
only through nuvaudio_api.h and the tool layers' public headers (never a
formats header or libsndfile), each of its folders includes only from
itself and the folders below it, no two files include each other, and no
two files of the tool share a name.

usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

# Bottom to top: a folder may include from itself and those before it.
CLI_FOLDERS = ["common", "conversion", "prepare", "sets", "prompts", "inspect", "convert", "build",
               "commands", ""]
FORBIDDEN = re.compile(r'#include\s*[<"](nuv/formats/|nuv/convert/|nuv/adpcm/|sndfile\.h)')
INCLUDE = re.compile(r'^#include\s*"([^"]+)"', re.M)


def main(source):
    faults = []
    tool = os.path.join(source, "tool")
    cli = os.path.join(tool, "cli", "src")
    names = {}
    for folder, _, files in os.walk(tool):
        for name in files:
            if name.endswith((".h", ".cpp", ".inc")):
                names.setdefault(name, []).append(os.path.relpath(os.path.join(folder, name), source))
    faults += ["two files named %s: %s" % (n, ", ".join(p)) for n, p in names.items() if len(p) > 1]

    includes = {}
    for folder, _, files in os.walk(cli):
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, cli)
            text = open(path, encoding="utf-8").read()
            if FORBIDDEN.search(text):
                faults.append("%s includes below the public interfaces" % relative)
            own = os.path.dirname(relative)
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(cli, target)):
                    continue  # a layer's or the library's public header
                includes.setdefault(relative, set()).add(target)
                theirs = os.path.dirname(target)
                if CLI_FOLDERS.index(theirs) > CLI_FOLDERS.index(own):
                    faults.append("%s includes %s, above it" % (relative, target))
    for a, targets in includes.items():
        for b in targets:
            if a in includes.get(b, ()):
                faults.append("%s and %s include each other" % (a, b))
    for fault in sorted(set(faults)):
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
