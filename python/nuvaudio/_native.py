"""ctypes declarations of libnuvaudio's stream API (nuvaudio_api.h) and the
loading of the library.

Where the library comes from, first match wins:
1. the file the NUVAUDIO_LIBRARY environment variable names (a development
   tree, or a library outside the loader's path); when it is set and cannot
   be loaded, that is an error, never a silent fallback;
2. the library recorded in _location.py, relative to this folder: the one
   the wheel bundles (nuvaudio/_lib/), or the one the same CMake install
   put in the prefix;
3. libnuvaudio.so.1 through the system loader (ld.so.cache, LD_LIBRARY_PATH).
The codec libraries are found by libnuvaudio itself, beside it, unless a
call names another folder.
"""

import ctypes
import os
import threading

# The ABI this package is written against: libnuvaudio 1.x from 1.1 on,
# where the stream API appeared.
_MAJOR = 1
_MIN_VERSION = 10100
_SONAME = "libnuvaudio.so.1"

NUV_PAYLOAD_ONLY = 0x1

NUV_FIELD_FORMAT_TAG = 0x01
NUV_FIELD_SUB_FORMAT = 0x02
NUV_FIELD_CHANNELS = 0x04
NUV_FIELD_SAMPLE_RATE = 0x08
NUV_FIELD_BITS = 0x10
NUV_FIELD_FORMAT_CODE = 0x20
NUV_FIELD_DATA_LENGTH = 0x40

PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)
TELL_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p)


class Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("codec_mode", ctypes.c_int32),
        ("codec_directory", ctypes.c_char_p),
        ("progress", PROGRESS_FN),
        ("progress_user", ctypes.c_void_p),
        ("decision_delay", ctypes.c_uint32),  # from 1.2
    ]


class Result(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("status", ctypes.c_int32),
        ("reason", ctypes.c_int32),
        ("detail", ctypes.c_int32),
        ("os_error", ctypes.c_int32),
        ("kind", ctypes.c_int32),
        ("fields", ctypes.c_uint32),
        ("format_tag", ctypes.c_uint32),
        ("sub_format", ctypes.c_uint32),
        ("channels", ctypes.c_uint32),
        ("sample_rate", ctypes.c_uint32),
        ("bits_per_sample", ctypes.c_uint32),
        ("format_code", ctypes.c_uint32),
        ("data_length", ctypes.c_uint32),
        ("codec_mode", ctypes.c_int32),
        ("bytes_read", ctypes.c_uint64),
        ("bytes_written", ctypes.c_uint64),
    ]


class Io(ctypes.Structure):
    _fields_ = [
        ("user", ctypes.c_void_p),
        ("read", READ_FN),
        ("write", WRITE_FN),
        ("seek", SEEK_FN),
        ("tell", TELL_FN),
    ]


_c_int, _c_size, _c_u32 = ctypes.c_int, ctypes.c_size_t, ctypes.c_uint32
_p_options, _p_result, _p_io = ctypes.POINTER(Options), ctypes.POINTER(Result), ctypes.POINTER(Io)
_pp_void = ctypes.POINTER(ctypes.c_void_p)
_p_size = ctypes.POINTER(ctypes.c_size_t)
_pp_int16 = ctypes.POINTER(ctypes.POINTER(ctypes.c_int16))

_PROTOTYPES = {
    "nuv_version": (ctypes.c_uint32, []),
    "nuv_options_init": (None, [_p_options]),
    "nuv_result_init": (None, [_p_result]),
    "nuv_convert_io": (_c_int, [_p_io, _p_io, _p_options, _p_result]),
    "nuv_convert_memory": (_c_int, [ctypes.c_void_p, _c_size, _pp_void, _p_size, _p_options,
                                    _p_result]),
    "nuv_convert_file": (_c_int, [ctypes.c_char_p, ctypes.c_char_p, _p_options, _p_result]),
    "nuv_probe_io": (_c_int, [_p_io, _p_result]),
    "nuv_probe_memory": (_c_int, [ctypes.c_void_p, _c_size, _p_result]),
    "nuv_probe_file": (_c_int, [ctypes.c_char_p, _p_result]),
    "nuv_encode_samples": (_c_int, [ctypes.c_void_p, _c_size, _c_u32, _c_u32, _c_u32, _p_options,
                                    _pp_void, _p_size, _p_result]),
    "nuv_decode_samples": (_c_int, [ctypes.c_void_p, _c_size, _c_u32, _c_u32, _p_options,
                                    _pp_int16, _p_size, _p_result]),
    "nuv_free": (None, [ctypes.c_void_p]),
    "nuv_strerror": (ctypes.c_char_p, [_c_int]),
    "nuv_reason_code": (ctypes.c_char_p, [_c_int]),
    "nuv_reason_text": (ctypes.c_char_p, [_c_int]),
    "nuv_detail_text": (ctypes.c_char_p, [_c_int]),
    "nuv_mode_bits": (_c_int, [_c_int]),
    "nuv_mode_for_bits": (_c_int, [_c_int]),
    "nuv_codec_folder": (_c_size, [_p_options, ctypes.c_char_p, _c_size]),
}


class LibraryNotFound(OSError):
    """libnuvaudio could not be loaded from any place this package looks."""


def _installed_location():
    """The library the CMake install of this package recorded, or None."""
    try:
        from . import _location  # written by CMake's install or the wheel, absent elsewhere
    except ImportError:
        return None
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, _location.LIBRARY))


def _candidates():
    named = os.environ.get("NUVAUDIO_LIBRARY")
    if named:
        return [("NUVAUDIO_LIBRARY", named)], True
    found = []
    installed = _installed_location()
    if installed:
        found.append(("installed beside the package", installed))
    found.append(("the system loader", _SONAME))
    return found, False


def _open():
    candidates, strict = _candidates()
    tried = []
    for origin, name in candidates:
        try:
            library = ctypes.CDLL(name)
        except OSError as error:
            tried.append("%s (%s): %s" % (name, origin, error))
            if strict:
                break
            continue
        for symbol, (restype, argtypes) in _PROTOTYPES.items():
            try:
                function = getattr(library, symbol)
            except AttributeError:
                raise LibraryNotFound("%s (%s) has no %s: it predates the stream API"
                                      % (name, origin, symbol)) from None
            function.restype = restype
            function.argtypes = argtypes
        version = library.nuv_version()
        if version // 10000 != _MAJOR or version < _MIN_VERSION:
            raise LibraryNotFound("%s (%s) is version %d.%d.%d; this package needs 1.1 or a later 1.x"
                                  % (name, origin, version // 10000, version // 100 % 100,
                                     version % 100))
        return library, name
    raise LibraryNotFound("cannot load libnuvaudio; tried " + "; ".join(tried)
                          + ". Set NUVAUDIO_LIBRARY to the library's file.")


_lock = threading.Lock()
_library = None
_library_name = None


def lib():
    """The loaded library, loaded on first use so that importing the package
    never fails for want of it."""
    global _library, _library_name
    if _library is None:
        with _lock:
            if _library is None:
                _library, _library_name = _open()
    return _library


def library_path():
    lib()
    return _library_name


def text(value):
    return value.decode("utf-8", "replace") if value is not None else ""
