"""Records offline: field dicts, text lines and binary records of a type.

Every conversion and every check of a field is the library's
(scalelink_line_to_record, scalelink_record_to_line): this module only maps
field names to the columns of the text form and texts to Python values.
"""

from __future__ import annotations

import ctypes
import operator
import threading
from decimal import Decimal
from typing import Any, Dict, Mapping, Union

from . import _native
from .catalogue import RecordType, find
from .errors import BadInputError

#: Field delimiter of the lines built from and read into dicts: a control
#: character no text holds, so texts may contain commas.
DICT_DELIMITER = "\x1f"
_DICT_DELIMITER = DICT_DELIMITER.encode()

TypeSpec = Union[str, int, RecordType]

# Bytes of the buffers the library converts into: a record (the largest is
# 516 bytes) and a line (a PLU with every text full takes under 2 KiB).
_RECORD_BYTES = 4096
_LINE_BYTES = 1 << 16


class _Buffers(threading.local):
    """Each thread's conversion buffers, made once."""

    def __init__(self):
        self.record = ctypes.create_string_buffer(_RECORD_BYTES)
        self.line = ctypes.create_string_buffer(_LINE_BYTES)


_buffers = _Buffers()


def message() -> str:
    """What the library said of this thread's last refused conversion."""
    return (_native.library().scalelink_message(None) or b"").decode("utf-8", "replace")


def encode(text: str, what: str = "text") -> bytes:
    """UTF-8, the text encoding of the client interface. Bytes that a
    decoding with "surrogateescape" kept go to the library as they were, which
    refuses what is not UTF-8; other lone surrogates are refused here."""
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as e:
        raise BadInputError("%s cannot be written in UTF-8: %s" % (what, e.reason)) from None


def delimiter_bytes(delimiter: str) -> bytes:
    """A field delimiter as the library takes it: not empty, no line break
    and no zero byte."""
    if not isinstance(delimiter, str) or not delimiter or any(c in delimiter for c in "\r\n\0"):
        raise BadInputError("the delimiter %r is not one: give one or more characters other than line breaks"
                            % (delimiter,))
    return encode(delimiter, "the delimiter")


def _flag(text: str) -> Any:
    number = int(text)
    return bool(number) if number in (0, 1) else number


try:
    _call = operator.call  # Python 3.11
except AttributeError:  # pragma: no cover - older interpreters
    def _call(function, value):
        return function(value)

_FLAGS = {"0": False, "1": True}
#: Value of a text, by field kind; a text the kind does not read fails.
_VALUE_OF = {"integer": int, "decimal": Decimal, "flag": _FLAGS.__getitem__}
#: The same for a field by itself, where a text that is no number stays text.
_SLOW_VALUE_OF = {"integer": int, "decimal": Decimal, "flag": _flag}
#: The classes of a flag's value that its line writes at once.
_WHOLE = frozenset((int, bool))


def _number_text(text: str) -> str:
    # "2.490" and "2.49" are the same price: trailing zeros of a fraction go.
    if "." in text and text[-1] == "0":
        text = text.rstrip("0").rstrip(".")
    return text


def _decimal_text(value: Decimal) -> str:
    return _number_text(format(value, "f")) if value.is_finite() else str(value)


def _float_text(value: float) -> str:
    return _decimal_text(Decimal(repr(value))) if value - value == 0 else repr(value)


class _Layout:
    """A master type's text form: its fields by column and how each column's
    text becomes a value, precomputed once per type."""

    def __init__(self, t: RecordType):
        self.type = t
        self.code = t.code
        self.columns = t.columns
        in_line = sorted((f for f in t.fields if 0 <= f.column < t.columns), key=lambda f: f.column)
        self.column_of = {f.name: f.column for f in in_line}
        self.not_in_line = frozenset(f.name for f in t.fields if f.name not in self.column_of)
        self.blank = [""] * t.columns
        if t.key_width and t.key is None and t.columns:
            # A key that no field holds (the record sets its own): the line
            # still names a key, which the record does not take.
            self.blank[0] = "0"
        self.names = tuple(f.name for f in in_line)
        self.count = len(self.names)
        columns = tuple(f.column for f in in_line)
        # Every column a field of its own: the line is the fields in order.
        self.whole = columns == tuple(range(t.columns)) and len(columns) >= 2
        self.get_values = operator.itemgetter(*self.names) if self.whole else None
        self.pick = None if self.whole else (lambda parts, c=columns: [parts[i] for i in c])
        self.value_of = tuple(_VALUE_OF.get(f.kind, str) for f in in_line)
        # The line of a dict of every field, at DICT_DELIMITER: a flag (an int
        # or bool) as a number, any other value as str() writes it.
        self.pattern = DICT_DELIMITER.join("%d" if f.kind == "flag" else "%s" for f in in_line)
        flags = tuple(f.name for f in in_line if f.kind == "flag")
        texts = tuple(f.name for f in in_line if f.kind not in _VALUE_OF)
        # itemgetter of one name gives no tuple: the name twice does.
        self.flags_of = operator.itemgetter(*(flags * 2 if len(flags) == 1 else flags)) if flags else None
        self.texts_of = operator.itemgetter(*(texts * 2 if len(texts) == 1 else texts)) if texts else None
        self.numeric = frozenset(f.name for f in in_line if f.kind in _VALUE_OF)
        self.slow = [(f.name, f.column, _SLOW_VALUE_OF.get(f.kind)) for f in in_line]
        lib = _native.library()
        self.line_to_record = lib.scalelink_line_to_record
        self.record_to_line = lib.scalelink_record_to_line

    # ---- text line to values ------------------------------------------------

    def values(self, line: str, delimiter: str) -> dict:
        parts = line.split(delimiter)
        if len(parts) != self.columns:
            if len(parts) > self.columns:
                raise BadInputError("%d fields, but a %s line has %d" % (len(parts), self.type.name, self.columns))
            parts.extend([""] * (self.columns - len(parts)))
        try:
            return dict(zip(self.names, map(_call, self.value_of, parts if self.pick is None else self.pick(parts))))
        except (ValueError, ArithmeticError, KeyError):
            pass
        # An empty or unusual text: each field by itself, kept as text where it
        # is no number.
        out = {}
        for name, column, convert in self.slow:
            text = parts[column]
            try:
                out[name] = convert(text) if convert else text
            except (ValueError, ArithmeticError):
                out[name] = text
        return out

    # ---- values to a text line ----------------------------------------------

    def line(self, fields: Mapping[str, Any], delimiter: str) -> str:
        """The line of a dict of fields. A dict of every field goes at once,
        each value as str() writes it ("2.490" and "True" where careful()
        writes "2.49" and "1"): where the library refuses such a line, the
        caller tries careful() before it gives up."""
        if self.whole and delimiter is DICT_DELIMITER:
            try:
                if (len(fields) == self.count and (self.flags_of is None or _WHOLE.issuperset(
                        map(type, self.flags_of(fields)))) and (self.texts_of is None or None not in
                                                                 self.texts_of(fields))):
                    line = self.pattern % self.get_values(fields)
                    if line.count(delimiter) == self.columns - 1 and "\n" not in line and "\r" not in line:
                        return line
            except Exception:
                pass  # each field by itself says what is wrong
        return self.careful(fields, delimiter)

    def careful(self, fields: Mapping[str, Any], delimiter: str) -> str:
        """The line of a dict of fields, each value by itself: the shortest
        text of a number, None left out, and what no field takes refused."""
        slots = self.blank.copy()
        column_of = self.column_of
        try:
            items = fields.items()
        except AttributeError:
            raise BadInputError("a %s record is a dict of fields or a text line, not %s"
                                % (self.type.name, _what(fields))) from None
        for name, value in items:
            column = column_of.get(name)
            if column is None:
                if name in self.not_in_line:
                    continue  # a field the record sets itself
                raise BadInputError("%s has no field %r" % (self.type.name, name))
            if value is None:
                continue
            cls = value.__class__
            if cls is str:
                if delimiter in value or "\n" in value or "\r" in value:
                    _checked_text(name, value, delimiter)
                slots[column] = value
            elif cls is int:
                slots[column] = str(value)
            elif name in self.numeric:
                slots[column] = _number_of(value)
            else:
                slots[column] = _checked_text(name, str(value), delimiter)
        return delimiter.join(slots)


def _what(value: Any) -> str:
    name = type(value).__name__
    return ("an %s" if name[:1] in "aeiou" else "a %s") % name


def _number_of(value: Any) -> str:
    """The shortest text of a number for a number field; the library judges
    what is no number."""
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, int):
        return str(int(value))
    if isinstance(value, Decimal):
        return _decimal_text(value)
    if isinstance(value, float):
        return _float_text(value)
    try:
        return str(operator.index(value))
    except TypeError:
        return str(value)


def _checked_text(name: str, text: str, delimiter: str) -> str:
    if delimiter in text or "\n" in text or "\r" in text:
        raise BadInputError("field %s: %r holds %s" % (name, text, "the delimiter" if delimiter in text
                            else "a line break (write line breaks as <br>)"))
    return text


_layouts: Dict[object, _Layout] = {}
_layouts_lock = threading.Lock()


def layout(spec: TypeSpec) -> _Layout:
    """The text form of a master type, made once per type."""
    t = find(spec)
    if t.kind != "master":
        raise BadInputError("the %s is %s, not a master-data type" % (
            t.name, "a sales report" if t.kind == "report" else "the scale's memory"))
    with _layouts_lock:
        made = _layouts.get(t.code)
        if made is None:
            made = _layouts[t.code] = _Layout(t)
    if isinstance(spec, (str, int, RecordType)):
        _layouts[spec] = made
    return made


def _encoded_line(lay: _Layout, line: str, delimiter: str) -> bytes:
    try:
        return line.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        parts = line.split(delimiter)
        for name, column, _ in lay.slow:
            if column < len(parts):
                encode(parts[column], "field %s: %a" % (name, parts[column]))
        raise BadInputError("the %s line cannot be written in UTF-8" % lay.type.name) from None


# ---- the public conversions ---------------------------------------------------


def to_line(type: TypeSpec, fields: Mapping[str, Any], delimiter: str = ",") -> str:
    """The text line of a dict of field values, each at its column.

    Fields left out are written empty (the library stores 0 or an empty text);
    fields the record sets itself are ignored. Raises BadInputError for an
    unknown field name or a text that holds the delimiter or a line break; the
    library checks the values when the line is converted or pushed."""
    delimiter_bytes(delimiter)
    return layout(type).line(fields, delimiter)


def from_line(type: TypeSpec, line: str, delimiter: str = ",") -> dict:
    """The fields of a text line by name, as Python values: int for integers,
    Decimal for decimals, bool for flags of 0 or 1, str otherwise (also for a
    number field left empty)."""
    delimiter_bytes(delimiter)
    if line.endswith("\n"):
        line = line[:-2] if line.endswith("\r\n") else line[:-1]
    return layout(type).values(line, delimiter)


def _line_to_record(lay: _Layout, data: bytes, delimiter: bytes) -> bytes:
    buffer = _buffers.record
    n = lay.line_to_record(lay.code, data, len(data), delimiter, buffer, _RECORD_BYTES)
    if n < 0:
        raise BadInputError(message(), n, "scalelink_line_to_record")
    return buffer[:n]


def _record_to_line(lay: _Layout, record: Any, delimiter: bytes) -> str:
    if record.__class__ is not bytes:
        try:
            record = bytes(record)
        except TypeError:
            raise BadInputError("a %s record is bytes, not %s" % (lay.type.name, _what(record))) from None
    buffer = _buffers.line
    n = lay.record_to_line(lay.code, record, len(record), delimiter, buffer, _LINE_BYTES)
    if n < 0:
        raise BadInputError(message(), n, "scalelink_record_to_line")
    return buffer[:n].decode("utf-8", "replace")


def _layout_of(spec: TypeSpec) -> _Layout:
    try:
        return _layouts[spec]
    except (KeyError, TypeError):
        return layout(spec)


def line_to_record(type: TypeSpec, line: str, delimiter: str = ",") -> bytes:
    """The binary record of a text line, checked and converted by the
    library. Raises BadInputError with the library's message ("field
    unit_price: \"abc\" is not a number")."""
    lay = _layout_of(type)
    return _line_to_record(lay, _encoded_line(lay, line, delimiter), delimiter_bytes(delimiter))


def record_to_line(type: TypeSpec, record: bytes, delimiter: str = ",") -> str:
    """The text line of a binary record (no line end): the form push takes,
    so the line converts back to the same record."""
    return _record_to_line(_layout_of(type), record, delimiter_bytes(delimiter))


def to_record(type: TypeSpec, fields: Union[Mapping[str, Any], str]) -> bytes:
    """The binary record of a type from a dict of field values (or a text
    line with "," between fields), as the library builds it. Offline."""
    try:
        lay = _layouts[type]
    except (KeyError, TypeError):
        lay = layout(type)
    if fields.__class__ is str:
        return line_to_record(lay.type, fields)
    line = lay.line(fields, DICT_DELIMITER)
    try:
        data = line.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        data = _encoded_line(lay, line, DICT_DELIMITER)
    buffer = _buffers.record
    n = lay.line_to_record(lay.code, data, len(data), _DICT_DELIMITER, buffer, _RECORD_BYTES)
    if n >= 0:
        return buffer[:n]
    careful = lay.careful(fields, DICT_DELIMITER)
    if careful == line:
        raise BadInputError(message(), n, "scalelink_line_to_record")
    return _line_to_record(lay, _encoded_line(lay, careful, DICT_DELIMITER), _DICT_DELIMITER)


def to_fields(type: TypeSpec, record: bytes) -> dict:
    """The fields of a binary record by name, as from_line gives them.
    Offline."""
    try:
        lay = _layouts[type]
    except (KeyError, TypeError):
        lay = layout(type)
    return lay.values(_record_to_line(lay, record, _DICT_DELIMITER), DICT_DELIMITER)
