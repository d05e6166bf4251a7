"""Plumbing shared by the library calls: the options and result of one
call, and the arguments turned into what the C API takes."""

import ctypes
import operator
import os

from . import _native
from ._enums import Status
from ._errors import error


class Call:
    """The options and result of one library call, kept alive for it."""

    def __init__(self, mode=0, codec_directory=None, progress=None, decision_delay=0):
        lib = _native.lib()
        self.options = _native.Options()
        lib.nuv_options_init(ctypes.byref(self.options))
        self.options.codec_mode = mode
        # A library older than the field set a `size` short of it, and
        # encodes at delay 0 whatever this says.
        self.options.decision_delay = decision_delay
        if codec_directory is not None:
            self._directory = c_path(codec_directory)
            self.options.codec_directory = self._directory
        self.raised = None  # the first exception a Python callback raised
        self.misused = None  # the first callback result that broke its contract
        if progress is not None:
            def report(user, done, declared):
                try:
                    return 1 if progress(done, declared) is False else 0
                except BaseException as exception:  # stops the conversion, raised after it
                    self.raised = self.raised or exception
                    return 1
            self._progress = _native.PROGRESS_FN(report)
            self.options.progress = self._progress
        self.result = _native.Result()
        lib.nuv_result_init(ctypes.byref(self.result))

    def keep(self, exception):
        self.raised = self.raised or exception

    def misuse(self, exception):
        """Keeps a TypeError about what a Python callback returned: raised as
        it is, since the object handed in is the wrong kind of object, not a
        file that failed."""
        self.misused = self.misused or exception

    def check(self, status, about=None):
        """Raises for a failed call; a callback's own exception comes first."""
        if self.misused is not None:
            misused, self.misused, self.raised = self.misused, None, None
            raise misused
        if self.raised is not None:
            raised, self.raised = self.raised, None
            if not isinstance(raised, Exception) or status == Status.CANCELLED:
                raise raised
            raise error(self.result, about, raised) from raised
        if status != Status.OK:
            raise error(self.result, about)


def c_path(value):
    """`value` (str, bytes or os.PathLike) as the bytes of a C string. A NUL
    would end the string early and name another file, so it is refused as
    open() refuses it."""
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")
    return encoded


def path(value):
    """`value` as a path for the library, or None when it is no path."""
    if isinstance(value, (str, os.PathLike)):
        return c_path(value)
    return None


def integer(value, what):
    """`value` as an int, for a count or a rate: anything with __index__
    (NumPy's integers too), never a float, a str or a bool."""
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % what)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None


def is_bytes_like(value):
    return isinstance(value, (bytes, bytearray, memoryview))


def taken(pointer, size):
    """The library's buffer as bytes; the buffer is released."""
    try:
        return ctypes.string_at(pointer, size) if size else b""
    finally:
        _native.lib().nuv_free(pointer)


class ReadOnlyBuffer:
    """A C pointer to the bytes of any buffer for the length of a call,
    without a copy where the buffer is writable or a whole bytes object."""

    def __init__(self, data):
        try:
            view = memoryview(data)
        except TypeError:
            raise TypeError("a bytes-like object is needed, not %s" % type(data).__name__) from None
        if not view.c_contiguous:
            view = memoryview(view.tobytes())
        view = view.cast("B")
        self.size = view.nbytes
        self.pointer = None
        if not self.size:
            return
        if view.readonly:
            whole = isinstance(view.obj, bytes) and len(view.obj) == self.size
            self._keep = view.obj if whole else view.tobytes()
            self.pointer = ctypes.cast(ctypes.c_char_p(self._keep), ctypes.c_void_p)
        else:
            self._keep = (ctypes.c_char * self.size).from_buffer(view)
            self.pointer = ctypes.cast(self._keep, ctypes.c_void_p)
