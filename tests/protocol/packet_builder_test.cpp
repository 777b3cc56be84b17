/*
 * Checks the bytes, return values and stdout trace of the three packet builders. Commands come
 * from hex text and records from a numbered pattern; BuildWithTrace runs BuildPackets on a
 * prefilled buffer, and CheckPacket then verifies each packet's header and CRC independently of
 * the builder. A packet is 17 bytes plus its records, and the expected sizes follow from that. The
 * refusal tests also look at the out buffer, which BuildPackets zeroes on failure while
 * BuildDeleteAllPacket leaves it alone.
 */
#include "protocol/packet.h"
#include "protocol/record_types.h"

#include "support/crc_reference.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace scalelink;
using scalelink::test::BitwiseCrc16;
using scalelink::test::FromHex;
using scalelink::test::ToHex;

// Multi-byte fields are written low byte first, so type 207 appears as CF 00 at offset 1. The text
// must give at least sizeof(CMDHEADER) bytes, since memcpy reads that many.
CMDHEADER Command(const char* hex)
{
    const std::vector<unsigned char> bytes = FromHex(hex);
    CMDHEADER command;
    std::memcpy(&command, bytes.data(), sizeof command);
    return command;
}

// count records of size bytes, each distinct: byte j of record i is i * 37 + j.
std::vector<unsigned char> Records(int count, int size)
{
    std::vector<unsigned char> data(static_cast<size_t>(count) * size);
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < size; ++j) data[static_cast<size_t>(i) * size + j] = static_cast<unsigned char>(i * 37 + j);
    return data;
}

// Holds the whole out buffer, not only the packets, so that tests can also check the bytes after
// them.
struct Build {
    int result;
    std::vector<unsigned char> out;
    std::string trace;
};

// The full size of data is passed whatever count says, so a test can offer more data than it asks
// to send. outLen must not be negative here, because it sizes the vector.
Build BuildWithTrace(int typeCode, const CMDHEADER& command, const std::vector<unsigned char>& data, int count,
                     int outLen, uint16_t scaleType)
{
    Build b;
    // The 0xAA fill makes zeroing visible: a tail of zeros can only have been written by the
    // builder.
    b.out.assign(static_cast<size_t>(outLen), 0xAA);
    ::testing::internal::CaptureStdout();
    b.result = BuildPackets(*RecordTypeInfo(typeCode), command, data.data(), static_cast<int>(data.size()), count,
                            b.out.data(), outLen, scaleType);
    // Moves text still in the stdio buffer into the capture before it is read.
    std::fflush(stdout);
    b.trace = ::testing::internal::GetCapturedStdout();
    return b;
}

// Checks the packet at p: consistent header, the CRC over wLength + 6 bytes
// from offset 1, high byte first. Returns the packet's length.
size_t CheckPacket(const unsigned char* p, uint16_t count, uint16_t size)
{
    // wLength counts the 8 command bytes and the records: one 424-byte record gives 432, or
    // 0x01B0, stored as B0 01.
    const size_t length = p[1] | (p[2] << 8);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(length, 8u + count * size);
    EXPECT_EQ(p[3] | (p[4] << 8), count);
    EXPECT_EQ(p[5] | (p[6] << 8), size);
    // These bytes run from wLength through the last record, leaving out the start byte and the CRC
    // itself. For one 424-byte record that is 438 bytes, offsets 1 to 438, with the CRC at 439 and
    // 440.
    const uint16_t crc = BitwiseCrc16(p + 1, length + 6);
    EXPECT_EQ(p[15 + count * size], crc >> 8);
    EXPECT_EQ(p[16 + count * size], crc & 0xFF);
    // The 9 bytes that wLength leaves out are the start byte, the three 16-bit header fields and
    // the CRC. Callers can use the sum to find the next packet.
    return length + 9;
}

TEST(BuildPackets, OnePluRecord)
{
    const auto data = Records(1, 424);
    const Build b = BuildWithTrace(207, Command("00 CF 00 00 00 01 00 01"), data, 1, 4096, 0);
    ASSERT_EQ(b.result, 441);
    EXPECT_EQ(ToHex(b.out.data(), 15), "02 B0 01 01 00 A8 01 00 CF 00 00 00 01 00 01");
    EXPECT_EQ(std::memcmp(b.out.data() + 15, data.data(), 424), 0);
    EXPECT_EQ(CheckPacket(b.out.data(), 1, 424), 441u);
    EXPECT_EQ(b.trace, "lpPackHeader->wCtrl: 0");
    // The rest of the buffer was zeroed.
    EXPECT_EQ(std::vector<unsigned char>(b.out.begin() + 441, b.out.end()), std::vector<unsigned char>(4096 - 441, 0));
}

TEST(BuildPackets, NinePluRecordsMakeTwoPackets)
{
    const auto data = Records(9, 424);
    const Build b = BuildWithTrace(207, Command("00 CF 00 02 00 01 00 01"), data, 9, 4096, 5);
    // Eight records fill the first packet, 17 + 8 * 424 = 3409 bytes, and the ninth takes 441
    // more.
    ASSERT_EQ(b.result, 3850);
    const unsigned char* first = b.out.data();
    const unsigned char* second = first + 3409;
    EXPECT_EQ(CheckPacket(first, 8, 424), 3409u);
    EXPECT_EQ(CheckPacket(second, 1, 424), 441u);
    EXPECT_EQ(std::memcmp(first + 15, data.data(), 8 * 424), 0);
    // Record 8 starts with 8 * 37 = 296, kept as 40, so a second packet that began again at record
    // 0 would not match.
    EXPECT_EQ(std::memcmp(second + 15, data.data() + 8 * 424, 424), 0);
    // Both carry the same command; scale type 5 and operation 2 give wCtrl 0x52.
    EXPECT_EQ(ToHex(first + 7, 8), "00 CF 00 52 00 01 00 01");
    EXPECT_EQ(ToHex(second + 7, 8), "00 CF 00 52 00 01 00 01");
    // The trace is decimal, has no line break and appears once per packet; 82 is 0x52.
    EXPECT_EQ(b.trace, "lpPackHeader->wCtrl: 82lpPackHeader->wCtrl: 82");
}

// wCtrl is the scale type shifted left by 4, with the command's low 4 bits below it. Scale type
// 0x13 with command value 0xFFF3 gives 0x130 + 3 = 0x133, or 307, stored as 33 01. Scale type
// 0x1000 shifts out of the 16 bits entirely, so only the 8 remains.
TEST(BuildPackets, ControlWordCarriesScaleTypeAndOperationCode)
{
    struct Case {
        const char* command;
        uint16_t scaleType;
        const char* ctrl;
        const char* trace;
    } cases[] = {
        {"00 CF 00 02 00 01 00 01", 5, "52 00", "lpPackHeader->wCtrl: 82"},
        {"00 CF 00 F3 FF 01 00 01", 0x13, "33 01", "lpPackHeader->wCtrl: 307"},  // caller's bits 4-15 replaced
        {"00 CF 00 0F 00 01 00 01", 0xFFFF, "FF FF", "lpPackHeader->wCtrl: 65535"},  // kept to 16 bits
        {"00 CF 00 18 00 01 00 01", 0x1000, "08 00", "lpPackHeader->wCtrl: 8"},
    };
    const auto data = Records(1, 424);
    for (const Case& c : cases) {
        // outLen 441 is an exact fit, which must be accepted.
        const Build b = BuildWithTrace(207, Command(c.command), data, 1, 441, c.scaleType);
        ASSERT_EQ(b.result, 441);
        EXPECT_EQ(ToHex(b.out.data() + 10, 2), c.ctrl) << c.command;
        EXPECT_EQ(b.trace, c.trace);
        CheckPacket(b.out.data(), 1, 424);
    }
}

TEST(BuildPackets, OneRecordPerPacketForOtherTypes)
{
    const auto data = Records(3, 8);
    // Each packet takes 17 + 8 = 25 bytes, so 75 is again an exact fit. The command is repeated as
    // given in all three packets, not advanced from record to record.
    const Build b = BuildWithTrace(215, Command("07 D7 00 00 00 34 12 56"), data, 3, 75, 0);
    ASSERT_EQ(b.result, 75);
    for (int i = 0; i < 3; ++i) {
        const unsigned char* p = b.out.data() + 25 * i;
        EXPECT_EQ(CheckPacket(p, 1, 8), 25u);
        EXPECT_EQ(ToHex(p + 7, 8), "07 D7 00 00 00 34 12 56");
        EXPECT_EQ(std::memcmp(p + 15, data.data() + 8 * i, 8), 0);
    }
    EXPECT_EQ(b.trace, "lpPackHeader->wCtrl: 0lpPackHeader->wCtrl: 0lpPackHeader->wCtrl: 0");
}

// Every failure zeroes exactly outLen bytes, writes nothing beyond, builds
// nothing and prints no trace.
TEST(BuildPackets, FailuresZeroTheOutBufferOnly)
{
    const CMDHEADER plu = Command("00 CF 00 00 00 01 00 01");
    const auto nine = Records(9, 424);
    const auto ten = Records(10, 424);
    struct Case {
        const char* what;
        const std::vector<unsigned char>* data;
        int dataLen, count, outLen;
    } cases[] = {
        {"null data", nullptr, 424, 1, 441},
        {"data one byte short", &nine, 9 * 424 - 1, 9, 4096},
        {"negative count", &nine, 9 * 424, -1, 4096},
        {"out one byte short", &nine, 9 * 424, 9, 3849},
        {"ten PLU records exceed 4096 bytes", &ten, 10 * 424, 10, 4096},
        {"negative outLen", &nine, 9 * 424, 1, -5},
    };
    // Nine records need 3850 bytes, so 3849 fails by one; ten need 3409 + 865 = 4274, more than
    // 4096. Each case has to be refused before any packet is written, or its bytes would show
    // among the zeros.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Larger than the biggest outLen, 4096, so at least 104 guard bytes follow the part that
        // may be zeroed.
        std::vector<unsigned char> out(4200, 0xAA);
        // A negative outLen must leave the whole buffer untouched.
        const size_t zeroed = c.outLen > 0 ? static_cast<size_t>(c.outLen) : 0;
        ::testing::internal::CaptureStdout();
        const int r = BuildPackets(*RecordTypeInfo(207), plu, c.data ? c.data->data() : nullptr, c.dataLen, c.count,
                                   out.data(), c.outLen, 0);
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(r, -1);
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + zeroed), std::vector<unsigned char>(zeroed, 0));
        EXPECT_EQ(std::vector<unsigned char>(out.begin() + zeroed, out.end()),
                  std::vector<unsigned char>(out.size() - zeroed, 0xAA));
    }
}

TEST(BuildPackets, ZeroRecordsBuildNothing)
{
    const auto data = Records(1, 424);
    // Sixteen bytes could not hold even a packet without records, yet a count of 0 is no failure:
    // the result is 0, not -1, and the buffer is still zeroed.
    const Build b = BuildWithTrace(207, Command("00 CF 00 00 00 01 00 01"), data, 0, 16, 0);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.trace, "");
    EXPECT_EQ(b.out, std::vector<unsigned char>(16, 0));
}

// A row whose packets could not state their length in 16 bits is refused
// rather than written with a wrapped wLength.
TEST(BuildPackets, PacketLongerThanItsLengthFieldIsRefused)
{
    // A copy, so that the changes below do not reach the shared table row.
    RECTYPEINFO huge = *RecordTypeInfo(207);
    huge.recordSize = 8192;  // 8 per packet: wLength would be 65544
    // Both buffers are large enough for the full packet, which leaves the length field as the only
    // ground for refusal.
    std::vector<unsigned char> data(8 * 8192), out(8 * 8192 + 17);
    EXPECT_EQ(BuildPackets(huge, Command("00 CF 00 00 00 01 00 01"), data.data(), static_cast<int>(data.size()), 8,
                           out.data(), static_cast<int>(out.size()), 0),
              -1);
    // With one record, wLength is 8 + 8192 = 8200 and fits, so the same record size is now
    // accepted.
    huge.recordsPerPacket = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(BuildPackets(huge, Command("00 CF 00 00 00 01 00 01"), data.data(), 8192, 1, out.data(),
                           static_cast<int>(out.size()), 0),
              8192 + 17);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lpPackHeader->wCtrl: 0");
}

// Unlike BuildPackets, this builder keeps the caller's control word, here 58 01, and prints no
// trace. Only the first 8 data bytes are sent: the ninth, 77, must not appear, and the packet ends
// at 17 + 8 = 25 bytes.
TEST(BuildDeleteAllPacket, CarriesTheCommandUnchanged)
{
    const auto data = FromHex("00 00 00 00 FF FF FF FF 77");
    unsigned char out[30];
    std::memset(out, 0xAA, sizeof out);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(BuildDeleteAllPacket(Command("00 CF 00 58 01 01 00 01"), data.data(), 9, out, 25), 25);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ToHex(out, 23), "02 10 00 01 00 08 00 00 CF 00 58 01 01 00 01 00 00 00 00 FF FF FF FF");
    CheckPacket(out, 1, 8);
    EXPECT_EQ(ToHex(out + 25, 5), "AA AA AA AA AA");
}

TEST(BuildDeleteAllPacket, RefusesShortDataOrBuffer)
{
    const auto data = FromHex("01 02 03 04 05 06 07 08");
    unsigned char out[25];
    std::memset(out, 0xAA, sizeof out);
    const CMDHEADER command = Command("00 CF 00 08 00 01 00 01");
    EXPECT_EQ(BuildDeleteAllPacket(command, data.data(), 7, out, 25), -1);
    EXPECT_EQ(BuildDeleteAllPacket(command, nullptr, 8, out, 25), -1);
    EXPECT_EQ(BuildDeleteAllPacket(command, data.data(), 8, out, 24), -1);
    // All three refusals share one buffer, so a write by any of them would show here.
    EXPECT_EQ(ToHex(out, 25), ToHex(std::vector<unsigned char>(25, 0xAA)));
}

// The first argument lands in the control word at offsets 10 and 11, so 255 appears as FF 00. The
// six data bytes follow the command in order, giving wLength 8 + 6 = 14 and 23 bytes in total. The
// first packet's CRC is spelled out, so it does not depend on the reference function.
TEST(BuildProbePacket, KnownBytes)
{
    const unsigned char zeros[6] = {};
    unsigned char out[23];
    ASSERT_EQ(BuildProbePacket(0, zeros, out), 23);
    EXPECT_EQ(ToHex(out, 23), "02 0E 00 01 00 06 00 00 EE 00 00 00 01 00 01 00 00 00 00 00 00 25 F2");

    const unsigned char march5[6] = {0x05, 0x03, 0x18, 0x0E, 0x07, 0x09};
    ASSERT_EQ(BuildProbePacket(255, march5, out), 23);
    EXPECT_EQ(ToHex(out, 21), "02 0E 00 01 00 06 00 00 EE 00 FF 00 01 00 01 05 03 18 0E 07 09");
    CheckPacket(out, 1, 6);
}

}  // namespace
