// Records as CSV rows (RFC 4180) and as JSON Lines objects, from their field
// names and values. pull and report print these for --format csv|json, with
// the names and kinds of the record catalogue's fields.
#pragma once

#include "input/field_info.h"

#include <span>
#include <string>
#include <string_view>

namespace scalelink::tool {

// One CSV row: the values joined by ","; a value holding a comma, a quote,
// a carriage return or a line feed is quoted, its quotes doubled, and so is
// the one value of a row that has one, when it is empty. The row ends in
// lineEnd.
std::string CsvRow(std::span<const std::string_view> values, std::string_view lineEnd = "\n");

// The header row: the field names.
std::string CsvHeader(std::span<const FieldInfo> fields, std::string_view lineEnd = "\n");

// One JSON object on one line ending in "\n", the field names as keys in
// field order. Integer, Decimal and Flag values that are numbers are JSON
// numbers; every other value is a string (bytes that are not UTF-8 become
// U+FFFD). A field without a value is null.
std::string JsonLine(std::span<const FieldInfo> fields, std::span<const std::string_view> values);

}  // namespace scalelink::tool
