"""Conversions of whole files between WAV and the container: paths, bytes
and binary file objects."""

import ctypes
import io
import os
from dataclasses import dataclass

from . import _native
from ._call import Call, ReadOnlyBuffer, is_bytes_like, path, taken
from ._enums import Detail, Kind, Status, kind_of
from ._errors import ERRORS, CreateOutputError, error
from ._modes import DEFAULT_DECISION_DELAY, check_delay, check_mode
from ._output import Output
from ._streams import Streams, appends, binary_file, seekable, write_all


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
    return Conversion(kind=kind_of(result.kind), channels=result.channels,
                      sample_rate=result.sample_rate, bits=result.bits_per_sample,
                      codec_mode=result.codec_mode, bytes_read=result.bytes_read,
                      bytes_written=result.bytes_written)


def _identity(file=None, path=None):
    """(device, inode) of an open file or a path, or None."""
    try:
        status = os.fstat(file.fileno()) if file is not None else os.stat(path)
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return None
    return status.st_dev, status.st_ino


def _refuse_same_file(source, sink=None, sink_path=None, source_path=None):
    """The library's same-file refusal, for outputs it does not open itself;
    checked before a path is opened, which would truncate the input."""
    first = _identity(file=source) if source is not None else _identity(path=source_path)
    second = _identity(file=sink) if sink is not None else _identity(path=sink_path)
    if (source is not None and source is sink) or (first is not None and first == second):
        raise CreateOutputError("Cannot create output file: the output is the input",
                                Status.CREATE_OUTPUT, detail=Detail.SAME_FILE)


def _open(named, mode, status, shown=None):
    try:
        return open(named, mode)
    except OSError as exception:
        what = "Cannot open input file" if "r" in mode else "Cannot create output file"
        raise ERRORS[status]("%s: %s (%s)" % (what, exception.strerror,
                                              os.fsdecode(shown or named)),
                             status, os_error=exception.errno or 0) from exception


def convert(src, dst, mode: int = 0, *, progress=None, codec_directory=None,
            decision_delay: int = DEFAULT_DECISION_DELAY) -> Conversion:
    """Converts `src` into `dst`: a WAV input becomes a container in codec
    `mode`, a container becomes a 16-bit PCM WAV (its own mode decides; `mode`
    is not used). The direction comes from the input's first four bytes.

    A WAV input is encoded with `decision_delay` (0 to MAX_DECISION_DELAY):
    the values per channel the encoder's search sees past a code before it
    commits it. The default is the library's best; 0 (DLL_COMPATIBLE)
    writes the bytes of NuvAudio.dll and of the library's path functions.

    `src` is a path (str or os.PathLike), bytes-like data, or a binary file
    object read from its current position; `dst` is a path or a binary file
    object written from its current position and left at the output's end.
    Path to path is the library's own path form. An output that is the input
    is refused (CreateOutputError, Detail.SAME_FILE). A file object that
    cannot seek (a pipe, a socket) or that appends gets the output written
    whole at the end, from memory, since a header is written last.

    `progress(payload_read, payload_declared)` is called as the payload is
    read; returning False, or raising, stops the conversion (raising raises
    that exception here, returning False raises CancelledError). A path
    output is written beside its place and takes it only when complete: a
    failure leaves the old file, or none. A file object output may hold part
    of a file after a failure."""
    check_mode(mode)
    call = Call(mode, codec_directory, progress, check_delay(decision_delay))
    src_path, dst_path = path(src), path(dst)
    if src_path is not None and dst_path is not None:
        # The library would see the temporary, never the input, as output.
        _refuse_same_file(None, sink_path=dst_path, source_path=src_path)
        output = Output(dst_path)
        try:
            status = _native.lib().nuv_convert_file(src_path, output.path,
                                                    ctypes.byref(call.options),
                                                    ctypes.byref(call.result))
            call.check(status, "%s -> %s" % (os.fsdecode(src_path), os.fsdecode(dst_path)))
            _publish(output, dst_path)
        finally:
            output.discard()
        return _conversion(call.result)
    if dst_path is None and binary_file(dst, "write") is None:
        raise TypeError("convert() writes to a path or a binary file object, not %s"
                        % type(dst).__name__)
    if is_bytes_like(src):
        source = io.BytesIO(src)
    elif src_path is not None:
        source = _open(src_path, "rb", Status.OPEN_INPUT)
    else:
        source = binary_file(src, "read")
        if source is None:
            raise TypeError("convert() reads a path, bytes or a binary file object, not %s"
                            % type(src).__name__)
    try:
        if dst_path is None:
            _refuse_same_file(source, sink=dst)
            return _convert_streams(call, source, dst)
        _refuse_same_file(source, sink_path=dst_path)
        output = Output(dst_path)
        try:
            with _open(output.path, "wb", Status.CREATE_OUTPUT, dst_path) as sink:
                result = _convert_streams(call, source, sink)
            _publish(output, dst_path)
            return result
        finally:
            output.discard()
    finally:
        if source is not src:
            source.close()


def _publish(output, named):
    try:
        output.publish()
    except OSError as exception:
        raise CreateOutputError("Cannot create output file: %s (%s)"
                                % (exception.strerror or exception, os.fsdecode(named)),
                                Status.CREATE_OUTPUT, os_error=exception.errno or 0) from exception


def _convert_streams(call, source, sink):
    direct = seekable(sink) and not appends(sink)
    target = sink if direct else io.BytesIO()
    streams = Streams(call, source, target)
    status = _native.lib().nuv_convert_io(ctypes.byref(streams.input),
                                          ctypes.byref(streams.output),
                                          ctypes.byref(call.options), ctypes.byref(call.result))
    call.check(status, getattr(source, "name", None))
    if direct:
        # The header is written last, at the start; carry on after the output.
        sink.seek(streams.end)
    else:
        try:
            write_all(sink, target.getbuffer())
        except Exception as exception:
            failed = _native.Result()
            failed.status, failed.detail = Status.FILE_ACCESS, Detail.WRITE_ERROR
            failed.os_error = getattr(exception, "errno", None) or 0
            raise error(failed, getattr(sink, "name", None), exception) from exception
    return _conversion(call.result)


def convert_bytes(data, mode: int = 0, *, progress=None, codec_directory=None,
                  decision_delay: int = DEFAULT_DECISION_DELAY) -> bytes:
    """The conversion of a whole file held in memory: WAV bytes give
    container bytes in `mode` (and `decision_delay`, as for convert),
    container bytes give WAV bytes."""
    check_mode(mode)
    buffer = ReadOnlyBuffer(data)
    call = Call(mode, codec_directory, progress, check_delay(decision_delay))
    output = ctypes.c_void_p()
    size = ctypes.c_size_t()
    status = _native.lib().nuv_convert_memory(buffer.pointer, buffer.size, ctypes.byref(output),
                                              ctypes.byref(size), ctypes.byref(call.options),
                                              ctypes.byref(call.result))
    if status != Status.OK and output.value:
        _native.lib().nuv_free(output)
    call.check(status)
    return taken(output, size.value)
