"""Exceptions raised by the scalelink package."""

from __future__ import annotations

from typing import Optional

#: The client interface's result codes.
OK = 0
FAILED = -1
SCALE_ERROR = -2
BAD_INPUT = -3
CANCELLED = -4
NO_REPLY = -100


class ScaleError(Exception):
    """A call into the library failed.

    ``code`` is the library's result (-1 failed, -2 the scale refused, -3 bad
    input, -4 cancelled, -100 no reply) and ``function`` the export that gave
    it (None for what the package refused itself).
    """

    #: The result a failure of this class has unless another is given.
    default_code = FAILED

    def __init__(self, message: str, code: Optional[int] = None, function: Optional[str] = None):
        super().__init__(message)
        self.code = self.default_code if code is None else code
        self.function = function


class NoReplyError(ScaleError):
    """No reply from the scale in time, or the connection was lost (-100)."""

    default_code = NO_REPLY


class ScaleRefusedError(ScaleError):
    """The scale answered with its error marker (-2)."""

    default_code = SCALE_ERROR


class BadInputError(ScaleError, ValueError):
    """The input was refused before anything was sent (-3): an unknown type or
    field, a value out of its range, a text the record cannot hold, a record
    that is neither a dict nor a text line."""

    default_code = BAD_INPUT


class CancelledError(ScaleError):
    """The call was stopped (-4): Scale.stop(), or a progress callback that
    raised."""

    default_code = CANCELLED


class ConnectionFailedError(ScaleError):
    """The line could not be opened or connected (-1)."""


_BY_CODE = {NO_REPLY: NoReplyError, SCALE_ERROR: ScaleRefusedError, BAD_INPUT: BadInputError,
            CANCELLED: CancelledError}


def error_for(code: int, function: str, message: str) -> ScaleError:
    """The exception for a failed result of an export, with the library's
    message."""
    return _BY_CODE.get(code, ScaleError)(message or "%s failed with result %d" % (function, code), code, function)
