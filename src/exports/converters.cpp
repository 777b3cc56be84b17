// The record converter exports: master data, the memory block, the reports
// and the second scale family's stubs. Each runs its type's converter (the
// one the record type table holds) inside the export frame.
#include "exports/export_frame.h"
#include "records/master_layouts.h"
#include "records/record_text.h"
#include "records/report_layouts.h"

#include <scalelink/scalelink.h>

using namespace scalelink;
using namespace scalelink::records;

// Defines the exported converter functions by macro, two for each record type: one turns text into
// a binary record, the other turns a record into text. The master and report macros choose which
// converter templates a pair uses, and this macro pastes the type's name into the function names
// and wraps both calls in Guarded. The layout is a template argument, fixed at compile time, so
// the functions share no mutable state here and can be called in any order. The stubs at the end
// bypass this path and ignore their arguments.
#define SCALELINK_CONVERTER_PAIR(Name, toRecord, toText)                                                      \
    int SCALELINK_CALL StrToBin##Name(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, \
                                      const char* delimiter)                                                  \
    {                                                                                                         \
        return Guarded(-1, [&] { return toRecord(text, textLen, bin, binLen, delimiter); });                  \
    }                                                                                                         \
    int SCALELINK_CALL BinToStr##Name(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, \
                                      const char* delimiter, int flag)                                        \
    {                                                                                                         \
        return Guarded(-1, [&] { return toText(bin, binLen, text, textLen, delimiter, flag); });              \
    }

// One layout drives both directions, so a change to it alters how text is read and how it is
// written together. Each converter reaches the pair macro as a single macro argument: a template
// with two arguments, such as F<a, b>, would be split at its comma by the preprocessor and would
// not fit the three parameters.
#define SCALELINK_MASTER_PAIR(Name, layout) \
    SCALELINK_CONVERTER_PAIR(Name, TextToRecordOf<layout>, RecordToTextOf<layout>)
// The two directions use different layouts: text becomes the request record, while the record
// turned into text is a reply. The output of BinToStr is therefore not meant as input for StrToBin
// of the same report. Layouts are also shared between reports: kRecordRequest serves 285, 287, 288
// and 291, and kHourlyReply serves 286 and 287, so editing one of them changes every report that
// names it.
#define SCALELINK_REPORT_PAIR(Name, request, reply) \
    SCALELINK_CONVERTER_PAIR(Name, TextToRecordOf<request>, ReplyToTextOf<reply>)

// The first argument becomes part of the exported names, so this line defines StrToBinPlu and
// BinToStrPlu; changing it renames functions that callers link to. The second only selects the
// layout and may differ, as with Ean and kBarcode. Each line expands to complete function bodies,
// which is why none ends in a semicolon.
SCALELINK_MASTER_PAIR(Plu, kPlu)
SCALELINK_MASTER_PAIR(Ean, kBarcode)
SCALELINK_MASTER_PAIR(LblFmt, kLabelFormat)
SCALELINK_MASTER_PAIR(Dte, kDateText)
SCALELINK_MASTER_PAIR(Psk, kPresetKey)
SCALELINK_MASTER_PAIR(Tare, kTare)
SCALELINK_MASTER_PAIR(Group, kGroup)
SCALELINK_MASTER_PAIR(Vendor, kVendor)
SCALELINK_MASTER_PAIR(Vat, kTaxRate)
SCALELINK_MASTER_PAIR(Discount, kDiscount)
SCALELINK_MASTER_PAIR(SpecOff, kSpecialOffer)
SCALELINK_MASTER_PAIR(Gnl, kGeneral)
SCALELINK_MASTER_PAIR(Ext, kExtraText)
SCALELINK_MASTER_PAIR(Adv, kAdvertisement)
SCALELINK_MASTER_PAIR(Msg, kRunMessage)
SCALELINK_MASTER_PAIR(Store, kStoreName)
SCALELINK_MASTER_PAIR(HeadFoot, kHeadFoot)
SCALELINK_MASTER_PAIR(KeyConfig, kKeyboard)
// The memory block reads only its address; the data bytes stay zero.
SCALELINK_CONVERTER_PAIR(BRAM, TextToRecordOf<kMemoryBlock>, MemoryBlockToText)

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

// The second scale family's converters: stubs that touch nothing and return 0.
#define SCALELINK_ZEMA_STUBS(Name)                                                                         \
    int SCALELINK_CALL StrToBin##Name##_ZEMA(const char*, uint32_t, unsigned char*, uint32_t, const char*) \
    {                                                                                                      \
        return 0;                                                                                          \
    }                                                                                                      \
    int SCALELINK_CALL BinToStr##Name##_ZEMA(const unsigned char*, uint32_t, char*, uint32_t, const char*) \
    {                                                                                                      \
        return 0;                                                                                          \
    }

SCALELINK_ZEMA_STUBS(Adv)
SCALELINK_ZEMA_STUBS(Dte)
SCALELINK_ZEMA_STUBS(Ean)
SCALELINK_ZEMA_STUBS(Ext)
SCALELINK_ZEMA_STUBS(Gnl)
SCALELINK_ZEMA_STUBS(Msg)
SCALELINK_ZEMA_STUBS(Plu)
SCALELINK_ZEMA_STUBS(Psk)
SCALELINK_ZEMA_STUBS(Tare)
