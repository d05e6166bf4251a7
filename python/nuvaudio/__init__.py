"""NuvAudio for Python: conversions between PCM WAV and the NuvAudio ADPCM
container ("Audi" files), and ADPCM coding of 16-bit samples in memory in
every codec mode, on libnuvaudio's stream API.

    import nuvaudio
    adp = nuvaudio.encode(samples, 8000, 1)          # a whole .adp file, mode 0
    samples, rate, channels = nuvaudio.decode(adp)   # back to 16-bit samples
    nuvaudio.convert("prompt.wav", "prompt.adp", mode=1)
    nuvaudio.info("prompt.adp").duration

Samples are signed 16-bit values. Functions that return samples give a
NumPy array of int16 with shape (frames, channels) where NumPy is installed,
and an ``array.array('h')`` of interleaved values otherwise (``numpy=False``
asks for the array anywhere). Functions that take samples accept either, a
flat sequence of interleaved values, or bytes of native-order 16-bit values.

Every failure the library reports is raised as a NuvAudioError subclass
carrying the status, the reason a header was refused and what went wrong
beyond it. The package keeps no state between calls; every call may run on
any thread.
"""

import array
import ctypes
import enum
import io
import os
from dataclasses import dataclass
from typing import Optional, Tuple

from . import _native
from ._native import LibraryNotFound  # noqa: F401 (public)

try:
    import numpy as _np
except ImportError:  # the package works without NumPy, on array('h')
    _np = None

__version__ = "1.2.0"

__all__ = [
    "encode", "decode", "encode_payload", "decode_payload", "convert", "convert_bytes", "info",
    "Info", "Conversion", "Kind", "Status", "Reason", "Detail", "mode_bits", "mode_for_bits",
    "modes", "codec_folder", "library_path", "library_version",
    "NuvAudioError", "OpenInputError", "CreateOutputError", "InvalidFormatError",
    "LoadLibrariesError", "FileAccessError", "InvalidArgumentError", "CancelledError",
    "LibraryNotFound", "Encoder", "Decoder", "DEFAULT_DECISION_DELAY",
]


# ---- Result values. The numbers are the C API's (nuvaudio_api.h); the texts
# come from the library's own tables.

class Status(enum.IntEnum):
    OK = 0
    OPEN_INPUT = 1
    CREATE_OUTPUT = 2
    INVALID_FORMAT = 3
    LOAD_LIBRARIES = 4
    FILE_ACCESS = 5
    INVALID_ARGUMENT = 6
    CANCELLED = 7


class Reason(enum.IntEnum):
    """Why an input's header was refused."""
    NONE = 0
    SHORT_TAG = 1
    UNKNOWN_TAG = 2
    RIFF_TRUNCATED = 3
    NOT_WAVE = 4
    NO_DATA_CHUNK = 5
    FMT_TRUNCATED = 6
    FMT_NOT_PCM = 7
    FMT_FLOAT = 8
    FMT_EXTENSIBLE = 9
    FMT_CHANNELS = 10
    FMT_BITS = 11
    DATA_EMPTY = 12
    DATA_BEFORE_FMT = 13
    CONTAINER_TRUNCATED = 14
    CONTAINER_FORMAT_CODE = 15
    CONTAINER_CHANNELS = 16
    CONTAINER_BIT_WIDTH = 17

    @property
    def code(self) -> str:
        """The stable text code, e.g. "fmt-bits"."""
        return _native.text(_native.lib().nuv_reason_code(int(self)))

    @property
    def text(self) -> str:
        return _native.text(_native.lib().nuv_reason_text(int(self)))


class Detail(enum.IntEnum):
    """What a failure was, beyond its status, where the library knows."""
    NONE = 0
    READ_ERROR = 1
    WRITE_ERROR = 2
    SAME_FILE = 3
    ENCODER_LIBRARY = 4
    DECODER_LIBRARY = 5
    ENCODER_ENTRY = 6
    DECODER_ENTRY = 7
    CODEC_CONTRACT = 8
    TOO_LONG = 9
    NO_MEMORY = 10
    NOT_SEEKABLE = 11


class Kind(str, enum.Enum):
    """What an input is, from its first four bytes."""
    UNKNOWN = "unknown"
    WAV = "wav"
    CONTAINER = "container"


_KINDS = {0: Kind.UNKNOWN, 1: Kind.WAV, 2: Kind.CONTAINER}


def _enum(kind, value):
    """`value` as a member of `kind`, or the plain int a newer library may
    return."""
    try:
        return kind(value)
    except ValueError:
        return value


# ---- Exceptions

class NuvAudioError(Exception):
    """A failure the library reported.

    status: Status; reason: Reason (NONE unless the input's header was
    refused); reason_code: the reason's stable text code ("fmt-bits", "" for
    none); detail: Detail; os_error: the errno behind `detail`, or 0.
    """

    def __init__(self, message, status, reason=0, detail=0, os_error=0):
        super().__init__(message)
        self.status = _enum(Status, status)
        self.reason = _enum(Reason, reason)
        self.detail = _enum(Detail, detail)
        self.os_error = os_error
        self.reason_code = (_native.text(_native.lib().nuv_reason_code(int(reason)))
                            if reason else "")


class OpenInputError(NuvAudioError):
    pass


class CreateOutputError(NuvAudioError):
    pass


class InvalidFormatError(NuvAudioError):
    """The input's header was refused: see .reason and .reason_code."""


class LoadLibrariesError(NuvAudioError):
    """The codec libraries could not be loaded."""


class FileAccessError(NuvAudioError):
    pass


class InvalidArgumentError(NuvAudioError, ValueError):
    pass


class CancelledError(NuvAudioError):
    """A progress callback stopped the conversion."""


_ERRORS = {
    Status.OPEN_INPUT: OpenInputError,
    Status.CREATE_OUTPUT: CreateOutputError,
    Status.INVALID_FORMAT: InvalidFormatError,
    Status.LOAD_LIBRARIES: LoadLibrariesError,
    Status.FILE_ACCESS: FileAccessError,
    Status.INVALID_ARGUMENT: InvalidArgumentError,
    Status.CANCELLED: CancelledError,
}


def _error(result, about=None, cause=None):
    """The exception for a failed `result`; `about` names what failed."""
    lib = _native.lib()
    parts = [_native.text(lib.nuv_strerror(result.status)).rstrip(".")]
    if result.reason:
        parts.append(_native.text(lib.nuv_reason_text(result.reason)))
    if result.detail:
        parts.append(_native.text(lib.nuv_detail_text(result.detail)))
    if result.os_error:
        parts.append(os.strerror(result.os_error))
    if cause is not None:
        parts.append(str(cause) or type(cause).__name__)
    message = ": ".join(parts)
    if about:
        message += " (%s)" % about
    kind = _ERRORS.get(result.status, NuvAudioError)
    return kind(message, result.status, result.reason, result.detail, result.os_error)


def _argument_error(message):
    return InvalidArgumentError(message, Status.INVALID_ARGUMENT)


# ---- The codec modes

def mode_bits(mode: int) -> int:
    """Bits per code of codec mode `mode` (2, 4, 5, 6, 7 or 8), 0 for no mode."""
    return _native.lib().nuv_mode_bits(int(mode))


def mode_for_bits(bits: int) -> int:
    """The codec mode of a code width (4 gives mode 0), -1 for none."""
    return _native.lib().nuv_mode_for_bits(int(bits))


def modes() -> dict:
    """Every codec mode and its bits per code, as the library has them, in
    order of bits: {13: 2, 0: 4, 5: 4, 1: 5, 2: 6, 3: 7, 4: 8}."""
    found = {mode: mode_bits(mode) for mode in range(64) if mode_bits(mode)}
    return dict(sorted(found.items(), key=lambda item: (item[1], item[0] != 0, item[0])))


def _check_mode(mode):
    if isinstance(mode, bool) or not isinstance(mode, int) or not mode_bits(mode):
        raise _argument_error("codec mode %r is none of %s" % (
            mode, ", ".join(str(m) for m in modes())))
    return mode


# ---- Plumbing shared by the calls

class _Call:
    """The options and result of one library call, kept alive for it."""

    def __init__(self, mode=0, codec_directory=None, progress=None):
        lib = _native.lib()
        self.options = _native.Options()
        lib.nuv_options_init(ctypes.byref(self.options))
        self.options.codec_mode = mode
        if codec_directory is not None:
            self._directory = os.fsencode(codec_directory)
            self.options.codec_directory = self._directory
        self.raised = None  # the first exception a Python callback raised
        if progress is not None:
            def report(user, done, declared):
                try:
                    return 1 if progress(done, declared) is False else 0
                except BaseException as error:  # stops the conversion, raised after it
                    self.raised = self.raised or error
                    return 1
            self._progress = _native.PROGRESS_FN(report)
            self.options.progress = self._progress
        self.result = _native.Result()
        lib.nuv_result_init(ctypes.byref(self.result))

    def keep(self, error):
        self.raised = self.raised or error

    def check(self, status, about=None):
        """Raises for a failed call; a callback's own exception comes first."""
        if self.raised is not None:
            raised, self.raised = self.raised, None
            if not isinstance(raised, Exception) or status == Status.CANCELLED:
                raise raised
            raise _error(self.result, about, raised) from raised
        if status != Status.OK:
            raise _error(self.result, about)


def _path(value):
    """`value` as a path for the library, or None when it is no path."""
    if isinstance(value, (str, os.PathLike)):
        return os.fsencode(value)
    return None


def _is_bytes_like(value):
    return isinstance(value, (bytes, bytearray, memoryview))


def _binary_file(value, need):
    """`value` when it is a binary file object with method `need`."""
    if isinstance(value, io.TextIOBase):
        raise TypeError("a binary file object is needed, not a text one: open it with 'b'")
    if not callable(getattr(value, need, None)):
        return None
    return value


def _taken(pointer, size):
    """The library's buffer as bytes; the buffer is released."""
    try:
        return ctypes.string_at(pointer, size) if size else b""
    finally:
        _native.lib().nuv_free(pointer)


class _ReadOnlyBuffer:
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


# ---- Samples in and out

def _samples_in(samples, channels):
    """(buffer, frames) of native 16-bit interleaved values for the library."""
    if channels not in (1, 2):
        raise _argument_error("channels must be 1 or 2, not %r" % (channels,))
    if _np is not None and isinstance(samples, _np.ndarray):
        values = samples
        if values.ndim == 2:
            if values.shape[1] != channels:
                raise _argument_error("samples have %d channels, not %d"
                                      % (values.shape[1], channels))
        elif values.ndim != 1:
            raise _argument_error("samples must be 1-D (interleaved) or (frames, channels)")
        if values.dtype.kind not in "iu":
            raise TypeError("samples must be integers (16-bit PCM), not %s: scale floats "
                            "by 32767 and round them first" % values.dtype)
        if values.dtype != _np.int16:
            if values.size and (values.min() < -32768 or values.max() > 32767):
                raise _argument_error("samples out of the 16-bit range")
        values = _np.ascontiguousarray(values, dtype=_np.int16).reshape(-1)
        data = values.view(_np.uint8)
    elif _is_bytes_like(samples):
        data = memoryview(samples).cast("B")
        if data.nbytes % 2:
            raise _argument_error("bytes of 16-bit samples must have an even length")
    elif isinstance(samples, array.array):
        if samples.typecode != "h":
            raise TypeError("an array of samples must have type code 'h', not %r"
                            % samples.typecode)
        data = samples
    else:
        try:
            data = array.array("h", samples)
        except OverflowError:
            raise _argument_error("samples out of the 16-bit range") from None
        except TypeError:
            raise TypeError("samples must be 16-bit integers: a NumPy array, an array('h'), "
                            "bytes or a sequence of ints") from None
    buffer = _ReadOnlyBuffer(data)
    values = buffer.size // 2
    if values % channels:
        raise _argument_error("%d values are no whole number of %d-channel frames"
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


# ---- Sample-level coding

def encode(samples, rate: int, channels: int, mode: int = 0, *,
           codec_directory=None) -> bytes:
    """A whole container file (header and ADPCM payload) of 16-bit `samples`
    at `rate` Hz, `channels` (1 or 2) interleaved, in codec `mode`.

    The container's rate field has 16 bits: a rate of 65536 or more is stored
    modulo 65536, as every conversion stores it."""
    return _encode(samples, rate, channels, mode, 0, codec_directory)


def encode_payload(samples, channels: int = 1, mode: int = 0, *,
                   codec_directory=None) -> bytes:
    """The bare ADPCM payload of `samples`, no header: the replacement for
    audioop.lin2adpcm. Every call starts the codec afresh (predictor and step
    index 0); the last byte is padded with zero bits."""
    return _encode(samples, 0, channels, mode, _native.NUV_PAYLOAD_ONLY, codec_directory)


def _encode(samples, rate, channels, mode, flags, codec_directory):
    _check_mode(mode)
    buffer, frames = _samples_in(samples, channels)
    if not 0 <= rate <= 0xFFFFFFFF:
        raise _argument_error("rate %r is out of range" % (rate,))
    call = _Call(mode, codec_directory)
    output = ctypes.c_void_p()
    size = ctypes.c_size_t()
    status = _native.lib().nuv_encode_samples(
        buffer.pointer, frames, channels, rate, flags, ctypes.byref(call.options),
        ctypes.byref(output), ctypes.byref(size), ctypes.byref(call.result))
    call.check(status)
    return _taken(output, size.value)


def decode(data, *, numpy: Optional[bool] = None,
           codec_directory=None) -> Tuple[object, int, int]:
    """(samples, rate, channels) of a container file given as bytes (or a
    path to one). Only a container decodes; a WAV input raises
    InvalidArgumentError."""
    path = _path(data)
    if path is not None:
        with open(path, "rb") as file:
            data = file.read()
    return _decode(data, 0, 0, 0, numpy, codec_directory)


def decode_payload(data, channels: int = 1, mode: int = 0, *, numpy: Optional[bool] = None,
                   codec_directory=None):
    """The 16-bit samples of a bare ADPCM payload in `mode` with `channels`:
    the replacement for audioop.adpcm2lin. The bytes are decoded from a fresh
    codec state; whole bytes decode to whole codes, so a mode-0 mono payload
    of n bytes gives 2n values."""
    _check_mode(mode)
    if channels not in (1, 2):
        raise _argument_error("channels must be 1 or 2, not %r" % (channels,))
    samples, _, _ = _decode(data, channels, mode, _native.NUV_PAYLOAD_ONLY, numpy,
                            codec_directory)
    return samples


def _decode(data, channels, mode, flags, numpy, codec_directory):
    _want_numpy(numpy)
    buffer = _ReadOnlyBuffer(data)
    call = _Call(mode, codec_directory)
    samples = ctypes.POINTER(ctypes.c_int16)()
    frames = ctypes.c_size_t()
    status = _native.lib().nuv_decode_samples(
        buffer.pointer, buffer.size, channels, flags, ctypes.byref(call.options),
        ctypes.byref(samples), ctypes.byref(frames), ctypes.byref(call.result))
    if status == Status.INVALID_ARGUMENT and not flags and call.result.kind != 2:
        raise _error(call.result, "only a container decodes to samples; this is "
                     + _KINDS.get(call.result.kind, Kind.UNKNOWN).value)
    call.check(status)
    decoded_channels = call.result.channels or channels
    return (_samples_out(samples, frames.value, decoded_channels, numpy),
            call.result.sample_rate, decoded_channels)


# ---- Headers

@dataclass(frozen=True)
class Info:
    """What an input's header says, and whether a conversion would take it.

    Fields the header did not reach are None. `bits` is the WAV's bits per
    sample or the container's code width; `codec_mode` is the container's
    mode (None for WAV); `payload_bytes` is the payload length the header
    states; `duration` is in seconds, from that length. `accepted` is False
    when a conversion would refuse the input, `reason` and `reason_code` tell
    why."""
    kind: Kind
    channels: Optional[int]
    sample_rate: Optional[int]
    bits: Optional[int]
    codec_mode: Optional[int]
    payload_bytes: Optional[int]
    duration: Optional[float]
    accepted: bool
    reason: Reason
    reason_code: str
    format_tag: Optional[int] = None
    format_code: Optional[int] = None


def _field(result, bit, value):
    return value if result.fields & bit else None


def _duration(kind, channels, rate, bits, length):
    if None in (channels, rate, bits, length) or not rate or not channels or not bits:
        return None
    # WAV samples and container codes alike are `bits` wide, interleaved.
    return length * 8 // bits // channels / rate


def _info(result):
    kind = _KINDS.get(result.kind, Kind.UNKNOWN)
    channels = _field(result, _native.NUV_FIELD_CHANNELS, result.channels)
    rate = _field(result, _native.NUV_FIELD_SAMPLE_RATE, result.sample_rate)
    bits = _field(result, _native.NUV_FIELD_BITS, result.bits_per_sample)
    length = _field(result, _native.NUV_FIELD_DATA_LENGTH, result.data_length)
    accepted = result.status == Status.OK
    return Info(
        kind=kind, channels=channels, sample_rate=rate, bits=bits,
        codec_mode=result.codec_mode if kind is Kind.CONTAINER and accepted else None,
        payload_bytes=length, duration=_duration(kind, channels, rate, bits, length),
        accepted=accepted, reason=_enum(Reason, result.reason),
        reason_code=_native.text(_native.lib().nuv_reason_code(result.reason))
        if result.reason else "",
        format_tag=_field(result, _native.NUV_FIELD_FORMAT_TAG, result.format_tag),
        format_code=_field(result, _native.NUV_FIELD_FORMAT_CODE, result.format_code))


def info(source) -> Info:
    """The header of a path, of bytes, or of a binary file object read from
    its current position (and put back there when it can seek). A refused
    header is no error here: see Info.accepted. Raises OpenInputError when a
    path cannot be opened."""
    lib = _native.lib()
    call = _Call()
    path = _path(source)
    if path is not None:
        status = lib.nuv_probe_file(path, ctypes.byref(call.result))
        about = os.fsdecode(path)
    elif _is_bytes_like(source):
        buffer = _ReadOnlyBuffer(source)
        status = lib.nuv_probe_memory(buffer.pointer, buffer.size, ctypes.byref(call.result))
        about = None
    else:
        file = _binary_file(source, "read")
        if file is None:
            raise TypeError("info() takes a path, bytes or a binary file object, not %s"
                            % type(source).__name__)
        start = file.tell() if _seekable(file) else None
        streams = _Streams(call, file, None)
        try:
            status = lib.nuv_probe_io(ctypes.byref(streams.input), ctypes.byref(call.result))
        finally:
            if start is not None:
                file.seek(start)
        about = getattr(file, "name", None)
    if status not in (Status.OK, Status.INVALID_FORMAT) or call.raised is not None:
        call.check(status, about)
    return _info(call.result)


# ---- Conversions

@dataclass(frozen=True)
class Conversion:
    """What a conversion did: the input's kind and format, the mode of the
    container read or written, and the payload bytes read and written."""
    kind: Kind
    channels: int
    sample_rate: int
    bits: int
    codec_mode: int
    bytes_read: int
    bytes_written: int


def _conversion(result):
    return Conversion(kind=_KINDS.get(result.kind, Kind.UNKNOWN), channels=result.channels,
                      sample_rate=result.sample_rate, bits=result.bits_per_sample,
                      codec_mode=result.codec_mode, bytes_read=result.bytes_read,
                      bytes_written=result.bytes_written)


def _seekable(file):
    try:
        return bool(file.seekable())
    except (AttributeError, ValueError, OSError):
        return False


def _appends(file):
    """Whether every write to `file` goes to its end, whatever its position."""
    if "a" in str(getattr(file, "mode", "")):
        return True
    try:
        import fcntl
        return bool(fcntl.fcntl(file.fileno(), fcntl.F_GETFL) & os.O_APPEND)
    except (AttributeError, ImportError, OSError, ValueError, io.UnsupportedOperation):
        return False


class _Streams:
    """nuv_io callbacks over Python binary file objects. A callback's
    exception is kept for the caller and reported to the library as a failed
    read or write."""

    def __init__(self, call, source, sink):
        self._call = call
        self._source = source
        self._sink = sink
        self.end = 0  # where the output written so far ends
        self.input = _native.Io()
        self.output = _native.Io()
        if source is not None:
            self._read = _native.READ_FN(self.read)
            self.input.read = self._read
            if _seekable(source):
                self._in_seek = _native.SEEK_FN(lambda user, offset, whence:
                                                self._seek(source, offset, whence))
                self._in_tell = _native.TELL_FN(lambda user: self._tell(source))
                self.input.seek, self.input.tell = self._in_seek, self._in_tell
        if sink is not None:
            self._write = _native.WRITE_FN(self.write)
            self._out_seek = _native.SEEK_FN(lambda user, offset, whence:
                                             self._seek(sink, offset, whence))
            self._out_tell = _native.TELL_FN(lambda user: self._tell(sink))
            self.output.write = self._write
            self.output.seek, self.output.tell = self._out_seek, self._out_tell

    def read(self, user, buffer, size):
        try:
            target = (ctypes.c_char * size).from_address(buffer)
            if hasattr(self._source, "readinto"):
                count = self._source.readinto(target)
                return -1 if count is None else count
            data = self._source.read(size)
            if data is None:
                return -1
            ctypes.memmove(buffer, data, len(data))
            return len(data)
        except BaseException as error:
            self._call.keep(error)
            return -1

    def write(self, user, buffer, size):
        try:
            _write_all(self._sink, memoryview((ctypes.c_char * size).from_address(buffer)))
            self.end = max(self.end, self._sink.tell())
            return size
        except BaseException as error:
            self._call.keep(error)
            return -1

    def _seek(self, file, offset, whence):
        try:
            return file.seek(offset, whence)
        except BaseException as error:
            if not isinstance(error, (OSError, ValueError)):
                self._call.keep(error)
            return -1

    def _tell(self, file):
        try:
            return file.tell()
        except BaseException as error:
            if not isinstance(error, (OSError, ValueError)):
                self._call.keep(error)
            return -1


def _identity(file=None, path=None):
    """(device, inode) of an open file or a path, or None."""
    try:
        status = os.fstat(file.fileno()) if file is not None else os.stat(path)
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return None
    return status.st_dev, status.st_ino


def _refuse_same_file(source, sink=None, sink_path=None):
    """The library's same-file refusal, for outputs it does not open itself;
    checked before a path is opened, which would truncate the input."""
    first = _identity(file=source)
    second = _identity(file=sink) if sink is not None else _identity(path=sink_path)
    if source is sink or (first is not None and first == second):
        raise CreateOutputError("Cannot create output file: the output is the input",
                                Status.CREATE_OUTPUT, detail=Detail.SAME_FILE)


def _open(path, mode, status):
    try:
        return open(path, mode)
    except OSError as error:
        what = "Cannot open input file" if "r" in mode else "Cannot create output file"
        raise _ERRORS[status]("%s: %s (%s)" % (what, error.strerror, os.fsdecode(path)), status,
                              os_error=error.errno or 0) from error


def convert(src, dst, mode: int = 0, *, progress=None, codec_directory=None) -> Conversion:
    """Converts `src` into `dst`: a WAV input becomes a container in codec
    `mode`, a container becomes a 16-bit PCM WAV (its own mode decides; `mode`
    is not used). The direction comes from the input's first four bytes.

    `src` is a path (str or os.PathLike), bytes-like data, or a binary file
    object read from its current position; `dst` is a path or a binary file
    object written from its current position and left at the output's end.
    Path to path is the library's own path form. An output that is the input
    is refused (CreateOutputError, Detail.SAME_FILE). A file object that
    cannot seek (a pipe, a socket) or that appends gets the output written
    whole at the end, from memory, since a header is written last.

    `progress(payload_read, payload_declared)` is called as the payload is
    read; returning False, or raising, stops the conversion (raising raises
    that exception here, returning False raises CancelledError). On a failure
    the output may hold part of a file."""
    _check_mode(mode)
    call = _Call(mode, codec_directory, progress)
    src_path, dst_path = _path(src), _path(dst)
    if src_path is not None and dst_path is not None:
        status = _native.lib().nuv_convert_file(src_path, dst_path, ctypes.byref(call.options),
                                                ctypes.byref(call.result))
        call.check(status, "%s -> %s" % (os.fsdecode(src_path), os.fsdecode(dst_path)))
        return _conversion(call.result)
    if dst_path is None and _binary_file(dst, "write") is None:
        raise TypeError("convert() writes to a path or a binary file object, not %s"
                        % type(dst).__name__)
    if _is_bytes_like(src):
        source = io.BytesIO(src)
    elif src_path is not None:
        source = _open(src_path, "rb", Status.OPEN_INPUT)
    else:
        source = _binary_file(src, "read")
        if source is None:
            raise TypeError("convert() reads a path, bytes or a binary file object, not %s"
                            % type(src).__name__)
    try:
        if dst_path is None:
            _refuse_same_file(source, sink=dst)
            return _convert_streams(call, source, dst)
        _refuse_same_file(source, sink_path=dst_path)
        with _open(dst_path, "wb", Status.CREATE_OUTPUT) as sink:
            return _convert_streams(call, source, sink)
    finally:
        if source is not src:
            source.close()


def _write_all(sink, data):
    view = memoryview(data)
    while view:
        count = sink.write(view)
        if count is None:
            raise BlockingIOError("the output took nothing")
        view = view[count:]


def _convert_streams(call, source, sink):
    direct = _seekable(sink) and not _appends(sink)
    target = sink if direct else io.BytesIO()
    streams = _Streams(call, source, target)
    status = _native.lib().nuv_convert_io(ctypes.byref(streams.input),
                                          ctypes.byref(streams.output),
                                          ctypes.byref(call.options), ctypes.byref(call.result))
    call.check(status, getattr(source, "name", None))
    if direct:
        # The header is written last, at the start; carry on after the output.
        sink.seek(streams.end)
    else:
        try:
            _write_all(sink, target.getbuffer())
        except Exception as error:
            failed = _native.Result()
            failed.status, failed.detail = Status.FILE_ACCESS, Detail.WRITE_ERROR
            failed.os_error = getattr(error, "errno", None) or 0
            raise _error(failed, getattr(sink, "name", None), error) from error
    return _conversion(call.result)


def convert_bytes(data, mode: int = 0, *, progress=None, codec_directory=None) -> bytes:
    """The conversion of a whole file held in memory: WAV bytes give
    container bytes in `mode`, container bytes give WAV bytes."""
    _check_mode(mode)
    buffer = _ReadOnlyBuffer(data)
    call = _Call(mode, codec_directory, progress)
    output = ctypes.c_void_p()
    size = ctypes.c_size_t()
    status = _native.lib().nuv_convert_memory(buffer.pointer, buffer.size, ctypes.byref(output),
                                              ctypes.byref(size), ctypes.byref(call.options),
                                              ctypes.byref(call.result))
    if status != Status.OK and output.value:
        _native.lib().nuv_free(output)
    call.check(status)
    return _taken(output, size.value)


# ---- The library

def codec_folder(codec_directory=None) -> str:
    """The folder the codec libraries are loaded from: `codec_directory` when
    given, else the first folder of the library's own search that holds them
    (the private nuvaudio/ folder beside libnuvaudio), or that folder when
    none holds them."""
    call = _Call(0, codec_directory)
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


# The streaming coders (libnuvaudio 1.2), in a module of their own.
from .stream import Encoder, Decoder, DEFAULT_DECISION_DELAY  # noqa: E402
