// Preset key, tare, group, vendor, tax rate, discount, special offer price
// and general records.
#include "master_record_helpers.h"
#include "support/hex.h"

namespace scalelink::test {
namespace {

class MasterTables : public ::testing::Test {
protected:
    ScopedCodePage utf8_{"UTF-8"};
};

// Field widths and signedness, both directions, byte-exact.
TEST_F(MasterTables, NumberFields)
{
    struct Case {
        const char* name;
        StrToBinFn toBin;
        BinToStrFn toText;
        size_t size;
        const char* line;
        const char* hex;
        const char* printed;
    };
    const Case cases[] = {
        {"preset key", StrToBinPsk, BinToStrPsk, 12, "300,-2", "2C 00 00 00 00 00 00 00 FE FF FF FF", "44,-2\r\n"},
        {"tare", StrToBinTare, BinToStrTare, 8, "-1,99999999999", "FF FF FF FF FF FF FF 7F", "-1,2147483647\r\n"},
        {"tax rate", StrToBinVat, BinToStrVat, 4, "65537,7.5", "01 00 EE 02", "1,7.50\n"},
        {"special offer", StrToBinSpecOff, BinToStrSpecOff, 24, "70000,65535,-9,12.34",
         "70 11 FF FF F7 FF FF FF D2 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "4464,65535,-9,12.34\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bin = ToRecord(c.toBin, c.size, c.line);
        EXPECT_EQ(ToHex(bin), c.hex);
        EXPECT_EQ(ToLine(c.toText, bin), c.printed);
    }
}

// The rate is unsigned 16-bit: a negative rate keeps its low 16 bits and
// prints as their unsigned reading.
TEST_F(MasterTables, NegativeTaxRatePrintsUnsigned)
{
    const auto bin = ToRecord(StrToBinVat, 4, "1,-1");
    EXPECT_EQ(ToHex(bin), "01 00 9C FF");  // -100 hundredths
    EXPECT_EQ(ToLine(BinToStrVat, bin), "1,654.36\n");
}

// Discount amount and offer price are signed both ways.
TEST_F(MasterTables, SignedAmountsPrintSigned)
{
    auto bin = ToRecord(StrToBinDiscount, 88, "1,,,-0.05");
    EXPECT_EQ(ToHex(bin.data() + 84, 4), "FB FF FF FF");
    EXPECT_EQ(ToLine(BinToStrDiscount, bin), "1,,,-0.05\r\n");

    bin = ToRecord(StrToBinDiscount, 88, "1,,,-21474836.48");
    EXPECT_EQ(ToLine(BinToStrDiscount, bin), "1,,,-21474836.48\r\n");

    bin = ToRecord(StrToBinSpecOff, 24, "1,2,3,-3.5");
    EXPECT_EQ(ToLine(BinToStrSpecOff, bin), "1,2,3,-3.50\r\n");
}

TEST_F(MasterTables, GroupNumbersAreUnsigned)
{
    const auto bin = ToRecord(StrToBinGroup, 52, "-1,Fish,-2");
    EXPECT_EQ(ToLine(BinToStrGroup, bin), "4294967295,Fish,4294967294\r\n");
}

// Each name field keeps what fits; three-byte characters filling a field
// print whole.
TEST_F(MasterTables, TextFieldsFillTheirCapacity)
{
    struct Case {
        const char* name;
        StrToBinFn toBin;
        BinToStrFn toText;
        size_t size;
        std::string before;  // fields ahead of the text
        std::string after;   // fields after it
        size_t offset;
        size_t units;
    };
    const Case cases[] = {
        {"group", StrToBinGroup, BinToStrGroup, 52, "1,", ",0", 4, 22},
        {"vendor", StrToBinVendor, BinToStrVendor, 42, "1,", "", 2, 20},
        {"discount text 1", StrToBinDiscount, BinToStrDiscount, 88, "1,", ",,0.00", 4, 20},
        {"discount text 2", StrToBinDiscount, BinToStrDiscount, 88, "1,,", ",0.00", 44, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& unit : {std::string("v"), kWideChar}) {
            const std::string full = Repeat(unit, c.units);
            const auto bin = ToRecord(c.toBin, c.size, c.before + full + Repeat(unit, 5) + c.after);
            const std::u16string units = Units(bin, c.offset, c.units);
            EXPECT_EQ(units.size(), c.units);
            EXPECT_EQ(units.back(), unit == "v" ? u'v' : static_cast<char16_t>(kWideUnit));
            EXPECT_EQ(ToLine(c.toText, bin), c.before + full + c.after + "\r\n");
        }
    }
}

TEST_F(MasterTables, DiscountTextsStayApart)
{
    const auto bin = ToRecord(StrToBinDiscount, 88, "2," + Repeat("A", 30) + ",B,1");
    EXPECT_EQ(Units(bin, 44, 20), u"B");
    EXPECT_EQ(ToHex(bin.data() + 84, 4), "64 00 00 00");
}

TEST_F(MasterTables, VendorNameInDoubleByteCodePage)
{
    ScopedCodePage gbk("GBK");
    ASSERT_TRUE(gbk.Selected());
    const std::string name = Repeat("\xD6\xD0", 20);  // 20 GBK characters, 40 bytes
    const auto bin = ToRecord(StrToBinVendor, 42, "3," + name);
    EXPECT_EQ(Units(bin, 2, 20), std::u16string(20, kWideUnit));
    EXPECT_EQ(ToLine(BinToStrVendor, bin), "3," + name + "\r\n");
}

// 亅 is 81 7C in GBK: its trail byte is the delimiter "|", which must not
// split the name and shift the value.
TEST_F(MasterTables, TrailByteEqualToTheDelimiterStaysInItsField)
{
    ScopedCodePage gbk("GBK");
    ASSERT_TRUE(gbk.Selected());
    const std::string line = "1|\x81\x7C\x81\x7C|5";
    const auto bin = ToRecord(StrToBinGroup, 52, line, "|");
    EXPECT_EQ(Units(bin, 4, 22), std::u16string(2, u'\u4E85'));
    EXPECT_EQ(ToHex(bin.data() + 48, 4), "05 00 00 00");
    EXPECT_EQ(ToLine(BinToStrGroup, bin, "|"), line + "\r\n");
}

// Settings 3 to 5 are read from positions 11 to 13 and printed at 8 to 10;
// the code groups print at 11 to 13.
TEST_F(MasterTables, GeneralRecordPositions)
{
    const auto bin = ToRecord(StrToBinGnl, 32, "1,2,3,4,5,6,7,8,9,10,11,12,13,14");
    EXPECT_EQ(ToHex(bin),
              "01 00 00 00 02 01 00 00 00 00 00 00 00 00 07 00 0C 0D 0E 00 49 00 00 00 "
              "00 00 00 00 00 00 00 00");
    const std::string printed = ToLine(BinToStrGnl, bin);
    EXPECT_EQ(printed, "1,2,0,0,0,0,7,0,12,13,14,1,1,1\r\n");

    // Read back, the printed code groups become settings 3 to 5.
    const auto again = ToRecord(StrToBinGnl, 32, printed.substr(0, printed.size() - 2));
    EXPECT_EQ(ToHex(again.data() + 16, 3), "01 01 01");

    std::vector<unsigned char> codes(32, 0);
    codes[20] = static_cast<unsigned char>(5 | (7 << 3) | (2 << 6));
    EXPECT_EQ(ToLine(BinToStrGnl, codes), "0,0,0,0,0,0,0,0,0,0,0,5,7,2\r\n");
}

}  // namespace
}  // namespace scalelink::test
