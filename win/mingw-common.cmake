# What both MinGW-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR
# and SCALELINK_MINGW_TRIPLE first. The posix thread model gives the full C++
# thread library; -static links libgcc, libstdc++ and winpthread in, so the
# DLL and the test programs need nothing but Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${SCALELINK_MINGW_TRIPLE}-gcc-posix ${SCALELINK_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SCALELINK_MINGW_TRIPLE}-g++-posix ${SCALELINK_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SCALELINK_MINGW_TRIPLE}-windres)
find_program(CMAKE_NM NAMES ${SCALELINK_MINGW_TRIPLE}-nm)
find_program(CMAKE_OBJDUMP NAMES ${SCALELINK_MINGW_TRIPLE}-objdump)
find_program(SCALELINK_DLLTOOL NAMES ${SCALELINK_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${SCALELINK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
