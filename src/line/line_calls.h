// setup_line with an injectable reachability probe (tests use it to make a
// scale that never answers echoes). An empty probe means the real ICMP echo.
#pragma once

#include "line/network.h"

#include <string>

namespace scalelink {

// Splits a line description "kind:address:port" at its colons. True when the
// kind (letters in any case, blanks and line ends around it ignored) is
// "network" or "n" and there are exactly three fields; address and port are
// then set (the port as ParseInteger reads it). Nothing is checked further.
bool ParseLineDescription(const char* description, std::string* address, int* port);

// As setup_line: the line handle, or 0 on failure.
int SetupLine(const char* description, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record, int handle,
              EchoProbe probe);

}  // namespace scalelink
