// The converter contract as every master-data record type meets it: sizes,
// buffer-size failures, line ends, delimiters and the typical line's round
// trip.
#include "master_record_helpers.h"

#include <algorithm>

namespace scalelink::test {
namespace {

// Each TEST_P below runs once per entry of MasterTypes(), so adding an entry there puts a new
// record type under the whole contract. An entry's line must use commas only as delimiters,
// because some tests rewrite them.
class MasterContract : public ::testing::TestWithParam<MasterType> {
protected:
    // GoogleTest builds a new fixture for each test, so the code page is set before the body runs
    // and restored after it, and text results do not depend on the host's own setting.
    ScopedCodePage utf8_{"UTF-8"};
};

// The expected text is the table's printed string, not the input line: the tax rate line "9,7.5"
// comes back as "9,7.50\n".
TEST_P(MasterContract, TypicalLinePrintsAsExpected)
{
    const MasterType& t = GetParam();
    const auto bin = ToRecord(t.toBin, t.size, t.line);
    EXPECT_EQ(ToLine(t.toText, bin), t.printed);
}

TEST_P(MasterContract, MultiByteDelimiterGivesTheSameRecord)
{
    const MasterType& t = GetParam();
    std::string line = t.line;
    std::string printed = t.printed;
    for (std::string* s : {&line, &printed}) {
        std::string out;
        // Every comma becomes two characters, so "6,150" is sent as "6::150" and must still give
        // the same record bytes.
        for (char c : *s) out += c == ',' ? std::string("::") : std::string(1, c);
        *s = out;
    }
    EXPECT_EQ(ToRecord(t.toBin, t.size, line, "::"), ToRecord(t.toBin, t.size, t.line));
    EXPECT_EQ(ToLine(t.toText, ToRecord(t.toBin, t.size, t.line), "::"), printed);
}

TEST_P(MasterContract, BinOneByteShortZeroesExactlyBinLen)
{
    const MasterType& t = GetParam();
    // The four extra bytes are guards. For the 8-byte tare record the call is told 7: bytes 0 to 6
    // must become zero, while byte 7 and the guards keep 0xCC.
    std::vector<unsigned char> bin(t.size + 4, 0xCC);
    const std::string line = t.line;
    EXPECT_EQ(
        t.toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(t.size - 1), ","),
        -1);
    EXPECT_TRUE(
        std::all_of(bin.begin(), bin.begin() + static_cast<long>(t.size - 1), [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(bin.begin() + static_cast<long>(t.size - 1), bin.end(), [](unsigned char b) { return b == 0xCC; }));
}

TEST_P(MasterContract, RecordWrittenWithoutTouchingBytesBeyond)
{
    const MasterType& t = GetParam();
    std::vector<unsigned char> bin(t.size + 4, 0xCC);
    const std::string line = t.line;
    // Here the converter is told about the larger buffer, yet must return the record size and
    // leave the surplus alone.
    EXPECT_EQ(
        t.toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()), ","),
        static_cast<int>(t.size));
    EXPECT_TRUE(
        std::all_of(bin.begin() + static_cast<long>(t.size), bin.end(), [](unsigned char b) { return b == 0xCC; }));
}

TEST_P(MasterContract, ShortRecordZeroesText)
{
    const MasterType& t = GetParam();
    const auto bin = ToRecord(t.toBin, t.size, t.line);
    std::vector<char> text(64, 'x');
    EXPECT_EQ(t.toText(bin.data(), static_cast<uint32_t>(t.size - 1), text.data(), static_cast<uint32_t>(text.size()),
                       ",", 0),
              -1);
    // The failure clears all 64 bytes, not just the first.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == 0; }));
}

// The text needs room for its zero byte; the advertisement asks one byte more.
TEST_P(MasterContract, TextBufferBoundary)
{
    const MasterType& t = GetParam();
    const auto bin = ToRecord(t.toBin, t.size, t.line);
    const std::string printed = t.printed;
    // The tare line prints 7 characters, so 7 bytes fail and 8 succeed. The advertisement prints
    // 16, so 17 fail and 18 succeed.
    const size_t spare = t.typeCode == 220 ? 2 : 1;
    std::vector<char> text(printed.size() + spare + 8, 'x');

    const uint32_t tooSmall = static_cast<uint32_t>(printed.size() + spare - 1);
    EXPECT_EQ(t.toText(bin.data(), static_cast<uint32_t>(t.size), text.data(), tooSmall, ",", 0), -1);
    EXPECT_TRUE(std::all_of(text.begin(), text.begin() + tooSmall, [](char c) { return c == 0; }));
    // First byte past the stated length; the 8 bytes added to the buffer keep this index in range.
    EXPECT_EQ(text[tooSmall], 'x');

    EXPECT_EQ(t.toText(bin.data(), static_cast<uint32_t>(t.size), text.data(), tooSmall + 1, ",", 0),
              static_cast<int>(printed.size()));
    EXPECT_EQ(std::string(text.data()), printed);
}

// A line with only its first field converts, every other field zero or empty.
TEST_P(MasterContract, MissingFieldsConvert)
{
    const MasterType& t = GetParam();
    std::vector<unsigned char> bin(t.size, 0xCC);
    // Length 2 covers the number and its delimiter, so the second field is empty and later ones
    // are absent.
    const int n = t.toBin("1,", 2, bin.data(), static_cast<uint32_t>(t.size), ",");
    EXPECT_EQ(n, static_cast<int>(t.size));
}

TEST_P(MasterContract, TextLenCutsTheLine)
{
    const MasterType& t = GetParam();
    const std::string line = std::string(t.line) + ",surplus";
    std::vector<unsigned char> cut(t.size);
    // The buffer continues with ",surplus" and has no zero byte at the cut, so the converter has
    // to stop by length alone.
    EXPECT_EQ(t.toBin(line.data(), static_cast<uint32_t>(std::strlen(t.line)), cut.data(),
                      static_cast<uint32_t>(t.size), ","),
              static_cast<int>(t.size));
    EXPECT_EQ(cut, ToRecord(t.toBin, t.size, t.line));
}

TEST_P(MasterContract, AbsentArgumentsFail)
{
    const MasterType& t = GetParam();
    std::vector<unsigned char> bin(t.size, 0xCC);
    std::vector<char> text(512, 'x');
    EXPECT_EQ(t.toBin(nullptr, 3, bin.data(), static_cast<uint32_t>(t.size), ","), -1);
    EXPECT_EQ(t.toBin("1,2", 3, bin.data(), static_cast<uint32_t>(t.size), nullptr), -1);
    EXPECT_EQ(t.toText(bin.data(), static_cast<uint32_t>(t.size), text.data(), 512, nullptr, 0), -1);
    // Unlike a buffer that is too short, a null text or delimiter leaves the record buffer
    // untouched instead of zeroing it.
    EXPECT_TRUE(std::all_of(bin.begin(), bin.end(), [](unsigned char b) { return b == 0xCC; }));
}

// The generator puts the type's name in the test name. GoogleTest needs these to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AllTypes, MasterContract, ::testing::ValuesIn(MasterTypes()),
                         [](const ::testing::TestParamInfo<MasterType>& info) { return std::string(info.param.name); });

// The second family's stubs return 0 and touch nothing.
TEST(ZemaStubs, ReturnZeroAndTouchNothing)
{
    // These printing functions lack the trailing int parameter of BinToStrFn, so the stubs need
    // their own pointer types.
    struct Stub {
        int(SCALELINK_CALL* toBin)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
        int(SCALELINK_CALL* toText)(const unsigned char*, uint32_t, char*, uint32_t, const char*);
    };
    const Stub stubs[] = {{StrToBinEan_ZEMA, BinToStrEan_ZEMA}, {StrToBinDte_ZEMA, BinToStrDte_ZEMA},
                          {StrToBinPsk_ZEMA, BinToStrPsk_ZEMA}, {StrToBinTare_ZEMA, BinToStrTare_ZEMA},
                          {StrToBinGnl_ZEMA, BinToStrGnl_ZEMA}, {StrToBinAdv_ZEMA, BinToStrAdv_ZEMA},
                          {StrToBinExt_ZEMA, BinToStrExt_ZEMA}, {StrToBinMsg_ZEMA, BinToStrMsg_ZEMA}};
    for (const Stub& s : stubs) {
        std::vector<unsigned char> bin(512, 0xCC);
        std::vector<char> text(512, 'x');
        // Zero differs from both the -1 of a failure and the record size of a success.
        EXPECT_EQ(s.toBin("1,2", 3, bin.data(), 512, ","), 0);
        EXPECT_EQ(s.toText(bin.data(), 512, text.data(), 512, ","), 0);
        EXPECT_TRUE(std::all_of(bin.begin(), bin.end(), [](unsigned char b) { return b == 0xCC; }));
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == 'x'; }));
    }
}

}  // namespace
}  // namespace scalelink::test
