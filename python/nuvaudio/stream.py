"""Streaming coders over libnuvaudio's nuv_encoder and nuv_decoder (1.2):
16-bit samples encoded as they are handed over, in any amounts, and bytes
decoded as they are handed over. How the input is cut never changes the
output. The format is the container's bare ADPCM payload of codec `mode`
(format="payload", the default), or any format of formats.encode
("ima-wav", "ms-wav", "pcm-wav", "ulaw-wav", "alaw-wav", "ima", "ima-le",
"ulaw", "alaw"; the decoder also takes "auto": any WAV form by its tag),
with the same options as formats.encode and the same bytes.

    enc = Encoder(mode=0, channels=1)
    data = b"".join(enc.encode(chunk) for chunk in chunks) + enc.finish()

    dec = Decoder(mode=0, channels=1)
    samples = dec.decode(data)          # array('h'), or NumPy with numpy=True

    enc = Encoder(format="ima-wav", channels=2, rate=16000)
    out.write(enc.encode(b"")); ...; out.write(enc.finish())
    out.seek(0); out.write(enc.header())   # where `out` can seek: the
    out.seek(0, 2); out.write(enc.pad)     # file formats.encode writes

A WAV stream begins with a header whose sizes are 0xFFFFFFFF (not known)
and has no pad byte: that is what a pipe carries, and what formats.decode
and Decoder read. The encoder's `decision_delay` (values per channel the
search may see past a code before committing it) defaults to
DEFAULT_DECISION_DELAY, the library's NUV_DECISION_DELAY_BEST, for the
payload, as for the package's other encoding functions (0, DLL_COMPATIBLE,
gives the bytes NuvAudio.dll writes), and to 0 for the standard formats
(formats.encode's bytes); it changes only the payload's and raw IMA's
search.
"""

import array
import ctypes

from . import _native
from ._call import ReadOnlyBuffer
from ._errors import ERRORS, NuvAudioError, argument_error
from ._modes import DEFAULT_DECISION_DELAY, MAX_DECISION_DELAY, check_delay, check_mode
from ._samples import _np, _samples_in, _want_numpy
from .formats import ARITHMETICS, FORMATS, FormatError

_FORMAT_PAYLOAD = 9  # NUV_FORMAT_PAYLOAD
# The encoder's default delay depends on its format; None is refused like
# any other value that is not a delay.
_BY_FORMAT = object()
_VERSION = 10200

__all__ = ["Encoder", "Decoder", "DEFAULT_DECISION_DELAY", "MAX_DECISION_DELAY"]


class _CoderOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("decision_delay", ctypes.c_uint32),
                ("arithmetic", ctypes.c_int32), ("encoder", ctypes.c_int32),
                ("block_align", ctypes.c_uint32), ("samples_per_block", ctypes.c_uint32)]


_p_void, _p_size = ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)
_PROTOTYPES = {
    "nuv_encoder_create": (ctypes.c_int, [ctypes.POINTER(_p_void), ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint32, ctypes.c_uint32,
                                          ctypes.POINTER(_CoderOptions)]),
    "nuv_encoder_push": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t]),
    "nuv_encoder_finish": (ctypes.c_int, [_p_void]),
    "nuv_encoder_read": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t, _p_size]),
    "nuv_encoder_destroy": (None, [_p_void]),
    "nuv_encoder_header": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t, _p_size]),
    "nuv_encoder_result": (ctypes.c_int, [_p_void, ctypes.POINTER(_native.Result)]),
    "nuv_decoder_create": (ctypes.c_int, [ctypes.POINTER(_p_void), ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint32, ctypes.c_uint32,
                                          ctypes.POINTER(_CoderOptions)]),
    "nuv_decoder_push": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t]),
    "nuv_decoder_finish": (ctypes.c_int, [_p_void]),
    "nuv_decoder_read": (ctypes.c_int, [_p_void, _p_void, ctypes.c_size_t, _p_size]),
    "nuv_decoder_destroy": (None, [_p_void]),
    "nuv_decoder_result": (ctypes.c_int, [_p_void, ctypes.POINTER(_native.Result)]),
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


def _format(format, decoding):
    if format == "payload":
        return _FORMAT_PAYLOAD
    if format not in FORMATS or (format == "auto" and not decoding):
        raise argument_error("format must be 'payload' or one of %s, not %r"
                              % (", ".join(f for f in FORMATS if decoding or f != "auto"),
                                 format))
    return FORMATS[format]


def _options(delay, arithmetic=None, greedy=False, block_align=0, samples_per_block=0):
    check_delay(delay)
    if arithmetic not in ARITHMETICS:
        raise argument_error("arithmetic must be one of %s, not %r"
                              % (", ".join(map(repr, ARITHMETICS)), arithmetic))
    return _CoderOptions(ctypes.sizeof(_CoderOptions), delay, ARITHMETICS[arithmetic],
                         1 if greedy else 0, block_align, samples_per_block)


def _check_layout(code, mode, channels, decoding=False):
    if code == _FORMAT_PAYLOAD:
        check_mode(mode)
    elif mode != 0:
        raise argument_error("the standard formats take mode 0, not %r" % (mode,))
    wav = code == 0 or code in (1, 2, 3, 4, 10)
    if channels not in ((0, 1, 2) if decoding and wav else (1, 2)):
        raise argument_error("channels must be 1 or 2, not %r" % (channels,))


def _result(lib, function, handle):
    result = _native.Result()
    _native.lib().nuv_result_init(ctypes.byref(result))
    getattr(lib, function)(handle, ctypes.byref(result))
    return result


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
    at delay 0), or into `format` with formats.encode's options (its bytes,
    a WAV's header apart: see header()). encode() returns the bytes ready
    so far (a WAV's stream header comes with the first call); finish() the
    rest, the payload's last byte padded with zero bits."""

    _kind = "encoder"

    def __init__(self, mode: int = 0, channels: int = 1, rate: int = 8000, *,
                 decision_delay=_BY_FORMAT, format: str = "payload", arithmetic=None,
                 greedy: bool = False, block_align: int = 0, samples_per_block: int = 0):
        code = _format(format, False)
        _check_layout(code, mode, channels)
        if decision_delay is _BY_FORMAT:
            decision_delay = DEFAULT_DECISION_DELAY if code == _FORMAT_PAYLOAD else 0
        lib = _lib()
        options = _options(decision_delay, arithmetic, greedy, block_align, samples_per_block)
        handle = ctypes.c_void_p()
        _check(lib.nuv_encoder_create(ctypes.byref(handle), code, mode, channels,
                                      rate & 0xFFFFFFFF, ctypes.byref(options)), "encoder")
        self._handle, self._lib = handle, lib
        self.mode, self.channels, self.rate, self.format = mode, channels, rate, format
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

    def header(self) -> bytes:
        """A WAV form's header: the stream header the bytes began with, and
        after finish() the final one (real sizes and frame count), as long.
        Raises for a raw format or a stream too long for its fields."""
        size = ctypes.c_size_t()
        _check(self._lib.nuv_encoder_header(self._live(), None, 0, ctypes.byref(size)), "header")
        out = ctypes.create_string_buffer(size.value)
        _check(self._lib.nuv_encoder_header(self._handle, out, size.value, ctypes.byref(size)),
               "header")
        return out.raw[:size.value]

    @property
    def data_length(self) -> int:
        """The data bytes made so far (headers apart)."""
        return _result(self._lib, "nuv_encoder_result", self._live()).bytes_written

    @property
    def pad(self) -> bytes:
        """What a seekable WAV file adds after the stream: the zero pad byte
        of an odd data chunk, or b""."""
        return b"\0" if self.data_length & 1 else b""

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
    """Decodes the bare ADPCM payload of codec `mode`, or `format` (as
    formats.decode; channels=0 takes a WAV header's), in any amounts, into
    interleaved 16-bit values. A code cut by the end of a chunk waits for
    the next; the last byte's padding decodes as a stream decoded whole
    decodes it. A refused header or block raises formats.FormatError."""

    _kind = "decoder"

    def __init__(self, mode: int = 0, channels: int = 1, rate: int = 8000, *,
                 format: str = "payload", arithmetic=None):
        code = _format(format, True)
        _check_layout(code, mode, channels, decoding=True)
        lib = _lib()
        options = _options(0, arithmetic)
        handle = ctypes.c_void_p()
        _check(lib.nuv_decoder_create(ctypes.byref(handle), code, mode, channels,
                                      rate & 0xFFFFFFFF, ctypes.byref(options)), "decoder")
        self._handle, self._lib = handle, lib
        self.mode, self.channels, self.rate, self.format = mode, channels, rate, format

    @property
    def info(self):
        """formats.decode's fields of a WAV header once read (else {})."""
        result = _result(self._lib, "nuv_decoder_result", self._live())
        if result.kind != 1:
            return {}
        return {"channels": result.channels, "sample_rate": result.sample_rate,
                "format_tag": result.format_tag, "bits_per_sample": result.bits_per_sample}

    def finish(self, *, numpy: bool = False):
        """Ends the stream: the values of a WAV's short last block; raises
        FormatError for a header cut short."""
        self._status(self._lib.nuv_decoder_finish(self._live()), "finish")
        return self._take(numpy)

    def _status(self, status, what):
        if status == 3:  # NUV_ERROR_INVALID_FORMAT: the reason is the decoder's
            raise FormatError(status,
                              _result(self._lib, "nuv_decoder_result", self._handle).reason)
        _check(status, what)

    def decode(self, data, *, numpy: bool = False):
        """The values the bytes complete: array('h'), or a 1-D NumPy int16
        array with numpy=True."""
        buffer = ReadOnlyBuffer(data)
        self._status(self._lib.nuv_decoder_push(self._live(), buffer.pointer, buffer.size),
                     "decode")
        return self._take(numpy)

    def _take(self, numpy):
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
