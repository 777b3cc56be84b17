// The one fill routine (text line to record) and the one print routine
// (record to text line) of every record layout, in the converter contract's
// frame (records/converter.h).
//
// Both walk the layout's table of fields in a plain loop (record_text.cpp).
// The converters TextToRecordOf<kPlu>, RecordToTextOf<L>, ReplyToTextOf<L>
// only hand their layout to them: they exist as templates because the record
// type table and the exports need one function pointer per layout with the
// converter signature.
#pragma once

#include "records/converter.h"
#include "records/field_layout.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace scalelink::records {

// The largest record any StrToBin builds (the memory block), and the largest
// report reply any BinToStr reads (the check-out's, report_layouts.h): the
// converters' local copies are of these sizes.
inline constexpr size_t kMaxRecordSize = 516;
inline constexpr size_t kMaxReplySize = 1420;

// StrToBin of layout: splits the working copy of the text at the delimiter
// and fills a zeroed record of layout.size[0] bytes field by field.
int TextToRecord(const RecordLayout& layout, const char* text, uint32_t textLen, unsigned char* bin,
                 uint32_t binLen, const char* delimiter);

// BinToStr of a master-data layout: prints a copy of the record's bytes.
int RecordToText(const RecordLayout& layout, const unsigned char* bin, uint32_t binLen, char* text,
                 uint32_t textLen, const char* delimiter);

// BinToStr of a report reply: reads the reply at the size of its layout
// (byte 0 chooses layout A or B; binLen is not consulted: the reply parser
// hands over a full-size copy) and prints its lines, each headed by the
// report prefix of the line handle given as flag.
int ReplyToText(const RecordLayout& layout, const unsigned char* bin, char* text, uint32_t textLen,
                const char* delimiter, int flag);

// An item record inside a reply: its fields, no line end.
void PrintItem(const RecordLayout& layout, const unsigned char* item, std::string_view delimiter, TextOut& out);

// ---- The converters of one layout, with the converter signature ----------------

template <const RecordLayout& L>
int SCALELINK_CALL TextToRecordOf(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen,
                                  const char* delimiter)
{
    static_assert(L.size[0] <= kMaxRecordSize);
    return TextToRecord(L, text, textLen, bin, binLen, delimiter);
}

// The flag is not read.
template <const RecordLayout& L>
int SCALELINK_CALL RecordToTextOf(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                  const char* delimiter, int /*flag*/)
{
    static_assert(L.size[0] <= kMaxRecordSize);
    return RecordToText(L, bin, binLen, text, textLen, delimiter);
}

template <const RecordLayout& L>
int SCALELINK_CALL ReplyToTextOf(const unsigned char* bin, uint32_t /*binLen*/, char* text, uint32_t textLen,
                                 const char* delimiter, int flag)
{
    static_assert(std::max(L.size[0], L.size[1]) <= kMaxReplySize);
    return ReplyToText(L, bin, text, textLen, delimiter, flag);
}

template <const RecordLayout& L>
void PrintItem(const unsigned char* item, std::string_view delimiter, TextOut& out)
{
    PrintItem(L, item, delimiter, out);
}

// BinToStr of the memory block: its 512 data bytes as they are (raw memory:
// no delimiter, no line end, no terminating zero byte).
int SCALELINK_CALL MemoryBlockToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                     const char* delimiter, int flag);

}  // namespace scalelink::records
