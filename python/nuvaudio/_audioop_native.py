"""ctypes declarations of libnuvaudio's standard-format functions (1.2):
the audioop forms and the whole-buffer format coders of nuvaudio_api.h."""

import ctypes
import threading

from . import _native

_c_int, _c_size, _c_u32 = ctypes.c_int, ctypes.c_size_t, ctypes.c_uint32
_p_i32 = ctypes.POINTER(ctypes.c_int32)

NUV_G711_ULAW = 0
NUV_G711_ALAW = 1

_PROTOTYPES = {
    "nuv_audioop_lin2adpcm": (_c_int, [ctypes.c_void_p, _c_size, _c_int, _p_i32, _c_int,
                                       ctypes.c_void_p]),
    "nuv_audioop_adpcm2lin": (_c_int, [ctypes.c_void_p, _c_size, _c_int, _p_i32, ctypes.c_void_p]),
    "nuv_audioop_lin2g711": (_c_int, [_c_int, ctypes.c_void_p, _c_size, _c_int, ctypes.c_void_p]),
    "nuv_audioop_g7112lin": (_c_int, [_c_int, ctypes.c_void_p, _c_size, _c_int, ctypes.c_void_p]),
}

_lock = threading.Lock()
_ready = None


def lib():
    """The library with the 1.2 functions declared."""
    global _ready
    if _ready is None:
        with _lock:
            if _ready is None:
                library = _native.lib()
                if library.nuv_version() < 10200:
                    raise _native.LibraryNotFound(
                        "%s predates the standard formats (1.2)" % _native.library_path())
                for symbol, (restype, argtypes) in _PROTOTYPES.items():
                    function = getattr(library, symbol)
                    function.restype = restype
                    function.argtypes = argtypes
                _ready = library
    return _ready


class FormatOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("format", ctypes.c_int32),
        ("arithmetic", ctypes.c_int32),
        ("encoder", ctypes.c_int32),
        ("block_align", ctypes.c_uint32),
        ("samples_per_block", ctypes.c_uint32),
    ]


_p_fo, _p_result = ctypes.POINTER(FormatOptions), ctypes.POINTER(_native.Result)
_PROTOTYPES.update({
    "nuv_format_options_init": (None, [_p_fo]),
    "nuv_format_encode": (_c_int, [ctypes.c_void_p, _c_size, _c_u32, _c_u32, _p_fo,
                                   ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_c_size),
                                   _p_result]),
    "nuv_format_decode": (_c_int, [ctypes.c_void_p, _c_size, _c_u32, _p_fo,
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_int16)),
                                   ctypes.POINTER(_c_size), _p_result]),
})
