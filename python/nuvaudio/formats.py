"""The standard formats of libnuvaudio 1.2 (docs/formats.md): G.711 and IMA
ADPCM, in WAV files and raw streams, coded from and to 16-bit samples.

    data = formats.encode(samples, channels=1, rate=8000, format="ima-wav")
    samples, info = formats.decode(data)            # any WAV form
    samples, info = formats.decode(raw, format="ima", channels=1)
"""

import array
import ctypes

from . import _audioop_native, _native

FORMATS = {
    "auto": 0, "pcm-wav": 1, "ima-wav": 2, "ulaw-wav": 3, "alaw-wav": 4,
    "ima": 5, "ima-le": 6, "ulaw": 7, "alaw": 8, "ms-wav": 10,
}
ARITHMETICS = {None: -1, "product": 0, "shift-add": 1, "either": 2, "floor": 3, "truncate": 4}


class FormatError(ValueError):
    """The library refused a call: `status`, `reason` (its stable code)."""

    def __init__(self, status, reason):
        lib = _native.lib()
        text = _native.text(lib.nuv_strerror(status))
        code = _native.text(lib.nuv_reason_code(reason)) if reason else ""
        super().__init__(text + (" (%s)" % code if code else ""))
        self.status = status
        self.reason = code


def _options(format, arithmetic, greedy, block_align, samples_per_block):
    lib = _audioop_native.lib()
    options = _audioop_native.FormatOptions()
    lib.nuv_format_options_init(ctypes.byref(options))
    options.format = FORMATS[format]
    options.arithmetic = ARITHMETICS[arithmetic]
    options.encoder = 1 if greedy else 0
    options.block_align = block_align
    options.samples_per_block = samples_per_block
    return lib, options


def _result():
    result = _native.Result()
    _native.lib().nuv_result_init(ctypes.byref(result))
    return result


def encode(samples, channels=1, rate=8000, format="ima-wav", arithmetic=None, greedy=False,
           block_align=0, samples_per_block=0):
    """Bytes of a file or raw stream of `format` holding the interleaved
    16-bit `samples` (any sequence of ints or a buffer of int16)."""
    values = array.array("h", samples)
    lib, options = _options(format, arithmetic, greedy, block_align, samples_per_block)
    out, size, result = ctypes.c_void_p(), ctypes.c_size_t(), _result()
    address = values.buffer_info()[0] if len(values) else None
    status = lib.nuv_format_encode(address, len(values) // channels, channels, rate,
                                   ctypes.byref(options), ctypes.byref(out), ctypes.byref(size),
                                   ctypes.byref(result))
    if status:
        raise FormatError(status, result.reason)
    try:
        return ctypes.string_at(out, size.value)
    finally:
        _native.lib().nuv_free(out)


def decode(data, format="auto", channels=1, arithmetic=None):
    """(array of interleaved int16 values, dict of the file's fields)."""
    data = bytes(data)
    lib, options = _options(format, arithmetic, False, 0, 0)
    out, frames, result = ctypes.POINTER(ctypes.c_int16)(), ctypes.c_size_t(), _result()
    status = lib.nuv_format_decode(data, len(data), channels, ctypes.byref(options),
                                   ctypes.byref(out), ctypes.byref(frames), ctypes.byref(result))
    if status:
        raise FormatError(status, result.reason)
    try:
        ch = result.channels if result.kind == 1 else channels
        values = array.array("h", ctypes.string_at(out, frames.value * ch * 2))
    finally:
        _native.lib().nuv_free(out)
    info = {"channels": ch, "frames": frames.value}
    if result.kind == 1:
        info.update(sample_rate=result.sample_rate, format_tag=result.format_tag,
                    bits_per_sample=result.bits_per_sample)
    return values, info
