// Checks of record lines before they are sent: what push and load refuse
// with the file and line at fault, before anything reaches a scale: the key
// of each line and, unless lenient, every field by the type's fields in the
// catalogue (input/field_check.h).
#pragma once

#include "input/converter_table.h"
#include "input/record_rows.h"
#include "input/text_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// The largest key of a type (by its key width).
uint32_t LargestKey(const ConverterEntry& type);

// True when the line starts with a key that the type can hold, so that a
// heading line or a key past the key width is not sent as some other key;
// otherwise why says what is wrong ("the key \"PLU No\" is not a PLU key
// (0 to 4294967295)").
bool CheckRecordKey(const ConverterEntry& type, std::string_view line, const std::string& delimiter,
                    std::string& why);

// CheckRecordKey and, unless lenient, CheckFields.
bool CheckRecordLine(const ConverterEntry& type, std::string_view line, const std::string& delimiter, bool lenient,
                     std::string& why);

// Reads the whole file in its format and checks every record; records
// receives their number. False with error naming the file and line
// ("FILE:LINE: field NAME: ...").
// With keys, each record's key is added to it.
bool CheckRecordFile(const TextFile& file, const ConverterEntry& type, const InputFormat& format, bool lenient,
                     uint64_t& records, std::string& error, std::vector<uint32_t>* keys = nullptr);

// The key of a line that CheckRecordKey passed (0 for a type without a key).
uint32_t LineKey(const ConverterEntry& type, std::string_view line, const std::string& delimiter);

}  // namespace scalelink::tool
