// The layouts of the report records. A report type has two: the request
// that its StrToBin builds from fields 1 to 3 of a text (report selector,
// report index, record number), and the reply that its BinToStr prints as
// lines. Every line starts with the report prefix of its line handle (the
// first three columns); multi-line replies repeat the fields that come from
// the reply itself (the head) and add one item per line.
#pragma once

#include "records/field_layout.h"

#include <algorithm>
#include <array>

namespace scalelink::records {

// ---- Lines hooks ---------------------------------------------------------------

// One line per item of the ticket item table with a slot in the reply's
// layout (26 in layout A, 15 in layout B); items at layout.items.
int TicketLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines);
// One line per hour whose amount is not 0; itemCount HOURITEMs at items[0].
int HourLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines);
// One line per PERIODITEM slot, itemCount of them at items[0].
int PeriodLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines);
// The three discount items whose name is not empty, each under its label;
// only item 0 unless the report index of the prefix is 1.
int DiscountLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines);
// One line when the item at items[0] (the cancelled item) has a name, else none.
int CancelLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines);

// ---- Builders --------------------------------------------------------------------

// A field printed by print from width bytes at offset.
constexpr FieldInfo PrintedBy(std::string_view name, FieldKind kind, Print print, int out, int offset, int width)
{
    FieldInfo f{name, kind, kNone, out, 0, 0, 0, 0};
    f.print = print;
    f.offset = static_cast<uint16_t>(offset);
    f.width = static_cast<uint8_t>(width);
    return f;
}
constexpr FieldInfo DateOf(std::string_view name, int out, int offset)
{
    return PrintedBy(name, FieldKind::Date, Print::Date, out, offset, 3);
}
constexpr FieldInfo DateTimeOf(std::string_view name, int out, int offset)
{
    return PrintedBy(name, FieldKind::Time, Print::DateTime, out, offset, 6);
}

// The first three columns of every line: the prefix "1" D selector D report
// index, printed at once.
inline constexpr FieldInfo kPrefixFields[] = {
    WithRange(PrintedBy("lead", FieldKind::Integer, Print::Prefix, 0, 0, 0), 1, 1),
    WithRange(PrintedBy("selector", FieldKind::Integer, Print::Covered, 1, 0, 0), 0, 255),
    WithRange(PrintedBy("report_index", FieldKind::Integer, Print::Covered, 2, 0, 0), 0, 255),
};

constexpr FieldInfo OnLine(FieldInfo f)
{
    f.perLine = true;
    return f;
}

constexpr FieldInfo InLayoutAOnly(FieldInfo f)
{
    f.layoutAOnly = true;
    return f;
}

constexpr FieldInfo EndsLineWhenEmpty(FieldInfo f)
{
    f.endsLineWhenEmpty = true;
    return f;
}

// A value of the line itself: its number or label.
constexpr FieldInfo LineValue(std::string_view name, int out, Print print, FieldKind kind, int64_t max)
{
    FieldInfo f{name, kind, kNone, out, 0, max, 0, 0};
    f.print = print;
    f.perLine = true;
    return f;
}

// The fields of an item, placed from column first of the line onwards.
template <size_t N>
constexpr std::array<FieldInfo, N> AtColumn(const FieldInfo (&item)[N], int first)
{
    std::array<FieldInfo, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i] = OnLine(item[i]);
        out[i].textOut += first;
    }
    return out;
}

template <size_t... N>
constexpr std::array<FieldInfo, (N + ...)> Join(const std::array<FieldInfo, N>&... parts)
{
    std::array<FieldInfo, (N + ...)> out{};
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<ptrdiff_t>(at)), at += N), ...);
    return out;
}

// ---- Items inside replies --------------------------------------------------------

inline constexpr size_t kReportItemSize = 52;
inline constexpr size_t kHourItemSize = 28;
inline constexpr size_t kPeriodItemSize = 28;

// REPORTITEM: name D unit flag D quantity D amount. The quantity is in
// ten-thousandths (three places printed) when the unit flag is 0, else a
// count.
inline constexpr FieldInfo kReportItemFields[] = {
    Text(   "item_name", kNone, 0, 0, 20),
    Signed( "unit_flag", kNone, 1, 40, 4),
    [] {
        FieldInfo f = Decimal("quantity", kNone, 2, 44, 4, true, 4, 3);
        f.print = Print::Quantity;
        return f;
    }(),
    Hundredths("item_amount", kNone, 3, 48, 4, true),
};

// HOURITEM: name D amount, and a delimiter after it (three columns).
inline constexpr FieldInfo kHourItemFields[] = {
    Text(      "hour_name",   kNone, 0, 0, 12),
    Hundredths("hour_amount", kNone, 1, 24, 4, true),
};
inline constexpr int kHourItemColumns = 3;

// PERIODITEM: name D first amount D second amount, nothing when the name is
// empty.
inline constexpr FieldInfo kPeriodItemFields[] = {
    EndsLineWhenEmpty(Text("period_name", kNone, 0, 0, 10)),
    Hundredths(            "amount1",     kNone, 1, 20, 4, true),
    Hundredths(            "amount2",     kNone, 2, 24, 4, true),
};

// The items as layouts of their own, for the item formatters.
inline constexpr RecordLayout kReportItem{{kReportItemSize, kReportItemSize}, kReportItemFields};
inline constexpr RecordLayout kHourItem{{kHourItemSize, kHourItemSize}, kHourItemFields, {}, "", 1, 0, kHourItemColumns};
inline constexpr RecordLayout kPeriodItem{{kPeriodItemSize, kPeriodItemSize}, kPeriodItemFields};

// ---- Requests ----------------------------------------------------------------------

inline constexpr FieldInfo kSelectorField = Unsigned("selector", 1, kNone, 0, 1);
inline constexpr FieldInfo kReportIndexField = Unsigned("report_index", 2, kNone, 1, 1);

inline constexpr FieldInfo kRequestSelector[] = {kSelectorField};
inline constexpr FieldInfo kRequestSelectorIndex[] = {kSelectorField, kReportIndexField};
inline constexpr FieldInfo kRequestSelectorIndexRecord[] = {kSelectorField, kReportIndexField,
                                                            Unsigned("record_number", 3, kNone, 2, 4)};
inline constexpr FieldInfo kRequestSelectorRecord[] = {kSelectorField, Unsigned("record_number", 3, kNone, 1, 4)};

inline constexpr RecordLayout kPluSaleRequest{{2, 2}, kRequestSelectorIndex};
inline constexpr RecordLayout kTotalsRequest{{10, 10}, kRequestSelectorIndexRecord};
inline constexpr RecordLayout kCancelRequest{{14, 14}, kRequestSelectorIndexRecord};
inline constexpr RecordLayout kRecordRequest{{5, 5}, kRequestSelectorRecord};
inline constexpr RecordLayout kDepartTimeRequest{{9, 9}, kRequestSelectorRecord};
inline constexpr RecordLayout kCalendarRequest{{1, 1}, kRequestSelector};

// ---- Replies -----------------------------------------------------------------------

// The columns that most replies start with: the prefix, the record number,
// byte 0 (the layout) and the date.
inline constexpr std::array<FieldInfo, 6> kReplyHead = {
    kPrefixFields[0], kPrefixFields[1], kPrefixFields[2],
    Signed("record_number", kNone, 3, 4, 4),
    Unsigned("layout", kNone, 4, 0, 1),
    DateOf("date", 5, 1),
};
inline constexpr FieldInfo Amount(int out) { return Hundredths("amount", kNone, out, 8, 4, true); }

// Field k of the text of the REPORTITEM at offset (of the line's item where
// perLine), named name and placed at column out.
constexpr FieldInfo ItemText(std::string_view name, int out, int offset, int k, bool perLine = false)
{
    FieldInfo f = kReportItemFields[k];
    f.name = name;
    f.textOut = out;
    f.print = Print::ItemField;
    f.offset = static_cast<uint16_t>(offset);
    f.value = k;
    f.perLine = perLine;
    return f;
}

// PLU sale, type 282: a "1" in the place of the record number, then the
// ticket items from offset 4.
inline constexpr auto kPluSaleFields =
    Join(std::to_array<FieldInfo>({kReplyHead[0], kReplyHead[1], kReplyHead[2],
                                   Literal("record_number", 3, "1"), kReplyHead[4], kReplyHead[5]}),
         AtColumn(kReportItemFields, 6));
inline constexpr RecordLayout kPluSaleReply{{1356, 836}, kPluSaleFields, {}, "\r\n", 1, 0, 0, TicketLines, {4, 4}};

// PLU total, type 283 (also "Non-PLU Report"): one line with item 0 and the
// quantity and amount of item 1, ending in two empty columns.
inline constexpr auto kPluTotalFields = Join(kReplyHead, std::to_array<FieldInfo>({
    Amount(6),
    ItemText("item_name",       7, 12, 0),
    ItemText("unit_flag",       8, 12, 1),
    ItemText("quantity",        9, 12, 2),
    ItemText("item_amount",    10, 12, 3),
    ItemText("item1_quantity", 11, 64, 2),
    ItemText("item1_amount",   12, 64, 3),
}));
inline constexpr RecordLayout kPluTotalReply{{168, 168}, kPluTotalFields, {}, "\r\n", 1, 0, 15};

// Discount, type 284: one line per discount item, under its label.
inline constexpr auto kDiscountReportFields = Join(kReplyHead, std::to_array<FieldInfo>({
    Amount(6),
    LineValue("label", 7, Print::Label, FieldKind::Other, 0),
    ItemText("item_name",    8, 0, 0, true),
    ItemText("unit_flag",    9, 0, 1, true),
    ItemText("quantity",    10, 0, 2, true),
    ItemText("item_amount", 11, 0, 3, true),
}));
inline constexpr RecordLayout kDiscountReply{
    {168, 168}, kDiscountReportFields, {}, "\r\n", 1, 0, 0, DiscountLines, {12, 12}, 3};

// Cancel, type 290: one line with item 1's name, item 0's name and unit
// flag, item 1's quantity and amount; nothing when item 1 has no name.
inline constexpr auto kCancelFields = Join(kReplyHead, std::to_array<FieldInfo>({
    Amount(6),
    ItemText("item1_name",       7, 64, 0),
    ItemText("item0_name",       8, 12, 0),
    ItemText("item0_unit_flag",  9, 12, 1),
    ItemText("item1_quantity",  10, 64, 2),
    ItemText("item1_amount",    11, 64, 3),
}));
inline constexpr RecordLayout kCancelReply{{168, 168}, kCancelFields, {}, "\r\n", 1, 0, 0, CancelLines, {64, 64}};

// Department, type 285: the name and, in layout A, two short texts; the
// ticket items from offset 64 (layout A) or 48 (layout B).
inline constexpr auto kDepartmentFields = Join(kReplyHead, std::to_array<FieldInfo>({
    Text("name", kNone, 6, 8, 20),
    InLayoutAOnly(Bytes("short_text1", kNone, 7, 48, 8, false)),
    InLayoutAOnly(Bytes("short_text2", kNone, 8, 56, 8, false)),
}), AtColumn(kReportItemFields, 9));
inline constexpr RecordLayout kDepartmentReply{
    {1416, 880}, kDepartmentFields, {}, "\r\n", 1, 0, 0, TicketLines, {64, 48}};

// Vendor, type 291: as the department without the short texts.
inline constexpr auto kVendorReportFields =
    Join(kReplyHead, std::to_array<FieldInfo>({Text("name", kNone, 6, 8, 20)}), AtColumn(kReportItemFields, 7));
inline constexpr RecordLayout kVendorReply{
    {1416, 880}, kVendorReportFields, {}, "\r\n", 1, 0, 0, TicketLines, {64, 48}};

// Hourly, types 286 and 287: one line per hour with an amount.
inline constexpr auto kHourlyFields = Join(kReplyHead, std::to_array<FieldInfo>({
    Text("name", kNone, 6, 12, 20),
    Amount(7),
    Text("second_name", kNone, 8, 724, 20),
    LineValue("hour", 9, Print::LineIndex, FieldKind::Integer, 23),
}), AtColumn(kHourItemFields, 10));
inline constexpr RecordLayout kHourlyReply{
    {764, 764}, kHourlyFields, {}, "\r\n", 1, 0, 10 + kHourItemColumns, HourLines, {52, 52}, 24};

// Check-out, type 288: the fullest head, the ticket items from offset 68.
inline constexpr auto kCheckOutFields = Join(kReplyHead, std::to_array<FieldInfo>({
    Text("name", kNone, 6, 12, 20),
    Amount(7),
    DateTimeOf("first_time", 8, 52),
    DateTimeOf("second_time", 9, 60),
}), AtColumn(kReportItemFields, 10));
inline constexpr RecordLayout kCheckOutReply{
    {1420, 1420}, kCheckOutFields, {}, "\r\n", 1, 0, 0, TicketLines, {68, 68}};

// Calendar, types 293 (7 days), 294 (31 days) and 295 (12 months): every
// slot gives a line; columns 3 to 6 are empty.
inline constexpr auto kCalendarFields = Join(std::to_array(kPrefixFields), AtColumn(kPeriodItemFields, 7));
inline constexpr RecordLayout kDayReply{{956, 956}, kCalendarFields, {}, "\r\n", 1, 0, 0, PeriodLines, {4, 4}, 7};
inline constexpr RecordLayout kMonthReply{{956, 956}, kCalendarFields, {}, "\r\n", 1, 0, 0, PeriodLines, {4, 4}, 31};
inline constexpr RecordLayout kYearReply{{956, 956}, kCalendarFields, {}, "\r\n", 1, 0, 0, PeriodLines, {4, 4}, 12};

// The largest reply of any report type (the check-out's).
inline constexpr uint32_t kReportReplyMax =
    std::max({kPluSaleReply.size[0], kPluTotalReply.size[0], kDiscountReply.size[0], kCancelReply.size[0],
              kDepartmentReply.size[0], kVendorReply.size[0], kHourlyReply.size[0], kCheckOutReply.size[0],
              kDayReply.size[0], kMonthReply.size[0], kYearReply.size[0]});

}  // namespace scalelink::records
