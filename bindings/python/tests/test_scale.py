"""The package against simulated scales: a real exchange over loopback."""

import os
import subprocess
import sys
from decimal import Decimal

import pytest

import scalelink
from scalelink import catalogue
from conftest import PROGRAM, free_port

needs_catalogue = pytest.mark.skipif(
    not catalogue.PATH.exists(), reason="python/scalelink/catalogue.json is not in this tree: dict layer not tested")

ROOT_SAMPLES = catalogue.PATH.parents[3] / "samples"


def master_types():
    if not catalogue.PATH.exists():
        return []
    return [t for t in catalogue.types() if t.kind == "master"]


# Fields whose text form does not read back as written, left out of the
# round trips: what the catalogue's ranges do not say.
NOT_ROUND_TRIP = {
    ("PLU", "scaled_value"): "read with four decimals, printed with three",
    ("PLU", "code1"): "codes 3 and 6 read back as 0",
    ("PLU", "code2"): "codes 3 and 6 read back as 0",
    ("PLU", "code3"): "codes 3 and 6 read back as 0",
    ("PLU Label", "code1"): "codes 5 to 7 read back as 0",
    ("PLU Label", "code2"): "codes 5 to 7 read back as 0",
    ("PLU Label", "code3"): "codes 5 to 7 read back as 0",
    ("Head and Foot", "flag"): "11 sets it, and it prints as 1",
}


def sample_value(t, f, seed):
    """A value of field f that its range allows; seed picks among min, max and
    values between."""
    if f is t.key or (t.name, f.name) in NOT_ROUND_TRIP:
        return None  # keys are chosen by the test
    if f.kind in ("integer", "decimal"):
        # Between the ends, a value of each field's own, so that two fields
        # read or printed in each other's place show.
        span = f.max - f.min
        n = [f.min, f.max, f.min + span // (3 + f.text_in), f.max - span // (5 + f.text_out)][seed % 4]
        return Decimal(n).scaleb(-f.decimals) if f.kind == "decimal" else n
    if f.kind == "flag":
        return bool(seed % 2)
    if f.kind == "text":
        text = ["Äpfel, grün", "苹果 富士", "x" * max(f.max_chars, 1), "a<br>b"][seed % 4]
        text = text[:f.max_chars] if f.max_chars else text
        if t.name == "Extra Text":
            # Its text is a row of segments, printed as four.
            text = "<p font=1>%s<p font=1><p font=1><p font=1>" % text[:f.max_chars - 4]
        return text
    if f.kind == "code":
        digits = "2000001000017"
        return digits[:f.max_chars] if f.max_chars else digits
    return None  # dates, times and others are left to their defaults


def sample_records(t, keys):
    out = []
    for seed, key in enumerate(keys):
        record = {t.key.name: key} if key is not None else {}
        for f in t.fields:
            if f.text_in >= 0 and f is not t.key:
                value = sample_value(t, f, seed)
                if value is not None:
                    record[f.name] = value
        out.append(record)
    return out


def test_probe_reports_the_scale_type(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.probe() == 7
        assert scale.probe_status == 102


@needs_catalogue
@pytest.mark.parametrize("type_name", [t.name for t in master_types() if t.code != 802])
def test_push_dicts_and_pull_them_back_equal(sim, type_name):
    t = catalogue.find(type_name)
    # Keys at both ends of the key width; a type without key holds one record.
    keys = [1, 2, min(t.largest_key, t.key.max)] if t.key is not None else [None]
    records = sample_records(t, keys)
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.push(type_name, records) == len(records)
        pulled = scale.pull(type_name)
    assert [{k: p[k] for k in r} for r, p in zip(records, pulled)] == records
    assert len(pulled) == len(records)


@needs_catalogue
def test_lines_records_and_ranges(sim):
    with open(ROOT_SAMPLES / "plu.txt", encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f if line.strip()]
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.push("plu", lines) == len(lines)
        keys = [int(line.split(",")[0]) for line in lines]
        pulled = scale.pull_lines("PLU")
        assert [int(p.split(",")[0]) for p in pulled] == sorted(keys)
        # Text lines and dicts are two forms of the same records.
        assert [scalelink.from_line("PLU", p) for p in pulled] == scale.pull("PLU")
        by_key = {int(p.split(",")[0]): p for p in pulled}
        for line in lines:
            offline = scalelink.to_fields("PLU", scalelink.to_record("PLU", line))
            assert offline == scalelink.from_line("PLU", by_key[int(line.split(",")[0])])

        key = catalogue.find("PLU").key.name
        assert [r[key] for r in scale.pull("PLU", 2, 5)] == [2, 3, 4, 5]
        # Exactly the keys asked, also where keys are missing inside the range
        # (a scale's ranged delete would take the next record instead).
        assert scale.delete("PLU", 3, 3) == 1
        assert scale.delete("PLU", 2, 5) == 3
        assert [r[key] for r in scale.pull("PLU")] == [1, 6]
        assert scale.delete("PLU", 2, 5) == 0
        scale.delete_all("PLU")
        assert scale.pull("PLU") == []


@needs_catalogue
def test_report_rows_are_the_programs_lines(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        rows = scale.report("day-time report")
        lines = scale.report_lines("Day-Time Report")
    csv = subprocess.run([PROGRAM, "report", "Day-Time Report", "--format", "text", "--line", sim.line],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    assert lines == csv and len(rows) == len(csv) > 0
    t = catalogue.find("Day-Time Report")
    for row, line in zip(rows, csv):
        assert row == scalelink.from_line(t, line)


@needs_catalogue
def test_batch_files(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.load(ROOT_SAMPLES / "tare_section.txt") == []
        assert scale.pull_lines("Tare") == ["1,250", "2,500", "3,-20"]
        delivered = scale.load(ROOT_SAMPLES / "report_section.txt")
        assert delivered and delivered == scale.report_lines("Day-Time Report", 1, 1)


@needs_catalogue
def test_refused_records_raise_and_send_nothing(sim, start_sim, silent_scale):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        good = sample_records(catalogue.find("PLU"), [5])[0]
        price = next(f for f in catalogue.find("PLU").fields if f.kind == "decimal" and f.text_in >= 0)
        with pytest.raises(scalelink.BadInputError) as e:
            scale.push("PLU", [good, dict(good, **{price.name: Decimal(price.max + 1).scaleb(-price.decimals)})])
        assert e.value.code == -1
        assert scale.pull("PLU") == []  # the good record was not sent either

    refusing = start_sim("--fault", "error-marker")
    with scalelink.Scale("127.0.0.1", refusing.port) as scale:
        with pytest.raises(scalelink.ScaleRefusedError) as e:
            scale.push("PLU", [good])
        assert e.value.code == -2 and e.value.function == "ProcBinStream"

    with scalelink.Scale("127.0.0.1", silent_scale.port) as scale:
        assert scale.probe() == 0  # status 6: no second probe, type unchanged
        with pytest.raises(scalelink.NoReplyError) as e:
            scale.push("PLU", [good])
        assert e.value.code == -100


def test_a_closed_port_does_not_open():
    with pytest.raises(scalelink.ConnectionFailedError) as e:
        scalelink.Scale("127.0.0.1", free_port()).open()
    assert e.value.code == 0 and e.value.function == "setup_line"
    assert isinstance(e.value, scalelink.ScaleError)


@needs_catalogue
def test_progress_can_stop_or_fail_a_ranged_command(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        scale.push("Tare", ["%d,%d" % (k, k) for k in range(1, 21)])
        seen = []

        def stop_at_three(exchanges):
            seen.append(exchanges)
            if exchanges == 3:
                scale.stop()

        scale.on_progress = stop_at_three
        with pytest.raises(scalelink.NoReplyError):
            scale.pull("Tare")
        assert seen == [1, 2, 3]

        def fail(exchanges):
            raise KeyboardInterrupt

        scale.on_progress = fail
        with pytest.raises(KeyboardInterrupt):
            scale.pull("Tare")
        scale.on_progress = None
        assert len(scale.pull("Tare")) == 20


@needs_catalogue
def test_the_example_walks_through(sim):
    example = catalogue.PATH.parents[3] / "examples" / "python" / "scale_walk.py"
    result = subprocess.run([sys.executable, str(example), "127.0.0.1", str(sim.port)], capture_output=True,
                            text=True, env=dict(os.environ, PYTHONPATH=str(catalogue.PATH.parents[1])))
    assert result.returncode == 0, result.stderr
    assert "scale type 7" in result.stdout and "2 PLUs written" in result.stdout
    assert "1 Apples, Fuji 2.49" in result.stdout and "1 PLU deleted; 1 left" in result.stdout
    assert "tares: ['1,250', '2,500', '3,-20']" in result.stdout
