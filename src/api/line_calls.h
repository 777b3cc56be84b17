// setup_line with an injectable reachability probe (tests use it to make a
// scale that never answers echoes). An empty probe means the real ICMP echo.
#pragma once

#include "line/network.h"

namespace scalelink {

// As setup_line: the line handle, or 0 on failure.
int SetupLine(const char* description, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record, int handle,
              EchoProbe probe);

}  // namespace scalelink
