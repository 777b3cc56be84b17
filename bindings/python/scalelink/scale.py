"""A session with one scale and the commands that run on it."""

from __future__ import annotations

import ctypes
import itertools
import logging
import os
import queue
import threading
import weakref
from collections.abc import Mapping
from decimal import Decimal
from typing import Any, Callable, Iterable, Iterator, List, Optional, Tuple, Union

from . import _native
from .catalogue import RecordType, find
from .errors import (BAD_INPUT, FAILED, BadInputError, CancelledError, ConnectionFailedError, ScaleError,
                     error_for)
from .records import (DICT_DELIMITER, TypeSpec, _DICT_DELIMITER, _encoded_line, _line_to_record, delimiter_bytes,
                      layout, message)

Record = Union[Mapping, str]

_LARGEST_NUMBER = 0xFFFFFFFF

# ---- callbacks ------------------------------------------------------------------
#
# The library calls these on the calling thread, inside the call; the
# context is the token of the Scale (no reference to it is kept, so a Scale
# that is dropped is collected and its session freed).

_scales: "weakref.WeakValueDictionary[int, Scale]" = weakref.WeakValueDictionary()
_tokens = itertools.count(1)


def _failed(scale: "Scale", error: BaseException) -> int:
    if scale._callback_error is None:
        scale._callback_error = error
    return 1  # stops the call


@_native.PROGRESS_FN
def _progress(context, done, total):
    scale = _scales.get(context or 0)
    if scale is None or scale.on_progress is None:
        return 0
    try:
        scale.on_progress(done, total)
    except BaseException as e:  # raised again when the call returns
        return _failed(scale, e)
    return 0


@_native.RECORD_FN
def _record(context, line, length, record, size):
    scale = _scales.get(context or 0)
    if scale is None or scale._sink is None:
        return 1
    try:
        scale._sink(line, length, record, size)
    except BaseException as e:
        return _failed(scale, e)
    return 0


@_native.REPORT_FN
def _report_line(context, line):
    scale = _scales.get(context or 0)
    if scale is None or scale._sink is None:
        return 1
    try:
        scale._sink(line.contents)
    except BaseException as e:
        return _failed(scale, e)
    return 0


@_native.TRACE_SINK
def _trace_line(context, line, length):
    scale = _scales.get(context or 0)
    if scale is not None and scale._trace is not None:
        try:
            scale._trace((line or b"")[:length].decode("utf-8", "replace").rstrip("\r\n"))
        except BaseException as e:
            if scale._callback_error is None:
                scale._callback_error = e


def _free_session(lib, session: int) -> None:
    lib.scalelink_session_free(session)


def _lines_of(text: str) -> str:
    # One record per line: a line end at the end of a text record is dropped.
    if text.endswith("\n"):
        text = text[:-2] if text.endswith("\r\n") else text[:-1]
    return text


def _number(value: Any, what: str, largest: int = _LARGEST_NUMBER) -> int:
    """A whole number argument: an int, or a text of digits as a CSV reader
    gives it ("0012"), as every numeric field of a record takes it."""
    if isinstance(value, str):
        digits = value.strip()
        if digits.isascii() and digits.isdigit():
            value = int(digits)
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= largest:
        raise BadInputError("%s is a whole number from 0 to %d, not %r" % (what, largest, value))
    return value


class _Turn:
    """One call on a Scale at a time; a callback that calls its own Scale
    again is refused rather than left to wait for itself."""

    __slots__ = ("scale",)

    def __init__(self, scale: "Scale"):
        self.scale = scale

    def __enter__(self):
        scale = self.scale
        me = threading.get_ident()
        if scale._owner == me:
            raise ScaleError("a callback of this Scale called it again; the call in progress must end first")
        if me in scale._iterating:
            raise ScaleError("this thread iterates a pull of this Scale: finish the loop (or close the "
                             "iterator) before the next call")
        scale._lock.acquire()
        scale._owner = me
        scale._callback_error = None
        return scale

    def __exit__(self, *exc):
        scale = self.scale
        scale._sink = None
        scale._owner = None
        scale._lock.release()


_NOT_GIVEN = object()
_DEFAULT_TIMEOUT = 5000
#: The logger that ``trace=True`` sends the packet trace to.
TRACE_LOGGER = "scalelink.trace"


class _Stopped(Exception):
    """The consumer of an iterated pull went away."""


class Scale:
    """A session with one scale, opened by ``with``::

        with scalelink.Scale("127.0.0.1", 5555) as scale:
            scale.push("PLU", [{"plu_number": 1, "name1": "Apples", "unit_price": "2.49"}])
            print(scale.pull("PLU", 1, 1))

    Calls on one Scale from several threads take turns; different Scales
    run side by side. A Scale that is dropped without close() closes when it
    is collected. Every failure raises a ScaleError.
    """

    def __init__(self, address: str, port: int = 5555, *, timeout: Optional[int] = None,
                 trace: Union[None, bool, logging.Logger, Callable[[str], None]] = None, handle: Any = _NOT_GIVEN):
        if handle is not _NOT_GIVEN:
            raise TypeError("Scale() takes no handle: each Scale has a session of its own, so two Scales never "
                            "share a line")
        self.address = address
        self.port = port
        #: Reply status byte of the last probe (102 for the usual scale).
        self.probe_status: Optional[int] = None
        #: Scale type that the last probe reported.
        self.scale_type: Optional[int] = None
        #: Called as on_progress(done, total) during push, pull, delete and
        #: report: records (report lines) so far and the total when known,
        #: else 0. An exception it raises stops the call and is raised by it.
        self.on_progress: Optional[Callable[[int, int], None]] = None
        self._lock = threading.Lock()
        self._owner: Optional[int] = None
        self._sink: Optional[Callable[..., None]] = None
        self._callback_error: Optional[BaseException] = None
        self._trace: Optional[Callable[[str], None]] = None
        self._trace_given: Any = None
        self._timeouts = (_DEFAULT_TIMEOUT, _DEFAULT_TIMEOUT, _DEFAULT_TIMEOUT)
        self._iterating: set = set()
        self._halts = 0  # stop() and close() so far: they end an iterated pull that waits for its loop
        self._open = False
        self._probed = False
        lib = _native.library()
        session = lib.scalelink_session_new()
        if not session:
            raise MemoryError("no memory for a scalelink session")
        self._session = session
        self._token = next(_tokens)
        _scales[self._token] = self
        self._closer = weakref.finalize(self, _free_session, lib, session)
        self._progress_set = False
        if timeout is not None:
            self.set_timeouts(timeout, timeout, timeout)
        if trace is not None and trace is not False:
            self.trace = trace

    def __repr__(self) -> str:
        return "<scalelink.Scale %s:%s %s>" % (self.address, self.port, "open" if self._open else "closed")

    # ---- results ----------------------------------------------------------------

    def _message(self) -> str:
        return (_native.library().scalelink_message(self._session) or b"").decode("utf-8", "replace")

    def _check(self, result: int, function: str) -> int:
        if self._callback_error is not None:
            error, self._callback_error = self._callback_error, None
            raise error
        if result < 0:
            raise error_for(result, function, self._message())
        return result

    # ---- the line ---------------------------------------------------------------

    def open(self) -> "Scale":
        """Connects to the scale (nothing when open). Raises
        ConnectionFailedError, or BadInputError for an address that is no
        IPv4 address or a port outside 1 to 65535."""
        with _Turn(self):
            if self._open:
                return self
            if isinstance(self.port, bool) or not isinstance(self.port, int) or not isinstance(self.address, str):
                raise BadInputError("give an IPv4 address and a port from 1 to 65535, not %r and %r"
                                    % (self.address, self.port))
            address = self.address.encode("utf-8", "replace")
            if b"\0" in address:
                raise BadInputError("%r is not an IPv4 address" % self.address)
            result = _native.library().scalelink_open(self._session, address, self.port)
            if result == FAILED:
                raise ConnectionFailedError(self._message(), result, "scalelink_open")
            self._check(result, "scalelink_open")
            self._open = True
            self._probed = False
        return self

    def close(self) -> None:
        """Closes the line, ending a call in progress on another thread (it
        raises CancelledError); harmless when it is not open. The Scale may
        open again."""
        if self._owner == threading.get_ident():
            # The library would wait for the very call this callback is in.
            raise ScaleError("a callback of this Scale cannot close it; stop() ends the call")
        self._halts += 1
        _native.library().scalelink_close(self._session)
        self._open = False
        self._probed = False

    def __enter__(self) -> "Scale":
        return self.open()

    def __exit__(self, *exc) -> None:
        self.close()

    def stop(self) -> None:
        """Ends the call in progress after its current exchange (from another
        thread or a progress callback), or the next call when none runs; that
        call raises CancelledError."""
        self._halts += 1
        _native.library().scalelink_cancel(self._session)

    def _forget_stop(self) -> None:
        """Clears a stop() that came after the call it was meant for had
        ended: the library clears it as each call ends, and this call sets
        nothing new. While this thread iterates a pull, that pull (still in
        the library) takes the stop."""
        if threading.get_ident() in self._iterating:
            return
        with _Turn(self):
            _native.library().scalelink_set_progress(self._session, _progress if self._progress_set
                                                     else _native.PROGRESS_FN(), self._token)

    def set_timeouts(self, receive_ms: int = 5000, send_ms: int = 5000, connect_ms: int = 5000) -> None:
        """Time-outs of the line and of every later open, 1 to 600000 ms each
        (``Scale(..., timeout=ms)`` sets all three). A reply that does not come
        within receive_ms raises NoReplyError."""
        values = tuple(_number(v, "a time-out in ms", 0x7FFFFFFF) for v in (receive_ms, send_ms, connect_ms))
        with _Turn(self):
            self._check(_native.library().scalelink_set_timeouts(self._session, *values), "scalelink_set_timeouts")
            self._timeouts = values

    @property
    def timeouts(self) -> Tuple[int, int, int]:
        """The time-outs in force: (receive_ms, send_ms, connect_ms)."""
        return self._timeouts

    @property
    def trace(self) -> Union[None, logging.Logger, Callable[[str], None]]:
        """Where the packet trace goes: None (the default) traces nothing; a
        callable is called with each line (without line end), so
        ``scale.trace = print`` shows it; a logging.Logger, or True for the
        logger "scalelink.trace", gets each line at DEBUG level."""
        return self._trace_given

    @trace.setter
    def trace(self, sink: Union[None, bool, logging.Logger, Callable[[str], None]]) -> None:
        given = sink
        if sink is True:
            given = sink = logging.getLogger(TRACE_LOGGER)
        elif sink is False:
            given = sink = None
        if isinstance(sink, logging.Logger):
            sink = sink.debug
        if sink is not None and not callable(sink):
            raise BadInputError("the trace goes to a callable that takes a line or to a logging.Logger, not %r"
                                % (sink,))
        with _Turn(self):
            self._trace, self._trace_given = sink, given
            lib = _native.library()
            self._check(lib.scalelink_set_trace(self._session, _trace_line if sink else _native.TRACE_SINK(),
                                                self._token), "scalelink_set_trace")

    # ---- probe ------------------------------------------------------------------

    def probe(self) -> int:
        """Asks the scale for its type (every reply checked: a peer that is no
        scale fails) and returns it; ``probe_status`` keeps the reply's status
        byte. The first command on a line probes when this was not called."""
        with _Turn(self):
            self._probe()
        return self.scale_type

    def _probe(self) -> None:
        scale_type, status = ctypes.c_int(0), ctypes.c_int(0)
        self._check(_native.library().scalelink_probe(self._session, ctypes.byref(scale_type),
                                                      ctypes.byref(status)), "scalelink_probe")
        self.scale_type, self.probe_status = scale_type.value, status.value
        self._probed = True

    def _ready(self) -> None:
        """Before a command, in its turn: the probe a line needs first, and the
        progress callback (set only while wanted: each call costs)."""
        wanted = self.on_progress is not None
        if wanted != self._progress_set:
            _native.library().scalelink_set_progress(self._session, _progress if wanted else _native.PROGRESS_FN(),
                                                     self._token)
            self._progress_set = wanted
        if not self._probed and self._open:
            self._probe()

    # ---- master data --------------------------------------------------------------

    def push(self, type: TypeSpec, records: Iterable[Record], *, delimiter: str = ",") -> int:
        """Writes records of a master-data type: dicts of field values by name,
        or text lines (fields at their columns, joined by ``delimiter``: the
        form pull_lines gives). The library checks every record before
        anything is sent and puts as many in a request as it holds. Returns
        the number the scale acknowledged."""
        lay = layout(type)
        d = delimiter_bytes(delimiter)
        records = records if isinstance(records, (list, tuple)) else list(records)
        try:
            # Dicts, the usual case, at once; anything else record by record.
            lines = list(map(lay.line, records, itertools.repeat(DICT_DELIMITER, len(records))))
            is_text = [False] * len(lines)
        except BadInputError:
            lines, is_text = self._lines(lay, records)
        texts = sum(is_text)
        if texts and texts < len(lines):
            return self._push_mixed(lay, lines, is_text, delimiter, d)
        if texts:
            return self._push_text(lay, lines, delimiter, d)
        try:
            return self._push_text(lay, lines, DICT_DELIMITER, _DICT_DELIMITER)
        except BadInputError:
            # Refused before anything was sent: a dict whose every value is
            # written by itself may pass ("2.490" as "2.49").
            careful = [lay.careful(r, DICT_DELIMITER) for r in records]
            if careful == lines:
                raise
        return self._push_text(lay, careful, DICT_DELIMITER, _DICT_DELIMITER)

    def _push_text(self, lay, lines: List[str], delimiter: str, d: bytes) -> int:
        try:
            data = "\n".join(lines).encode("utf-8", "surrogateescape")
        except UnicodeEncodeError:
            for number, line in enumerate(lines, 1):
                try:
                    _encoded_line(lay, line, delimiter)
                except BadInputError as e:
                    raise BadInputError("%s record %d: %s" % (lay.type.name, number, e)) from None
            raise
        lib = _native.library()
        written = ctypes.c_uint64(0)
        with _Turn(self):
            if not self._probed and self._open:
                # The library checks every line before it sends one; a line
                # that fails is not worth the probe either.
                for number, line in enumerate(data.split(b"\n"), 1):
                    if lib.scalelink_check_line(lay.code, line, len(line), d, 0) != 0:
                        raise BadInputError("line %d: %s" % (number, message()), BAD_INPUT, "scalelink_check_line")
            self._ready()
            result = lib.scalelink_push(self._session, lay.code, data, len(data), d, 0, ctypes.byref(written))
            self._check(result, "scalelink_push")
        return written.value

    @staticmethod
    def _lines(lay, records) -> Tuple[List[str], List[bool]]:
        lines: List[str] = []
        is_text: List[bool] = []
        for number, record in enumerate(records, 1):
            try:
                if isinstance(record, Mapping):
                    lines.append(lay.careful(record, DICT_DELIMITER))
                    is_text.append(False)
                elif isinstance(record, str):
                    text = _lines_of(record)
                    if not text.strip():
                        raise BadInputError("it is empty")
                    if "\n" in text or "\r" in text:
                        raise BadInputError("it holds a line break (one record is one line; write line breaks "
                                            "in texts as <br>)")
                    lines.append(text)
                    is_text.append(True)
                else:
                    raise BadInputError("it is %s, not a dict of fields or a text line" % _what(record))
            except BadInputError as e:
                raise BadInputError("%s record %d: %s" % (lay.type.name, number, e)) from None
        return lines, is_text

    def _push_mixed(self, lay, lines: List[str], is_text: List[bool], delimiter: str, d: bytes) -> int:
        # Dicts and text lines have delimiters of their own: each record is
        # converted (and checked) by itself, and all are sent as records.
        records = []
        for number, (line, text) in enumerate(zip(lines, is_text), 1):
            own, own_bytes = (delimiter, d) if text else (DICT_DELIMITER, _DICT_DELIMITER)
            try:
                records.append(_line_to_record(lay, _encoded_line(lay, line, own), own_bytes))
            except BadInputError as e:
                raise BadInputError("%s record %d: %s" % (lay.type.name, number, e), e.code, e.function) from None
        return self._push_records(lay, records)

    def push_records(self, type: TypeSpec, records: Iterable[bytes]) -> int:
        """Writes binary records of a master-data type (each of the type's
        record_size bytes, as to_record gives them), as many to a request as
        it holds. Returns the number the scale acknowledged."""
        lay = layout(type)
        out = []
        for number, record in enumerate(records, 1):
            try:
                data = bytes(record) if not isinstance(record, bytes) else record
            except TypeError:
                raise BadInputError("%s record %d is %s, not bytes" % (lay.type.name, number, _what(record))) from None
            if len(data) != lay.type.record_size:
                raise BadInputError("%s record %d has %d bytes, not %d" % (lay.type.name, number, len(data),
                                                                         lay.type.record_size))
            out.append(data)
        return self._push_records(lay, out)

    def _push_records(self, lay, records: List[bytes]) -> int:
        data = b"".join(records)
        written = ctypes.c_uint64(0)
        with _Turn(self):
            self._ready()
            result = _native.library().scalelink_push_records(self._session, lay.code, data, len(records),
                                                              ctypes.byref(written))
            self._check(result, "scalelink_push_records")
        return written.value

    def _range(self, t: RecordType, first: Optional[int], last: Optional[int]) -> Tuple[int, int]:
        first = 0 if first is None else _number(first, "a first key")
        last = (t.largest_key if t.key_width else 0) if last is None else _number(last, "a last key")
        if first > last:
            raise BadInputError("the first key %d is above the last %d" % (first, last))
        return first, last

    def _pull(self, type: TypeSpec, first: Optional[int], last: Optional[int], delimiter: bytes,
              sink: Callable[..., None]) -> None:
        lay = layout(type)
        first, last = self._range(lay.type, first, last)
        with _Turn(self):
            self._ready()
            self._sink = sink
            result = _native.library().scalelink_pull(self._session, lay.code, first, last, delimiter, _record,
                                                      self._token, None)
            self._check(result, "scalelink_pull")

    def pull_lines(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None, *,
                   delimiter: str = ",") -> List[str]:
        """The records with keys first to last (default: all) as text lines in
        the form push takes (no line ends): pushed back, they store the same
        records."""
        lines: List[str] = []
        add = lines.append
        string_at = ctypes.string_at
        self._pull(type, first, last, delimiter_bytes(delimiter),
                   lambda line, length, record, size: add(string_at(line, length).decode("utf-8", "replace")))
        return lines

    def pull(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None) -> List[dict]:
        """The records with keys first to last (default: all), each a dict of
        field values by name (as scalelink.to_fields gives them)."""
        lay = layout(type)
        values = lay.values
        return [values(line, DICT_DELIMITER) for line in self.pull_lines(type, first, last, delimiter=DICT_DELIMITER)]

    def pull_records(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None) -> List[bytes]:
        """The binary records with keys first to last (default: all), as the
        scale holds them."""
        records: List[bytes] = []
        add = records.append
        string_at = ctypes.string_at
        self._pull(type, first, last, _DICT_DELIMITER,
                   lambda line, length, record, size: add(string_at(record, size)))
        return records

    def iter_pull(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None, *,
                  ahead: int = 1024) -> Iterator[dict]:
        """The records of pull() one at a time, without holding them all: the
        library reads on a thread of its own while the loop takes them, at
        most ``ahead`` records before the loop (and one request's records
        in the library). Leaving the loop early stops the pull after its
        current exchange. The Scale is taken by the pull until the loop ends:
        a call on it from the loop's thread raises ScaleError."""
        lay = layout(type)
        values = lay.values
        return (values(line, DICT_DELIMITER) for line in self._iterate(lay, first, last, DICT_DELIMITER, ahead))

    def iter_pull_lines(self, type: TypeSpec, first: Optional[int] = None, last: Optional[int] = None, *,
                        delimiter: str = ",", ahead: int = 1024) -> Iterator[str]:
        """The lines of pull_lines() one at a time, as iter_pull gives
        records."""
        return self._iterate(layout(type), first, last, delimiter, ahead)

    def _iterate(self, lay, first: Optional[int], last: Optional[int], delimiter: str, ahead: int) -> Iterator[str]:
        # Checked before the loop starts: a bad argument raises at the call.
        d = delimiter_bytes(delimiter)
        self._range(lay.type, first, last)
        ahead = _number(ahead, "the records read ahead", 1 << 20) or 1
        return self._iteration(lay, first, last, d, ahead)

    def _iteration(self, lay, first, last, d: bytes, ahead: int) -> Iterator[str]:
        lines: "queue.Queue[str]" = queue.Queue(ahead)
        gone = threading.Event()      # the loop ended
        finished = threading.Event()  # the reader ended; outcome says how
        outcome: List[Optional[BaseException]] = [None]
        halts = self._halts
        string_at = ctypes.string_at

        def sink(line, length, record, size) -> None:
            # Waits for room, but never for a loop that went away or a Scale
            # that is stopped or closed meanwhile (the library's call waits
            # for this callback, and close() for the call).
            item = string_at(line, length).decode("utf-8", "replace")
            while True:
                if gone.is_set():
                    raise _Stopped
                if self._halts != halts:
                    raise CancelledError("%s:%s: cancelled while the loop took no record"
                                         % (self.address, self.port))
                try:
                    lines.put(item, timeout=0.05)
                    return
                except queue.Full:
                    pass

        def work() -> None:
            try:
                self._pull(lay.type, first, last, d, sink)
            except _Stopped:
                pass
            except BaseException as e:  # raised by the loop
                outcome[0] = e
            finally:
                finished.set()

        me = threading.get_ident()
        reader = threading.Thread(target=work, name="scalelink pull", daemon=True)
        self._iterating.add(me)
        try:
            reader.start()
            while True:
                try:
                    item = lines.get(timeout=0.05)
                except queue.Empty:
                    if finished.is_set() and lines.empty():
                        if outcome[0] is not None:
                            raise outcome[0]
                        return
                    continue
                yield item
        finally:
            gone.set()
            reader.join()
            self._iterating.discard(me)

    def delete(self, type: TypeSpec, first: int, last: int) -> int:
        """Deletes exactly the records with keys first to last, each by its own
        key; returns how many there were."""
        lay = layout(type)
        first, last = self._range(lay.type, first, last)
        deleted = ctypes.c_uint64(0)
        with _Turn(self):
            self._ready()
            self._check(_native.library().scalelink_delete(self._session, lay.code, first, last,
                                                           ctypes.byref(deleted)), "scalelink_delete")
        return deleted.value

    def delete_all(self, type: TypeSpec) -> None:
        """Empties the type's table on the scale."""
        lay = layout(type)
        with _Turn(self):
            self._ready()
            self._check(_native.library().scalelink_delete_all(self._session, lay.code), "scalelink_delete_all")

    # ---- reports ------------------------------------------------------------------

    def _report(self, name: Union[str, int], first: int, last: int, selector: int) -> Tuple[RecordType, List[str]]:
        t = find(name)
        if t.kind != "report":
            raise BadInputError("the %s is not a sales report" % t.name)
        spoken = name if isinstance(name, str) else str(t.code)
        first = _number(first, "a first record number")
        last = _number(last, "a last record number")
        selector = _number(selector, "a selector", 0x7FFFFFFF)
        lines: List[str] = []
        add = lines.append

        def sink(line) -> None:
            add("%d,%d,%d,%s" % (line.lead, line.selector, line.report_index,
                                 (line.columns or b"").decode("utf-8", "replace")))

        with _Turn(self):
            self._ready()
            self._sink = sink
            result = _native.library().scalelink_report(self._session, spoken.encode("utf-8", "replace"), first,
                                                        last, selector, _report_line, self._token, None)
            self._check(result, "scalelink_report")
        return t, lines

    def report_lines(self, name: Union[str, int], first: int = 1, last: int = 100, *,
                     selector: int = 0) -> List[str]:
        """A sales report over record numbers first to last as text lines at
        ",": the report prefix (lead, selector, report index), then the
        report's columns. Each report index ends at its first reply without a
        record."""
        return self._report(name, first, last, selector)[1]

    def report(self, name: Union[str, int], first: int = 1, last: int = 100, *, selector: int = 0) -> List[dict]:
        """A sales report over record numbers first to last, one dict per
        report line (see report_lines), field values as from_line gives them."""
        t, lines = self._report(name, first, last, selector)
        row = _report_layout(t)
        return [row(line) for line in lines]

    # ---- batch files ----------------------------------------------------------------

    def load(self, path: Union[str, os.PathLike], mode: Optional[int] = None) -> List[str]:
        """Runs a text batch file (sections, "D:A" files, plain PLU lines) and
        returns the record lines that its reading or report sections deliver.
        The library reads the file (a regular file): its mode is taken from
        its first line unless given (a section header 4, "D:A" 3, else 0)."""
        name = os.fsencode(path)
        wanted = -1 if mode is None else _number(mode, "a file mode", 4)
        lines: List[str] = []
        add = lines.append
        string_at = ctypes.string_at
        with _Turn(self):
            self._ready()
            self._sink = lambda line, length, record, size: add(string_at(line, length).decode("utf-8", "replace"))
            result = _native.library().scalelink_load(self._session, name, wanted, _record, self._token, None)
            self._check(result, "scalelink_load")
        return lines

    def load_packets(self, path: Union[str, os.PathLike]) -> None:
        """Sends a binary packet file (a regular file), one exchange per
        packet."""
        name = os.fsencode(path)
        with _Turn(self):
            self._ready()
            self._check(_native.library().scalelink_load_packets(self._session, name), "scalelink_load_packets")


def _what(value: Any) -> str:
    name = type(value).__name__
    return ("an %s" if name[:1] in "aeiou" else "a %s") % name


_report_layouts: dict = {}


def _report_layout(t: RecordType) -> Callable[[str], dict]:
    """Turns a report line into a dict by the fields' printed columns. A text
    that holds "," is taken whole where the line has one text field."""
    made = _report_layouts.get(t.code)
    if made is not None:
        return made
    fields = sorted((f for f in t.fields if f.printed >= 0), key=lambda f: f.printed)
    columns = 1 + max((f.printed for f in fields), default=-1)
    texts = [f.printed for f in fields if f.kind == "text"]
    convert = {"integer": int, "decimal": Decimal}
    plan = [(f.name, f.printed, convert.get(f.kind)) for f in fields]

    def row(line: str) -> dict:
        parts = line.split(",")
        surplus = len(parts) - columns
        if surplus > 0 and len(texts) == 1:
            at = texts[0]
            parts[at:at + surplus + 1] = [",".join(parts[at:at + surplus + 1])]
        out = {}
        for name, column, conv in plan:
            text = parts[column] if column < len(parts) else ""
            try:
                out[name] = conv(text) if conv else text
            except (ValueError, ArithmeticError):
                out[name] = text
        return out

    _report_layouts[t.code] = row
    return row
