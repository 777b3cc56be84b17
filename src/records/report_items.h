// Building blocks of report text lines: the item records inside report
// replies and their text forms (their fields are in report_layouts.h), the
// report dates, the ticket item table and the discount labels. Every
// formatter appends to a TextOut; none of them writes a line end.
#pragma once

#include "records/converter.h"
#include "records/report_layouts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scalelink {

using records::kHourItemSize;
using records::kPeriodItemSize;
using records::kReportItemSize;

// name D unit D quantity D amount. The quantity is in ten-thousandths (three
// places) when the unit flag is 0, otherwise a count. Never empty.
void FormatReportItem(TextOut& out, const unsigned char* item, std::string_view delimiter);
// Room that FormatReportItem needs with a delimiter of delimiterSize bytes.
size_t ReportItemTextMax(size_t delimiterSize);

// An hour prints only when its amount is not 0.
inline bool HourItemPrints(const unsigned char* item) { return LoadI32(item + records::kHourItemFields[1].offset) != 0; }
// name D amount D, or nothing when the amount is 0.
void FormatHourItem(TextOut& out, const unsigned char* item, std::string_view delimiter);

// name D first amount D second amount, or nothing when the name is empty.
void FormatPeriodItem(TextOut& out, const unsigned char* item, std::string_view delimiter);

// "20yy-mm-dd" from three bytes (year within the century, month, day). Each
// byte prints with at least two digits; bytes above 99 print in full.
void FormatReportDate(TextOut& out, const unsigned char* date);
// "yy-mm-dd hh:mm:ss" from six bytes, with the same digit rule.
void FormatReportDateTime(TextOut& out, const unsigned char* dateTime);
// Longest texts of the two date forms (every byte at three digits).
inline constexpr size_t kReportDateMax = 13;
inline constexpr size_t kReportDateTimeMax = 23;

// One row of the ticket item table: where item lies in either layout of a
// two-layout reply's item area (slot s is REPORTITEM s - 1; 0: absent).
struct TicketItem {
    int item;
    int slotA;
    int slotB;
    const char* name;
};
inline constexpr int kTicketItemCount = 26;
extern const TicketItem kTicketItems[kTicketItemCount];

// The slot of item (1 to 26) in the chosen layout; 0 when the item is out of
// range or has no slot in that layout.
int TicketSlot(int item, bool layoutA);

// Appends the ticket line of item (FormatReportItem of its slot) and returns
// true; returns false and appends nothing when TicketSlot is 0. items is the
// first REPORTITEM of the reply's item area.
bool FormatTicketItem(TextOut& out, const unsigned char* items, bool layoutA, int item, std::string_view delimiter);

// Get_Ticket_String: the ticket line of item as a string, empty when items is
// null or the item has no slot. Throws when memory runs out.
std::string TicketString(const unsigned char* items, bool layoutA, int item, std::string_view delimiter);

// Discount label 0, 1 or 2: GBK bytes, written as they are whatever the code
// page, except inside a Utf8TextScope (the client interface), where it is
// UTF-8. Any other k gives the empty label.
std::string_view DiscountLabel(int k);

// FormatReportItem of one item, split at the delimiter: the fields that the
// discount, cancel and totals lines pick from.
class ReportItemFields {
public:
    ReportItemFields(const unsigned char* item, std::string_view delimiter);
    std::string_view Field(int i) const { return fields_.Field(i); }

private:
    ScratchText text_;
    CTokenList fields_;
};

}  // namespace scalelink
