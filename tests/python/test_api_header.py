"""The package's copy of the C API against include/nuvaudio_api.h, read from
the header itself: the enums, the flag and seek numbers, the structs' members
in order and the prototypes ctypes calls through. A member added, renumbered
or retyped on one side and not the other fails here, before it corrupts a
call."""

import ctypes
import os
import re

import pytest

import nuvaudio
from nuvaudio import _enums, _native, stream
from conftest import SOURCE

HEADER = os.path.join(SOURCE, "include", "nuvaudio_api.h")


def header():
    with open(HEADER, encoding="utf-8") as file:
        text = file.read()
    return text


def without_comments(text):
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)


def enum(name):
    """{constant: value} of `typedef enum name { ... } name;`."""
    body = re.search(r"typedef enum %s \{(.*?)\} %s;" % (name, name), header(), re.S)
    assert body, name
    members = re.findall(r"\b(NUV_[A-Z_]+)\s*=\s*(\d+)", without_comments(body.group(1)))
    assert members, name
    return {constant: int(value) for constant, value in members}


def defines(prefix):
    return {name: int(value, 0) for name, value in
            re.findall(r"^#define (%s[A-Z_]*) (0x[0-9a-fA-F]+|\d+)u?\b" % prefix, header(), re.M)}


def python_members(kind):
    return {member.name: member.value for member in kind}


@pytest.mark.parametrize("c_name, prefix, kind", [
    ("nuv_status", "NUV_ERROR_", nuvaudio.Status),
    ("nuv_reason", "NUV_REASON_", nuvaudio.Reason),
    ("nuv_detail", "NUV_DETAIL_", nuvaudio.Detail),
])
def test_the_int_enums_are_the_headers(c_name, prefix, kind):
    declared = {constant.replace(prefix, "").replace("NUV_", ""): value
                for constant, value in enum(c_name).items()}
    assert python_members(kind) == declared


def test_the_kinds_are_the_headers():
    declared = {value: constant.replace("NUV_KIND_", "")
                for constant, value in enum("nuv_kind").items()}
    assert {value: kind.name for value, kind in _enums.KINDS.items()} == declared
    assert set(_enums.KINDS.values()) == set(nuvaudio.Kind)


def test_the_flags_and_seek_origins_are_the_headers():
    fields = defines("NUV_FIELD_")
    assert fields and fields == {name: getattr(_native, name) for name in fields}
    assert defines("NUV_PAYLOAD_ONLY") == {"NUV_PAYLOAD_ONLY": _native.NUV_PAYLOAD_ONLY}
    # A file object's seek() is handed the library's origins as they are.
    assert defines("NUV_SEEK_") == {"NUV_SEEK_SET": os.SEEK_SET, "NUV_SEEK_CUR": os.SEEK_CUR,
                                    "NUV_SEEK_END": os.SEEK_END}
    version = defines("NUV_API_VERSION")["NUV_API_VERSION"]
    assert version // 10000 == _native._MAJOR and version >= _native._MIN_VERSION


def test_the_mode_table_is_the_headers():
    text = header()
    modes = re.search(r"codec_mode;\s*/\* for encoding: ([^*]*)\*/", text).group(1)
    widths = re.search(r"bits per code of `mode` \(([^)]*)\)", text).group(1)
    numbers = lambda words: sorted(int(n) for n in re.findall(r"\d+", words))
    assert numbers(modes) == sorted(nuvaudio.modes())
    assert numbers(widths) == sorted(set(nuvaudio.modes().values()))


# ---- Structs and prototypes

SCALARS = {"uint32_t": ctypes.c_uint32, "int32_t": ctypes.c_int32, "uint64_t": ctypes.c_uint64,
           "int64_t": ctypes.c_int64, "int16_t": ctypes.c_int16, "size_t": ctypes.c_size_t,
           "int": ctypes.c_int, "char": ctypes.c_char,
           "void": None}
STRUCTS = {"nuv_options": _native.Options, "nuv_result": _native.Result, "nuv_io": _native.Io,
           "nuv_coder_options": stream._CoderOptions}
# Handles the library makes and the package keeps as plain addresses.
OPAQUE = {"nuv_encoder", "nuv_decoder"}
CALLBACKS = {"nuv_progress_fn": _native.PROGRESS_FN}


def c_type(declaration):
    """The ctypes types a C declaration ("const int16_t*") may be called
    through: a scalar or callback exactly, a struct by POINTER, a char* as
    c_char_p, and a pointer to other data as a POINTER of its type or a
    plain c_void_p address."""
    text = declaration.replace("const ", "").strip()
    stars = text.count("*")
    base = text.replace("*", "").strip()
    if not stars:
        return {CALLBACKS[base] if base in CALLBACKS else SCALARS[base]}
    if base == "char" and stars == 1:
        return {ctypes.c_char_p}
    if base in STRUCTS:
        inner = STRUCTS[base]
    elif base == "void" or base in OPAQUE:
        inner, stars = ctypes.c_void_p, stars - 1
    else:
        inner = SCALARS[base]
    for _ in range(stars):
        inner = ctypes.POINTER(inner)
    if stars == 1 and base not in STRUCTS:
        return {inner, ctypes.c_void_p}
    return {inner}


def parameters(text):
    """The types of a C parameter list "(const nuv_io* input, int whence)"."""
    text = text.strip()
    if text == "void":
        return []
    return [re.sub(r"\s*\b\w+$", "", part.strip()) for part in text.split(",")]


def struct_members(name):
    body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (name, name), header(), re.S)
    assert body, name
    members = []
    for line in without_comments(body.group(1)).split(";"):
        line = " ".join(line.split())
        if not line:
            continue
        pointer = re.match(r"(.+?)\(NUV_CALL\* (\w+)\)\((.*)\)$", line)
        if pointer:
            members.append((pointer.group(2), ("fn", pointer.group(1), pointer.group(3))))
        else:
            declared, member = re.match(r"(.+?)\s*\b(\w+)$", line).groups()
            members.append((member, declared))
    return members


def same_function_type(ctype, returns, params):
    assert ctype._restype_ in c_type(returns), (ctype, returns)
    wanted = parameters(params)
    assert len(ctype._argtypes_) == len(wanted), (ctype, params)
    for actual, declared in zip(ctype._argtypes_, wanted):
        assert actual in c_type(declared), (ctype, declared)


@pytest.mark.parametrize("name", sorted(STRUCTS))
def test_the_structs_are_the_headers(name):
    declared = struct_members(name)
    fields = STRUCTS[name]._fields_
    assert [field for field, _ in fields] == [member for member, _ in declared]
    for (field, ctype), (_, declaration) in zip(fields, declared):
        if isinstance(declaration, tuple):
            same_function_type(ctype, declaration[1], declaration[2])
        else:
            assert ctype in c_type(declaration), (name, field, declaration)


def test_the_callback_types_are_the_headers():
    found = re.search(r"typedef (\w+)\(NUV_CALL\* nuv_progress_fn\)\(([^)]*)\);",
                      " ".join(header().split()))
    same_function_type(_native.PROGRESS_FN, found.group(1), found.group(2))


def test_every_prototype_is_the_headers():
    flat = " ".join(without_comments(header()).split())
    declared = {name: (returns, params) for returns, name, params in
                re.findall(r"NUV_EXPORT ([\w\s\*]+?) NUV_CALL (\w+)\(([^)]*)\);", flat)}
    prototypes = {**_native._PROTOTYPES, **stream._PROTOTYPES}
    assert set(prototypes) <= set(declared)
    for name, (restype, argtypes) in prototypes.items():
        returns, params = declared[name]
        assert restype in c_type(returns), (name, returns)
        wanted = parameters(params)
        assert len(argtypes) == len(wanted), name
        for actual, declaration in zip(argtypes, wanted):
            assert actual in c_type(declaration), (name, declaration)


def test_the_streaming_format_is_the_headers():
    assert enum("nuv_format")["NUV_FORMAT_PAYLOAD"] == stream._FORMAT_PAYLOAD
