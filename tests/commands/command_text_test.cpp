/*
 * Checks the conversions between command text and the packed 8-byte CMDHEADER in both directions.
 * StrToBinCmd builds a header from a type name and an operation name, StrToBinCmd_ZEMA builds one
 * from five numbers, and BinToStrCmd prints a header as those five numbers. The helpers prefill
 * their buffers with a known byte, so a write that should not have happened becomes visible. The
 * tests share no state: each one makes its own buffers and reads the converter's result before it
 * trusts the bytes.
 */
#include <scalelink/scalelink.h>

#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using scalelink::test::ToHex;

// Header bytes from StrToBinCmd, or the result when it is not 8.
std::string Names(const std::string& text, const char* delimiter = ",")
{
    unsigned char header[8];
    // None of the expected headers is all 0xAA, so a converter that writes part of a header before
    // it fails is caught by the comparison below.
    std::memset(header, 0xAA, sizeof header);
    const int r = StrToBinCmd(text.c_str(), static_cast<uint32_t>(text.size()), reinterpret_cast<CMDHEADER*>(header),
                              sizeof header, delimiter);
    if (r != 8) {
        EXPECT_EQ(ToHex(header, 8), "AA AA AA AA AA AA AA AA") << "header touched on failure";
        return std::to_string(r);
    }
    return ToHex(header, 8);
}

// Numeric counterpart of Names. A result other than 8 comes back as decimal text, so a table row
// could expect either form; the header bytes are not examined in that case.
std::string Numbers(const std::string& text, const char* delimiter = ",")
{
    unsigned char header[8];
    std::memset(header, 0xAA, sizeof header);
    const int r = StrToBinCmd_ZEMA(text.c_str(), static_cast<uint32_t>(text.size()),
                                   reinterpret_cast<CMDHEADER*>(header), sizeof header, delimiter);
    return r == 8 ? ToHex(header, 8) : std::to_string(r);
}

TEST(StrToBinCmd, NamesToHeader)
{
    // The header is packed and little-endian: one byte, the type code in bytes 1-2, the operation
    // in bytes 3-4, a word in bytes 5-6 and a last byte. BRAM is 802 = 0x0322, so bytes 1-2 are 22
    // 03, and DELETE ALL is 8, so bytes 3-4 are 08 00. Fields after the operation do not count:
    // the row with four 9s gives the same header as the row without them. A blank next to the
    // delimiter belongs to the name and makes the lookup fail.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"PLU,WRITE", "00 CF 00 00 00 01 00 01"},
        {"plu,write", "00 CF 00 00 00 01 00 01"},
        {"PLU,WRITE,9,9,9,9", "00 CF 00 00 00 01 00 01"},
        {"barcode,read ge,0,0,0,0", "00 D6 00 03 00 01 00 01"},
        {"PLU,READ ALL,0,0,0,0", "00 CF 00 07 00 01 00 01"},
        {"Non-PLU Report,READ", "00 1B 01 02 00 01 00 01"},
        {"BRAM,DELETE ALL,0,0,0,0", "00 22 03 08 00 01 00 01"},
        {"PLU ,WRITE", "-1"},
        {"PLU,WRITE ", "-1"},
        {"PLU", "-1"},
        {",WRITE", "-1"},
        {"", "-1"},
        {"Vendor,UPDATE", "-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(c.text), c.expected) << c.text;
}

TEST(StrToBinCmd, DelimiterIsMatchedWhole)
{
    EXPECT_EQ(Names("Tare<>DELETE<>1<>5", "<>"), "00 D7 00 01 00 01 00 01");
    // A lone "<" is not the delimiter "<>", so the whole text is one field and no operation is
    // found.
    EXPECT_EQ(Names("Tare<DELETE", "<>"), "-1");
    // An empty delimiter leaves one field, so the operation is missing.
    EXPECT_EQ(Names("Tare", ""), "-1");
}

TEST(StrToBinCmd, ReadsAtMostTextLenBytes)
{
    unsigned char header[8] = {};
    const char* text = "PLU,READXYZ";
    // Length 8 stops after "PLU,READ"; reading on would give the operation "READXYZ", which is not
    // a name.
    EXPECT_EQ(StrToBinCmd(text, 8, reinterpret_cast<CMDHEADER*>(header), 8, ","), 8);
    EXPECT_EQ(ToHex(header, 8), "00 CF 00 02 00 01 00 01");
    // A zero byte ends the text before textLen.
    const char withZero[] = "PLU,READ\0 GE";
    // sizeof passes 13 bytes, including the inner zero, " GE" and the final terminator. Only the 8
    // bytes before the inner zero count, so the operation is READ and not READ GE.
    EXPECT_EQ(StrToBinCmd(withZero, sizeof withZero, reinterpret_cast<CMDHEADER*>(header), 8, ","), 8);
    EXPECT_EQ(ToHex(header, 8), "00 CF 00 02 00 01 00 01");
}

TEST(StrToBinCmd, ShortHeaderBufferIsZeroedAndFails)
{
    // Both texts are 9 characters long, so one length serves both converters. The text itself is
    // valid in each case, which leaves the 7-byte header length as the only cause of the -1.
    for (auto convert : {&StrToBinCmd, &StrToBinCmd_ZEMA}) {
        unsigned char buffer[10];
        std::memset(buffer, 0xAA, sizeof buffer);
        const char* text = convert == &StrToBinCmd ? "PLU,WRITE" : "1,2,3,4,5";
        EXPECT_EQ(convert(text, 9, reinterpret_cast<CMDHEADER*>(buffer), 7, ","), -1);
        // Exactly the 7 bytes declared are zeroed. The last three bytes lie beyond the declared
        // length and must keep their fill.
        EXPECT_EQ(ToHex(buffer, 10), "00 00 00 00 00 00 00 AA AA AA");
    }
    // A name that is not found fails first: nothing is zeroed.
    unsigned char buffer[4];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(StrToBinCmd("PLX,WRITE", 9, reinterpret_cast<CMDHEADER*>(buffer), 4, ","), -1);
    EXPECT_EQ(ToHex(buffer, 4), "AA AA AA AA");
}

TEST(StrToBinCmd, AbsentArgumentsFail)
{
    unsigned char header[8] = {};
    // Only one argument is null in each call, so each check is proved separately for both
    // converters. The header starts as zeros and must still be zeros after the loop.
    for (auto convert : {&StrToBinCmd, &StrToBinCmd_ZEMA}) {
        EXPECT_EQ(convert(nullptr, 5, reinterpret_cast<CMDHEADER*>(header), 8, ","), -1);
        EXPECT_EQ(convert("PLU,WRITE", 9, nullptr, 8, ","), -1);
        EXPECT_EQ(convert("PLU,WRITE", 9, reinterpret_cast<CMDHEADER*>(header), 8, nullptr), -1);
    }
    EXPECT_EQ(ToHex(header, 8), "00 00 00 00 00 00 00 00");
}

TEST(StrToBinCmd_ZEMA, NumbersToHeader)
{
    // Numbers are cut to the width of their place rather than rejected: 300 becomes 0x2C, 70000 =
    // 0x11170 becomes 70 11, and 65537 becomes 1. Missing fields count as 0, so empty text
    // succeeds with a zero header. A field is read up to its first non-digit: "x" gives 0, "12abc"
    // gives 12, and a leading blank is skipped.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"1,207,258,4,5", "01 CF 00 02 00 04 00 05"},   // control word keeps its low 8 bits
        {"", "00 00 00 00 00 00 00 00"},
        {"0,207,0,1,1,", "00 CF 00 00 00 01 00 01"},
        {"300,70000,15,65537,511,99", "2C 70 11 0F 00 01 00 FF"},  // low bits of each, field 5 unread
        {"-1,-1,-1,-1,-1", "FF FF FF FF 00 FF FF FF"},
        {"7", "07 00 00 00 00 00 00 00"},
        {"x,12abc, 3", "00 0C 00 03 00 00 00 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(Numbers(c.text), c.expected) << c.text;
}

// Runs BinToStrCmd on a buffer four bytes longer than the length it is told, and returns the whole
// buffer. The 0x55 tail shows a write past textLen, and untouched text shows as 0x55 too.
std::string Print(const std::vector<unsigned char>& header, uint32_t headerLen, uint32_t textLen,
                  const char* delimiter, int* result)
{
    std::vector<char> text(textLen + 4, '\x55');
    *result = BinToStrCmd(header.data(), headerLen, text.data(), textLen, delimiter);
    return std::string(text.data(), text.size());
}

TEST(BinToStrCmd, HeaderToNumbers)
{
    unsigned char header[8];
    ASSERT_EQ(StrToBinCmd("PLU,WRITE", 9, reinterpret_cast<CMDHEADER*>(header), 8, ","), 8);
    char text[64];
    ASSERT_EQ(BinToStrCmd(header, 8, text, sizeof text, ","), 12);
    EXPECT_STREQ(text, "0,207,0,1,1,");

    const unsigned char full[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Each number is followed by the delimiter, the last one included: 5 + 7 + 7 + 7 + 5 = 31
    // characters. The control word prints with all 16 bits, although StrToBinCmd_ZEMA keeps only
    // its low 8.
    ASSERT_EQ(BinToStrCmd(full, 8, text, sizeof text, "; "), 31);
    EXPECT_STREQ(text, "255; 65535; 65535; 65535; 255; ");
}

TEST(BinToStrCmd, RoundTripThroughZema)
{
    for (const char* command : {"PLU,WRITE", "Year-Time Report,READ GE", "BRAM,DELETE ALL"}) {
        unsigned char header[8], back[8];
        ASSERT_EQ(StrToBinCmd(command, static_cast<uint32_t>(std::strlen(command)),
                              reinterpret_cast<CMDHEADER*>(header), 8, ","), 8);
        char text[64];
        const int n = BinToStrCmd(header, 8, text, sizeof text, ",");
        ASSERT_GT(n, 0);
        // n excludes the terminator, so it can be passed straight back as the text length. The
        // trailing delimiter does no harm, because a sixth field is not read.
        ASSERT_EQ(StrToBinCmd_ZEMA(text, static_cast<uint32_t>(n), reinterpret_cast<CMDHEADER*>(back), 8, ","), 8);
        EXPECT_EQ(ToHex(back, 8), ToHex(header, 8)) << command;
        // The names converter does not read numbers.
        EXPECT_EQ(StrToBinCmd(text, static_cast<uint32_t>(n), reinterpret_cast<CMDHEADER*>(back), 8, ","), -1);
    }
}

TEST(BinToStrCmd, Failures)
{
    const std::vector<unsigned char> header = {0, 0xCF, 0, 0, 0, 1, 0, 1, 0};
    int r = 0;
    // headerLen must be exactly 8, even when more bytes are there; nothing is written.
    EXPECT_EQ(Print(header, 9, 32, ",", &r), std::string(36, '\x55'));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Print(header, 7, 32, ",", &r), std::string(36, '\x55'));
    EXPECT_EQ(r, -1);

    // "0,207,0,1,1," is 12 bytes: 13 fit with the terminator, 12 do not.
    EXPECT_EQ(Print(header, 8, 13, ",", &r), std::string("0,207,0,1,1,\0\x55\x55\x55\x55", 17));
    EXPECT_EQ(r, 12);
    // When the text does not fit, all textLen bytes are zeroed instead of holding a cut-off text,
    // and the four guard bytes stay.
    EXPECT_EQ(Print(header, 8, 12, ",", &r), std::string(12, '\0') + std::string(4, '\x55'));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(Print(header, 8, 0, ",", &r), std::string(4, '\x55'));
    EXPECT_EQ(r, -1);

    char text[16] = {};
    EXPECT_EQ(BinToStrCmd(nullptr, 8, text, sizeof text, ","), -1);
    EXPECT_EQ(BinToStrCmd(header.data(), 8, nullptr, sizeof text, ","), -1);
    EXPECT_EQ(BinToStrCmd(header.data(), 8, text, sizeof text, nullptr), -1);
}

}  // namespace
