#include "protocol/catalogue.h"

#include "records/master_layouts.h"
#include "records/names.h"
#include "records/record_text.h"
#include "records/report_layouts.h"

#include <algorithm>
#include <array>

namespace scalelink::catalogue {
namespace {

using namespace records;

constexpr int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Whether the type has the second scale family's stub pair as well.
enum Stub : bool { kNoStub = false, kStub = true };

constexpr TypeInfo Master(int code, std::string_view name, std::string_view exportName, Stub stub,
                          const RecordLayout& layout, int keyWidth, StrToBinFn strToBin, BinToStrFn binToStr,
                          int recordsPerPacket, TypeKind kind, int keyStep)
{
    const uint32_t size = layout.size[0];
    return {code,     name,     kind,    {size, size}, layout.fields, size, {}, keyWidth, recordsPerPacket,
            keyStep,  {},       {},      {},           &layout,
            {keyWidth, recordsPerPacket, keyStep, Signed(size), strToBin, binToStr, Signed(size), false},
            exportName, stub};
}

// A master-data type converted by its layout L.
template <const RecordLayout& L>
constexpr TypeInfo Master(int code, std::string_view name, std::string_view exportName, Stub stub, int keyWidth,
                          int recordsPerPacket = 1)
{
    return Master(code, name, exportName, stub, L, keyWidth, TextToRecordOf<L>, RecordToTextOf<L>, recordsPerPacket,
                  TypeKind::MasterData, 1);
}

// A report type: requests of layout Request, replies of layout Reply.
template <const RecordLayout& Request, const RecordLayout& Reply>
constexpr TypeInfo Report(int code, std::string_view name, std::string_view exportName, ReportRun run,
                          std::string_view alias = {}, ReportRun aliasRun = {})
{
    const uint32_t size = Request.size[0];
    const uint32_t largest = std::max(Reply.size[0], Reply.size[1]);
    return {code,    name, TypeKind::Report, {Reply.size[0], Reply.size[1]}, Reply.fields, size, Request.fields, 0, 1,
            1,       run,  alias,            aliasRun,                      &Reply,
            {0, 1, 1, Signed(size), TextToRecordOf<Request>, ReplyToTextOf<Reply>, Signed(largest), true},
            exportName, false};
}

// Count comes first, then the first index: {1, 1} reads index 1 alone, {5, 1} reads 1 to 5, and
// {1, 2} reads only index 2.
constexpr ReportRun kOneIndex{1, 1, false};
constexpr ReportRun kOneRecord{1, 1, true};

// In the order the record type table is filled. A type's converter exports
// are StrToBin<export> and BinToStr<export>.
constexpr TypeInfo kTypes[] = {
    //                     code  name                   export       stub     key  records per packet
    Master<kPlu>          (207, "PLU",                 "Plu",       kStub,   4,   8),
    Master<kExtraText>    (209, "Extra Text",          "Ext",       kStub,   4),
    Master<kAdvertisement>(220, "Advertisement",       "Adv",       kStub,   2),
    Master<kPresetKey>    (216, "Preset Key",          "Psk",       kStub,   1),
    Master<kDateText>     (219, "Date Text",           "Dte",       kStub,   2),
    Master<kBarcode>      (214, "Barcode",             "Ean",       kStub,   1),
    Master<kRunMessage>   (213, "Run Message",         "Msg",       kStub,   0),
    Master<kTare>         (215, "Tare",                "Tare",      kStub,   2),
    Master<kGeneral>      (243, "Default Label",       "Gnl",       kStub,   1),
    Master<kGroup>        (210, "Group",               "Group",     kNoStub, 1),
    Master<kLabelFormat>  (208, "PLU Label",           "LblFmt",    kNoStub, 1),
    Master<kVendor>       (204, "Vendor",              "Vendor",    kNoStub, 1),
    Master<kTaxRate>      (218, "Tax Rate",            "Vat",       kNoStub, 1),
    Master<kDiscount>     (221, "Discount",            "Discount",  kNoStub, 1),
    Master<kStoreName>    (212, "Store Name",          "Store",     kNoStub, 1),
    Master<kKeyboard>     (233, "Keyboard Config",     "KeyConfig", kNoStub, 1),
    Master<kHeadFoot>     (211, "Head and Foot",       "HeadFoot",  kNoStub, 1),
    // The memory block: raw data bytes out, key step one block.
    Master(802, "BRAM", "BRAM", kNoStub, kMemoryBlock, 4, TextToRecordOf<kMemoryBlock>, MemoryBlockToText, 1,
           TypeKind::Memory, 512),
    Master<kSpecialOffer> (224, "Special Offer Price", "SpecOff",   kNoStub, 2),
    //     request             reply               code  name                  export                   report run
    Report<kTotalsRequest,     kPluTotalReply>    (283, "PLU Total Report",    "PluTotal_Report283",    kOneIndex,
                                                   "Non-PLU Report", ReportRun{1, 2, false}),
    Report<kTotalsRequest,     kDiscountReply>    (284, "Discount Report",     "Discount_Report284",    ReportRun{5, 1}),
    Report<kPluSaleRequest,    kPluSaleReply>     (282, "Plu Sale Report",     "PluSale_Report282",     kOneRecord),
    Report<kCancelRequest,     kCancelReply>      (290, "Cancel Report",       "Cancel_Report290",      ReportRun{4, 1}),
    Report<kRecordRequest,     kVendorReply>      (291, "Vendor Report",       "Vendor_Report291",      kOneIndex),
    Report<kRecordRequest,     kHourlyReply>      (287, "Time Report",         "Time_Report287",        kOneIndex),
    Report<kRecordRequest,     kDepartmentReply>  (285, "Department Report",   "Department_Report285",  kOneIndex),
    Report<kDepartTimeRequest, kHourlyReply>      (286, "Depart Time Report",  "Depart_Time_Report286", kOneIndex),
    Report<kRecordRequest,     kCheckOutReply>    (288, "CheckOut Report",     "CheckOut_Report288",    kOneIndex),
    Report<kCalendarRequest,   kDayReply>         (293, "Day-Time Report",     "Day_Time_Report293",    kOneRecord),
    Report<kCalendarRequest,   kMonthReply>       (294, "Month-Time Report",   "Month_Time_Report294",  kOneRecord),
    Report<kCalendarRequest,   kYearReply>        (295, "Year-Time Report",    "Year_Time_Report295",   kOneRecord),
};

// Codes and export names are unique, and export names are C identifiers.
constexpr bool Identifier(std::string_view s)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (s.empty() || !letter(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}
constexpr bool Distinct()
{
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        if (!Identifier(kTypes[i].exportName)) return false;
        for (size_t j = 0; j < i; ++j)
            if (kTypes[j].code == kTypes[i].code || kTypes[j].exportName == kTypes[i].exportName) return false;
    }
    return true;
}
static_assert(Distinct(), "a code or an export name is taken twice, or an export name is no identifier");

// Must be a constant expression because it sizes the name array. With 31 types and one alias it
// gives 32.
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
        // The alias shares its type's row but brings its own run: "Non-PLU Report" leads to code
        // 283 with index 2, where the main name reads index 1.
        if (!t.alias.empty()) names[n++] = {t.alias, &t, t.aliasReport};
    }
    return names;
}

constexpr std::array<TypeName, NameCount()> kNames = MakeNames();

// Every layout the table names is consistent: fields inside the record, in
// the order of the printed line, each read position used once.
constexpr bool FieldsFit(std::span<const FieldInfo> fields, uint32_t size, bool perLineMayExceed)
{
    // Starts below zero so that a first print position of 0 passes. Positions must rise strictly
    // but may leave gaps; fields with a negative position are skipped.
    int lastOut = -1;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& f = fields[i];
        if (f.textOut >= 0) {
            if (f.textOut <= lastOut) return false;
            lastOut = f.textOut;
        }
        for (size_t j = 0; j < i; ++j)
            if (f.textIn >= 0 && fields[j].textIn == f.textIn) return false;
        // Bytes the field occupies in the record. Text counts two bytes per character unless
        // filled or printed as raw bytes, so maxChars 20 at offset 10 needs a record of at least
        // 50 bytes. Digits and raw bytes count one each; other fields take the wider of their two
        // widths.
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
        // Fields are held against the smaller of the two sizes, so one that passes lies inside the
        // record in either layout.
        const uint32_t smallest = std::min(t.recordSize[0], t.recordSize[1]);
        if (t.kind != TypeKind::Memory && !FieldsFit(t.fields, smallest, true)) return false;
        // Request fields get no per-line exemption. Types without request fields pass, as the span
        // is empty.
        if (!FieldsFit(t.requestFields, t.requestSize, false)) return false;
        if (t.exchange.replySize > static_cast<int32_t>(kMaxReplyRecordSize)) return false;
    }
    return true;
}
static_assert(LayoutsFit(), "a field lies outside its record, or fields are out of order");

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
    // The whole list is tried with separators false before any name is tried with true, so a match
    // of the first kind wins even if it stands later in the table.
    for (bool separators : {false, true})
        for (const TypeName& n : kNames)
            if (SameName(n.name, name, separators)) return n.type;
    // Nine digits at most keep the value within a 32-bit int (999999999). The empty check is
    // needed because all_of is true for an empty range, which would otherwise be read as code 0.
    if (name.empty() || name.size() > 9 || !std::all_of(name.begin(), name.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return nullptr;
    int code = 0;
    // "207" builds up as 2, 20, 207; leading zeros have no effect, so "0207" finds the same type.
    for (char c : name) code = code * 10 + (c - '0');
    return FindType(code);
}

bool IsReportType(int code)
{
    // An unknown code yields null and therefore false, the same answer as for a master-data or
    // memory type.
    const TypeInfo* t = FindType(code);
    return t != nullptr && t->kind == TypeKind::Report;
}

}  // namespace scalelink::catalogue
