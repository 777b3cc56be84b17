// The scale type probe behind Check_Scale_type.
#pragma once

#include <cstddef>
#include <string>

namespace scalelink {

// Probes the scale on the line under handle; when it answers with status 102,
// asks for its scale type and stores it in the line. Fills the record type
// table. Returns the reply status byte; 0 when a probe was not sent in full
// or the table cannot be filled; -1 for an unknown line, a failed connection
// or no reply.
int CheckScaleType(int handle);

// What the strict probe learnt: the first reply's status byte and, when that
// was 102, the scale type of the second reply.
struct ProbeResult {
    int status = 0;
    int scaleType = 0;
};

// Checks one probe reply of size bytes: a status byte, then a packet of the
// probe's type that passes the packet checks (start byte, length, CRC) and
// carries no error marker. False with why set ("not a scale: ...").
bool CheckProbeReply(const unsigned char* reply, size_t size, ProbeResult& out, std::string& why);

// The probe of CheckScaleType with every reply checked by CheckProbeReply:
// a peer that is no scale (an HTTP server) or a scale's error reply fails
// instead of passing as some scale type. On success the line holds the scale
// type and the record type table is filled. False with why set.
bool StrictProbe(int handle, ProbeResult& out, std::string& why);

}  // namespace scalelink
