#include "protocol/catalogue.h"

#include "records/master_layouts.h"
#include "records/report_layouts.h"

#include <algorithm>
#include <array>

namespace scalelink::catalogue {
namespace {

using namespace records;

constexpr int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

constexpr TypeInfo Master(int code, std::string_view name, const RecordLayout& layout, int keyWidth,
                          StrToBinFn strToBin, BinToStrFn binToStr, int recordsPerPacket = 1,
                          TypeKind kind = TypeKind::MasterData, int keyStep = 1)
{
    const uint32_t size = layout.size[0];
    return {code,     name,     kind,    {size, size}, layout.fields, size, {}, keyWidth, recordsPerPacket,
            keyStep,  {},       {},      {},           &layout,       &layout,
            {keyWidth, recordsPerPacket, keyStep, Signed(size), strToBin, binToStr, Signed(size), false}};
}

constexpr TypeInfo Report(int code, std::string_view name, ReportRun run, const RecordLayout& request,
                          const RecordLayout& reply, StrToBinFn strToBin, BinToStrFn binToStr,
                          std::string_view alias = {}, ReportRun aliasRun = {})
{
    const uint32_t size = request.size[0];
    const uint32_t largest = std::max(reply.size[0], reply.size[1]);
    return {code,    name, TypeKind::Report, {reply.size[0], reply.size[1]}, reply.fields, size, request.fields, 0, 1,
            1,       run,  alias,            aliasRun,                      &reply,       &request,
            {0, 1, 1, Signed(size), strToBin, binToStr, Signed(largest), true}};
}

constexpr ReportRun kOneIndex{1, 1, false};
constexpr ReportRun kOneRecord{1, 1, true};

// In the order the record type table is filled.
constexpr TypeInfo kTypes[] = {
    //     code  name                   layout          key  converters
    Master(207, "PLU",                 kPlu,            4,  StrToBinPlu,       BinToStrPlu, 8),
    Master(209, "Extra Text",          kExtraText,      4,  StrToBinExt,       BinToStrExt),
    Master(220, "Advertisement",       kAdvertisement,  2,  StrToBinAdv,       BinToStrAdv),
    Master(216, "Preset Key",          kPresetKey,      1,  StrToBinPsk,       BinToStrPsk),
    Master(219, "Date Text",           kDateText,       2,  StrToBinDte,       BinToStrDte),
    Master(214, "Barcode",             kBarcode,        1,  StrToBinEan,       BinToStrEan),
    Master(213, "Run Message",         kRunMessage,     0,  StrToBinMsg,       BinToStrMsg),
    Master(215, "Tare",                kTare,           2,  StrToBinTare,      BinToStrTare),
    Master(243, "Default Label",       kGeneral,        1,  StrToBinGnl,       BinToStrGnl),
    Master(210, "Group",               kGroup,          1,  StrToBinGroup,     BinToStrGroup),
    Master(208, "PLU Label",           kLabelFormat,    1,  StrToBinLblFmt,    BinToStrLblFmt),
    Master(204, "Vendor",              kVendor,         1,  StrToBinVendor,    BinToStrVendor),
    Master(218, "Tax Rate",            kTaxRate,        1,  StrToBinVat,       BinToStrVat),
    Master(221, "Discount",            kDiscount,       1,  StrToBinDiscount,  BinToStrDiscount),
    Master(212, "Store Name",          kStoreName,      1,  StrToBinStore,     BinToStrStore),
    Master(233, "Keyboard Config",     kKeyboard,       1,  StrToBinKeyConfig, BinToStrKeyConfig),
    Master(211, "Head and Foot",       kHeadFoot,       1,  StrToBinHeadFoot,  BinToStrHeadFoot),
    Master(802, "BRAM",                kMemoryBlock,    4,  StrToBinBRAM,      BinToStrBRAM, 1, TypeKind::Memory, 512),
    Master(224, "Special Offer Price", kSpecialOffer,   2,  StrToBinSpecOff,   BinToStrSpecOff),
    //     code  name                  report run        request             reply
    Report(283, "PLU Total Report",    kOneIndex,        kTotalsRequest,     kPluTotalReply,
           StrToBinPluTotal_Report283, BinToStrPluTotal_Report283, "Non-PLU Report", ReportRun{1, 2, false}),
    Report(284, "Discount Report",     ReportRun{5, 1},  kTotalsRequest,     kDiscountReply,
           StrToBinDiscount_Report284, BinToStrDiscount_Report284),
    Report(282, "Plu Sale Report",     kOneRecord,       kPluSaleRequest,    kPluSaleReply,
           StrToBinPluSale_Report282, BinToStrPluSale_Report282),
    Report(290, "Cancel Report",       ReportRun{4, 1},  kCancelRequest,     kCancelReply,
           StrToBinCancel_Report290, BinToStrCancel_Report290),
    Report(291, "Vendor Report",       kOneIndex,        kRecordRequest,     kVendorReply,
           StrToBinVendor_Report291, BinToStrVendor_Report291),
    Report(287, "Time Report",         kOneIndex,        kRecordRequest,     kHourlyReply,
           StrToBinTime_Report287, BinToStrTime_Report287),
    Report(285, "Department Report",   kOneIndex,        kRecordRequest,     kDepartmentReply,
           StrToBinDepartment_Report285, BinToStrDepartment_Report285),
    Report(286, "Depart Time Report",  kOneIndex,        kDepartTimeRequest, kHourlyReply,
           StrToBinDepart_Time_Report286, BinToStrDepart_Time_Report286),
    Report(288, "CheckOut Report",     kOneIndex,        kRecordRequest,     kCheckOutReply,
           StrToBinCheckOut_Report288, BinToStrCheckOut_Report288),
    Report(293, "Day-Time Report",     kOneRecord,       kCalendarRequest,   kDayReply,
           StrToBinDay_Time_Report293, BinToStrDay_Time_Report293),
    Report(294, "Month-Time Report",   kOneRecord,       kCalendarRequest,   kMonthReply,
           StrToBinMonth_Time_Report294, BinToStrMonth_Time_Report294),
    Report(295, "Year-Time Report",    kOneRecord,       kCalendarRequest,   kYearReply,
           StrToBinYear_Time_Report295, BinToStrYear_Time_Report295),
};
static_assert(std::size(kTypes) == 31);

constexpr size_t NameCount()
{
    size_t n = 0;
    for (const TypeInfo& t : kTypes) n += t.alias.empty() ? 1 : 2;
    return n;
}

constexpr std::array<TypeName, NameCount()> MakeNames()
{
    std::array<TypeName, NameCount()> names{};
    size_t n = 0;
    for (const TypeInfo& t : kTypes) {
        names[n++] = {t.name, &t, t.report};
        if (!t.alias.empty()) names[n++] = {t.alias, &t, t.aliasReport};
    }
    return names;
}

constexpr std::array<TypeName, NameCount()> kNames = MakeNames();

// Every layout the table names is consistent: fields inside the record, in
// the order of the printed line, each read position used once.
constexpr bool FieldsFit(std::span<const FieldInfo> fields, uint32_t size, bool perLineMayExceed)
{
    int lastOut = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = fields[i];
        if (f.textOut >= 0) {
            if (f.textOut <= lastOut) return false;
            lastOut = f.textOut;
        }
        for (size_t j = 0; j < i; ++j)
            if (f.textIn >= 0 && fields[j].textIn == f.textIn) return false;
        const uint32_t bytes = f.kind == FieldKind::Text && f.fill != Fill::Bytes && f.print != Print::Bytes
                                   ? 2u * static_cast<uint32_t>(f.maxChars)
                               : f.fill == Fill::Digits || f.print == Print::Bytes || f.fill == Fill::Bytes
                                   ? static_cast<uint32_t>(f.maxChars)
                                   : static_cast<uint32_t>(std::max(f.width, f.printWidth));
        if (!(f.perLine && perLineMayExceed) && f.offset + bytes > size) return false;
    }
    return true;
}

constexpr bool LayoutsFit()
{
    for (const TypeInfo& t : kTypes) {
        const uint32_t smallest = std::min(t.recordSize[0], t.recordSize[1]);
        if (t.kind != TypeKind::Memory && !FieldsFit(t.fields, smallest, true)) return false;
        if (!FieldsFit(t.requestFields, t.requestSize, false)) return false;
        if (t.exchange.replySize > static_cast<int32_t>(kMaxReplyRecordSize)) return false;
    }
    return true;
}
static_assert(LayoutsFit(), "a field lies outside its record, or fields are out of order");

char Folded(char c, bool separators)
{
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (separators && (c == '-' || c == '_')) return ' ';
    return c;
}

bool SameName(std::string_view a, std::string_view b, bool separators)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [separators](char x, char y) {
               return Folded(x, separators) == Folded(y, separators);
           });
}

}  // namespace

std::span<const TypeInfo> Types() { return kTypes; }

std::span<const TypeName> Names() { return kNames; }

const TypeInfo* FindType(int code)
{
    for (const TypeInfo& t : kTypes)
        if (t.code == code) return &t;
    return nullptr;
}

const TypeInfo* FindTypeByName(std::string_view name)
{
    for (bool separators : {false, true})
        for (const TypeName& n : kNames)
            if (SameName(n.name, name, separators)) return n.type;
    if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return nullptr;
    int code = 0;
    for (char c : name) code = code * 10 + (c - '0');
    return FindType(code);
}

bool IsReportType(int code)
{
    const TypeInfo* t = FindType(code);
    return t != nullptr && t->kind == TypeKind::Report;
}

}  // namespace scalelink::catalogue
