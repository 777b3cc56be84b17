// CRC-16/XMODEM of the packets and of CalcCRC16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace scalelink {

// The CRC of data, continuing from crc, the CRC of the bytes before it (0 to
// start); 0 for no bytes ("123456789" gives 0x31C3).
uint16_t Crc16(std::span<const unsigned char> data, uint16_t crc = 0) noexcept;

}  // namespace scalelink
