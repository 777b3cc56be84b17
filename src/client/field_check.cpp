#include "client/field_check.h"

#include "client/text_form.h"
#include "client/scaled_text.h"

#include <algorithm>
#include <vector>

namespace scalelink::client {
namespace {

using catalogue::FieldInfo;
using catalogue::FieldKind;
using catalogue::Fill;
using catalogue::Print;

// The value of a decimal text of at most places decimals, in units of
// 10^-decimals; false when the text is not one.
bool ParseDecimal(std::string_view text, int decimals, int places, int64_t& value, std::string& why)
{
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    if (whole.empty() || !digits(whole) || !digits(fraction) || (point != std::string_view::npos && fraction.empty())) {
        why = "not a number";
        return false;
    }
    if (static_cast<int>(fraction.size()) > places) {
        why = places == 0 ? "not a whole number" : "more than " + std::to_string(places) + " decimals";
        return false;
    }
    if (whole.size() > 15) {
        why = "out of range";
        return false;
    }
    value = 0;
    for (char c : whole) value = value * 10 + (c - '0');
    for (int i = 0; i < decimals; ++i)
        value = value * 10 + (static_cast<size_t>(i) < fraction.size() ? fraction[static_cast<size_t>(i)] - '0' : 0);
    if (negative) value = -value;
    return true;
}

// UTF-16 units of valid UTF-8 text.
size_t Utf16Units(std::string_view text)
{
    size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++units;  // a lead byte
        if (c >= 0xF0) ++units;           // a surrogate pair
    }
    return units;
}

size_t Count(std::string_view text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

constexpr std::string_view kBreak = "<br>";
constexpr std::string_view kSegment = "<p font=";

// A text read by a hook: the extra text's segments, each after "<p font=N>".
bool CheckSegments(const FieldInfo& f, std::string_view text, std::string& why)
{
    if (text.empty()) return true;
    if (!text.starts_with(kSegment)) {
        why = "text before the first \"<p font=N>\" is not stored";
        return false;
    }
    size_t units = 0, segments = 0;
    for (size_t at = 0; at != std::string_view::npos;) {
        const size_t close = text.find('>', at);
        const size_t next = text.find(kSegment, at + 1);
        const std::string_view segment =
            close == std::string_view::npos || close > next ? std::string_view() : text.substr(close + 1, next - close - 1);
        units += Utf16Units(segment) - 3 * Count(segment, kBreak);
        ++segments;
        at = next;
    }
    if (segments > 4) {
        why = "more than 4 segments";
        return false;
    }
    if (units + 3 > static_cast<size_t>(f.maxChars)) {
        why = "longer than " + std::to_string(f.maxChars - 3) + " characters in its segments";
        return false;
    }
    return true;
}

bool CheckText(const FieldInfo& f, std::string_view text, std::string& why)
{
    if (f.fill == Fill::Hook) return CheckSegments(f, text, why);
    if (f.fill == Fill::Bytes) {
        if (text.size() <= static_cast<size_t>(f.maxChars)) return true;
        why = "longer than " + std::to_string(f.maxChars) + " bytes";
        return false;
    }
    size_t units = Utf16Units(text);
    if (f.fill == Fill::TextBreaks) units -= 3 * Count(text, kBreak);
    if (units <= static_cast<size_t>(f.maxChars)) return true;
    why = "longer than " + std::to_string(f.maxChars) + " characters";
    return false;
}

bool CheckValue(const FieldInfo& f, std::string_view text, std::string& why)
{
    switch (f.kind) {
    case FieldKind::Text:
        return CheckText(f, text, why);
    case FieldKind::Code:
        if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            why = "not digits";
            return false;
        }
        if (text.size() <= static_cast<size_t>(f.maxChars)) return true;
        why = "more than " + std::to_string(f.maxChars) + " digits";
        return false;
    case FieldKind::Other: {
        if (text.empty() || f.names.empty()) return true;
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        for (std::string_view name : f.names)
            if (name.size() == text.size() &&
                std::equal(name.begin(), name.end(), text.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
                return true;
        why = "not one of the names";
        for (size_t i = 0; i < f.names.size(); ++i) why += std::string(i == 0 ? " \"" : ", \"") + std::string(f.names[i]) + "\"";
        return false;
    }
    case FieldKind::Date:
    case FieldKind::Time:
        return true;
    case FieldKind::Integer:
    case FieldKind::Flag:
    case FieldKind::Decimal:
        break;
    }
    // A decimal that prints fewer places than it holds takes only those.
    const int places = f.kind != FieldKind::Decimal ? 0
                       : f.textOut >= 0 && f.places < f.decimals ? f.places
                                                                 : f.decimals;
    int64_t value = 0;
    if (!text.empty() && !ParseDecimal(text, f.decimals, places, value, why)) return false;
    if (value < f.min || value > f.max) {
        why = (value < f.min ? "below " + Scaled(f.min, f.decimals) : "above " + Scaled(f.max, f.decimals));
        if (text.empty()) why = "empty, and 0 is " + why;
        return false;
    }
    if (f.print == Print::Equals && value != 0 && value != f.value) {
        why = "neither 0 nor " + std::to_string(f.value);
        return false;
    }
    if (f.fill == Fill::Mapped && f.toText[f.toRecord[value]] != value) {
        why = "a code the scale does not give back";
        return false;
    }
    return true;
}

// The required fields of each master type, by type code.
struct Required {
    int code;
    std::vector<std::string_view> fields;
};
const std::vector<Required>& RequiredTable()
{
    static const std::vector<Required> table = {
        {207, {"unit_price", "name1"}},
        {209, {"text"}},
        {220, {"text"}},
        {216, {"key_value"}},
        {219, {"date_text"}},
        {214, {"barcode_type", "barcode_text"}},
        {215, {"tare_value"}},
        {210, {"group_name"}},
        {208, {"format_byte1", "format_word", "format_byte2", "format_byte3", "format_byte4", "format_byte5",
               "format_byte6", "format_byte7", "format_byte8", "format_byte9"}},
        {204, {"vendor_name"}},
        {218, {"tax_rate"}},
        {221, {"text1", "discount_amount"}},
        {212, {"store_name"}},
        {211, {"text"}},
        {224, {"offer_price"}},
    };
    return table;
}

bool IsRequired(const catalogue::TypeInfo& type, std::string_view field)
{
    for (const Required& r : RequiredTable())
        if (r.code == type.code) return std::find(r.fields.begin(), r.fields.end(), field) != r.fields.end();
    return false;
}

}  // namespace

std::vector<std::string_view> RequiredFields(const catalogue::TypeInfo& type)
{
    std::vector<std::string_view> out;
    for (const FieldInfo& f : type.fields)
        if (f.textIn >= 0 && IsRequired(type, f.name)) out.push_back(f.name);
    return out;
}

bool ValidUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t length = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) length = 2, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, min = 0x10000;
        else return false;
        if (i + length > n) return false;
        uint32_t code = c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool CheckFields(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                 std::string& why)
{
    if (!ValidUtf8(line)) {
        why = "bytes that are not UTF-8";
        return false;
    }
    const std::vector<std::string_view> values = SplitFields(type, line, delimiter, true);
    const int columns = PushColumns(type);
    if (static_cast<int>(values.size()) > columns) {
        why = std::to_string(values.size()) + " fields, but a " + std::string(type.name) + " line has at most " +
              std::to_string(columns);
        return false;
    }
    for (const FieldInfo& f : type.fields) {
        if (f.textIn < 0 || f.fill == Fill::Constant) continue;
        if (static_cast<size_t>(f.textIn) >= values.size() && IsRequired(type, f.name)) {
            why = "field " + std::string(f.name) + ": missing (column " + std::to_string(f.textIn + 1) + " of a " +
                  std::string(type.name) + " line)";
            return false;
        }
        const std::string_view value =
            static_cast<size_t>(f.textIn) < values.size() ? values[static_cast<size_t>(f.textIn)] : std::string_view();
        std::string bad;
        if (CheckValue(f, value, bad)) continue;
        const std::string shown = value.size() > 40 ? std::string(value.substr(0, 40)) + "..." : std::string(value);
        why = "field " + std::string(f.name) + ": " + (value.empty() ? bad : "\"" + shown + "\" is " + bad);
        return false;
    }
    return true;
}

uint32_t LargestKey(const catalogue::TypeInfo& type)
{
    const int width = type.exchange.keyWidth;
    return width >= 4 ? 0xFFFFFFFFu : width <= 0 ? 0 : (1u << (8 * width)) - 1;
}

bool CheckKey(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
              std::string& why)
{
    if (type.exchange.keyWidth == 0) return true;
    const std::string_view key = line.substr(0, line.find(delimiter));
    bool digits = !key.empty() && key.size() <= 10;
    uint64_t value = 0;
    for (char c : key) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    const uint32_t largest = LargestKey(type);
    if (digits && value <= largest) return true;
    why = "the key \"" + std::string(key.substr(0, 20)) + "\" is not a " + std::string(type.name) + " key (0 to " +
          std::to_string(largest) + ")";
    return false;
}

bool CheckNoZeroByte(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter,
                     std::string& why)
{
    if (line.find('\0') == std::string_view::npos) return true;
    const std::vector<std::string_view> values = SplitFields(type, line, delimiter, true);
    for (size_t column = 0; column < values.size(); ++column) {
        if (values[column].find('\0') == std::string_view::npos) continue;
        std::string name = "column " + std::to_string(column + 1);
        for (const FieldInfo& f : type.fields)
            if (f.textIn == static_cast<int>(column)) name = std::string(f.name);
        why = "field " + name + ": holds a zero byte";
        return false;
    }
    why = "the line holds a zero byte";
    return false;
}

bool CheckLine(const catalogue::TypeInfo& type, std::string_view line, const std::string& delimiter, bool lenient,
               std::string& why)
{
    return CheckKey(type, line, delimiter, why) && CheckNoZeroByte(type, line, delimiter, why) &&
           (lenient || CheckFields(type, line, delimiter, why));
}

}  // namespace scalelink::client
