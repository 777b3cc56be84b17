// Packet builders and the reply parser. Every record type uses the same
// builder and parser, parameterised by its RECTYPEINFO row. None of them
// allocates.
#pragma once

#include "protocol/record_types.h"

#include <cstdint>

namespace scalelink {

// Packs recordCount records of type.recordSize bytes from data into packets of
// at most type.recordsPerPacket records, one after another in out. Each packet
// carries the command's fields with wCtrl = scaleType << 4 plus the command's
// operation code (bits 0-3), and hands the trace line
// "lpPackHeader->wCtrl: %d" to the trace sink (protocol/trace.h).
// All outLen bytes of out are zeroed first. Returns the total length written
// (0 for no records); -1 for null data, dataLen below the records, or an out
// buffer too small for all packets.
int BuildPackets(const RECTYPEINFO& type, const CMDHEADER& command, const unsigned char* data, int dataLen,
                 int recordCount, unsigned char* out, int outLen, uint16_t scaleType);

// True when the replyLen bytes at reply hold a status byte and a whole
// packet that passes the parser's checks: start byte, a wLength that agrees
// with wCount and wSize, and the CRC.
bool ReplyIntact(const unsigned char* reply, int replyLen);

// Checks a reply (status byte, then a packet) of replyLen received bytes and
// unpacks it: the record bytes go to binOut (zero-filled over binOutLen), and
// each record of type.recordSize bytes is printed to textOut with type's
// BinToStr converter (flag: the line handle), one after another; textOut stays
// zero-terminated. binOut and textOut may be null.
// Records are converted only where they lie inside the reply's record bytes;
// report records (type.report) are handed over from a zero-filled copy of
// replySize bytes.
// Returns the text length (0 when textOut is null or the type has no
// BinToStr); -1 for a bad start byte, inconsistent length, short reply, CRC
// mismatch or binOut too small (outputs untouched), and -1 when a record's
// text does not fit the rest of textOut; -2 when a non-report reply carries
// the error marker (wCtrl above 0x3FFF; outputs untouched).
int ParseReply(const RECTYPEINFO& type, const unsigned char* reply, int replyLen, unsigned char* binOut,
               int binOutLen, char* textOut, int textOutLen, const char* delimiter, int line);

// The delete-all packet: the command's 8 bytes unchanged (no scale type) and
// the first 8 bytes of data. Returns 25; -1 when data is null or dataLen is
// below 8, or out is null or outLen below 25 (nothing written).
int BuildDeleteAllPacket(const CMDHEADER& command, const unsigned char* data, int dataLen, unsigned char* out,
                         int outLen);

// The scale type probe: type 238, wParam 1, byParam 1, the given wCtrl (0 for
// the first probe, 255 to ask for the scale type) and the six date and time
// bytes (day, month, year - 2000, hour, minute, second). Returns 23; -1 when
// dateTime or out is null.
int BuildProbePacket(uint16_t wCtrl, const unsigned char dateTime[6], unsigned char out[23]);

}  // namespace scalelink
