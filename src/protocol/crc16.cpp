// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
// exclusive-or.
#include "protocol/crc16.h"

#include <array>

namespace scalelink {
namespace {

constexpr uint32_t kPoly = 0x11021;  // x^16 + x^12 + x^5 + 1

// Slicing by 16: table k holds the CRC of one byte followed by k zero bytes,
// so 16 bytes fold into the register with 16 independent lookups. One
// lookup per byte takes about 13 times as long, for 4 KB more than the 5% of
// a loopback exchange that the CRC may cost (docs/performance.md).
constexpr size_t kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t crc = b << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ kPoly : crc << 1;
        t[0][b] = static_cast<uint16_t>(crc);
    }
    for (size_t k = 1; k < kSlices; ++k)
        for (unsigned b = 0; b < 256; ++b)
            t[k][b] = static_cast<uint16_t>((t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 8]);
    return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint16_t Crc16(std::span<const unsigned char> data, uint16_t initial) noexcept
{
    const auto& t = kTables;
    const unsigned char* p = data.data();
    size_t n = data.size();
    uint32_t crc = initial;
    for (; n >= kSlices; n -= kSlices, p += kSlices) {
        crc = t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
              t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
              t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
    }
    for (; n > 0; --n, ++p) crc = ((crc << 8) & 0xFFFF) ^ t[0][(crc >> 8) ^ *p];
    return static_cast<uint16_t>(crc);
}

}  // namespace scalelink
