// Barcode, label format and date text records.
#include "master_record_helpers.h"
#include "support/hex.h"

namespace scalelink::test {
namespace {

class LabelRecords : public ::testing::Test {
protected:
    ScopedCodePage utf8_{"UTF-8"};
};

TEST_F(LabelRecords, BarcodeTypeNames)
{
    struct Case {
        const char* field;
        int stored;
        const char* printed;
    };
    const Case cases[] = {
        {"EAN 8", 0, "EAN 8"},
        {"ean13", 1, "EAN13"},
        {"Code 25 NARROW", 2, "CODE 25 Narrow"},
        {"code 25, wide", 3, "CODE 25, Wide"},  // holds a comma: the line is tab-delimited
        {"EAN 128", 4, "EAN 128"},
        {"ean 13+5", 5, "EAN 13+5"},
        {"EAN-13", 6, ""},
        {" EAN 8", 6, ""},  // the whole field must equal a name
        {"", 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto bin = ToRecord(StrToBinEan, 43, std::string("1\t") + c.field + "\t123", "\t");
        EXPECT_EQ(bin[4], c.stored);
        EXPECT_EQ(ToLine(BinToStrEan, bin, "\t"), std::string("1\t") + c.printed + "\t123\t0\t0\t0\t0\t0\t0\r\n");
    }
}

TEST_F(LabelRecords, BarcodeTextIsAnsiBytesCutAtThirty)
{
    const std::string digits35 = "12345678901234567890123456789012345";
    auto bin = ToRecord(StrToBinEan, 43, "1,EAN13," + digits35 + ",9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bin.data() + 5), 30), digits35.substr(0, 30));
    EXPECT_EQ(bin[35], 9);  // no terminator: setting 1 follows the 30th byte
    EXPECT_EQ(ToLine(BinToStrEan, bin), "1,EAN13," + digits35.substr(0, 30) + ",9,0,0,0,0,0\r\n");

    // 29 bytes and a two-byte character: the character's lead byte would be
    // the 30th, so it is dropped.
    const std::string cut = Repeat("7", 29) + "\xC3\xA9";
    bin = ToRecord(StrToBinEan, 43, "1,EAN13," + cut);
    EXPECT_EQ(ToHex(bin.data() + 33, 3), "37 00 00");

    // A record filled by someone else with a cut character prints without it.
    std::fill(bin.begin() + 5, bin.begin() + 35, '7');
    bin[34] = 0xC3;
    EXPECT_EQ(ToLine(BinToStrEan, bin), "1,EAN13," + Repeat("7", 29) + ",0,0,0,0,0,0\r\n");
}

TEST_F(LabelRecords, BarcodeTextLeadByteInDoubleByteCodePage)
{
    ScopedCodePage gbk("GBK");
    ASSERT_TRUE(gbk.Selected());
    const std::string zhong = "\xD6\xD0";  // one GBK character
    auto bin = ToRecord(StrToBinEan, 43, "1,EAN13," + Repeat("7", 29) + zhong);
    EXPECT_EQ(bin[33], '7');
    EXPECT_EQ(bin[34], 0);
    bin = ToRecord(StrToBinEan, 43, "1,EAN13," + Repeat("7", 28) + zhong);
    EXPECT_EQ(ToLine(BinToStrEan, bin), "1,EAN13," + Repeat("7", 28) + zhong + ",0,0,0,0,0,0\r\n");
}

TEST_F(LabelRecords, BarcodeSettingsSignedness)
{
    const auto bin = ToRecord(StrToBinEan, 43, "-7,EAN 8,1,255,255,128,300,-1,127");
    EXPECT_EQ(ToHex(bin.data() + 35, 8), "FF FF 80 2C FF 7F 00 00");
    EXPECT_EQ(ToLine(BinToStrEan, bin), "-7,EAN 8,1,255,-1,-128,44,-1,127\r\n");
}

TEST_F(LabelRecords, LabelFormatLayout)
{
    const auto bin = ToRecord(StrToBinLblFmt, 20, "258,300,-2,3,4,5,6,7,8,9,10,4,0,1");
    EXPECT_EQ(ToHex(bin), "02 01 00 00 2C 00 FE FF 03 04 05 06 07 08 09 0A 47 00 00 00");
}

TEST_F(LabelRecords, LabelFormatCodes)
{
    struct Case {
        const char* codes;
        uint16_t bits;
        const char* printed;
    };
    const Case cases[] = {
        {"4,0,1", 7 + 0 * 8 + 1 * 64, "4,0,1"},
        {"0,1,2", 0 + 1 * 8 + 4 * 64, "0,1,2"},
        {"3,4,3", 5 + 7 * 8 + 5 * 64, "3,4,3"},
        {"5,6,7", 0, "0,0,0"},
        {"8,-1,100", 0, "0,0,0"},  // outside the table: scale code 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        const auto bin = ToRecord(StrToBinLblFmt, 20, std::string("1,0,0,0,0,0,0,0,0,0,0,") + c.codes);
        EXPECT_EQ(bin[16] | (bin[17] << 8), c.bits);
        EXPECT_EQ(ToLine(BinToStrLblFmt, bin), std::string("1,0,0,0,0,0,0,0,0,0,0,") + c.printed + "\r\n");
    }
    // Scale codes 2, 3 and 6 have no host code and print 0.
    std::vector<unsigned char> bin(20, 0);
    bin[16] = static_cast<unsigned char>(2 | (3 << 3) | (6 << 6));
    bin[17] = static_cast<unsigned char>(6 >> 2);
    EXPECT_EQ(ToLine(BinToStrLblFmt, bin), "0,0,0,0,0,0,0,0,0,0,0,0,0,0\r\n");
}

TEST_F(LabelRecords, LabelFormatPositionsNineAndTenExchange)
{
    const auto bin = ToRecord(StrToBinLblFmt, 20, "1,0,0,0,0,0,0,0,0,9,8");
    EXPECT_EQ(bin[14], 9);
    EXPECT_EQ(bin[15], 8);
    EXPECT_EQ(ToLine(BinToStrLblFmt, bin), "1,0,0,0,0,0,0,0,0,8,9,0,0,0\r\n");
}

TEST_F(LabelRecords, DateTextCapacity)
{
    const std::string ascii40 = Repeat("abcdefghij", 4);
    auto bin = ToRecord(StrToBinDte, 64, "-3," + ascii40);
    EXPECT_EQ(Units(bin, 4, 30).size(), 30u);
    EXPECT_EQ(ToLine(BinToStrDte, bin), "-3," + ascii40.substr(0, 30) + "\r\n");

    // 30 three-byte characters fill the field and print whole (90 bytes).
    const std::string wide = Repeat(kWideChar, 30);
    bin = ToRecord(StrToBinDte, 64, "1," + wide + kWideChar);
    EXPECT_EQ(Units(bin, 4, 30), std::u16string(30, kWideUnit));
    EXPECT_EQ(ToLine(BinToStrDte, bin), "1," + wide + "\r\n");

    // A character of two units that would end past the field is left out
    // whole.
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600
    bin = ToRecord(StrToBinDte, 64, "1," + Repeat("a", 29) + smile);
    EXPECT_EQ(Units(bin, 4, 30), std::u16string(29, u'a'));
    bin = ToRecord(StrToBinDte, 64, "1," + Repeat("a", 28) + smile);
    EXPECT_EQ(ToLine(BinToStrDte, bin), "1," + Repeat("a", 28) + smile + "\r\n");
}

}  // namespace
}  // namespace scalelink::test
