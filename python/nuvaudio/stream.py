"""Streaming coders over libnuvaudio's nuv_encoder and nuv_decoder (1.2):
the container's bare ADPCM payload encoded from 16-bit samples handed over
in any amounts, and decoded from bytes handed over in any amounts. How the
input is cut never changes the output.

    enc = Encoder(mode=0, channels=1)
    data = b"".join(enc.encode(chunk) for chunk in chunks) + enc.finish()

    dec = Decoder(mode=0, channels=1)
    samples = dec.decode(data)          # array('h'), or NumPy with numpy=True

The encoder's `decision_delay` (values per channel the search may see past
a code before committing it) defaults to DEFAULT_DECISION_DELAY, the
library's NUV_DECISION_DELAY_BEST; 0 gives the bytes NuvAudio.dll and the
sample functions of this package write.
"""

import array
import ctypes

from . import _native
from ._call import ReadOnlyBuffer
from ._errors import ERRORS, NuvAudioError, argument_error
from ._modes import check_mode
from ._samples import _np, _samples_in, _want_numpy

# The library's NUV_DECISION_DELAY_BEST and NUV_DECISION_DELAY_MAX.
DEFAULT_DECISION_DELAY = 128
MAX_DECISION_DELAY = 16384

_FORMAT_PAYLOAD = 9  # NUV_FORMAT_PAYLOAD
_VERSION = 10200

__all__ = ["Encoder", "Decoder", "DEFAULT_DECISION_DELAY", "MAX_DECISION_DELAY"]


class _CoderOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("decision_delay", ctypes.c_uint32)]


_p_void, _p_size = ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)
_PROTOTYPES = {
    "nuv_encoder_create": (ctypes.c_int, [ctypes.POINTER(_p_void), ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint32, ctypes.c_uint32,
                                          ctypes.POINTER(_CoderOptions)]),
    "nuv_encoder_push": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t]),
    "nuv_encoder_finish": (ctypes.c_int, [_p_void]),
    "nuv_encoder_read": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t, _p_size]),
    "nuv_encoder_destroy": (None, [_p_void]),
    "nuv_decoder_create": (ctypes.c_int, [ctypes.POINTER(_p_void), ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint32, ctypes.c_uint32,
                                          ctypes.POINTER(_CoderOptions)]),
    "nuv_decoder_push": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t]),
    "nuv_decoder_finish": (ctypes.c_int, [_p_void]),
    "nuv_decoder_read": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t, _p_size]),
    "nuv_decoder_destroy": (None, [_p_void]),
}
_declared = None


def _lib():
    """The library with the coders' prototypes; refused before 1.2."""
    global _declared
    lib = _native.lib()
    if _declared is not lib:
        version = lib.nuv_version()
        if version < _VERSION:
            raise _native.LibraryNotFound(
                "%s is version %d.%d: the streaming coders need 1.2"
                % (_native.library_path(), version // 10000, version // 100 % 100))
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.restype, function.argtypes = restype, argtypes
        _declared = lib
    return lib


def _check(status, what):
    if status:
        lib = _native.lib()
        message = "%s (%s)" % (_native.text(lib.nuv_strerror(status)).rstrip("."), what)
        raise ERRORS.get(status, NuvAudioError)(message, status)


def _options(delay):
    if not isinstance(delay, int) or not 0 <= delay <= MAX_DECISION_DELAY:
        raise argument_error("decision_delay must be an int from 0 to %d, not %r"
                              % (MAX_DECISION_DELAY, delay))
    return _CoderOptions(ctypes.sizeof(_CoderOptions), delay)


def _check_layout(mode, channels):
    check_mode(mode)
    if channels not in (1, 2):
        raise argument_error("channels must be 1 or 2, not %r" % (channels,))


class _Coder:
    """What the two coders share: the native handle, freed once by close(),
    at the end of a with block or when the object is collected."""

    _kind = ""  # "encoder" or "decoder": the library's nuv_<kind>_* functions

    def _live(self):
        if not self._handle:
            raise ValueError("the %s is closed" % self._kind)
        return self._handle

    def close(self):
        if getattr(self, "_handle", None):
            getattr(self._lib, "nuv_%s_destroy" % self._kind)(self._handle)
            self._handle = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Encoder(_Coder):
    """Encodes interleaved 16-bit samples, in any amounts, into the bare
    ADPCM payload of codec `mode` (what encode_payload gives for all of them
    at delay 0). encode() returns the bytes ready so far; finish() the rest,
    the last byte padded with zero bits."""

    _kind = "encoder"

    def __init__(self, mode: int = 0, channels: int = 1, rate: int = 8000, *,
                 decision_delay: int = DEFAULT_DECISION_DELAY):
        _check_layout(mode, channels)
        lib = _lib()
        options = _options(decision_delay)
        handle = ctypes.c_void_p()
        _check(lib.nuv_encoder_create(ctypes.byref(handle), _FORMAT_PAYLOAD, mode, channels,
                                      rate & 0xFFFFFFFF, ctypes.byref(options)), "encoder")
        self._handle, self._lib = handle, lib
        self.mode, self.channels, self.rate = mode, channels, rate
        self.decision_delay = decision_delay

    def encode(self, samples) -> bytes:
        """Takes more samples: a NumPy array, an array('h'), bytes of native
        16-bit values or a sequence of ints; they need not end on a frame."""
        if _np is not None and isinstance(samples, _np.ndarray) and samples.ndim == 2:
            samples = samples.reshape(-1)
        buffer, count = _samples_in(samples, 1)
        _check(self._lib.nuv_encoder_push(self._live(), buffer.pointer, count), "encode")
        return self._read()

    def finish(self) -> bytes:
        """Ends the stream and returns its last bytes; encode() is refused
        afterwards."""
        _check(self._lib.nuv_encoder_finish(self._live()), "finish")
        return self._read()

    def _read(self):
        ready = ctypes.c_size_t()
        _check(self._lib.nuv_encoder_read(self._handle, None, 0, ctypes.byref(ready)), "read")
        if not ready.value:
            return b""
        out = ctypes.create_string_buffer(ready.value)
        _check(self._lib.nuv_encoder_read(self._handle, out, ready.value, ctypes.byref(ready)),
               "read")
        return out.raw[:ready.value]


class Decoder(_Coder):
    """Decodes the bare ADPCM payload of codec `mode`, in any amounts, into
    interleaved 16-bit values. A code cut by the end of a chunk waits for
    the next; the last byte's padding decodes as a stream decoded whole
    decodes it."""

    _kind = "decoder"

    def __init__(self, mode: int = 0, channels: int = 1, rate: int = 8000):
        _check_layout(mode, channels)
        lib = _lib()
        handle = ctypes.c_void_p()
        _check(lib.nuv_decoder_create(ctypes.byref(handle), _FORMAT_PAYLOAD, mode, channels,
                                      rate & 0xFFFFFFFF, None), "decoder")
        self._handle, self._lib = handle, lib
        self.mode, self.channels, self.rate = mode, channels, rate

    def decode(self, data, *, numpy: bool = False):
        """The values the bytes complete: array('h'), or a 1-D NumPy int16
        array with numpy=True."""
        buffer = ReadOnlyBuffer(data)
        _check(self._lib.nuv_decoder_push(self._live(), buffer.pointer, buffer.size), "decode")
        ready = ctypes.c_size_t()
        _check(self._lib.nuv_decoder_read(self._handle, None, 0, ctypes.byref(ready)), "read")
        values = array.array("h", bytes(2 * ready.value))
        if ready.value:
            address, _ = values.buffer_info()
            _check(self._lib.nuv_decoder_read(self._handle, address, ready.value,
                                              ctypes.byref(ready)), "read")
        if _want_numpy(numpy):
            return _np.frombuffer(values.tobytes(), dtype=_np.int16)
        return values
