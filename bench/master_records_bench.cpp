// Each master-data converter, one typical line per type, in each direction,
// beside two baselines of the same conversion: a straightforward one
// (std::string fields from a simple split, strtoll/strtod, snprintf, and
// iconv with a descriptor opened once per direction) and the lean one of
// lean_baseline.h; table-driven where the type's layout is plain fields,
// spelled out per type for the others. Before timing, a baseline must give
// the very record and text the library gives, or the benchmark fails.
#include "platform/codepage.h"
#include "records/master_record_helpers.h"
#include "support/alloc_counter.h"
#include "lean_baseline.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <strings.h>

namespace {

using scalelink::test::MasterType;
using scalelink::test::MasterTypes;

// ---- Baseline ---------------------------------------------------------------

// How one text field is stored: kInt and kHundredths store `width` bytes
// little-endian, kText and kTextBreaks `width` UTF-16 units (kTextBreaks
// turns "<br>" into a line feed first), kConst stores value.
struct In {
    enum Kind { kInt, kHundredths, kText, kTextBreaks, kConst } kind;
    // Index into the split line, counted from 0. kConst entries carry 0 here and do not use the
    // text. Several fields of a line may have no entry at all, as fields 2 to 5 of General, and
    // are then ignored.
    int field;
    // Byte offset in the record. Bytes that no entry covers keep the zero they start with.
    int offset;
    // The unit depends on the kind: bytes for numbers, UTF-16 units for text. Group's text of
    // width 22 at offset 4 thus takes 44 bytes, 4 to 47, and its next number starts at 48.
    int width;
    long long value = 0;
};

// One printed item, delimiters between items: numbers of `width` bytes at
// offset (signed or not; kScaled divides by divisor with `places` digits),
// kBits prints (u32 >> shift) & 7, kWide a UTF-16 field of `width` units
// (kWideBreaks prints a line feed as "<br>"), kLiteral its text.
struct Out {
    enum Kind { kUnsigned, kSigned, kScaled, kBits, kWide, kWideBreaks, kLiteral } kind;
    // Byte offset in the record; kLiteral reads nothing from there.
    int offset = 0;
    // For kBits this is the shift count, not a size, because that kind reads four bytes whatever
    // stands here.
    int width = 0;
    // Looked at for kScaled only; kUnsigned and kSigned carry their signedness in the kind itself.
    bool isSigned = false;
    int divisor = 1;
    int places = 0;
    // Not owned, so it has to point to text that outlives the layout, such as a string literal.
    const char* literal = "";
};

// One table serves both directions. The order of out is the order of printing, while in may stand
// in any order as long as its entries do not overlap, since each names its own field and offset.
struct Layout {
    std::vector<In> in;
    std::vector<Out> out;
    // Appended once after the last item, with no delimiter before it. A type that ends its line
    // differently, as TaxRate does with a bare line feed, overrides it.
    const char* end = "\r\n";
};

Out U(int offset, int width) { return {Out::kUnsigned, offset, width}; }
Out S(int offset, int width) { return {Out::kSigned, offset, width, true}; }
// Divisor 100 with two places: a stored 1234 prints as "12.34", and with isSigned a stored -50
// prints as "-0.50".
Out Hundredths(int offset, int width, bool isSigned) { return {Out::kScaled, offset, width, isSigned, 100, 2}; }
Out Wide(int offset, int units) { return {Out::kWide, offset, units}; }
// The brace list follows the member order of Out, so the defaults before literal have to be
// spelled out; a new member in Out must go in here as well.
Out Literal(const char* text) { return {Out::kLiteral, 0, 0, false, 1, 0, text}; }

// The types whose layout is plain fields (the others have name tables,
// code maps, segments or key grids of their own and no baseline here).
const std::map<std::string, Layout>& Layouts()
{
    // Built on the first call and kept until the program ends, so the pointers that the
    // registration takes to its values stay valid. The keys must equal the names of the master
    // types. Input and output widths may differ: Advertisement stores two bytes and prints four,
    // which relies on bytes 2 and 3 being zero.
    static const std::map<std::string, Layout> layouts = {
        {"PresetKey", {{{In::kInt, 0, 0, 1}, {In::kInt, 1, 8, 4}}, {U(0, 1), S(8, 4)}}},
        {"Tare", {{{In::kInt, 0, 0, 4}, {In::kInt, 1, 4, 4}}, {S(0, 4), S(4, 4)}}},
        {"Group",
         {{{In::kInt, 0, 0, 4}, {In::kText, 1, 4, 22}, {In::kInt, 2, 48, 4}}, {U(0, 4), Wide(4, 22), U(48, 4)}}},
        {"Vendor", {{{In::kInt, 0, 0, 2}, {In::kText, 1, 2, 20}}, {U(0, 2), Wide(2, 20)}}},
        {"TaxRate",
         {{{In::kInt, 0, 0, 2}, {In::kHundredths, 1, 2, 2}}, {U(0, 2), Hundredths(2, 2, false)}, "\n"}},
        {"Discount",
         {{{In::kInt, 0, 0, 4}, {In::kText, 1, 4, 20}, {In::kText, 2, 44, 20}, {In::kHundredths, 3, 84, 4}},
          {S(0, 4), Wide(4, 20), Wide(44, 20), Hundredths(84, 4, true)}}},
        {"SpecialOffer",
         {{{In::kInt, 0, 0, 2}, {In::kInt, 1, 2, 2}, {In::kInt, 2, 4, 4}, {In::kHundredths, 3, 8, 4}},
          {U(0, 2), U(2, 2), S(4, 4), Hundredths(8, 4, true)}}},
        {"General",
         {{{In::kInt, 0, 0, 4},
           {In::kInt, 1, 4, 1},
           {In::kConst, 0, 5, 1, 1},
           {In::kInt, 6, 14, 1},
           {In::kInt, 11, 16, 1},
           {In::kInt, 12, 17, 1},
           {In::kInt, 13, 18, 1},
           {In::kConst, 0, 20, 4, 73}},
          {S(0, 4), U(4, 1), Literal("0"), Literal("0"), Literal("0"), Literal("0"), U(14, 1), Literal("0"),
           U(16, 1), U(17, 1), U(18, 1), Out{Out::kBits, 20, 0}, Out{Out::kBits, 20, 3}, Out{Out::kBits, 20, 6}}}},
        {"DateText", {{{In::kInt, 0, 0, 4}, {In::kText, 1, 4, 30}}, {S(0, 4), Wide(4, 30)}}},
        {"Advertisement",
         {{{In::kInt, 0, 0, 2}, {In::kTextBreaks, 1, 4, 60}}, {S(0, 4), Out{Out::kWideBreaks, 4, 60}}}},
        {"RunMessage", {{{In::kText, 1, 0, 100}}, {Literal("1"), Wide(0, 100)}}},
    };
    return layouts;
}

// n delimiters give n + 1 fields, so "1,,3" yields "1", "" and "3", and an empty text yields one
// empty field. The delimiter must not be empty, or start would not advance.
std::vector<std::string> Split(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t p; (p = text.find(delimiter, start)) != std::string::npos; start = p + delimiter.size())
        fields.push_back(text.substr(start, p - start));
    // The rest after the last delimiter is a field too, even when it is empty. A line ending in
    // the text keeps its place at the end of this field.
    fields.push_back(text.substr(start));
    return fields;
}

// Works on its own copy of s and replaces from left to right.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement is not searched again and the
    // loop ends even if to contains from.
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

// UTF-16LE names its byte order, so iconv writes no byte order mark into the field. The one
// descriptor is shared by the callers and holds conversion state, which is why each of them resets
// it first and why it must not be used from two threads at once.
iconv_t ToWide()
{
    static iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    return cd;
}

// The counterpart for decoding, under the same rules: one shared descriptor, reset before each
// use.
iconv_t FromWide()
{
    static iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    return cd;
}

// Writes the low width bytes and drops the higher ones, so a number too large for its field wraps:
// 300 in one byte is stored as 44. Negative values arrive sign-extended to 64 bits and keep their
// two's complement form at any width.
void Store(unsigned char* p, int width, uint64_t v)
{
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Starts at the highest byte and shifts it up as the lower ones follow: the bytes 02 01 give
// 0x0102, or 258. The width may be at most 8.
uint64_t Load(const unsigned char* p, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Sign-extends a value of 1 to 8 bytes.
int64_t LoadSigned(const unsigned char* p, int width)
{
    const uint64_t v = Load(p, width);
    const uint64_t sign = uint64_t{1} << (8 * width - 1);
    // Flipping the sign bit and then subtracting it moves the upper half of the range below zero.
    // For the two bytes FE FF: 0xFFFE ^ 0x8000 is 0x7FFE, and less 0x8000 that is -2. Values below
    // the sign bit come out unchanged.
    return static_cast<int64_t>((v ^ sign) - sign);
}

// Clamps to the int range before a value is cut to its field's width. strtoll has by then clamped
// to the long long range, so an endless row of digits ends up as INT_MAX.
long long Saturate(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v; }

// Interprets the input half of a layout: split the line, fill a zeroed record entry by entry, and
// copy it out at the end. Returns the record's size, or -1 if bin is too small.
int BaselineStrToBin(const Layout& layout, size_t size, const char* text, uint32_t textLen, unsigned char* bin,
                     uint32_t binLen, const char* delimiter)
{
    // The text need not be zero-terminated; it ends at its first zero byte or after textLen bytes,
    // whichever comes first.
    const std::string copy(text, strnlen(text, textLen));
    const std::vector<std::string> f = Split(copy, delimiter);
    // A field missing from a short line reads as empty, which then becomes the number 0 or a text
    // of zeros.
    auto field = [&](int i) { return static_cast<size_t>(i) < f.size() ? f[i] : std::string(); };
    // The zero fill matters: it covers the gaps between entries and pads and terminates texts
    // shorter than their field, for which iconv writes nothing.
    std::vector<unsigned char> r(size, 0);
    for (const In& in : layout.in) {
        unsigned char* p = r.data() + in.offset;
        switch (in.kind) {
        case In::kInt:
            Store(p, in.width, static_cast<uint64_t>(Saturate(std::strtoll(field(in.field).c_str(), nullptr, 10))));
            break;
        case In::kHundredths: {
            const double x = std::strtod(field(in.field).c_str(), nullptr);
            // Cuts to hundredths after adding one thousandth away from zero, which makes up for
            // products that land just below a whole number. 12.345 gives (12345 + 1) / 10 = 1234.6
            // and is stored as 1234; -0.5 gives (-500 - 1) / 10 = -50.1 and is stored as -50.
            Store(p, in.width, static_cast<uint64_t>(static_cast<int64_t>(std::trunc((x * 1000 + (x < 0 ? -1 : 1)) / 10))));
            break;
        }
        case In::kText:
        case In::kTextBreaks: {
            std::string s = field(in.field);
            // Done before encoding so that a break takes one unit of the field instead of four.
            if (in.kind == In::kTextBreaks) s = Replace(s, "<br>", "\n");
            // Called with null buffers, iconv returns the descriptor to its initial state, so
            // nothing left by an earlier conversion reaches this one.
            iconv(ToWide(), nullptr, nullptr, nullptr, nullptr);
            char* src = s.data();
            size_t srcLeft = s.size();
            char* dst = reinterpret_cast<char*>(p);
            size_t dstLeft = static_cast<size_t>(in.width) * 2;
            // The result is deliberately not needed: iconv stops at a full field, or at bytes that
            // are not valid UTF-8, and what was written until then is the field's content. A
            // character that no longer fits is left out whole. A text that fills the field has no
            // zero unit behind it.
            iconv(ToWide(), &src, &srcLeft, &dst, &dstLeft);
            break;
        }
        case In::kConst:
            Store(p, in.width, static_cast<uint64_t>(in.value));
            break;
        }
    }
    // Checked only after the conversion, and bin is written nowhere else, so the caller gets
    // either the whole record or zeros.
    if (binLen < size) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, r.data(), size);
    return static_cast<int>(size);
}

// Decodes at most units UTF-16 units and stops at the first zero unit; a full field without one is
// read to its end.
std::string DecodeWide(const unsigned char* p, int units)
{
    int n = 0;
    while (n < units && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
    // Three bytes per unit are enough: one unit becomes at most three bytes of UTF-8, and a
    // surrogate pair, two units, becomes four. Empty text gives length 0.
    std::string out(static_cast<size_t>(n) * 3, '\0');
    iconv(FromWide(), nullptr, nullptr, nullptr, nullptr);
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
    size_t srcLeft = static_cast<size_t>(n) * 2;
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(FromWide(), &src, &srcLeft, &dst, &dstLeft);
    // Cuts off the part iconv did not use. If it stopped early at an unpaired surrogate, the text
    // before that remains.
    out.resize(out.size() - dstLeft);
    return out;
}

// Interprets the output half of a layout and returns the length of the text without its
// terminating zero.
int BaselineBinToStr(const Layout& layout, size_t size, const unsigned char* bin, uint32_t binLen, char* text,
                     uint32_t textLen, const char* delimiter)
{
    // A record that is too short leaves text untouched, while a text buffer that is too small is
    // cleared below.
    if (binLen < size) return -1;
    const std::vector<unsigned char> r(bin, bin + size);
    std::string out;
    char buf[64];
    for (size_t i = 0; i < layout.out.size(); ++i) {
        const Out& o = layout.out[i];
        const unsigned char* p = r.data() + o.offset;
        // Goes before each item but the first, also around empty ones, so the number of fields in
        // the line does not depend on the values.
        if (i > 0) out += delimiter;
        switch (o.kind) {
        case Out::kUnsigned:
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(Load(p, o.width)));
            out += buf;
            break;
        case Out::kSigned:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(LoadSigned(p, o.width)));
            out += buf;
            break;
        case Out::kScaled: {
            const double v = o.isSigned ? static_cast<double>(LoadSigned(p, o.width))
                                        : static_cast<double>(Load(p, o.width));
            // o.places fills the star of the format, so the number of decimals comes from the
            // layout; 1234 over a divisor of 100 prints as "12.34".
            std::snprintf(buf, sizeof buf, "%.*f", o.places, v / o.divisor);
            out += buf;
            break;
        }
        case Out::kBits:
            // The shift binds tighter than the &, so three bits from position o.width up are
            // printed. The constant 73 that General stores is 1001001 in binary and gives 1 for
            // each of the shifts 0, 3 and 6.
            std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(Load(p, 4) >> o.width & 7));
            out += buf;
            break;
        case Out::kWide:
            out += DecodeWide(p, o.width);
            break;
        case Out::kWideBreaks:
            out += Replace(DecodeWide(p, o.width), "\n", "<br>");
            break;
        case Out::kLiteral:
            out += o.literal;
            break;
        }
    }
    out += layout.end;
    // The terminating zero needs room too: a line of 10 bytes needs textLen of at least 11.
    if (out.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

// ---- Baselines of their own ------------------------------------------------
//
// The types with name tables, code maps, segments, several texts with flags
// or a key grid, written as plainly: the same split, strtoll, snprintf and
// iconv, and the layout spelled out per type.

using ToBinFn = int (*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using ToTextFn = int (*)(const unsigned char*, uint32_t, char*, uint32_t, const char*);

// The temporary string may go at the end of the statement, since Split copies each field out of
// it.
std::vector<std::string> Fields(const char* text, uint32_t textLen, const char* delimiter)
{
    return Split(std::string(text, strnlen(text, textLen)), delimiter);
}

// Lets the per-type converters read a short line like a full one, with missing fields empty.
std::string FieldAt(const std::vector<std::string>& f, size_t i)
{
    return i < f.size() ? f[i] : std::string();
}

// Takes leading blanks, a sign and digits, and ignores what follows, so the last field may still
// carry the line ending. Empty or non-numeric text gives 0.
long long IntAt(const std::vector<std::string>& f, size_t i)
{
    return Saturate(std::strtoll(FieldAt(f, i).c_str(), nullptr, 10));
}

// Takes s by value because iconv wants a pointer to non-const input. It writes neither padding nor
// a terminator, so the units at p must be zero beforehand.
void EncodeWide(std::string s, unsigned char* p, int units)
{
    iconv(ToWide(), nullptr, nullptr, nullptr, nullptr);
    char* src = s.data();
    size_t srcLeft = s.size();
    char* dst = reinterpret_cast<char*>(p);
    size_t dstLeft = static_cast<size_t>(units) * 2;
    iconv(ToWide(), &src, &srcLeft, &dst, &dstLeft);
}

// Ends the per-type conversions to a record: the whole record and its size, or a cleared bin and
// -1.
int FinishBin(const std::vector<unsigned char>& r, unsigned char* bin, uint32_t binLen)
{
    if (binLen < r.size()) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, r.data(), r.size());
    return static_cast<int>(r.size());
}

// Ends the per-type conversions to text under the same rule, with one byte more required for the
// terminating zero.
int FinishText(const std::string& out, char* text, uint32_t textLen)
{
    if (out.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

// The format must consume exactly one long long. 32 bytes hold it, since the longest value takes
// 20 characters with its sign.
std::string Number(const char* format, long long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// UTF-8 bytes without an incomplete last character.
std::string CompleteUtf8(std::string s)
{
    // Steps back over the continuation bytes (10xxxxxx) at the end, so that s[start - 1] is the
    // byte that should begin the last character.
    size_t start = s.size();
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    // An empty string, or one made of continuation bytes only, has no such byte and is returned as
    // it is.
    if (start == 0) return s;
    const auto lead = static_cast<unsigned char>(s[start - 1]);
    // The lead byte tells how long its character is meant to be; an ASCII byte needs only itself.
    const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Compares the bytes present from the lead on with that length. For 61 C3, an "a" and the
    // first half of a two-byte character, one byte is there and two are needed, so the string is
    // cut to "a".
    if (s.size() - (start - 1) < need) s.resize(start - 1);
    return s;
}

// The position of a name is the code stored in byte 4, so the order is part of the record format.
// The plain and the lean converters share this table in both directions.
const char* const kBarcodeNames[] = {"EAN 8", "EAN13", "CODE 25 Narrow", "CODE 25, Wide", "EAN 128", "EAN 13+5"};

// Record of 43 bytes: the number in bytes 0 to 3, the name's code in 4, up to 30 bytes of code
// text from 5, six one-byte values from 35; the last two bytes stay zero.
int BarcodeToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string> f = Fields(text, textLen, delimiter);
    std::vector<unsigned char> r(43, 0);
    Store(r.data(), 4, static_cast<uint64_t>(IntAt(f, 0)));
    // One past the last name, kept when no name matches. The way back prints such a code as an
    // empty field.
    r[4] = 6;
    for (unsigned char i = 0; i < 6; ++i)
        if (strcasecmp(FieldAt(f, 1).c_str(), kBarcodeNames[i]) == 0) {
            r[4] = i;
            break;
        }
    // The cut at 30 bytes may fall inside a character, so its remainder is dropped as well and the
    // bytes after it stay zero.
    const std::string code = CompleteUtf8(FieldAt(f, 2).substr(0, 30));
    std::memcpy(r.data() + 5, code.data(), code.size());
    for (size_t i = 0; i < 6; ++i) r[35 + i] = static_cast<unsigned char>(IntAt(f, 3 + i));
    return FinishBin(r, bin, binLen);
}

// Prints the nine fields of the line in the order in which BarcodeToBin reads them.
int BarcodeToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 43) return -1;
    const std::vector<unsigned char> r(bin, bin + 43);
    std::string out = Number("%lld", LoadSigned(r.data(), 4)) + d;
    if (r[4] < 6) out += kBarcodeNames[r[4]];
    out += d;
    const char* code = reinterpret_cast<const char*>(r.data() + 5);
    // A code of the full 30 bytes has no zero behind it inside its field, so the length is
    // bounded. The record may also hold a character cut in half at the end, which is left out here
    // as on the way in.
    out += CompleteUtf8(std::string(code, strnlen(code, 30)));
    out += d;
    out += Number("%lld", r[35]);
    // The first of the six values is printed unsigned and the other five signed: a byte of 0xFF is
    // "255" in the first place and "-1" in the others.
    for (size_t i = 1; i < 6; ++i) out += d + Number("%lld", static_cast<int8_t>(r[35 + i]));
    out += "\r\n";
    return FinishText(out, text, textLen);
}

// Host label codes to the scale's three-bit codes and back.
const unsigned kHostToScale[8] = {0, 1, 4, 5, 7, 0, 0, 0};
// Inverse for the codes the first table produces: host 2 is stored as 4 and read back as 2, 3 goes
// through 5 and 4 through 7. Scale codes that no host code maps to print as 0.
const unsigned kScaleToHost[8] = {0, 1, 0, 0, 2, 3, 0, 4};

// Record of 20 bytes; byte 5 and bytes 18 and 19 have no field and stay zero.
int LabelFormatToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string> f = Fields(text, textLen, delimiter);
    std::vector<unsigned char> r(20, 0);
    Store(r.data(), 4, static_cast<uint64_t>(IntAt(f, 0)));
    r[4] = static_cast<unsigned char>(IntAt(f, 1));
    Store(r.data() + 6, 2, static_cast<uint64_t>(IntAt(f, 2)));
    // Fields 3 to 10 go to bytes 8 to 15 in the order of the line.
    for (size_t i = 0; i < 8; ++i) r[8 + i] = static_cast<unsigned char>(IntAt(f, 3 + i));
    unsigned codes = 0;
    for (size_t i = 0; i < 3; ++i) {
        const long long host = IntAt(f, 11 + i);
        // Packs three codes of three bits, the first lowest; a host code outside 0 to 7 counts as
        // 0. Hosts 2, 3 and 4 become 4, 5 and 7, and 4 + 5 * 8 + 7 * 64 = 492 is stored.
        codes |= (host >= 0 && host < 8 ? kHostToScale[host] : 0) << (3 * i);
    }
    Store(r.data() + 16, 2, codes);
    return FinishBin(r, bin, binLen);
}

int LabelFormatToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 20) return -1;
    const std::vector<unsigned char> r(bin, bin + 20);
    std::string out = Number("%lld", LoadSigned(r.data(), 4));
    out += d + Number("%lld", r[4]);
    // Signed, unlike the single bytes around it: FF FF prints as "-1".
    out += d + Number("%lld", LoadSigned(r.data() + 6, 2));
    for (size_t i = 8; i <= 13; ++i) out += d + Number("%lld", r[i]);
    // Byte 15 is printed before byte 14, although the other direction fills them in rising order.
    // The lean converter keeps the same order, and both have to agree with the library's text.
    out += d + Number("%lld", r[15]);
    out += d + Number("%lld", r[14]);
    const auto codes = static_cast<unsigned>(Load(r.data() + 16, 2));
    for (int i = 0; i < 3; ++i) out += d + Number("%lld", kScaleToHost[(codes >> (3 * i)) & 7]);
    out += "\r\n";
    return FinishText(out, text, textLen);
}

// The line is cut twice, by the delimiter for the number and by the font tags for the text, so a
// delimiter inside the text does not shorten it.
int ExtraTextToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::string copy(text, strnlen(text, textLen));
    const std::vector<std::string> f = Split(copy, delimiter);
    // Needs at least the number and one more field; otherwise it returns with bin untouched,
    // unlike the ending for a bin that is too small.
    if (f.size() < 2) return -1;
    std::vector<unsigned char> r(404, 0);
    Store(r.data(), 4, static_cast<uint64_t>(IntAt(f, 0)));
    // Segments 1 to 4 of the whole line, each after its "<p font=N>".
    const std::vector<std::string> pieces = Split(copy, "<p font=");
    std::string joined;
    // Piece 0 is what stands before the first tag and is skipped. Missing segments count as empty,
    // so three separators are written in any case: "1,<p font=1>A<p font=2>B" gives A, 0x1A, B,
    // 0x1A, 0x1A.
    for (size_t i = 1; i <= 4; ++i) {
        std::string piece = FieldAt(pieces, i);
        const size_t close = piece.find('>');
        // Removes the rest of the tag, the font number and its bracket. A piece without a bracket
        // is kept whole.
        if (close != std::string::npos) piece.erase(0, close + 1);
        joined += piece;
        if (i < 4) joined += '\x1A';
    }
    // 200 units from offset 4 fill the record to its end at 404; longer text is cut there.
    EncodeWide(Replace(joined, "<br>", "\n"), r.data() + 4, 200);
    return FinishBin(r, bin, binLen);
}

int ExtraTextToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 404) return -1;
    const std::vector<unsigned char> r(bin, bin + 404);
    // The number is read unsigned here, so a stored -1 prints as 4294967295. The first segment has
    // no separator before it and gets its tag here.
    std::string out = Number("%lld", static_cast<long long>(Load(r.data(), 4))) + d + "<p font=1>";
    // Going byte by byte works in UTF-8 because both characters looked for are ASCII and cannot
    // occur inside a longer character. The font number is not in the record, so each separator
    // prints as font 1.
    for (char c : DecodeWide(r.data() + 4, 200)) {
        if (c == '\n') out += "<br>";
        else if (c == '\x1A') out += "<p font=1>";
        else out += c;
    }
    out += "\r\n";
    return FinishText(out, text, textLen);
}

// Record of 408 bytes: the text takes 400 bytes from offset 8, and the two values that follow it
// in the line go before it, to bytes 4 and 5.
int StoreNameToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string> f = Fields(text, textLen, delimiter);
    std::vector<unsigned char> r(408, 0);
    r[0] = static_cast<unsigned char>(IntAt(f, 0));
    EncodeWide(Replace(FieldAt(f, 1), "<br>", "\n"), r.data() + 8, 200);
    r[4] = static_cast<unsigned char>(IntAt(f, 2));
    r[5] = static_cast<unsigned char>(IntAt(f, 3));
    return FinishBin(r, bin, binLen);
}

// Puts the text back between the first number and the two bytes, as in the line; line feeds become
// "<br>" again so that the record stays one line.
int StoreNameToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 408) return -1;
    const std::vector<unsigned char> r(bin, bin + 408);
    std::string out = Number("%lld", r[0]) + d + Replace(DecodeWide(r.data() + 8, 200), "\n", "<br>");
    out += d + Number("%lld", r[4]) + d + Number("%lld", r[5]) + "\r\n";
    return FinishText(out, text, textLen);
}

// Record of 406 bytes: the text takes bytes 2 to 401, and fields 2 and 1 follow it at 402 and 403,
// in the reverse of their order in the line.
int HeadFootToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string> f = Fields(text, textLen, delimiter);
    std::vector<unsigned char> r(406, 0);
    r[0] = static_cast<unsigned char>(IntAt(f, 0));
    r[403] = static_cast<unsigned char>(IntAt(f, 1));
    r[402] = static_cast<unsigned char>(IntAt(f, 2));
    EncodeWide(Replace(FieldAt(f, 3), "<br>", "\n"), r.data() + 2, 200);
    return FinishBin(r, bin, binLen);
}

int HeadFootToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 406) return -1;
    const std::vector<unsigned char> r(bin, bin + 406);
    // Byte 403 is not printed as a number but as a flag: "1" if it is 11, "0" for any other value.
    // The leading Number makes the chain a std::string, so that the plus signs join texts.
    std::string out = Number("%lld", r[0]) + d + (r[403] == 11 ? "1" : "0") + d + Number("%lld", r[402]) + d;
    out += Replace(DecodeWide(r.data() + 2, 200), "\n", "<br>") + "\r\n";
    return FinishText(out, text, textLen);
}

// Keyboard option n (1 to 6) is bit kOptionBit[n - 1]; bits 2, 3, 5 and 8
// are always set.
const int kOptionBit[6] = {0, 1, 4, 6, 7, 9};

// Builds the whole key grid from two small numbers, split and special, and one flag. Field 0 is
// not read, since byte 0 is the constant 5.
int KeyboardToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string> f = Fields(text, textLen, delimiter);
    const auto split = static_cast<unsigned char>(IntAt(f, 1));
    const auto special = static_cast<unsigned char>(IntAt(f, 2));
    const bool hasSpecial = IntAt(f, 3) != 0;
    std::vector<unsigned char> r(265, 0);
    r[0] = 5;
    // Bytes 1 and 2 add up to 34 as long as split is at most 34; the unsigned char keeps the low
    // eight bits.
    r[1] = static_cast<unsigned char>(34 - split);
    r[2] = split;
    // Starts with the bits that are set whatever the line says, 300 in decimal; the options below
    // can only add to them, and only the lowest bit of each option's field counts.
    unsigned options = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 8;
    for (size_t i = 0; i < 6; ++i)
        if (IntAt(f, 4 + i) & 1) options |= 1u << kOptionBit[i];
    Store(r.data() + 38, 2, options);
    // Two passes over the key grid: 24 ascending codes, the special key in
    // place of one, ascending codes up to key 29 - split, then descending.
    std::vector<unsigned> keys;
    // Both counters run on through the two passes, so the second pass continues the codes instead
    // of repeating them.
    unsigned ascending = 0x601;
    unsigned descending = 0x800;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 24; ++i) keys.push_back(ascending++);
        int key = 25;
        if (hasSpecial) {
            keys.push_back(0x400 + special);
            ++key;
            // Skips the code whose place the special key took, so the keys after it have the same
            // codes with and without it. In the first pass the special key replaces 0x619 and the
            // next ascending code is 0x61A.
            ++ascending;
        }
        // With split 2 and no special key this adds keys 25 to 27; from split 5 on it adds none.
        // For a split of 1 to 4 a pass comes to 28 keys, with or without the special key.
        for (; key <= 29 - split; ++key) keys.push_back(ascending++);
        // Jumps to the top of the group, which is then counted down over split - 1 keys. Split 4
        // in the first pass gives 0x804, 0x803 and 0x802.
        descending += split;
        for (unsigned i = 0; i + 1 < split; ++i) keys.push_back(descending - i);
        // Leaves the counter one higher than before the pass, so with split 4 the second pass
        // gives 0x805, 0x804 and 0x803.
        descending = descending - split + 1;
    }
    // A large split makes more keys than the record has room for. 112 entries of two bytes from
    // offset 40 end at 264, inside the 265 bytes.
    for (size_t i = 0; i < keys.size() && i < 112; ++i) Store(r.data() + 40 + 2 * i, 2, keys[i]);
    return FinishBin(r, bin, binLen);
}

int KeyboardToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 265) return -1;
    const std::vector<unsigned char> r(bin, bin + 265);
    // Entry 24 is the place of the special key in the first pass, right after its 24 ascending
    // codes.
    const auto entry = static_cast<long long>(Load(r.data() + 40 + 2 * 24, 2));
    // A special key is stored as 0x400 plus a byte, at most 0x4FF, while the ascending codes start
    // at 0x601 and the descending ones lie above 0x800, so 1536 (0x600) parts them. An entry of
    // 0x407 prints as 7 with the flag 1.
    const bool hasSpecial = entry < 1536;
    std::string out = Number("%lld", r[0]) + d + Number("%lld", r[2]) + d;
    out += Number("%lld", hasSpecial ? entry - 0x400 : 0) + d + (hasSpecial ? "1" : "0");
    const auto options = static_cast<unsigned>(Load(r.data() + 38, 2));
    // Prints the six options only; the bits that are set in any case do not appear in the text.
    for (int bit : kOptionBit) out += d + Number("%lld", options >> bit & 1);
    out += "\r\n";
    return FinishText(out, text, textLen);
}

// ---- Lean baseline -----------------------------------------------------------
//
// The same layouts and types written lean (bench/lean_baseline.h).

int LeanStrToBin(const Layout& layout, size_t size, const char* text, uint32_t textLen, unsigned char* bin,
                 uint32_t binLen, const char* delimiter)
{
    // The fields are views into the caller's text, so they are valid only as long as that buffer
    // is.
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    // A fixed buffer on the stack saves the allocation of the plain version. No layout may reach
    // beyond 512 bytes, and neither may size, which FinishBin copies from here.
    unsigned char r[512] = {};
    // Kept outside the loop so that several fields with breaks can reuse its memory.
    std::string joined;
    for (const In& in : layout.in) {
        unsigned char* p = r + in.offset;
        const std::string_view field = lean::At(f, static_cast<size_t>(in.field));
        switch (in.kind) {
        case In::kInt:
            // lean::Int has already clamped to 32 bits; the cast from a signed type extends the
            // sign, so a negative number stores the same bytes as in the plain version.
            lean::Store(p, in.width, static_cast<uint64_t>(lean::Int(field)));
            break;
        case In::kHundredths:
            lean::Store(p, in.width, static_cast<uint64_t>(lean::Hundredths(field)));
            break;
        case In::kText:
            lean::Wide(p, static_cast<size_t>(in.width), field);
            break;
        case In::kTextBreaks:
            joined.assign(field);
            // Searching from the start each time still ends and gives what Replace gives, since
            // the line feed put in cannot become part of a new "<br>".
            for (size_t at; (at = joined.find("<br>")) != std::string::npos;) joined.replace(at, 4, "\n");
            lean::Wide(p, static_cast<size_t>(in.width), joined);
            break;
        case In::kConst:
            lean::Store(p, in.width, static_cast<uint64_t>(in.value));
            break;
        }
    }
    return lean::FinishBin(r, size, bin, binLen);
}

// Writes the same text as BaselineBinToStr, but appends each item straight to out without a
// temporary string.
int LeanBinToStr(const Layout& layout, size_t size, const unsigned char* bin, uint32_t binLen, char* text,
                 uint32_t textLen, const char* delimiter)
{
    if (binLen < size) return -1;
    unsigned char r[512];
    // size must fit the 512 bytes of r; bytes beyond it stay unset, so no item may point behind
    // size.
    std::memcpy(r, bin, size);
    std::string out;
    for (size_t i = 0; i < layout.out.size(); ++i) {
        const Out& o = layout.out[i];
        const unsigned char* p = r + o.offset;
        if (i > 0) out += delimiter;
        switch (o.kind) {
        case Out::kUnsigned:
            lean::AppendInt(out, static_cast<int64_t>(lean::Load(p, o.width)));
            break;
        case Out::kSigned:
            lean::AppendInt(out, lean::LoadSigned(p, o.width));
            break;
        case Out::kScaled:
            lean::AppendFixed(out,
                              (o.isSigned ? static_cast<double>(lean::LoadSigned(p, o.width))
                                          : static_cast<double>(lean::Load(p, o.width))) / o.divisor,
                              o.places);
            break;
        case Out::kBits:
            lean::AppendInt(out, static_cast<int64_t>(lean::Load(p, 4) >> o.width & 7));
            break;
        case Out::kWide:
            lean::AppendWide(out, p, static_cast<size_t>(o.width));
            break;
        case Out::kWideBreaks: {
            // Marks where this item begins, so that only its own line feeds are replaced and not
            // text printed before it.
            const size_t at = out.size();
            lean::AppendWide(out, p, static_cast<size_t>(o.width));
            // Can restart at the same place each time because "<br>" contains no line feed.
            for (size_t n; (n = out.find('\n', at)) != std::string::npos;) out.replace(n, 1, "<br>");
            break;
        }
        case Out::kLiteral:
            out += o.literal;
            break;
        }
    }
    out += layout.end;
    return lean::FinishText(out, text, textLen);
}

// A field's text with every "<br>" as a line feed.
std::string LeanBreaks(std::string_view field)
{
    // A view cannot be edited in place, so the text is copied once here; callers pass the result
    // to lean::Wide within the same statement, while the temporary still lives.
    std::string s(field);
    for (size_t at; (at = s.find("<br>")) != std::string::npos;) s.replace(at, 4, "\n");
    return s;
}

// The decoded UTF-16 field with every line feed as "<br>".
void LeanAppendBreaks(std::string& out, const unsigned char* field, size_t units)
{
    // Only what is appended from here on is changed; the text already in out stays as it is.
    const size_t at = out.size();
    lean::AppendWide(out, field, units);
    for (size_t n; (n = out.find('\n', at)) != std::string::npos;) out.replace(n, 1, "<br>");
}

int LeanBarcodeToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    unsigned char r[43] = {};
    lean::Store(r, 4, static_cast<uint64_t>(lean::Int(lean::At(f, 0))));
    r[4] = 6;
    // A view has no terminating zero, so the length is compared first and the comparison that
    // ignores case is bounded by it. Without the length check a mere beginning of a name would
    // match.
    const std::string_view name = lean::At(f, 1);
    for (unsigned char i = 0; i < 6; ++i)
        if (name.size() == std::strlen(kBarcodeNames[i]) && strncasecmp(name.data(), kBarcodeNames[i], name.size()) == 0) {
            r[4] = i;
            break;
        }
    // CompleteUtf8 is shared with the plain version and needs a std::string, hence the copy of at
    // most 30 bytes.
    const std::string code = CompleteUtf8(std::string(lean::At(f, 2).substr(0, 30)));
    std::memcpy(r + 5, code.data(), code.size());
    for (size_t i = 0; i < 6; ++i) r[35 + i] = static_cast<unsigned char>(lean::Int(lean::At(f, 3 + i)));
    return lean::FinishBin(r, 43, bin, binLen);
}

int LeanBarcodeToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 43) return -1;
    unsigned char r[43];
    std::memcpy(r, bin, 43);
    std::string out;
    lean::AppendInt(out, lean::LoadSigned(r, 4));
    out += d;
    if (r[4] < 6) out += kBarcodeNames[r[4]];
    out += d;
    const char* code = reinterpret_cast<const char*>(r + 5);
    out += CompleteUtf8(std::string(code, strnlen(code, 30)));
    out += d;
    lean::AppendInt(out, r[35]);
    for (size_t i = 1; i < 6; ++i) {
        out += d;
        // The cast makes the byte signed, as in BarcodeToText; the value before the loop is
        // printed unsigned.
        lean::AppendInt(out, static_cast<int8_t>(r[35 + i]));
    }
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

int LeanLabelFormatToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    unsigned char r[20] = {};
    lean::Store(r, 4, static_cast<uint64_t>(lean::Int(lean::At(f, 0))));
    r[4] = static_cast<unsigned char>(lean::Int(lean::At(f, 1)));
    lean::Store(r + 6, 2, static_cast<uint64_t>(lean::Int(lean::At(f, 2))));
    for (size_t i = 0; i < 8; ++i) r[8 + i] = static_cast<unsigned char>(lean::Int(lean::At(f, 3 + i)));
    unsigned codes = 0;
    for (size_t i = 0; i < 3; ++i) {
        const int32_t host = lean::Int(lean::At(f, 11 + i));
        // The range check comes before the table access; negative codes and those above 7 give 0.
        codes |= (host >= 0 && host < 8 ? kHostToScale[host] : 0) << (3 * i);
    }
    lean::Store(r + 16, 2, codes);
    return lean::FinishBin(r, 20, bin, binLen);
}

int LeanLabelFormatToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 20) return -1;
    unsigned char r[20];
    std::memcpy(r, bin, 20);
    std::string out;
    lean::AppendInt(out, lean::LoadSigned(r, 4));
    // Holds the order of printing in one place: the signed pair at 6 after byte 4, and byte 15
    // ahead of byte 14, as in LabelFormatToText.
    const int64_t values[] = {r[4], lean::LoadSigned(r + 6, 2), r[8], r[9], r[10], r[11], r[12], r[13], r[15], r[14]};
    for (int64_t v : values) {
        out += d;
        lean::AppendInt(out, v);
    }
    const auto codes = static_cast<unsigned>(lean::Load(r + 16, 2));
    for (int i = 0; i < 3; ++i) {
        out += d;
        lean::AppendInt(out, kScaleToHost[(codes >> (3 * i)) & 7]);
    }
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

int LeanExtraTextToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::string_view line = lean::Line(text, textLen);
    const std::vector<std::string_view> f = lean::Split(line, delimiter);
    // Also guarantees that f[0] exists for the number below.
    if (f.size() < 2) return -1;
    unsigned char r[404] = {};
    lean::Store(r, 4, static_cast<uint64_t>(lean::Int(f[0])));
    const std::vector<std::string_view> pieces = lean::Split(line, "<p font=");
    std::string joined;
    for (size_t i = 1; i <= 4; ++i) {
        std::string_view piece = lean::At(pieces, i);
        // Moves the start of the view past the tag without copying; the text is copied only when
        // it is joined.
        if (const size_t close = piece.find('>'); close != std::string_view::npos) piece.remove_prefix(close + 1);
        joined += piece;
        if (i < 4) joined += '\x1A';
    }
    // Breaks are replaced in the joined text, before encoding, so each takes one of the 200 units.
    // The string returned by LeanBreaks lives until the end of this statement, which covers its
    // use as a view.
    lean::Wide(r + 4, 200, LeanBreaks(joined));
    return lean::FinishBin(r, 404, bin, binLen);
}

int LeanExtraTextToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 404) return -1;
    unsigned char r[404];
    std::memcpy(r, bin, 404);
    std::string decoded;
    lean::AppendWide(decoded, r + 4, 200);
    std::string out;
    // Four bytes read unsigned fit the signed 64-bit argument without loss.
    lean::AppendInt(out, static_cast<int64_t>(lean::Load(r, 4)));
    out += d;
    out += "<p font=1>";
    for (char c : decoded) {
        if (c == '\n') out += "<br>";
        else if (c == '\x1A') out += "<p font=1>";
        else out += c;
    }
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

int LeanStoreNameToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    unsigned char r[408] = {};
    r[0] = static_cast<unsigned char>(lean::Int(lean::At(f, 0)));
    // Writes bytes 8 to 407; the bytes between the small values and the text stay zero.
    lean::Wide(r + 8, 200, LeanBreaks(lean::At(f, 1)));
    r[4] = static_cast<unsigned char>(lean::Int(lean::At(f, 2)));
    r[5] = static_cast<unsigned char>(lean::Int(lean::At(f, 3)));
    return lean::FinishBin(r, 408, bin, binLen);
}

int LeanStoreNameToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 408) return -1;
    unsigned char r[408];
    std::memcpy(r, bin, 408);
    std::string out;
    lean::AppendInt(out, r[0]);
    out += d;
    // Appends to the line directly and replaces only the line feeds of this text.
    LeanAppendBreaks(out, r + 8, 200);
    out += d;
    lean::AppendInt(out, r[4]);
    out += d;
    lean::AppendInt(out, r[5]);
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

int LeanHeadFootToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    unsigned char r[406] = {};
    r[0] = static_cast<unsigned char>(lean::Int(lean::At(f, 0)));
    r[403] = static_cast<unsigned char>(lean::Int(lean::At(f, 1)));
    r[402] = static_cast<unsigned char>(lean::Int(lean::At(f, 2)));
    // The 400 bytes from offset 2 end right before bytes 402 and 403, so the text cannot overwrite
    // the two values stored above.
    lean::Wide(r + 2, 200, LeanBreaks(lean::At(f, 3)));
    return lean::FinishBin(r, 406, bin, binLen);
}

int LeanHeadFootToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 406) return -1;
    unsigned char r[406];
    std::memcpy(r, bin, 406);
    std::string out;
    lean::AppendInt(out, r[0]);
    out += d;
    // Both branches are single characters, so this appends one character and not a number.
    out += r[403] == 11 ? '1' : '0';
    out += d;
    lean::AppendInt(out, r[402]);
    out += d;
    LeanAppendBreaks(out, r + 2, 200);
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

int LeanKeyboardToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    const auto split = static_cast<unsigned char>(lean::Int(lean::At(f, 1)));
    const auto special = static_cast<unsigned char>(lean::Int(lean::At(f, 2)));
    const bool hasSpecial = lean::Int(lean::At(f, 3)) != 0;
    unsigned char r[265] = {};
    r[0] = 5;
    r[1] = static_cast<unsigned char>(34 - split);
    r[2] = split;
    unsigned options = 1u << 2 | 1u << 3 | 1u << 5 | 1u << 8;
    for (size_t i = 0; i < 6; ++i)
        if (lean::Int(lean::At(f, 4 + i)) & 1) options |= 1u << kOptionBit[i];
    lean::Store(r + 38, 2, options);
    size_t entries = 0;
    // Takes the place of the plain version's list of keys: each code goes straight into the
    // record. Codes after the 112th are dropped, and entries counts only the stored ones.
    const auto append = [&](unsigned code) {
        if (entries < 112) lean::Store(r + 40 + 2 * entries++, 2, code);
    };
    unsigned ascending = 0x601;
    unsigned descending = 0x800;
    // Must produce the codes in the same order as KeyboardToBin, since entry i is found by its
    // position alone.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 24; ++i) append(ascending++);
        int key = 25;
        if (hasSpecial) {
            append(0x400 + special);
            ++key;
            ++ascending;
        }
        for (; key <= 29 - split; ++key) append(ascending++);
        descending += split;
        for (unsigned i = 0; i + 1 < split; ++i) append(descending - i);
        descending = descending - split + 1;
    }
    return lean::FinishBin(r, 265, bin, binLen);
}

int LeanKeyboardToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    if (binLen < 265) return -1;
    unsigned char r[265];
    std::memcpy(r, bin, 265);
    const auto entry = static_cast<int64_t>(lean::Load(r + 40 + 2 * 24, 2));
    // Same test as in KeyboardToText: below 0x600 the 25th entry is a special key and its low part
    // is printed.
    const bool hasSpecial = entry < 1536;
    std::string out;
    lean::AppendInt(out, r[0]);
    out += d;
    lean::AppendInt(out, r[2]);
    out += d;
    lean::AppendInt(out, hasSpecial ? entry - 0x400 : 0);
    out += d;
    out += hasSpecial ? '1' : '0';
    const auto options = static_cast<unsigned>(lean::Load(r + 38, 2));
    for (int bit : kOptionBit) {
        out += d;
        out += (options >> bit & 1) ? '1' : '0';
    }
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

// The two directions of one type. These functions know their record size themselves, unlike the
// layout interpreters, which are given it.
struct Custom {
    ToBinFn toBin;
    ToTextFn toText;
};

// The names must match those in Customs and those of the master types; a name that matches no type
// is not reported, its converters just do not get registered.
const std::map<std::string, Custom>& LeanCustoms()
{
    static const std::map<std::string, Custom> customs = {
        {"Barcode", {LeanBarcodeToBin, LeanBarcodeToText}},
        {"LabelFormat", {LeanLabelFormatToBin, LeanLabelFormatToText}},
        {"ExtraText", {LeanExtraTextToBin, LeanExtraTextToText}},
        {"StoreName", {LeanStoreNameToBin, LeanStoreNameToText}},
        {"HeadFoot", {LeanHeadFootToBin, LeanHeadFootToText}},
        {"KeyboardConfig", {LeanKeyboardToBin, LeanKeyboardToText}},
    };
    return customs;
}

const std::map<std::string, Custom>& Customs()
{
    static const std::map<std::string, Custom> customs = {
        {"Barcode", {BarcodeToBin, BarcodeToText}},       {"LabelFormat", {LabelFormatToBin, LabelFormatToText}},
        {"ExtraText", {ExtraTextToBin, ExtraTextToText}}, {"StoreName", {StoreNameToBin, StoreNameToText}},
        {"HeadFoot", {HeadFootToBin, HeadFootToText}},    {"KeyboardConfig", {KeyboardToBin, KeyboardToText}},
    };
    return customs;
}

// A type's baseline: table-driven when layout is set, else its own pair.
struct Baseline {
    // Points into the map of Layouts and is not owned. Null means that custom is used, so custom
    // must then be filled.
    const Layout* layout = nullptr;
    Custom custom{};
    // Has an effect only with a layout; for the other types the choice is made by which pair is
    // put into custom.
    bool lean = false;  // the lean interpretation of the layout

    // size goes only to the layout interpreters; a custom pair works with its own constant, which
    // has to agree with the type's.
    int ToBin(size_t size, const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
              const char* delimiter) const
    {
        if (layout == nullptr) return custom.toBin(text, textLen, bin, binLen, delimiter);
        return lean ? LeanStrToBin(*layout, size, text, textLen, bin, binLen, delimiter)
                    : BaselineStrToBin(*layout, size, text, textLen, bin, binLen, delimiter);
    }
    int ToText(size_t size, const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
               const char* delimiter) const
    {
        if (layout == nullptr) return custom.toText(bin, binLen, text, textLen, delimiter);
        return lean ? LeanBinToStr(*layout, size, bin, binLen, text, textLen, delimiter)
                    : BaselineBinToStr(*layout, size, bin, binLen, text, textLen, delimiter);
    }
};

// The baseline's record and text for the type's typical line equal the
// library's.
bool SameResults(const MasterType& t, const Baseline& baseline)
{
    // The baselines convert from and to UTF-8, so the library has to be set to the same code page
    // before the two can be compared.
    scalelink::platform::SelectCodePage("UTF-8");
    const std::string line = t.line;
    const auto n = static_cast<uint32_t>(line.size());
    std::vector<unsigned char> a(t.size), b(t.size);
    if (t.toBin(line.data(), n, a.data(), static_cast<uint32_t>(t.size), ",") != static_cast<int>(t.size)) return false;
    // The return value is compared as well as the bytes; a conversion that gives up with -1 ends
    // the check here.
    if (baseline.ToBin(t.size, line.data(), n, b.data(), static_cast<uint32_t>(t.size), ",") !=
        static_cast<int>(t.size))
        return false;
    // Covers the whole record, gaps and padding included.
    if (a != b) return false;
    char ta[2048], tb[2048];
    const int la = t.toText(a.data(), static_cast<uint32_t>(t.size), ta, sizeof ta, ",", 0);
    // Both sides print the library's record, which at this point equals the baseline's.
    const int lb = baseline.ToText(t.size, a.data(), static_cast<uint32_t>(t.size), tb, sizeof tb, ",");
    // The length is tested before the bytes, so an error on both sides does not count as agreement
    // and memcmp gets a positive length.
    return la > 0 && la == lb && std::memcmp(ta, tb, static_cast<size_t>(la)) == 0;
}

// ---- Benchmarks -------------------------------------------------------------

void Finish(benchmark::State& state, const scalelink::test::AllocationScope& scope)
{
    // One conversion is one item, so the rate shown is conversions per second.
    state.SetItemsProcessed(state.iterations());
    // kAvgIterations divides the total by the number of iterations, which makes it the allocations
    // of a single call.
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(scope.Count()), benchmark::Counter::kAvgIterations);
}

void TextToRecord(benchmark::State& state, const MasterType* t)
{
    scalelink::platform::SelectCodePage("UTF-8");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    // Created after the line and the record buffer exist, so that the count is about the
    // conversions and not this setup.
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()),
                         ",");
        // Keeps the compiler from dropping a call whose result is otherwise unused; ClobberMemory
        // does the same for the bytes written to the buffer.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

void RecordToText(benchmark::State& state, const MasterType* t)
{
    scalelink::platform::SelectCodePage("UTF-8");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    // The record to print is made once before the timing, from the type's typical line.
    t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()), ",");
    std::vector<char> text(1024);
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = t->toText(bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                          static_cast<uint32_t>(text.size()), ",", 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

void TextToRecordBaseline(benchmark::State& state, const MasterType* t, const Baseline* baseline)
{
    // Runs before the timed loop, so its cost is not measured. It also selects the code page,
    // which is why this function does not do so itself.
    if (!SameResults(*t, *baseline)) return state.SkipWithError("converter and baseline disagree");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    scalelink::test::AllocationScope scope;
    // Serves the plain and the lean baseline alike; the Baseline object passed in decides which
    // code runs.
    for (auto _ : state) {
        int n = baseline->ToBin(t->size, line.data(), static_cast<uint32_t>(line.size()), bin.data(),
                                 static_cast<uint32_t>(bin.size()), ",");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

void RecordToTextBaseline(benchmark::State& state, const MasterType* t, const Baseline* baseline)
{
    if (!SameResults(*t, *baseline)) return state.SkipWithError("converter and baseline disagree");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    // The record comes from the library's converter, so the baseline prints the same bytes as
    // RecordToText does.
    t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()), ",");
    std::vector<char> text(1024);
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = baseline->ToText(t->size, bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                                 static_cast<uint32_t>(text.size()), ",");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

// Runs while the program's static objects are set up, before main, so the benchmarks are known
// when the library starts them. The constant exists only for this effect.
const bool g_registered = [] {
    // Static because the benchmarks keep pointers to the entries and run long after this function
    // has returned. A std::map does not move its entries when others are added.
    static std::map<std::string, Baseline> baselines;
    static std::map<std::string, Baseline> leanBaselines;
    for (const auto& [name, layout] : Layouts()) {
        // The key and the layout are references into the static map of Layouts, so taking the
        // address is valid beyond this loop.
        baselines[name].layout = &layout;
        leanBaselines[name] = Baseline{&layout, {}, true};
    }
    // Leaves layout null for these names, which makes Baseline call the pair. A name in both
    // tables would keep using its layout.
    for (const auto& [name, custom] : Customs()) baselines[name].custom = custom;
    for (const auto& [name, custom] : LeanCustoms()) leanBaselines[name].custom = custom;
    for (const MasterType& t : MasterTypes()) {
        const std::string name = t.name;
        // The address of t is kept until the benchmark runs, so MasterTypes must hand out a
        // container that lasts.
        benchmark::RegisterBenchmark(("StrToBin/" + name).c_str(), TextToRecord, &t);
        benchmark::RegisterBenchmark(("BinToStr/" + name).c_str(), RecordToText, &t);
        // find is used because the index operator would add an empty baseline, with null
        // functions, for a type that has none; such a type gets only the two library benchmarks.
        const auto baseline = baselines.find(name);
        if (baseline != baselines.end()) {
            benchmark::RegisterBenchmark(("StrToBin_Baseline/" + name).c_str(), TextToRecordBaseline, &t,
                                         &baseline->second);
            benchmark::RegisterBenchmark(("BinToStr_Baseline/" + name).c_str(), RecordToTextBaseline, &t,
                                         &baseline->second);
        }
        const auto leanBaseline = leanBaselines.find(name);
        if (leanBaseline != leanBaselines.end()) {
            // The same benchmark functions as above under another name, with the lean entry.
            benchmark::RegisterBenchmark(("StrToBin_Lean/" + name).c_str(), TextToRecordBaseline, &t,
                                         &leanBaseline->second);
            benchmark::RegisterBenchmark(("BinToStr_Lean/" + name).c_str(), RecordToTextBaseline, &t,
                                         &leanBaseline->second);
        }
    }
    return true;
}();

}  // namespace
