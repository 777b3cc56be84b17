// The hooks of the master-data layouts: the extra text's segments and the
// keyboard config's key table.
#include "records/master_layouts.h"

#include "records/converter.h"

#include <algorithm>

namespace scalelink::records {
namespace {

// The extra text holds four segments separated by 0x1A. In the text form each
// segment follows "<p font=N>"; the font number is not stored, and printing
// always writes "<p font=1>".
constexpr std::string_view kSegmentMarker = "<p font=";
constexpr std::string_view kSegmentPrinted = "<p font=1>";
constexpr char kSegmentSeparator = '\x1A';
constexpr int kSegments = 4;

// Keyboard key codes: ordinary keys count up from 0x601, the special key is
// 0x400 plus its number (master_layouts.h), descending keys count down from
// 0x800 plus an offset.
constexpr uint32_t kFirstAscendingCode = 0x601;
constexpr uint32_t kDescendingBase = 0x800;
constexpr size_t kRowLengthOffset = 1;  // 34 less the split value
constexpr size_t kKeyTableOffset = 40;
constexpr size_t kKeyTableEntries = 112;
constexpr int kRowKeys = 24;

}  // namespace

// The markup is searched in the whole line, not only in the field: segments
// 1 to 4 are joined with three separators, pieces beyond the fourth ignored.
void FillSegments(const FieldInfo& field, const catalogue::FillInput& in, unsigned char* record)
{
    const CTokenList pieces(in.line, kSegmentMarker);
    ScratchText joined(in.line.size() + kSegments);
    size_t n = 0;
    for (int i = 1; i <= kSegments; ++i) {
        std::string_view piece = pieces.Field(i);
        if (const auto close = std::find(piece.begin(), piece.end(), '>'); close != piece.end())
            piece.remove_prefix(static_cast<size_t>(close - piece.begin()) + 1);
        std::copy(piece.begin(), piece.end(), joined.Data() + n);
        n += piece.size();
        if (i < kSegments) joined.Data()[n++] = kSegmentSeparator;
    }
    AnsiToWideWithBreaks(record + field.offset, static_cast<size_t>(field.maxChars),
                         std::string_view(joined.Data(), n));
}

void PrintSegments(const FieldInfo& field, const catalogue::PrintInput& in, TextOut& out)
{
    const size_t units = static_cast<size_t>(field.maxChars);
    out.Put(kSegmentPrinted);
    out.PutWideWithMarks<kSegmentSeparator>(in.record + field.offset, units, 2 * units, kSegmentPrinted);
}

// Two passes of: 24 ascending codes; the special key in the place of the
// next one, if any; ascending codes up to key 29 - split; then split - 1
// descending codes. Entries past the 112th are dropped.
void FillKeyTable(const FieldInfo& field, const catalogue::FillInput& in, unsigned char* record)
{
    const uint32_t split = static_cast<unsigned char>(ParseInteger(in.fields.Field(field.textIn)));
    const uint32_t special = static_cast<unsigned char>(ParseInteger(in.fields.Field(field.textIn + 1)));
    const bool hasSpecial = ParseInteger(in.fields.Field(field.textIn + 2)) != 0;
    record[field.offset] = static_cast<unsigned char>(split);
    record[kRowLengthOffset] = static_cast<unsigned char>(34 - split);

    size_t entries = 0;
    const auto append = [&](uint32_t code) {
        if (entries < kKeyTableEntries) StoreU16(record + kKeyTableOffset + 2 * entries++, code);
    };
    uint32_t ascending = kFirstAscendingCode;
    uint32_t descending = kDescendingBase;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kRowKeys; ++i) append(ascending++);
        int key = kRowKeys + 1;
        if (hasSpecial) {
            append(kSpecialKeyBase + special);
            ++key;
            ++ascending;  // the special key takes the place of one ordinary code
        }
        for (; key <= 29 - static_cast<int>(split); ++key) append(ascending++);
        descending += split;
        for (uint32_t i = 0; i + 1 < split; ++i) append(descending - i);
        descending = descending - split + 1;
    }
}

}  // namespace scalelink::records
