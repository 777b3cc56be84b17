#!/bin/sh
# Builds the Windows side and runs its tests under Wine:
#   win/test.sh [BUILD_DIR [ARCH]]
# ARCH is i686 (the 32-bit DLL, the default) or x86_64 (the 64-bit DLL), as
# for win/build.sh.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
arch=${2:-i686}
case "$arch" in
i686) build=${1:-$src/build-win} wine_arch=win32 ;;
x86_64) build=${1:-$src/build-win64} wine_arch=win64 ;;
*) echo "win/test.sh: ARCH is i686 or x86_64, not $arch" >&2; exit 2 ;;
esac
"$src/win/build.sh" "$build" "$arch"
"$src/win/wine-run.sh" $wine_arch "$build/wineprefix"
ctest --test-dir "$build" -j${SCALELINK_TEST_JOBS:-8} --output-on-failure
