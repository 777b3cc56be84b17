// Record layouts as data. A record type is a table of its fields: where each
// one stands in the text line (textIn: the line StrToBin reads, textOut: the
// line BinToStr prints), where it lies in the record and how it is written in
// either direction. One fill routine and one print routine read the tables
// (record_text.h); the catalogue of record types publishes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace scalelink {
class CTokenList;
class TextOut;
}  // namespace scalelink

namespace scalelink::catalogue {

enum class FieldKind { Integer, Decimal, Text, Flag, Code /* digits kept as text */, Date, Time, Other };

struct FieldInfo;

// What a fill hook sees: the split line and the whole working copy.
struct FillInput {
    const CTokenList& fields;
    std::string_view line;
};

// What a print hook sees. item and index belong to the report line being
// printed (null and 0 for a master record).
struct PrintInput {
    const unsigned char* record;
    const unsigned char* item;
    int index;
    bool layoutA;             // report replies: byte 0 is 0
    std::string_view prefix;  // report replies: the line's report prefix
    std::string_view delimiter;
};

using FillHook = void (*)(const FieldInfo& field, const FillInput& in, unsigned char* record);
using PrintHook = void (*)(const FieldInfo& field, const PrintInput& in, TextOut& out);

// How the text of a field goes into the record.
enum class Fill : uint8_t {
    None,        // the converter reads nothing into it
    Integer,     // ParseInteger, its low bytes (or bits) stored
    Hundredths,  // ParseHundredths, its low bytes stored
    Scaled,      // ParseScaled by 10^decimals
    Text,        // AnsiToWide into maxChars units
    TextBreaks,  // the same after every "<br>" became a line feed
    Bytes,       // ANSI bytes, at most maxChars, an incomplete last character dropped
    Digits,      // right-aligned in maxChars "0" characters; a longer text keeps its first maxChars bytes
    Name,        // index of the equal name in names (ASCII case ignored); names.size() for none
    Mapped,      // ParseInteger through the eight entries of toRecord; other values store 0
    Constant,    // value, whatever the text says
    Hook,        // fillHook
};

// How a field prints.
enum class Print : uint8_t {
    None,        // not printed
    Integer,     // plain decimal, signed or unsigned
    Scaled,      // FormatScaled by 10^decimals with places digits
    Text,        // WideToAnsi of the whole field
    TextBreaks,  // the same with every line feed as "<br>"
    Bytes,       // up to the first zero byte, at most maxChars (whole characters where asked)
    Digits,      // the leading digits as one unsigned number
    Name,        // names[stored value], empty beyond them
    Mapped,      // toText of the stored code, 0 beyond the table
    Equals,      // "1" when the stored byte is value, else "0"
    Literal,     // literal, whatever the record holds
    Hook,        // printHook
    // Report lines.
    Prefix,      // the report prefix of the line: three columns, P = "1" D selector D report index
    Covered,     // a column that the field before it printed
    Date,        // "20yy-mm-dd" from three bytes
    DateTime,    // "yy-mm-dd hh:mm:ss" from six bytes
    Quantity,    // ten-thousandths with three places when the unit flag before it is 0, else a count
    ItemField,   // field value of the text of the REPORTITEM at offset, split at the delimiter
    Label,       // the discount label of the line
    LineIndex,   // the line's number (the hour)
};

struct FieldInfo {
    std::string_view name;  // short, stable, lower-case
    FieldKind kind;
    int textIn;             // position in the line StrToBin reads; -1: it reads none
    int textOut;            // position in the line BinToStr prints; -1: it prints none
    int64_t min, max;       // accepted range as written in text (Decimal: in units of 10^-decimals)
    int decimals;           // Decimal: digits after the point the record holds; else 0
    int maxChars;           // Text: characters the record holds; Code: digits; else 0

    // Where the field lies and how it is written.
    Fill fill = Fill::None;
    Print print = Print::None;
    uint16_t offset = 0;        // bytes from the start of the record (of the line's item where perLine)
    uint8_t width = 0;          // bytes of the stored value: 1, 2 or 4
    uint8_t printWidth = 0;     // bytes printed, where not width
    bool isSigned = false;      // printed as a signed number
    uint8_t shift = 0;          // a value in bits shift to shift + bits - 1 of the stored word
    uint8_t bits = 0;           // 0: the whole word
    uint8_t places = 0;         // Scaled: digits printed after the point
    bool perLine = false;       // report lines: read from the line's item
    bool layoutAOnly = false;   // report replies: empty in layout B
    bool endsLineWhenEmpty = false;  // report lines: nothing follows an empty text
    bool wholeCharacters = false;    // Bytes: an incomplete last character is dropped
    int32_t value = 0;          // Constant, Equals, ItemField
    std::string_view literal{};
    std::span<const std::string_view> names{};
    const uint8_t* toRecord = nullptr;  // Mapped: host code 0 to 7 to the stored code
    const uint8_t* toText = nullptr;    // Mapped: stored code 0 to 7 to the host code
    FillHook fillHook = nullptr;
    PrintHook printHook = nullptr;

    constexpr int PrintedWidth() const { return printWidth != 0 ? printWidth : width; }
};

}  // namespace scalelink::catalogue

namespace scalelink::records {

using catalogue::FieldInfo;
using catalogue::FieldKind;
using catalogue::Fill;
using catalogue::Print;
using catalogue::FillHook;
using catalogue::PrintHook;

// A value ORed into the record whatever the text says: bits no field shows.
struct FixedBits {
    uint16_t offset;
    uint8_t width;
    uint32_t value;
};

// One line of a report reply: the item it reads and its number.
struct ReportLine {
    const unsigned char* item;
    int index;
};
inline constexpr int kMaxReportLines = 31;

struct RecordLayout;
// Fills lines with the lines a report reply prints; returns their count.
using LinesHook = int (*)(const RecordLayout& layout, const catalogue::PrintInput& in, ReportLine* lines);

struct RecordLayout {
    uint32_t size[2];                  // bytes in layout A (byte 0 is 0) and layout B; equal for one layout
    std::span<const FieldInfo> fields;  // in the order of the printed line (textOut); unprinted ones anywhere
    std::span<const FixedBits> fixed{};
    std::string_view lineEnd = "\r\n";
    uint8_t spare = 1;                 // room a printed text needs beyond its length
    uint8_t minFields = 0;             // a line of fewer fields fails the conversion
    // Report replies.
    uint8_t columns = 0;               // empty columns are added up to this count
    LinesHook lines = nullptr;         // the lines it prints; null: one line
    uint16_t items[2] = {0, 0};        // offset of the item area in layout A and B
    uint8_t itemCount = 0;             // items the lines hook looks at
};

// ---- Builders for the layout tables ------------------------------------------
//
// Each takes the field's name, its positions in the line StrToBin reads and
// in the line BinToStr prints (-1: none), then where it lies in the record.

inline constexpr int kNone = -1;

constexpr int64_t MaxOf(int width, bool isSigned)
{
    if (isSigned) return (int64_t{1} << (8 * width - 1)) - 1;
    // ParseInteger saturates at the signed 32-bit range.
    return width >= 4 ? std::numeric_limits<int32_t>::max() : (int64_t{1} << (8 * width)) - 1;
}
constexpr int64_t MinOf(int width, bool isSigned) { return isSigned ? -(int64_t{1} << (8 * width - 1)) : 0; }

// An integer of width bytes, read with ParseInteger (its low bytes) and
// printed signed or unsigned.
constexpr FieldInfo Number(std::string_view name, int in, int out, int offset, int width, bool isSigned)
{
    FieldInfo f{name, FieldKind::Integer, in, out, MinOf(width, isSigned), MaxOf(width, isSigned), 0, 0};
    f.fill = in >= 0 ? Fill::Integer : Fill::None;
    f.print = out >= 0 ? Print::Integer : Print::None;
    f.offset = static_cast<uint16_t>(offset);
    f.width = static_cast<uint8_t>(width);
    f.isSigned = isSigned;
    return f;
}
constexpr FieldInfo Unsigned(std::string_view name, int in, int out, int offset, int width)
{
    return Number(name, in, out, offset, width, false);
}
constexpr FieldInfo Signed(std::string_view name, int in, int out, int offset, int width)
{
    return Number(name, in, out, offset, width, true);
}

// Bits shift to shift + bits - 1 of a word of width bytes; a one-bit field
// takes the lowest bit of its number and is a flag.
constexpr FieldInfo Bits(std::string_view name, int in, int out, int offset, int width, int shift, int bits)
{
    FieldInfo f = Unsigned(name, in, out, offset, width);
    f.kind = bits == 1 ? FieldKind::Flag : FieldKind::Integer;
    f.max = (int64_t{1} << bits) - 1;
    f.shift = static_cast<uint8_t>(shift);
    f.bits = static_cast<uint8_t>(bits);
    return f;
}

// A decimal stored as an integer in units of 10^-decimals: hundredths read
// with ParseHundredths, other scales with ParseScaled; printed with places
// digits.
constexpr FieldInfo Decimal(std::string_view name, int in, int out, int offset, int width, bool isSigned,
                            int decimals, int places)
{
    FieldInfo f = Number(name, in, out, offset, width, isSigned);
    f.kind = FieldKind::Decimal;
    f.decimals = decimals;
    f.places = static_cast<uint8_t>(places);
    f.fill = in < 0 ? Fill::None : decimals == 2 ? Fill::Hundredths : Fill::Scaled;
    f.print = out >= 0 ? Print::Scaled : Print::None;
    return f;
}
constexpr FieldInfo Hundredths(std::string_view name, int in, int out, int offset, int width, bool isSigned)
{
    return Decimal(name, in, out, offset, width, isSigned, 2, 2);
}

// A UTF-16LE text of units units; breaks: "<br>" in the line is a line feed
// in the record.
constexpr FieldInfo Text(std::string_view name, int in, int out, int offset, int units, bool breaks = false)
{
    FieldInfo f{name, FieldKind::Text, in, out, 0, 0, 0, units};
    f.fill = in < 0 ? Fill::None : breaks ? Fill::TextBreaks : Fill::Text;
    f.print = out < 0 ? Print::None : breaks ? Print::TextBreaks : Print::Text;
    f.offset = static_cast<uint16_t>(offset);
    return f;
}

// A number printed as literal, not stored.
constexpr FieldInfo Literal(std::string_view name, int out, std::string_view literal)
{
    int64_t value = 0;
    for (char c : literal) value = value * 10 + (c - '0');
    FieldInfo f{name, FieldKind::Integer, kNone, out, value, value, 0, 0};
    f.print = Print::Literal;
    f.literal = literal;
    return f;
}

// Digits kept as text: right-aligned after "0" characters in digits bytes,
// printed as the number of their leading digits.
constexpr FieldInfo Digits(std::string_view name, int in, int out, int offset, int digits)
{
    FieldInfo f{name, FieldKind::Code, in, out, 0, 0, 0, digits};
    f.max = 1;
    for (int i = 0; i < digits; ++i) f.max *= 10;
    f.max -= 1;
    f.fill = Fill::Digits;
    f.print = Print::Digits;
    f.offset = static_cast<uint16_t>(offset);
    return f;
}

// ANSI bytes, at most bytes of them, zero-filled; wholeCharacters: never an
// incomplete last character.
constexpr FieldInfo Bytes(std::string_view name, int in, int out, int offset, int bytes, bool wholeCharacters)
{
    FieldInfo f{name, FieldKind::Text, in, out, 0, 0, 0, bytes};
    f.fill = in >= 0 ? Fill::Bytes : Fill::None;
    f.print = out >= 0 ? Print::Bytes : Print::None;
    f.offset = static_cast<uint16_t>(offset);
    f.wholeCharacters = wholeCharacters;
    return f;
}

// One of names, stored as its index in one byte.
constexpr FieldInfo Choice(std::string_view name, int in, int out, int offset,
                           std::span<const std::string_view> names)
{
    FieldInfo f{name, FieldKind::Other, in, out, 0, static_cast<int64_t>(names.size()) - 1, 0, 0};
    f.fill = Fill::Name;
    f.print = Print::Name;
    f.offset = static_cast<uint16_t>(offset);
    f.width = 1;
    f.names = names;
    return f;
}

// A host code 0 to 7 stored as the scale's code in bits shift and up of a
// word; the two tables map either way.
constexpr FieldInfo Mapped(std::string_view name, int in, int out, int offset, int width, int shift, int bits,
                           const uint8_t* toRecord, const uint8_t* toText)
{
    FieldInfo f = Bits(name, in, out, offset, width, shift, bits);
    f.kind = FieldKind::Integer;
    f.max = 7;
    f.fill = Fill::Mapped;
    f.print = Print::Mapped;
    f.toRecord = toRecord;
    f.toText = toText;
    return f;
}

// A byte stored from the text, printed as flag 1 when it holds value.
constexpr FieldInfo FlagWhenEquals(std::string_view name, int in, int out, int offset, int value)
{
    FieldInfo f = Unsigned(name, in, out, offset, 1);
    f.kind = FieldKind::Flag;
    f.print = Print::Equals;
    f.value = value;
    return f;
}

// Stores value whatever the line says.
constexpr FieldInfo WithConstant(FieldInfo f, int32_t value)
{
    f.fill = Fill::Constant;
    f.value = value;
    f.min = f.max = value;
    return f;
}

// The stored word printed from printWidth bytes.
constexpr FieldInfo PrintedFrom(FieldInfo f, int printWidth, bool isSigned)
{
    f.printWidth = static_cast<uint8_t>(printWidth);
    f.isSigned = isSigned;
    return f;
}

// A field whose text a hook of another field reads.
constexpr FieldInfo ReadByHook(FieldInfo f)
{
    f.fill = Fill::None;
    return f;
}

constexpr FieldInfo WithRange(FieldInfo f, int64_t min, int64_t max)
{
    f.min = min;
    f.max = max;
    return f;
}

constexpr FieldInfo WithFillHook(FieldInfo f, FillHook hook)
{
    f.fill = Fill::Hook;
    f.fillHook = hook;
    return f;
}

constexpr FieldInfo WithPrintHook(FieldInfo f, PrintHook hook)
{
    f.print = Print::Hook;
    f.printHook = hook;
    return f;
}

}  // namespace scalelink::records
