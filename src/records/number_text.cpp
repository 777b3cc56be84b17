#include "records/number_text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace scalelink {
namespace {

inline bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t SaturateToInt32(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // truncates toward zero
}

// The decimals that the fast path of DecimalValue does not take (an
// exponent, or more than 19 digits): through from_chars, out of line.
[[gnu::noinline]] double SlowDecimal(const char* first, const char* last, bool negative)
{
    double value = 0.0;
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

// ParseDecimal, inline in this file's callers: in the 32-bit build a double
// returned from a call comes back through the x87 stack.
inline double DecimalValue(std::string_view text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const first = p;
    // One pass gathers the digits as an integer m (exact up to 19 digits) and
    // counts those after the point.
    // The first nine digits gather in 32 bits (a 64-bit multiply is several
    // instructions in the 32-bit build), the rest in 64.
    uint32_t m32 = 0;
    uint64_t m = 0;
    int gathered = 0;
    const auto gather = [&](char c) {
        const unsigned d = static_cast<unsigned>(c - '0');
        if (gathered < 9) {
            m32 = m32 * 10 + d;
        } else {
            if (gathered == 9) m = m32;
            m = m * 10 + d;
        }
        ++gathered;
    };
    int digits = 0;
    int fraction = 0;
    for (; p < end && IsDigit(*p); ++p, ++digits) gather(*p);
    if (p < end && *p == '.') {
        const char* q = p + 1;
        for (; q < end && IsDigit(*q); ++q, ++fraction) gather(*q);
        if (digits + fraction > 0) p = q;
    }
    if (gathered <= 9) m = m32;
    if (digits + fraction == 0) return 0.0;
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && IsDigit(*q)) {
            while (q < end && IsDigit(*q)) ++q;
            p = q;
            exponent = true;
        }
    }
    if (!exponent && digits + fraction <= 19 && m <= (uint64_t{1} << 53)) {
        // m and 10^fraction are exact doubles, so the one division rounds as
        // from_chars does. A 32-bit m converts with one instruction in the
        // 32-bit build too.
        static constexpr double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                              1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        const double whole = m <= INT32_MAX ? static_cast<double>(static_cast<int32_t>(m)) : static_cast<double>(m);
        const double value = whole / kExact10[fraction];
        return negative ? -value : value;
    }
    return SlowDecimal(first, p, negative);
}

}  // namespace

double ParseDecimal(std::string_view text) { return DecimalValue(text); }

int32_t ParseHundredths(std::string_view text)
{
    const double x = DecimalValue(text);
    const double thousandths = x * 1000.0;
    return SaturateToInt32((x < 0 ? thousandths - 1.0 : thousandths + 1.0) / 10.0);
}

int32_t ParseScaled(std::string_view text, double factor)
{
    return SaturateToInt32(DecimalValue(text) * factor);
}

// Values of 32 bits (nearly all) are formatted with 32-bit arithmetic: a
// 64-bit division is a library call in the 32-bit build.
size_t FormatUnsigned(char* out, uint64_t value)
{
    auto result = value <= UINT32_MAX ? std::to_chars(out, out + kNumberTextMax, static_cast<uint32_t>(value))
                                      : std::to_chars(out, out + kNumberTextMax, value);
    return static_cast<size_t>(result.ptr - out);
}

size_t FormatSigned(char* out, int64_t value)
{
    auto result = value >= INT32_MIN && value <= INT32_MAX
                      ? std::to_chars(out, out + kNumberTextMax, static_cast<int32_t>(value))
                      : std::to_chars(out, out + kNumberTextMax, value);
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
    const uint64_t unit = kPow10[places];
    uint64_t whole, fraction;
    if (numerator <= UINT32_MAX) {
        // The usual case, in 32-bit arithmetic (see FormatUnsigned).
        const uint32_t n32 = static_cast<uint32_t>(numerator);
        uint32_t scaled = n32 / divisor;
        if ((n32 % divisor) * uint64_t{2} >= divisor) ++scaled;  // half away from zero
        whole = scaled / static_cast<uint32_t>(unit);
        fraction = scaled % static_cast<uint32_t>(unit);
    } else {
        uint64_t scaled = numerator / divisor;
        const uint64_t remainder = numerator % divisor;
        if (remainder * 2 >= divisor) ++scaled;  // half away from zero
        whole = scaled / unit;
        fraction = scaled % unit;
    }

    char* p = out;
    if (negative) *p++ = '-';
    p = whole <= UINT32_MAX ? std::to_chars(p, out + kNumberTextMax, static_cast<uint32_t>(whole)).ptr
                            : std::to_chars(p, out + kNumberTextMax, whole).ptr;
    if (places > 0) {
        *p++ = '.';
        uint32_t digits = static_cast<uint32_t>(fraction);  // below 10^9
        for (int d = places - 1; d >= 0; --d) {
            p[d] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        p += places;
    }
    return static_cast<size_t>(p - out);
}

}  // namespace scalelink
