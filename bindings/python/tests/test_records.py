"""Records offline: dicts, text lines and binary records."""

from decimal import Decimal

import pytest

import scalelink
from scalelink import catalogue
from test_scale import master_types, needs_catalogue, sample_records

pytestmark = needs_catalogue


@pytest.mark.parametrize("type_name", [t.name for t in master_types() if t.code != 802])
def test_dicts_survive_the_record(type_name):
    t = catalogue.find(type_name)
    keys = [min(t.largest_key, t.key.max)] * 4 if t.key is not None else [None]
    for fields in sample_records(t, keys):
        record = scalelink.to_record(type_name, fields)
        assert len(record) in t.record_size
        back = scalelink.to_fields(type_name, record)
        assert {k: back[k] for k in fields} == fields
        assert scalelink.to_record(type_name, back) == record


def first(t, kind):
    return next(f for f in t.fields if f.kind == kind and f.text_in >= 0 and f is not t.key)


def bad_values():
    if not catalogue.PATH.exists():
        return []
    plu = catalogue.find("PLU")
    integer, decimal, text = first(plu, "integer"), first(plu, "decimal"), first(plu, "text")
    step = Decimal(1).scaleb(-decimal.decimals)
    return [
        ("unknown field", {"no_such_field": 1}),
        ("key above its range", {plu.key.name: plu.key.max + 1}),
        ("key below its range", {plu.key.name: plu.key.min - 1}),
        ("integer that is not one", {integer.name: "12a"}),
        ("float for an integer", {integer.name: 1.5}),
        ("decimal above its range", {decimal.name: Decimal(decimal.max).scaleb(-decimal.decimals) + step}),
        ("decimal with a digit too many", {decimal.name: step / 10}),
        ("decimal that is not a number", {decimal.name: "twelve"}),
        ("text longer than the record holds", {text.name: "x" * (text.max_chars + 1)}),
        ("text with a line break", {text.name: "two\nlines"}),
        ("text outside the code page", {text.name: "\udcff"}),
    ]


@pytest.mark.parametrize("what,fields", bad_values(), ids=[b[0] for b in bad_values()])
def test_values_that_do_not_fit_are_refused(what, fields):
    with pytest.raises(scalelink.BadInputError) as e:
        scalelink.to_record("PLU", fields)
    assert e.value.code == -1


def test_types_are_found_by_any_spelling():
    plu = catalogue.find("PLU")
    assert catalogue.find("plu") is plu and catalogue.find(plu.code) is plu and catalogue.find(str(plu.code)) is plu
    extra = catalogue.find("Extra Text")
    assert catalogue.find("extra-text") is extra and catalogue.find("EXTRA_TEXT") is extra
    with pytest.raises(scalelink.BadInputError):
        catalogue.find("Fruit")


def test_a_line_reads_back_as_the_library_prints_it():
    line = scalelink.record_to_line("Tare", scalelink.line_to_record("Tare", "12;250", ";"), ";")
    assert line == "12;250\r\n"
    with pytest.raises(scalelink.BadInputError):
        scalelink.record_to_line("Tare", b"\0" * (min(catalogue.find("Tare").record_size) - 1))
