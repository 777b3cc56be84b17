"""The package against simulated scales: real exchanges over loopback."""

import gc
import logging
import os
import re
import subprocess
import sys
import threading
import time
from decimal import Decimal

import pytest

import scalelink
from scalelink import catalogue
from conftest import PACKAGE, PROGRAM, ROOT, SAMPLES, free_port, master_types, sample_lines


def finished(sim):
    """Every request the simulator answered: it is stopped, and its output
    read to the end."""
    sim.stop()
    sim.reader.join(10)
    return sim.requests()


def probes(requests):
    return [r for r in requests if " probe," in r]


@pytest.mark.parametrize("status", ["102", "6"])
def test_open_and_probe_make_the_programs_exchanges(start_sim, status):
    program_sim = start_sim("--scale-type", "7", "--probe-status", status)
    shown = subprocess.run([PROGRAM, "probe", program_sim.line], capture_output=True, text=True, check=True).stdout
    program = finished(program_sim)
    python_sim = start_sim("--scale-type", "7", "--probe-status", status)
    with scalelink.Scale("127.0.0.1", python_sim.port) as scale:
        scale_type = scale.probe()
        assert scale.probe_status == int(status)
        scale.pull("Tare")  # the probe is not made again
    python = finished(python_sim)
    assert len(probes(python)) == len(probes(program)) == (2 if status == "102" else 1)
    assert len(python) == len(probes(python)) + 1
    assert ("scale type %d " % scale_type) in shown and scale_type == (7 if status == "102" else 0)


@pytest.mark.parametrize("t", master_types(), ids=lambda t: t.name)
def test_a_pull_pushed_back_stores_the_same_records(sim, t):
    lines = sample_lines(t)
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.push(t.name, lines) == len(lines)
        # The records the simulator stores, as its replies carry them.
        stored = scale.pull_records(t.name)
        assert stored == [scalelink.line_to_record(t.name, line) for line in lines]
        pulled_lines, pulled_dicts = scale.pull_lines(t.name), scale.pull(t.name)
        assert pulled_lines == [scalelink.record_to_line(t.name, r) for r in stored]
        assert pulled_dicts == [scalelink.to_fields(t.name, r) for r in stored]
        for pulled in (pulled_lines, pulled_dicts):
            scale.delete_all(t.name)
            assert scale.pull_records(t.name) == []
            assert scale.push(t.name, pulled) == len(lines)
            assert scale.pull_records(t.name) == stored


def test_lines_records_and_ranges(sim):
    with open(SAMPLES / "plu.txt", encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f if line.strip()]
    keys = sorted(int(line.split(",")[0]) for line in lines)
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.push("plu", lines) == len(lines)
        pulled = scale.pull_lines("PLU")
        assert [int(p.split(",")[0]) for p in pulled] == keys
        assert [scalelink.from_line("PLU", p) for p in pulled] == scale.pull("PLU")
        by_key = {int(line.split(",")[0]): line for line in lines}
        for p in pulled:
            assert scalelink.line_to_record("PLU", p) == scalelink.line_to_record("PLU", by_key[int(p.split(",")[0])])
        assert [r["plu_number"] for r in scale.pull("PLU", 2, 5)] == [2, 3, 4, 5]
        assert len(scale.pull_records("PLU", 4)) == len([k for k in keys if k >= 4])
        # Exactly the keys asked, also where keys are missing inside the range.
        assert scale.delete("PLU", 3, 3) == 1
        assert scale.delete("PLU", 2, 5) == 3
        assert [r["plu_number"] for r in scale.pull("PLU")] == [k for k in keys if not 2 <= k <= 5]
        assert scale.delete("PLU", 2, 5) == 0
        # Dicts and lines together, and binary records.
        assert scale.push("Tare", [{"tare_number": 1, "tare_value": 5}, "2;-7"], delimiter=";") == 2
        assert scale.push_records("Tare", [scalelink.to_record("Tare", "3,9")]) == 1
        assert scale.pull_lines("Tare") == ["1,5", "2,-7", "3,9"]
        scale.delete_all("PLU")
        assert scale.pull("PLU") == []


def test_report_rows_are_the_programs_lines(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        rows = scale.report("day-time report")
        lines = scale.report_lines(293)
    text = subprocess.run([PROGRAM, "report", "Day-Time Report", "--format", "text", "--line", sim.line],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    assert lines == text and len(rows) == len(text) > 0
    for row, line in zip(rows, text):
        parts = line.split(",")
        assert row == {"lead": 1, "selector": 0, "report_index": int(parts[2]), "period_name": parts[7],
                       "amount1": Decimal(parts[8]), "amount2": Decimal(parts[9])}


def test_batch_files(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.load(SAMPLES / "tare_section.txt") == []
        assert scale.pull_lines("Tare") == ["1,250", "2,500", "3,-20"]
        delivered = scale.load(str(SAMPLES / "report_section.txt"))
        assert delivered and delivered == scale.report_lines("Day-Time Report", 1, 1)
        scale.load_packets(SAMPLES / "plu_tare.pkt")
        with pytest.raises(scalelink.ScaleError, match="not a regular file"):
            scale.load_packets(SAMPLES)


LOAD_SPECIAL_FILES = """
import os, sys, scalelink
fifo = os.path.join(sys.argv[2], "fifo")
os.mkfifo(fifo)
with scalelink.Scale("127.0.0.1", int(sys.argv[1])) as scale:
    for path in (fifo, "/dev/zero", sys.argv[2], os.path.join(sys.argv[2], "missing")):
        try:
            scale.load(path)
        except scalelink.BadInputError as e:
            print(e)
"""


def test_load_leaves_reading_the_file_to_the_library(sim, tmp_path):
    # A FIFO without a writer and an endless device: the library refuses
    # both without reading them (the package opens no file itself).
    result = subprocess.run([sys.executable, "-c", LOAD_SPECIAL_FILES, str(sim.port), str(tmp_path)],
                            capture_output=True, text=True, timeout=60, env=dict(os.environ, PYTHONPATH=str(PACKAGE)))
    assert result.returncode == 0, result.stderr
    said = result.stdout.splitlines()
    assert len(said) == 4 and all("is not a regular file that can be read" in s for s in said), said


def bad_lines():
    """tests/data/bad_lines.tsv: record type, line, message."""
    rows = []
    with open(ROOT / "tests" / "data" / "bad_lines.tsv", encoding="utf-8") as f:
        for row in f:
            if row.startswith("#") or not row.strip():
                continue
            name, line, words = row.rstrip("\n").split("\t")
            raw = re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), line.encode("utf-8"))
            rows.append((name, raw.decode("utf-8", "surrogateescape"), words))
    return rows


def test_bad_lines_are_refused_and_nothing_is_sent(sim):
    table = bad_lines()
    assert len(table) >= 10
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        scale.probe()
        for name, line, words in table:
            good = sample_lines(catalogue.find(name))[0]
            with pytest.raises(scalelink.BadInputError) as e:
                scale.push(name, [good, line])
            assert e.value.code == -3 and e.value.function == "scalelink_push"
            assert str(e.value) == "line 2: " + words, (name, line)
        scale.pull("Tare")
    # Two probes, then the pull: not a record of the bad pushes went out.
    requests = finished(sim)
    assert len(requests) == 3 and len(probes(requests)) == 2 and "Tare READ GE" in requests[2]


def test_a_bad_record_before_the_first_command_is_not_worth_a_probe(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        with pytest.raises(scalelink.BadInputError, match="line 1: field unit_price"):
            scale.push("PLU", [{"plu_number": 1, "unit_price": "abc"}])
        assert scale.push("PLU", [{"plu_number": 1, "unit_price": Decimal("2.490")}]) == 1
    requests = finished(sim)
    assert len(probes(requests)) == 2 and "PLU WRITE, 1 record" in requests[2] and len(requests) == 3


def test_failures_of_the_scale_raise(peer_scale):
    refusing = peer_scale("refuse")
    with scalelink.Scale("127.0.0.1", refusing.port) as scale:
        with pytest.raises(scalelink.ScaleRefusedError) as e:
            scale.push("Tare", ["1,2"])
        assert e.value.code == -2 and e.value.function == "scalelink_push"
        assert "127.0.0.1:%d" % refusing.port in str(e.value)

    silent = peer_scale("silent")
    with scalelink.Scale("127.0.0.1", silent.port) as scale:
        scale.set_timeouts(receive_ms=300)
        assert scale.probe() == 0 and scale.probe_status == 6
        with pytest.raises(scalelink.NoReplyError) as e:
            scale.push("Tare", ["1,2"])
        assert e.value.code == -100
        # close() from another thread ends a call that waits for its reply.
        scale.set_timeouts(receive_ms=30000)
        ended = []

        def pull():
            try:
                scale.pull("Tare")
            except scalelink.ScaleError as e:
                ended.append(e)

        waiting = threading.Thread(target=pull)
        waiting.start()
        timer = threading.Timer(0.3, scale.close)
        timer.start()
        waiting.join(10)
        timer.join()
        assert not waiting.is_alive() and isinstance(ended[0], scalelink.CancelledError), ended

    with pytest.raises(scalelink.ConnectionFailedError) as e:
        scalelink.Scale("127.0.0.1", free_port()).open()
    assert e.value.code == -1 and e.value.function == "scalelink_open"
    with pytest.raises(scalelink.ScaleError, match="not open"):
        scalelink.Scale("127.0.0.1", free_port()).pull("Tare")


# Arguments the package refuses as ScaleErrors (BadInputError is also a
# ValueError), as the library's words or its own.
BAD_CALLS = [
    ("a number for a record", lambda s: s.push("PLU", [123]), "PLU record 1: it is an int"),
    ("an empty delimiter", lambda s: s.push("PLU", ["1,0"], delimiter=""), "delimiter '' is not one"),
    ("an empty line", lambda s: s.push("Tare", ["1,2", ""]), "Tare record 2: it is empty"),
    ("two lines in one", lambda s: s.push("Tare", ["1,2\n3,4"]), "Tare record 1: it holds a line break"),
    ("a record of the wrong size", lambda s: s.push_records("Tare", [b"\0" * 7]), "has 7 bytes, not 8"),
    ("a report for a master type", lambda s: s.push("Day-Time Report", []), "not a master-data type"),
    ("an unknown type", lambda s: s.pull("Fruit"), "unknown record type 'Fruit'"),
    ("a negative key", lambda s: s.pull("PLU", -1, 5), "a first key is a whole number from 0"),
    ("a key past 32 bits", lambda s: s.delete("PLU", 0, 2 ** 32), "a last key is a whole number from 0"),
    ("a range backwards", lambda s: s.delete("PLU", 5, 4), "the first key 5 is above the last 4"),
    ("a master type for a report", lambda s: s.report("PLU"), "the PLU is not a sales report"),
    ("a report past its numbers", lambda s: s.report("Day-Time Report", 1, 10 ** 8), "record numbers are 0 to"),
    ("a file mode that is none", lambda s: s.load(SAMPLES / "tare_section.txt", 2), "file mode is 0, 1, 3 or 4"),
    ("a time-out of nothing", lambda s: s.set_timeouts(0), "time-outs are 1 to 600000 ms"),
]


@pytest.mark.parametrize("what,call,words", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments_raise_bad_input(sim, what, call, words):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        with pytest.raises(scalelink.BadInputError, match=re.escape(words)) as e:
            call(scale)
        assert isinstance(e.value, ValueError) and e.value.code == -3


def test_a_line_handle_is_no_argument():
    with pytest.raises(TypeError, match="no handle"):
        scalelink.Scale("127.0.0.1", 5555, handle=1)


def test_progress_can_stop_or_fail_a_ranged_command(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        scale.push("Tare", ["%d,%d" % (k, k) for k in range(1, 21)])
        seen = []

        def stop_at_three(done, total):
            seen.append(done)
            if done == 3:
                scale.stop()

        scale.on_progress = stop_at_three
        with pytest.raises(scalelink.CancelledError) as e:
            scale.pull("Tare")
        assert seen[-3:] == [1, 2, 3] and seen == sorted(seen) and e.value.code == -4

        def fail(done, total):
            raise KeyboardInterrupt

        scale.on_progress = fail
        with pytest.raises(KeyboardInterrupt):
            scale.pull("Tare")

        def call_again(done, total):
            scale.pull("Tare")

        scale.on_progress = call_again
        with pytest.raises(scalelink.ScaleError, match="called it again"):
            scale.delete("Tare", 1, 2)
        scale.on_progress = lambda done, total: scale.close()
        with pytest.raises(scalelink.ScaleError, match="cannot close it"):
            scale.pull("Tare")
        scale.on_progress = None
        assert len(scale.pull("Tare")) == 20


def test_two_threads_on_one_scale_take_turns(sim):
    tares = ["%d,%d" % (k, 10 * k) for k in range(1, 31)]
    plus = [{"plu_number": k, "name1": "PLU %d" % k} for k in range(1, 6)]
    failures = []
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        scale.push("Tare", tares)
        scale.push("PLU", plus)

        def work(check):
            try:
                for _ in range(15):
                    check()
            except BaseException as e:  # reported by the test
                failures.append(e)

        def tare():
            assert scale.pull_lines("Tare") == tares

        def plu():
            assert [(p["plu_number"], p["name1"]) for p in scale.pull("PLU")] == [(k, "PLU %d" % k)
                                                                                   for k in range(1, 6)]

        threads = [threading.Thread(target=work, args=(check,)) for check in (tare, plu, tare, plu)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
    assert not failures, failures[:3]


def descriptors():
    return len(os.listdir("/proc/self/fd"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="counts descriptors in /proc")
def test_a_dropped_scale_closes_its_line(sim):
    scalelink.Scale("127.0.0.1", sim.port).open()
    gc.collect()
    before = descriptors()
    for i in range(300):
        scale = scalelink.Scale("127.0.0.1", sim.port).open()
        if i % 2:
            scale.on_progress = lambda done, total, s=scale: s  # a cycle: left to the collector
        del scale
    gc.collect()
    assert descriptors() <= before + 2


def run(code, *args, **env):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=str(PACKAGE), **env))


def test_the_readme_example_prints_what_the_readme_shows(start_sim):
    readme = (PACKAGE / "README.md").read_text(encoding="utf-8")
    code = re.search(r"```python\n(.*?)```", readme, re.S).group(1)
    shown = re.search(r"prints:\n\n```\n(.*?)```", readme, re.S).group(1)
    plain = start_sim()  # as `scalelink sim` starts
    result = run(code.replace("5555", str(plain.port)))
    assert result.returncode == 0, result.stderr
    assert result.stdout == shown and result.stderr == ""


def test_the_trace_goes_only_where_it_is_asked(sim):
    walk = """
import sys, scalelink
with scalelink.Scale("127.0.0.1", int(sys.argv[1]), trace=print if sys.argv[2] == "trace" else None) as scale:
    scale.push("Tare", ["1,250"])
    print(scale.pull_lines("Tare"))
"""
    quiet = run(walk, sim.port, "quiet")
    assert quiet.stdout == "['1,250']\n" and quiet.stderr == ""
    traced = run(walk, sim.port, "trace")
    out = traced.stdout.splitlines()
    assert out[-1] == "['1,250']" and len(out) > 3 and traced.stderr == ""


def test_the_example_walks_through(sim):
    example = ROOT / "examples" / "python" / "scale_walk.py"
    result = subprocess.run([sys.executable, str(example), "127.0.0.1", str(sim.port)], capture_output=True,
                            text=True, timeout=120, env=dict(os.environ, PYTHONPATH=str(PACKAGE)))
    assert result.returncode == 0 and result.stderr == "", result.stderr
    report = subprocess.run([PROGRAM, "report", "Day-Time Report", "--format", "text", "--line", sim.line],
                            capture_output=True, text=True, check=True).stdout.splitlines()
    expected = ["scale type 7", "2 PLUs written", "1 Apples, Fuji 2.49", "2 Bananas 1.20", "1 PLU deleted; 1 left"]
    expected += [" ".join(line.split(",")[7:10]) for line in report[:3]]
    expected += ["tares: ['1,250', '2,500', '3,-20']"]
    assert result.stdout.splitlines() == expected


def test_keys_and_numbers_as_texts_of_digits(sim):
    # As a CSV reader gives them: like every numeric field of a record.
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        assert scale.push("Tare", [{"tare_number": "0003", "tare_value": "250"}, "0004,500"]) == 2
        assert scale.pull_lines("Tare", "0003", " 4 ") == ["3,250", "4,500"]
        assert [t["tare_number"] for t in scale.iter_pull("Tare", "3", "0004")] == [3, 4]
        assert scale.delete("Tare", "0004", "0004") == 1
        scale.set_timeouts("2000", "2000", "2000")
        assert scale.timeouts == (2000, 2000, 2000)
        for bad in ("1.5", "-1", "", "0x10", "١٢"):
            with pytest.raises(scalelink.BadInputError, match="a first key is a whole number"):
                scale.pull("Tare", bad, 5)


@pytest.mark.parametrize("error,code", [(scalelink.ScaleError, -1), (scalelink.ConnectionFailedError, -1),
                                        (scalelink.ScaleRefusedError, -2), (scalelink.BadInputError, -3),
                                        (scalelink.CancelledError, -4), (scalelink.NoReplyError, -100)])
def test_each_error_carries_its_code(error, code):
    assert error("what happened").code == code
    assert error("what happened", -7).code == -7


def test_a_time_out_given_to_the_scale_ends_a_silent_exchange(peer_scale):
    silent = peer_scale("silent")
    with scalelink.Scale("127.0.0.1", silent.port, timeout=300) as scale:
        assert scale.timeouts == (300, 300, 300)
        scale.probe()
        started = time.monotonic()
        with pytest.raises(scalelink.NoReplyError, match="within 300 ms") as e:
            scale.pull("Tare")
        assert e.value.code == -100 and time.monotonic() - started < 5


def test_the_trace_goes_into_logging_when_asked(sim, caplog):
    with caplog.at_level(logging.DEBUG, logger="scalelink.trace"):
        with scalelink.Scale("127.0.0.1", sim.port) as scale:
            scale.push("Tare", ["1,250"])
        assert caplog.records == []
        with scalelink.Scale("127.0.0.1", sim.port, trace=True) as scale:
            assert scale.trace is logging.getLogger("scalelink.trace")
            scale.push("Tare", ["1,250"])
            traced = len(caplog.records)
            scale.trace = None
            scale.push("Tare", ["1,250"])
    assert traced > 0 and len(caplog.records) == traced
    assert {r.name for r in caplog.records} == {"scalelink.trace"} and {r.levelno for r in caplog.records} == {10}


def test_an_iterated_pull_holds_only_what_it_reads_ahead(sim):
    tares = ["%d,%d" % (k, k) for k in range(1, 301)]
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        scale.push("Tare", tares)
        assert list(scale.iter_pull_lines("Tare")) == tares
        assert list(scale.iter_pull("Tare", 10, 20)) == scale.pull("Tare", 10, 20)

        def reads():
            return sum(" Tare READ" in line for line in sim.requests())

        before = reads()
        pulled = scale.iter_pull_lines("Tare", ahead=5)
        assert [next(pulled), next(pulled)] == tares[:2]
        time.sleep(0.5)  # the reader waits for the loop: a Tare is one read each
        assert reads() - before <= 2 + 5 + 2
        with pytest.raises(scalelink.ScaleError, match="iterates a pull"):
            scale.pull("Tare")
        for line in pulled:  # leaving the loop early stops the pull
            if line == tares[9]:
                break
        pulled.close()
        assert reads() - before <= 10 + 5 + 2
        assert scale.pull_lines("Tare", 1, 3) == tares[:3]

        # A loop that takes no more records does not hold up close() (from
        # any thread), nor stop(): its pull ends with CancelledError.
        for end in ("close", "stop"):
            left = scale.iter_pull_lines("Tare", ahead=2)
            assert next(left) == tares[0]
            time.sleep(0.2)
            ending = threading.Thread(target=getattr(scale, end), daemon=True)
            ending.start()
            ending.join(10)
            assert not ending.is_alive(), end
            with pytest.raises(scalelink.CancelledError):
                list(left)
            scale.open()
            assert scale.pull_lines("Tare", 1, 2) == tares[:2]

    failing = scalelink.Scale("127.0.0.1", sim.port).iter_pull("Tare")
    with pytest.raises(scalelink.ScaleError, match="not open"):
        next(failing)
    with pytest.raises(scalelink.BadInputError):
        scalelink.Scale("127.0.0.1", sim.port).iter_pull("Tare", 5, 4)


def test_discount_labels_decode(sim):
    with scalelink.Scale("127.0.0.1", sim.port) as scale:
        rows = scale.report("Discount Report", 1, 9999999)
    assert rows and {row["label"] for row in rows} == {"单品", "单品-打折", "单品-优惠"}
