// One request-reply exchange with a scale: ProcBinStream, the exchange step
// of every command, and the receive it shares with the scale type probe.
#pragma once

#include "line/line.h"
#include "protocol/record_types.h"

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
//
// Only the reply that answers the request is parsed (ReceiveAnswer): when
// none came, only replies to earlier requests, the result is -1 with the
// outputs untouched and the line closed.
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

// Stale replies one receive discards at most before it gives up.
inline constexpr int kMaxStaleReplies = 8;

// The request a reply must answer: its first packet, its record count, and
// its type's row (null for the scale type probe).
struct AskedFor {
    const unsigned char* request;
    int recordCount;
    const RECTYPEINFO* type;
};

// Whether a whole reply can be the answer to asked, judged by what a scale's
// reply echoes: its wType is the request's (for the probe, that is all);
// unless it carries the error marker, the operation code in wCtrl bits 0-3
// is the request's; and for a single-record READ, READ GE or DELETE of a
// type with a key, and any memory block request, the key of the reply's
// first record (when it has one) is the key asked (READ, memory blocks) or
// at or after it (READ GE, DELETE). A reply with another start byte or too
// short for its command is left to the parser (true).
bool ReplyAnswers(const AskedFor& asked, const unsigned char* reply);

// Receives the reply to asked into buffer (capacity bytes), then settles
// the line (SettleLine): keeps receiving until the status byte and the whole
// packet that the reply's wLength announces have arrived, the buffer is
// full, the peer closes, or the line's receive time-out has passed since the
// call began. TCP may deliver a reply in any number of pieces. A whole,
// intact reply that does not answer (ReplyAnswers) answered an earlier
// request, sent twice or late: it is discarded and traced
// (TraceStaleReply), and the receive goes on for the time left.
// Returns the bytes received (what arrived, complete or not), 0 when
// nothing arrived; -1, with the line closed, when replies came but none
// that answers, or more than kMaxStaleReplies stale ones.
int ReceiveAnswer(CLine& line, const AskedFor& asked, unsigned char* buffer, int capacity);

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
