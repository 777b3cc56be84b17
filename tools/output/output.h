// The program's output streams: records, reports, tables and help texts go
// to standard output, messages and progress to standard error. The library's
// packet trace goes to standard error with --trace and is discarded
// otherwise.
#pragma once

#include <cstdio>

namespace scalelink::tool {

// Installs the program's trace sink: with toStderr, one line per packet on
// standard error; otherwise the trace is discarded. Call first thing in main
// (with false), again when --trace is given.
void RouteTrace(bool toStderr);

// Standard output: records, reports, tables and help texts.
std::FILE* DataOut();

// True when standard error is a terminal (progress bars are drawn only then).
bool ErrIsTerminal();

}  // namespace scalelink::tool
