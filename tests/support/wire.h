// Packets built by hand for tests that talk to the simulator directly, and a
// recorder for the line callbacks.
#pragma once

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

// Records every call of the two line callbacks (they are plain functions, so
// the record is process-wide).
struct CallbackCall {
    int line;
    std::string text;
    int value;
};
class CallbackLog {
public:
    static void Progress(int line, const char* text, int value);
    static void Record(int line, const char* text, int value);
    // Calls for line so far (all lines when line is 0), and clearing them.
    static std::vector<CallbackCall> Progresses(int line = 0);
    static std::vector<CallbackCall> Records(int line = 0);
    static void Clear();
};

}  // namespace scalelink::test
