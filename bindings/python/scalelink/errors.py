"""Exceptions raised by the scalelink package."""

from __future__ import annotations

from typing import Optional

#: The library's result codes.
FAILED = -1
SCALE_ERROR = -2
NO_REPLY = -100


class ScaleError(Exception):
    """A call into the library failed.

    ``code`` is the library's result (for example -1, -2 or -100; 0 where the
    call's failure result is 0) and ``function`` the export that gave it.
    """

    def __init__(self, message: str, code: int = FAILED, function: Optional[str] = None):
        super().__init__(message)
        self.code = code
        self.function = function


class NoReplyError(ScaleError):
    """No reply from the scale in time, or the connection was lost (-100)."""


class ScaleRefusedError(ScaleError):
    """The scale answered with its error marker (-2)."""


class BadInputError(ScaleError, ValueError):
    """The input was refused before anything was sent: an unknown type or
    field, a value out of its range, a text the record cannot hold."""


class ConnectionFailedError(ScaleError):
    """The line could not be opened or connected."""


def raise_for(code: int, function: str, what: str) -> None:
    """Raises the exception class that matches a negative result code."""
    if code == NO_REPLY:
        raise NoReplyError("%s: no reply from the scale within the time-out (%s)" % (what, function), code, function)
    if code == SCALE_ERROR:
        raise ScaleRefusedError("%s: the scale answered with an error (%s)" % (what, function), code, function)
    raise ScaleError("%s: %s failed with result %d" % (what, function, code), code, function)
