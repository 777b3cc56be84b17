#!/bin/sh
# Builds the Windows side and runs its tests under Wine:
#   win/test.sh [BUILD_DIR]         (default: build-win in the source tree)
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-win}
"$src/win/build.sh" "$build"
"$src/win/wine-run.sh" "$build/wineprefix"
ctest --test-dir "$build" -j8 --output-on-failure
