#!/bin/sh
# Cross-builds scalelink.dll and the Windows test programs:
#   win/build.sh [BUILD_DIR [ARCH]]
# ARCH is i686 (the 32-bit DLL, the default) or x86_64 (the 64-bit DLL);
# BUILD_DIR defaults to build-win (build-win64 for x86_64) in the source tree.
# Also builds the Linux helper that runs the scale simulator for the loader
# test (BUILD_DIR/host, or SCALELINK_HOST_BUILD). SCALELINK_JOBS limits the
# parallel jobs.
# Run as root on a fresh Debian machine, it first installs what is missing:
# MinGW-w64, Wine with the side of ARCH, the GoogleTest sources, and clang,
# lld and LLVM's dlltool for the import library of Microsoft's linker.
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
arch=${2:-i686}
case "$arch" in
i686) default_build=build-win wine_package=wine32:i386 ;;
x86_64) default_build=build-win64 wine_package=wine64 ;;
*) echo "win/build.sh: ARCH is i686 or x86_64, not $arch" >&2; exit 2 ;;
esac
build=${1:-$src/$default_build}
jobs=${SCALELINK_JOBS:+-j$SCALELINK_JOBS}

missing=""
command -v $arch-w64-mingw32-g++-posix >/dev/null 2>&1 || missing="$missing mingw"
command -v $arch-w64-mingw32-dlltool >/dev/null 2>&1 || missing="$missing dlltool"
command -v wine >/dev/null 2>&1 || missing="$missing wine"
if command -v dpkg >/dev/null 2>&1 && ! dpkg -s $wine_package >/dev/null 2>&1; then missing="$missing $wine_package"; fi
[ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
for tool in clang lld-link llvm-dlltool; do
    command -v $tool >/dev/null 2>&1 || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "win/build.sh: missing:$missing; run as root to install them" >&2
        exit 1
    fi
    [ "$arch" = i686 ] && dpkg --add-architecture i386
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y g++-mingw-w64-$(echo $arch | tr _ -) mingw-w64 wine \
        $wine_package googletest libgtest-dev clang lld llvm
fi

# The loader test's simulator runs on this host: the helper program of an
# existing Linux build (SCALELINK_HOST_BUILD), else of one made in BUILD_DIR/host.
if [ -n "${SCALELINK_HOST_BUILD:-}" ]; then
    host=$(realpath "$SCALELINK_HOST_BUILD")
else
    host=$build/host
    cmake -S "$src" -B "$host" -G Ninja -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=OFF -DSCALELINK_TOOLS=OFF >/dev/null
fi
cmake --build "$host" --target scalelink_sim_host $jobs

cmake -S "$src" -B "$build" -G Ninja --toolchain "$src/win/toolchain-$arch-mingw.cmake" \
    -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=OFF -DSCALELINK_TOOLS=OFF -DSCALELINK_HOST_SIMULATOR="$host/tests/scalelink_sim_host"
ninja -C "$build" $jobs
