// The CRC-16/XMODEM definition, one bit at a time: the reference that the
// library's CRC and its callers are checked against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scalelink::test {

inline uint16_t BitwiseCrc16(const unsigned char* data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace scalelink::test
