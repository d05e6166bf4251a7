"""A drop-in for the ADPCM and G.711 functions of CPython's audioop, which
Python 3.13 removed: ``from nuvaudio import audioop``.

lin2adpcm, adpcm2lin, lin2ulaw, ulaw2lin, lin2alaw and alaw2lin take and
give the same bytes and state tuples as CPython 3.11's audioop, for sample
widths 1 to 4, and raise the same kinds of exception (``audioop.error``
here is this module's own class). One addition: ``lin2adpcm(...,
search=True)`` chooses its codes by a search under audioop's own decoder,
so ``adpcm2lin`` (this one or CPython's) decodes them several dB closer to
the input; the state it returns is the one that decoder reaches, so
chunked calls carrying the state join into one stream. The coding is
libnuvaudio's (docs/formats.md); this module only checks arguments.
"""

import ctypes
import operator

from . import _audioop_native

__all__ = ["error", "lin2adpcm", "adpcm2lin", "lin2ulaw", "ulaw2lin", "lin2alaw", "alaw2lin"]


class error(Exception):
    """What audioop.error is for: a bad sample width or fragment length."""


def _buffer(fragment):
    # audioop takes any bytes-like object and refuses str and int alike.
    return memoryview(fragment).tobytes()


def _check_width(width):
    if width < 1 or width > 4:
        raise error("Size should be 1, 2, 3 or 4")


def _check_fragment(data, width):
    _check_width(width)
    if len(data) % width:
        raise error("not a whole number of frames")


def _int(value):
    number = operator.index(value)
    if not -2 ** 31 <= number < 2 ** 31:
        raise OverflowError("signed integer is greater than maximum" if number > 0
                            else "signed integer is less than minimum")
    return number


def _state(state):
    if state is None:
        return (ctypes.c_int32 * 2)(0, 0)
    if not isinstance(state, tuple):
        raise TypeError("state must be a tuple or None")
    if len(state) != 2:
        raise TypeError("function takes exactly 2 arguments (%d given)" % len(state))
    predictor, index = _int(state[0]), _int(state[1])
    if not -0x8000 <= predictor < 0x8000 or not 0 <= index < 89:
        raise ValueError("bad state")
    return (ctypes.c_int32 * 2)(predictor, index)


def _call(name, *args):
    status = getattr(_audioop_native.lib(), name)(*args)
    if status == 5:
        raise MemoryError()
    if status != 0:  # the arguments were checked here first
        raise error("%s refused its arguments" % name)


def lin2adpcm(fragment, width, state, search=False):
    """Encodes `fragment` to 4-bit IMA ADPCM: (bytes, (predictor, index))."""
    data = _buffer(fragment)
    _check_fragment(data, width)
    st = _state(state)
    out = ctypes.create_string_buffer(len(data) // (width * 2) or 1)
    _call("nuv_audioop_lin2adpcm", data, len(data), width, st, 1 if search else 0, out)
    return out.raw[: len(data) // (width * 2)], (st[0], st[1])


def adpcm2lin(fragment, width, state):
    """Decodes 4-bit IMA ADPCM: (bytes of 2*len(fragment) samples, state)."""
    data = _buffer(fragment)
    _check_width(width)
    st = _state(state)
    size = len(data) * 2 * width
    out = ctypes.create_string_buffer(size or 1)
    _call("nuv_audioop_adpcm2lin", data, len(data), width, st, out)
    return out.raw[:size], (st[0], st[1])


def _lin2g711(law, fragment, width):
    data = _buffer(fragment)
    _check_fragment(data, width)
    out = ctypes.create_string_buffer(len(data) // width or 1)
    _call("nuv_audioop_lin2g711", law, data, len(data), width, out)
    return out.raw[: len(data) // width]


def _g7112lin(law, fragment, width):
    data = _buffer(fragment)
    _check_width(width)
    out = ctypes.create_string_buffer(len(data) * width or 1)
    _call("nuv_audioop_g7112lin", law, data, len(data), width, out)
    return out.raw[: len(data) * width]


def lin2ulaw(fragment, width):
    """G.711 u-law codes of `fragment`, one byte a sample."""
    return _lin2g711(_audioop_native.NUV_G711_ULAW, fragment, width)


def ulaw2lin(fragment, width):
    return _g7112lin(_audioop_native.NUV_G711_ULAW, fragment, width)


def lin2alaw(fragment, width):
    """G.711 A-law codes of `fragment`, one byte a sample."""
    return _lin2g711(_audioop_native.NUV_G711_ALAW, fragment, width)


def alaw2lin(fragment, width):
    return _g7112lin(_audioop_native.NUV_G711_ALAW, fragment, width)
