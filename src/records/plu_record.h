// PLU record (type 207): layout of the 424-byte article master record.
// Integers are little-endian; texts are UTF-16LE, zero-filled.
#pragma once

#include <cstddef>

namespace scalelink::plu {

inline constexpr size_t kRecordSize = 424;

inline constexpr size_t kNumber = 0;          // u32, the record's key
inline constexpr size_t kCode = 4;            // 13 ASCII characters, "0"-filled on the left
inline constexpr size_t kCodeLength = 13;
inline constexpr size_t kSignedSetting = 19;  // i8
inline constexpr size_t kShortText = 20;      // 28 units
inline constexpr size_t kShortTextUnits = 28;
inline constexpr size_t kAmount1 = 76;        // i32, hundredths
inline constexpr size_t kAmount2 = 80;        // i32, hundredths
inline constexpr size_t kSetting1 = 84;       // u8
inline constexpr size_t kSetting2 = 85;       // u8
inline constexpr size_t kSetting3 = 86;       // u8
inline constexpr size_t kSetting4 = 87;       // u8
inline constexpr size_t kScaledValue = 92;    // i32, ten-thousandths
inline constexpr size_t kNumber1 = 96;        // u32
inline constexpr size_t kShortNumber = 100;   // u16
inline constexpr size_t kFlags = 104;         // u32, see below
inline constexpr size_t kNumber2 = 108;       // u32
inline constexpr size_t kNumber3 = 112;       // u32
inline constexpr size_t kNumber4 = 116;       // u32
inline constexpr size_t kSignedNumber = 120;  // i32
inline constexpr size_t kLongText = 124;      // 150 units, to the end of the record
inline constexpr size_t kLongTextUnits = 150;

// Flags word: bits 0-1 mode, bit 2 switch 1, bit 3 switch 2, then three
// 4-bit code nibbles at bits 4, 8 and 12; bits 16-31 are zero.
inline constexpr unsigned kNibbleShift[3] = {4, 8, 12};

// The scale stores a host code 0..7 as this scale code.
inline constexpr unsigned char kHostToScale[8] = {0, 1, 4, 0, 2, 5, 0, 3};
// The host code printed for scale codes 0..7; codes 8..15 print 0.
inline constexpr unsigned char kScaleToHost[8] = {0, 1, 4, 7, 2, 5, 0, 0};

}  // namespace scalelink::plu
