/*
 * Checks the formatters that turn one piece of a report reply (an item, an hour, a period, a date)
 * into delimited text, along with the ticket slot mapping, the discount labels and the prefix kept
 * per handle. The formatter tests lay out raw bytes with Reply, run a formatter through Format and
 * compare the result with a literal, so the expected strings are worked examples of the rules.
 * Prefixes stay stored between calls, so the tests that set them use separate handles.
 */
#include "report_fixture.h"

#include "records/report_items.h"

#include <atomic>
#include <thread>

namespace scalelink::test {
namespace {

// Runs one formatter on a 512-byte buffer and returns its text. Finish gives the length, or a
// negative value on overflow; that fails the test and yields "<overflow>" instead of using the
// negative value as a size.
template <class Formatter>
std::string Format(Formatter&& format)
{
    char buf[512];
    TextOut out(buf, sizeof buf);
    format(out);
    const int n = out.Finish();
    EXPECT_GE(n, 0);
    return n < 0 ? "<overflow>" : std::string(buf, static_cast<size_t>(n));
}

std::string ReportItemText(const Reply& r, const char* d = ",")
{
    return Format([&](TextOut& out) { FormatReportItem(out, r.bytes.data(), d); });
}

TEST(ReportItem, FieldsByUnitFlag)
{
    // Unit 0 alone scales the quantity: 12345 is 1.2345 and prints 1.235, -15 is -0.0015 and
    // prints -0.002, so these halves round away from zero. Units 1 and 7 print the plain integer.
    // Amounts are hundredths under each unit, up to the largest 32-bit value.
    struct Case {
        std::u16string name;
        int32_t unit, quantity, amount;
        const char* delimiter;
        const char* expected;
    } cases[] = {
        {u"Apple", 0, 12345, 250, ",", "Apple,0,1.235,2.50"},  // weight: ten-thousandths, three places
        {u"Apple", 1, 3, 250, ",", "Apple,1,3,2.50"},          // count: plain decimal
        {u"", 0, 0, 0, ",", ",0,0.000,0.00"},                  // all zero: never the empty text
        {u"Ret", 7, -2, -5, "::", "Ret::7::-2::-0.05"},        // signed fields, several-byte delimiter
        {u"W", 0, -15, 2147483647, "\t", "W\t0\t-0.002\t21474836.47"},
    };
    for (const Case& c : cases) {
        Reply r(kReportItemSize);
        r.Item(0, c.name, c.unit, c.quantity, c.amount);
        EXPECT_EQ(ReportItemText(r, c.delimiter), c.expected);
    }
}

TEST(HourAndPeriodItem, EmptyRulesAndFields)
{
    Reply hour(kHourItemSize);
    // The two kinds have opposite empty rules: an hour is dropped for an amount of 0 even if it
    // has a name, a period for an empty name even if it has amounts. The hour's text also ends
    // with a delimiter; the period's does not.
    hour.Hour(0, u"09", 0);
    EXPECT_EQ(Format([&](TextOut& o) { FormatHourItem(o, hour.bytes.data(), ","); }), "");  // name set, amount 0
    hour.Hour(0, u"09", 1050);
    EXPECT_EQ(Format([&](TextOut& o) { FormatHourItem(o, hour.bytes.data(), ","); }), "09,10.50,");
    hour.Hour(0, u"", -1);
    EXPECT_EQ(Format([&](TextOut& o) { FormatHourItem(o, hour.bytes.data(), ","); }), ",-0.01,");

    Reply period(kPeriodItemSize);
    period.Period(0, u"", 500, 700);
    EXPECT_EQ(Format([&](TextOut& o) { FormatPeriodItem(o, period.bytes.data(), ","); }), "");
    period.Period(0, u"Mon", 100, -250);
    EXPECT_EQ(Format([&](TextOut& o) { FormatPeriodItem(o, period.bytes.data(), ","); }), "Mon,1.00,-2.50");
}

TEST(ReportDate, TwoDigitsAndBytesAboveNinetyNine)
{
    // Bytes are padded to two digits but not range-checked. The date writes 20 in front of the
    // year byte, so 100 becomes 20100; the date-time leaves the century out.
    struct Case {
        unsigned char bytes[6];
        const char* date;
        const char* dateTime;
    } cases[] = {
        {{24, 3, 7, 9, 5, 0}, "2024-03-07", "24-03-07 09:05:00"},
        {{5, 12, 31, 23, 59, 59}, "2005-12-31", "05-12-31 23:59:59"},
        {{0, 0, 0, 0, 0, 0}, "2000-00-00", "00-00-00 00:00:00"},
        {{100, 200, 255, 99, 100, 7}, "20100-200-255", "100-200-255 99:100:07"},
        {{255, 255, 255, 255, 255, 255}, "20255-255-255", "255-255-255 255:255:255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format([&](TextOut& o) { FormatReportDate(o, c.bytes); }), c.date);
        EXPECT_EQ(Format([&](TextOut& o) { FormatReportDateTime(o, c.bytes); }), c.dateTime);
    }
    // Three digits per byte give the longest texts, 13 and 23 characters, and the size constants
    // must match them exactly.
    const unsigned char widest[6] = {255, 255, 255, 255, 255, 255};
    EXPECT_EQ(Format([&](TextOut& o) { FormatReportDate(o, widest); }).size(), kReportDateMax);
    EXPECT_EQ(Format([&](TextOut& o) { FormatReportDateTime(o, widest); }).size(), kReportDateTimeMax);
}

// Names of three-byte UTF-8 characters that fill their field need more bytes
// than the field's byte size: they must still decode whole.
TEST(ReportNames, ThreeByteCharactersFillingTheFieldDecodeWhole)
{
    CodePageScope utf8("UTF-8");
    ASSERT_TRUE(utf8.Selected());
    // The character takes two bytes in the field and three in UTF-8, so 20 units fill 40 bytes and
    // decode to 60; the 12-unit and 10-unit names give 36 and 30.
    const std::u16string wide20(20, u'\u4E2D');
    std::string utf8x20;
    for (int i = 0; i < 20; ++i) utf8x20 += "\xE4\xB8\xAD";
    const std::string utf8x12 = utf8x20.substr(0, 36);
    const std::string utf8x10 = utf8x20.substr(0, 30);

    Reply item(kReportItemSize);
    item.Item(0, wide20, 1, 2, 300);
    EXPECT_EQ(ReportItemText(item), utf8x20 + ",1,2,3.00");

    Reply hour(kHourItemSize);
    hour.Hour(0, wide20.substr(0, 12), 100);
    EXPECT_EQ(Format([&](TextOut& o) { FormatHourItem(o, hour.bytes.data(), ","); }), utf8x12 + ",1.00,");

    Reply period(kPeriodItemSize);
    period.Period(0, wide20.substr(0, 10), 100, 200);
    EXPECT_EQ(Format([&](TextOut& o) { FormatPeriodItem(o, period.bytes.data(), ","); }), utf8x10 + ",1.00,2.00");
}

TEST(ReportNames, DoubleByteCodePage)
{
    CodePageScope gbk("GBK");
    // GBK depends on the conversions installed on the system, so its absence skips this test,
    // while the UTF-8 test above requires its code page.
    if (!gbk.Selected()) GTEST_SKIP() << "GBK conversion not available";
    Reply item(kReportItemSize);
    item.Item(0, std::u16string(20, u'\u4E2D'), 1, 1, 100);
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "\xD6\xD0";
    EXPECT_EQ(ReportItemText(item), expected + ",1,1,1.00");
}

// An item area of 26 REPORTITEMs whose slot s is named "S<s>" with amount s.
Reply NumberedItems()
{
    Reply r(26 * kReportItemSize);
    for (int s = 1; s <= 26; ++s) {
        const std::string name = "S" + std::to_string(s);
        r.Item((s - 1) * kReportItemSize, std::u16string(name.begin(), name.end()), 1, 0, s * 100);
    }
    return r;
}

TEST(TicketString, ItemsAndLayouts)
{
    // Layout A maps item n to slot n. Layout B leaves some items out and closes the gaps: item 8
    // moves to slot 5 and 26 to 15, while 5 and 22 have none. An item without a slot, or outside 1
    // to 26, gives the empty text.
    const Reply items = NumberedItems();
    struct Case {
        int item;
        bool layoutA;
        const char* expected;
    } cases[] = {
        {0, true, ""},          {27, true, ""},           {-1, false, ""},
        {1, true, "S1,1,0,1.00"}, {1, false, "S1,1,0,1.00"},
        {5, false, ""},          {5, true, "S5,1,0,5.00"},  // item 5 has no slot in layout B
        {8, false, "S5,1,0,5.00"},                         // item 8 is slot 5 in layout B
        {8, true, "S8,1,0,8.00"},
        {26, false, "S15,1,0,15.00"}, {26, true, "S26,1,0,26.00"},
        {23, false, "S12,1,0,12.00"}, {22, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get_Ticket_String(items.bytes.data(), c.layoutA, c.item, ","), c.expected)
            << "item " << c.item << (c.layoutA ? " A" : " B");

    // Layout B places 15 items, one per slot 1 to 15.
    std::vector<int> slots;
    // TicketSlot returns 0 for an item without a slot. Walking the items upwards must yield 1, 2,
    // 3 and so on, which proves that no slot is used twice and that the item order is kept.
    for (int n = 1; n <= kTicketItemCount; ++n)
        if (int s = TicketSlot(n, false)) slots.push_back(s);
    ASSERT_EQ(slots.size(), 15u);
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], static_cast<int>(i) + 1);
}

TEST(DiscountLabels, GbkBytes)
{
    EXPECT_EQ(ToHex(reinterpret_cast<const unsigned char*>(DiscountLabel(0).data()), DiscountLabel(0).size()),
              "B5 A5 C6 B7");
    EXPECT_EQ(ToHex(reinterpret_cast<const unsigned char*>(DiscountLabel(1).data()), DiscountLabel(1).size()),
              "B5 A5 C6 B7 2D B4 F2 D5 DB");
    EXPECT_EQ(ToHex(reinterpret_cast<const unsigned char*>(DiscountLabel(2).data()), DiscountLabel(2).size()),
              "B5 A5 C6 B7 2D D3 C5 BB DD");
    EXPECT_TRUE(DiscountLabel(3).empty());
}

TEST(ReportPrefix, PerHandleKeptWhole)
{
    EXPECT_EQ(ReportPrefix(48151), "");  // never ran a report
    const std::string longPrefix = "1;;" + std::string(200, '7') + ";;3";
    // 0, 256 and 1 << 30 share a zero low byte and -7 is negative, so a store keyed on fewer bits
    // would hand back another handle's prefix.
    const int handles[] = {0, 255, 256, -7, 1 << 30};
    for (int h : handles) SetReportPrefix(h, "1,5," + std::to_string(h));
    SetReportPrefix(256, longPrefix);
    EXPECT_EQ(ReportPrefix(0), "1,5,0");
    EXPECT_EQ(ReportPrefix(255), "1,5,255");
    EXPECT_EQ(ReportPrefix(256), longPrefix);
    EXPECT_EQ(ReportPrefix(-7), "1,5,-7");
    EXPECT_EQ(ReportPrefix(1 << 30), "1,5,1073741824");
    SetReportPrefix(255, "");
    EXPECT_EQ(ReportPrefix(255), "");
    const ReportPrefixCopy copy(256);
    EXPECT_EQ(copy.View(), longPrefix);
}

// Lines of different handles written and read at once each keep their own
// prefix.
TEST(ReportPrefix, ConcurrentLines)
{
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            const int handle = 9000 + t;
            for (int i = 0; i < 2000; ++i) {
                // The text changes with each pass and its length with each thread (0, 60, 120 or
                // 180 extra characters), so a prefix of another line or a half-written one cannot
                // compare equal.
                const std::string mine = "1," + std::to_string(t) + "," + std::to_string(i) + std::string(t * 60, 'x');
                SetReportPrefix(handle, mine);
                if (ReportPrefixCopy(handle).View() != mine) ++mismatches;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace scalelink::test
