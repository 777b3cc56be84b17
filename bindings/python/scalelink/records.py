"""Records offline: field dicts, text lines and binary records of a type."""

from __future__ import annotations

import codecs
import ctypes
import locale
import re
import sys
from decimal import Decimal, InvalidOperation
from typing import Any, Mapping, Union

from . import _native
from .catalogue import Field, RecordType, find
from .errors import BadInputError

#: Field delimiter of the lines built from and read into dicts: a control
#: character no text holds, so texts may contain commas.
DICT_DELIMITER = "\x1f"

TypeSpec = Union[str, int, RecordType]


def text_encoding() -> str:
    """The encoding of texts crossing the library's interface: the ANSI code
    page on Windows, else the locale's character set (the C locale counts as
    UTF-8, as in the library)."""
    if sys.platform == "win32":
        return "mbcs"
    name = codecs.lookup(locale.getpreferredencoding(False)).name
    return "utf-8" if name == "ascii" else name


def encode(text: str, what: str = "text") -> bytes:
    try:
        return text.encode(text_encoding())
    except UnicodeEncodeError as e:
        raise BadInputError("%s cannot be written in %s: %s" % (what, text_encoding(), e)) from None


def decode(data: bytes) -> str:
    return data.decode(text_encoding(), errors="replace")


def _utf16_units(text: str) -> int:
    """The UTF-16 units a text takes in its record: a line-break marker "<br>"
    takes one, as does a segment marker of the extra text ("<p font=N>")."""
    text = re.sub(r"<p font=\d+>", "\x1a", text.replace("<br>", "\n"))
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def _field_text(t: RecordType, f: Field, value: Any, delimiter: str) -> str:
    """The text of one field value, checked against the field's kind and range."""
    where = "%s field %s" % (t.name, f.name)

    def in_range(number: int, shown: Any) -> None:
        if not f.min <= number <= f.max:
            raise BadInputError("%s: %s is out of its range" % (where, shown))

    if f.kind in ("integer", "flag"):
        if isinstance(value, str):
            try:
                value = int(value.strip())
            except ValueError:
                raise BadInputError("%s: %r is not a whole number" % (where, value)) from None
        if not isinstance(value, int):
            raise BadInputError("%s: %r is not a whole number" % (where, value))
        in_range(int(value), value)
        return str(int(value))
    if f.kind == "decimal":
        try:
            number = Decimal(str(value).strip())
        except InvalidOperation:
            raise BadInputError("%s: %r is not a number" % (where, value)) from None
        if not number.is_finite():
            raise BadInputError("%s: %r is not a number" % (where, value))
        scaled = number.scaleb(f.decimals)
        if scaled != scaled.to_integral_value():
            raise BadInputError("%s: %s has more than %d decimals" % (where, value, f.decimals))
        in_range(int(scaled), value)
        return format(number, ".%df" % f.decimals)
    text = str(value)
    if delimiter in text or "\r" in text or "\n" in text:
        raise BadInputError("%s: the text holds the delimiter or a line break (write line breaks as <br>)" % where)
    if f.kind == "text" and f.max_chars and _utf16_units(text) > f.max_chars:
        raise BadInputError("%s: %r is longer than the %d characters the record holds" % (where, text, f.max_chars))
    if f.kind == "code":
        if text and not text.isdigit():
            raise BadInputError("%s: %r is not a row of digits" % (where, text))
        if f.max_chars and len(text) > f.max_chars:
            raise BadInputError("%s: %r has more than %d digits" % (where, text, f.max_chars))
    return text


def to_line(type: TypeSpec, fields: Mapping[str, Any], delimiter: str = ",") -> str:
    """The text line the library reads for a dict of field values.

    Fields left out are written empty (the library stores 0 or an empty text);
    fields the library prints but does not read are ignored. Raises
    BadInputError for an unknown field name or a value that does not fit."""
    t = find(type)
    slots = [""] * (1 + max((f.text_in for f in t.fields), default=-1))
    for name, value in fields.items():
        f = t.field(name)
        if f is None:
            raise BadInputError("%s has no field %r" % (t.name, name))
        if f.text_in >= 0 and value is not None:
            slots[f.text_in] = _field_text(t, f, value, delimiter)
    return delimiter.join(slots)


def _value(f: Field, text: str) -> Any:
    try:
        if f.kind == "integer":
            return int(text)
        if f.kind == "flag":
            number = int(text)
            return bool(number) if number in (0, 1) else number
        if f.kind == "decimal":
            return Decimal(text)
    except (ValueError, InvalidOperation):
        pass
    return text


def from_line(type: TypeSpec, line: str, delimiter: str = ",") -> dict:
    """The fields of a line the library printed, by name, as Python values:
    int for integers, Decimal for decimals, bool for flags, str otherwise."""
    t = find(type)
    if line.endswith("\n"):
        line = line[:-2] if line.endswith("\r\n") else line[:-1]
    parts = line.split(delimiter)
    out = {}
    for f in sorted((f for f in t.fields if f.text_out >= 0), key=lambda f: f.text_out):
        out[f.name] = _value(f, parts[f.text_out] if f.text_out < len(parts) else "")
    return out


def _converter(t: RecordType, direction: str):
    return getattr(_native.library(), direction + t.converter)


def line_to_record(type: TypeSpec, line: str, delimiter: str = ",") -> bytes:
    """The binary record the library builds from a text line."""
    t = find(type)
    data = encode(line, "the %s line" % t.name)
    size = max(t.record_size)
    out = ctypes.create_string_buffer(size)
    n = _converter(t, "StrToBin")(data, len(data), out, size, encode(delimiter, "the delimiter"))
    if n <= 0:
        raise BadInputError("StrToBin%s refused the line %r" % (t.converter, line), n, "StrToBin" + t.converter)
    return out.raw[:n]


def record_to_line(type: TypeSpec, record: bytes, delimiter: str = ",", flag: int = 0) -> str:
    """The text line the library prints for a binary record (with its line end)."""
    t = find(type)
    record = bytes(record)
    if t.kind == "report":
        # A report converter reads the whole reply of its layout (byte 0: 0 for
        # layout A), whatever length it is given.
        needed = t.record_size[0] if record[:1] in (b"", b"\0") else t.record_size[1]
        if len(record) < needed:
            raise BadInputError("a %s reply is %d bytes, not %d" % (t.name, needed, len(record)))
    size = 1 << 16
    out = ctypes.create_string_buffer(size)
    name = "BinToStr" + t.converter
    n = _converter(t, "BinToStr")(record, len(record), out, size, encode(delimiter, "the delimiter"), flag)
    if n < 0:
        raise BadInputError("%s refused a record of %d bytes" % (name, len(record)), n, name)
    return decode(out.raw[:n])


def to_record(type: TypeSpec, fields: Union[Mapping[str, Any], str]) -> bytes:
    """The binary record of a type, from a dict of field values (or a text
    line with "," between fields), as the library builds it. Offline."""
    if isinstance(fields, str):
        return line_to_record(type, fields)
    return line_to_record(type, to_line(type, fields, DICT_DELIMITER), DICT_DELIMITER)


def to_fields(type: TypeSpec, record: bytes) -> dict:
    """The fields of a binary record by name, as the library reads it. Offline."""
    return from_line(type, record_to_line(type, record, DICT_DELIMITER), DICT_DELIMITER)


