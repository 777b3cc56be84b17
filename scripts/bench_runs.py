#!/usr/bin/env python3
"""Prints the converter ratios of several benchmark runs side by side.

Each argument is a JSON file of one run of the converter benchmarks
(scalelink_bench --benchmark_out, as scripts/bench.sh writes build-bench/
single.json). For every converter direction and baseline it prints the ratio
(baseline time / library time, medians of each run's repetitions) in each run
and the median over the runs, marking a median below its floor. On a shared
host one run's figure of a cheap converter moves by a third with the load;
the median over runs is the figure to compare with the floor.
"""
import statistics
import sys

from bench_table import LEAN_FLOOR, NAIVE_FLOOR, load, ns

PLU_ROWS = [
    ("PLU text to record", "BM_StrToBinPlu", "BM_StrToBinPlu_Baseline", "BM_StrToBinPlu_Lean"),
    ("PLU record to text", "BM_BinToStrPlu", "BM_BinToStrPlu_Baseline", "BM_BinToStrPlu_Lean"),
    ("Check-out report", "BM_CheckOutA_Library", "BM_CheckOutA_Baseline", "BM_CheckOutA_Lean"),
    ("Hourly report", "BM_Hourly_Library", "BM_Hourly_Baseline", "BM_Hourly_Lean"),
]


def ratio(runs, library, baseline):
    a, b = runs.get(library), runs.get(baseline)
    if not a or not b or "error" in a or "error" in b:
        return None
    return ns(b) / ns(a)


def main():
    runs = [load([path])[1] for path in sys.argv[1:]]
    if not runs:
        sys.exit("usage: bench_runs.py RUN.json...")
    rows = list(PLU_ROWS)
    names = sorted({k.split("/")[1] for k in runs[0] if k.startswith("StrToBin/")})
    for n in names:
        rows.append((n + " text to record", "StrToBin/" + n, "StrToBin_Baseline/" + n, "StrToBin_Lean/" + n))
        rows.append((n + " record to text", "BinToStr/" + n, "BinToStr_Baseline/" + n, "BinToStr_Lean/" + n))
    runs_heading = " | ".join("run %d" % (i + 1) for i in range(len(runs)))
    print("| Direction | straightforward: %s | median | lean: %s | median |" % (runs_heading, runs_heading))
    print("|---|" + "---|" * (2 * len(runs) + 2))
    for label, library, naive, lean in rows:
        cells = []
        for baseline, floor in ((naive, NAIVE_FLOOR), (lean, LEAN_FLOOR)):
            values = [ratio(r, library, baseline) for r in runs]
            cells += ["%.2f" % v if v is not None else "-" for v in values]
            known = [v for v in values if v is not None]
            if known:
                m = statistics.median(known)
                cells.append("%.2f x%s" % (m, "" if m >= floor else " (below)"))
            else:
                cells.append("-")
        print("| %s | %s |" % (label, " | ".join(cells)))


if __name__ == "__main__":
    main()
