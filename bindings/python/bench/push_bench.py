#!/usr/bin/env python3
"""The Python package beside the scalelink program: the same PLU records
pushed to a simulated scale on loopback by `scalelink push` and by
Scale.push of dicts, alternating round by round, and the offline
conversions of dicts to records and back.

    python3 bindings/python/bench/push_bench.py [--records N] [--rounds R] [--build DIR]
                                                [--package DIR] [--conversions-only]

Each round starts a fresh `scalelink sim --port 0` for each side; a side's
time runs from its start to the scale's last acknowledgement: the program's
process (start, open, probe, check, send) and Python's open, probe, the dicts
made into lines, check and send. Prints each round's rates and the medians.
--package names another tree's bindings/python, whose conversions
--conversions-only measures alone (an earlier version, say).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]


def start_sim(program):
    process = subprocess.Popen([program, "sim", "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
    first = []
    reader = threading.Thread(target=lambda: first.append(process.stdout.readline()), daemon=True)
    reader.start()
    reader.join(10)
    line = first[0] if first else ""
    if "listening on 127.0.0.1:" not in line:
        process.kill()
        raise SystemExit("the simulator did not start: %r" % line)
    threading.Thread(target=process.stdout.read, daemon=True).start()
    return process, int(line.split("127.0.0.1:")[1].split()[0])


def stop_sim(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def plu_records(n):
    """n PLUs with every field the text form holds: numbers, prices, flags
    and texts as a shop's PLU file has them."""
    out = []
    for i in range(1, n + 1):
        out.append({
            "plu_number": i, "item_code": "20%011d" % i, "number1": i % 1000, "unit_price": Decimal(i % 5000) / 100,
            "setting3": i % 3, "number4": 0, "setting1": 1, "number3": i % 40, "number2": i % 30,
            "scaled_value": Decimal("0.250"), "mode": i % 4, "switch1": bool(i % 2), "switch2": False,
            "name1": "Apples %d" % i, "name2": "Fresh from the farm, class I", "price2": Decimal("1.99"),
            "setting4": 0, "setting2": 0, "code1": 1, "code2": 2, "code3": 0, "short_number": i % 65536,
            "signed_number": -i, "signed_setting": -1,
        })
    return out


def rate(n, seconds):
    return n / seconds if seconds > 0 else float("inf")


def conversion_rates(scalelink, records, seconds=1.0):
    sample = records[:1000]
    binary = [scalelink.to_record("PLU", r) for r in sample]
    out = {}
    for name, work in (("dict to record", lambda: [scalelink.to_record("PLU", r) for r in sample]),
                       ("record to dict", lambda: [scalelink.to_fields("PLU", b) for b in binary])):
        done, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            work()
            done += len(sample)
        out[name] = rate(done, time.perf_counter() - start)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=50000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--package", default=str(ROOT / "bindings" / "python"))
    parser.add_argument("--conversions-only", action="store_true")
    args = parser.parse_args()
    build = Path(args.build)
    program = os.environ.get("SCALELINK_PROGRAM", str(build / "tools" / "scalelink"))
    os.environ.setdefault("SCALELINK_LIBRARY", str(build / "libscalelink.so.1"))
    sys.path.insert(0, args.package)
    import scalelink

    records = plu_records(args.records)
    if args.conversions_only:
        for name, value in conversion_rates(scalelink, records).items():
            print("%s: %.0f PLUs/s" % (name, value))
        return
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "plu.txt"
        # The program's file holds the very same records, as Python's lines.
        path.write_text("".join(scalelink.to_line("PLU", r, ";") + "\n" for r in records), encoding="utf-8")
        rates = {"program": [], "python": []}
        for number in range(1, args.rounds + 1):
            for side in ("program", "python"):
                sim, port = start_sim(program)
                try:
                    start = time.perf_counter()
                    if side == "program":
                        subprocess.run([program, "push", "PLU", str(path), "--delimiter", ";", "-q",
                                        "--line", "n:127.0.0.1:%d" % port], check=True)
                        written = args.records
                    else:
                        with scalelink.Scale("127.0.0.1", port) as scale:
                            scale.probe()
                            written = scale.push("PLU", records)
                    seconds = time.perf_counter() - start
                finally:
                    stop_sim(sim)
                if written != args.records:
                    raise SystemExit("%s wrote %d of %d records" % (side, written, args.records))
                rates[side].append(rate(args.records, seconds))
            print("round %d: program %8.0f records/s, python %8.0f records/s, program/python %.3f"
                  % (number, rates["program"][-1], rates["python"][-1], rates["program"][-1] / rates["python"][-1]))
    ratios = [p / q for p, q in zip(rates["program"], rates["python"])]
    print("median of %d rounds of %d PLUs: program %.0f records/s, python %.0f records/s, program/python %.3f"
          % (args.rounds, args.records, statistics.median(rates["program"]), statistics.median(rates["python"]),
             statistics.median(ratios)))
    for name, value in conversion_rates(scalelink, records).items():
        print("%s: %.0f PLUs/s" % (name, value))


if __name__ == "__main__":
    main()
