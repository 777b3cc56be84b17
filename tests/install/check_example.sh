#!/usr/bin/env bash
# Builds examples/cpp against an installed scalelink twice, naming no C++
# standard: with CMake's find_package and with pkg-config's scalelink-cxx.
# When the installed program is there, runs both against its simulated scale
# on a free loopback port.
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

# What the compiler takes when no standard is named (g++ 12: C++17, which
# scalelink.hpp does not compile with).
default=$(echo __cplusplus | ${CXX:-c++} -x c++ -E -P - | tr -d ' ')
echo "example: the compiler's default __cplusplus is $default"

cmake -S "$source/examples/cpp" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" >/dev/null
pc_path=
for dir in "$prefix"/lib*/pkgconfig "$prefix"/lib/*/pkgconfig; do
  [ -d "$dir" ] && pc_path=$dir${pc_path:+:$pc_path}
done
# shellcheck disable=SC2046 # the flags are words
${CXX:-c++} "$source/examples/cpp/main.cpp" \
  $(PKG_CONFIG_PATH="$pc_path${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}" pkg-config --cflags --libs scalelink-cxx) \
  -o "$work/example-pc"

if [ ! -x "$prefix/bin/scalelink" ]; then
  echo "example: built with CMake and pkg-config; no scalelink program installed to run them against"
  exit 0
fi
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

fails=0
for program in "$work/build/scalelink_example" "$work/example-pc"; do
  LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$program" 127.0.0.1 "$port" >"$work/example.out"
  # Standard output holds the example's lines and nothing else: the library
  # writes no trace there.
  missing=0
  [ "$(sed -n 1p "$work/example.out")" = "scale type 0" ] || missing=$((missing + 1))
  [ "$(sed -n 2p "$work/example.out")" = "2 PLUs written" ] || missing=$((missing + 1))
  [ "$(sed -n '3,4p' "$work/example.out" | grep -c '^[12],20000[0-9]*,101,')" = 2 ] || missing=$((missing + 1))
  [ "$(sed -n '5,$p' "$work/example.out" | grep -vc '^1,0,1,')" = 0 ] || missing=$((missing + 1))
  grep -q '^1,0,1,,*Mon,' "$work/example.out" || missing=$((missing + 1))
  if [ "$missing" != 0 ]; then
    echo "$(basename "$program"): the output lacks $missing of its 5 parts:" >&2
    cat "$work/example.out" >&2
    fails=$((fails + 1))
  fi
done
echo "example: $((2 - fails)) passed, $fails failed"
[ "$fails" = 0 ]
