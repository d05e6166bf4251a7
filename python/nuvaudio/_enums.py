"""The result values of the C API (nuvaudio_api.h), as Python enums. The
numbers are the header's, and tests/python/test_api_header.py checks every
member against it; the texts come from the library's own tables."""

import enum

from . import _native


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
    # From 1.2, from the standard formats' decoders only:
    FMT_CODEC = 18
    FMT_BLOCK_ALIGN = 19
    DATA_STEP_INDEX = 20
    DATA_PREDICTOR = 21

    @property
    def code(self) -> str:
        """The stable text code, e.g. "fmt-bits"."""
        return reason_code(self)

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
    # From 1.2: what an invalid argument was.
    UNKNOWN_MODE = 12
    NOT_CONTAINER = 13
    MISSING_ARGUMENT = 14
    CHANNELS = 15
    UNKNOWN_FLAG = 16
    STRUCT_TOO_SMALL = 17


class Kind(str, enum.Enum):
    """What an input is, from its first four bytes."""
    UNKNOWN = "unknown"
    WAV = "wav"
    CONTAINER = "container"


# nuv_kind's numbers; a Kind is a str so that it reads as a word.
KINDS = {0: Kind.UNKNOWN, 1: Kind.WAV, 2: Kind.CONTAINER}


def kind_of(value):
    return KINDS.get(value, Kind.UNKNOWN)


def member(kind, value):
    """`value` as a member of `kind`, or the plain int a newer library may
    return."""
    try:
        return kind(value)
    except ValueError:
        return value


def reason_code(reason):
    """The stable text code of a reason number, "" for none."""
    return _native.text(_native.lib().nuv_reason_code(int(reason))) if reason else ""
