// CRC-16/XMODEM of the packets and of CalcCRC16. Two paths give the same
// result for every input: Crc16 takes the carry-less multiplication path
// when the processor has it (checked once) and the table path otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace scalelink {

// The CRC of data; 0 for no bytes ("123456789" gives 0x31C3).
uint16_t Crc16(std::span<const unsigned char> data) noexcept;

// Slicing by 16 over compile-time tables; runs everywhere. crc is the CRC of
// the bytes before data (0 to start).
uint16_t Crc16Tables(uint16_t crc, const unsigned char* data, size_t length);

// True when the processor has PCLMULQDQ and SSSE3 and this build has the
// path that uses them.
bool Crc16ClmulAvailable();

// Folding with carry-less multiplication; requires Crc16ClmulAvailable().
uint16_t Crc16Clmul(const unsigned char* data, size_t length);

}  // namespace scalelink
