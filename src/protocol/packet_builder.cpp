// The packet writers: record packets, the delete-all packet and the probe.
#include "protocol/crc16.h"
#include "protocol/packet.h"
#include "protocol/trace.h"
#include "protocol/wire.h"
#include "records/byte_order.h"

#include <cstring>

namespace scalelink {
namespace {

using namespace wire;

// Header values a caller chooses; PutHeader adds the start byte and derives wLength from count and
// size.
struct PacketFields {
    uint16_t count;
    uint16_t size;
    uint8_t lead;
    uint16_t type;
    uint16_t ctrl;
    uint16_t param;
    uint8_t paramByte;
};

// Writes the 15-byte header at p.
void PutHeader(unsigned char* p, const PacketFields& f)
{
    p[kStart] = kStartByte;
    // The caller must keep this sum within 16 bits. One 6-byte probe record gives 1 * 6 + 8 = 14.
    StoreU16(p + kLength, static_cast<uint32_t>(f.count) * f.size + kCommandSize);
    StoreU16(p + kCount, f.count);
    StoreU16(p + kSize, f.size);
    p[kCommand] = f.lead;
    StoreU16(p + kType, f.type);
    StoreU16(p + kCtrl, f.ctrl);
    StoreU16(p + kParam, f.param);
    p[kParamByte] = f.paramByte;
}

// Stores the CRC behind the records of the packet at p, whose header and
// records are written, and returns the packet's length.
size_t SealPacket(unsigned char* p)
{
    // Reads wLength back from the header, so PutHeader must have run. For the delete-all packet it
    // is 16: the CRC covers bytes 1 to 22, lands at 23, and the packet is 25 bytes long.
    const size_t length = LoadU16(p + kLength);
    StoreU16BE(p + kLength + kCrcExtra + length, Crc16({p + kLength, length + kCrcExtra}));
    return length + kPacketExtra;
}

}  // namespace

int BuildPackets(const RECTYPEINFO& type, const CMDHEADER& command, const unsigned char* data, int dataLen,
                 int recordCount, unsigned char* out, int outLen, uint16_t scaleType)
{
    // Clearing comes before the checks, so a failed build also leaves zeros in out.
    if (out != nullptr && outLen > 0) std::memset(out, 0, static_cast<size_t>(outLen));
    if (data == nullptr) return -1;
    // 64-bit arithmetic keeps the products below from overflowing for any int inputs.
    const int64_t size = type.recordSize;
    const int64_t perPacket = type.recordsPerPacket;
    const int64_t count = recordCount;
    if (count < 0 || size <= 0 || perPacket <= 0) return -1;
    if (count * size > dataLen) return -1;
    if (count == 0) return 0;
    // The largest packet's wLength must fit its 16 bits.
    if ((count < perPacket ? count : perPacket) * size + static_cast<int64_t>(kCommandSize) > 0xFFFF) return -1;
    // Rounds up: 10 records at 4 per packet need 3 packets. With 20-byte records that takes 200 +
    // 3 * 17 = 251 bytes, checked before the first packet is written.
    const int64_t packets = (count + perPacket - 1) / perPacket;
    if (out == nullptr || count * size + static_cast<int64_t>(kPacketOverhead) * packets > outLen) return -1;

    // Shared by all packets of the call; only count changes in the loop. Scale type 3 with
    // operation 2 gives wCtrl 3 * 16 + 2 = 50.
    PacketFields fields{0,
                        static_cast<uint16_t>(size),
                        command.byLead,
                        command.wType,
                        static_cast<uint16_t>((static_cast<uint32_t>(scaleType) << kScaleTypeShift) +
                                              (command.wCtrl & kOperationMask)),
                        command.wParam,
                        command.byParam};
    size_t position = 0;
    for (int64_t i = 0; i < count;) {
        // The last packet takes what remains: 10 records at 4 per packet go out as 4, 4 and 2.
        const int64_t n = count - i < perPacket ? count - i : perPacket;
        unsigned char* packet = out + position;
        fields.count = static_cast<uint16_t>(n);
        PutHeader(packet, fields);
        TracePacket(fields.ctrl);
        std::memcpy(packet + kRecords, data + i * size, static_cast<size_t>(n * size));
        // Sealing comes last because the CRC covers the records; the returned length places the
        // next packet directly behind this one.
        position += SealPacket(packet);
        i += n;
    }
    return static_cast<int>(position);
}

int BuildDeleteAllPacket(const CMDHEADER& command, const unsigned char* data, int dataLen, unsigned char* out,
                         int outLen)
{
    if (data == nullptr || dataLen < static_cast<int>(kDeleteAllDataSize)) return -1;
    if (out == nullptr || outLen < static_cast<int>(kDeleteAllPacketSize)) return -1;
    // Takes wCtrl whole, where BuildPackets keeps only the operation bits and adds the scale type.
    PutHeader(out, {1, kDeleteAllDataSize, command.byLead, command.wType, command.wCtrl, command.wParam,
                    command.byParam});
    std::memcpy(out + kRecords, data, kDeleteAllDataSize);
    return static_cast<int>(SealPacket(out));
}

int BuildProbePacket(uint16_t wCtrl, const unsigned char dateTime[6], unsigned char out[23])
{
    // Both array parameters are plain pointers, so only null is caught; the caller must provide
    // all 6 and 23 bytes.
    if (dateTime == nullptr || out == nullptr) return -1;
    PutHeader(out, {1, kProbeDataSize, 0, kProbeType, wCtrl, 1, 1});
    std::memcpy(out + kRecords, dateTime, kProbeDataSize);
    return static_cast<int>(SealPacket(out));
}

}  // namespace scalelink
