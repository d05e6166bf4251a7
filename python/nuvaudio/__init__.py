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

from ._convert import Conversion, convert, convert_bytes
from ._enums import Detail, Kind, Reason, Status
from ._errors import (CancelledError, CreateOutputError, FileAccessError, InvalidArgumentError,
                      InvalidFormatError, LoadLibrariesError, NuvAudioError, OpenInputError)
from ._info import Info, info
from ._library import codec_folder, library_path, library_version
from ._modes import (DEFAULT_DECISION_DELAY, DLL_COMPATIBLE, MAX_DECISION_DELAY, mode_bits,
                     mode_for_bits, modes)
from ._native import LibraryNotFound
from ._samples import decode, decode_payload, encode, encode_payload
from .stream import Decoder, Encoder

__version__ = "1.2.0"

__all__ = [
    "encode", "decode", "encode_payload", "decode_payload", "convert", "convert_bytes", "info",
    "Info", "Conversion", "Kind", "Status", "Reason", "Detail", "mode_bits", "mode_for_bits",
    "modes", "codec_folder", "library_path", "library_version",
    "NuvAudioError", "OpenInputError", "CreateOutputError", "InvalidFormatError",
    "LoadLibrariesError", "FileAccessError", "InvalidArgumentError", "CancelledError",
    "LibraryNotFound", "Encoder", "Decoder",
]

# The public names live in one module per job; they are nuvaudio's, so that
# pickles, reprs and tracebacks name them as nuvaudio.X whatever module
# holds them (a process pool pickles the function it runs by that name).
for _name in __all__:
    globals()[_name].__module__ = __name__
del _name

# Plain numbers, which have no module to name: the decision delays.
__all__ += ["DEFAULT_DECISION_DELAY", "MAX_DECISION_DELAY", "DLL_COMPATIBLE"]
