#include "records/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace scalelink {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t SaturateToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // truncates toward zero
}

}  // namespace

double ParseDecimal(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = SkipSpaceAndSign(p, end);
    // The grammar's text: digits, "." digits, exponent. The digits gather as
    // an integer on the way.
    const char* const first = p;
    int64_t whole = 0;
    int digits = 0;
    int places = 0;
    for (; p < end && IsDigit(*p); ++p, ++digits)
        if (digits < 18) whole = whole * 10 + (*p - '0');
    if (p < end && *p == '.') {
        const char* q = p + 1;
        for (; q < end && IsDigit(*q); ++q, ++places)
            if (digits + places < 18) whole = whole * 10 + (*q - '0');
        if (digits + places > 0) p = q;
    }
    if (digits + places == 0) return 0.0;
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        if (e < end && (*e == '+' || *e == '-')) ++e;
        if (e < end && IsDigit(*e)) {
            while (e < end && IsDigit(*e)) ++e;
            p = e;
            exponent = true;
        }
    }
    if (!exponent && digits + places <= 15) {
        // Up to 15 digits are an exact double, and so is 10^places: their
        // quotient is the correctly rounded value, as from_chars gives it,
        // at a small part of its cost.
        static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double value = static_cast<double>(whole) / kPow10[places];
        return negative ? -value : value;
    }
    double value = 0.0;
    const auto result = std::from_chars(first, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: keep the direction of the value.
        const char* e = first;
        while (e < p && *e != 'e' && *e != 'E') ++e;
        value = exponent && e + 1 < p && e[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int32_t ParseHundredths(std::string_view text)
{
    const double x = ParseDecimal(text);
    const double thousandths = x * 1000.0;
    return SaturateToInt32((x < 0 ? thousandths - 1.0 : thousandths + 1.0) / 10.0);
}

int32_t ParseScaled(std::string_view text, double factor) { return SaturateToInt32(ParseDecimal(text) * factor); }

size_t FormatScaled(char* out, int64_t value, uint32_t divisor, int places)
{
    static constexpr uint64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};
    if (places < 0) places = 0;
    if (places > 9) places = 9;
    if (divisor == 0) divisor = 1;
    const bool negative = value < 0;
    // |value| is below 2^33 and places at most 9, so the product fits 64 bits.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t numerator = magnitude * kPow10[places];
    uint64_t scaled = numerator / divisor;
    if ((numerator % divisor) * 2 >= divisor) ++scaled;  // half away from zero
    const uint64_t whole = scaled / kPow10[places];
    uint64_t fraction = scaled % kPow10[places];

    char* p = out;
    if (negative) *p++ = '-';
    p = std::to_chars(p, out + kNumberTextMax, whole).ptr;
    if (places > 0) {
        *p++ = '.';
        for (int d = places - 1; d >= 0; --d) {
            p[d] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        p += places;
    }
    return static_cast<size_t>(p - out);
}

}  // namespace scalelink
