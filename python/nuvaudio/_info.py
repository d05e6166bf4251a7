"""What an input's header says: Info, from a path, bytes or a file object."""

import ctypes
import os
from dataclasses import dataclass
from typing import Optional

from . import _native
from ._call import Call, ReadOnlyBuffer, is_bytes_like, path
from ._enums import Kind, Reason, Status, kind_of, member, reason_code
from ._streams import Streams, binary_file, seekable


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


def _duration(channels, rate, bits, length):
    if None in (channels, rate, bits, length) or not rate or not channels or not bits:
        return None
    # WAV samples and container codes alike are `bits` wide, interleaved.
    return length * 8 // bits // channels / rate


def _info(result):
    kind = kind_of(result.kind)
    channels = _field(result, _native.NUV_FIELD_CHANNELS, result.channels)
    rate = _field(result, _native.NUV_FIELD_SAMPLE_RATE, result.sample_rate)
    bits = _field(result, _native.NUV_FIELD_BITS, result.bits_per_sample)
    length = _field(result, _native.NUV_FIELD_DATA_LENGTH, result.data_length)
    accepted = result.status == Status.OK
    return Info(
        kind=kind, channels=channels, sample_rate=rate, bits=bits,
        codec_mode=result.codec_mode if kind is Kind.CONTAINER and accepted else None,
        payload_bytes=length, duration=_duration(channels, rate, bits, length),
        accepted=accepted, reason=member(Reason, result.reason),
        reason_code=reason_code(result.reason),
        format_tag=_field(result, _native.NUV_FIELD_FORMAT_TAG, result.format_tag),
        format_code=_field(result, _native.NUV_FIELD_FORMAT_CODE, result.format_code))


def info(source) -> Info:
    """The header of a path, of bytes, or of a binary file object read from
    its current position (and put back there when it can seek). A refused
    header is no error here: see Info.accepted. Raises OpenInputError when a
    path cannot be opened."""
    lib = _native.lib()
    call = Call()
    named = path(source)
    if named is not None:
        status = lib.nuv_probe_file(named, ctypes.byref(call.result))
        about = os.fsdecode(named)
    elif is_bytes_like(source):
        buffer = ReadOnlyBuffer(source)
        status = lib.nuv_probe_memory(buffer.pointer, buffer.size, ctypes.byref(call.result))
        about = None
    else:
        file = binary_file(source, "read")
        if file is None:
            raise TypeError("info() takes a path, bytes or a binary file object, not %s"
                            % type(source).__name__)
        start = file.tell() if seekable(file) else None
        streams = Streams(call, file, None)
        try:
            status = lib.nuv_probe_io(ctypes.byref(streams.input), ctypes.byref(call.result))
        finally:
            if start is not None:
                file.seek(start)
        about = getattr(file, "name", None)
    if status not in (Status.OK, Status.INVALID_FORMAT) or call.raised is not None:
        call.check(status, about)
    return _info(call.result)
