// Text forms of the numbers inside records.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scalelink {

// Passes leading white space and an optional sign; true for "-".
inline bool SkipSpaceAndSign(const char*& p, const char* end)
{
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    if (p < end && (*p == '+' || *p == '-')) return *p++ == '-';
    return false;
}

// Leading white space, an optional sign, decimal digits up to the first other
// character; no digits give 0; values beyond the signed 32-bit range saturate.
// Inline: most fields of every record are read with it.
inline int32_t ParseInteger(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = SkipSpaceAndSign(p, end);
    // The magnitude stops growing just past the 32-bit range.
    uint64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (magnitude <= 2147483648ULL) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
    if (negative) return magnitude >= 2147483648ULL ? INT32_MIN : -static_cast<int32_t>(magnitude);
    return magnitude > 2147483647ULL ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// Leading white space, optional sign, digits, optional "." and digits,
// optional exponent; stops at the first character that does not fit; nothing
// parsable gives 0. The decimal point is always ".", whatever the locale.
double ParseDecimal(std::string_view text);

// Hundredths: truncate((x * 1000 + 1) / 10) for x >= 0 and
// truncate((x * 1000 - 1) / 10) for x < 0, so that a stray binary error never
// loses a hundredth in either direction. Saturates at the signed 32-bit range.
int32_t ParseHundredths(std::string_view text);

// truncate(x * factor), saturating at the signed 32-bit range.
int32_t ParseScaled(std::string_view text, double factor);

// Room that any of the formatters below needs.
constexpr size_t kNumberTextMax = 32;

// Plain decimal; return the number of bytes written to out (no terminator).
inline size_t FormatUnsigned(char* out, uint64_t value)
{
    return static_cast<size_t>(std::to_chars(out, out + kNumberTextMax, value).ptr - out);
}
inline size_t FormatSigned(char* out, int64_t value)
{
    return static_cast<size_t>(std::to_chars(out, out + kNumberTextMax, value).ptr - out);
}

// The exact decimal value of value / divisor, rounded half away from zero to
// places digits after ".", with "-" for negative values and at least one digit
// before the point (as printf prints a negative value that rounds to zero).
// Requires |value| < 2^33 (any 32-bit signed or unsigned value), a positive
// divisor and places from 0 to 9.
size_t FormatScaled(char* out, int64_t value, uint32_t divisor, int places);

}  // namespace scalelink
