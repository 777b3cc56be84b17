#include "records/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace scalelink {
namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipSpace(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    return i;
}

int32_t SaturateToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // truncates toward zero
}

}  // namespace

int32_t ParseInteger(std::string_view text)
{
    size_t i = SkipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude with a cap just past the 32-bit range.
    int64_t magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (negative) {
        return magnitude >= 2147483648LL ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-magnitude);
    }
    return magnitude > 2147483647LL ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

double ParseDecimal(std::string_view text)
{
    size_t start = SkipSpace(text);
    size_t i = start;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t numberStart = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        size_t j = i + 1;
        size_t fraction = 0;
        while (j < text.size() && IsDigit(text[j])) ++j, ++fraction;
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    double value = 0.0;
    const char* first = text.data() + numberStart;
    const char* last = text.data() + i;
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: keep the direction of the value.
        value = std::numeric_limits<double>::infinity();
        if (std::memchr(first, 'e', last - first) || std::memchr(first, 'E', last - first)) {
            const char* e = first;
            while (e < last && *e != 'e' && *e != 'E') ++e;
            if (e + 1 < last && e[1] == '-') value = 0.0;
        }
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

int32_t ParseScaled(std::string_view text, double factor)
{
    return SaturateToInt32(ParseDecimal(text) * factor);
}

size_t FormatUnsigned(char* out, uint64_t value)
{
    auto result = std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<size_t>(result.ptr - out);
}

size_t FormatSigned(char* out, int64_t value)
{
    auto result = std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<size_t>(result.ptr - out);
}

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
    const uint64_t remainder = numerator % divisor;
    if (remainder * 2 >= divisor) ++scaled;  // half away from zero

    const uint64_t unit = kPow10[places];
    const uint64_t whole = static_cast<uint64_t>(scaled / unit);
    const uint64_t fraction = static_cast<uint64_t>(scaled % unit);

    char* p = out;
    if (negative) *p++ = '-';
    p += FormatUnsigned(p, whole);
    if (places > 0) {
        *p++ = '.';
        for (int d = places - 1; d >= 0; --d) p[d] = static_cast<char>('0' + (fraction / kPow10[places - 1 - d]) % 10);
        p += places;
    }
    return static_cast<size_t>(p - out);
}

}  // namespace scalelink
