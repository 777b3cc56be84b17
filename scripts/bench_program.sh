#!/usr/bin/env bash
# Times the scalelink program's push, pull and load of N PLU lines against a
# simulated scale (`scalelink sim`, its own process on 127.0.0.1), and the
# program's peak memory, with /usr/bin/time (Debian package time).
# Usage: scripts/bench_program.sh [LINES...]   (default: 10000 100000 1000000)
# SCALELINK_BIN names the program (default build/release/tools/scalelink).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${SCALELINK_BIN:-$root/build/release/tools/scalelink}
[ -x "$bin" ] || { echo "no program at $bin: build it first (README, Building)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)

work=$(mktemp -d)
sim=
cleanup() { [ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
"$bin" sim --port 0 > "$work/sim.out" 2>/dev/null &
sim=$!
for _ in $(seq 1 500); do grep -q listening "$work/sim.out" && break; sleep 0.01; done
line="n:$(grep -o '127.0.0.1:[0-9]*' "$work/sim.out")"

# Runs the program on the scale; its messages are kept for a failure.
run() {
  "$bin" "$@" --line "$line" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
}
# "SECONDS MB" of one run; its standard output is thrown away.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$bin" "$@" --line "$line" > /dev/null 2> "$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  awk '{ printf "%s %.1f\n", $1, $2 / 1024 }' "$work/time"
}

echo "| lines | push s | push MB | pull s | pull MB | load s | load MB |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for n in "${sizes[@]}"; do
  file=$work/plu_$n.txt
  awk -v n="$n" 'BEGIN { for (k = 1; k <= n; k++)
    printf "%d,2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,Item %d,Generated item,11.90,0,1,1,2,0,7,0,0\n", k, k }' > "$file"
  run delete PLU --all
  read -r push_s push_mb < <(measure push PLU "$file")
  read -r pull_s pull_mb < <(measure pull PLU)
  run delete PLU --all
  read -r load_s load_mb < <(measure load "$file")
  echo "| $n | $push_s | $push_mb | $pull_s | $pull_mb | $load_s | $load_mb |"
  rm -f "$file"
done
