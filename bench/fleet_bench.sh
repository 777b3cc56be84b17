#!/usr/bin/env bash
# Push of 1,000 PLUs to one simulated scale, then to each of N (default
# 1000) scales of one `scalelink sim --scales N --delay 20` process, with
# --jobs N; prints the wall time, the client's peak memory and its CPU time of each.
# Usage: bench/fleet_bench.sh [BUILD_DIR] [N]
set -euo pipefail
build=${1:-build/release}
n=${2:-1000}
tool=$build/tools/scalelink
port=${FLEET_BENCH_PORT:-20000}
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 -c "
for k in range(1, 1001):
    print(f'{k},2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,Item {k},Generated,11.90,0,1,1,2,0,7,0,0')" >"$work/plu.txt"
for ((i = 0; i < n; i++)); do echo "scale-$i n:127.0.0.1:$((port + i))"; done >"$work/fleet.txt"
"$tool" sim --scales "$n" --port "$port" --delay 20 >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q listening "$work/sim.out" && break; sleep 0.1; done
/usr/bin/time -f "one scale: %e s, peak %M KB, CPU %U s user %S s system" "$tool" push PLU "$work/plu.txt" --line "n:127.0.0.1:$port" -q
/usr/bin/time -f "$n scales: %e s, peak %M KB, CPU %U s user %S s system" "$tool" push PLU "$work/plu.txt" --fleet "$work/fleet.txt" --jobs "$n" -q
