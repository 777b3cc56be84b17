#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a C consumer
# twice: with pkg-config and with CMake's find_package; then the C++ example
# both ways (tests/install/check_example.sh), naming no standard.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cat > "$work/use.c" <<'C'
#include <scalelink/scalelink.h>
#include <stdio.h>
int main(void)
{
    CMDHEADER header;
    if (CalcCRC16((const unsigned char *)"123456789", 9) != 0x31C3) return 1;
    if (StrToBinCmd("PLU,WRITE", 9, &header, sizeof header, ",") != 8 || header.wType != 207) return 1;
    puts("1 passed, 0 failed");
    return 0;
}
C
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# -Werror: a C++ flag in scalelink.pc (meant for scalelink-cxx.pc) warns in C.
cc -Werror "$work/use.c" $(pkg-config --cflags --libs scalelink) -o "$work/use-pc"
LD_LIBRARY_PATH="$work/prefix/lib" "$work/use-pc"

mkdir -p "$work/cmake"
cat > "$work/cmake/CMakeLists.txt" <<CM
cmake_minimum_required(VERSION 3.25)
project(use C)
find_package(scalelink REQUIRED)
add_executable(use "$work/use.c")
target_link_libraries(use PRIVATE scalelink::scalelink)
CM
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake/build" >/dev/null
"$work/cmake/build/use"

# The C++ example, built with CMake and with pkg-config against the same
# prefix, run against the installed program's simulated scale (a build
# without the program has none).
bash "$source/tests/install/check_example.sh" "$work/prefix" "$source"
