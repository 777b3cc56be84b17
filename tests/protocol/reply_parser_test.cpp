#include "protocol/packet.h"
#include "protocol/record_types.h"

#include "support/crc_reference.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace scalelink;
using scalelink::test::BitwiseCrc16;
using scalelink::test::ToHex;

// What the test converters were handed.
struct Calls {
    int count = 0;
    uint32_t binLen = 0;
    int flag = 0;
    std::string delimiter;
};
Calls gCalls;

int WriteLine(const std::string& line, char* text, uint32_t textLen)
{
    if (line.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

// A master converter for 8-byte records: "key<d>last byte\r\n".
int SCALELINK_CALL PrintEight(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                              const char* delimiter, int flag)
{
    ++gCalls.count;
    gCalls.binLen = binLen;
    gCalls.flag = flag;
    gCalls.delimiter = delimiter;
    if (binLen < 8) return -1;
    return WriteLine(std::to_string(bin[0] | (bin[1] << 8)) + delimiter + std::to_string(bin[7]) + "\r\n", text,
                     textLen);
}

// A report converter that reads all binLen bytes: "nonzero bytes<d>byte 0\r\n".
int SCALELINK_CALL PrintReport(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                               const char* delimiter, int flag)
{
    ++gCalls.count;
    gCalls.binLen = binLen;
    gCalls.flag = flag;
    int nonzero = 0;
    for (uint32_t i = 0; i < binLen; ++i) nonzero += bin[i] != 0;
    return WriteLine(std::to_string(nonzero) + delimiter + std::to_string(bin[0]) + "\r\n", text, textLen);
}

// Tare's row (8-byte records) with the test converter.
RECTYPEINFO EightByteType()
{
    RECTYPEINFO type = *RecordTypeInfo(215);
    type.binToStr = &PrintEight;
    return type;
}

// A reply: status byte, then a packet of count records of size bytes.
std::vector<unsigned char> Reply(uint16_t type, uint16_t ctrl, uint16_t count, uint16_t size,
                                 const std::vector<unsigned char>& records)
{
    std::vector<unsigned char> r = {102, 2};
    auto u16 = [&](uint32_t v) {
        r.push_back(static_cast<unsigned char>(v));
        r.push_back(static_cast<unsigned char>(v >> 8));
    };
    u16(8u + count * size);
    u16(count);
    u16(size);
    r.push_back(0);
    u16(type);
    u16(ctrl);
    u16(1);
    r.push_back(1);
    r.insert(r.end(), records.begin(), records.end());
    const uint16_t crc = BitwiseCrc16(r.data() + 2, r.size() - 2);
    r.push_back(static_cast<unsigned char>(crc >> 8));
    r.push_back(static_cast<unsigned char>(crc));
    return r;
}

// Eight-byte records with keys 1, 2, ... and last byte 0xA0 + i.
std::vector<unsigned char> TareRecords(int count)
{
    std::vector<unsigned char> records(static_cast<size_t>(count) * 8, 0x11);
    for (int i = 0; i < count; ++i) {
        records[i * 8] = static_cast<unsigned char>(i + 1);
        records[i * 8 + 1] = 0;
        records[i * 8 + 7] = static_cast<unsigned char>(0xA0 + i);
    }
    return records;
}

struct Outputs {
    std::vector<unsigned char> bin = std::vector<unsigned char>(64, 0xAA);
    std::vector<char> text = std::vector<char>(64, '\x55');
    int result = 0;
};

Outputs Parse(const RECTYPEINFO& type, const std::vector<unsigned char>& reply, size_t replyLen, int binLen = 48,
              int textLen = 48)
{
    Outputs o;
    gCalls = Calls();
    // Exactly replyLen bytes on the heap, so that reading past them is caught by the sanitizers.
    std::vector<unsigned char> received(reply.begin(), reply.begin() + static_cast<long>(replyLen));
    o.result = ParseReply(type, received.data(), static_cast<int>(received.size()), o.bin.data(), binLen,
                          o.text.data(), textLen, ",", 7);
    return o;
}

TEST(ParseReply, UnpacksRecordsAndText)
{
    const auto reply = Reply(215, 0x3FFF, 2, 8, TareRecords(2));
    const Outputs o = Parse(EightByteType(), reply, reply.size());
    ASSERT_EQ(o.result, 14);
    EXPECT_STREQ(o.text.data(), "1,160\r\n2,161\r\n");
    EXPECT_EQ(std::string(o.text.data() + 15, 33), std::string(33, '\x55'));  // nothing past the text and its zero
    EXPECT_EQ(std::vector<unsigned char>(o.bin.begin(), o.bin.begin() + 16), TareRecords(2));
    EXPECT_EQ(std::vector<unsigned char>(o.bin.begin() + 16, o.bin.begin() + 48), std::vector<unsigned char>(32, 0));
    EXPECT_EQ(std::vector<unsigned char>(o.bin.begin() + 48, o.bin.end()), std::vector<unsigned char>(16, 0xAA));
    EXPECT_EQ(gCalls.count, 2);
    EXPECT_EQ(gCalls.binLen, 8u);
    EXPECT_EQ(gCalls.flag, 7);  // the line handle
    EXPECT_EQ(gCalls.delimiter, ",");
}

// One named case per corruption; the outputs stay untouched.
TEST(ParseReply, RejectedRepliesLeaveOutputsUntouched)
{
    const auto good = Reply(215, 0, 2, 8, TareRecords(2));
    auto badStart = good;
    badStart[1] = 3;
    auto badLength = good;
    badLength[2] += 1;
    auto swappedCrc = good;
    std::swap(swappedCrc[swappedCrc.size() - 1], swappedCrc[swappedCrc.size() - 2]);
    auto badRecord = good;
    badRecord[20] ^= 0x01;
    struct Case {
        const char* what;
        std::vector<unsigned char> reply;
        size_t replyLen;
        int result;
    } cases[] = {
        {"BadStart", badStart, badStart.size(), -1},
        {"BadLength", badLength, badLength.size(), -1},
        {"ShortReply", good, good.size() - 1, -1},
        {"HeaderOnly", good, 16, -1},
        {"SwappedCrc", swappedCrc, swappedCrc.size(), -1},
        {"BadCrc", badRecord, badRecord.size(), -1},
        {"ErrorMarker", Reply(215, 0x4000, 2, 8, TareRecords(2)), good.size(), -2},
        {"ErrorMarkerHigh", Reply(207, 0xFFFF, 0, 424, {}), 18, -2},
        {"BinOutTooSmall", good, good.size(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int binLen = std::string(c.what) == "BinOutTooSmall" ? 15 : 48;
        const Outputs o = Parse(EightByteType(), c.reply, c.replyLen, binLen);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.bin, std::vector<unsigned char>(64, 0xAA));
        EXPECT_EQ(o.text, std::vector<char>(64, '\x55'));
        EXPECT_EQ(gCalls.count, 0);
    }
    EXPECT_EQ(ParseReply(EightByteType(), nullptr, 100, nullptr, 0, nullptr, 0, ",", 1), -1);
}

TEST(ParseReply, ErrorMarkerIsTestedOnlyForNonReportTypes)
{
    // 0x3FFF is no error; a report reply passes with any control word.
    EXPECT_EQ(Parse(EightByteType(), Reply(215, 0x3FFF, 1, 8, TareRecords(1)), 27).result, 7);
    RECTYPEINFO report = *RecordTypeInfo(283);
    report.binToStr = nullptr;  // only the marker check is under test
    EXPECT_EQ(Parse(report, Reply(283, 0x4000, 1, 8, TareRecords(1)), 27).result, 0);
    EXPECT_EQ(Parse(report, Reply(283, 0xFFFF, 1, 8, TareRecords(1)), 27).result, 0);
}

TEST(ParseReply, NoTextWithoutTextOutOrConverter)
{
    const auto reply = Reply(215, 0, 2, 8, TareRecords(2));
    // A row without a converter: records are unpacked, textOut holds the empty text.
    RECTYPEINFO bare = *RecordTypeInfo(215);
    bare.binToStr = nullptr;
    Outputs o = Parse(bare, reply, reply.size());
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text[0], '\0');
    EXPECT_EQ(std::vector<unsigned char>(o.bin.begin(), o.bin.begin() + 16), TareRecords(2));

    std::vector<unsigned char> bin(16);
    gCalls = Calls();
    EXPECT_EQ(ParseReply(EightByteType(), reply.data(), static_cast<int>(reply.size()), bin.data(), 16, nullptr, 0,
                         ",", 1),
              0);
    EXPECT_EQ(bin, TareRecords(2));
    EXPECT_EQ(gCalls.count, 0);

    // wCount 0 with textOut: 0 and the empty text.
    o = Parse(EightByteType(), Reply(215, 0, 0, 8, {}), 18);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.text[0], '\0');
    EXPECT_EQ(gCalls.count, 0);
}

// The second line does not fit: -1, the first line stays, nothing is written
// outside textOut.
TEST(ParseReply, TextThatDoesNotFitStopsWithMinusOne)
{
    const auto reply = Reply(215, 0, 3, 8, TareRecords(3));
    const Outputs o = Parse(EightByteType(), reply, reply.size(), 48, 10);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(gCalls.count, 2);
    EXPECT_EQ(std::string(o.text.data(), 7), "1,160\r\n");
    EXPECT_EQ(std::string(o.text.data() + 7, 3), std::string(3, '\0'));
    EXPECT_EQ(std::string(o.text.data() + 10, 54), std::string(54, '\x55'));

    // A zero-sized textOut cannot hold even the terminator.
    const Outputs none = Parse(EightByteType(), reply, reply.size(), 48, 0);
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.text, std::vector<char>(64, '\x55'));
}

TEST(ParseReply, RecordSizeDifferentFromTheRow)
{
    // Shorter records than the row's 8 bytes: 3 x 5 = 15 record bytes hold
    // one whole 8-byte record; the second would reach into the CRC.
    auto reply = Reply(215, 0, 3, 5, std::vector<unsigned char>(15, 0x21));
    Outputs o = Parse(EightByteType(), reply, reply.size());
    EXPECT_EQ(o.result, 9);
    EXPECT_STREQ(o.text.data(), "8481,33\r\n");
    EXPECT_EQ(gCalls.count, 1);
    EXPECT_EQ(std::vector<unsigned char>(o.bin.begin(), o.bin.begin() + 15), std::vector<unsigned char>(15, 0x21));

    // Records smaller than the row in every count: none is whole, no text.
    reply = Reply(215, 0, 1, 7, std::vector<unsigned char>(7, 0x21));
    o = Parse(EightByteType(), reply, reply.size());
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(gCalls.count, 0);

    // Longer records: wCount records at the row's size step through the record bytes.
    reply = Reply(215, 0, 2, 16, TareRecords(4));
    o = Parse(EightByteType(), reply, reply.size());
    EXPECT_EQ(o.result, 14);
    EXPECT_STREQ(o.text.data(), "1,160\r\n2,161\r\n");
}

TEST(ParseReply, ReportRecordsGoOverInAZeroFilledCopyOfTheReplySize)
{
    RECTYPEINFO report = *RecordTypeInfo(283);  // request 10 bytes, reply 168
    report.binToStr = &PrintReport;
    std::vector<char> text(64);

    // A reply of 100 bytes: the converter reads 168, the last 68 of them zero.
    auto reply = Reply(283, 0x0102, 1, 100, std::vector<unsigned char>(100, 0xEE));
    gCalls = Calls();
    ASSERT_EQ(ParseReply(report, reply.data(), static_cast<int>(reply.size()), nullptr, 0, text.data(), 64, ",", 3),
              9);
    EXPECT_STREQ(text.data(), "100,238\r\n");
    EXPECT_EQ(gCalls.binLen, 168u);
    EXPECT_EQ(gCalls.flag, 3);

    // A full reply: all 168 bytes arrive.
    reply = Reply(283, 0, 1, 168, std::vector<unsigned char>(168, 0x01));
    ASSERT_EQ(ParseReply(report, reply.data(), static_cast<int>(reply.size()), nullptr, 0, text.data(), 64, ",", 3),
              7);
    EXPECT_STREQ(text.data(), "168,1\r\n");

    // The check-out report, the largest reply.
    report = *RecordTypeInfo(288);
    report.binToStr = &PrintReport;
    reply = Reply(288, 0, 1, 1420, std::vector<unsigned char>(1420, 0x02));
    ASSERT_EQ(ParseReply(report, reply.data(), static_cast<int>(reply.size()), nullptr, 0, text.data(), 64, ",", 3),
              8);
    EXPECT_STREQ(text.data(), "1420,2\r\n");
    EXPECT_EQ(gCalls.binLen, 1420u);
}

// Arbitrary replies with a valid CRC: whatever the header says, the parser
// reads only the bytes it received (checked under the address sanitizer) and
// writes only inside its outputs.
TEST(ParseReply, ArbitraryHeadersStayInsideTheReply)
{
    std::mt19937 random(4096);
    RECTYPEINFO types[] = {EightByteType(), *RecordTypeInfo(288)};
    types[1].binToStr = &PrintReport;
    for (int round = 0; round < 3000; ++round) {
        const uint16_t count = static_cast<uint16_t>(random() % 6);
        const uint16_t size = static_cast<uint16_t>(random() % 300);
        std::vector<unsigned char> records(static_cast<size_t>(count) * size);
        for (auto& b : records) b = static_cast<unsigned char>(random());
        std::vector<unsigned char> reply = Reply(static_cast<uint16_t>(random() % 2 ? 215 : 288),
                                                 static_cast<uint16_t>(random() % 0x4800), count, size, records);
        const size_t cut = random() % 4 == 0 ? random() % reply.size() : reply.size();
        std::vector<unsigned char> received(reply.begin(), reply.begin() + static_cast<long>(cut));
        std::vector<unsigned char> bin(2048 + 8, 0xAA);
        std::vector<char> text(256 + 8, '\x55');
        const int binLen = static_cast<int>(random() % 2048);
        const int textLen = static_cast<int>(random() % 256);
        const int r = ParseReply(types[round % 2], received.data(), static_cast<int>(received.size()), bin.data(),
                                 binLen, text.data(), textLen, ",", 1);
        ASSERT_GE(r, -2);
        ASSERT_LT(r, std::max(textLen, 1));
        for (size_t i = static_cast<size_t>(binLen); i < bin.size(); ++i) ASSERT_EQ(bin[i], 0xAA);
        for (size_t i = static_cast<size_t>(textLen); i < text.size(); ++i) ASSERT_EQ(text[i], '\x55');
    }
}

}  // namespace
