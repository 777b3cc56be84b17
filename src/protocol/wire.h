// The packet format on the wire.
//
// Packet: PACKHEADER (15 bytes), wCount records of wSize bytes, then the
// CRC-16 of everything but the start byte and the CRC, high byte first.
// PACKHEADER: byStart, wLength, wCount, wSize, then the command's 8 bytes
// (byLead, wType, wCtrl, wParam, byParam); 16-bit fields little-endian.
// wLength counts the command and the records: 8 + wCount * wSize.
// A reply is one status byte followed by a packet.
#pragma once

#include "protocol/codes.h"

#include <cstddef>
#include <cstdint>

namespace scalelink::wire {

inline constexpr size_t kHeaderSize = 15;
inline constexpr size_t kCrcSize = 2;
inline constexpr size_t kPacketOverhead = kHeaderSize + kCrcSize;  // 17 bytes per packet
inline constexpr size_t kCommandSize = 8;                          // CMDHEADER inside the header

// Offsets inside a packet.
inline constexpr size_t kStart = 0;
inline constexpr size_t kLength = 1;
inline constexpr size_t kCount = 3;
inline constexpr size_t kSize = 5;
inline constexpr size_t kCommand = 7;  // byLead
inline constexpr size_t kType = 8;
inline constexpr size_t kCtrl = 10;
inline constexpr size_t kParam = 12;
inline constexpr size_t kParamByte = 14;
inline constexpr size_t kRecords = 15;

// The CRC covers wLength + 6 bytes from kLength: the length, count and size
// words besides what wLength counts.
inline constexpr size_t kCrcExtra = 6;
// A packet is wLength + 9 bytes: start byte, the 6 extra bytes, the CRC.
inline constexpr size_t kPacketExtra = 9;

// A reply carries one status byte ahead of its packet.
inline constexpr size_t kReplyStatus = 1;
inline constexpr size_t kReplyMin = kReplyStatus + kPacketOverhead;  // a reply without records

inline constexpr unsigned char kStartByte = 2;     // ASCII STX
inline constexpr uint16_t kErrorMarkerMax = 0x3FFF; // reply wCtrl above this marks an error
inline constexpr unsigned kScaleTypeShift = 4;      // wCtrl bits 4-15 carry the scale type

// Delete-all packet: one 8-byte record (two 32-bit numbers).
inline constexpr size_t kDeleteAllDataSize = 8;
inline constexpr size_t kDeleteAllPacketSize = kPacketOverhead + kDeleteAllDataSize;  // 25

// Scale type probe (kProbeType): one 6-byte record of day, month,
// year - 2000, hour, minute, second.
inline constexpr size_t kProbeDataSize = 6;
inline constexpr size_t kProbePacketSize = kPacketOverhead + kProbeDataSize;  // 23

}  // namespace scalelink::wire
