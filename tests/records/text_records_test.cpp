// Extra text, advertisement and run message records.
#include "master_record_helpers.h"
#include "support/hex.h"

namespace scalelink::test {
namespace {

class TextRecords : public ::testing::Test {
protected:
    ScopedCodePage utf8_{"UTF-8"};
};

std::u16string U16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

TEST_F(TextRecords, ExtraTextSegments)
{
    struct Case {
        const char* line;
        std::string stored;  // ASCII; \x1A separates segments, \n is a line break
        const char* printed;
    };
    const Case cases[] = {
        {"7,<p font=1>A<p font=3>B",
         "A\x1A"
         "B\x1A\x1A",
         "7,<p font=1>A<p font=1>B<p font=1><p font=1>"},
        {"7,HELLO", "\x1A\x1A\x1A", "7,<p font=1><p font=1><p font=1><p font=1>"},
        {"5,<p font=2>LINE1<br>LINE2", "LINE1\nLINE2\x1A\x1A\x1A",
         "5,<p font=1>LINE1<br>LINE2<p font=1><p font=1><p font=1>"},
        {"1,<p font=1>a<p font=1>b<p font=1>c<p font=1>d<p font=1>e",
         "a\x1A"
         "b\x1A"
         "c\x1A"
         "d",
         "1,<p font=1>a<p font=1>b<p font=1>c<p font=1>d"},
        // Markup is searched in the whole line: surplus fields are text too.
        {"2,<p font=1>x,y,z", "x,y,z\x1A\x1A\x1A", "2,<p font=1>x,y,z<p font=1><p font=1><p font=1>"},
        // A piece without ">" is taken whole.
        {"3,<p font=9", "9\x1A\x1A\x1A", "3,<p font=1>9<p font=1><p font=1><p font=1>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto bin = ToRecord(StrToBinExt, 404, c.line);
        EXPECT_EQ(Units(bin, 4, 200), U16(c.stored));
        EXPECT_EQ(ToLine(BinToStrExt, bin), std::string(c.printed) + "\r\n");
    }
}

TEST_F(TextRecords, ExtraTextWithoutDelimiterFails)
{
    std::vector<unsigned char> bin(404, 0xCC);
    EXPECT_EQ(StrToBinExt("7", 1, bin.data(), 404, ","), -1);
    EXPECT_EQ(bin, std::vector<unsigned char>(404, 0xCC));
}

TEST_F(TextRecords, ExtraTextFillsItsField)
{
    // 197 characters and three separators fill the 200 units exactly.
    const std::string wide = Repeat(kWideChar, 197);
    auto bin = ToRecord(StrToBinExt, 404, "4,<p font=1>" + wide);
    std::u16string expected(197, kWideUnit);
    expected += u"\x1A\x1A\x1A";
    EXPECT_EQ(Units(bin, 4, 200), expected);
    EXPECT_EQ(ToLine(BinToStrExt, bin), "4,<p font=1>" + wide + "<p font=1><p font=1><p font=1>\r\n");

    // A longer text keeps its first 200 units and never writes past them,
    // also when the line is longer than any inline work buffer.
    bin = ToRecord(StrToBinExt, 404, "4,<p font=1>" + Repeat("z", 300) + "<p font=1>q");
    EXPECT_EQ(Units(bin, 4, 200), U16(Repeat("z", 200)));
    bin = ToRecord(StrToBinExt, 404, "4,<p font=1>" + Repeat("z", 3000) + "<br><p font=1>q");
    EXPECT_EQ(Units(bin, 4, 200), U16(Repeat("z", 200)));
}

TEST_F(TextRecords, AdvertisementNumberAndText)
{
    auto bin = ToRecord(StrToBinAdv, 124, "70000,SALE<br>NOW,ignored");
    EXPECT_EQ(ToHex(bin.data(), 4), "70 11 00 00");
    EXPECT_EQ(Units(bin, 4, 60), u"SALE\nNOW");
    EXPECT_EQ(ToLine(BinToStrAdv, bin), "4464,SALE<br>NOW\r\n");

    // Bytes 0-3 print as one signed number.
    bin[2] = 0x01;
    EXPECT_EQ(ToLine(BinToStrAdv, bin), "70000,SALE<br>NOW\r\n");
    bin[3] = 0xFF;
    EXPECT_EQ(ToLine(BinToStrAdv, bin), std::to_string(static_cast<int32_t>(0xFF011170u)) + ",SALE<br>NOW\r\n");

    const std::string wide = Repeat(kWideChar, 60);
    bin = ToRecord(StrToBinAdv, 124, "1," + wide + kWideChar);
    EXPECT_EQ(Units(bin, 4, 60), std::u16string(60, kWideUnit));
    EXPECT_EQ(ToLine(BinToStrAdv, bin), "1," + wide + "\r\n");
}

TEST_F(TextRecords, RunMessage)
{
    auto bin = ToRecord(StrToBinMsg, 200, "99,WELCOME<br>");
    EXPECT_EQ(Units(bin, 0, 100), u"WELCOME<br>");
    EXPECT_EQ(ToLine(BinToStrMsg, bin), "1,WELCOME<br>\r\n");

    // Line feeds stay line feeds.
    bin = ToRecord(StrToBinMsg, 200, "0,A\nB");
    EXPECT_EQ(ToLine(BinToStrMsg, bin), "1,A\nB\r\n");

    const std::string wide = Repeat(kWideChar, 100);
    bin = ToRecord(StrToBinMsg, 200, "0," + wide + kWideChar);
    EXPECT_EQ(Units(bin, 0, 100), std::u16string(100, kWideUnit));
    EXPECT_EQ(ToLine(BinToStrMsg, bin), "1," + wide + "\r\n");
}

}  // namespace
}  // namespace scalelink::test
