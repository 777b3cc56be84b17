/*
 * Checks the CRC-16 routines against fixed answers, then against a bit-by-bit reference over
 * pseudo-random bytes, and last by chaining: the CRC of a prefix is handed on as the start value
 * for the rest.
 */
#include <scalelink/scalelink.h>

#include "protocol/crc16.h"

#include "support/crc_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using scalelink::test::BitwiseCrc16;

TEST(CalcCRC16, KnownAnswers)
{
    const auto crc = [](const char* s) {
        return CalcCRC16(reinterpret_cast<const unsigned char*>(s), static_cast<uint32_t>(std::strlen(s)));
    };
    EXPECT_EQ(crc("123456789"), 0x31C3);
    EXPECT_EQ(crc("abc"), 0x9DD6);
    EXPECT_EQ(crc("A"), 0x58E5);
    EXPECT_EQ(crc(""), 0);
    const unsigned char byte = 0x55;
    // A length of 0 yields 0 even with a readable byte behind the pointer.
    EXPECT_EQ(CalcCRC16(&byte, 0), 0);
}

// Every length across the 16-byte block boundary and several blocks, at every
// alignment, plus buffer-sized lengths; for CalcCRC16 and for Crc16.
TEST(CalcCRC16, MatchesBitwiseReferenceAtEveryLengthAndAlignment)
{
    // The fixed seed gives the same bytes on each run, so a reported offset and length can be
    // replayed.
    std::mt19937 random(20240305);
    // The furthest read ends at 7 + 4096 = 4103, inside these 4160 bytes.
    std::vector<unsigned char> buffer(4096 + 64);
    for (auto& b : buffer) b = static_cast<unsigned char>(random());
    // A failed ASSERT leaves only this lambda; the loops go on.
    auto check = [&](size_t offset, size_t length) {
        const unsigned char* p = buffer.data() + offset;
        const uint16_t expected = BitwiseCrc16(p, length);
        ASSERT_EQ(CalcCRC16(p, static_cast<uint32_t>(length)), expected) << "offset " << offset << " length " << length;
        ASSERT_EQ(scalelink::Crc16({p, length}), expected) << "offset " << offset << " length " << length;
    };
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t length = 0; length <= 300; ++length) check(offset, length);
    for (size_t length : {438u, 3406u, 4095u, 4096u})
        for (size_t offset : {0u, 1u, 7u}) check(offset, length);
}

// Crc16 continues from the CRC of the bytes before.
TEST(CalcCRC16, ContinuesFromAPrefixCrc)
{
    const unsigned char text[] = "123456789";
    // Split 4 feeds the CRC of "1234" into "56789"; 0 and 9 make one side empty.
    for (size_t split = 0; split <= 9; ++split)
        EXPECT_EQ(scalelink::Crc16({text + split, 9 - split}, scalelink::Crc16({text, split})), 0x31C3);
}

}  // namespace
