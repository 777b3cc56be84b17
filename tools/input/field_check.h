// Checks of the fields of a record line against the catalogue: what the
// record can hold and reads back as written. A line that fails would be
// stored as something else (a saturated number, 0 for a word, a cut text).
#pragma once

#include "protocol/catalogue.h"

#include <string>
#include <string_view>

namespace scalelink::tool {

// True when text is valid UTF-8.
bool ValidUtf8(std::string_view text);

// Checks every field of a line of type in the push form: its count, and each
// value by its kind and range (integers, decimal places, text length in the
// record's UTF-16 units, flags, codes and names). False with why set
// ("field unit_price: 99999999.99 is above 21474836.47").
bool CheckFields(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                 std::string& why);

}  // namespace scalelink::tool
