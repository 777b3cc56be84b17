"""The record catalogue: every record type with its fields, read from
catalogue.json beside this module."""

from __future__ import annotations

import json
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path
from typing import Optional, Union

from .errors import BadInputError

#: Converter export names (after StrToBin / BinToStr) and the width of the key
#: the scale finds records by (bytes at the start of a record; 0: one record
#: only), by type code.
CONVERTERS = {
    207: ("Plu", 4), 209: ("Ext", 4), 220: ("Adv", 2), 216: ("Psk", 1), 219: ("Dte", 2), 214: ("Ean", 1),
    213: ("Msg", 0), 215: ("Tare", 2), 243: ("Gnl", 1), 210: ("Group", 1), 208: ("LblFmt", 1),
    204: ("Vendor", 1), 218: ("Vat", 1), 221: ("Discount", 1), 212: ("Store", 1), 233: ("KeyConfig", 1),
    211: ("HeadFoot", 1), 802: ("BRAM", 4), 224: ("SpecOff", 2),
    282: ("PluSale_Report282", 0), 283: ("PluTotal_Report283", 0), 284: ("Discount_Report284", 0),
    285: ("Department_Report285", 0), 286: ("Depart_Time_Report286", 0), 287: ("Time_Report287", 0),
    288: ("CheckOut_Report288", 0), 290: ("Cancel_Report290", 0), 291: ("Vendor_Report291", 0),
    293: ("Day_Time_Report293", 0), 294: ("Month_Time_Report294", 0), 295: ("Year_Time_Report295", 0),
}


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
    ("master", "report" or "memory"), record size per layout, fields."""

    code: int
    name: str
    kind: str
    record_size: tuple
    fields: tuple

    @property
    def converter(self) -> str:
        """The name after StrToBin / BinToStr of the type's converter exports."""
        return CONVERTERS[self.code][0]

    @property
    def key_width(self) -> int:
        """Bytes of the key at the start of a record; 0 for a type of one record."""
        return CONVERTERS[self.code][1]

    @property
    def largest_key(self) -> int:
        return (1 << (8 * self.key_width)) - 1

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
        out.append(RecordType(t["code"], t["name"], t["kind"], tuple(t["record_size"]), fields))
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
        if (isinstance(spec, int) and t.code == spec) or (
                isinstance(spec, str) and normal_name(t.name) == normal_name(spec)):
            return t
    raise BadInputError("unknown record type %r" % (spec,))
