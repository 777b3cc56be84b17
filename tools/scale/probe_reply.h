// The scale type probe as the probe subcommand sends it, with every reply
// checked: a status byte, then a packet of the probe's type that passes the
// packet checks (start byte, length, CRC) and carries no error mark. The
// library's own probe reads only the status byte and the control word, so a
// peer that is no scale (an HTTP server) or a scale's error reply would pass
// there as some scale type.
#pragma once

#include <cstddef>
#include <string>

namespace scalelink::tool {

struct ProbeResult {
    int status = 0;     // reply status byte (102 for the usual scale)
    int scaleType = 0;  // from the second reply, when the first was 102
};

// Checks one reply of size bytes. False with why set.
bool CheckProbeReply(const unsigned char* reply, size_t size, ProbeResult& out, std::string& why);

// Sends the probe on the open line (the first, then when answered 102 the
// second that asks for the scale type) and checks each reply. False with
// why set.
bool StrictProbe(int line, ProbeResult& out, std::string& why);

}  // namespace scalelink::tool
