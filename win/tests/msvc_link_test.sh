#!/bin/sh
# Links a caller built for Microsoft's ABI against scalelink.lib and runs it:
#   msvc_link_test.sh ARCH CLANG LLD_LINK SOURCE LIB BIN_DIR [RUNNER...]
# ARCH is x86 or x64. The caller is compiled by clang for the MSVC target and
# linked by lld-link without any C runtime; the 32-bit link is made under
# /safeseh, which Microsoft's linker applies by default and which refuses an
# import library whose members are not marked safe. The program goes to
# BIN_DIR, next to scalelink.dll, and runs there (under RUNNER, e.g. Wine);
# its exit status is the test's.
set -e
arch=$1 clang=$2 lld_link=$3 source=$4 lib=$5 bin=$6
shift 6
case "$arch" in
x86) target=i686-pc-windows-msvc machine=x86 safeseh=/safeseh ;;
x64) target=x86_64-pc-windows-msvc machine=x64 safeseh= ;;
*) echo "msvc_link_test.sh: ARCH is x86 or x64" >&2; exit 2 ;;
esac
work=$bin/msvc_caller
mkdir -p "$work"
"$clang" --target=$target -O1 -ffreestanding -fno-exceptions -fno-rtti -fno-stack-protector \
    -c "$source" -o "$work/msvc_caller.obj"
"$lld_link" /nologo /machine:$machine $safeseh /subsystem:console /entry:start /nodefaultlib \
    /out:"$bin/msvc_caller.exe" "$work/msvc_caller.obj" "$lib"
"$@" "$bin/msvc_caller.exe"
