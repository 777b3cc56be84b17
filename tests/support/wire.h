// Packets built by hand for tests that talk to the simulator directly.
#pragma once

#include "support/callback_log.h"

#include <scalelink/scalelink.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace scalelink::test {

using Bytes = std::vector<unsigned char>;

// One packet: header with the given command fields, the records (count
// records of size bytes, back to back), CRC high byte first.
Bytes MakePacket(uint16_t type, uint16_t ctrl, uint16_t count, uint16_t size, const Bytes& records,
                 uint8_t lead = 0, uint16_t param = 1, uint8_t byParam = 1);

// The scale type probe with six date and time bytes of zero.
Bytes ProbePacket(uint16_t ctrl);

// The fields of a reply: status byte, then a packet.
struct Reply {
    bool wellFormed = false;  // start byte, length and CRC all check
    uint8_t status = 0;
    uint16_t count = 0, size = 0, type = 0, ctrl = 0;
    Bytes records;
};
Reply ParseReply(const unsigned char* data, size_t size);
inline Reply ParseReply(const Bytes& b) { return ParseReply(b.data(), b.size()); }

// A record of size bytes whose first keyWidth bytes hold key (little-endian)
// and whose other bytes are fill.
Bytes KeyedRecord(uint16_t size, uint32_t key, int keyWidth, unsigned char fill);

}  // namespace scalelink::test
