/*
 * Builds one constant table of record types at compile time and answers lookups by code or name
 * from it. The Master and Report helpers turn a layout into a row that holds both the descriptive
 * facts and the exchange settings with their converter functions, so both sides take their sizes
 * from the same layout. A second table, of names, is derived from the rows and points back into
 * them. Compile-time checks stop the build when a field does not fit its record. The lookups scan
 * linearly and return pointers or spans into static storage, so no set-up call has to come first.
 */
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

// The general form, called directly by a row that needs its own converter, kind or key step; the
// template below supplies the defaults for the rest.
constexpr TypeInfo Master(int code, std::string_view name, const RecordLayout& layout, int keyWidth,
                          StrToBinFn strToBin, BinToStrFn binToStr, int recordsPerPacket, TypeKind kind, int keyStep)
{
    const uint32_t size = layout.size[0];
    // The initialiser is positional: it must follow the member order of TypeInfo and, in the inner
    // braces, of RECTYPEINFO. Both record sizes get the layout's first size.
    return {code,     name,     kind,    {size, size}, layout.fields, size, {}, keyWidth, recordsPerPacket,
            keyStep,  {},       {},      {},           &layout,
            {keyWidth, recordsPerPacket, keyStep, Signed(size), strToBin, binToStr, Signed(size), false}};
}

// A master-data type converted by its layout L.
template <const RecordLayout& L>
constexpr TypeInfo Master(int code, std::string_view name, int keyWidth, int recordsPerPacket = 1)
{
    return Master(code, name, L, keyWidth, TextToRecordOf<L>, RecordToTextOf<L>, recordsPerPacket,
                  TypeKind::MasterData, 1);
}

// A report type: requests of layout Request, replies of layout Reply.
template <const RecordLayout& Request, const RecordLayout& Reply>
constexpr TypeInfo Report(int code, std::string_view name, ReportRun run, std::string_view alias = {},
                          ReportRun aliasRun = {})
{
    const uint32_t size = Request.size[0];
    // A reply can differ in size between the two layouts; the exchange row carries the larger one,
    // which LayoutsFit holds against the reply limit.
    const uint32_t largest = std::max(Reply.size[0], Reply.size[1]);
    return {code,    name, TypeKind::Report, {Reply.size[0], Reply.size[1]}, Reply.fields, size, Request.fields, 0, 1,
            1,       run,  alias,            aliasRun,                      &Reply,
            {0, 1, 1, Signed(size), TextToRecordOf<Request>, ReplyToTextOf<Reply>, Signed(largest), true}};
}

// Count comes first, then the first index: {1, 1} reads index 1 alone, {5, 1} reads 1 to 5, and
// {1, 2} reads only index 2.
constexpr ReportRun kOneIndex{1, 1, false};
constexpr ReportRun kOneRecord{1, 1, true};

// In the order the record type table is filled.
constexpr TypeInfo kTypes[] = {
    //             layout           code  name                  key
    Master<kPlu>           (207, "PLU",                 4, 8),
    Master<kExtraText>     (209, "Extra Text",          4),
    Master<kAdvertisement> (220, "Advertisement",       2),
    Master<kPresetKey>     (216, "Preset Key",          1),
    Master<kDateText>      (219, "Date Text",           2),
    Master<kBarcode>       (214, "Barcode",             1),
    Master<kRunMessage>    (213, "Run Message",         0),
    Master<kTare>          (215, "Tare",                2),
    Master<kGeneral>       (243, "Default Label",       1),
    Master<kGroup>         (210, "Group",               1),
    Master<kLabelFormat>   (208, "PLU Label",           1),
    Master<kVendor>        (204, "Vendor",              1),
    Master<kTaxRate>       (218, "Tax Rate",            1),
    Master<kDiscount>      (221, "Discount",            1),
    Master<kStoreName>     (212, "Store Name",          1),
    Master<kKeyboard>      (233, "Keyboard Config",     1),
    Master<kHeadFoot>      (211, "Head and Foot",       1),
    // The memory block: raw data bytes out, key step one block.
    Master(802, "BRAM", kMemoryBlock, 4, TextToRecordOf<kMemoryBlock>, MemoryBlockToText, 1, TypeKind::Memory, 512),
    Master<kSpecialOffer>  (224, "Special Offer Price", 2),
    //     request             reply               code  name                  report run
    Report<kTotalsRequest,     kPluTotalReply>    (283, "PLU Total Report",    kOneIndex, "Non-PLU Report",
                                                   ReportRun{1, 2, false}),
    Report<kTotalsRequest,     kDiscountReply>    (284, "Discount Report",     ReportRun{5, 1}),
    Report<kPluSaleRequest,    kPluSaleReply>     (282, "Plu Sale Report",     kOneRecord),
    Report<kCancelRequest,     kCancelReply>      (290, "Cancel Report",       ReportRun{4, 1}),
    Report<kRecordRequest,     kVendorReply>      (291, "Vendor Report",       kOneIndex),
    Report<kRecordRequest,     kHourlyReply>      (287, "Time Report",         kOneIndex),
    Report<kRecordRequest,     kDepartmentReply>  (285, "Department Report",   kOneIndex),
    Report<kDepartTimeRequest, kHourlyReply>      (286, "Depart Time Report",  kOneIndex),
    Report<kRecordRequest,     kCheckOutReply>    (288, "CheckOut Report",     kOneIndex),
    Report<kCalendarRequest,   kDayReply>         (293, "Day-Time Report",     kOneRecord),
    Report<kCalendarRequest,   kMonthReply>       (294, "Month-Time Report",   kOneRecord),
    Report<kCalendarRequest,   kYearReply>        (295, "Year-Time Report",    kOneRecord),
};
static_assert(std::size(kTypes) == 31);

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
