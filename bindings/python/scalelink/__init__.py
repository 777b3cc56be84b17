"""scalelink: master data and sales reports to and from label-printing scales.

A ctypes binding of libscalelink (scalelink.dll on Windows). The library is
the file SCALELINK_LIBRARY names, else one next to this package, else the
system's::

    import scalelink

    with scalelink.Scale("127.0.0.1", 5555) as scale:
        scale.probe()
        scale.push("PLU", [{"plu_number": 1, "name1": "Apples", "unit_price": "2.49"}])
        for plu in scale.pull("PLU"):
            print(plu["plu_number"], plu["name1"], plu["unit_price"])
        rows = scale.report("Day-Time Report")

Record types, field names, kinds and ranges are the library's catalogue
(``scalelink.catalogue.types()``); the library checks and converts every
record. Every failure raises a ScaleError.
"""

from . import catalogue
from ._native import library
from .catalogue import Field, RecordType
from .errors import (BadInputError, CancelledError, ConnectionFailedError, NoReplyError, ScaleError,
                     ScaleRefusedError)
from .records import from_line, record_to_line, to_fields, to_line, to_record, line_to_record
from .scale import Scale

__version__ = "1.0.0"

__all__ = [
    "Scale", "ScaleError", "NoReplyError", "ScaleRefusedError", "BadInputError", "CancelledError",
    "ConnectionFailedError",
    "to_record", "to_fields", "to_line", "from_line", "line_to_record", "record_to_line", "catalogue",
    "Field", "RecordType", "library", "crc16",
]


def crc16(data: bytes) -> int:
    """CRC-16/XMODEM of data, as the library computes it for packets."""
    return library().CalcCRC16(bytes(data), len(data))
