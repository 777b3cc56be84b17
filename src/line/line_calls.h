// The line calls on the line table. SetupLine takes an injectable
// reachability probe (tests use it to make a scale that never answers
// echoes); an empty probe means the real ICMP echo.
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

// send_data and recv_data: the line's Send and Receive; -1 when line names
// no line.
int SendData(int line, const unsigned char* data, int length);
int ReceiveData(int line, unsigned char* buffer, int size);

// close_line: drops the connection. kill_line: closes the line and removes
// it from the table. Both true when line names no line.
bool CloseLine(int line);
bool KillLine(int line);

// Set_Active: sets the active flag (clearing it also closes the connection);
// 1, or 0 when line names no line.
int SetActive(int line, bool active);

// Set_Timeouts: the line's receive, send and connect time-outs, or with line
// 0 the defaults of lines set up afterwards. 1; 0 when line names no line; -1
// when a value is out of range (nothing changed).
int SetLineTimeouts(int line, const LineTimeouts& timeouts);

// The scale type the line holds (set by the probe or a text load), or -1
// when line names no line.
int ScaleTypeOf(int line);

}  // namespace scalelink
