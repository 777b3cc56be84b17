// One request-reply exchange with a scale: ProcBinStream, the exchange step
// of every command, and the receive it shares with the scale type probe.
#pragma once

#include "line/line.h"

#include <scalelink/scalelink.h>

#include <cstddef>
#include <span>

namespace scalelink {

// ProcBinStream: builds the request for command from recordCount records in
// data (the delete-all packet for operation 8), sends it on the line under
// handle, waits for one reply and hands it to the type's reply parser, which
// fills binOut and textOut. A buffer whose data() is null is absent.
// Returns the parser's result (the text length); -1 for an unknown type or
// line, a failed build or connection, or a request not sent in full (the
// line is then closed); -100 when no reply came (both outputs zeroed).
int BinaryExchange(const CMDHEADER& command, std::span<const unsigned char> data, int recordCount,
                   std::span<unsigned char> binOut, std::span<char> textOut, int handle, const char* delimiter);

// As above on a line the caller holds (handle: line.GetHandle()). A line
// retired (CLine::IsRetired) sends nothing and gives -100 with both outputs
// zeroed; so does a step of a multi-exchange loop (loopStep) on a line whose
// active flag is clear. Both are checked in the line's turn before and after
// connecting, so that the exchange never connects such a line again, and a
// failure once the line is stopped is -100 too.
int BinaryExchange(const CMDHEADER& command, std::span<const unsigned char> data, int recordCount,
                   std::span<unsigned char> binOut, std::span<char> textOut, CLine& line, const char* delimiter,
                   bool loopStep = false);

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
// and, when it may hold something unread (CLine::MayHoldUnread), discards
// bytes left from an earlier exchange and reconnects when the peer has closed
// the connection meanwhile. False when it cannot connect.
bool PrepareLine(CLine& line);

// Ends an exchange after its reply was received (received bytes of reply):
// a reply that did not arrive whole may still come, so the line is closed
// and it can never be read as a later reply; a whole reply with bytes after
// it marks the line unread; a whole reply and nothing else marks it clean.
void SettleLine(CLine& line, const unsigned char* reply, int received);

// True when the bytes hold a status byte and the whole packet its header
// announces.
bool ReplyComplete(const unsigned char* reply, size_t length);

}  // namespace scalelink
