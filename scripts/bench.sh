#!/bin/sh
# Builds the benchmarks in Release, runs every one of them and prints the
# tables of scripts/bench_table.py.
#
# Usage: scripts/bench.sh [--m32] [extra Google Benchmark flags]
#
# The single-thread benchmarks (converters, codecs, CRC, packets) run first,
# pinned to processor N with taskset when SCALELINK_BENCH_CPU=N is set (on a
# shared host a pinned processor may be the busiest one, so pinning is off by
# default); the exchanges and pushes then run on every processor, as their
# client and simulator threads need. --m32 builds and runs the
# single-thread benchmarks of the 32-bit build (build-bench32/, SSE2 as the
# Windows build uses), installing the 32-bit compiler and libraries first
# when they are missing (Debian, as root).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
m32=0
if [ "${1:-}" = "--m32" ]; then
    m32=1
    shift
fi
single='--benchmark_filter=^(BM_(Codec|TokenList|Crc|CalcCRC|BuildPackets|ParseReply)|StrToBin|BinToStr|ReplyToText)'
exchange='--benchmark_filter=^BM_(Exchange|ReadGe|Push)'

pin=""
if [ -n "${SCALELINK_BENCH_CPU:-}" ]; then
    pin="taskset -c $SCALELINK_BENCH_CPU"
fi

if [ "$m32" = 1 ]; then
    build="$root/build-bench32"
    if [ ! -e /usr/lib/i386-linux-gnu/cmake/benchmark ] || ! command -v x86_64-linux-gnu-g++ >/dev/null ||
        [ ! -e /usr/lib/gcc/x86_64-linux-gnu/12/32 ]; then
        dpkg --add-architecture i386
        apt-get update >/dev/null
        apt-get install -y g++-multilib libbenchmark-dev:i386 libgtest-dev:i386 >/dev/null
    fi
    flags="-m32 -msse2 -mfpmath=sse"
    # The program (SQLite, libcrypto) is not needed for the benchmarks.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCALELINK_BENCH=ON -DSCALELINK_TESTS=ON \
        -DSCALELINK_TOOLS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu \
        -DCMAKE_PREFIX_PATH=/usr/lib/i386-linux-gnu/cmake >/dev/null
else
    build="$root/build-bench"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCALELINK_BENCH=ON \
        -DSCALELINK_TESTS=ON >/dev/null
fi
ninja -C "$build" scalelink_bench >/dev/null

# The benchmark's console report goes to a log; the figures come from the
# JSON files.
run() {
    json=$1
    shift
    "$@" --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json \
        >/dev/null 2>>"$build/bench.log"
}
: >"$build/bench.log"
# Seven short repetitions of each, in random order over all of them, so that
# a figure and its baseline see the same spells of load from other work on
# the host; the table takes the medians.
run "$build/single.json" $pin "$build/bench/scalelink_bench" "$single" --benchmark_repetitions=7 \
    --benchmark_min_time=0.15 --benchmark_enable_random_interleaving=true "$@"
if [ "$m32" = 1 ]; then
    python3 "$root/scripts/bench_table.py" "$build/single.json"
else
    run "$build/exchange.json" "$build/bench/scalelink_bench" "$exchange" --benchmark_repetitions=3 "$@"
    python3 "$root/scripts/bench_table.py" "$build/single.json" "$build/exchange.json"
fi
