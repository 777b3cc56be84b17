"""The record catalogue: every record type with its fields, as the library
describes them (scalelink_type_at, scalelink_field_at), read once per
process."""

from __future__ import annotations

import threading
from dataclasses import dataclass
from typing import Dict, Optional, Tuple, Union

from . import _native
from .errors import BadInputError

#: Type kinds and field kinds by the library's numbers.
KINDS = ("master", "report", "memory")
FIELD_KINDS = ("integer", "decimal", "text", "flag", "code", "date", "time", "other")


@dataclass(frozen=True)
class Field:
    """One field of a record type.

    ``column`` is its place in the text form of a master record (the line
    push takes and pull gives; -1: not in it), ``printed`` its place in a
    report line (-1: none). ``min`` and ``max`` bound the value as written in
    text (decimal fields: in units of 10**-decimals); ``max_chars`` is what a
    text holds in characters (a code in digits; 0 for other kinds);
    ``choices`` the names an "other" field takes.
    """

    name: str
    kind: str
    column: int
    printed: int
    min: int
    max: int
    decimals: int = 0
    max_chars: int = 0
    choices: Tuple[str, ...] = ()


@dataclass(frozen=True, eq=False)
class RecordType:
    """A record type: code, name as the library spells it, kind ("master",
    "report" or "memory"), bytes of one record (reports: of a reply), fields
    in record order, the width of the key the scale finds records by (bytes
    at the start of a record; 0 for a type of one record), the columns of its
    text form and the records one push request carries."""

    code: int
    name: str
    kind: str
    record_size: int
    fields: Tuple[Field, ...]
    key_width: int
    columns: int
    records_per_request: int

    def field(self, name: str) -> Optional[Field]:
        for f in self.fields:
            if f.name == name:
                return f
        return None

    @property
    def key(self) -> Optional[Field]:
        """The field that holds the key, in column 0 of the text form; None for
        a type without key, or whose key no field holds (the keyboard
        configuration sets its own)."""
        if self.key_width == 0:
            return None
        return next((f for f in self.fields if f.column == 0), None)

    @property
    def largest_key(self) -> int:
        """The largest key of the type's key width (0 without a key)."""
        return min((1 << (8 * self.key_width)) - 1, 0xFFFFFFFF)


_lock = threading.Lock()
_types: Optional[Tuple[RecordType, ...]] = None
_by_code: Dict[int, RecordType] = {}
_found: Dict[object, RecordType] = {}


def _text(value: Optional[bytes]) -> str:
    return value.decode("utf-8") if value else ""


def _read() -> Tuple[RecordType, ...]:
    lib = _native.library()
    out = []
    for index in range(lib.scalelink_type_count()):
        t = lib.scalelink_type_at(index).contents
        fields = []
        for i in range(t.field_count):
            f = lib.scalelink_field_at(t.code, i).contents
            choices = tuple(_text(f.choices).split("|")) if f.choices else ()
            fields.append(Field(_text(f.name), FIELD_KINDS[f.kind], f.column, f.printed, f.min, f.max, f.decimals,
                                f.max_chars, choices))
        out.append(RecordType(t.code, _text(t.name), KINDS[t.kind], t.record_size, tuple(fields), t.key_width,
                              t.columns, t.records_per_request))
    return tuple(out)


def types() -> Tuple[RecordType, ...]:
    """Every record type of the catalogue, in type code order."""
    global _types
    if _types is None:
        with _lock:
            if _types is None:
                read = _read()
                _by_code.update((t.code, t) for t in read)
                _types = read
    return _types


def find(spec: Union[str, int, RecordType]) -> RecordType:
    """The record type named by spec: a RecordType, a type code, or a name
    (any letter case, '-', '_' or ' ' alike, or the decimal code), as the
    library finds it.

    Raises BadInputError for a type the catalogue does not have."""
    found = _found.get(spec) if isinstance(spec, (str, int)) and not isinstance(spec, bool) else None
    if found is not None:
        return found
    if isinstance(spec, RecordType):
        return spec
    types()
    t = None
    if isinstance(spec, int) and not isinstance(spec, bool):
        t = _by_code.get(spec)
    elif isinstance(spec, str) and "\0" not in spec:
        row = _native.library().scalelink_type_find(spec.encode("utf-8", "replace"))
        t = _by_code.get(row.contents.code) if row else None
    if t is None:
        raise BadInputError("unknown record type %r" % (spec,))
    _found[spec] = t
    return t
