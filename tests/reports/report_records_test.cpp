/*
 * Checks the converters of the report types in both directions: StrToBin functions turn parameter
 * text into request bytes, and BinToStr functions turn a reply into text lines that start with the
 * prefix stored for the handle. Replies are built by hand at fixed offsets with Head and
 * NumberSlots, then converted and compared with literal lines. In the replies with two layouts,
 * byte 0 chooses the layout: 0 gives 26 ticket lines and the non-zero values tried give 15. The
 * closing tests pin the buffer limits and compare the catalogue's sizes with what the converters
 * write and read.
 */
#include "report_fixture.h"

#include "protocol/catalogue.h"
#include "records/report_items.h"

namespace scalelink::test {
namespace {

using StrToBinFn = int(SCALELINK_CALL*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);

// ---- Requests --------------------------------------------------------------

TEST(ReportRequest, Bytes)
{
    // Field 0 of the text is skipped. Later fields fill single bytes and then a little-endian
    // 32-bit number: 1234 is 0x4D2 and becomes D2 04 00 00. Number fields that the text lacks
    // become zero, and a byte field keeps the low 8 bits, so 300 (0x12C) becomes 2C.
    struct Case {
        StrToBinFn f;
        const char* text;
        const char* delimiter;
        const char* bytes;
    } cases[] = {
        {StrToBinPluTotal_Report283, "1,7,2,1234", ",", "07 02 D2 04 00 00 00 00 00 00"},
        {StrToBinDiscount_Report284, "1,5,2,30,,,,,,,,,", ",", "05 02 1E 00 00 00 00 00 00 00"},
        {StrToBinCancel_Report290, "x,1,3,-1", ",", "01 03 FF FF FF FF 00 00 00 00 00 00 00 00"},
        {StrToBinPluSale_Report282, "1,2,1,5", ",", "02 01"},
        {StrToBinCheckOut_Report288, "1,3,9,100", ",", "03 64 00 00 00"},  // field 2 not read
        {StrToBinDepartment_Report285, "1,4,0,12", ",", "04 0C 00 00 00"},
        {StrToBinTime_Report287, "1;;4;;0;;12", ";;", "04 0C 00 00 00"},
        {StrToBinVendor_Report291, "1,4,0,70000", ",", "04 70 11 01 00"},
        {StrToBinDepart_Time_Report286, "1,4,0,12", ",", "04 0C 00 00 00 00 00 00 00"},
        {StrToBinDay_Time_Report293, "1,300", ",", "2C"},  // low 8 bits
        {StrToBinMonth_Time_Report294, "1,6,9,9", ",", "06"},
        {StrToBinYear_Time_Report295, "", ",", "00"},
    };
    for (const Case& c : cases) {
        // The 0xAA filling exposes both a request byte left unwritten and a write past the end.
        // The longest request has 14 bytes, so the byte checked after it still lies within the 16.
        std::vector<unsigned char> bin(16, 0xAA);
        const std::vector<unsigned char> expected = FromHex(c.bytes);
        EXPECT_EQ(c.f(c.text, static_cast<uint32_t>(std::strlen(c.text)), bin.data(), 16, c.delimiter),
                  static_cast<int>(expected.size()))
            << c.text;
        EXPECT_EQ(ToHex(bin.data(), expected.size()), c.bytes) << c.text;
        EXPECT_EQ(bin[expected.size()], 0xAA) << "wrote past the request: " << c.text;
    }

    // Only textLen bytes are read: "1,7,2,12".
    unsigned char bin[10];
    // The length cuts the last field from 1234 to 12, which is 0C; a converter that relied on the
    // terminating zero would give D2 04.
    EXPECT_EQ(StrToBinPluTotal_Report283("1,7,2,1234", 8, bin, 10, ","), 10);
    EXPECT_EQ(ToHex(bin, 10), "07 02 0C 00 00 00 00 00 00 00");
}

TEST(ReportRequest, SmallBufferAndAbsentArguments)
{
    // The request needs 14 bytes but 13 are offered: the call fails, clears the 13 it was given
    // and leaves the fourteenth alone.
    std::vector<unsigned char> bin(14, 0xAA);
    EXPECT_EQ(StrToBinCancel_Report290("1,1,1,1", 7, bin.data(), 13, ","), -1);
    EXPECT_EQ(ToHex(bin.data(), 14), "00 00 00 00 00 00 00 00 00 00 00 00 00 AA");
    // With no room, or with a null text or delimiter, the call must return -1 before it touches
    // the output byte.
    unsigned char one = 0xAA;
    EXPECT_EQ(StrToBinDay_Time_Report293("1,300", 5, &one, 0, ","), -1);
    EXPECT_EQ(one, 0xAA);
    EXPECT_EQ(StrToBinDay_Time_Report293(nullptr, 5, &one, 1, ","), -1);
    EXPECT_EQ(StrToBinDay_Time_Report293("1,3", 3, &one, 1, nullptr), -1);
    EXPECT_EQ(one, 0xAA);
}

// ---- Reply fixtures --------------------------------------------------------

// Common head of the non-calendar replies.
Reply Head(size_t size, unsigned byte0, int32_t recordNumber)
{
    // Byte 0 is the layout flag, bytes 1 to 3 hold year, month and day, and the record number
    // follows at byte 4. The bytes not set here are expected to read as zero.
    Reply r(size);
    r.U8(0, byte0).Date(1, 24, 3, 7).I32(4, recordNumber);
    return r;
}

// REPORTITEM slots 1 to count at off named "S<s>", unit 1, quantity s.
void NumberSlots(Reply& r, size_t off, int count)
{
    // Slots count from 1 but lie from off onwards, so slot 3 starts at off plus two item sizes.
    // Quantity and amount both follow the slot number, which lets a line show which slot it was
    // read from.
    for (int s = 1; s <= count; ++s) {
        const std::string name = "S" + std::to_string(s);
        r.Item(off + (s - 1) * kReportItemSize, std::u16string(name.begin(), name.end()), 1, s, s * 100);
    }
}

// The ticket lines of a two-layout reply: head, then in line i the item of
// slot i + 1 of the area.
void ExpectTicketLines(const std::string& text, const std::string& head, size_t count)
{
    // The size check must come before the indexing below. A failed ASSERT leaves only this helper,
    // so the calling test carries on with its next check.
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), count);
    for (size_t i = 0; i < count; ++i) {
        const std::string s = std::to_string(i + 1);
        EXPECT_EQ(lines[i], head + ",S" + s + ",1," + s + "," + s + ".00") << "line " << i;
    }
}

constexpr int kHandle = 4101;  // prefix "1,5,1"

class ReportReply : public ::testing::Test {
protected:
    // Tests in this group change the prefix, so it is set again before each one. Its last field is
    // the report index, which the discount converter uses.
    void SetUp() override { SetReportPrefix(kHandle, "1,5,1"); }
};

// ---- Totals shape ----------------------------------------------------------

TEST_F(ReportReply, PluTotalOneLine)
{
    // Three 52-byte items start at 12, 64 and 116. The second adds only its quantity and amount to
    // the line, not its name X, and the third is not printed.
    Reply r = Head(168, 0, 17);
    r.I32(8, 123456).Item(12, u"Pork", 0, 15000, 4500).Item(64, u"X", 1, 3, 990).Item(116, u"Unread", 1, 1, 1);
    EXPECT_EQ(Convert(BinToStrPluTotal_Report283, r, kHandle),
              "1,5,1,17,0,2024-03-07,1234.56,Pork,0,1.500,45.00,3,9.90,,\r\n");
    // An all-zero reply still gives a line. Unit 0 applies to both items, hence 0.000 for each
    // quantity.
    EXPECT_EQ(Convert(BinToStrPluTotal_Report283, Reply(168), kHandle),
              "1,5,1,0,0,2000-00-00,0.00,,0,0.000,0.00,0.000,0.00,,\r\n");
}

TEST_F(ReportReply, DiscountByReportIndex)
{
    Reply r = Head(168, 0, 3);
    r.Date(1, 24, 1, 2).I32(8, 350).Item(12, u"A", 1, 2, 100).Item(116, u"C", 0, 5000, 250);
    const std::string head = "1,5,1,3,0,2024-01-02,3.50,";
    const std::string label0(DiscountLabel(0)), label2(DiscountLabel(2));
    // Report index 1: every named item under its own label (item 1 has no name).
    EXPECT_EQ(Convert(BinToStrDiscount_Report284, r, kHandle),
              head + label0 + ",A,1,2,1.00\r\n" + head + label2 + ",C,0,0.500,2.50\r\n");

    // Any other report index: item 0 at most.
    SetReportPrefix(kHandle, "1,5,2");
    // Item 2 is still named C here, so its missing line shows that the index in the prefix
    // decides, not the reply alone.
    EXPECT_EQ(Convert(BinToStrDiscount_Report284, r, kHandle), "1,5,2,3,0,2024-01-02,3.50," + label0 + ",A,1,2,1.00\r\n");
    // With item 0 unnamed the same reply gives no text under index 2 but still gives item 2 under
    // index 1.
    r.Wide(12, u"", 20);
    EXPECT_EQ(Convert(BinToStrDiscount_Report284, r, kHandle), "");
    SetReportPrefix(kHandle, "1,5,1");
    EXPECT_EQ(Convert(BinToStrDiscount_Report284, r, kHandle), head + label2 + ",C,0,0.500,2.50\r\n");

    // The labels stay GBK bytes under another code page.
    CodePageScope utf8("UTF-8");
    ASSERT_TRUE(utf8.Selected());
    EXPECT_EQ(Convert(BinToStrDiscount_Report284, r, kHandle), head + "\xB5\xA5\xC6\xB7\x2D\xD3\xC5\xBB\xDD,C,0,0.500,2.50\r\n");
}

TEST_F(ReportReply, CancelNeedsItemOne)
{
    Reply r = Head(168, 2, 9);
    r.I32(8, 700).Item(12, u"Beef", 0, 2500, 1000).Item(116, u"Unread", 1, 1, 1);
    EXPECT_EQ(Convert(BinToStrCancel_Report290, r, kHandle), "");  // item 0 filled, item 1 unnamed
    r.Item(64, u"Void", 1, 4, -300);
    // Item 1's name comes first, then item 0's. The 4 and the -3.00 belong to item 1; item 0's
    // 2500 and 1000 do not appear.
    EXPECT_EQ(Convert(BinToStrCancel_Report290, r, kHandle), "1,5,1,9,2,2024-03-07,7.00,Void,Beef,0,4,-3.00\r\n");
}

// ---- Hourly shape ----------------------------------------------------------

TEST_F(ReportReply, HourlyPrintsHoursWithAmounts)
{
    for (BinToStrFn f : {BinToStrTime_Report287, BinToStrDepart_Time_Report286}) {
        // Total at 8, name at 12, 24 hours of 28 bytes from 52, second name at 724: 52 + 24 * 28 =
        // 724, and 40 bytes more make 764.
        Reply r = Head(764, 0, 12);
        r.I32(8, 1050).Wide(12, u"Dept", 20).Wide(724, u"Fresh", 20);
        r.Hour(52 + 3 * kHourItemSize, u"03", 0);  // named, amount 0: no line
        EXPECT_EQ(Convert(f, r, kHandle), "");
        // The number in each line is the slot's position (5, 23), printed without padding and
        // separately from the hour's own name, which may be any text. Slot 23 is the last, and a
        // negative amount counts as non-zero.
        r.Hour(52 + 5 * kHourItemSize, u"05", 1050).Hour(52 + 23 * kHourItemSize, u"Late", -1);
        const std::string head = "1,5,1,12,0,2024-03-07,Dept,10.50,Fresh";
        EXPECT_EQ(Convert(f, r, kHandle), head + ",5,05,10.50,\r\n" + head + ",23,Late,-0.01,\r\n");
    }
}

// ---- Calendar shape --------------------------------------------------------

TEST_F(ReportReply, CalendarEverySlotGivesALine)
{
    struct Case {
        BinToStrFn f;
        size_t slots;
    } cases[] = {{BinToStrDay_Time_Report293, 7}, {BinToStrMonth_Time_Report294, 31}, {BinToStrYear_Time_Report295, 12}};
    // One reply size serves the three types, which differ only in how many slots they read. Unlike
    // the hourly reports, an empty slot keeps its line, so the line number tells the position.
    for (const Case& c : cases) {
        Reply r(956);
        r.Bytes(0, "\x09\xFF\xFF\xFF");  // bytes 0 to 3 are not read
        EXPECT_EQ(Lines(Convert(c.f, r, kHandle)), std::vector<std::string>(c.slots, "1,5,1,,,,,"));
        // The slot named Past lies just behind the last one the type should read; a loop that ran
        // one too far would print it.
        r.Period(4 + 2 * kPeriodItemSize, u"Wed", 100, 200).Period(4 + c.slots * kPeriodItemSize, u"Past", 1, 1);
        std::vector<std::string> expected(c.slots, "1,5,1,,,,,");
        expected[2] = "1,5,1,,,,,Wed,1.00,2.00";
        EXPECT_EQ(Lines(Convert(c.f, r, kHandle)), expected);
    }
}

// ---- Ticket shapes ---------------------------------------------------------

TEST_F(ReportReply, CheckOutBothLayouts)
{
    // 68 bytes of head and 26 items of 52 bytes make 1420. The name at 12 is printed before the
    // total at 8, so the line order is not the byte order.
    Reply r = Head(1420, 0, 42);
    r.I32(8, 12345).Wide(12, u"Till", 20);
    // Six bytes of each date-time are used and the two EE bytes behind them must not show. The
    // length is passed explicitly because the data holds a zero byte.
    r.Bytes(52, std::string("\x18\x03\x07\x09\x05\x00\xEE\xEE", 8));
    r.Bytes(60, std::string("\x18\x03\x07\x12\x1E\x0F\xEE\xEE", 8));
    NumberSlots(r, 68, 26);
    const std::string tail = "2024-03-07,Till,123.45,24-03-07 09:05:00,24-03-07 18:30:15";
    ExpectTicketLines(Convert(BinToStrCheckOut_Report288, r, kHandle), "1,5,1,42,0," + tail, 26);
    // Changing byte 0 alone makes the same item area yield 15 lines, so it is the flag and not the
    // content that picks the layout.
    r.U8(0, 1);
    ExpectTicketLines(Convert(BinToStrCheckOut_Report288, r, kHandle), "1,5,1,42,1," + tail, 15);

    // Items holding zeros still give their lines.
    const std::vector<std::string> zeros = Lines(Convert(BinToStrCheckOut_Report288, Reply(1420), kHandle));
    ASSERT_EQ(zeros.size(), 26u);
    EXPECT_EQ(zeros[25], "1,5,1,0,0,2000-00-00,,0.00,00-00-00 00:00:00,00-00-00 00:00:00,,0,0.000,0.00");
}

TEST_F(ReportReply, DepartmentWithShortTextsVendorWithout)
{
    Reply a = Head(1416, 0, 4);
    // The first short text ends at its zero byte although more characters follow; the second fills
    // its 8 bytes without a terminator and must stop there. The vendor report skips both.
    a.Wide(8, u"Meat", 20).Bytes(48, std::string("AB\0xyz\0\0", 8)).Bytes(56, "12345678");
    NumberSlots(a, 64, 26);
    ExpectTicketLines(Convert(BinToStrDepartment_Report285, a, kHandle), "1,5,1,4,0,2024-03-07,Meat,AB,12345678", 26);
    ExpectTicketLines(Convert(BinToStrVendor_Report291, a, kHandle), "1,5,1,4,0,2024-03-07,Meat", 26);

    // Layout B has no short texts, so its items start at 48 and the department line keeps two
    // empty fields in their place. The area holds 16 slots (48 + 16 * 52 = 880), of which 15 are
    // printed.
    Reply b = Head(880, 3, 4);
    b.Wide(8, u"Meat", 20);
    NumberSlots(b, 48, 16);
    ExpectTicketLines(Convert(BinToStrDepartment_Report285, b, kHandle), "1,5,1,4,3,2024-03-07,Meat,,", 15);
    ExpectTicketLines(Convert(BinToStrVendor_Report291, b, kHandle), "1,5,1,4,3,2024-03-07,Meat", 15);
}

TEST_F(ReportReply, PluSaleBothLayouts)
{
    Reply r = Head(1356, 0, 77);  // the record number is not printed
    // Items start at byte 4 here and overwrite the 77 that Head stored there. The lines carry a 1
    // in the record number's place.
    NumberSlots(r, 4, 26);
    ExpectTicketLines(Convert(BinToStrPluSale_Report282, r, kHandle), "1,5,1,1,0,2024-03-07", 26);
    r.U8(0, 1);
    ExpectTicketLines(Convert(BinToStrPluSale_Report282, r, kHandle), "1,5,1,1,1,2024-03-07", 15);
}

// Reply names of three-byte characters that fill their 40-byte field.
TEST_F(ReportReply, WideNamesDecodeWhole)
{
    CodePageScope utf8("UTF-8");
    ASSERT_TRUE(utf8.Selected());
    const std::u16string wide(20, u'\u4E2D');
    std::string name;
    for (int i = 0; i < 20; ++i) name += "\xE4\xB8\xAD";

    Reply hourly = Head(764, 0, 1);
    // Each 40-byte name becomes 60 bytes of text, and both appear in the line, so room for decoded
    // names must not be taken from the field size.
    hourly.Wide(12, wide, 20).Wide(724, wide, 20).Hour(52, u"00", 100);
    EXPECT_EQ(Convert(BinToStrTime_Report287, hourly, kHandle),
              "1,5,1,1,0,2024-03-07," + name + ",0.00," + name + ",0,00,1.00,\r\n");

    Reply checkOut = Head(1420, 1, 1);
    checkOut.Wide(12, wide, 20).Item(68, wide, 1, 1, 1);
    const std::vector<std::string> lines = Lines(Convert(BinToStrCheckOut_Report288, checkOut, kHandle));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "1,5,1,1,1,2024-03-07," + name + ",0.00,00-00-00 00:00:00,00-00-00 00:00:00," + name + ",1,1,0.01");
}

// ---- Prefix, buffer and reply-size rules -----------------------------------

TEST(ReportPrefixRule, EmptyPrefixLinesStartWithTheDelimiter)
{
    // The delimiter after the prefix is written even when the prefix is empty, so the number of
    // fields after it does not change.
    const int never = 31337;  // no report ran under this handle
    Reply totals = Head(168, 0, 17);
    EXPECT_EQ(Convert(BinToStrPluTotal_Report283, totals, never, ";"),
              ";17;0;2024-03-07;0.00;;0;0.000;0.00;0.000;0.00;;\r\n");
    EXPECT_EQ(Lines(Convert(BinToStrDay_Time_Report293, Reply(956), never)), std::vector<std::string>(7, ",,,,,"));

    // A prefix longer than 49 characters is kept whole.
    const std::string longPrefix = "1," + std::string(60, '9') + ",1";
    SetReportPrefix(never + 1, longPrefix);
    EXPECT_EQ(Convert(BinToStrPluTotal_Report283, totals, never + 1),
              longPrefix + ",17,0,2024-03-07,0.00,,0,0.000,0.00,0.000,0.00,,\r\n");
}

TEST(ReportTextLen, Boundaries)
{
    SetReportPrefix(kHandle, "1,5,1");
    Reply checkOut = Head(1420, 0, 42);
    Reply totals = Head(168, 0, 17);
    struct Case {
        BinToStrFn f;
        const Reply* reply;
    } cases[] = {{BinToStrPluTotal_Report283, &totals}, {BinToStrCheckOut_Report288, &checkOut}};
    for (const Case& c : cases) {
        const std::string text = Convert(c.f, *c.reply, kHandle);
        const uint32_t n = static_cast<uint32_t>(text.size());
        // The full text sets the limit: n bytes must fail because the zero byte has no room, n + 1
        // must succeed. The 8 extra bytes show a write beyond the stated length, and a failed call
        // leaves the n bytes cleared, not half filled.
        std::vector<char> buf(n + 8, 'x');
        EXPECT_EQ(c.f(c.reply->bytes.data(), 0, buf.data(), n, ",", kHandle), -1);
        EXPECT_EQ(std::string(buf.data(), n), std::string(n, '\0'));
        EXPECT_EQ(buf[n], 'x');  // nothing beyond textLen
        EXPECT_EQ(c.f(c.reply->bytes.data(), 0, buf.data(), n + 1, ",", kHandle), static_cast<int>(n));
        EXPECT_EQ(std::string(buf.data()), text);
    }
    // The empty text needs room for its zero byte.
    char one[2] = {'x', 'x'};
    // No hour sells in a zeroed reply, so the text is empty: one byte is enough and the result is
    // 0, not an error. With length 0 not even the zero byte may be written.
    EXPECT_EQ(BinToStrTime_Report287(Reply(764).bytes.data(), 0, one, 1, ",", kHandle), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(BinToStrTime_Report287(Reply(764).bytes.data(), 0, one + 1, 0, ",", kHandle), -1);
    EXPECT_EQ(one[1], 'x');
    // Absent arguments.
    EXPECT_EQ(BinToStrTime_Report287(nullptr, 0, one, 2, ",", kHandle), -1);
    EXPECT_EQ(BinToStrTime_Report287(Reply(764).bytes.data(), 0, nullptr, 2, ",", kHandle), -1);
    EXPECT_EQ(BinToStrTime_Report287(Reply(764).bytes.data(), 0, one, 2, nullptr, kHandle), -1);
}

// Each report type of the catalogue agrees with its converters, and BinToStr
// reads no byte past the reply size of the layout that byte 0 selects: the
// reply ends at an inaccessible page.
TEST(ReportTypes, EntriesAndReplySizes)
{
    ASSERT_FALSE(catalogue::IsReportType(207));
    ASSERT_EQ(catalogue::FindType(289), nullptr);
    int reports = 0;
    for (const catalogue::TypeInfo& t : catalogue::Types()) {
        if (t.kind != catalogue::TypeKind::Report) continue;
        ++reports;
        SCOPED_TRACE(t.code);
        ASSERT_EQ(catalogue::FindType(t.code), &t);
        unsigned char request[16];
        // The catalogue states the request size separately from the converter that writes it, so a
        // change to one must be matched in the other.
        EXPECT_EQ(t.exchange.strToBin("1,1,1,1", 7, request, sizeof request, ","), static_cast<int>(t.requestSize));
        for (unsigned byte0 : {0u, 1u}) {
            Reply r(t.recordSize[byte0 == 0 ? 0 : 1]);
            r.U8(0, byte0);
            // A read past the reply's end would hit the protected page and crash instead of
            // passing unnoticed. Converting the same bytes from ordinary memory must give the same
            // text, under whatever prefix the handle holds.
            GuardedBytes guarded(r.bytes);
            const std::string text = Convert(t.exchange.binToStr, guarded.Data(), kHandle);
            EXPECT_EQ(text, Convert(t.exchange.binToStr, r, kHandle));
        }
    }
    EXPECT_EQ(reports, 12);
    const catalogue::TypeInfo* vendor = catalogue::FindType(291);
    ASSERT_NE(vendor, nullptr);
    // These are the sizes of the vendor replies built above: 64 + 26 * 52 and 48 + 16 * 52.
    EXPECT_EQ(vendor->recordSize[0], 1416u);
    EXPECT_EQ(vendor->recordSize[1], 880u);
}

}  // namespace
}  // namespace scalelink::test
