// The shape in which the record catalogue describes the fields of a record
// type: the input checks and the output formats take lists of it. Once the
// catalogue is part of the library (scalelink::catalogue::FieldInfo, with the
// same members), these become aliases of its types.
#pragma once

#include <cstdint>
#include <string_view>

namespace scalelink::tool {

enum class FieldKind { Integer, Decimal, Text, Flag, Code, Date, Time, Other };

struct FieldInfo {
    std::string_view name;  // short, stable, lower case: "plu_number"
    FieldKind kind;
    int textIn;      // position in the text line a record is read from; -1: none
    int textOut;     // position in the text line a record is printed as; -1: none
    int64_t min, max;  // accepted range as written (Decimal: in units of 10^-decimals)
    int decimals;    // Decimal: digits after the point
    int maxChars;    // Text: characters the record holds
};

}  // namespace scalelink::tool
