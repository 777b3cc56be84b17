// The report converters. StrToBin builds a report request from fields 1 to 3
// of its text (report selector, report index, record number). BinToStr reads
// a report reply at its type's reply size (binLen is not consulted: the reply
// parser hands over a full-size copy) and prints it as lines that each start
// with the report prefix of the line handle given as flag.
#include "reports/report_types.h"

#include "exports/export_frame.h"
#include "reports/report_items.h"
#include "commands/report_prefix.h"

#include <algorithm>
#include <cstring>

namespace scalelink {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// ---- Requests ------------------------------------------------------------

// Which request fields a type stores after its selector byte.
enum class RequestFields {
    Selector,             // byte 0 only
    SelectorIndex,        // byte 1: report index
    SelectorIndexRecord,  // byte 1: report index; bytes 2-5: record number
    SelectorRecord,       // bytes 1-4: record number
};

template <size_t Size, RequestFields Fields>
int BuildRequest(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    return StrToBinFrame<Size>(text, textLen, bin, binLen, delimiter,
                               [](const CTokenList& f, unsigned char* r, std::string_view) {
                                   r[0] = static_cast<unsigned char>(ParseInteger(f.Field(1)));
                                   if constexpr (Fields == RequestFields::SelectorIndex ||
                                                 Fields == RequestFields::SelectorIndexRecord)
                                       r[1] = static_cast<unsigned char>(ParseInteger(f.Field(2)));
                                   if constexpr (Fields == RequestFields::SelectorIndexRecord)
                                       StoreU32(r + 2, static_cast<uint32_t>(ParseInteger(f.Field(3))));
                                   if constexpr (Fields == RequestFields::SelectorRecord)
                                       StoreU32(r + 1, static_cast<uint32_t>(ParseInteger(f.Field(3))));
                               });
}

// ---- Reply frame ---------------------------------------------------------

// Common reply fields: byte 0, the date at 1 to 3, the record number at 4 and
// (where present) the amount in hundredths at 8.
inline int32_t RecordNumber(const unsigned char* reply) { return LoadI32(reply + 4); }
inline int32_t Amount(const unsigned char* reply) { return LoadI32(reply + 8); }

// Room for the longest head of any type: the prefix, up to ten delimiters,
// two names of 20 units, two short texts, numbers and dates.
size_t HeadCapacity(std::string_view prefix, std::string_view d)
{
    return prefix.size() + 10 * d.size() + 2 * WideCapacity(20, 40) + 16 + 4 * kNumberTextMax +
           2 * kReportDateTimeMax + kReportDateMax;
}

// The head that every line of a reply repeats, built once per conversion.
class LineHead {
public:
    LineHead(std::string_view prefix, std::string_view d)
        : text_(HeadCapacity(prefix, d)), out_(text_.Data(), text_.Capacity())
    {
    }
    TextOut& Out() { return out_; }
    std::string_view View() { return {text_.Data(), std::min(out_.Length(), text_.Capacity())}; }

private:
    ScratchText text_;
    TextOut out_;
};

// P D record number D byte 0 D date.
void PutHeadStart(TextOut& out, std::string_view prefix, const unsigned char* reply, std::string_view d)
{
    out.Put(prefix);
    out.Put(d);
    out.PutSigned(RecordNumber(reply));
    out.Put(d);
    out.PutUnsigned(reply[0]);
    out.Put(d);
    FormatReportDate(out, reply + 1);
}

// A name field of 20 units at offset 40 bytes of capacity.
void PutName(TextOut& out, const unsigned char* field) { out.PutWide(field, 20, 40); }

// A short text of 8 bytes, ending at its first zero byte or filling the field.
void PutShortText(TextOut& out, const unsigned char* field)
{
    const void* zero = std::memchr(field, 0, 8);
    const size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - field) : 8;
    out.Put(std::string_view(reinterpret_cast<const char*>(field), n));
}

// One line per item of the ticket item table that has a slot in the layout:
// head D ticket line "\r\n".
void PutTicketLines(TextOut& out, std::string_view head, const unsigned char* items, bool layoutA,
                    std::string_view d)
{
    for (int n = 1; n <= kTicketItemCount; ++n) {
        if (TicketSlot(n, layoutA) == 0) continue;
        out.Put(head);
        out.Put(d);
        FormatTicketItem(out, items, layoutA, n, d);
        out.Put(kLineEnd);
    }
}

// The frame of every report BinToStr: copies replySize(byte 0) bytes of the
// reply, takes the prefix of flag's line and lets print write the lines.
template <class ReplySize, class Print>
int ConvertReply(const unsigned char* bin, char* text, uint32_t textLen, const char* delimiter, int flag,
                 ReplySize&& replySize, Print&& print)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    unsigned char reply[kMaxReplyRecordSize];
    const size_t size = replySize(bin[0]);
    std::memcpy(reply, bin, size);
    ReportPrefixCopy prefix(flag);
    TextOut out(text, textLen);
    print(static_cast<const unsigned char*>(reply), prefix.View(), std::string_view(delimiter), out);
    return out.Finish();
}

template <uint32_t Size>
constexpr auto Fixed = [](unsigned char) -> size_t { return Size; };

template <uint32_t SizeA, uint32_t SizeB>
constexpr auto TwoLayout = [](unsigned char byte0) -> size_t { return byte0 == 0 ? SizeA : SizeB; };

// ---- Reply shapes --------------------------------------------------------

void PrintPluSale(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    LineHead head(p, d);
    TextOut& h = head.Out();
    h.Put(p);
    h.Put(d);
    h.Put('1');
    h.Put(d);
    h.PutUnsigned(reply[0]);
    h.Put(d);
    FormatReportDate(h, reply + 1);
    PutTicketLines(out, head.View(), reply + 4, reply[0] == 0, d);
}

void PrintPluTotal(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    const ReportItemFields item0(reply + 12, d);
    const ReportItemFields item1(reply + 12 + kReportItemSize, d);
    PutHeadStart(out, p, reply, d);
    out.Put(d);
    out.PutScaled(Amount(reply), 100, 2);
    out.Put(d);
    item0.PutJoined(out, 0, 3, d);
    out.Put(d);
    item1.PutJoined(out, 2, 3, d);
    out.Put(d);
    out.Put(d);
    out.Put(kLineEnd);
}

void PrintDiscount(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    const CTokenList prefixFields(p, d);
    const bool allItems = ParseInteger(prefixFields.Field(2)) == 1;
    LineHead head(p, d);
    PutHeadStart(head.Out(), p, reply, d);
    head.Out().Put(d);
    head.Out().PutScaled(Amount(reply), 100, 2);
    for (int k = 0; k < 3; ++k) {
        const ReportItemFields item(reply + 12 + static_cast<size_t>(k) * kReportItemSize, d);
        if (!item.Field(0).empty()) {
            out.Put(head.View());
            out.Put(d);
            out.Put(DiscountLabel(k));
            out.Put(d);
            item.PutJoined(out, 0, 3, d);
            out.Put(kLineEnd);
        }
        if (!allItems) break;
    }
}

void PrintCancel(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    const ReportItemFields a(reply + 12, d);
    const ReportItemFields b(reply + 12 + kReportItemSize, d);
    if (b.Field(0).empty()) return;
    PutHeadStart(out, p, reply, d);
    out.Put(d);
    out.PutScaled(Amount(reply), 100, 2);
    for (std::string_view field : {b.Field(0), a.Field(0), a.Field(1), b.Field(2), b.Field(3)}) {
        out.Put(d);
        out.Put(field);
    }
    out.Put(kLineEnd);
}

// Department (with its short texts) and vendor replies.
template <bool ShortTexts>
void PrintDepartment(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    const bool layoutA = reply[0] == 0;
    LineHead head(p, d);
    TextOut& h = head.Out();
    PutHeadStart(h, p, reply, d);
    h.Put(d);
    PutName(h, reply + 8);
    if constexpr (ShortTexts) {
        h.Put(d);
        if (layoutA) PutShortText(h, reply + 48);
        h.Put(d);
        if (layoutA) PutShortText(h, reply + 56);
    }
    PutTicketLines(out, head.View(), reply + (layoutA ? 64 : 48), layoutA, d);
}

void PrintHourly(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    LineHead head(p, d);
    TextOut& h = head.Out();
    PutHeadStart(h, p, reply, d);
    h.Put(d);
    PutName(h, reply + 12);
    h.Put(d);
    h.PutScaled(Amount(reply), 100, 2);
    h.Put(d);
    PutName(h, reply + 724);
    for (unsigned hour = 0; hour < 24; ++hour) {
        const unsigned char* item = reply + 52 + hour * kHourItemSize;
        if (!HourItemPrints(item)) continue;
        out.Put(head.View());
        out.Put(d);
        out.PutUnsigned(hour);
        out.Put(d);
        FormatHourItem(out, item, d);
        out.Put(kLineEnd);
    }
}

template <int Slots>
void PrintCalendar(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    for (int k = 0; k < Slots; ++k) {
        out.Put(p);
        for (int i = 0; i < 5; ++i) out.Put(d);  // four after the prefix, one before the item
        FormatPeriodItem(out, reply + 4 + static_cast<size_t>(k) * kPeriodItemSize, d);
        out.Put(kLineEnd);
    }
}

void PrintCheckOut(const unsigned char* reply, std::string_view p, std::string_view d, TextOut& out)
{
    LineHead head(p, d);
    TextOut& h = head.Out();
    PutHeadStart(h, p, reply, d);
    h.Put(d);
    PutName(h, reply + 12);
    h.Put(d);
    h.PutScaled(Amount(reply), 100, 2);
    h.Put(d);
    FormatReportDateTime(h, reply + 52);
    h.Put(d);
    FormatReportDateTime(h, reply + 60);
    PutTicketLines(out, head.View(), reply + 68, reply[0] == 0, d);
}

}  // namespace

const ReportType kReportTypes[kReportTypeCount] = {
    {283, 10, 168, 168, StrToBinPluTotal_Report283, BinToStrPluTotal_Report283},
    {284, 10, 168, 168, StrToBinDiscount_Report284, BinToStrDiscount_Report284},
    {282, 2, 1356, 836, StrToBinPluSale_Report282, BinToStrPluSale_Report282},
    {290, 14, 168, 168, StrToBinCancel_Report290, BinToStrCancel_Report290},
    {291, 5, 1416, 880, StrToBinVendor_Report291, BinToStrVendor_Report291},
    {287, 5, 764, 764, StrToBinTime_Report287, BinToStrTime_Report287},
    {285, 5, 1416, 880, StrToBinDepartment_Report285, BinToStrDepartment_Report285},
    {286, 9, 764, 764, StrToBinDepart_Time_Report286, BinToStrDepart_Time_Report286},
    {288, 5, 1420, 1420, StrToBinCheckOut_Report288, BinToStrCheckOut_Report288},
    {293, 1, 956, 956, StrToBinDay_Time_Report293, BinToStrDay_Time_Report293},
    {294, 1, 956, 956, StrToBinMonth_Time_Report294, BinToStrMonth_Time_Report294},
    {295, 1, 956, 956, StrToBinYear_Time_Report295, BinToStrYear_Time_Report295},
};

const ReportType* FindReportType(int typeCode)
{
    for (const ReportType& t : kReportTypes)
        if (t.typeCode == typeCode) return &t;
    return nullptr;
}

}  // namespace scalelink

using scalelink::RequestFields;

#define SCALELINK_REPORT_PAIR(Name, RequestSize, Fields, ReplySize, Print)                                    \
    int SCALELINK_CALL StrToBin##Name(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, \
                                      const char* delimiter)                                                  \
    {                                                                                                         \
        return scalelink::Guarded(-1, [&] {                                                                   \
            return scalelink::BuildRequest<RequestSize, RequestFields::Fields>(text, textLen, bin, binLen,    \
                                                                               delimiter);                    \
        });                                                                                                   \
    }                                                                                                         \
    int SCALELINK_CALL BinToStr##Name(const unsigned char* bin, uint32_t, char* text, uint32_t textLen,       \
                                      const char* delimiter, int flag)                                        \
    {                                                                                                         \
        return scalelink::Guarded(-1, [&] {                                                                   \
            return scalelink::ConvertReply(bin, text, textLen, delimiter, flag, ReplySize, Print);            \
        });                                                                                                   \
    }

// clang-format off
SCALELINK_REPORT_PAIR(PluSale_Report282,     2,  SelectorIndex,       (scalelink::TwoLayout<1356, 836>), scalelink::PrintPluSale)
SCALELINK_REPORT_PAIR(PluTotal_Report283,    10, SelectorIndexRecord, scalelink::Fixed<168>,             scalelink::PrintPluTotal)
SCALELINK_REPORT_PAIR(Discount_Report284,    10, SelectorIndexRecord, scalelink::Fixed<168>,             scalelink::PrintDiscount)
SCALELINK_REPORT_PAIR(Department_Report285,  5,  SelectorRecord,      (scalelink::TwoLayout<1416, 880>), scalelink::PrintDepartment<true>)
SCALELINK_REPORT_PAIR(Depart_Time_Report286, 9,  SelectorRecord,      scalelink::Fixed<764>,             scalelink::PrintHourly)
SCALELINK_REPORT_PAIR(Time_Report287,        5,  SelectorRecord,      scalelink::Fixed<764>,             scalelink::PrintHourly)
SCALELINK_REPORT_PAIR(CheckOut_Report288,    5,  SelectorRecord,      scalelink::Fixed<1420>,            scalelink::PrintCheckOut)
SCALELINK_REPORT_PAIR(Cancel_Report290,      14, SelectorIndexRecord, scalelink::Fixed<168>,             scalelink::PrintCancel)
SCALELINK_REPORT_PAIR(Vendor_Report291,      5,  SelectorRecord,      (scalelink::TwoLayout<1416, 880>), scalelink::PrintDepartment<false>)
SCALELINK_REPORT_PAIR(Day_Time_Report293,    1,  Selector,            scalelink::Fixed<956>,             scalelink::PrintCalendar<7>)
SCALELINK_REPORT_PAIR(Month_Time_Report294,  1,  Selector,            scalelink::Fixed<956>,             scalelink::PrintCalendar<31>)
SCALELINK_REPORT_PAIR(Year_Time_Report295,   1,  Selector,            scalelink::Fixed<956>,             scalelink::PrintCalendar<12>)
// clang-format on
