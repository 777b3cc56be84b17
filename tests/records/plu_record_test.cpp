/*
 * Checks the conversion of a delimited line of 24 fields to a 424-byte binary record and back.
 * Helpers build a line from a few replaced fields, convert it, split the printed line and read or
 * write little-endian values at fixed offsets, so that a test can look at the bytes and the text
 * separately. The tests cover the layout, each kind of field, delimiters, overlapping buffers,
 * code pages, buffer lengths and heap use. Texts depend on the selected code page, so a test that
 * changes it has to put UTF-8 back for those that follow.
 */
#include <scalelink/scalelink.h>

#include "platform/codepage.h"
#include "support/alloc_counter.h"
#include "support/hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using scalelink::test::FromHex;
using scalelink::test::ToHex;

// The last field, the long text, starts at byte 124 and takes 150 two-byte units: 124 + 300 = 424.
constexpr int kSize = 424;
using Record = std::vector<unsigned char>;

// The buffer starts as 0xAA, so a byte that the conversion fails to write shows up when the record
// is compared with an expected one whose gaps are zero.
Record ToRecord(const std::string& line, const char* delimiter = ",")
{
    Record bin(kSize, 0xAA);
    EXPECT_EQ(StrToBinPlu(line.data(), static_cast<uint32_t>(line.size()), bin.data(), kSize, delimiter), kSize)
        << line;
    return bin;
}

std::string ToLine(const Record& bin, const char* delimiter = ",")
{
    char text[2048];
    const int n = BinToStrPlu(bin.data(), kSize, text, sizeof text, delimiter, 0);
    EXPECT_GT(n, 0);
    // A failed conversion returns -1, which would turn into a huge length in the string
    // constructor. The empty string lets the test go on after the failure is reported.
    return n > 0 ? std::string(text, n) : std::string();
}

// The 24 fields of a line, "0" or empty by default, with some replaced.
std::string Line(std::vector<std::pair<int, std::string>> set, const std::string& delimiter = ",")
{
    std::vector<std::string> f(24, "0");
    // Positions 13 and 14 are the two texts, where "0" would be stored as a character.
    f[13] = f[14] = "";
    for (auto& [i, v] : set) f[i] = v;
    std::string line;
    for (size_t i = 0; i < f.size(); ++i) line += (i ? delimiter : "") + f[i];
    return line;
}

// The fields of a printed line, without its "\r\n".
std::vector<std::string> Fields(std::string line)
{
    EXPECT_GE(line.size(), 2u);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    line.resize(line.size() - 2);
    std::vector<std::string> out;
    size_t start = 0;
    // Empty fields are kept, so an index into the result is the field's position in the line. The
    // last field has no comma after it and is added after the loop.
    for (size_t p; (p = line.find(',', start)) != std::string::npos; start = p + 1)
        out.push_back(line.substr(start, p - start));
    out.push_back(line.substr(start));
    return out;
}

// Reads width bytes, lowest first, and extends the sign if asked. The single byte C8 is 200
// unsigned; with isSigned its top bit is set, the upper 56 bits are filled with ones and the
// result is -56. The test width < 8 keeps the shift below 64, where it would be undefined.
int64_t Load(const Record& r, size_t offset, int width, bool isSigned)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | r[offset + i];
    if (isSigned && width < 8 && (v >> (8 * width - 1)) & 1) v |= ~uint64_t{0} << (8 * width);
    return static_cast<int64_t>(v);
}

// Overwrites bytes in place and does not grow the record, so offset plus the number of hex bytes
// must stay within it.
void Put(Record& r, size_t offset, const std::string& hex)
{
    const auto bytes = FromHex(hex);
    std::copy(bytes.begin(), bytes.end(), r.begin() + offset);
}

TEST(PluRecord, FullRecordLayoutIsByteExact)
{
    const std::string line =
        "1234,2000012345678,17,12.34,3,44,5,66,77,1.25,2,1,1,AB,Long,-0.05,8,9,7,4,5,65535,-7,-3";
    // Starting from zeros also checks the gaps at bytes 17-18, 88-91 and 102-103 and the unused
    // ends of both texts.
    Record expected(kSize, 0);
    Put(expected, 0, "D2 04 00 00");
    Put(expected, 4, "32 30 30 30 30 31 32 33 34 35 36 37 38");
    Put(expected, 19, "FD");
    Put(expected, 20, "41 00 42 00");
    Put(expected, 76, "D2 04 00 00");
    Put(expected, 80, "FB FF FF FF");
    // Four one-byte fields that do not follow the order of the line: positions 6, 17, 4 and 16.
    Put(expected, 84, "05 09 03 08");
    // Position 9 is stored in ten-thousandths: 1.25 becomes 12500, or 0x30D4. The prices at 76 and
    // 80 are in hundredths.
    Put(expected, 92, "D4 30 00 00");
    Put(expected, 96, "11 00 00 00");
    Put(expected, 100, "FF FF");
    // The word is 0x523E. Its lowest nibble E is binary 1110: mode 2 in bits 0-1 and the switches
    // in bits 2 and 3. The next nibbles 3, 2 and 5 come from host codes 7, 4 and 5 at positions 18
    // to 20.
    Put(expected, 104, "3E 52 00 00");  // mode 2, both switches, scale codes 3, 2, 5
    Put(expected, 108, "4D 00 00 00");  // position 8
    Put(expected, 112, "42 00 00 00");  // position 7
    Put(expected, 116, "2C 00 00 00");
    Put(expected, 120, "F9 FF FF FF");
    Put(expected, 124, "4C 00 6F 00 6E 00 67 00");

    const Record bin = ToRecord(line);
    EXPECT_EQ(ToHex(bin), ToHex(expected));
    // Positions 7 and 8 come back exchanged; the 13-digit code prints whole.
    EXPECT_EQ(ToLine(bin),
              "1234,2000012345678,17,12.34,3,44,5,77,66,1.250,2,1,1,AB,Long,-0.05,8,9,7,4,5,65535,-7,-3\r\n");

    // Any delimiter string, matched whole, builds the same record and prints with it.
    std::string multi = line;
    for (size_t p; (p = multi.find(',')) != std::string::npos;) multi.replace(p, 1, "::");
    EXPECT_EQ(ToHex(ToRecord(multi, "::")), ToHex(expected));
    // The first 26 characters reach into the fourth field: 4 + 2 + 13 + 2 + 2 + 2 + 1.
    EXPECT_EQ(ToLine(bin, "::").substr(0, 26), "1234::2000012345678::17::1");
}

TEST(PluRecord, LineWithOnlyThePluNumber)
{
    Record expected(kSize, 0);
    Put(expected, 0, "2A 00 00 00");
    // A missing code is stored as thirteen "0" characters, not as zero bytes.
    Put(expected, 4, "30 30 30 30 30 30 30 30 30 30 30 30 30");
    const Record bin = ToRecord("42");
    EXPECT_EQ(ToHex(bin), ToHex(expected));
    EXPECT_EQ(ToLine(bin), "42,0,0,0.00,0,0,0,0,0,0.000,0,0,0,,,0.00,0,0,0,0,0,0,0,0\r\n");
}

TEST(PluRecord, CodeDigits)
{
    // The code is kept as 13 characters, filled with "0" on the left and not checked for digits.
    // Printing reads the number from the front and stops at the first other character, so "-12" is
    // stored as "0000000000-12" and prints as "0".
    struct Case {
        std::string field, stored, printed;
    };
    const Case cases[] = {
        {"123", "0000000000123", "123"},
        {"", "0000000000000", "0"},
        {"123456789012345", "1234567890123", "1234567890123"},  // first 13 of 15
        {"4000000000000", "4000000000000", "4000000000000"},    // beyond 32 bits, printed whole
        {"9999999999999", "9999999999999", "9999999999999"},
        {"12A45", "0000000012A45", "12"},  // the leading digit run
        {"-12", "0000000000-12", "0"},
        {"X000000000001", "X000000000001", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Record bin = ToRecord(Line({{0, "1"}, {1, c.field}}));
        EXPECT_EQ(std::string(bin.begin() + 4, bin.begin() + 17), c.stored);
        // Bytes 17 and 18 stay zero even when the code fills all 13 characters.
        EXPECT_EQ(bin[17], 0);
        EXPECT_EQ(bin[18], 0);
        EXPECT_EQ(Fields(ToLine(bin))[1], c.printed);
    }
}

// One field: where its text is stored, as what, and how it prints back.
TEST(PluRecord, NumericFields)
{
    // Whole numbers are first limited to the int32_t range and then cut to the width of their
    // field. So "99999999999" is stored as 2147483647, but "300" in one byte leaves 300 - 256 = 44
    // and "70000" in two bytes leaves 70000 - 65536 = 4464. A negative number in an unsigned field
    // wraps: "-1" prints as 4294967295 from four bytes and as 255 from one.
    struct Case {
        int position;
        std::string text;
        size_t offset;
        int width;
        bool isSigned;
        int64_t stored;
        int printedAt;
        std::string printed;
    };
    // Positions 10 to 12 share the word at 104. Position 10 keeps its two low bits, so "7" gives
    // 3. Position 11 keeps only its lowest bit, stored as bit 2, so "3" gives 4 and "2" gives 0;
    // position 12 uses bit 3. Position 1 is not in this table because its cleared state is "0"
    // characters, which the zero fill below would not restore.
    const Case cases[] = {
        {0, "-1", 0, 4, false, 4294967295, 0, "4294967295"},
        {0, "99999999999", 0, 4, false, 2147483647, 0, "2147483647"},
        {2, " +17x", 96, 4, false, 17, 2, "17"},
        {3, "12.34", 76, 4, true, 1234, 3, "12.34"},
        {3, "0.5", 76, 4, true, 50, 3, "0.50"},
        {3, "0.29", 76, 4, true, 29, 3, "0.29"},
        {3, "1.238", 76, 4, true, 123, 3, "1.23"},
        {3, "1.239", 76, 4, true, 124, 3, "1.24"},
        {3, "-1.5", 76, 4, true, -150, 3, "-1.50"},
        {3, "abc", 76, 4, true, 0, 3, "0.00"},
        {15, "21474836.47", 80, 4, true, 2147483647, 15, "21474836.47"},
        {15, "-0.05", 80, 4, true, -5, 15, "-0.05"},
        {4, "300", 86, 1, false, 44, 4, "44"},
        {5, "4000000000", 116, 4, false, 2147483647, 5, "2147483647"},
        {6, "255", 84, 1, false, 255, 6, "255"},
        {7, "66", 112, 4, false, 66, 8, "66"},  // positions 7 and 8 exchange
        {8, "77", 108, 4, false, 77, 7, "77"},
        {9, "0.0125", 92, 4, true, 125, 9, "0.013"},
        {9, "1.2345", 92, 4, true, 12345, 9, "1.235"},
        {9, "-0.5", 92, 4, true, -5000, 9, "-0.500"},
        {9, "1e-4", 92, 4, true, 1, 9, "0.000"},
        {9, "214748.3647", 92, 4, true, 2147483647, 9, "214748.365"},
        {10, "7", 104, 4, false, 3, 10, "3"},
        {11, "3", 104, 4, false, 4, 11, "1"},
        {11, "2", 104, 4, false, 0, 11, "0"},
        {12, "1", 104, 4, false, 8, 12, "1"},
        {16, "256", 87, 1, false, 0, 16, "0"},
        {17, "-1", 85, 1, false, 255, 17, "255"},
        {21, "70000", 100, 2, false, 4464, 21, "4464"},
        {22, "-2147483648", 120, 4, true, -2147483648LL, 22, "-2147483648"},
        {23, "200", 19, 1, true, -56, 23, "-56"},
        {23, "-128", 19, 1, true, -128, 23, "-128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position) + " text " + c.text);
        Record bin = ToRecord(Line({{c.position, c.text}}));
        EXPECT_EQ(Load(bin, c.offset, c.width, c.isSigned), c.stored);
        EXPECT_EQ(Fields(ToLine(bin))[c.printedAt], c.printed);
        // Nothing else of the record moves: clearing the field leaves the
        // record of an all-zero line.
        std::fill(bin.begin() + c.offset, bin.begin() + c.offset + c.width, 0);
        EXPECT_EQ(ToHex(bin), ToHex(ToRecord(Line({}))));
    }
}

// Fields are read straight from the text for most one-byte delimiters and
// from a split list for the others (longer ones, white space, digits,
// signs); both must store the same record, whatever follows a number.
TEST(PluRecord, EveryDelimiterReadsTheSameFields)
{
    // The texts after the numbers, such as "12abc" and "1.5kg", check that both ways of reading
    // stop at the same character. None of the values holds one of the delimiters used below, which
    // would shift the fields.
    const std::vector<std::pair<int, std::string>> lines[] = {
        {{0, "12abc"}, {2, " +17x"}, {3, "1.5kg"}, {13, "Apple"}, {14, "long text"}, {23, "-3"}},
        {{0, ""}, {1, "123456789012345"}, {5, "-"}, {6, "+"}, {9, "2e1"}, {21, "8 9"}},
        {{0, "7"}, {4, "\x01\x02"}, {12, "1"}, {18, "3"}, {19, "x5"}, {20, "7"}, {22, "2147483648"}},
    };
    for (const auto& set : lines) {
        const std::string comma = Line(set, ",");
        SCOPED_TRACE(comma);
        // The record read with a comma is the reference for the other delimiters.
        const Record expected = ToRecord(comma);
        for (const char* delimiter : {"||", "\t", ";", "#"})
            EXPECT_EQ(ToHex(ToRecord(Line(set, delimiter), delimiter)), ToHex(expected)) << delimiter;
        // A line cut short: the missing fields are empty, as in the split.
        const std::string cut = comma.substr(0, comma.find(',', comma.find(',') + 1));
        // The cut keeps positions 0 and 1. The added comma only opens an empty position 2, which
        // must store the same as a missing one.
        EXPECT_EQ(ToHex(ToRecord(cut)), ToHex(ToRecord(cut + ","))) << cut;
    }
    // Digits and signs as the delimiter: a number never runs into the next
    // field.
    EXPECT_EQ(Load(ToRecord("12512", "5"), 0, 4, false), 12);
    // The line splits into "12" and "12". The code field starts with ten filling zeros, and its
    // first four bytes are the character "0", 0x30.
    EXPECT_EQ(Load(ToRecord("12512", "5"), 4, 4, false), 0x30303030);  // code "0000000000012"
    EXPECT_EQ(Load(ToRecord("-5-7", "-"), 0, 4, false), 0);
    // The leading "-" ends an empty first field, so "5" is position 1 and "7" is position 2,
    // stored at 96.
    EXPECT_EQ(Load(ToRecord("-5-7", "-"), 96, 4, false), 7);
}

// The record is built in the caller's buffer unless that buffer overlaps
// the text; either way the result is the same.
TEST(PluRecord, RecordOverlappingTheTextIsTheSame)
{
    const std::string line = Line({{0, "1001"}, {1, "2000012345678"}, {3, "15.80"}, {13, "Fuji"}, {14, "apples"}});
    const Record expected = ToRecord(line);
    // Large enough for the last case, where the text begins right behind the 424 bytes of the
    // record.
    std::vector<unsigned char> shared(kSize + line.size() + 1, 0);
    // The text at the start of the record, inside it, and just after it.
    for (size_t at : {size_t{0}, size_t{100}, size_t{kSize}}) {
        // Each round needs a fresh buffer, since the conversion before it wrote its record over
        // the text.
        std::fill(shared.begin(), shared.end(), 0);
        std::memcpy(shared.data() + at, line.data(), line.size());
        const char* text = reinterpret_cast<const char*>(shared.data() + at);
        ASSERT_EQ(StrToBinPlu(text, static_cast<uint32_t>(line.size()), shared.data(), kSize, ","), kSize) << at;
        EXPECT_EQ(ToHex(Record(shared.begin(), shared.begin() + kSize)), ToHex(expected)) << at;
    }
    // Printing into a buffer that holds the record prints the record as it
    // was before the first byte of text.
    const std::string printed = ToLine(expected);
    for (size_t at : {size_t{0}, size_t{7}}) {
        // The extra bytes give the shifted record the same 2048 bytes of room. Output always
        // starts at the front of the buffer, so with at = 7 the first text bytes land before the
        // record and later ones run into it.
        std::vector<char> buffer(2048 + at, 0);
        std::memcpy(buffer.data() + at, expected.data(), kSize);
        const auto* bin = reinterpret_cast<const unsigned char*>(buffer.data() + at);
        ASSERT_EQ(BinToStrPlu(bin, kSize, buffer.data(), 2048, ",", 0), static_cast<int>(printed.size())) << at;
        EXPECT_EQ(std::string(buffer.data(), printed.size()), printed) << at;
    }
}

TEST(PluRecord, CodeNibbles)
{
    // Host code in the text: the scale code stored and the host code printed back.
    const struct {
        // Only host codes 1, 2, 4, 5 and 7 have a scale code of their own: 1, 4, 2, 5 and 3. Any
        // other code in the table is stored as 0 and so prints back as "0", not as it was given.
        std::string host;
        uint32_t scale;
        std::string back;
    } toScale[] = {{"0", 0, "0"}, {"1", 1, "1"}, {"2", 4, "2"}, {"3", 0, "0"}, {"4", 2, "4"}, {"5", 5, "5"},
                   {"6", 0, "0"}, {"7", 3, "7"}, {"8", 0, "0"}, {"9", 0, "0"}, {"-1", 0, "0"}};
    for (const auto& c : toScale) {
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE("host " + c.host + " nibble " + std::to_string(n));
            const Record bin = ToRecord(Line({{18 + n, c.host}}));
            // Nibble n begins at bit 4 + 4n. Host code 5 in nibble 2 is stored as 5 << 12, or
            // 0x5000.
            EXPECT_EQ(Load(bin, 104, 4, false), int64_t{c.scale} << (4 + 4 * n));
            EXPECT_EQ(Fields(ToLine(bin))[18 + n], c.back);
        }
    }
    // Every scale code in a record, in each nibble.
    const char* hostOf[16] = {"0", "1", "4", "7", "2", "5", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"};
    for (uint32_t scale = 0; scale < 16; ++scale) {
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " nibble " + std::to_string(n));
            Record bin = ToRecord("1");
            const uint32_t flags = 0xFFFF0000u | (scale << (4 + 4 * n));  // high bits must not leak
            // The word is copied in the machine's own byte order, while the record is
            // little-endian, so this step expects a little-endian host.
            Put(bin, 104, ToHex(reinterpret_cast<const unsigned char*>(&flags), 4));
            const auto f = Fields(ToLine(bin));
            EXPECT_EQ(f[18 + n], hostOf[scale]);
            // Position 10 comes from the two lowest bits, which are clear here whatever the nibble
            // holds.
            EXPECT_EQ(f[10], "0");
        }
    }
}

// Texts of exactly their capacity in characters that take several bytes each
// print whole and convert back to the same record; longer texts keep what fits.
void CheckFullTexts(const std::string& shortChar, const std::string& longChar, const std::string& shortUnit,
                    const std::string& longUnit)
{
    std::string shortText, longText;
    // 28 characters and 150 characters fill the fields of 56 and 300 bytes to the last unit. No
    // room is left for an ending zero, so printing has to stop at the field's capacity. Each
    // character given must be one UTF-16 unit.
    for (int i = 0; i < 28; ++i) shortText += shortChar;
    for (int i = 0; i < 150; ++i) longText += longChar;
    const Record bin = ToRecord(Line({{0, "7"}, {13, shortText}, {14, longText}}));
    std::string shortField, longField;
    for (int i = 0; i < 28; ++i) shortField += shortUnit;
    for (int i = 0; i < 150; ++i) longField += longUnit;
    EXPECT_EQ(ToHex(bin.data() + 20, 56), ToHex(FromHex(shortField)));
    EXPECT_EQ(ToHex(bin.data() + 124, 300), ToHex(FromHex(longField)));

    const std::string printed = ToLine(bin);
    const auto f = Fields(printed);
    EXPECT_EQ(f[13], shortText);
    EXPECT_EQ(f[14], longText);
    // The printed line still ends in "\r\n". This belongs to the last field, whose number stops
    // before it.
    EXPECT_EQ(ToHex(ToRecord(printed)), ToHex(bin));

    // Surplus characters are dropped whole.
    const Record cut = ToRecord(Line({{0, "7"}, {13, shortText + shortChar + "x"}, {14, longText + longChar}}));
    // Here the short text has a one-byte "x" behind its surplus character; neither may reach the
    // price that follows the field.
    EXPECT_EQ(ToHex(cut), ToHex(bin));
}

TEST(PluRecord, FullTextsInUtf8)
{
    ASSERT_TRUE(scalelink::platform::SelectCodePage("UTF-8"));
    CheckFullTexts("\xE4\xB8\xAD", "\xE6\x96\x87", "2D 4E", "87 65");  // U+4E2D, U+6587
}

TEST(PluRecord, FullTextsInGbk)
{
    // The skip comes before the guard is created, as nothing has to be restored if GBK was not
    // selected.
    if (!scalelink::platform::SelectCodePage("GBK")) GTEST_SKIP() << "iconv has no GBK";
    struct Restore {
        // Runs however the test ends, so that later tests with UTF-8 text do not read it as GBK.
        ~Restore() { EXPECT_TRUE(scalelink::platform::SelectCodePage("UTF-8")); }
    } restore;
    CheckFullTexts("\xD6\xD0", "\xCE\xC4", "2D 4E", "87 65");  // GBK bytes of U+4E2D, U+6587
}

TEST(PluRecord, TextLenBoundsTheInput)
{
    // The bytes behind textLen are real characters in the first two cases, so reading past the
    // limit would change the record.
    struct Case {
        std::string text;
        uint32_t textLen;
        std::string expectedLine;  // the line that builds the same record
    };
    // Thirteen fields come before the character, which puts it at position 13, the short text.
    // With one byte less, only two of its three bytes are left, and the text must be stored as
    // empty.
    const std::string chinese = "1,,0,0,0,0,0,0,0,0,0,0,0,\xE4\xB8\xAD";
    const Case cases[] = {
        {"12345,77", 3, "123"},
        {"12345,77", 5, "12345"},
        {std::string("12,5\0,99", 8), 8, "12,5"},  // stops at the zero byte
        {chinese, static_cast<uint32_t>(chinese.size() - 1), "1"},  // incomplete last character dropped
        {chinese, static_cast<uint32_t>(chinese.size()), chinese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedLine);
        Record bin(kSize, 0xAA);
        ASSERT_EQ(StrToBinPlu(c.text.data(), c.textLen, bin.data(), kSize, ","), kSize);
        EXPECT_EQ(ToHex(bin), ToHex(ToRecord(c.expectedLine)));
    }
}

TEST(PluRecord, BinLenBoundaries)
{
    const std::string line = Line({{0, "9"}, {13, "Apples"}});
    unsigned char buf[kSize + 2];

    std::memset(buf, 0xAA, sizeof buf);
    // A buffer one byte short fails, yet its 423 bytes are set to zero. The byte behind them must
    // keep its 0xAA, which shows that clearing stops at the given length.
    EXPECT_EQ(StrToBinPlu(line.data(), line.size(), buf, kSize - 1, ","), -1);
    for (int i = 0; i < kSize - 1; ++i) ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[kSize - 1], 0xAA);

    std::memset(buf, 0xAA, sizeof buf);
    // With room to spare, the result is still the record size, and the extra byte is not touched.
    EXPECT_EQ(StrToBinPlu(line.data(), line.size(), buf, kSize + 1, ","), kSize);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[kSize], 0xAA);

    // A record shorter than 424 bytes zeroes the text buffer.
    const Record bin = ToRecord(line);
    char text[600];
    std::memset(text, 'x', sizeof text);
    // The record is too short here, not the text buffer, and clearing covers exactly the 500 bytes
    // named in the call, though the array has 600.
    EXPECT_EQ(BinToStrPlu(bin.data(), kSize - 1, text, 500, ",", 0), -1);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(text[i], 0) << i;
    EXPECT_EQ(text[500], 'x');
}

TEST(PluRecord, TextLenBoundariesOfThePrintedLine)
{
    const Record bin = ToRecord(Line({{0, "9"}, {13, "Apples"}}));
    const std::string line = ToLine(bin);
    const uint32_t n = static_cast<uint32_t>(line.size());
    std::vector<char> text(n + 8, 'x');

    // The returned length n leaves out the ending zero, so a buffer of n bytes is one too small.
    // It is cleared as a whole and holds no part of the line.
    EXPECT_EQ(BinToStrPlu(bin.data(), kSize, text.data(), n, ",", 0), -1);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(text[i], 0) << i;
    EXPECT_EQ(text[n], 'x');

    std::fill(text.begin(), text.end(), 'x');
    // n + 1 bytes are the smallest size that works: the line and its zero.
    EXPECT_EQ(BinToStrPlu(bin.data(), kSize, text.data(), n + 1, ",", 0), static_cast<int>(n));
    EXPECT_EQ(std::string(text.data(), n), line);
    EXPECT_EQ(text[n], '\0');
    EXPECT_EQ(text[n + 1], 'x');

    // More record bytes than 424 are ignored.
    Record longer = bin;
    longer.resize(kSize + 10, 0x55);
    EXPECT_EQ(BinToStrPlu(longer.data(), kSize + 10, text.data(), n + 1, ",", 0), static_cast<int>(n));
}

// A null pointer differs from a buffer that is too short: the call returns -1 as well, but the
// other buffer is left as it was instead of being cleared.
TEST(PluRecord, AbsentArgumentsFailAndWriteNothing)
{
    const std::string line = "1,2,3";
    Record bin(kSize, 0xAA);
    char text[1024];
    std::memset(text, 'x', sizeof text);

    EXPECT_EQ(StrToBinPlu(nullptr, 5, bin.data(), kSize, ","), -1);
    EXPECT_EQ(StrToBinPlu(line.data(), 5, nullptr, kSize, ","), -1);
    EXPECT_EQ(StrToBinPlu(line.data(), 5, bin.data(), kSize, nullptr), -1);
    EXPECT_EQ(ToHex(bin), ToHex(Record(kSize, 0xAA)));

    const Record record = ToRecord(line);
    EXPECT_EQ(BinToStrPlu(nullptr, kSize, text, sizeof text, ",", 0), -1);
    EXPECT_EQ(BinToStrPlu(record.data(), kSize, nullptr, sizeof text, ",", 0), -1);
    EXPECT_EQ(BinToStrPlu(record.data(), kSize, text, sizeof text, nullptr, 0), -1);
    // The length is given because text holds no zero byte to end it.
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, 'x'));
}

TEST(PluRecord, TypicalLineConvertsWithoutHeapAllocation)
{
    ASSERT_TRUE(scalelink::platform::SelectCodePage("UTF-8"));
    const std::string line =
        "1001,2000012345678,12,15.80,1,0,3,4,5,1.25,1,0,1,\xE8\x8B\xB9\xE6\x9E\x9C Apples,"
        "Fresh red apples from the orchard,13.50,0,2,1,2,4,500,-3,12";
    unsigned char bin[kSize];
    char text[1024];
    // Both conversions run once before counting starts, so that anything set up on first use is
    // not counted. This also shows that the line converts, since the results inside the loop are
    // not looked at.
    ASSERT_EQ(StrToBinPlu(line.data(), line.size(), bin, kSize, ","), kSize);
    ASSERT_GT(BinToStrPlu(bin, kSize, text, sizeof text, ",", 0), 0);

    // Only the two conversions run between here and Count(); a check or a string built inside the
    // loop could allocate memory and spoil the count.
    scalelink::test::AllocationScope scope;
    for (int i = 0; i < 100; ++i) {
        StrToBinPlu(line.data(), line.size(), bin, kSize, ",");
        BinToStrPlu(bin, kSize, text, sizeof text, ",", 0);
    }
    EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
