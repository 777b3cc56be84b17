#include <scalelink/scalelink.h>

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
    EXPECT_EQ(CalcCRC16(&byte, 0), 0);
}

// Every length across the 16-byte block boundary and several blocks, at every
// alignment, plus buffer-sized lengths.
TEST(CalcCRC16, MatchesBitwiseReferenceAtEveryLengthAndAlignment)
{
    std::mt19937 random(20240305);
    std::vector<unsigned char> buffer(4096 + 64);
    for (auto& b : buffer) b = static_cast<unsigned char>(random());
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 300; ++length) {
            ASSERT_EQ(CalcCRC16(buffer.data() + offset, static_cast<uint32_t>(length)),
                      BitwiseCrc16(buffer.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
    for (size_t length : {438u, 3406u, 4095u, 4096u}) {
        for (size_t offset : {0u, 1u, 7u}) {
            EXPECT_EQ(CalcCRC16(buffer.data() + offset, static_cast<uint32_t>(length)),
                      BitwiseCrc16(buffer.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

}  // namespace
