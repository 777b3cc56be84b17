#include "records/report_items.h"

#include "records/record_text.h"
#include "records/text_codec.h"

#include <algorithm>
#include <string>

namespace scalelink {
namespace {

// A date or time byte: at least two digits, as "%02d" prints it.
void PutTwoDigits(TextOut& out, unsigned value)
{
    if (value < 10) out.Put('0');
    out.PutUnsigned(value);
}

}  // namespace

void FormatReportItem(TextOut& out, const unsigned char* item, std::string_view delimiter)
{
    records::PrintItem<records::kReportItem>(item, delimiter, out);
}

size_t ReportItemTextMax(size_t delimiterSize)
{
    const size_t nameUnits = static_cast<size_t>(records::kReportItemFields[0].maxChars);
    // The four fields give three delimiters and three numbers besides the name. ReportItemFields
    // and TicketString size their buffers by this sum, so a column added to the item needs its
    // room here.
    return WideCapacity(nameUnits, kReportItemSize) + 3 * delimiterSize + 3 * kNumberTextMax;
}

void FormatHourItem(TextOut& out, const unsigned char* item, std::string_view delimiter)
{
    // Tested up front because no field of the hour table ends its line; the period table leaves
    // that to its name field.
    if (HourItemPrints(item)) records::PrintItem<records::kHourItem>(item, delimiter, out);
}

void FormatPeriodItem(TextOut& out, const unsigned char* item, std::string_view delimiter)
{
    records::PrintItem<records::kPeriodItem>(item, delimiter, out);
}

void FormatReportDate(TextOut& out, const unsigned char* date)
{
    out.Put("20");
    PutTwoDigits(out, date[0]);
    out.Put('-');
    PutTwoDigits(out, date[1]);
    out.Put('-');
    PutTwoDigits(out, date[2]);
}

void FormatReportDateTime(TextOut& out, const unsigned char* dateTime)
{
    // Separator i - 1 goes before byte i: 24, 3, 5, 9, 7, 0 print as "24-03-05 09:07:00".
    static constexpr char kSeparators[] = "-- ::";
    PutTwoDigits(out, dateTime[0]);
    for (int i = 1; i < 6; ++i) {
        out.Put(kSeparators[i - 1]);
        PutTwoDigits(out, dateTime[i]);
    }
}

// TicketSlot reads item n at index n - 1, so the rows must stay in item order without gaps.
const TicketItem kTicketItems[kTicketItemCount] = {
    {1, 1, 1, "By Weight"},
    {2, 2, 2, "By Count"},
    {3, 3, 3, "By Large"},
    {4, 4, 4, "Total 1"},
    {5, 5, 0, "Taxs"},
    {6, 6, 0, "Total 2"},
    {7, 7, 0, "Refuses"},
    {8, 8, 5, "Total Sales"},
    {9, 9, 0, "Pay Type1"},
    {10, 10, 0, "Pay Type2"},
    {11, 11, 0, "Pay Type3"},
    {12, 12, 0, "Pay Type4"},
    {13, 13, 0, "Printed"},
    {14, 14, 0, "Not Printed"},
    {15, 15, 6, "Promotion"},
    {16, 16, 7, "Discount percent"},
    {17, 17, 8, "Discount"},
    {18, 18, 9, "Total Discount Percent"},
    {19, 19, 10, "Total Cut"},
    {20, 20, 11, "Total Round"},
    {21, 21, 0, "Awards"},
    {22, 22, 0, "Draw Awards"},
    {23, 23, 12, "PLU Sales"},
    {24, 24, 13, "Modify Price"},
    {25, 25, 14, "None-PLU Sales"},
    {26, 26, 15, "Voids"},
};

int TicketSlot(int item, bool layoutA)
{
    if (item < 1 || item > kTicketItemCount) return 0;
    const TicketItem& row = kTicketItems[item - 1];
    return layoutA ? row.slotA : row.slotB;
}

bool FormatTicketItem(TextOut& out, const unsigned char* items, bool layoutA, int item, std::string_view delimiter)
{
    const int slot = TicketSlot(item, layoutA);
    if (slot == 0) return false;
    // Slots count from 1: item 8 has slot 5 in layout B, so its record starts 4 * 52 = 208 bytes
    // in.
    FormatReportItem(out, items + static_cast<size_t>(slot - 1) * kReportItemSize, delimiter);
    return true;
}

std::string_view DiscountLabel(int k)
{
    // 单品, 单品-打折, 单品-优惠: in GBK for the classic exports, in UTF-8 for
    // the client interface (inside a Utf8TextScope).
    static constexpr std::string_view kGbk[] = {
        "\xB5\xA5\xC6\xB7",
        "\xB5\xA5\xC6\xB7\x2D\xB4\xF2\xD5\xDB",
        "\xB5\xA5\xC6\xB7\x2D\xD3\xC5\xBB\xDD",
    };
    static constexpr std::string_view kUtf8[] = {
        "\xE5\x8D\x95\xE5\x93\x81",
        "\xE5\x8D\x95\xE5\x93\x81\x2D\xE6\x89\x93\xE6\x8A\x98",
        "\xE5\x8D\x95\xE5\x93\x81\x2D\xE4\xBC\x98\xE6\x83\xA0",
    };
    if (k < 0 || k > 2) return {};
    return tUtf8Texts > 0 ? kUtf8[k] : kGbk[k];
}

ReportItemFields::ReportItemFields(const unsigned char* item, std::string_view delimiter)
    : text_(ReportItemTextMax(delimiter.size()))
{
    TextOut out(text_.Data(), text_.Capacity());
    FormatReportItem(out, item, delimiter);
    fields_.Split(std::string_view(text_.Data(), std::min(out.Length(), text_.Capacity())), delimiter);
}

std::string TicketString(const unsigned char* items, bool layoutA, int item, std::string_view d)
{
    if (items == nullptr || TicketSlot(item, layoutA) == 0) return {};
    std::string text(ReportItemTextMax(d.size()), '\0');
    TextOut out(text.data(), text.size());
    FormatTicketItem(out, items, layoutA, item, d);
    text.resize(std::min(out.Length(), text.size()));
    return text;
}

}  // namespace scalelink

namespace scalelink::records {

int TicketLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines)
{
    const unsigned char* items = in.record + layout.items[in.layoutA ? 0 : 1];
    int count = 0;
    for (int n = 1; n <= kTicketItemCount; ++n)
        if (const int slot = TicketSlot(n, in.layoutA); slot != 0)
            lines[count++] = {items + static_cast<size_t>(slot - 1) * kReportItemSize, n};
    return count;
}

int HourLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines)
{
    int count = 0;
    for (int hour = 0; hour < layout.itemCount; ++hour) {
        const unsigned char* item = in.record + layout.items[0] + static_cast<size_t>(hour) * kHourItemSize;
        // The hour stays the index when others are skipped: amounts in hours 9 and 17 alone give
        // two entries with index 9 and 17.
        if (HourItemPrints(item)) lines[count++] = {item, hour};
    }
    return count;
}

int PeriodLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines)
{
    // A slot without a name still counts: its line stops at the name column but gets its line end.
    for (int k = 0; k < layout.itemCount; ++k)
        lines[k] = {in.record + layout.items[0] + static_cast<size_t>(k) * kPeriodItemSize, k};
    return layout.itemCount;
}

int DiscountLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines)
{
    const CTokenList prefix(in.prefix, in.delimiter);
    const bool allItems = ParseInteger(prefix.Field(2)) == 1;
    int count = 0;
    for (int k = 0; k < layout.itemCount; ++k) {
        const unsigned char* item = in.record + layout.items[0] + static_cast<size_t>(k) * kReportItemSize;
        // The index is k, not count, because it picks the label: when item 0 has no name, item 1
        // still prints under label 1.
        if (!ReportItemFields(item, in.delimiter).Field(0).empty()) lines[count++] = {item, k};
        // Leaves after item 0 even when it had no name; the count is then 0 and no line is
        // printed.
        if (!allItems) break;
    }
    return count;
}

int CancelLines(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines)
{
    if (ReportItemFields(in.record + layout.items[0], in.delimiter).Field(0).empty()) return 0;
    // The cancel table has no perLine field, so this null item is not read; adding one there would
    // need a real pointer here.
    lines[0] = {nullptr, 0};
    return 1;
}

}  // namespace scalelink::records
