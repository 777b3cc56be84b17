#!/usr/bin/env bash
# cmake --install of a tree whose files are not built (what scripts/demo.sh
# leaves: the program alone, no man page or completion) installs nothing and
# says what to build first.
# Usage: check_install_unbuilt.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCALELINK_TOOLS=ON \
  -DSCALELINK_TESTS=OFF -DSCALELINK_BENCH=OFF -DSCALELINK_FUZZ=OFF >/dev/null
if cmake --install "$work/build" --prefix "$work/prefix" >"$work/out" 2>&1; then
  fail "an install of nothing built succeeded"
fi
grep -q "not built yet" "$work/out" || fail "no word of what is missing: $(cat "$work/out")"
grep -q "$work/build/tools/scalelink$" "$work/out" || fail "the program not named: $(cat "$work/out")"
grep -q "$work/build/tools/scalelink.bash" "$work/out" || fail "the completion not named"
grep -q "Build everything first: cmake --build $work/build" "$work/out" || fail "no word of what to build"
[ ! -e "$work/prefix" ] || fail "files installed: $(find "$work/prefix" -type f | head)"
echo "an unbuilt tree installs nothing and says what to build"
