"""What was loaded: the library's file, version and codec folder."""

import ctypes
import os
from typing import Tuple

from . import _native
from ._call import Call


def codec_folder(codec_directory=None) -> str:
    """The folder the codec libraries are loaded from: `codec_directory` when
    given, else the first folder of the library's own search that holds them
    (the private nuvaudio/ folder beside libnuvaudio), or that folder when
    none holds them."""
    call = Call(0, codec_directory)
    lib = _native.lib()
    size = lib.nuv_codec_folder(ctypes.byref(call.options), None, 0)
    buffer = ctypes.create_string_buffer(size + 1)
    lib.nuv_codec_folder(ctypes.byref(call.options), buffer, size + 1)
    return os.fsdecode(buffer.value)


def library_path() -> str:
    """The libnuvaudio file loaded (as it was named to the loader)."""
    return _native.library_path()


def library_version() -> Tuple[int, int, int]:
    version = _native.lib().nuv_version()
    return version // 10000, version // 100 % 100, version % 100
