"""The record catalogue: every record type with its fields, read from
catalogue.json beside this module."""

from __future__ import annotations

import json
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path
from typing import Optional, Union

from .errors import BadInputError

@dataclass(frozen=True)
class Field:
    """One field of a record type.

    ``text_in`` is its place in the text line the library reads (-1: not
    read), ``text_out`` its place in the line the library prints (-1: not
    printed). ``min`` and ``max`` bound the value as written in text (decimal
    fields: in units of 10**-decimals); ``max_chars`` is what a text field
    holds (0 for other kinds).
    """

    name: str
    kind: str
    text_in: int
    text_out: int
    min: int
    max: int
    decimals: int = 0
    max_chars: int = 0


@dataclass(frozen=True)
class RecordType:
    """A record type: code, name as the command vocabulary spells it, kind
    ("master", "report" or "memory"), record size per layout (reports: the
    reply in layout A and B), fields in the order of the printed line, and the
    width of the key the scale finds records by (bytes at the start of a
    record; 0 for a type of one record). ``converter`` is the name after
    StrToBin / BinToStr of the type's converter exports; ``stub`` tells that
    the second scale family's stubs (that name with _ZEMA) exist too."""

    code: int
    name: str
    kind: str
    record_size: tuple
    fields: tuple
    key_width: int = 0
    alias: Optional[str] = None
    converter: str = ""
    stub: bool = False

    @property
    def largest_key(self) -> int:
        """The largest key a text line can name: the key width's range, within
        the signed 32-bit numbers the library reads."""
        return min((1 << (8 * self.key_width)) - 1, 0x7FFFFFFF)

    def field(self, name: str) -> Optional[Field]:
        for f in self.fields:
            if f.name == name:
                return f
        return None

    @property
    def key(self) -> Optional[Field]:
        """The field that holds the key: the first of the text line (None for a
        type without key)."""
        if self.key_width == 0:
            return None
        for f in self.fields:
            if f.text_in == 0:
                return f
        return None


PATH = Path(__file__).resolve().parent / "catalogue.json"


def normal_name(name: str) -> str:
    """Names compare in any letter case, with '-', '_' and ' ' alike."""
    return " ".join(name.replace("-", " ").replace("_", " ").lower().split())


@lru_cache(maxsize=None)
def types() -> tuple:
    """Every record type of the catalogue."""
    try:
        with open(PATH, encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        raise RuntimeError("the record catalogue %s is missing from the package" % PATH) from None
    out = []
    for t in data["types"]:
        fields = tuple(Field(f["name"], f["kind"], f["text_in"], f["text_out"], f["min"], f["max"],
                             f.get("decimals", 0), f.get("max_chars", 0)) for f in t["fields"])
        out.append(RecordType(t["code"], t["name"], t["kind"], tuple(t["record_size"]), fields, t["key_width"],
                              t.get("alias"), t["export"], t["stub"]))
    return tuple(out)


def find(spec: Union[str, int, RecordType]) -> RecordType:
    """The record type named by spec: a RecordType, a type code, or a name
    (any letter case, '-', '_' or ' ' alike, or the decimal code).

    Raises BadInputError for a type the catalogue does not have."""
    if isinstance(spec, RecordType):
        return spec
    if isinstance(spec, str) and spec.strip().isdigit():
        spec = int(spec)
    for t in types():
        if isinstance(spec, int) and t.code == spec:
            return t
        if isinstance(spec, str) and normal_name(spec) in (normal_name(t.name), normal_name(t.alias or "")):
            return t
    raise BadInputError("unknown record type %r" % (spec,))


def command_name(spec: str) -> Optional[str]:
    """The name or alias, as the command vocabulary spells it, that spec names
    (any letter case, '-', '_' or ' ' alike); None when there is none."""
    wanted = normal_name(spec)
    for t in types():
        for name in (t.name, t.alias):
            if name and normal_name(name) == wanted:
                return name
    return None
