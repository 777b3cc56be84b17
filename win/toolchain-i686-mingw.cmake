# Cross build of the 32-bit Windows DLL with MinGW-w64 (i686).
#   cmake -S . -B build-win -G Ninja --toolchain win/toolchain-i686-mingw.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(SCALELINK_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Doubles in SSE2 registers, as on x86-64: the x87 unit's extended precision
# would round some decimal parses differently from the Linux build. Callers
# may enter with a 4-byte aligned stack, so functions realign what SSE needs.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
