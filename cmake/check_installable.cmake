# Run by cmake --install before anything is copied: every file the install
# takes from the build must be there. A build of some targets only (such as
# scripts/demo.sh, which builds the program alone) is told what to build
# rather than failing on the first missing file.
# Variables: FILES (the built files, separated by "|"), BUILD_DIR.
string(REPLACE "|" ";" files "${FILES}")
set(missing)
foreach(f IN LISTS files)
  if(NOT EXISTS "${f}")
    list(APPEND missing "${f}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "cmake --install: not built yet:\n  ${shown}\n"
                      "Build everything first: cmake --build ${BUILD_DIR}")
endif()
