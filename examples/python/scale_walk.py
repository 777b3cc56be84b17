#!/usr/bin/env python3
"""A walk through the scalelink package against one scale: probe, write PLUs
as dicts, read them back, delete one, read a sales report, run a batch file.

    python3 examples/python/scale_walk.py 127.0.0.1 5555

Start a simulated scale first with `scalelink sim` (it prints its port).
"""

import sys
from decimal import Decimal
from pathlib import Path

import scalelink


def main(address: str, port: int) -> int:
    try:
        with scalelink.Scale(address, port) as scale:
            print("scale type", scale.probe())

            plus = [
                {"plu_number": 1, "item_code": "2000001000017", "unit_price": Decimal("2.49"), "name1": "Apples, Fuji"},
                {"plu_number": 2, "item_code": "2000002000014", "unit_price": Decimal("1.20"), "name1": "Bananas"},
            ]
            print(scale.push("PLU", plus), "PLUs written")
            for plu in scale.pull("PLU", 1, 2):
                print(plu["plu_number"], plu["name1"], plu["unit_price"])

            print(scale.delete("PLU", 2, 2), "PLU deleted;", len(scale.pull("PLU")), "left")

            for row in scale.report("Day-Time Report")[:3]:
                print(row["period_name"], row["amount1"], row["amount2"])

            samples = Path(__file__).resolve().parents[2] / "samples"
            scale.load(samples / "tare_section.txt")
            print("tares:", scale.pull_lines("Tare"))
        return 0
    except scalelink.BadInputError as e:
        print("refused before sending:", e, file=sys.stderr)
    except scalelink.ScaleError as e:
        print("failed:", e, "(result %d)" % e.code, file=sys.stderr)
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: scale_walk.py ADDRESS PORT", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
