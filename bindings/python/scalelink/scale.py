"""A line to one scale and the commands that run on it."""

from __future__ import annotations

import ctypes
import datetime
import os
from typing import Any, Callable, Iterable, List, Mapping, Optional, Union

from . import _native
from . import catalogue
from .catalogue import RecordType, find
from .errors import (NO_REPLY, SCALE_ERROR, BadInputError, ConnectionFailedError, NoReplyError, ScaleError,
                     raise_for)
from .records import DICT_DELIMITER, TypeSpec, decode, encode, from_line, line_to_record, to_line

# Requests and replies of one exchange fit 4096 bytes; a packet adds 17 bytes
# of header and CRC to its records.
_REQUEST_BYTES = 4096
_PACKET_OVERHEAD = 17
_BIN_OUT = 16384
_TEXT_OUT = 1 << 16

_PROBE_TYPE = 238
_USUAL_PROBE_STATUS = 102

Record = Union[Mapping[str, Any], str]


def _lines(text: str) -> List[str]:
    return [line[:-1] if line.endswith("\r") else line for line in text.split("\n") if line.strip("\r")]


class Scale:
    """A line to one scale, opened by ``with``::

        with scalelink.Scale("127.0.0.1", 5555) as scale:
            scale.push("PLU", [{"plu_number": 1, "name1": "Apples", "unit_price": "2.49"}])
            print(scale.pull("PLU", 1, 1))

    Commands on one Scale must not overlap; different Scales may be used
    from different threads. Every failure raises a ScaleError.
    """

    def __init__(self, address: str, port: int = 5555, *, handle: int = 0):
        self.address = address
        self.port = int(port)
        self.handle = 0
        self._wanted_handle = handle
        #: Reply status byte of the last probe (102 for the usual scale).
        self.probe_status: Optional[int] = None
        #: Scale type that the last probe reported.
        self.scale_type: Optional[int] = None
        #: Called with the number of exchanges so far during ranged commands.
        self.on_progress: Optional[Callable[[int], None]] = None
        self._message = ""
        self._sink: Optional[Callable[[bytes, int], None]] = None
        self._callback_error: Optional[BaseException] = None
        self._bin_out = ctypes.create_string_buffer(_BIN_OUT)
        self._text_out = ctypes.create_string_buffer(_TEXT_OUT)
        # The library keeps the callbacks until the line is killed.
        self._progress_callback = _native.CALLBACK(self._on_progress)
        self._record_callback = _native.CALLBACK(self._on_record)

    # ---- the line ---------------------------------------------------------

    def open(self) -> "Scale":
        """Connects the line. Raises ConnectionFailedError."""
        if self.handle:
            return self
        self._message = ""
        description = encode("n:%s:%d" % (self.address, self.port), "the address")
        handle = _native.library().setup_line(description, self._progress_callback, self._record_callback, 0,
                                              self._wanted_handle)
        if handle == 0:
            why = self._message.strip() or "connection failed"
            raise ConnectionFailedError("cannot connect to %s:%d: %s" % (self.address, self.port, why), 0,
                                        "setup_line")
        self.handle = handle
        return self

    def close(self) -> None:
        """Closes and destroys the line; harmless when it is not open."""
        if self.handle:
            _native.library().kill_line(self.handle)
            self.handle = 0

    def __enter__(self) -> "Scale":
        return self.open()

    def __exit__(self, *exc) -> None:
        self.close()

    def stop(self) -> None:
        """Stops a running ranged command on this line (from another thread or
        a progress callback); it then raises NoReplyError. The next command
        runs again."""
        if self.handle:
            _native.library().Set_Active(self.handle, False)

    def _line(self) -> int:
        if not self.handle:
            raise ScaleError("the line to %s:%d is not open" % (self.address, self.port), 0)
        return self.handle

    # ---- callbacks ----------------------------------------------------------

    def _on_progress(self, line: int, text: Optional[bytes], value: int) -> None:
        try:
            if value == 0:
                self._message += decode(text or b"")
            elif self.on_progress is not None:
                self.on_progress(int(text or b"0"))
        except BaseException as e:  # raised again when the call returns
            self._callback_error = self._callback_error or e
            _native.library().Set_Active(line, False)

    def _on_record(self, line: int, text: Optional[bytes], value: int) -> None:
        try:
            if self._sink is not None:
                self._sink(text or b"", value)
        except BaseException as e:
            self._callback_error = self._callback_error or e
            _native.library().Set_Active(line, False)

    def _run(self, sink: Optional[Callable[[bytes, int], None]], call: Callable[[], int]) -> int:
        self._sink = sink
        self._callback_error = None
        try:
            result = call()
        finally:
            self._sink = None
            # A stopped line stays stopped for ranged commands until set active.
            _native.library().Set_Active(self.handle, True)
        if self._callback_error is not None:
            raise self._callback_error
        return result

    # ---- probe ----------------------------------------------------------------

    def probe(self) -> int:
        """Asks the scale for its type and returns it; also fills the library's
        record type table, which every command needs (the commands probe on
        first use). ``probe_status`` keeps the reply status byte."""
        lib = _native.library()
        status = lib.Check_Scale_type(self._line())
        if status <= 0:
            raise NoReplyError("%s:%d did not answer the scale type probe" % (self.address, self.port), status,
                               "Check_Scale_type")
        self.probe_status = status
        # The library keeps the scale type in the line and has no call that
        # returns it: ask once more the way it asks.
        self.scale_type = self._ask_scale_type() if status == _USUAL_PROBE_STATUS else 0
        return self.scale_type

    def _ask_scale_type(self) -> int:
        lib = _native.library()
        now = datetime.datetime.now()
        body = bytes([0x0E, 0, 1, 0, 6, 0, 0, _PROBE_TYPE, 0, 0xFF, 0, 1, 0, 1,
                      now.day, now.month, now.year - 2000, now.hour, now.minute, now.second])
        crc = lib.CalcCRC16(body, len(body))
        packet = b"\x02" + body + bytes([crc >> 8, crc & 0xFF])
        if lib.send_data(self.handle, packet, len(packet)) != len(packet):
            raise ScaleError("the scale type probe was not sent", 0, "send_data")
        # The reply: a status byte, then a packet of wLength + 9 bytes.
        reply = b""
        buffer = ctypes.create_string_buffer(256)
        while len(reply) < 4 or len(reply) < 1 + 9 + int.from_bytes(reply[2:4], "little"):
            n = lib.recv_data(self.handle, buffer, len(buffer))
            if n <= 0:
                raise NoReplyError("no reply to the scale type probe", NO_REPLY, "recv_data")
            reply += buffer.raw[:n]
            if len(reply) > 4096:
                break
        if reply[0] != _USUAL_PROBE_STATUS or len(reply) < 13:
            return 0
        return (int.from_bytes(reply[11:13], "little") & 0xFF0) >> 4

    def _ready(self) -> int:
        line = self._line()
        if self.probe_status is None:
            self.probe()
        return line

    # ---- master data ----------------------------------------------------------

    @staticmethod
    def _master(type: TypeSpec) -> RecordType:
        t = find(type)
        if t.kind != "master":
            raise BadInputError("%s is not a master-data type" % t.name)
        return t

    def _header(self, name: str, operation: str) -> _native.CmdHeader:
        header = _native.CmdHeader()
        text = encode("%s,%s" % (name, operation), "the type name")
        if _native.library().StrToBinCmd(text, len(text), ctypes.byref(header), 8, b",") != 8:
            raise BadInputError("the library does not know the command %r" % text.decode(errors="replace"))
        return header

    @staticmethod
    def _check_key(t: RecordType, key: Any) -> None:
        # A key beyond the key width would be stored under another key.
        if t.key_width and not (isinstance(key, int) and 0 <= key <= t.largest_key):
            raise BadInputError("%r is not a %s key (0 to %d)" % (key, t.name, t.largest_key))

    def push(self, type: TypeSpec, records: Iterable[Record], *, delimiter: str = ",") -> int:
        """Writes records of a master-data type: dicts of field values by name,
        or text lines (fields joined by ``delimiter``). Every record is checked
        and converted before anything is sent. Returns the number written."""
        t = self._master(type)
        binary = []
        for record in records:
            if isinstance(record, str):
                text = record.split(delimiter, 1)[0].strip()
                self._check_key(t, int(text) if text.isdigit() else text)
                binary.append(line_to_record(t, record, delimiter))
            else:
                if t.key is not None:
                    self._check_key(t, record.get(t.key.name))
                binary.append(line_to_record(t, to_line(t, record, DICT_DELIMITER), DICT_DELIMITER))
        line = self._ready()
        header = self._header(t.name, "WRITE")
        size = len(binary[0]) if binary else 0
        per_request = max(1, _REQUEST_BYTES // (size + _PACKET_OVERHEAD)) if size else 1
        lib = _native.library()
        for first in range(0, len(binary), per_request):
            chunk = b"".join(binary[first:first + per_request])
            count = min(per_request, len(binary) - first)
            result = self._run(None, lambda: lib.ProcBinStream(ctypes.byref(header), chunk, len(chunk), count,
                                                                self._bin_out, _BIN_OUT, self._text_out, _TEXT_OUT,
                                                                line, b","))
            if result < 0:
                raise_for(result, "ProcBinStream",
                          "writing %s records %d to %d" % (t.name, first + 1, first + count))
        return len(binary)

    def _range(self, t: RecordType, first: Optional[int], last: Optional[int]):
        first = 0 if first is None else int(first)
        last = t.largest_key if last is None else int(last)
        if not 0 <= first <= last <= t.largest_key:
            raise BadInputError("%s keys run from 0 to %d; %d to %d is not a range of them"
                                % (t.name, t.largest_key, first, last))
        return first, last

    def _read_range(self, t: RecordType, first: int, last: int, delimiter: str,
                    sink: Callable[[bytes, int], None]) -> None:
        line = self._ready()
        header = self._header(t.name, "READ GE")
        text = encode(str(first) + delimiter + str(last))
        d = encode(delimiter, "the delimiter")
        lib = _native.library()
        result = self._run(sink, lambda: lib.ProcStrStream(ctypes.byref(header), text, len(text), self._bin_out,
                                                            _BIN_OUT, self._text_out, _TEXT_OUT, line, 0, b"\n", d))
        # The scale's "nothing at or after this key" ends a range.
        if result < 0 and result != SCALE_ERROR:
            raise_for(result, "ProcStrStream", "reading %s records" % t.name)

    def pull_lines(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None, *,
                   delimiter: str = ",") -> List[str]:
        """The records with keys first to last (default: all) as the text lines
        the library prints, without their line ends."""
        t = self._master(type)
        first, last = self._range(t, first, last)
        lines: List[str] = []
        self._read_range(t, first, last, delimiter,
                         lambda text, value: lines.extend(_lines(decode(text))) if value > 0 else None)
        return lines

    def pull(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None) -> List[dict]:
        """The records with keys first to last (default: all), each a dict of
        field values by name (see scalelink.to_fields)."""
        t = self._master(type)
        return [from_line(t, line, DICT_DELIMITER) for line in
                self.pull_lines(t, first, last, delimiter=DICT_DELIMITER)]

    def delete(self, type: TypeSpec, first: int, last: int) -> int:
        """Deletes exactly the records with keys first to last; returns how
        many there were. (A scale's own ranged delete takes the next record
        after a missing key even past the range, so each key is deleted by
        itself.)"""
        t = self._master(type)
        first, last = self._range(t, first, last)
        keys: List[int] = []
        self._read_range(t, first, last, ",", lambda text, value: keys.append(self._reply_key(t)) if value > 0
                         else None)
        if t.key_width == 0:
            keys = [0]
        line = self.handle
        header = self._header(t.name, "DELETE")
        lib = _native.library()
        for k in keys:
            removed = []
            text = encode(str(k) + "," + str(k))
            result = self._run(lambda reply, value: removed.append(self._reply_key(t)) if value > 0 else None,
                               lambda: lib.ProcStrStream(ctypes.byref(header), text, len(text), self._bin_out,
                                                         _BIN_OUT, self._text_out, _TEXT_OUT, line, 0, b"\n", b","))
            if result < 0:
                raise_for(result, "ProcStrStream", "deleting %s key %d" % (t.name, k))
            if t.key_width and removed != [k]:
                raise ScaleError("deleting %s key %d: the scale removed another record" % (t.name, k), result,
                                 "ProcStrStream")
        return len(keys)

    def _reply_key(self, t: RecordType) -> int:
        """The key of the record in the reply buffer."""
        return int.from_bytes(self._bin_out.raw[:t.key_width], "little")

    def delete_all(self, type: TypeSpec) -> None:
        """Empties the type's table on the scale."""
        t = self._master(type)
        line = self._ready()
        header = self._header(t.name, "DELETE ALL")
        text = encode("%s,DELETE ALL,0,0,0,0" % t.name)
        lib = _native.library()
        result = self._run(None, lambda: lib.ProcStrStream(ctypes.byref(header), text, len(text), self._bin_out,
                                                            _BIN_OUT, self._text_out, _TEXT_OUT, line, 0, b"\n",
                                                            b","))
        if result < 0:
            raise_for(result, "ProcStrStream", "deleting every %s record" % t.name)

    # ---- reports --------------------------------------------------------------

    def _report(self, name: str, first: int, last: int, selector: int, delimiter: str) -> tuple:
        if not 0 <= first <= last <= 0x7FFFFFFF:
            raise BadInputError("record numbers run from 0 to 2147483647; %d to %d is not a range" % (first, last))
        command_name = catalogue.command_name(name)
        if command_name is None or find(command_name).kind != "report":
            raise BadInputError("%r is not a report name" % name)
        header = self._header(command_name, "READ GE")
        t = find(command_name)
        line = self._ready()
        lines: List[str] = []
        params = encode(delimiter.join([str(first), str(last), "0", str(int(selector))]))
        d = encode(delimiter, "the delimiter")
        lib = _native.library()
        report = encode(command_name, "the report name")
        result = self._run(lambda text, value: lines.extend(_lines(decode(text))),
                           lambda: lib.ProcStrStream_Report(ctypes.byref(header), report, params, len(params),
                                                            self._bin_out, _BIN_OUT, self._text_out, _TEXT_OUT,
                                                            line, 0, b"\n", d))
        # A report index past its last record may end on the scale's error reply.
        if result < 0 and result != SCALE_ERROR:
            raise_for(result, "ProcStrStream_Report", "reading the %s" % command_name)
        return t, lines

    def report_lines(self, name: str, first: int = 1, last: int = 100, *, selector: int = 0,
                     delimiter: str = ",") -> List[str]:
        """A sales report over record numbers first to last as the text lines
        the library prints (report prefix first), without their line ends."""
        return self._report(name, first, last, selector, delimiter)[1]

    def report(self, name: str, first: int = 1, last: int = 100, *, selector: int = 0) -> List[dict]:
        """A sales report over record numbers first to last, one dict per report
        line. Each record number up to last costs an exchange per report index."""
        t, lines = self._report(name, first, last, selector, DICT_DELIMITER)
        return [from_line(t, line, DICT_DELIMITER) for line in lines]

    # ---- batch files ----------------------------------------------------------

    def load(self, path: Union[str, os.PathLike], mode: Optional[int] = None) -> List[str]:
        """Runs a text batch file. The file mode is taken from its first line
        unless given: a section header ("[KQ_STAND_FIRE,PLU,READ GE,...]") 4,
        "D:A" 3, else 0 (every line a PLU line). Returns the record lines that
        a reading section delivers."""
        with open(path, "rb") as f:
            first_line = f.readline().strip()
        if mode is None:
            mode = 4 if first_line.startswith(b"[") else 3 if first_line.upper() == b"D:A" else 0
        operation = b""
        if mode == 4:
            fields = first_line.split(b",")
            operation = fields[2].strip().upper() if len(fields) > 2 else b""
        line = self._ready()
        delivered: List[str] = []

        def sink(text: bytes, value: int) -> None:
            # The loader also hands over its section header line, "[...]".
            if value > 0 and text and not text.startswith(b"["):
                delivered.extend(_lines(decode(text)))

        lib = _native.library()
        result = self._run(sink, lambda: lib.LoadTxtFile(os.fsencode(path), line, self.scale_type or 0, mode))
        # Reading, deleting and report sections over a range end on the scale's
        # error reply when nothing is left.
        ranged = operation not in (b"", b"WRITE", b"DELETE ALL")
        if result < 0 and not (result == SCALE_ERROR and ranged):
            raise_for(result, "LoadTxtFile", "loading %s" % os.fspath(path))
        return delivered

    def load_packets(self, path: Union[str, os.PathLike]) -> None:
        """Sends a binary packet file, one exchange per packet. The library does
        not report refused packets of such a file."""
        line = self._ready()
        if not os.path.isfile(path):
            raise BadInputError("no packet file %s" % os.fspath(path))
        result = self._run(None, lambda: _native.library().LoadBinFile(os.fsencode(path), line, 6, 0))
        if result < 0:
            raise_for(result, "LoadBinFile", "loading %s" % os.fspath(path))
