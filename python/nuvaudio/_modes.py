"""The codec modes, as the library has them."""

from . import _native
from ._errors import argument_error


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


# The library's NUV_DECISION_DELAY_BEST and NUV_DECISION_DELAY_MAX, and the
# delay of NuvAudio.dll's bytes.
DEFAULT_DECISION_DELAY = 128
MAX_DECISION_DELAY = 16384
DLL_COMPATIBLE = 0


def check_delay(delay):
    if isinstance(delay, bool) or not isinstance(delay, int) or \
            not 0 <= delay <= MAX_DECISION_DELAY:
        raise argument_error("decision_delay must be an int from 0 to %d, not %r"
                             % (MAX_DECISION_DELAY, delay))
    return delay


def check_mode(mode):
    if isinstance(mode, bool) or not isinstance(mode, int) or not mode_bits(mode):
        raise argument_error("codec mode %r is none of %s" % (
            mode, ", ".join(str(m) for m in modes())))
    return mode
