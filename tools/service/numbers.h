// Whole numbers in the service's parameters and files: decimal digits only
// (no sign, no blanks), within a range.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace scalelink::tool {

inline bool ParseWhole(std::string_view text, int64_t min, int64_t max, int64_t& out)
{
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    int64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    if (n < min || n > max) return false;
    out = n;
    return true;
}

}  // namespace scalelink::tool
