// The one fill routine (text line to record) and the one print routine
// (record to text line) of every record layout, in the converter contract's
// frame (records/converter.h).
//
// FillField and PrintField read one field's entry of a table. The converters
// are instantiated per layout (TextToRecordOf<kPlu>): each visits its table
// with the entries known at compile time, so the per-field dispatch folds
// away, as the converter benchmarks need to stay well ahead of a lean
// conversion written with the standard library (bench/lean_baseline.h).
#pragma once

#include "records/converter.h"
#include "records/field_layout.h"
#include "records/report_items.h"
#include "records/report_prefix.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace scalelink::records {

// The largest record any StrToBin builds (the memory block).
inline constexpr size_t kMaxRecordSize = 516;

using catalogue::FillInput;
using catalogue::PrintInput;

// ---- One field ---------------------------------------------------------------------

constexpr uint32_t Pow10(int n)
{
    uint32_t v = 1;
    for (int i = 0; i < n; ++i) v *= 10;
    return v;
}

constexpr uint32_t Mask(const FieldInfo& f) { return f.bits == 0 || f.bits >= 32 ? 0xFFFFFFFFu : (1u << f.bits) - 1; }

// Stores the low bytes of value, or ORs its low bits into the word.
[[gnu::always_inline]] inline void Store(const FieldInfo& f, unsigned char* record, uint32_t value)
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
inline int64_t Load(const unsigned char* p, int width, bool isSigned)
{
    if (width == 1) return isSigned ? static_cast<int8_t>(p[0]) : p[0];
    if (width == 2) return isSigned ? LoadI16(p) : LoadU16(p);
    return isSigned ? static_cast<int64_t>(LoadI32(p)) : static_cast<int64_t>(LoadU32(p));
}

// Rules of a few fields, out of line.
uint32_t NameIndex(const FieldInfo& f, std::string_view text);
void FillBytes(const FieldInfo& f, std::string_view text, unsigned char* record);
void FillDigits(const FieldInfo& f, std::string_view text, unsigned char* record);
void PrintBytes(const FieldInfo& f, const unsigned char* p, TextOut& out);
uint64_t DigitsValue(const unsigned char* p, size_t count);

[[gnu::always_inline]] inline void FillField(const FieldInfo& f, const FillInput& in, unsigned char* record)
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

[[gnu::always_inline]] inline void PrintField(const FieldInfo& f, const PrintInput& in, TextOut& out)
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
// The walk along a printed line: each field is preceded by the delimiters up
// to its column. Columns follow from the table, so they are computed at
// compile time: the column a line stands at after the first count fields.
template <const RecordLayout& L>
constexpr int ColumnAfter(size_t count)
{
    int column = 0;
    for (size_t i = 0; i < count; ++i)
        if (L.fields[i].textOut >= 0 && L.fields[i].print != Print::None) column = L.fields[i].textOut;
    return column;
}

// Field I of L with the delimiters before it; false when it ends the line.
template <const RecordLayout& L, size_t I>
[[gnu::always_inline]] inline bool PrintAt(const PrintInput& in, TextOut& out)
{
    constexpr const FieldInfo& f = L.fields[I];
    if constexpr (f.textOut < 0 || f.print == Print::None || f.print == Print::Covered) {
        return true;
    } else {
        constexpr int kDelimiters = f.textOut - ColumnAfter<L>(I);
        for (int k = 0; k < kDelimiters; ++k) out.Put(in.delimiter);
        const size_t before = out.Length();
        PrintField(f, in, out);
        return !(f.endsLineWhenEmpty && out.Length() == before);
    }
}

template <const RecordLayout& L, size_t First, size_t... I>
[[gnu::always_inline]] inline bool PrintRange(const PrintInput& in, TextOut& out, std::index_sequence<I...>)
{
    return (PrintAt<L, First + I>(in, out) && ...);
}

template <const RecordLayout& L, size_t... I>
[[gnu::always_inline]] inline void FillAll(const FillInput& in, unsigned char* record, std::index_sequence<I...>)
{
    (FillField(L.fields[I], in, record), ...);
}

// Fields from First on, then the empty columns up to L.columns.
template <const RecordLayout& L, size_t First>
[[gnu::always_inline]] inline void PrintRest(const PrintInput& in, TextOut& out)
{
    constexpr size_t kCount = L.fields.size();
    if (!PrintRange<L, First>(in, out, std::make_index_sequence<kCount - First>())) return;
    constexpr int kEmptyColumns = L.columns - 1 - ColumnAfter<L>(kCount);
    for (int k = 0; k < kEmptyColumns; ++k) out.Put(in.delimiter);
}

// An item record inside a reply: its fields, no line end.
template <const RecordLayout& L>
void PrintItem(const unsigned char* item, std::string_view delimiter, TextOut& out)
{
    PrintRest<L, 0>(PrintInput{item, nullptr, 0, true, {}, delimiter}, out);
}

// Fields printed once per line of a report, after those of the head.
template <const RecordLayout& L>
constexpr size_t kHeadFields = static_cast<size_t>(
    std::find_if(L.fields.begin(), L.fields.end(), [](const FieldInfo& f) { return f.perLine; }) - L.fields.begin());

// The lines of a layout and their line ends. Master records print one line;
// report replies as many as their lines hook gives, each the head fields
// (printed once, then repeated) and the fields of its line.
template <const RecordLayout& L>
void PrintLines(PrintInput in, TextOut& out)
{
    if (L.lines == nullptr) {
        PrintRest<L, 0>(in, out);
        out.Put(L.lineEnd);
    } else {
        constexpr size_t kHead = kHeadFields<L>;
        ReportLine lines[kMaxReportLines];
        const int count = L.lines(L, in, lines);
        size_t headStart = 0;
        size_t headEnd = 0;
        for (int i = 0; i < count; ++i) {
            if (i == 0) {
                headStart = out.Length();
                PrintRange<L, 0>(in, out, std::make_index_sequence<kHead>());
                headEnd = out.Length();
            } else {
                out.Repeat(headStart, headEnd);
            }
            in.item = lines[i].item;
            in.index = lines[i].index;
            PrintRest<L, kHead>(in, out);
            out.Put(L.lineEnd);
        }
    }
}

// The three converters have the signature of the record type table's
// converters, which point at them; the converter exports call them too.

// StrToBin of layout L: splits the working copy of the text at the delimiter
// and fills a zeroed record of L.size[0] bytes field by field.
template <const RecordLayout& L>
int SCALELINK_CALL TextToRecordOf(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                  const char* delimiter)
{
    static_assert(L.size[0] <= kMaxRecordSize);
    if (text == nullptr || bin == nullptr || delimiter == nullptr) return -1;
    const WorkingText copy(text, textLen);
    const CTokenList fields(copy.View(), DelimiterView(delimiter));
    if (fields.Count() < L.minFields) return -1;
    unsigned char record[L.size[0]];
    ZeroRecord<L.size[0]>(record);
    for (const FixedBits& bits : L.fixed) {
        unsigned char* p = record + bits.offset;
        if (bits.width == 1) p[0] = static_cast<unsigned char>(p[0] | bits.value);
        else if (bits.width == 2) StoreU16(p, LoadU16(p) | bits.value);
        else StoreU32(p, LoadU32(p) | bits.value);
    }
    FillAll<L>(FillInput{fields, copy.View()}, record, std::make_index_sequence<L.fields.size()>());
    return FinishRecord<L.size[0]>(record, bin, binLen);
}

// BinToStr of a master-data layout L: prints a copy of the record's bytes.
// The flag is not read.
template <const RecordLayout& L>
int SCALELINK_CALL RecordToTextOf(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                  const char* delimiter, int /*flag*/)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    if (binLen < L.size[0]) {
        std::memset(text, 0, textLen);
        return -1;
    }
    // The record is read from a copy: the text may overwrite the caller's record.
    unsigned char record[L.size[0]];
    CopyRecord<L.size[0]>(record, bin);
    TextOut out(text, textLen);
    PrintLines<L>(PrintInput{record, nullptr, 0, true, {}, DelimiterView(delimiter)}, out);
    return out.Finish(L.spare);
}

// BinToStr of a report reply of layout L: reads the reply at the size of its
// layout (byte 0 chooses layout A or B; binLen is not consulted: the reply
// parser hands over a full-size copy) and prints its lines, each headed by
// the report prefix of the line handle given as flag.
template <const RecordLayout& L>
int SCALELINK_CALL ReplyToTextOf(const unsigned char* bin, uint32_t /*binLen*/, char* text, uint32_t textLen,
                                 const char* delimiter, int flag)
{
    if (bin == nullptr || text == nullptr || delimiter == nullptr) return -1;
    const ReportPrefixCopy copy(flag);
    const std::string_view prefix = copy.View();
    const bool layoutA = bin[0] == 0;
    unsigned char reply[std::max(L.size[0], L.size[1])];
    if (layoutA) CopyRecord<L.size[0]>(reply, bin);
    else CopyRecord<L.size[1]>(reply, bin);
    TextOut out(text, textLen);
    PrintLines<L>(PrintInput{reply, nullptr, 0, layoutA, prefix, DelimiterView(delimiter)}, out);
    return out.Finish(L.spare);
}

// BinToStr of the memory block: its 512 data bytes as they are (raw memory:
// no delimiter, no line end, no terminating zero byte).
int SCALELINK_CALL MemoryBlockToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                     const char* delimiter, int flag);

}  // namespace scalelink::records
