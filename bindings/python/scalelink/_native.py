"""Loading libscalelink and the ctypes prototypes of its C exports."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Optional

c_int, c_uint32, c_uint16, c_bool = ctypes.c_int, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_bool
c_text = ctypes.c_char_p    # zero-terminated byte string
c_buffer = ctypes.c_void_p  # bytes, a ctypes buffer, or None

#: Progress and record callback: (line, text, value); C calling convention on
#: every platform.
CALLBACK = ctypes.CFUNCTYPE(None, c_int, ctypes.c_char_p, c_int)

#: Packet trace sink: (context, line, length).
TRACE_SINK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, c_uint32)


class CmdHeader(ctypes.Structure):
    """The 8-byte command header: type code and operation."""

    _pack_ = 1
    _fields_ = [("byLead", ctypes.c_uint8), ("wType", ctypes.c_uint16), ("wCtrl", ctypes.c_uint16),
                ("wParam", ctypes.c_uint16), ("byParam", ctypes.c_uint8)]


def _converter_names():
    """The names after StrToBin / BinToStr of the converter exports: every
    record type of the catalogue (catalogue.json beside this file, written
    from the library's catalogue), and the types with the second scale
    family's stubs (their names take _ZEMA). Empty without the file."""
    import json
    path = Path(__file__).resolve().parent / "catalogue.json"
    if not path.exists():
        return (), ()
    types = json.loads(path.read_text(encoding="utf-8"))["types"]
    return (tuple(t["export"] for t in types), tuple(t["export"] for t in types if t.get("stub")))


_TEXT_TO_BIN = (c_int, [c_text, c_uint32, c_buffer, c_uint32, c_text])
_BIN_TO_TEXT = (c_int, [c_buffer, c_uint32, c_buffer, c_uint32, c_text, c_int])
_STUB_BIN_TO_TEXT = (c_int, [c_buffer, c_uint32, c_buffer, c_uint32, c_text])
_HEADER = ctypes.POINTER(CmdHeader)
_PROC_STR = (c_int, [_HEADER, c_text, c_int, c_buffer, c_int, c_buffer, c_int, c_int, c_int, c_text, c_text])


class TypeInfo(ctypes.Structure):
    """scalelink_type: a record type of the catalogue."""

    _fields_ = [("name", ctypes.c_char_p), ("code", ctypes.c_int32), ("kind", ctypes.c_int32),
                ("field_count", ctypes.c_int32), ("columns", ctypes.c_int32), ("key_width", ctypes.c_int32),
                ("record_size", ctypes.c_int32), ("records_per_request", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]


class FieldInfo(ctypes.Structure):
    """scalelink_field: a field of a record type."""

    _fields_ = [("min", ctypes.c_int64), ("max", ctypes.c_int64), ("name", ctypes.c_char_p),
                ("choices", ctypes.c_char_p), ("kind", ctypes.c_int32), ("column", ctypes.c_int32),
                ("decimals", ctypes.c_int32), ("max_chars", ctypes.c_int32), ("printed", ctypes.c_int32),
                ("places", ctypes.c_int32)]


class ReportLine(ctypes.Structure):
    """scalelink_report_line: one line of a sales report."""

    _fields_ = [("columns", ctypes.c_char_p), ("part", ctypes.c_char_p), ("record", ctypes.c_int64),
                ("lead", ctypes.c_int32), ("selector", ctypes.c_int32), ("report_index", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]


c_size, c_uint64 = ctypes.c_size_t, ctypes.c_uint64
c_session = ctypes.c_void_p
c_count = ctypes.POINTER(ctypes.c_uint64)
#: Client interface callbacks (C calling convention on every platform).
PROGRESS_FN = ctypes.CFUNCTYPE(c_int, ctypes.c_void_p, c_uint64, c_uint64)
RECORD_FN = ctypes.CFUNCTYPE(c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), c_size,
                             ctypes.POINTER(ctypes.c_ubyte), c_size)
REPORT_FN = ctypes.CFUNCTYPE(c_int, ctypes.c_void_p, ctypes.POINTER(ReportLine))

CLIENT_PROTOTYPES = {
    "scalelink_type_count": (c_int, []),
    "scalelink_type_at": (ctypes.POINTER(TypeInfo), [c_int]),
    "scalelink_type_find": (ctypes.POINTER(TypeInfo), [c_text]),
    "scalelink_field_at": (ctypes.POINTER(FieldInfo), [c_int, c_int]),
    "scalelink_result_text": (c_text, [c_int]),
    "scalelink_check_line": (c_int, [c_int, c_text, c_size, c_text, c_int]),
    "scalelink_line_to_record": (c_int, [c_int, c_text, c_size, c_text, c_buffer, c_size]),
    "scalelink_record_to_line": (c_int, [c_int, c_buffer, c_size, c_text, c_buffer, c_size]),
    "scalelink_session_new": (c_session, []),
    "scalelink_session_free": (None, [c_session]),
    "scalelink_message": (c_text, [c_session]),
    "scalelink_set_timeouts": (c_int, [c_session, c_int, c_int, c_int]),
    "scalelink_set_trace": (c_int, [c_session, TRACE_SINK, ctypes.c_void_p]),
    "scalelink_set_progress": (c_int, [c_session, PROGRESS_FN, ctypes.c_void_p]),
    "scalelink_open": (c_int, [c_session, c_text, c_int]),
    "scalelink_probe": (c_int, [c_session, ctypes.POINTER(c_int), ctypes.POINTER(c_int)]),
    "scalelink_close": (c_int, [c_session]),
    "scalelink_cancel": (c_int, [c_session]),
    "scalelink_push": (c_int, [c_session, c_int, c_text, c_size, c_text, c_int, c_count]),
    "scalelink_push_records": (c_int, [c_session, c_int, c_buffer, c_size, c_count]),
    "scalelink_pull": (c_int, [c_session, c_int, c_uint32, c_uint32, c_text, RECORD_FN, ctypes.c_void_p,
                               c_count]),
    "scalelink_delete": (c_int, [c_session, c_int, c_uint32, c_uint32, c_count]),
    "scalelink_delete_all": (c_int, [c_session, c_int]),
    "scalelink_report": (c_int, [c_session, c_text, c_uint32, c_uint32, c_int, REPORT_FN, ctypes.c_void_p,
                                 c_count]),
    "scalelink_load": (c_int, [c_session, c_text, c_int, RECORD_FN, ctypes.c_void_p, c_count]),
    "scalelink_load_packets": (c_int, [c_session, c_text]),
}


def _prototypes():
    table = {}
    converters, stubs = _converter_names()
    for name in converters:
        table["StrToBin" + name] = _TEXT_TO_BIN
        table["BinToStr" + name] = _BIN_TO_TEXT
    for name in stubs:
        table["StrToBin%s_ZEMA" % name] = _TEXT_TO_BIN
        table["BinToStr%s_ZEMA" % name] = _STUB_BIN_TO_TEXT
    table.update({
        "StrToBinCmd": (c_int, [c_text, c_uint32, _HEADER, c_uint32, c_text]),
        "StrToBinCmd_ZEMA": (c_int, [c_text, c_uint32, _HEADER, c_uint32, c_text]),
        "BinToStrCmd": (c_int, [c_buffer, c_uint32, c_buffer, c_uint32, c_text]),
        "ProcBinStream": (c_int, [_HEADER, c_buffer, c_int, c_int, c_buffer, c_int, c_buffer, c_int, c_int,
                                  c_text]),
        "ProcStrStream": _PROC_STR,
        "ProcStrStream_BRAM": _PROC_STR,
        "ProcStrStream_Report": (c_int, [_HEADER, c_text, c_text, c_int, c_buffer, c_int, c_buffer, c_int, c_int,
                                         c_int, c_text, c_text]),
        "setup_line": (c_int, [c_text, CALLBACK, CALLBACK, c_int, c_int]),
        "send_data": (c_int, [c_int, c_buffer, c_int]),
        "recv_data": (c_int, [c_int, c_buffer, c_int]),
        "close_line": (c_bool, [c_int]),
        "kill_line": (c_bool, [c_int]),
        "Set_Active": (c_int, [c_int, c_bool]),
        "Get_Scale_type": (c_int, [c_int]),
        "Set_Timeouts": (c_int, [c_int, c_int, c_int, c_int]),
        "Set_Trace": (c_int, [TRACE_SINK, ctypes.c_void_p]),
        "LoadTxtFile": (c_int, [c_text, c_int, c_int, c_int]),
        "LoadBinFile": (c_int, [c_text, c_int, c_int, c_int]),
        "ProcFile": (c_int, [c_text, c_int, c_int, c_int]),
        "CalcCRC16": (c_uint16, [c_buffer, c_uint32]),
        "Check_Scale_type": (c_int, [c_int]),
        "ping": (c_bool, [c_text, c_int]),
    })
    table.update(CLIENT_PROTOTYPES)
    return table


#: Result and argument types of every C export, by name.
PROTOTYPES = _prototypes()


def _library_names():
    if sys.platform == "win32":
        return ["scalelink.dll"]
    if sys.platform == "darwin":
        return ["libscalelink.1.dylib", "libscalelink.dylib"]
    return ["libscalelink.so.1", "libscalelink.so"]


def candidates() -> list[str]:
    """Where the library is looked for, in order: the file SCALELINK_LIBRARY
    names, a library next to this package, then the system's search path."""
    found = []
    named = os.environ.get("SCALELINK_LIBRARY")
    if named:
        found.append(named)
    here = Path(__file__).resolve().parent
    for name in _library_names():
        if (here / name).is_file():
            found.append(str(here / name))
    system = ctypes.util.find_library("scalelink")
    found.extend([system] if system else [])
    found.extend(_library_names())
    return found


def _load(path: str):
    if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
        return ctypes.WinDLL(path)  # stdcall exports
    return ctypes.CDLL(path)


_library: Optional[ctypes.CDLL] = None


def library():
    """The loaded library with its prototypes set; loaded on first use."""
    global _library
    if _library is not None:
        return _library
    errors = []
    named = os.environ.get("SCALELINK_LIBRARY")
    for path in candidates():
        try:
            lib = _load(path)
        except OSError as e:
            errors.append("%s: %s" % (path, e))
            if named and path == named:
                break  # a library named by the caller is not replaced by another one
            continue
        for name, (restype, argtypes) in PROTOTYPES.items():
            function = getattr(lib, name, None)
            if function is not None:
                function.restype = restype
                function.argtypes = argtypes
        _library = lib
        return lib
    raise OSError("libscalelink not found (set SCALELINK_LIBRARY to its path): " + "; ".join(errors))
