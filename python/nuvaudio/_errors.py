"""The exceptions: one class per failure status, each carrying the
library's status, reason and detail."""

import os

from . import _native
from ._enums import Detail, Reason, Status, member, reason_code


class NuvAudioError(Exception):
    """A failure the library reported.

    status: Status; reason: Reason (NONE unless the input's header was
    refused); reason_code: the reason's stable text code ("fmt-bits", "" for
    none); detail: Detail; os_error: the errno behind `detail`, or 0.
    """

    def __init__(self, message, status, reason=0, detail=0, os_error=0):
        super().__init__(message)
        self.status = member(Status, status)
        self.reason = member(Reason, reason)
        self.detail = member(Detail, detail)
        self.os_error = os_error
        self.reason_code = reason_code(reason)

    def __reduce__(self):
        # Exceptions pickle as their class called with .args alone; these
        # need their numbers too, or one raised in a process pool's worker
        # cannot reach the caller.
        return (type(self), (str(self), int(self.status), int(self.reason), int(self.detail),
                             self.os_error), self.__dict__)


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


ERRORS = {
    Status.OPEN_INPUT: OpenInputError,
    Status.CREATE_OUTPUT: CreateOutputError,
    Status.INVALID_FORMAT: InvalidFormatError,
    Status.LOAD_LIBRARIES: LoadLibrariesError,
    Status.FILE_ACCESS: FileAccessError,
    Status.INVALID_ARGUMENT: InvalidArgumentError,
    Status.CANCELLED: CancelledError,
}


def error(result, about=None, cause=None):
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
    kind = ERRORS.get(result.status, NuvAudioError)
    return kind(message, result.status, result.reason, result.detail, result.os_error)


def argument_error(message):
    return InvalidArgumentError(message, Status.INVALID_ARGUMENT)
