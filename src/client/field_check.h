// Checks of the fields of a record line against the catalogue: what the
// record can hold and reads back as written. A line that fails would be
// stored as something else (a saturated number, 0 for a word, a cut text).
#pragma once

#include "protocol/catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::client {

// True when text is valid UTF-8.
bool ValidUtf8(std::string_view text);

// The fields a line of the type must reach, by name, in field order: what
// makes a record of the type mean anything (a PLU's price and name). A line
// that ends before one of them is not a record of the type (a Preset Key line
// pushed as PLUs). Empty for a type without such fields.
std::vector<std::string_view> RequiredFields(const catalogue::TypeInfo& type);

// Checks every field of a line of type in the push form: its count, the
// required fields present ("field name1: missing (column 14 of a PLU line)"), and each
// value by its kind and range (integers, decimal places, text length in the
// record's UTF-16 units, flags, codes and names). False with why set
// ("field unit_price: 99999999.99 is above 21474836.47").
bool CheckFields(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                 std::string& why);

// The largest key of a type (by its key width); 0 for a type without a key.
uint32_t LargestKey(const catalogue::TypeInfo& type);

// True when the line starts with a key that the type can hold, so that a
// heading line or a key past the key width is not sent as some other key;
// otherwise why says what is wrong ("the key \"PLU No\" is not a PLU key
// (0 to 4294967295)").
bool CheckKey(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
              std::string& why);

// True when no field of the line holds a zero byte, which a converter would
// read as the end of the line; otherwise why names the field.
bool CheckNoZeroByte(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                     std::string& why);

// CheckKey, CheckNoZeroByte and, unless lenient, CheckFields: what every front end checks of
// a line before anything of it is sent.
bool CheckLine(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter, bool lenient,
               std::string& why);

}  // namespace scalelink::client
