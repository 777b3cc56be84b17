#!/bin/sh
# Builds the benchmarks in Release (build-bench/), runs every one of them
# once, and prints the table of figures and ratios to their same-run
# baselines. Usage: scripts/bench.sh [extra Google Benchmark flags]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCALELINK_BENCH=ON -DSCALELINK_TESTS=ON >/dev/null
ninja -C "$build" scalelink_bench >/dev/null
json="$build/bench.json"
# The benchmark's console report goes to standard error; the figures come
# from the JSON file.
"$build/bench/scalelink_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null 2>"$build/bench.log"
python3 "$root/scripts/bench_table.py" "$json"
