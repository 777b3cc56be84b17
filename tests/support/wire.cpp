/*
 * Builds request packets and takes replies apart by byte offset, with CalcCRC16 sealing the one
 * and checking the other. Header fields are little-endian, while the CRC goes high byte first. A
 * reply is the same packet layout behind one status byte.
 */
#include "support/wire.h"

namespace scalelink::test {

namespace {
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

Bytes MakePacket(uint16_t type, uint16_t ctrl, uint16_t count, uint16_t size, const Bytes& records, uint8_t lead,
                 uint16_t param, uint8_t byParam)
{
    const size_t n = static_cast<size_t>(count) * size;
    Bytes p(15 + n + 2, 0);
    p[0] = 2;
    // The length counts from the lead byte at 7 to the last record byte. One 6-byte record gives
    // 14, in a packet of 23 bytes whose CRC covers 20.
    Put16(p, 1, static_cast<uint16_t>(n + 8));
    Put16(p, 3, count);
    Put16(p, 5, size);
    p[7] = lead;
    Put16(p, 8, type);
    Put16(p, 10, ctrl);
    Put16(p, 12, param);
    p[14] = byParam;
    // Short records leave zeros behind them; surplus bytes are dropped.
    for (size_t i = 0; i < n && i < records.size(); ++i) p[15 + i] = records[i];
    uint16_t crc = CalcCRC16(p.data() + 1, static_cast<uint32_t>(n + 14));
    p[15 + n] = static_cast<unsigned char>(crc >> 8);
    p[16 + n] = static_cast<unsigned char>(crc);
    return p;
}

Bytes ProbePacket(uint16_t ctrl) { return MakePacket(238, ctrl, 1, 6, Bytes(6, 0)); }

Reply ParseReply(const unsigned char* data, size_t size)
{
    Reply r;
    if (size < 18) return r;
    r.status = data[0];
    const unsigned char* p = data + 1;
    const uint16_t length = Get16(p + 1);
    r.count = Get16(p + 3);
    r.size = Get16(p + 5);
    r.type = Get16(p + 8);
    r.ctrl = Get16(p + 10);
    const size_t n = static_cast<size_t>(r.count) * r.size;
    // The header fields are already filled in, so a malformed reply still shows them, with
    // wellFormed false and no records. Bytes after the CRC are tolerated.
    if (p[0] != 2 || length != n + 8 || size < n + 18) return r;
    r.records.assign(p + 15, p + 15 + n);
    const uint16_t crc = CalcCRC16(p + 1, static_cast<uint32_t>(length + 6));
    r.wellFormed = (p[15 + n] << 8 | p[16 + n]) == crc;
    return r;
}

Bytes KeyedRecord(uint16_t size, uint32_t key, int keyWidth, unsigned char fill)
{
    Bytes r(size, fill);
    for (int i = 0; i < keyWidth && i < size; ++i) r[i] = static_cast<unsigned char>(key >> (8 * i));
    return r;
}

}  // namespace scalelink::test
