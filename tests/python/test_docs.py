"""Every Python example of docs/python.md and of the README's Python
section runs, in a folder holding prompt.wav, and every name the two
documents use exists."""

import glob
import os
import re
import shutil
import wave

import pytest

import nuvaudio
from conftest import RECORDINGS, SOURCE, tone, wav_bytes


def python_blocks(path, section=None):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as file:
        text = file.read()
    if section:
        start = text.index(section)
        end = text.find("\n## ", start + len(section))
        text = text[start:end if end >= 0 else None]
    return text, re.findall(r"^```python\n(.*?)^```", text, re.M | re.S)


DOCUMENTS = [("docs/python.md", None), ("README.md", "\n## Python\n")]
EXAMPLES = [(path, index, code) for path, section in DOCUMENTS
            for index, code in enumerate(python_blocks(path, section)[1])]


def test_the_documents_have_examples():
    assert {path for path, _, _ in EXAMPLES} == {path for path, _ in DOCUMENTS}


@pytest.mark.parametrize("path, index, code", EXAMPLES,
                         ids=["%s-%d" % (path, index) for path, index, _ in EXAMPLES])
def test_example_runs(path, index, code, tmp_path, monkeypatch):
    prompts = sorted(glob.glob(os.path.join(RECORDINGS, "*.wav")))
    if prompts:
        shutil.copy(prompts[0], tmp_path / "prompt.wav")
        with wave.open(prompts[0]) as file:
            assert (file.getnchannels(), file.getsampwidth(), file.getframerate()) == (1, 2, 8000)
    else:
        (tmp_path / "prompt.wav").write_bytes(wav_bytes(tone(12000)))
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "%s example %d" % (path, index), "exec"), {"__name__": "__example__"})


def test_every_name_the_documents_use_exists():
    for path, section in DOCUMENTS:
        text, _ = python_blocks(path, section)
        for name in set(re.findall(r"\bnuvaudio\.([A-Za-z_][A-Za-z_0-9]*)", text)):
            assert hasattr(nuvaudio, name), (path, name)
        for enum_name, member in set(re.findall(r"\b(Reason|Status|Detail|Kind)\.([A-Z_]+)\b",
                                                text)):
            assert hasattr(getattr(nuvaudio, enum_name), member), (path, enum_name, member)
