"""The manual page, the README's tour of it and the bash completion, as a
user meets them once installed: man renders the page, the README shows only
commands the manual describes, and bash completes commands and options from
the file installed.

Run: NUVAUDIO_TOOL=build/bin/nuvaudio NUVAUDIO_BUILD_DIR=build python3 -m pytest tests/cli/test_docs.py
"""

import os
import re
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOL = os.environ.get("NUVAUDIO_TOOL", "build/bin/nuvaudio")
BUILD_DIR = os.environ.get("NUVAUDIO_BUILD_DIR", "build")


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The installed tree of the build: (man page, completion file)."""
    prefix = tmp_path_factory.mktemp("prefix")
    result = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(prefix)],
                            capture_output=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return (prefix / "share" / "man" / "man1" / "nuvaudio.1",
            prefix / "share" / "bash-completion" / "completions" / "nuvaudio")


def rendered(page):
    result = subprocess.run(["man", "-l", str(page)], capture_output=True, timeout=60,
                            env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="",
                                     MANPAGER="cat", PAGER="cat"))
    assert result.returncode == 0, result.stderr
    assert b"warning" not in result.stderr.lower(), result.stderr
    return result.stdout.decode()


def test_man_renders_every_section_and_option(installed):
    text = rendered(installed[0])
    assert text.startswith("NUVAUDIO(1)")
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "FILES", "SEE ALSO"):
        assert re.search(r"^%s$" % heading, text, re.M), heading
    # every option of every command, as the tool's own help lists them
    for command in ("convert", "info", "compare", "review", "bank", "build"):
        help_text = subprocess.run([TOOL, command, "--help"], capture_output=True).stdout.decode()
        for option in re.findall(r"--[a-z-]+", help_text.split("Options:")[1]):
            if option != "--help":
                assert option in text, (command, option)


def test_readme_tours_the_manual_and_links_resolve():
    """The README is a tour: every command it shows is one the manual
    describes, and every page it links to is there."""
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    manual = open(os.path.join(SOURCE, "docs", "nuvaudio.1.md"), encoding="utf-8").read()
    toured = set(re.findall(r"^    nuvaudio ([a-z]+) ", readme, re.M))
    assert toured >= {"convert", "info", "compare", "review", "bank"}, toured
    for command in toured:
        assert "#### nuvaudio %s" % command in manual, command
    for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", readme):
        assert os.path.exists(os.path.join(SOURCE, target)), target


def complete(completion, words, cwd):
    """What bash completes for the command line `words` (the last one is
    being typed), with the completion file loaded."""
    script = ("source %s\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_nuvaudio\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n"
              % (completion, " ".join("'%s'" % w for w in words), len(words) - 1))
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=cwd,
                            capture_output=True, timeout=30)
    assert result.returncode == 0 and result.stderr == b"", result.stderr
    return sorted(w for w in result.stdout.decode().split("\n") if w)


def test_completion_loads_and_completes(installed, tmp_path):
    completion = installed[1]
    (tmp_path / "take1.wav").write_bytes(b"")
    (tmp_path / "sub").mkdir()
    loaded = subprocess.run(["bash", "--norc", "-c", "source %s && complete -p nuvaudio" % completion],
                            capture_output=True)
    assert loaded.returncode == 0 and b"_nuvaudio" in loaded.stdout, loaded
    assert complete(completion, ["nuvaudio", "co"], tmp_path) == ["compare", "convert"]
    assert complete(completion, ["nuvaudio", "t"], tmp_path) == ["take1.wav"]
    # a name with a space is one candidate, not two
    (tmp_path / "my take*.wav").write_bytes(b"")
    assert complete(completion, ["nuvaudio", "info", "my"], tmp_path) == ["my take*.wav"]
    assert complete(completion, ["nuvaudio", "my"], tmp_path) == ["my take*.wav"]
    assert complete(completion, ["nuvaudio", "convert", "-o", ""], tmp_path) == ["sub"]
    assert complete(completion, ["nuvaudio", "help", "i"], tmp_path) == ["info"]
    # the options offered are those the tool itself accepts
    for command in ("", "convert", "info", "compare", "review", "bank", "build"):
        help_text = subprocess.run([TOOL, command or "--help"] + (["--help"] if command else []),
                                   capture_output=True).stdout.decode()
        options = help_text.split("Options:")[1].split("Commands:")[0]
        accepted = sorted(set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", options)))
        offered = complete(completion, ["nuvaudio", command, "-"] if command else ["nuvaudio", "-"],
                           tmp_path)
        assert offered == accepted, command


def help_commands():
    """The commands `nuvaudio --help` lists (from the tool's one table of
    commands): name -> operands."""
    text = subprocess.run([TOOL, "--help"], capture_output=True).stdout.decode()
    listed = {}
    for line in text.split("Commands:")[1].split("\n\n")[0].splitlines():
        words = line.split()
        if line.startswith("  ") and not line.startswith("   ") and words:
            # the operands end where the summary begins, two spaces on
            operands = line.strip().split("  ")[0].split()[1:]
            listed[words[0]] = operands
    return listed


def test_help_manual_and_completion_name_the_same_commands(installed, tmp_path):
    listed = help_commands()
    source = open(os.path.join(SOURCE, "docs", "nuvaudio.1.md")).read()
    synopsis = source.split("### SYNOPSIS")[1].split("###")[0]
    # a long line goes on, further indented, on the next
    joined = re.sub(r"\n {6,}(?!nuvaudio)", " ", synopsis)
    lines = {}
    for line in joined.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "nuvaudio" and words[1][0] not in "-[" \
                and words[1] != "COMMAND":
            lines[words[1]] = words[2:]
    assert sorted(lines) == sorted(listed)
    for name, operands in listed.items():
        # the manual's line spells the options out; the operands of --help
        # stand in it in the same order
        rest = iter(lines[name])
        assert all(word in rest for word in operands), (name, operands, lines[name])
    assert complete(installed[1], ["nuvaudio", ""], tmp_path) == sorted(listed)
    assert complete(installed[1], ["nuvaudio", "help", ""], tmp_path) == \
        sorted(set(listed) | {"profiles", "formats"})
