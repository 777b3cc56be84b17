// The program's output streams. The library prints its packet trace to the
// process's standard output, so the program moves descriptor 1 away before
// any line is opened and writes its own data to a saved copy of the original
// standard output.
#pragma once

#include <cstdio>

namespace scalelink::tool {

// Saves the original standard output for DataOut and points descriptor 1 at
// /dev/null. Call once, first thing in main.
void CaptureLibraryOutput();

// Shows the library's packet trace on standard error from now on.
void TraceToStderr();

// The original standard output: records, reports, tables and help texts.
std::FILE* DataOut();

// True when standard error is a terminal (progress bars are drawn only then).
bool ErrIsTerminal();

}  // namespace scalelink::tool
