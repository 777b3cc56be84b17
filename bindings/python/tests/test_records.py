"""Records offline: dicts, text lines and binary records, converted and
checked by the library."""

import re
from decimal import Decimal

import pytest

import scalelink
from scalelink import catalogue
from conftest import master_types, sample_lines


@pytest.mark.parametrize("t", master_types(), ids=lambda t: t.name)
def test_lines_dicts_and_records_are_one_record(t):
    for line in sample_lines(t):
        record = scalelink.line_to_record(t.name, line)
        assert len(record) == t.record_size
        # The line the library gives back converts to the same record, and
        # so does its dict, with every field the line holds.
        again = scalelink.record_to_line(t.name, record)
        assert scalelink.line_to_record(t.name, again) == record
        fields = scalelink.to_fields(t.name, record)
        assert set(fields) == {f.name for f in t.fields if 0 <= f.column < t.columns}
        assert fields == scalelink.from_line(t.name, again)
        assert scalelink.to_record(t.name, fields) == record
        assert scalelink.line_to_record(t.name, scalelink.to_line(t.name, fields, ";"), ";") == record


def test_values_take_the_forms_python_has():
    plu = scalelink.to_fields("PLU", scalelink.to_record("PLU", {
        "plu_number": 7, "item_code": "2000001000017", "unit_price": Decimal("2.490"), "price2": 3, "scaled_value": 0.25,
        "switch1": True, "switch2": 0, "name1": "Äpfel, grün", "name2": None}))
    assert plu["plu_number"] == 7 and plu["item_code"] == "2000001000017"
    assert plu["unit_price"] == Decimal("2.49") and plu["price2"] == Decimal("3.00")
    assert plu["scaled_value"] == Decimal("0.25") and isinstance(plu["scaled_value"], Decimal)
    assert plu["switch1"] is True and plu["switch2"] is False
    assert plu["name1"] == "Äpfel, grün" and plu["name2"] == ""
    # A field the record sets itself is taken and ignored; the key that no
    # field holds is the record's own.
    keyboard = scalelink.to_record("Keyboard Config", {"header": 9, "split_value": 3})
    assert scalelink.to_fields("Keyboard Config", keyboard)["split_value"] == 3
    assert keyboard[0] == 5


def test_a_dict_of_every_field_is_written_as_any_other():
    # Such a dict (as pull gives it) goes to its line at once; what that
    # way would write wrongly goes field by field.
    whole = scalelink.to_fields("PLU", scalelink.line_to_record("PLU", sample_lines(catalogue.find("PLU"))[0]))
    assert len(whole) == 24
    for changes, back in [({"name2": None}, {"name2": ""}), ({"switch1": 0, "switch2": True}, None),
                          ({"unit_price": Decimal("2.490"), "scaled_value": 1}, {"unit_price": Decimal("2.49"),
                                                                                 "scaled_value": Decimal("1.000")}),
                          ({"number1": True, "name1": 12}, {"number1": 1, "name1": "12"})]:
        record = scalelink.to_record("PLU", dict(whole, **changes))
        assert scalelink.to_fields("PLU", record) == dict(whole, **(back or changes))
    for changes, words in [({"switch1": 0.5}, "field switch1: \"0.5\" is not a whole number"),
                           ({"number1": Decimal("2.5")}, "field number1: \"2.5\" is not a whole number"),
                           ({"name1": "a\x1fb"}, "holds the delimiter"), ({"name2": "a\rb"}, "holds a line break")]:
        with pytest.raises(scalelink.BadInputError, match=re.escape(words)):
            scalelink.to_record("PLU", dict(whole, **changes))


# What the library refuses, and the words it names the field with; the
# package itself refuses only what it cannot put into a line.
BAD_DICTS = [
    ("unknown field", {"no_such_field": 1}, "PLU has no field 'no_such_field'"),
    ("key above its range", {"plu_number": 2 ** 31}, "field plu_number: \"2147483648\" is above 2147483647"),
    ("integer that is not one", {"plu_number": 1, "number1": "12a"}, "field number1: \"12a\" is not a number"),
    ("float for an integer", {"plu_number": 1, "number1": 1.5}, "field number1: \"1.5\" is not a whole number"),
    ("list for a decimal", {"plu_number": 1, "unit_price": [1]}, "field unit_price: \"[1]\" is not a number"),
    ("decimal above its range", {"plu_number": 1, "unit_price": Decimal("21474836.48")},
     "field unit_price: \"21474836.48\" is above 21474836.47"),
    ("decimal with a digit too many", {"plu_number": 1, "unit_price": Decimal("0.001")},
     "field unit_price: \"0.001\" is more than 2 decimals"),
    ("text longer than the record holds", {"plu_number": 1, "name1": "x" * 29},
     "field name1: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" is longer than 28 characters"),
    ("text with a zero byte", {"plu_number": 1, "name1": "AB\x00CD"}, "field name1: holds a zero byte"),
    ("text with a line break", {"plu_number": 1, "name1": "two\nlines"}, "field name1: 'two\\nlines' holds a line break"),
    ("text with the delimiter", {"plu_number": 1, "name1": "a\x1fb"}, "field name1: 'a\\x1fb' holds the delimiter"),
    ("text outside UTF-8", {"plu_number": 1, "name1": "\ud800"}, "field name1: '\\ud800' cannot be written in UTF-8"),
    ("bytes that are not UTF-8", {"plu_number": 1, "name1": b"\xff".decode("utf-8", "surrogateescape")},
     "bytes that are not UTF-8"),
    ("no dict", ["plu_number", 1], "a PLU record is a dict of fields or a text line, not a list"),
]


@pytest.mark.parametrize("what,fields,words", BAD_DICTS, ids=[b[0] for b in BAD_DICTS])
def test_values_that_do_not_fit_are_refused(what, fields, words):
    with pytest.raises(scalelink.BadInputError) as e:
        scalelink.to_record("PLU", fields)
    assert words in str(e.value)
    assert e.value.code == -3 and isinstance(e.value, ValueError)


def test_types_are_found_by_any_spelling():
    plu = catalogue.find("PLU")
    assert catalogue.find("plu") is plu and catalogue.find(207) is plu and catalogue.find("207") is plu
    extra = catalogue.find("Extra Text")
    assert catalogue.find("extra-text") is extra and catalogue.find("EXTRA_TEXT") is extra
    assert plu.key.name == "plu_number" and plu.largest_key == 0xFFFFFFFF and plu.records_per_request == 9
    assert catalogue.find("Keyboard Config").key is None
    for spec in ("Fruit", 999, "", "PLU\0"):
        with pytest.raises(scalelink.BadInputError):
            catalogue.find(spec)
    for spec in ("Day-Time Report", "BRAM"):
        with pytest.raises(scalelink.BadInputError, match="not a master-data type"):
            scalelink.to_record(spec, {})


def test_a_line_reads_back_as_the_push_form():
    assert scalelink.record_to_line("Tare", scalelink.line_to_record("Tare", "12;250", ";"), ";") == "12;250"
    # pull's form is push's: fields where push reads them (number2 and
    # number3 print in each other's place in the library's own line).
    line = scalelink.record_to_line("PLU", scalelink.to_record("PLU", {"plu_number": 1, "number2": 2, "number3": 3}))
    assert line.split(",")[7:9] == ["3", "2"]
    for record, words in ((b"\0" * 7, "record has 8 bytes, not 7"), ("text", "record is bytes, not a str")):
        with pytest.raises(scalelink.BadInputError, match=words):
            scalelink.record_to_line("Tare", record)
    with pytest.raises(scalelink.BadInputError, match="holds the delimiter"):
        scalelink.record_to_line("PLU", scalelink.to_record("PLU", {"plu_number": 1, "name1": "a,b"}))
    for delimiter in ("", "\n", None):
        with pytest.raises(scalelink.BadInputError, match="delimiter"):
            scalelink.line_to_record("Tare", "1,2", delimiter)
