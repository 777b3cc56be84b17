// The report converter exports. StrToBin builds a report request from fields
// 1 to 3 of its text (report selector, report index, record number). BinToStr
// reads a report reply at its type's reply size (binLen is not consulted: the
// reply parser hands over a full-size copy) and prints it as lines that each
// start with the report prefix of the line handle given as flag.
#include "commands/report_prefix.h"
#include "exports/export_frame.h"
#include "records/record_text.h"
#include "records/report_items.h"

#define SCALELINK_REPORT_PAIR(Name, request, reply)                                                             \
    int SCALELINK_CALL StrToBin##Name(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, \
                                      const char* delimiter)                                                  \
    {                                                                                                         \
        return scalelink::Guarded(                                                                            \
            -1, [&] { return scalelink::records::TextToRecordOf<request>(text, textLen, bin, binLen, delimiter); }); \
    }                                                                                                         \
    int SCALELINK_CALL BinToStr##Name(const unsigned char* bin, uint32_t, char* text, uint32_t textLen,       \
                                      const char* delimiter, int flag)                                        \
    {                                                                                                         \
        return scalelink::Guarded(-1, [&] {                                                                   \
            const scalelink::ReportPrefixCopy prefix(flag);                                                   \
            return scalelink::records::ReplyToTextOf<reply>(bin, prefix.View(), text, textLen, delimiter);      \
        });                                                                                                   \
    }

using namespace scalelink::records;

SCALELINK_REPORT_PAIR(PluSale_Report282, kPluSaleRequest, kPluSaleReply)
SCALELINK_REPORT_PAIR(PluTotal_Report283, kTotalsRequest, kPluTotalReply)
SCALELINK_REPORT_PAIR(Discount_Report284, kTotalsRequest, kDiscountReply)
SCALELINK_REPORT_PAIR(Department_Report285, kRecordRequest, kDepartmentReply)
SCALELINK_REPORT_PAIR(Depart_Time_Report286, kDepartTimeRequest, kHourlyReply)
SCALELINK_REPORT_PAIR(Time_Report287, kRecordRequest, kHourlyReply)
SCALELINK_REPORT_PAIR(CheckOut_Report288, kRecordRequest, kCheckOutReply)
SCALELINK_REPORT_PAIR(Cancel_Report290, kCancelRequest, kCancelReply)
SCALELINK_REPORT_PAIR(Vendor_Report291, kRecordRequest, kVendorReply)
SCALELINK_REPORT_PAIR(Day_Time_Report293, kCalendarRequest, kDayReply)
SCALELINK_REPORT_PAIR(Month_Time_Report294, kCalendarRequest, kMonthReply)
SCALELINK_REPORT_PAIR(Year_Time_Report295, kCalendarRequest, kYearReply)
