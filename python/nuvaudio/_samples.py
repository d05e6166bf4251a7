"""ADPCM coding of 16-bit samples held in memory: whole containers and bare
payloads, from and to NumPy arrays, array('h'), bytes and sequences."""

import array
import ctypes
import sys
from typing import Optional, Tuple

from . import _native
from ._call import Call, ReadOnlyBuffer, integer, is_bytes_like, path, taken
from ._enums import Status, kind_of
from ._errors import argument_error, error
from ._modes import DEFAULT_DECISION_DELAY, check_delay, check_mode

try:
    import numpy as _np
except ImportError:  # the package works without NumPy, on array('h')
    _np = None

# Buffer formats (struct syntax) read as they are: plain bytes, and 16-bit
# signed values in this machine's order. Any other item is no 16-bit sample
# and is refused, as array('i') is, rather than read two bytes at a time.
_BYTE_FORMATS = {"B", "c"}
_INT16_FORMATS = {"h", "@h", "=h", "<h" if sys.byteorder == "little" else ">h"}


def _channels(channels):
    channels = integer(channels, "channels")
    if channels not in (1, 2):
        raise argument_error("channels must be 1 or 2, not %r" % (channels,))
    return channels


def _buffer_samples(samples):
    view = memoryview(samples)
    item = view.format.lstrip("@=<>!") if view.itemsize == 1 else view.format
    if item not in _BYTE_FORMATS and view.format not in _INT16_FORMATS:
        raise TypeError("a buffer of samples must hold bytes or native 16-bit integers ('h'), "
                        "not items of format %r" % view.format)
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    if view.nbytes % 2:
        raise argument_error("bytes of 16-bit samples must have an even length")
    return view


def _samples_in(samples, channels):
    """(buffer, frames) of native 16-bit interleaved values for the library."""
    if _np is not None and isinstance(samples, _np.ndarray):
        values = samples
        if values.ndim == 2:
            if values.shape[1] != channels:
                raise argument_error("samples have %d channels, not %d"
                                     % (values.shape[1], channels))
        elif values.ndim != 1:
            raise argument_error("samples must be 1-D (interleaved) or (frames, channels)")
        if values.dtype.kind not in "iu":
            raise TypeError("samples must be integers (16-bit PCM), not %s: scale floats "
                            "by 32767 and round them first" % values.dtype)
        if values.dtype != _np.int16:
            if values.size and (values.min() < -32768 or values.max() > 32767):
                raise argument_error("samples out of the 16-bit range")
        values = _np.ascontiguousarray(values, dtype=_np.int16).reshape(-1)
        data = values.view(_np.uint8)
    elif is_bytes_like(samples):
        data = _buffer_samples(samples)
    elif isinstance(samples, array.array):
        if samples.typecode != "h":
            raise TypeError("an array of samples must have type code 'h', not %r"
                            % samples.typecode)
        data = samples
    else:
        try:
            data = array.array("h", samples)
        except OverflowError:
            raise argument_error("samples out of the 16-bit range") from None
        except TypeError:
            raise TypeError("samples must be 16-bit integers: a NumPy array, an array('h'), "
                            "bytes or a sequence of ints") from None
    buffer = ReadOnlyBuffer(data)
    values = buffer.size // 2
    if values % channels:
        raise argument_error("%d values are no whole number of %d-channel frames"
                             % (values, channels))
    return buffer, values // channels


def _want_numpy(numpy):
    if numpy is None:
        return _np is not None
    if numpy and _np is None:
        raise ImportError("numpy=True, but NumPy is not installed")
    return bool(numpy)


def _samples_out(pointer, frames, channels, numpy):
    """The library's samples as the caller's array; the buffer is released."""
    lib = _native.lib()
    count = frames * channels
    try:
        if _want_numpy(numpy):
            if not count:
                return _np.zeros((0, channels), dtype=_np.int16)
            view = _np.ctypeslib.as_array(pointer, shape=(count,))
            return view.copy().reshape(frames, channels)
        values = array.array("h")
        if count:
            values.frombytes(ctypes.string_at(pointer, 2 * count))
        return values
    finally:
        lib.nuv_free(pointer)


def encode(samples, rate: int, channels: int, mode: int = 0, *,
           codec_directory=None, decision_delay: int = DEFAULT_DECISION_DELAY) -> bytes:
    """A whole container file (header and ADPCM payload) of 16-bit `samples`
    at `rate` Hz, `channels` (1 or 2) interleaved, in codec `mode`, encoded
    with `decision_delay` as convert() encodes (0, DLL_COMPATIBLE: the
    DLL's bytes).

    The container's rate field has 16 bits: a rate of 65536 or more is stored
    modulo 65536, as every conversion stores it."""
    return _encode(samples, rate, channels, mode, 0, codec_directory, decision_delay)


def encode_payload(samples, channels: int = 1, mode: int = 0, *,
                   codec_directory=None, decision_delay: int = DEFAULT_DECISION_DELAY) -> bytes:
    """The bare ADPCM payload of `samples`, no header: the replacement for
    audioop.lin2adpcm. Every call starts the codec afresh (predictor and step
    index 0); the last byte is padded with zero bits. `decision_delay` as for
    encode()."""
    return _encode(samples, 0, channels, mode, _native.NUV_PAYLOAD_ONLY, codec_directory,
                   decision_delay)


def _encode(samples, rate, channels, mode, flags, codec_directory, decision_delay):
    check_mode(mode)
    check_delay(decision_delay)
    channels, rate = _channels(channels), integer(rate, "rate")
    buffer, frames = _samples_in(samples, channels)
    if not 0 <= rate <= 0xFFFFFFFF:
        raise argument_error("rate %r is out of range" % (rate,))
    call = Call(mode, codec_directory, decision_delay=decision_delay)
    output = ctypes.c_void_p()
    size = ctypes.c_size_t()
    status = _native.lib().nuv_encode_samples(
        buffer.pointer, frames, channels, rate, flags, ctypes.byref(call.options),
        ctypes.byref(output), ctypes.byref(size), ctypes.byref(call.result))
    call.check(status)
    return taken(output, size.value)


def decode(data, *, numpy: Optional[bool] = None,
           codec_directory=None) -> Tuple[object, int, int]:
    """(samples, rate, channels) of a container file given as bytes (or a
    path to one). Only a container decodes; a WAV input raises
    InvalidArgumentError."""
    named = path(data)
    if named is not None:
        with open(named, "rb") as file:
            data = file.read()
    return _decode(data, 0, 0, 0, numpy, codec_directory)


def decode_payload(data, channels: int = 1, mode: int = 0, *, numpy: Optional[bool] = None,
                   codec_directory=None):
    """The 16-bit samples of a bare ADPCM payload in `mode` with `channels`:
    the replacement for audioop.adpcm2lin. The bytes are decoded from a fresh
    codec state; whole bytes decode to whole codes, so a mode-0 mono payload
    of n bytes gives 2n values."""
    check_mode(mode)
    channels = _channels(channels)
    samples, _, _ = _decode(data, channels, mode, _native.NUV_PAYLOAD_ONLY, numpy,
                            codec_directory)
    return samples


def _decode(data, channels, mode, flags, numpy, codec_directory):
    _want_numpy(numpy)
    buffer = ReadOnlyBuffer(data)
    call = Call(mode, codec_directory)
    samples = ctypes.POINTER(ctypes.c_int16)()
    frames = ctypes.c_size_t()
    status = _native.lib().nuv_decode_samples(
        buffer.pointer, buffer.size, channels, flags, ctypes.byref(call.options),
        ctypes.byref(samples), ctypes.byref(frames), ctypes.byref(call.result))
    if status == Status.INVALID_ARGUMENT and not flags and call.result.kind != 2:
        raise error(call.result, "only a container decodes to samples; this is "
                    + kind_of(call.result.kind).value)
    call.check(status)
    decoded_channels = call.result.channels or channels
    return (_samples_out(samples, frames.value, decoded_channels, numpy),
            call.result.sample_rate, decoded_channels)
