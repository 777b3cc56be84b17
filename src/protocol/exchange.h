// One request-reply exchange with a scale, shared by ProcBinStream and the
// scale type probe.
#pragma once

#include "line/line.h"

#include <cstddef>

namespace scalelink {

// Receives one reply into buffer (capacity bytes): keeps receiving until the
// status byte and the whole packet that the reply's wLength announces have
// arrived, the buffer is full, the peer closes, or waitMs have passed since
// the call began. TCP may deliver a reply in any number of pieces.
// Returns the bytes received (what arrived, complete or not); 0 or less when
// nothing arrived.
int ReceiveReply(CLine& line, unsigned char* buffer, int capacity, int waitMs);

// An exchange waits for its reply for the line's receive time-out
// (Timeouts().receiveMs), counted from the request's send.

// Makes the line ready for a request: connects it when it is not connected,
// discards bytes left from an earlier exchange, and reconnects when the peer
// has closed the connection meanwhile. False when it cannot connect.
bool PrepareLine(CLine& line);

// True when the bytes hold a status byte and the whole packet its header
// announces.
bool ReplyComplete(const unsigned char* reply, size_t length);

}  // namespace scalelink
