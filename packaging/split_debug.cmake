# Run by `cmake --install` (and so by cpack) in a Windows build: strips the
# installed DLL and moves its debug information into DLL.debug beside it,
# which the DLL names in its .gnu_debuglink section (gdb finds it there).
# In: DLL, the installed DLL's path; OBJCOPY and STRIP, the toolchain's.
get_filename_component(dir "${DLL}" DIRECTORY)
get_filename_component(name "${DLL}" NAME)
foreach(step "${OBJCOPY};--only-keep-debug;${name};${name}.debug"
             "${STRIP};--strip-all;${name}"
             "${OBJCOPY};--add-gnu-debuglink=${name}.debug;${name}")
  execute_process(COMMAND ${step} WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
message(STATUS "Stripped: ${DLL} (debug information in ${name}.debug)")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${DLL}.debug")
