#include "records/record_text.h"

#include "records/master_layouts.h"
#include "records/names.h"
#include "records/report_items.h"
#include "records/report_layouts.h"
#include "records/report_prefix.h"

#include <algorithm>
#include <cstring>

namespace scalelink::records {

static_assert(kMemoryBlock.size[0] == kMaxRecordSize);
static_assert(kReportReplyMax == kMaxReplySize);

using catalogue::FillInput;
using catalogue::PrintInput;

namespace {

// ---- One field ---------------------------------------------------------------------

uint32_t Pow10(int n)
{
    uint32_t v = 1;
    for (int i = 0; i < n; ++i) v *= 10;
    return v;
}

uint32_t Mask(const FieldInfo& f) { return f.bits == 0 || f.bits >= 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1; }

// Stores the low bytes of value, or ORs its low bits into the word.
void Store(const FieldInfo& f, unsigned char* record, uint32_t value)
{
    unsigned char* p = record + f.offset;
    if (f.bits != 0) {
        value = (value & Mask(f)) << f.shift;
        if (f.width == 1) value |= p[0];
        else if (f.width == 2) value |= LoadU16(p);
        else value |= LoadU32(p);
    }
    if (f.width == 1) p[0] = static_cast<unsigned char>(value);
    else if (f.width == 2) StoreU16(p, value);
    else StoreU32(p, value);
}

// The stored value of width bytes, sign-extended where asked.
int64_t Load(const unsigned char* p, int width, bool isSigned)
{
    if (width == 1) return isSigned ? static_cast<int8_t>(p[0]) : p[0];
    if (width == 2) return isSigned ? LoadI16(p) : LoadU16(p);
    return isSigned ? static_cast<int64_t>(LoadI32(p)) : static_cast<int64_t>(LoadU32(p));
}

// The first match wins. An unknown name gives names.size(), one past the last valid index, so
// callers must check for it.
uint32_t NameIndex(const FieldInfo& f, std::string_view text)
{
    size_t i = 0;
    while (i < f.names.size() && !SameName(f.names[i], text)) ++i;
    return static_cast<uint32_t>(i);
}

void FillBytes(const FieldInfo& f, std::string_view text, unsigned char* record)
{
    std::string_view bytes = text.substr(0, static_cast<size_t>(f.maxChars));
    if (f.wholeCharacters) bytes = bytes.substr(0, CompletePrefix(bytes));
    // Shorter text leaves the rest of the field as it was; no padding or terminator is written.
    std::copy(bytes.begin(), bytes.end(), record + f.offset);
}

void FillDigits(const FieldInfo& f, std::string_view text, unsigned char* record)
{
    unsigned char* p = record + f.offset;
    const size_t digits = static_cast<size_t>(f.maxChars);
    // The min keeps this unsigned subtraction from wrapping. With 5 digits, "42" becomes 00042 and
    // "1234567" keeps 12345.
    const size_t pad = digits - std::min(text.size(), digits);
    std::fill(p, p + pad, '0');
    std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(digits - pad), p + pad);
}

void PrintBytes(const FieldInfo& f, const unsigned char* p, TextOut& out)
{
    const auto* bytes = reinterpret_cast<const char*>(p);
    const size_t chars = static_cast<size_t>(f.maxChars);
    // A field filled to its last byte has no zero; find then stops at the field's end.
    std::string_view text(bytes, static_cast<size_t>(std::find(bytes, bytes + chars, '\0') - bytes));
    if (f.wholeCharacters) text = text.substr(0, CompletePrefix(text));
    out.Put(text);
}

// Stops at the first non-digit, so "12a4" gives 12. Up to 19 digits fit in 64 bits.
uint64_t DigitsValue(const unsigned char* p, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

void FillField(const FieldInfo& f, const FillInput& in, unsigned char* record)
{
    const std::string_view text = in.fields.Field(f.textIn);
    unsigned char* p = record + f.offset;
    switch (f.fill) {
    case Fill::None:
        return;
    case Fill::Integer:
        return Store(f, record, static_cast<uint32_t>(ParseInteger(text)));
    case Fill::Hundredths:
        return Store(f, record, static_cast<uint32_t>(ParseHundredths(text)));
    case Fill::Scaled:
        return Store(f, record, static_cast<uint32_t>(ParseScaled(text, Pow10(f.decimals))));
    case Fill::Text:
        AnsiToWide(p, static_cast<size_t>(f.maxChars), text);
        return;
    case Fill::TextBreaks:
        AnsiToWideWithBreaks(p, static_cast<size_t>(f.maxChars), text);
        return;
    case Fill::Bytes:
        return FillBytes(f, text, record);
    case Fill::Digits:
        return FillDigits(f, text, record);
    case Fill::Name:
        return Store(f, record, NameIndex(f, text));
    case Fill::Mapped: {
        const int32_t host = ParseInteger(text);
        return Store(f, record, host >= 0 && host < 8 ? f.toRecord[host] : 0);
    }
    case Fill::Constant:
        return Store(f, record, static_cast<uint32_t>(f.value));
    case Fill::Hook:
        return f.fillHook(f, in, record);
    }
}

void PrintField(const FieldInfo& f, const PrintInput& in, TextOut& out)
{
    if (f.layoutAOnly && !in.layoutA) return;
    const unsigned char* p = (f.perLine ? in.item : in.record) + f.offset;
    const size_t chars = static_cast<size_t>(f.maxChars);
    switch (f.print) {
    case Print::None:
    case Print::Covered:
        return;
    case Print::Integer: {
        const int64_t v = Load(p, f.PrintedWidth(), f.isSigned && f.bits == 0);
        if (f.bits != 0) return out.PutUnsigned((static_cast<uint64_t>(v) >> f.shift) & Mask(f));
        if (f.isSigned) return out.PutSigned(v);
        return out.PutUnsigned(static_cast<uint64_t>(v));
    }
    case Print::Scaled:
        return out.PutScaled(Load(p, f.PrintedWidth(), f.isSigned), Pow10(f.decimals), f.places);
    case Print::Text:
        return out.PutWide(p, chars, 2 * chars);
    case Print::TextBreaks:
        return out.PutWideWithBreaks(p, chars, 2 * chars);
    case Print::Bytes:
        return PrintBytes(f, p, out);
    case Print::Digits:
        return out.PutUnsigned(DigitsValue(p, chars));
    case Print::Name:
        if (p[0] < f.names.size()) out.Put(f.names[p[0]]);
        return;
    case Print::Mapped: {
        const uint32_t code = static_cast<uint32_t>(Load(p, f.width, false) >> f.shift) & Mask(f);
        return out.PutUnsigned(code < 8 ? f.toText[code] : 0);
    }
    case Print::Equals:
        return out.Put(p[0] == static_cast<uint32_t>(f.value) ? '1' : '0');
    case Print::Literal:
        return out.Put(f.literal);
    case Print::Hook:
        return f.printHook(f, in, out);
    case Print::Prefix:
        return out.Put(in.prefix);
    case Print::Date:
        return FormatReportDate(out, p);
    case Print::DateTime:
        return FormatReportDateTime(out, p);
    case Print::Quantity: {
        // The unit flag is the word before the quantity.
        const int32_t quantity = LoadI32(p);
        if (LoadI32(p - 4) == 0) return out.PutScaled(quantity, Pow10(f.decimals), f.places);
        return out.PutSigned(quantity);
    }
    case Print::ItemField:
        return out.Put(ReportItemFields(p, in.delimiter).Field(f.value));
    case Print::Label:
        return out.Put(DiscountLabel(in.index));
    case Print::LineIndex:
        return out.PutUnsigned(static_cast<uint64_t>(in.index));
    }
}

// ---- A whole layout ----------------------------------------------------------------
//
// A printed line is a row of columns: each field stands at its column
// (textOut), after the delimiters from the column before it. A Covered field
// holds a column that the field before it printed.

bool StandsInLine(const FieldInfo& f) { return f.textOut >= 0 && f.print != Print::None; }

// The column a line stands at after the first count fields.
int ColumnAfter(const RecordLayout& layout, size_t count)
{
    int column = 0;
    for (size_t i = 0; i < count; ++i)
        if (StandsInLine(layout.fields[i])) column = layout.fields[i].textOut;
    return column;
}

// Prints fields first to last - 1, each after the delimiters up to its
// column; false when a field ended the line (an empty text that ends it).
bool PrintFields(const RecordLayout& layout, size_t first, size_t last, const PrintInput& in, TextOut& out)
{
    int column = ColumnAfter(layout, first);
    for (size_t i = first; i < last; ++i) {
        const FieldInfo& f = layout.fields[i];
        if (!StandsInLine(f)) continue;
        if (f.print != Print::Covered) {
            for (int k = column; k < f.textOut; ++k) out.Put(in.delimiter);
            const size_t before = out.Length();
            PrintField(f, in, out);
            if (f.endsLineWhenEmpty && out.Length() == before) return false;
        }
        column = f.textOut;
    }
    return true;
}

// Fields from first on, then the empty columns up to layout.columns.
void PrintRest(const RecordLayout& layout, size_t first, const PrintInput& in, TextOut& out)
{
    const size_t count = layout.fields.size();
    if (!PrintFields(layout, first, count, in, out)) return;
    for (int k = ColumnAfter(layout, count) + 1; k < layout.columns; ++k) out.Put(in.delimiter);
}

// Fields printed once per line of a report, after those of the head.
size_t HeadFields(const RecordLayout& layout)
{
    const auto perLine = std::find_if(layout.fields.begin(), layout.fields.end(),
                                      [](const FieldInfo& f) { return f.perLine; });
    return static_cast<size_t>(perLine - layout.fields.begin());
}

// The lines of a layout and their line ends. Master records print one line;
// report replies as many as their lines hook gives, each the head fields
// (printed once, then repeated) and the fields of its line.
void PrintLines(const RecordLayout& layout, PrintInput in, TextOut& out)
{
    if (layout.lines == nullptr) {
        PrintRest(layout, 0, in, out);
        out.Put(layout.lineEnd);
        return;
    }
    const size_t head = HeadFields(layout);
    ReportLine lines[kMaxReportLines];
    const int count = layout.lines(layout, in, lines);
    size_t headStart = 0;
    size_t headEnd = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0) {
            headStart = out.Length();
            PrintFields(layout, 0, head, in, out);
            headEnd = out.Length();
        } else {
            out.Repeat(headStart, headEnd);
        }
        in.item = lines[i].item;
        in.index = lines[i].index;
        PrintRest(layout, head, in, out);
        out.Put(layout.lineEnd);
    }
}

}  // namespace

// ---- The converters ----------------------------------------------------------------

int TextToRecord(const RecordLayout& layout, const char* text, uint32_t textLen, unsigned char* bin,
                 uint32_t binLen, const char* delimiter)
{
    if (text == nullptr || bin == nullptr || delimiter == nullptr) return -1;
    const WorkingText copy(text, textLen);
    const CTokenList fields(copy.View(), DelimiterView(delimiter));
    if (fields.Count() < layout.minFields) return -1;
    const size_t size = layout.size[0];
    unsigned char record[kMaxRecordSize];
    std::memset(record, 0, size);
    for (const FixedBits& bits : layout.fixed) {
        unsigned char* p = record + bits.offset;
        if (bits.width == 1) p[0] = static_cast<unsigned char>(p[0] | bits.value);
        else if (bits.width == 2) StoreU16(p, LoadU16(p) | bits.value);
        else StoreU32(p, LoadU32(p) | bits.value);
    }
    const FillInput in{fields, copy.View()};
    for (const FieldInfo& f : layout.fields) FillField(f, in, record);
    if (binLen < size) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, record, size);
    return static_cast<int>(size);
}

int RecordToText(const RecordLayout& layout, const unsigned char* bin, uint32_t binLen, char* text,
                 uint32_t textLen, const char* delimiter)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    const size_t size = layout.size[0];
    if (binLen < size) {
        std::memset(text, 0, textLen);
        return -1;
    }
    // The record is read from a copy: the text may overwrite the caller's record.
    unsigned char record[kMaxRecordSize];
    std::memcpy(record, bin, size);
    TextOut out(text, textLen);
    PrintLines(layout, PrintInput{record, nullptr, 0, true, {}, DelimiterView(delimiter)}, out);
    return out.Finish(layout.spare);
}

int ReplyToText(const RecordLayout& layout, const unsigned char* bin, char* text, uint32_t textLen,
                const char* delimiter, int flag)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    const ReportPrefixCopy prefix(flag);
    const bool layoutA = bin[0] == 0;
    unsigned char reply[kMaxReplySize];
    std::memcpy(reply, bin, layout.size[layoutA ? 0 : 1]);
    TextOut out(text, textLen);
    PrintLines(layout, PrintInput{reply, nullptr, 0, layoutA, prefix.View(), DelimiterView(delimiter)}, out);
    return out.Finish(layout.spare);
}

void PrintItem(const RecordLayout& layout, const unsigned char* item, std::string_view delimiter, TextOut& out)
{
    PrintRest(layout, 0, PrintInput{item, nullptr, 0, true, {}, delimiter}, out);
}

int SCALELINK_CALL MemoryBlockToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                     const char* /*delimiter*/, int /*flag*/)
{
    const FieldInfo& data = kMemoryBlockFields[1];
    const uint32_t size = static_cast<uint32_t>(data.maxChars);
    if (bin == nullptr || text == nullptr) return -1;
    if (binLen < kMemoryBlock.size[0] || textLen < size) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, bin + data.offset, size);
    // The count is the only end mark, as no terminator is added.
    return static_cast<int>(size);
}

}  // namespace scalelink::records
