#include "records/record_text.h"

#include "records/report_items.h"
#include "records/report_layouts.h"

#include <algorithm>

namespace scalelink::records {
namespace {

using catalogue::FillInput;
using catalogue::PrintInput;

constexpr uint32_t Pow10(int n)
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

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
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
    case Fill::Bytes: {
        std::string_view bytes = text.substr(0, static_cast<size_t>(f.maxChars));
        if (f.wholeCharacters) bytes = bytes.substr(0, CompletePrefix(bytes));
        std::copy(bytes.begin(), bytes.end(), p);
        return;
    }
    case Fill::Digits: {
        const size_t digits = static_cast<size_t>(f.maxChars);
        const size_t pad = digits - std::min(text.size(), digits);
        std::fill(p, p + pad, '0');
        std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(digits - pad), p + pad);
        return;
    }
    case Fill::Name: {
        size_t i = 0;
        while (i < f.names.size() && !SameIgnoringAsciiCase(text, f.names[i])) ++i;
        return Store(f, record, static_cast<uint32_t>(i));
    }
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

// The unsigned number of the leading digits of count bytes.
uint64_t DigitsValue(const unsigned char* p, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value;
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
    case Print::Bytes: {
        const auto* bytes = reinterpret_cast<const char*>(p);
        std::string_view text(bytes, static_cast<size_t>(std::find(bytes, bytes + chars, '\0') - bytes));
        if (f.wholeCharacters) text = text.substr(0, CompletePrefix(text));
        return out.Put(text);
    }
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
        const int32_t quantity = LoadI32(p);
        if (LoadI32(p - 4) == 0) return out.PutScaled(quantity, 10000, 3);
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

// Fields printed once per line of a report, after the head.
bool OnEachLine(const FieldInfo& f) { return f.perLine; }

// Prints the lines of a layout: the head fields, then for each line its own
// fields, the empty columns up to layout.columns and the line end. Master
// records print one line.
void PrintLines(const RecordLayout& layout, PrintInput in, TextOut& out)
{
    ReportLine lines[kMaxReportLines];
    int count = 1;
    lines[0] = {nullptr, 0};
    if (layout.lines != nullptr) count = layout.lines(layout, in, lines);
    const auto split = std::find_if(layout.fields.begin(), layout.fields.end(), OnEachLine);
    const std::span<const FieldInfo> head(layout.fields.begin(), split);
    const std::span<const FieldInfo> tail(split, layout.fields.end());
    size_t headStart = 0;
    size_t headEnd = 0;
    int headColumn = 0;
    for (int i = 0; i < count; ++i) {
        // The head is printed once and repeated on the lines after the first.
        int column = 0;
        bool whole = true;
        if (i == 0) {
            headStart = out.Length();
            whole = PrintFields(head, in, out, column);
            headEnd = out.Length();
            headColumn = column;
        } else {
            out.Repeat(headStart, headEnd);
            column = headColumn;
        }
        in.item = lines[i].item;
        in.index = lines[i].index;
        if (whole && PrintFields(tail, in, out, column))
            for (; column + 1 < layout.columns; ++column) out.Put(in.delimiter);
        out.Put(layout.lineEnd);
    }
}

}  // namespace

bool PrintFields(std::span<const FieldInfo> fields, const PrintInput& in, TextOut& out, int& column)
{
    for (const FieldInfo& f : fields) {
        if (f.textOut < 0 || f.print == Print::None) continue;
        if (f.print == Print::Covered) {
            column = f.textOut;
            continue;
        }
        for (; column < f.textOut; ++column) out.Put(in.delimiter);
        const size_t before = out.Length();
        PrintField(f, in, out);
        if (f.endsLineWhenEmpty && out.Length() == before) return false;
    }
    return true;
}

int TextToRecord(const RecordLayout& layout, const char* text, uint32_t textLen, unsigned char* bin,
                 uint32_t binLen, const char* delimiter)
{
    if (text == nullptr || bin == nullptr || delimiter == nullptr) return -1;
    const WorkingText copy(text, textLen);
    const CTokenList fields(copy.View(), delimiter);
    if (fields.Count() < layout.minFields) return -1;
    const size_t size = layout.size[0];
    unsigned char record[kMaxRecordSize];
    std::fill(record, record + size, 0);
    for (const FixedBits& bits : layout.fixed) {
        FieldInfo word{};
        word.offset = bits.offset;
        word.width = bits.width;
        word.bits = 8 * bits.width;
        Store(word, record, bits.value);
    }
    const FillInput in{fields, copy.View()};
    for (const FieldInfo& f : layout.fields) FillField(f, in, record);
    return FinishRecord(record, size, bin, binLen);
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
    PrintLines(layout, PrintInput{record, nullptr, 0, true, {}, delimiter}, out);
    return out.Finish(layout.spare);
}

int ReplyToText(const RecordLayout& layout, const unsigned char* bin, std::string_view prefix, char* text,
                uint32_t textLen, const char* delimiter)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    const bool layoutA = bin[0] == 0;
    unsigned char reply[kReportReplyMax];
    std::memcpy(reply, bin, layout.size[layoutA ? 0 : 1]);
    TextOut out(text, textLen);
    PrintLines(layout, PrintInput{reply, nullptr, 0, layoutA, prefix, delimiter}, out);
    return out.Finish(layout.spare);
}

}  // namespace scalelink::records
