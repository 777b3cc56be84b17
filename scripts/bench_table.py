#!/usr/bin/env python3
"""Prints the benchmark tables: each figure beside its same-run baseline where
it has one, the CRC of a full buffer against an exchange of the same run, and
every converter's time and heap allocations per call.

Reads the JSON files that scalelink_bench writes (--benchmark_out) and uses
the median of the repetitions when there are any. A ratio is how many times the
library's figure beats its baseline (time: baseline / library; rate: library /
baseline).
"""
import json
import sys


def load(paths):
    context, runs = {}, {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context = context or data.get("context", {})
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                runs[b["run_name"]] = {"error": b.get("error_message", "error")}
                continue
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            runs[b["run_name"]] = b
    return context, runs


def find(runs, name):
    for key, b in runs.items():
        if key == name or key.startswith(name + "/"):
            return b
    return None


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def time_text(v):
    if v >= 1e6:
        return "%.1f ms" % (v / 1e6)
    if v >= 1e4:
        return "%.1f us" % (v / 1e3)
    return "%.0f ns" % v if v >= 100 else "%.1f ns" % v


def rate_text(v):
    return "%.1fk/s" % (v / 1e3) if v < 1e6 else "%.2fM/s" % (v / 1e6)


ROWS = []


def time_row(label, lib, base, target):
    ROWS.append(("time", label, lib, base, target))


def rate_row(label, lib, base, target, times=1):
    ROWS.append(("rate", label, lib, base, target, times))


# The codecs beside iconv, the token split beside a std::string split.
for d in ("ToWide", "FromWide"):
    time_row("UTF-8 ASCII %s" % d, "BM_Codec_%s/UTF-8/Ascii" % d, "BM_Codec_%s/UTF-8/Ascii_Baseline" % d, None)
    time_row("UTF-8 mixed %s" % d, "BM_Codec_%s/UTF-8/Mixed" % d, "BM_Codec_%s/UTF-8/Mixed_Baseline" % d, None)
    time_row("GBK ASCII %s" % d, "BM_Codec_%s/GBK/Ascii" % d, "BM_Codec_%s/GBK/Ascii_Baseline" % d, None)
    time_row("GBK mixed %s" % d, "BM_Codec_%s/GBK/Mixed" % d, "BM_Codec_%s/GBK/Mixed_Baseline" % d, None)
time_row("CTokenList, 24-field PLU line", "BM_TokenList", "BM_TokenList_Baseline", None)
time_row("CalcCRC16, 4096 bytes, beside one lookup per byte", "BM_CalcCRC16/4096", "BM_Crc16_ByteTable/4096", None)
time_row("CalcCRC16, 441 bytes, beside one lookup per byte", "BM_CalcCRC16/441", "BM_Crc16_ByteTable/441", None)
time_row("Build packets, 9 PLU records", "BM_BuildPackets_NinePlu", None, None)
time_row("Parse reply, 9 PLU records", "BM_ParseReply_NinePlu", None, None)
ROWS.append(("pair", "Exchange PLU READ vs raw ping-pong, alternating", "BM_Exchange_SideBySide", None, 0.9))
rate_row("Exchange PLU READ vs raw ping-pong, separate runs", "BM_Exchange_PluRead", "BM_Exchange_RawPingPong", None)
rate_row("READ GE 10,000 PLUs (records/s) vs exchange rate", "BM_ReadGe_10000Plu", "BM_Exchange_PluRead", None)
rate_row("Push to 64 scales vs one, 2 ms reply delay", "BM_Push/scales:64/delay_ms:2",
         "BM_Push/scales:1/delay_ms:2", 40)
rate_row("Push to 64 scales vs one, no delay (CPU-bound)", "BM_Push/scales:64/delay_ms:0",
         "BM_Push/scales:1/delay_ms:0", None)
rate_row("Push to 64 scales vs 64 x one, no delay", "BM_Push/scales:64/delay_ms:0",
         "BM_Push/scales:1/delay_ms:0", None, 64)


def main():
    context, runs = load(sys.argv[1:])
    print("Host: %s CPUs at %s MHz, load %s" % (context.get("num_cpus"), context.get("mhz_per_cpu"),
                                                ", ".join("%.1f" % x for x in context.get("load_avg", []))))
    print()
    print("| Figure | scalelink | baseline | ratio | target | met |")
    print("|---|---|---|---|---|---|")
    for row in ROWS:
        kind, label, lib, base = row[:4]
        target = row[4]
        a = find(runs, lib)
        b = find(runs, base) if base else None
        if a is None and (not base or b is None):
            continue  # not in this run (the 32-bit pass has no exchanges)
        if a is None or (base and b is None) or "error" in (a or {}) or "error" in (b or {}):
            why = (a or {}).get("error") or (b or {}).get("error") or "not run"
            print("| %s | %s | | | %s | |" % (label, why, target if target else ""))
            continue
        if kind == "pair":
            # One benchmark alternating both sides; its counters hold the rates.
            fa = rate_text(a["library_per_s"])
            fb = rate_text(a["raw_per_s"])
            ratio = a["ratio"]
        elif kind == "time":
            fa = time_text(ns(a))
            fb = time_text(ns(b)) if b else ""
            ratio = ns(b) / ns(a) if b else None
        else:
            times = row[5]
            fa = rate_text(a["items_per_second"])
            fb = rate_text(b["items_per_second"] * times) + (" (x%d)" % times if times > 1 else "")
            ratio = a["items_per_second"] / (b["items_per_second"] * times)
        rtext = "%.2f x" % ratio if ratio is not None else ""
        met = "" if target is None or ratio is None else ("yes" if ratio >= target else "no")
        print("| %s | %s | %s | %s | %s | %s |" % (label, fa, fb, rtext, "%g x" % target if target else "", met))
    print()
    share = find(runs, "BM_Exchange_CrcShare")
    if share and "error" not in share:
        # Both measured in one run, alternating (bench/exchange_bench.cpp).
        percent = share["crc_percent"]
        print("CRC of 4096 bytes: %s, %.1f%% of one PLU READ exchange (%s): %s the bound of 5%%" %
              (time_text(share["crc_us"] * 1e3), percent, time_text(share["exchange_us"] * 1e3),
               "below" if percent < 5 else "above"))
        print()
    print("Converters, time per call and heap allocations per call (every one must be 0):")
    print()
    print("| Type | text to record | allocations | record to text | allocations |")
    print("|---|---|---|---|---|")

    def cells(b):
        if not b or "error" in b:
            return [(b or {}).get("error", "not run"), ""]
        return [time_text(ns(b)), "%g" % b.get("allocs_per_call", float("nan"))]

    names = sorted({k.split("/")[1] for k in runs if k.startswith("StrToBin/")})
    for n in names:
        print("| %s | %s |" % (n, " | ".join(cells(runs.get("StrToBin/" + n)) + cells(runs.get("BinToStr/" + n)))))
    for n in sorted({k.split("/")[1] for k in runs if k.startswith("ReplyToText/")}):
        print("| %s reply | | | %s |" % (n, " | ".join(cells(runs.get("ReplyToText/" + n)))))


if __name__ == "__main__":
    main()
