# Cross build of the 64-bit Windows DLL with MinGW-w64 (x86_64).
#   cmake -S . -B build-win64 -G Ninja --toolchain win/toolchain-x86_64-mingw.cmake
# x86-64 keeps doubles in SSE2 registers and the stack 16-byte aligned already.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(SCALELINK_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
