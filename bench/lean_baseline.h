// The lean baseline of the converter benchmarks: the conversions written
// plainly but without waste, as one would write them with today's standard
// library. The line is split into string_views (one vector per call), numbers
// go through std::from_chars and std::to_chars, texts through iconv with a
// descriptor opened once per direction, the printed line is one std::string
// per call; nothing is allocated per field.
#pragma once

#include <iconv.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lean {

inline std::vector<std::string_view> Split(std::string_view text, std::string_view delimiter)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t p; (p = text.find(delimiter, start)) != std::string_view::npos; start = p + delimiter.size())
        fields.push_back(text.substr(start, p - start));
    fields.push_back(text.substr(start));
    return fields;
}

inline std::string_view At(const std::vector<std::string_view>& fields, size_t i)
{
    return i < fields.size() ? fields[i] : std::string_view();
}

// The text of at most textLen bytes, up to its zero byte.
inline std::string_view Line(const char* text, uint32_t textLen) { return {text, strnlen(text, textLen)}; }

// Leading blanks and a sign, then what std::from_chars takes: the library's
// reading of a number.
inline std::string_view Unsigned(std::string_view s, bool& negative)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    return s.substr(i);
}

inline int32_t Int(std::string_view s)
{
    bool negative;
    const std::string_view digits = Unsigned(s, negative);
    int64_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec == std::errc::result_out_of_range) return negative ? INT32_MIN : INT32_MAX;
    if (negative) v = -v;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

inline double Decimal(std::string_view s)
{
    bool negative;
    const std::string_view digits = Unsigned(s, negative);
    // Words ("inf", "nan") are not numbers here.
    if (digits.empty() || !((digits[0] >= '0' && digits[0] <= '9') || digits[0] == '.')) return 0.0;
    double v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return negative ? -v : v;
}

inline int32_t Hundredths(std::string_view s)
{
    const double x = Decimal(s);
    return static_cast<int32_t>(std::trunc((x * 1000 + (x < 0 ? -1 : 1)) / 10));
}

inline iconv_t ToWide()
{
    static iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    return cd;
}

inline iconv_t FromWide()
{
    static iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    return cd;
}

// Encodes s into a zero-filled field of units UTF-16 units.
inline void Wide(unsigned char* field, size_t units, std::string_view s)
{
    iconv(ToWide(), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(s.data());
    size_t inLeft = s.size();
    char* out = reinterpret_cast<char*>(field);
    size_t outLeft = units * 2;
    iconv(ToWide(), &in, &inLeft, &out, &outLeft);
}

// Appends the UTF-16 field, up to its first zero unit, decoded.
inline void AppendWide(std::string& out, const unsigned char* field, size_t units)
{
    size_t n = 0;
    while (n < units && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    const size_t at = out.size();
    out.resize(at + 3 * n);
    iconv(FromWide(), nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(field));
    size_t inLeft = 2 * n;
    char* o = out.data() + at;
    size_t outLeft = 3 * n;
    iconv(FromWide(), &in, &inLeft, &o, &outLeft);
    out.resize(out.size() - outLeft);
}

inline void AppendInt(std::string& out, int64_t v)
{
    char buf[24];
    out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

inline void AppendFixed(std::string& out, double v, int places)
{
    char buf[48];
    out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places).ptr - buf));
}

inline void Store(unsigned char* p, int width, uint64_t v)
{
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint64_t Load(const unsigned char* p, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline int64_t LoadSigned(const unsigned char* p, int width)
{
    const uint64_t sign = uint64_t{1} << (8 * width - 1);
    return static_cast<int64_t>((Load(p, width) ^ sign) - sign);
}

// The converter contract's endings.
inline int FinishBin(const unsigned char* record, size_t size, unsigned char* bin, uint32_t binLen)
{
    if (binLen < size) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, record, size);
    return static_cast<int>(size);
}

inline int FinishText(const std::string& line, char* text, uint32_t textLen)
{
    if (line.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

}  // namespace lean
