#!/usr/bin/env bash
# Builds examples/cpp with CMake against an installed scalelink and runs it
# against the installed program's simulated scale on a free loopback port.
# Usage: check_example.sh PREFIX SOURCE_DIR
set -euo pipefail
prefix=$1
source=$2
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$source/examples/cpp" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" >/dev/null

"$prefix/bin/scalelink" sim --port 0 >"$work/sim.out" 2>&1 &
sim_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the simulator did not start:" >&2
  cat "$work/sim.out" >&2
  exit 1
fi

LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$work/build/scalelink_example" 127.0.0.1 "$port" \
  >"$work/example.out"
# Standard output holds the example's lines and nothing else: the library
# writes no trace there.
fails=0
[ "$(sed -n 1p "$work/example.out")" = "scale type 0" ] || fails=$((fails + 1))
[ "$(sed -n 2p "$work/example.out")" = "2 PLUs written" ] || fails=$((fails + 1))
[ "$(sed -n '3,4p' "$work/example.out" | grep -c '^[12],20000[0-9]*,101,')" = 2 ] || fails=$((fails + 1))
[ "$(sed -n '5,$p' "$work/example.out" | grep -vc '^1,0,1,')" = 0 ] || fails=$((fails + 1))
grep -q '^1,0,1,,*Mon,' "$work/example.out" || fails=$((fails + 1))
if [ "$fails" != 0 ]; then
  echo "the example's output lacks $fails of its 5 parts:" >&2
  cat "$work/example.out" >&2
  exit 1
fi
echo "example: 5 passed, 0 failed"
