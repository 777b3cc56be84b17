// The one fill routine (text line to record) and the one print routine
// (record to text line) of every record layout, in the converter contract's
// frame (records/converter.h).
#pragma once

#include "records/converter.h"
#include "records/field_layout.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace scalelink::records {

// The largest record any StrToBin builds (the memory block).
inline constexpr size_t kMaxRecordSize = 516;

// StrToBin of layout: splits the working copy of the text at the delimiter and
// fills a zeroed record of layout.size[0] bytes field by field.
int TextToRecord(const RecordLayout& layout, const char* text, uint32_t textLen, unsigned char* bin,
                 uint32_t binLen, const char* delimiter);

// BinToStr of a master-data layout: prints a copy of the record's bytes.
int RecordToText(const RecordLayout& layout, const unsigned char* bin, uint32_t binLen, char* text,
                 uint32_t textLen, const char* delimiter);

// BinToStr of a report reply: reads the reply at the size of its layout
// (byte 0 chooses layout A or B; binLen is not consulted) and prints its
// lines, each headed by prefix.
int ReplyToText(const RecordLayout& layout, const unsigned char* bin, std::string_view prefix, char* text,
                uint32_t textLen, const char* delimiter);

// Prints fields (ascending in textOut) of one line from column on: the
// delimiters before each field, then the field. Returns false when a field
// ended the line early.
bool PrintFields(std::span<const FieldInfo> fields, const catalogue::PrintInput& in, TextOut& out, int& column);

}  // namespace scalelink::records
