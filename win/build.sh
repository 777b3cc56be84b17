#!/bin/sh
# Cross-builds scalelink.dll and the Windows test programs:
#   win/build.sh [BUILD_DIR]        (default: build-win in the source tree)
# Also builds the Linux helper that runs the scale simulator for the loader
# test (BUILD_DIR/host, or SCALELINK_HOST_BUILD).
# Run as root on a fresh Debian machine, it first installs what is missing:
# MinGW-w64 for i686, Wine with its 32-bit side, the GoogleTest sources.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-win}

missing=""
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$missing mingw"
command -v i686-w64-mingw32-dlltool >/dev/null 2>&1 || missing="$missing dlltool"
command -v wine >/dev/null 2>&1 || missing="$missing wine"
if command -v dpkg >/dev/null 2>&1 && ! dpkg -s wine32:i386 >/dev/null 2>&1; then missing="$missing wine32"; fi
[ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "win/build.sh: missing:$missing; run as root to install them" >&2
        exit 1
    fi
    dpkg --add-architecture i386
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y g++-mingw-w64-i686 mingw-w64 wine wine32:i386 googletest libgtest-dev
fi

# The loader test's simulator runs on this host: the helper program of an
# existing Linux build (SCALELINK_HOST_BUILD), else of one made in BUILD_DIR/host.
if [ -n "${SCALELINK_HOST_BUILD:-}" ]; then
    host=$(realpath "$SCALELINK_HOST_BUILD")
else
    host=$build/host
    cmake -S "$src" -B "$host" -G Ninja -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=OFF -DSCALELINK_TOOLS=OFF >/dev/null
fi
cmake --build "$host" --target scalelink_sim_host

cmake -S "$src" -B "$build" -G Ninja --toolchain "$src/win/toolchain-i686-mingw.cmake" \
    -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=OFF -DSCALELINK_TOOLS=OFF -DSCALELINK_HOST_SIMULATOR="$host/tests/scalelink_sim_host"
ninja -C "$build"
