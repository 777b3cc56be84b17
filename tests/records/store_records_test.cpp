// Store name and head-and-foot records.
#include "master_record_helpers.h"
#include "support/hex.h"

namespace scalelink::test {
namespace {

class StoreRecords : public ::testing::Test {
protected:
    ScopedCodePage utf8_{"UTF-8"};
};

TEST_F(StoreRecords, StoreNameLayout)
{
    auto bin = ToRecord(StrToBinStore, 408, "3,MAIN STREET<br>BRANCH,1,0");
    EXPECT_EQ(ToHex(bin.data(), 8), "03 00 00 00 01 00 00 00");
    EXPECT_EQ(Units(bin, 8, 200), u"MAIN STREET\nBRANCH");
    EXPECT_EQ(ToLine(BinToStrStore, bin), "3,MAIN STREET<br>BRANCH,1,0\r\n");

    bin = ToRecord(StrToBinStore, 408, "300,X");
    EXPECT_EQ(ToHex(bin.data(), 8), "2C 00 00 00 00 00 00 00");
    EXPECT_EQ(ToLine(BinToStrStore, bin), "44,X,0,0\r\n");
}

TEST_F(StoreRecords, HeadFootFlag)
{
    struct Case {
        const char* line;
        unsigned char flagByte;
        const char* printed;
    };
    const Case cases[] = {
        {"1,11,2,THANK YOU", 11, "1,1,2,THANK YOU\r\n"},
        {"1,1,2,THANK YOU", 1, "1,0,2,THANK YOU\r\n"},
        {"1,267,2,THANK YOU", 11, "1,1,2,THANK YOU\r\n"},  // low 8 bits of 267 are 11
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto bin = ToRecord(StrToBinHeadFoot, 406, c.line);
        EXPECT_EQ(bin[403], c.flagByte);
        EXPECT_EQ(bin[402], 2);
        EXPECT_EQ(Units(bin, 2, 200), u"THANK YOU");
        EXPECT_EQ(ToLine(BinToStrHeadFoot, bin), c.printed);
    }
}

// Line breaks both ways; "<BR>" and carriage returns are left alone.
TEST_F(StoreRecords, LineBreaks)
{
    const auto bin = ToRecord(StrToBinHeadFoot, 406, "1,0,0,<br>A<BR>B\rC<br><br>");
    EXPECT_EQ(Units(bin, 2, 200), u"\nA<BR>B\rC\n\n");
    EXPECT_EQ(ToLine(BinToStrHeadFoot, bin), "1,0,0,<br>A<BR>B\rC<br><br>\r\n");
}

TEST_F(StoreRecords, TextsFillTheirField)
{
    // 199 three-byte characters and one line break fill the 200 units.
    const std::string wide = Repeat(kWideChar, 199);
    std::u16string expected(199, kWideUnit);
    expected.insert(expected.begin() + 100, u'\n');
    const std::string text = wide.substr(0, 300) + "<br>" + wide.substr(300);

    auto bin = ToRecord(StrToBinStore, 408, "1," + text + kWideChar + ",2,3");
    EXPECT_EQ(Units(bin, 8, 200), expected);
    EXPECT_EQ(ToLine(BinToStrStore, bin), "1," + text + ",2,3\r\n");

    bin = ToRecord(StrToBinHeadFoot, 406, "1,11,2," + text + kWideChar);
    EXPECT_EQ(Units(bin, 2, 200), expected);
    EXPECT_EQ(bin[402], 2);  // the text never spills into the value byte
    EXPECT_EQ(ToLine(BinToStrHeadFoot, bin), "1,1,2," + text + "\r\n");
}

// The store name sits between other fields, so a name holding the delimiter
// does not read back as the same fields.
TEST_F(StoreRecords, DelimiterInsideStoreName)
{
    const auto bin = ToRecord(StrToBinStore, 408, "1,A,B,2,3");
    EXPECT_EQ(Units(bin, 8, 200), u"A");
    EXPECT_EQ(ToLine(BinToStrStore, bin), "1,A,0,2\r\n");  // "B" read as the first value: 0
}

}  // namespace
}  // namespace scalelink::test
