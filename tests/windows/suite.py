#!/usr/bin/env python3
"""The Windows suite: the 32-bit or 64-bit DLLs under Wine, as a Windows host
uses them.

Started by tests/windows/run.sh, which builds what it needs and prepares the
Wine prefix; the environment carries WINEPREFIX, WINEARCH and WINEDEBUG.

usage: suite.py --win-bin DIR --linux-cli FILE --linux-lib FILE --work DIR
                [--arch x86|x64] [--version X.Y.Z --package ZIP]

- The export tables and imports of the three DLLs, read with objdump, and
  the machine every DLL and host is built for.
- The calling conventions: on x86 the exports __cdecl, the codec entries
  __stdcall; x64 has one convention, and its codec entries are found by
  their plain names and callable.
- A table of inputs, each converted through nuvhost.exe by each of the four
  exports: the output must be byte for byte what the Linux build writes, and
  the message boxes (read from Wine's relay trace of MessageBoxA) exactly the
  expected ones: none on success, one with the right text on failure.
- The stream API from a host (nuvhost.exe --api): memory in, memory out
  through nuv_convert_memory, __cdecl, in every codec mode, with the bytes
  and the result values the Linux build's libnuvaudio.so gives for the same
  input and mode, and never a message box.
- The codec DLLs missing from the host's folder.
- Files of several hundred MB, generated here: a container that decodes to a
  WAV of more than 1 GB and an 8-bit WAV whose 16-bit data passes 800 MB,
  converted with the bytes the Linux build writes.
- The search of the codec core on each path the build has (SSE2 and
  plain, and AVX2 where the processor has it), chosen by a test-only host
  (nuv_search_paths.exe), against the codes the Linux build's paths give:
  speech-like, silence to onset, full-scale noise and a rail-to-rail square,
  every mode, pruned and unpruned, 64- and 480-value calls; and the IMA
  search of the standard codecs the same way, every arithmetic, in raw runs
  and IMA WAV blocks.
- A host that loads, calls and unloads NuvAudio.dll 1,000 times: the process
  holds no more handles, memory or images afterwards (docs/windows.md has the
  figures).
- The version resource of each DLL, read with GetFileVersionInfoA and
  VerQueryValueA, names the project's version.
- The CPack zip: exactly the files a host developer takes (with --tool-exe
  nuvaudio.exe and its manual too), NuvAudio.lib a
  COFF import library of NuvAudio.dll's four exports, and the DLLs as
  unpacked from it converting like the Linux build.
- The tool's Windows platform layer (nuv_tool_platform_test.exe): UTF-8
  arguments and names through the wide calls, in folders and past MAX_PATH,
  the replace with ReplaceFileW / MoveFileExW and a target open elsewhere,
  VT sequences and Ctrl-C on a console; the files it leaves carry the same
  UTF-8 names seen from Linux.
- With --read-digest: the tool's preparation layer built on the libraries of
  scripts/cross-libs.sh reads WAV, FLAC, Ogg Vorbis, Opus and MP3 (made by
  ffmpeg) to the Linux reader's frames and sample bits (Vorbis: its frame
  count and layout).
- Under Xvfb, one real message box: it appears, blocks the call until Return
  dismisses it, and the call then ends normally.

Every check's name begins with the architecture ("x86" or "x64"), so the
two runs' lines stay apart. Prints one line per check and closes with
"N passed, N failed".
"""
import argparse
import ctypes
import hashlib
import math
import os
import random
import struct
import re
import shutil
import subprocess
import sys
import threading
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import wavbuild  # noqa: E402

EXPORTS = ["Decode", "Encode", "NuvDecode", "NuvEncode"]
SOURCE_ROOT = Path(__file__).resolve().parents[2]
# The stream API's entries, as its header declares them.
API_EXPORTS = re.findall(r"NUV_CALL (nuv_\w+)\(",
                         (SOURCE_ROOT / "include" / "nuvaudio_api.h").read_text())
CODEC_MODES = [0, 1, 2, 3, 4, 5, 13]
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}


class Arch:
    """What differs between the 32-bit and the 64-bit build."""

    def __init__(self, name, bits, triple, pe_format, coff_arch, flavour, codec_entries,
                 import_prefix, name_type, returned):
        self.name, self.bits, self.flavour = name, bits, flavour
        self.objdump = os.environ.get("NUV_MINGW_OBJDUMP", triple + "-objdump")
        self.pe_format = pe_format          # objdump -f's "file format"
        self.coff_arch = coff_arch          # llvm-readobj's Arch of an import member
        self.codec_dlls = codec_entries
        self.import_prefix = import_prefix  # C names get "_" on x86 only
        self.name_type = name_type          # how the linker maps the import to the export
        self.returned = returned            # what nuvhost prints after a path export


ARCHES = {
    "x86": Arch("x86", 32, "i686-w64-mingw32", "pei-i386", "i386", "win32",
                {"NuvAdpcmEnc.dll": "_NuvAdpcm_enc@24", "NuvAdpcmDec.dll": "_NuvAdpcm_dec@24"},
                "_", "noprefix", "returned, callee removed 0 bytes"),
    "x64": Arch("x64", 64, "x86_64-w64-mingw32", "pei-x86-64", "x86_64", "win64",
                {"NuvAdpcmEnc.dll": "NuvAdpcm_enc", "NuvAdpcmDec.dll": "NuvAdpcm_dec"},
                "", "name", "returned"),
}
# The build under test; main() sets it from --arch.
ARCH = ARCHES["x86"]
CODEC_DLLS = ARCH.codec_dlls
READOBJ = os.environ.get("NUV_LLVM_READOBJ", "llvm-readobj")

# What the zip holds beneath its top folder, and where each file comes from:
# a built DLL (looked up in the build's bin folder) or a file of the tree.
PACKAGE_FILES = {
    "NuvAudio.dll": "built",
    "NuvAdpcmEnc.dll": "built",
    "NuvAdpcmDec.dll": "built",
    "LICENSE": "LICENSE",
    "include/nuvaudio.h": "include/nuvaudio.h",
    "include/nuvaudio_api.h": "include/nuvaudio_api.h",
    "include/nuvadpcm_entry.h": "include/nuvadpcm_entry.h",
    "lib/NuvAudio.def": "core/library/NuvAudio.def",
    "lib/NuvAudio.lib": None,
    "lib/libNuvAudio.dll.a": None,
    "docs/windows.md": "docs/windows.md",
    "docs/api.md": "docs/api.md",
    # With --tool-exe: the command-line tool and its manual.
    "nuvaudio.exe": "tool",
    "docs/nuvaudio.1.md": "docs/nuvaudio.1.md",
}
TOOL_FILES = {"nuvaudio.exe", "docs/nuvaudio.1.md"}
TOOL_EXE = None

MSG_OPEN = "Cannot open input file\r\n\r\n"
MSG_CREATE = "Cannot create output file\r\n\r\n"
MSG_INVALID = "Invalid input file format"
MSG_LIBS = "Failed to load conversion libraries."

# Wine prints one line per MessageBoxA call when relay tracing is on for it
# (run.sh limits the relay to this one function). A 64-bit process's
# pointers print with as many digits as they need past eight.
RELAY_CALL = re.compile(
    r'Call user32\.MessageBoxA\(([0-9a-f]{8,16}),[0-9a-f]{8,16} "((?:[^"\\]|\\.)*)",'
    r'[0-9a-f]{8,16} "((?:[^"\\]|\\.)*)",([0-9a-f]{8,16})\)')
RELAY_RET = re.compile(r"Ret  user32\.MessageBoxA\(\) retval=([0-9a-f]{8})")


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, problems, count=1):
        """Records `count` passes when `problems` is empty, else `count` failures."""
        name = "%s %s" % (ARCH.name, name)
        if problems:
            self.failed += count
            print("FAIL %s" % name)
            for problem in problems:
                print("       %s" % problem)
        else:
            self.passed += count
            print("ok   %s" % name)
        sys.stdout.flush()


def win_path(path):
    """The path as a Windows host names a file of Wine's Z: drive."""
    return "Z:" + str(path).replace("/", "\\")


def unescape_debugstr(text):
    """Reverses the escaping of Wine's debugstr_a."""
    out, i = [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'"}
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n in simple:
                out.append(simple[n])
                i += 2
                continue
            if n == "x":
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


def message_boxes(log_text):
    """(owner, text, caption, style, result) of every MessageBoxA in a relay log."""
    calls = [(m.group(1), unescape_debugstr(m.group(2)), unescape_debugstr(m.group(3)),
              m.group(4)) for m in RELAY_CALL.finditer(log_text)]
    results = RELAY_RET.findall(log_text)
    return [call + (results[i] if i < len(results) else None,)
            for i, call in enumerate(calls)]


def describe(path):
    if not path.exists():
        return "absent"
    data = path.read_bytes()
    return "%d bytes" % len(data)


# ---------------------------------------------------------------- objdump


def pe_info(dll):
    """(exported names, {imported dll: [functions]}) of a PE file."""
    text = subprocess.run([ARCH.objdump, "-p", str(dll)], capture_output=True, text=True,
                          check=True).stdout
    exports, imports = [], {}
    section, current = None, None
    for line in text.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "exports"
            continue
        if line.startswith("The Import Tables"):
            section = "imports"
            continue
        if line.startswith("There is an export table") or line.startswith("The Function Table"):
            section = None
            continue
        if section == "exports":
            m = re.match(r"\s+\[\s*\d+\]\s+(\S+)", line)
            if m:
                exports.append(m.group(1))
            elif line.strip() == "":
                section = None
        elif section == "imports":
            m = re.match(r"\s+DLL Name: (\S+)", line)
            if m:
                current = m.group(1).lower()
                imports[current] = []
                continue
            m = re.match(r"\s+[0-9a-f]+\s+<?\s*(\d+)\s+(\S+)", line)
            if current and m:
                imports[current].append(m.group(2))
    return exports, imports


def check_binaries(res, win_bin):
    wanted = {"NuvAudio.dll": EXPORTS + API_EXPORTS, **{k: [v] for k, v in CODEC_DLLS.items()}}
    for dll, names in wanted.items():
        exports, imports = pe_info(win_bin / dll)
        shown = ", ".join(names[:4]) + (" and the %d of nuvaudio_api.h" % (len(names) - 4)
                                        if len(names) > 4 else "")
        res.check("exports of %s are exactly %s" % (dll, shown),
                  [] if sorted(exports) == sorted(names) else ["found %s" % exports])
        foreign = sorted(set(imports) - SYSTEM_DLLS)
        res.check("%s imports only KERNEL32, USER32, msvcrt" % dll,
                  ["also imports %s" % ", ".join(foreign)] if foreign else [])
    # A 32-bit DLL in the 64-bit folder (or the other way round) would only
    # show when a host fails to load it.
    wrong = []
    for pe in sorted(win_bin.glob("*.dll")) + sorted(win_bin.glob("*.exe")):
        head = subprocess.run([ARCH.objdump, "-f", str(pe)], capture_output=True,
                              text=True).stdout
        if "file format %s" % ARCH.pe_format not in head:
            wrong.append("%s: %s" % (pe.name, " ".join(head.split()[:4])))
    res.check("every DLL and host is %s (%s)" % (ARCH.pe_format, ARCH.name), wrong)
    # The Windows platform layer is the one linked in: the message box and
    # the run-time loader come from the system.
    _, imports = pe_info(win_bin / "NuvAudio.dll")
    needed = {"user32.dll": ["MessageBoxA"],
              "kernel32.dll": ["LoadLibraryA", "GetProcAddress", "FreeLibrary"]}
    missing = ["%s!%s" % (dll, f) for dll, fs in needed.items() for f in fs
               if f not in imports.get(dll, [])]
    res.check("NuvAudio.dll imports MessageBoxA, LoadLibraryA, GetProcAddress, FreeLibrary",
              ["missing %s" % ", ".join(missing)] if missing else [])


# ---------------------------------------------------------------- Wine runs


class Wine:
    def __init__(self, work):
        self.work = work
        self.count = 0

    def run(self, host, args, cwd, env=None, timeout=120):
        """Runs nuvhost.exe under Wine; returns (exit code, stdout, relay log)."""
        self.count += 1
        out = self.work / ("wine-%04d.out" % self.count)
        log = self.work / ("wine-%04d.log" % self.count)
        run_env = dict(os.environ, WINEDEBUG="-all,+relay")
        run_env.pop("DISPLAY", None)
        if env:
            run_env.update(env)
        # Files, not pipes: a Wine service started by this run may keep its
        # standard handles open long after the host has ended.
        with open(out, "wb") as fout, open(log, "wb") as flog:
            try:
                code = subprocess.run(["wine", str(host)] + args, cwd=cwd, env=run_env,
                                      stdin=subprocess.DEVNULL, stdout=fout, stderr=flog,
                                      timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                code = "timeout"
        return (code, out.read_text(errors="replace").replace("\r\n", "\n"),
                log.read_text(errors="replace"))


def check_entry_conventions(res, wine, win_bin, work):
    for dll, entry in CODEC_DLLS.items():
        code, out, _ = wine.run(win_bin / "nuvhost.exe", ["--pops", dll, entry], cwd=work)
        if ARCH.bits == 32:
            name, wanted = "%s removes its 24 bytes of arguments (__stdcall)" % entry, \
                "callee removed 24 bytes"
        else:
            name, wanted = "%s is found by its plain name and its reset returns 0" % entry, \
                "reset returned 0"
        res.check(name, [] if code == 0 and out.strip() == wanted
                  else ["exit %s, printed %r" % (code, out)])


def check_host_call(code, out, log, export, expected_box):
    """Problems with one nuvhost conversion run."""
    problems = []
    if code != 0:
        problems.append("%s: nuvhost exit %s, printed %r" % (export, code, out))
    elif ARCH.returned not in out.splitlines():
        problems.append("%s: the call did not return as __cdecl: %r" % (export, out))
    if "exception" in log:
        problems.extend("%s: %s" % (export, l) for l in log.splitlines() if "exception" in l)
    boxes = message_boxes(log)
    shown = [b[1] for b in boxes]
    wanted = [] if expected_box is None else [expected_box]
    if shown != wanted:
        problems.append("%s: message boxes %r, expected %r" % (export, shown, wanted))
    for owner, _, caption, style, _ in boxes:
        if (owner, caption, style) != ("00000000", "Error", "00000030"):
            problems.append("%s: box owner %s caption %r style %s, expected no owner, "
                            "'Error', 0x30" % (export, owner, caption, style))
    return problems


# ---------------------------------------------------------------- cases


class Case:
    """One input through the Linux tool and the four exports.

    `message`: None for success, "open" or "create" for the open messages
    (the prefix and the path as passed), or the fixed text of the box.
    `output`: what the output file must be afterwards: "converted" (equal to
    the Linux output), "absent", "empty", "kept" (its earlier content) or
    "unchanged-input" (when it is the input itself).
    """

    def __init__(self, name, source, message=None, output="converted", preexisting=False,
                 output_name=None, same_file=False):
        self.name = name
        self.source = source
        self.message = message
        self.output = output
        self.preexisting = preexisting
        self.output_name = output_name
        self.same_file = same_file


PREVIOUS = b"previous content of the output\n"


def expected_text(case, input_path, output_path):
    if case.message is None:
        return None
    if case.message == "open":
        return MSG_OPEN + input_path
    if case.message == "create":
        return MSG_CREATE + output_path
    return case.message


def prepare_output(case, path):
    if path.exists() and not case.same_file:
        path.unlink()
    if case.preexisting:
        path.write_bytes(PREVIOUS)


def tool_output(case):
    """What the Linux tool leaves where the path functions leave a 0-byte
    output: the tool writes through a temporary, so a failed conversion
    keeps an existing output and creates none."""
    if case.output == "empty":
        return "kept" if case.preexisting else "absent"
    return case.output


def output_problems(case, path, linux_bytes, source_bytes, expected=None):
    state = describe(path)
    expected = expected or case.output
    if expected == "absent":
        return [] if not path.exists() else ["output exists (%s), expected none" % state]
    if expected == "empty":
        return [] if path.exists() and path.stat().st_size == 0 else [
            "output %s, expected 0 bytes" % state]
    if expected == "kept":
        ok = path.exists() and path.read_bytes() == PREVIOUS
        return [] if ok else ["output %s, expected its earlier content" % state]
    if expected == "unchanged-input":
        ok = path.exists() and path.read_bytes() == source_bytes
        return [] if ok else ["the input changed: %s" % state]
    if not path.exists():
        return ["output absent"]
    data = path.read_bytes()
    if data != linux_bytes:
        first = next((i for i, (a, b) in enumerate(zip(data, linux_bytes)) if a != b),
                     min(len(data), len(linux_bytes)))
        return ["output %d bytes differs from the Linux output (%d bytes) at byte %d"
                % (len(data), len(linux_bytes), first)]
    return []


def run_linux(cli, inp, out):
    # The DLL's behaviour: the tool would otherwise prepare what libsndfile reads.
    proc = subprocess.run([str(cli), "--dll-compatible", str(inp), str(out)], capture_output=True)
    return proc.returncode, proc.stderr.decode(errors="replace")


def run_case(res, wine, case, win_bin, linux_cli, work):
    case_dir = work / "cases" / case.name
    (case_dir / "lin").mkdir(parents=True, exist_ok=True)
    (case_dir / "win").mkdir(parents=True, exist_ok=True)
    inp = str(case.source)
    source_bytes = Path(inp).read_bytes() if inp and Path(inp).is_file() else None

    def output_path(side):
        if case.output_name is not None:
            return case.output_name(side)
        return case_dir / side / "out"

    problems = []
    # The Linux build writes the reference.
    lin_out = output_path("lin")
    prepare_output(case, lin_out)
    code, err = run_linux(linux_cli, inp, lin_out)
    want = expected_text(case, inp, str(lin_out))
    # The same message, with the line feeds a Linux terminal takes where the
    # message box breaks its lines with "\r\n".
    want_err = "" if want is None else "Error: %s\n" % want.replace("\r\n", "\n")
    # After the library's exact message the tool may add lines of its own,
    # each beginning "nuvaudio: " (why a file was rejected, a sample-rate
    # warning); the message itself must be exact.
    tail = err[len(want_err):] if err.startswith(want_err) else None
    own_lines_only = tail is not None and all(l.startswith("nuvaudio: ") for l in tail.splitlines())
    if code != (0 if want is None else 1) or not own_lines_only:
        problems.append("Linux tool: exit %d, stderr %r; expected %r" % (code, err, want_err))
    linux_bytes = lin_out.read_bytes() if lin_out.is_file() else None
    problems += ["Linux: " + p for p in output_problems(case, lin_out, linux_bytes,
                                                        source_bytes, tool_output(case))]
    if case.same_file and source_bytes is not None:
        Path(inp).write_bytes(source_bytes)

    for export in EXPORTS:
        win_out = output_path("win")
        prepare_output(case, win_out)
        win_in = win_path(inp) if inp else ""
        code, out, log = wine.run(win_bin / "nuvhost.exe", [export, win_in, win_path(win_out)],
                                  cwd=work)
        problems += check_host_call(code, out, log, export,
                                    expected_text(case, win_in, win_path(win_out)))
        problems += ["%s: %s" % (export, p)
                     for p in output_problems(case, win_out, linux_bytes, source_bytes)]
        if case.same_file and source_bytes is not None:
            Path(inp).write_bytes(source_bytes)
    detail = "" if case.message is None else " -> %r" % (
        case.message if case.message not in ("open", "create") else case.message + " message")
    res.check("%s, 4 exports%s" % (case.name, detail), problems, count=len(EXPORTS))
    return linux_bytes


def conversion_cases(inputs):
    cases = [Case(p.name, p) for p in sorted(inputs.glob("*.wav")) + sorted(inputs.glob("*.adp"))
             if not p.name.startswith(("pcm24", "float", "bad_", "data_before"))]
    return cases


def failure_cases(inputs, work):
    same = work / "same" / "same.wav"
    same.parent.mkdir(parents=True, exist_ok=True)
    (same.parent / "sub").mkdir(exist_ok=True)
    shutil.copyfile(inputs / "pcm16_mono.wav", same)
    link = same.parent / "same_link.wav"
    if link.exists():
        link.unlink()
    os.link(same, link)
    return [
        Case("missing input", inputs / "no_such_file.wav", "open", "kept", preexisting=True),
        Case("empty input path", "", "open", "kept", preexisting=True),
        Case("input is a directory", inputs, "open", "kept", preexisting=True),
        Case("output folder missing", inputs / "pcm16_mono.wav", "create", "absent",
             output_name=lambda side: work / "cases" / "no_such_dir" / side / "out.adp"),
        Case("output is the input, other spelling", same, "create", "unchanged-input",
             same_file=True, output_name=lambda side: same.parent / "sub" / ".." / same.name),
        Case("output is a hard link to the input", same, "create", "unchanged-input",
             same_file=True, output_name=lambda side: link),
        Case("text file", inputs / "text.txt", MSG_INVALID, "empty", preexisting=True),
        Case("empty file", inputs / "empty.bin", MSG_INVALID, "empty"),
        Case("24-bit WAV", inputs / "pcm24.wav", MSG_INVALID, "empty"),
        Case("float WAV", inputs / "float.wav", MSG_INVALID, "empty"),
        Case("data chunk before fmt", inputs / "data_before_fmt.wav", MSG_INVALID, "empty"),
        Case("container format code 0x8002", inputs / "bad_format_code.adp", MSG_INVALID,
             "empty"),
        Case("container bit width 3", inputs / "bad_width.adp", MSG_INVALID, "empty"),
    ]


class LinuxApi:
    """nuv_convert_memory of the Linux build's libnuvaudio.so, for reference."""

    # nuv_options as the header has it: nuv_options_init, looked up by name,
    # is the default version and fills the whole struct (decision_delay
    # from 1.2; 0, the DLL's bytes).
    class Options(ctypes.Structure):
        _fields_ = [("size", ctypes.c_uint32), ("codec_mode", ctypes.c_int32),
                    ("codec_directory", ctypes.c_char_p), ("progress", ctypes.c_void_p),
                    ("progress_user", ctypes.c_void_p), ("decision_delay", ctypes.c_uint32)]

    class Result(ctypes.Structure):
        _fields_ = [(name, ctypes.c_int32) for name in
                    ("size", "status", "reason", "detail", "os_error", "kind")] + \
                   [(name, ctypes.c_uint32) for name in
                    ("fields", "format_tag", "sub_format", "channels", "sample_rate",
                     "bits_per_sample", "format_code", "data_length")] + \
                   [("codec_mode", ctypes.c_int32), ("bytes_read", ctypes.c_uint64),
                    ("bytes_written", ctypes.c_uint64)]

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.nuv_convert_memory.argtypes = [
            ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(self.Options),
            ctypes.POINTER(self.Result)]
        self.lib.nuv_free.argtypes = [ctypes.c_void_p]
        self.lib.nuv_probe_fd.argtypes = [ctypes.c_int, ctypes.POINTER(self.Result)]

    def probe_fd(self, path):
        """"status S reason R position P": nuv_probe_fd on a fresh descriptor,
        and where the descriptor stands afterwards."""
        result = self.Result()
        self.lib.nuv_result_init(ctypes.byref(result))
        fd = os.open(str(path), os.O_RDONLY)
        try:
            status = self.lib.nuv_probe_fd(fd, ctypes.byref(result))
            return "status %d reason %d position %d" % (status, result.reason,
                                                        os.lseek(fd, 0, os.SEEK_CUR))
        finally:
            os.close(fd)

    def convert(self, data, mode):
        """(bytes or None, "status S reason R detail D read N written M")."""
        options, result = self.Options(), self.Result()
        self.lib.nuv_options_init(ctypes.byref(options))
        self.lib.nuv_result_init(ctypes.byref(result))
        options.codec_mode = mode
        out, size = ctypes.c_void_p(), ctypes.c_size_t()
        status = self.lib.nuv_convert_memory(data, len(data), ctypes.byref(out), ctypes.byref(size),
                                             ctypes.byref(options), ctypes.byref(result))
        converted = ctypes.string_at(out, size.value) if status == 0 else None
        self.lib.nuv_free(out)
        return converted, "status %d reason %d detail %d read %d written %d" % (
            status, result.reason, result.detail, result.bytes_read, result.bytes_written)


def check_api_memory(res, wine, win_bin, linux_lib, inputs, work):
    """nuv_convert_memory from a Windows host gives the Linux library's bytes."""
    linux = LinuxApi(linux_lib)
    folder = work / "api"
    folder.mkdir(exist_ok=True)
    sources = [p for p in sorted(inputs.glob("*.wav")) + sorted(inputs.glob("*.adp"))]
    sources += [inputs / "text.txt", inputs / "empty.bin"]
    for source in sources:
        # Every mode for the WAV files the codec encodes; a container decodes
        # whatever the options say.
        modes = CODEC_MODES if source.suffix == ".wav" and source.name.startswith("pcm") else [0]
        problems = []
        for mode in modes:
            want_bytes, want_line = linux.convert(source.read_bytes(), mode)
            out = folder / ("%s.mode%d" % (source.name, mode))
            if out.exists():
                out.unlink()
            code, printed, log = wine.run(win_bin / "nuvhost.exe",
                                          ["--api", str(mode), win_path(source), win_path(out)],
                                          cwd=work)
            line = printed.strip()
            if code != 0 or line != want_line + (", callee removed 0 bytes" if ARCH.bits == 32
                                                 else ""):
                problems.append("mode %d: exit %s, printed %r; Linux %r" % (mode, code, line,
                                                                             want_line))
            got = out.read_bytes() if out.is_file() else None
            if got != want_bytes:
                problems.append("mode %d: output %s, Linux %s" % (
                    mode, describe(out), "none" if want_bytes is None else
                    "%d bytes" % len(want_bytes)))
            if message_boxes(log):
                problems.append("mode %d: message boxes %r" % (mode, message_boxes(log)))
        res.check("%s through nuv_convert_memory, mode%s %s" % (
            source.name, "s" if len(modes) > 1 else "", ", ".join(map(str, modes))), problems,
            count=len(modes))


def chunk_walk_inputs(folder):
    """WAV files whose chunk walk differs by platform or by reader: chunks
    declaring 2^31 bytes and more (a skip past the end, never a read to it),
    and odd chunks followed by the pad byte RIFF writers add."""
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
    data = b"data" + struct.pack("<I", 64) + bytes(range(64))
    files = {
        "chunk-2gib.wav": fmt + b"junk" + struct.pack("<I", 1 << 31) + bytes(100),
        "chunk-4gib.wav": fmt + b"LIST" + struct.pack("<I", 0xFFFFFFFF) + bytes(100),
        "chunk-3gib-then-data.wav": fmt + b"junk" + struct.pack("<I", 3 << 30) + data,
        "odd-chunk-padded.wav": fmt + b"LIST" + struct.pack("<I", 5) + b"INFOx\0" + data,
        "odd-fmt-padded.wav": b"fmt " + struct.pack("<IHHIIHHB", 17, 1, 1, 8000, 16000, 2, 16, 0)
                              + b"\0" + data,
    }
    paths = []
    for name, body in files.items():
        path = folder / name
        path.write_bytes(b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)
        paths.append(path)
    return paths


def check_chunk_walk(res, wine, win_bin, linux_lib, work):
    """nuv_probe_fd of the 32-bit DLL ends where the Linux library's does:
    the same status and reason, and the descriptor at the same offset."""
    linux = LinuxApi(linux_lib)
    folder = work / "chunks"
    folder.mkdir(exist_ok=True)
    for path in chunk_walk_inputs(folder):
        want = linux.probe_fd(path)
        code, printed, log = wine.run(win_bin / "nuvhost.exe", ["--probe-fd", win_path(path)],
                                      cwd=work)
        problems = []
        if code != 0 or printed.strip() != want:
            problems.append("exit %s, printed %r; Linux %r" % (code, printed.strip(), want))
        res.check("%s through nuv_probe_fd: %s" % (path.name, want), problems)


def check_codecs_absent(res, wine, win_bin, inputs, work):
    """A host folder with NuvAudio.dll but without one or both codec DLLs."""
    for missing in (["NuvAdpcmEnc.dll", "NuvAdpcmDec.dll"], ["NuvAdpcmDec.dll"]):
        folder = work / ("host-without-" + "-".join(m[:-4] for m in missing))
        folder.mkdir(parents=True, exist_ok=True)
        for name in ["nuvhost.exe", "NuvAudio.dll"] + list(CODEC_DLLS):
            if name not in missing:
                shutil.copy2(win_bin / name, folder / name)
        rows = [("pcm16_stereo.wav", MSG_LIBS), ("mode0_mono.adp", MSG_LIBS),
                ("text.txt", MSG_INVALID)]
        for source, message in rows:
            problems = []
            out = folder / "out"
            for export in EXPORTS:
                out.write_bytes(PREVIOUS)
                code, printed, log = wine.run(folder / "nuvhost.exe",
                                              [export, win_path(inputs / source), win_path(out)],
                                              cwd=work)
                problems += check_host_call(code, printed, log, export, message)
                if not out.exists() or out.stat().st_size != 0:
                    problems.append("%s: output %s, expected 0 bytes" % (export, describe(out)))
            res.check("%s, %s absent: %r and a 0-byte output" % (source, " and ".join(missing),
                                                                 message),
                      problems, count=len(EXPORTS))


# ---------------------------------------------------------------- large files


def write_repeated(path, head, piece, total):
    """`head`, then `piece` repeated up to `total` payload bytes."""
    with open(path, "wb") as f:
        f.write(head)
        left = total
        while left:
            f.write(piece[:left])
            left -= min(left, len(piece))


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 22), b""):
            digest.update(block)
    return digest.hexdigest()


def search_path_inputs(work):
    """Raw 16-bit mono inputs for the search paths check, from a fixed seed."""
    rng = random.Random(20)
    folder = work / "search-paths"
    folder.mkdir(exist_ok=True)
    n = 2880
    signals = {}
    # A random walk with bursts and pauses: speech-like movement.
    walk, v = [], 0
    for i in range(n):
        loud = (i // 400) % 3
        v = max(-32768, min(32767, int(v * 0.97) + rng.randint(-1500, 1500) * loud))
        walk.append(v)
    signals["walk"] = walk
    onset = [0] * 900 + [rng.randint(-3, 3) for _ in range(900)]
    onset += [rng.randint(-20000, 20000) for _ in range(n - len(onset))]
    signals["onset"] = onset
    signals["noise"] = [rng.randint(-32768, 32767) for _ in range(n)]
    signals["rails"] = [-32768 if (i // 5) % 2 else 32767 for i in range(n)]
    files = []
    for name, values in signals.items():
        path = folder / (name + ".raw")
        path.write_bytes(struct.pack("<%dh" % len(values), *values))
        files.append(path)
    return files


def check_search_paths(res, wine, win_bin, linux_tool, work):
    """The Windows build's search paths give the Linux build's codes."""
    files = search_path_inputs(work)
    lin = subprocess.run([str(linux_tool)] + [str(f) for f in files], capture_output=True)
    if lin.returncode != 0:
        res.check("search paths: the Linux host runs", ["exit %d" % lin.returncode])
        return
    want = {}
    for line in lin.stdout.decode().splitlines():
        key, path, digest = line.rsplit(" ", 2)
        if want.setdefault(key, digest) != digest:
            res.check("search paths: the Linux paths agree", ["%s: %s differs" % (key, path)])
            return
    code, out, _ = wine.run(win_bin / "nuv_search_paths.exe", [win_path(f) for f in files],
                            cwd=work)
    lines = out.splitlines()
    seen = {}
    for path in ("sse2", "plain", "avx2"):
        problems = [] if code == 0 else ["exit code %d" % code]
        count = 0
        for line in lines:
            parts = line.split()
            if len(parts) < 2 or parts[-2] != path:
                continue
            count += 1
            key = line.rsplit(" ", 2)[0]
            if want.get(key) != parts[-1]:
                problems.append("%s: %s, Linux %s" % (key, parts[-1], want.get(key)))
        seen[path] = count
        if path == "avx2" and count == 0:
            continue
        if count != len(want):
            problems.append("%d of %d cases ran" % (count, len(want)))
        res.check("search paths: the %d-bit %s path gives the Linux codes (%d cases)"
                  % (ARCH.bits, path, count), problems[:5])


def check_large_files(res, wine, win_bin, linux_cli, work):
    """Payloads whose whole-buffer conversion could not fit a 32-bit process."""
    folder = work / "large"
    folder.mkdir(exist_ok=True)
    rng = random.Random(12)
    adpcm = rng.randbytes(1 << 20)
    tone = bytes(128 + int(100 * math.sin(i * 0.031)) + rng.randrange(-8, 8)
                 for i in range(1 << 20))
    container_bytes = 300 * 1000 * 1000
    wav_bytes = 450 * 1000 * 1000
    rows = [
        ("container of 300 MB to a WAV of 1.2 GB", "big.adp",
         wavbuild.container_header(0x8001, 2, 4, 22050, container_bytes), adpcm,
         container_bytes, 44 + 4 * container_bytes),
        ("8-bit WAV of 450 MB to a container", "big.wav",
         wavbuild.wav_header(1, 44100, 8, wav_bytes), tone, wav_bytes, 16 + wav_bytes // 2),
    ]
    for name, file, head, piece, total, size in rows:
        source = folder / file
        write_repeated(source, head, piece, total)
        lin_out, win_out = folder / "lin.out", folder / "win.out"
        problems = []
        code, err = run_linux(linux_cli, source, lin_out)
        if code != 0:
            problems.append("Linux tool: exit %d, %r" % (code, err))
        code, out, log = wine.run(win_bin / "nuvhost.exe",
                                  ["Decode", win_path(source), win_path(win_out)], cwd=work,
                                  timeout=900)
        problems += check_host_call(code, out, log, "Decode", None)
        for side, path in (("Linux", lin_out), ("Windows", win_out)):
            if not path.exists() or path.stat().st_size != size:
                problems.append("%s output %s, expected %d bytes" % (side, describe(path), size))
        if not problems and file_digest(lin_out) != file_digest(win_out):
            problems.append("the Windows output differs from the Linux output")
        res.check("%s, the bytes of the Linux build" % name, problems)
        for path in (source, lin_out, win_out):
            path.unlink(missing_ok=True)


# ---------------------------------------------------------------- load and unload

CYCLE_LINE = re.compile(r"cycle (\d+): (\d+) private bytes, (\d+) image bytes, (\d+) handles(.*)")


def check_load_unload(res, wine, win_bin, inputs, work):
    """A host that loads the DLL, converts and unloads it, 1,000 times over.

    Growth is measured from the end of the first cycle, which loads the codec
    DLLs and the system's own for good. The handles are counted by probing
    every handle value (Wine's GetProcessHandleCount answers 0): not one may
    be left by a cycle, of any type.
    """
    cycles = 1000
    code, out, _ = wine.run(win_bin / "nuvhost.exe",
                            ["--cycles", str(cycles), "Encode", win_path(inputs / "pcm16_stereo.wav"),
                             win_path(work / "cycles.adp")], cwd=work, timeout=600)
    rows = {int(m.group(1)): m for m in CYCLE_LINE.finditer(out)}
    problems = []
    if code != 0 or 1 not in rows or cycles not in rows:
        problems.append("exit %s, printed %r" % (code, out))
    else:
        first, last = rows[1], rows[cycles]
        grown = int(last.group(2)) - int(first.group(2))
        images = int(last.group(3)) - int(first.group(3))
        handles = int(last.group(4)) - int(first.group(4))
        types = lambda m: dict((t.strip().rsplit(" ", 1)[0], int(t.strip().rsplit(" ", 1)[1]))
                               for t in m.group(5).split(",") if t.strip())
        before, after = types(first), types(last)
        extra = {t: after.get(t, 0) - before.get(t, 0) for t in set(before) | set(after)
                 if after.get(t, 0) != before.get(t, 0)}
        print("     %d cycles: private memory %+d bytes, images %+d bytes, handles %+d %s"
              % (cycles - 1, grown, images, handles, extra or ""))
        if int(first.group(4)) == 0:
            problems.append("no handle found by probing, so none could be counted")
        if grown >= 1 << 20:
            problems.append("private memory grew by %d bytes" % grown)
        if images:
            problems.append("mapped images changed by %d bytes" % images)
        if handles or extra:
            problems.append("handles left behind: %+d %s" % (handles, extra))
    res.check("%d load / convert / unload cycles leave no memory and no handle" % cycles,
              problems)


# ---------------------------------------------------------------- version and package


def check_version_resources(res, wine, win_bin, work, version):
    fixed = "%s.0" % version if version.count(".") == 2 else version
    for dll in ["NuvAudio.dll"] + list(CODEC_DLLS):
        code, out, _ = wine.run(win_bin / "nuvhost.exe", ["--version", win_path(win_bin / dll)],
                                cwd=work)
        lines = set(out.splitlines())
        wanted = ["FILEVERSION " + fixed, "PRODUCTVERSION " + fixed,
                  "FileVersion: " + version, "ProductVersion: " + version,
                  "ProductName: NuvAudio", "OriginalFilename: " + dll]
        missing = [w for w in wanted if w not in lines]
        res.check("%s has a version resource naming %s" % (dll, version),
                  ["exit %s, missing %s; printed %r" % (code, missing, out)] if code or missing
                  else [])


def import_library_problems(lib):
    """Problems with NuvAudio.lib as an MSVC import library of NuvAudio.dll."""
    problems = []
    text = subprocess.run([READOBJ, str(lib)], capture_output=True, text=True).stdout
    symbols, members = [], 0
    for block in text.split("File: ")[1:]:
        members += 1
        fields = [line.split(": ", 1) for line in block.splitlines()[1:] if ": " in line]
        if not block.startswith("NuvAudio.dll") and "(NuvAudio.dll)" not in block.splitlines()[0]:
            problems.append("member %r does not name NuvAudio.dll" % block.splitlines()[0])
        info = dict(f for f in fields if f[0] != "Symbol")
        if info.get("Format") == "COFF-import-file":
            if (info.get("Type"), info.get("Name type")) != ("code", ARCH.name_type):
                problems.append("import %s: type %s, name type %s" % (
                    block.splitlines()[0], info.get("Type"), info.get("Name type")))
            symbols += [value for key, value in fields if key == "Symbol"]
        elif info.get("Arch") != ARCH.coff_arch:
            problems.append("member %s is %s, not %s" % (block.splitlines()[0],
                                                        info.get("Arch"), ARCH.coff_arch))
    names = EXPORTS + API_EXPORTS
    prefix = ARCH.import_prefix
    wanted = sorted([prefix + e for e in names] + ["__imp_" + prefix + e for e in names])
    if sorted(symbols) != wanted:
        problems.append("import symbols %s, expected %s" % (sorted(symbols), wanted))
    if members == 0:
        problems.append("%s is not an archive %s reads" % (lib, READOBJ))
    return problems


def check_package(res, wine, package, version, win_bin, linux_cli, inputs, work):
    top = "NuvAudio-%s-%s/" % (version, ARCH.flavour)
    with zipfile.ZipFile(package) as archive:
        names = sorted(n for n in archive.namelist() if not n.endswith("/"))
        wanted = sorted(top + n for n in PACKAGE_FILES if TOOL_EXE or n not in TOOL_FILES)
        res.check("%s holds the DLLs, LICENSE, include/, lib/ and docs/%s"
                  % (package.name, ", nuvaudio.exe" if TOOL_EXE else ""),
                  [] if names == wanted else ["holds %s" % names, "expected %s" % wanted])
        unpacked = work / "package"
        archive.extractall(unpacked)
    folder = unpacked / top
    problems = []
    for name, origin in PACKAGE_FILES.items():
        if origin is None or not (folder / name).is_file():
            continue
        source = (win_bin / name if origin == "built" else TOOL_EXE if origin == "tool"
                  else SOURCE_ROOT / origin)
        if (folder / name).read_bytes() != source.read_bytes():
            problems.append("%s differs from %s" % (name, source))
    res.check("the zip's DLLs, %sLICENSE, headers, .def and docs are the built and tracked ones"
              % ("nuvaudio.exe, " if TOOL_EXE else ""),
              problems)
    lib = folder / "lib" / "NuvAudio.lib"
    res.check("NuvAudio.lib is an " + ARCH.coff_arch + " import library of NuvAudio.dll: "
              "Decode, Encode, "
              "NuvDecode, NuvEncode and the stream API",
              import_library_problems(lib) if lib.is_file() else ["no NuvAudio.lib"])

    # Unpacked beside a host, the DLLs convert as the Linux build does:
    # loaded at run time, and linked through either import library.
    shutil.copy2(win_bin / "nuvhost.exe", folder / "nuvhost.exe")
    for source in ("pcm16_stereo.wav", "mode0_mono.adp"):
        run_case(res, wine, Case("unpacked from the zip, " + source, inputs / source), folder,
                 linux_cli, work)
    source = inputs / "pcm16_stereo.wav"
    reference = work / "linked-reference.adp"
    run_linux(linux_cli, source, reference)
    if TOOL_EXE:
        # The exe as unpacked, on the zip's own codec DLLs, against the Linux
        # tool run the same way (its defaults are not the DLL's).
        tool_reference = work / "zip-exe-reference.adp"
        subprocess.run([str(linux_cli), str(source), str(tool_reference)], capture_output=True)
        out = work / "zip-exe.adp"
        code, printed, _ = wine.run(folder / "nuvaudio.exe", [win_path(source), win_path(out)],
                                    cwd=work, env={"WINEDEBUG": "-all"})
        problems = [] if code == 0 and printed == "" else ["exit %s, printed %r" % (code, printed)]
        if not problems and (not out.is_file() or not tool_reference.is_file()
                             or out.read_bytes() != tool_reference.read_bytes()):
            problems.append("output %s differs from the Linux tool's" % describe(out))
        res.check("nuvaudio.exe unpacked from the zip converts as the Linux tool", problems)
    for flavour, implib in (("msvc", "NuvAudio.lib"), ("mingw", "libNuvAudio.dll.a")):
        host = "nuvlinked-%s.exe" % flavour
        shutil.copy2(win_bin / host, folder / host)
        out = work / ("linked-%s.adp" % flavour)
        code, printed, log = wine.run(folder / host, [win_path(source), win_path(out)], cwd=work)
        problems = [] if code == 0 and printed.strip() == "returned" else [
            "exit %s, printed %r" % (code, printed)]
        if not problems and (not out.is_file() or out.read_bytes() != reference.read_bytes()):
            problems.append("output %s differs from the Linux output" % describe(out))
        res.check("a host linked with lib/%s converts through the unpacked DLLs" % implib,
                  problems)


# ---------------------------------------------------------------- the tool's platform layer

TOOL_ARGUMENT = "\u30d7\u30ed\u30f3\u30d7\u30c8-\u00e9.wav"   # プロンプト-é.wav
TOOL_FOLDER = "\u65e5\u672c"                                     # 日本
TOOL_SUBFOLDER = "\u30b5\u30d6"                                  # サブ
TOOL_FILE = "\u00e9-\u30d7\u30ed\u30f3\u30d7\u30c8.txt"       # é-プロンプト.txt


def run_on_console(argv, cwd, env, timeout=120):
    """Runs argv with a terminal as its standard handles, so that Wine gives
    the process a console; returns the exit code. What the console draws is
    read and dropped."""
    master, slave = os.openpty()
    drained = []

    def drain():
        try:
            while os.read(master, 4096):
                pass
        except OSError:
            pass
        drained.append(True)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                start_new_session=True)
        os.close(slave)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            return "timeout"
    finally:
        reader.join(timeout=5)
        os.close(master)


def report_lines(res, text, prefix):
    """One check per "ok NAME" or "FAIL NAME: why" line of a test host."""
    count = 0
    for line in text.splitlines():
        if line.startswith("ok "):
            res.check(prefix + line[3:], [])
        elif line.startswith("FAIL "):
            name, _, why = line[5:].partition(": ")
            res.check(prefix + name, [why])
        else:
            continue
        count += 1
    return count


def check_tool_platform(res, wine, win_bin, work):
    """The tool's Windows layer: UTF-8 names through the wide calls, the
    replace, the console; the files it leaves are then looked at from Linux,
    where their names must be the same UTF-8."""
    host = win_bin / "nuv_tool_platform_test.exe"
    folder = work / "tool-platform"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    # Wine turns the command line into UTF-16 through the locale.
    env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "WINEDEBUG": "-all"}
    code, out, _ = wine.run(host, [win_path(folder), TOOL_ARGUMENT], cwd=work, env=env)
    if report_lines(res, out, "tool layer: ") == 0 or code != out.count("\nFAIL ") + (
            1 if out.startswith("FAIL ") else 0):
        res.check("tool layer: the test host runs", ["exit %s, printed %r" % (code, out)])
    written = folder / TOOL_FOLDER / TOOL_SUBFOLDER / TOOL_FILE
    replaced = folder / TOOL_FOLDER / TOOL_FILE
    problems = []
    if not written.is_file() or written.read_bytes() != b"written through _wfopen\n":
        problems.append("%s: %s" % (written.relative_to(folder), describe(written)))
    if not replaced.is_file() or replaced.read_bytes() != b"third\n":
        problems.append("%s: %s" % (replaced.relative_to(folder), describe(replaced)))
    left = sorted(p.name for p in (folder / TOOL_FOLDER).glob("*.part"))
    if left:
        problems.append("temporaries left: %s" % left)
    res.check("tool layer: seen from Linux, the files carry their UTF-8 names and contents",
              problems)

    run_env = dict(os.environ, **env)
    run_env.pop("DISPLAY", None)
    code = run_on_console(["wine", str(host), win_path(folder), "-", "--console"], work, run_env)
    results = folder / "console-results.txt"
    text = results.read_text(errors="replace") if results.is_file() else ""
    if report_lines(res, text, "tool layer, on a console: ") == 0 or code != text.count("FAIL "):
        res.check("tool layer: the test host runs on a console",
                  ["exit %s, wrote %r" % (code, text)])


# ---------------------------------------------------------------- the tool's libraries

# What ffmpeg makes of one WAV for the reader: each format the tool reads
# through libsndfile's codecs.
READ_FORMATS = [("wav", []), ("flac", []), ("ogg", ["-c:a", "libvorbis"]),
                ("opus", ["-c:a", "libopus"]), ("mp3", ["-c:a", "libmp3lame"])]
# Vorbis's float decoder gives other sample bits in the MinGW build than in
# Debian's (measured, cause not pinned down: the C libraries' math
# functions or the compilers' float code): its samples are compared by
# count and layout only.
READ_SAME_COUNT_ONLY = {"ogg"}


def check_read_digest(res, wine, exe, linux_exe, inputs, work):
    """The preparation layer's reader on the cross-built libsndfile and its
    codecs: the same frames, layout and (but for Vorbis) sample bits as the
    Linux build's reader."""
    folder = work / "read-digest"
    folder.mkdir(exist_ok=True)
    files = []
    for ext, codec in READ_FORMATS:
        out = folder / ("speech." + ext)
        made = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(inputs / "pcm16_stereo.wav")]
                              + codec + [str(out)], capture_output=True)
        if made.returncode != 0:
            res.check("tool libraries: ffmpeg writes a .%s input" % ext,
                      [made.stderr.decode(errors="replace")[-300:]])
            continue
        files.append(out)
    lin = subprocess.run([str(linux_exe)] + [str(f) for f in files], capture_output=True, text=True)
    code, out, _ = wine.run(exe, [win_path(f) for f in files], cwd=work,
                            env={"WINEDEBUG": "-all"})
    want = {l.split()[0]: l for l in lin.stdout.splitlines() if l.split()}
    got = {l.split()[0]: l for l in out.splitlines() if l.split()}
    for f in files:
        ext = f.suffix[1:]
        w, g = want.get(f.name, ""), got.get(f.name, "")
        problems = [] if code == 0 and lin.returncode == 0 else [
            "Windows exit %s, Linux exit %s" % (code, lin.returncode)]
        if " digest " not in w:
            problems.append("the Linux reader: %r" % w)
        elif ext in READ_SAME_COUNT_ONLY:
            if w.split(" digest ")[0] != g.split(" digest ")[0]:
                problems.append("Windows %r, Linux %r" % (g, w))
        elif g != w:
            problems.append("Windows %r, Linux %r" % (g, w))
        what = ("frames, channels and rate" if ext in READ_SAME_COUNT_ONLY
                else "frames, channels, rate and every sample's bits")
        res.check("tool libraries: a .%s read by the cross-built libsndfile gives the Linux "
                  "reader's %s" % (ext, what), problems)


# ---------------------------------------------------------------- Xvfb


def check_message_box_on_display(res, wine, win_bin, inputs, work):
    """One real box: it appears, blocks the call until Return, then the call ends."""
    problems = []
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    host = None
    try:
        with os.fdopen(read_fd) as pipe:
            display = ":" + pipe.readline().strip()
        env = dict(os.environ, DISPLAY=display, WINEDEBUG="-all,+relay")
        missing = inputs / "no_such_file.wav"
        out = work / "xvfb-out.adp"
        stdout_file = work / "xvfb-host.out"
        log_file = work / "xvfb-host.log"
        with open(stdout_file, "wb") as fout, open(log_file, "wb") as flog:
            host = subprocess.Popen(["wine", str(win_bin / "nuvhost.exe"), "Encode",
                                     win_path(missing), win_path(out)], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, stdout=fout, stderr=flog)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--name", "^Error$"],
                                   env=env, capture_output=True, text=True, timeout=90)
            windows = found.stdout.split()
        except subprocess.TimeoutExpired:
            windows = []
        if len(windows) != 1:
            problems.append("expected one window named 'Error', found %r" % windows)
        else:
            time.sleep(1.0)
            printed = stdout_file.read_text(errors="replace")
            if host.poll() is not None or "returned" in printed:
                problems.append("the call did not wait for the box: %r" % printed)
            shot = os.environ.get("NUV_SCREENSHOT")
            if shot:
                take_screenshot(env, shot)
            subprocess.run(["xdotool", "key", "--window", windows[0], "Return"], env=env,
                           capture_output=True, timeout=30)
        try:
            code = host.wait(timeout=60)
        except subprocess.TimeoutExpired:
            code = "timeout"
            host.kill()
        printed = stdout_file.read_text(errors="replace")
        if code != 0 or ARCH.returned not in printed.replace("\r\n", "\n").splitlines():
            problems.append("after Return: exit %s, printed %r" % (code, printed))
        log = log_file.read_text(errors="replace")
        boxes = message_boxes(log)
        wanted = (("00000000", MSG_OPEN + win_path(missing), "Error", "00000030", "00000001"),)
        if tuple(boxes) != wanted:
            problems.append("MessageBoxA calls %r, expected %r (result IDOK)" % (boxes, wanted))
        if out.exists():
            problems.append("an output file was created")
    finally:
        if host is not None and host.poll() is None:
            host.kill()
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait()
    res.check("under Xvfb a box named 'Error' blocks the call until Return, then the call "
              "ends normally", problems)


def take_screenshot(env, path):
    if shutil.which("import"):
        subprocess.run(["import", "-window", "root", path], env=env, capture_output=True)
    elif shutil.which("xwd"):
        subprocess.run(["xwd", "-root", "-silent", "-out", path], env=env, capture_output=True)


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--win-bin", required=True, type=Path)
    parser.add_argument("--linux-cli", required=True, type=Path)
    parser.add_argument("--linux-lib", required=True, type=Path,
                        help="the Linux build's libnuvaudio.so, the API's reference")
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--arch", choices=sorted(ARCHES), default="x86",
                        help="the build's architecture (default: x86)")
    parser.add_argument("--read-digest", type=Path,
                        help="nuv_read_digest.exe of the tool's layers on the cross libraries")
    parser.add_argument("--linux-read-digest", type=Path,
                        help="the Linux build's nuv_read_digest, the reader's reference")
    parser.add_argument("--version", help="the project's version, which each DLL must carry")
    parser.add_argument("--package", type=Path, help="the CPack zip to check")
    parser.add_argument("--tool-exe", type=Path,
                        help="the nuvaudio.exe the zip must hold (tests/windows/cli_suite.py tests it)")
    args = parser.parse_args()
    global ARCH, CODEC_DLLS, TOOL_EXE
    ARCH = ARCHES[args.arch]
    TOOL_EXE = args.tool_exe.resolve() if args.tool_exe else None
    CODEC_DLLS = ARCH.codec_dlls
    win_bin, work = args.win_bin.resolve(), args.work.resolve()
    inputs = work / "inputs"
    subprocess.run([sys.executable, str(Path(__file__).with_name("make_inputs.py")),
                    str(inputs)], check=True)

    res = Results()
    wine = Wine(work)
    started = time.monotonic()
    check_binaries(res, win_bin)
    check_entry_conventions(res, wine, win_bin, work)

    encoded = {}
    for case in conversion_cases(inputs):
        data = run_case(res, wine, case, win_bin, args.linux_cli, work)
        if case.name.endswith(".wav") and data:
            encoded[case.name] = data
    # What the encoder wrote, decoded again by both builds.
    trip = work / "roundtrip"
    trip.mkdir(exist_ok=True)
    for name, data in sorted(encoded.items()):
        (trip / (name[:-4] + ".adp")).write_bytes(data)
        run_case(res, wine, Case("encoded " + name, trip / (name[:-4] + ".adp")), win_bin,
                 args.linux_cli, work)

    for case in failure_cases(inputs, work):
        run_case(res, wine, case, win_bin, args.linux_cli, work)
    check_api_memory(res, wine, win_bin, args.linux_lib, inputs, work)
    check_chunk_walk(res, wine, win_bin, args.linux_lib, work)
    check_codecs_absent(res, wine, win_bin, inputs, work)
    check_load_unload(res, wine, win_bin, inputs, work)
    check_search_paths(res, wine, win_bin, args.linux_cli.with_name("nuv_search_paths"), work)
    check_large_files(res, wine, win_bin, args.linux_cli, work)
    if args.version:
        check_version_resources(res, wine, win_bin, work, args.version)
    if args.package:
        check_package(res, wine, args.package.resolve(), args.version, win_bin, args.linux_cli,
                      inputs, work)
    check_tool_platform(res, wine, win_bin, work)
    if args.read_digest:
        check_read_digest(res, wine, args.read_digest.resolve(), args.linux_read_digest, inputs,
                          work)
    check_message_box_on_display(res, wine, win_bin, inputs, work)

    print("%d Wine runs in %.1f s" % (wine.count, time.monotonic() - started))
    print("%d passed, %d failed" % (res.passed, res.failed))
    return 1 if res.failed else 0


if __name__ == "__main__":
    sys.exit(main())
