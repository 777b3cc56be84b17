#include "output/record_formats.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

namespace scalelink::tool {
namespace {

bool NeedsQuotes(std::string_view value) { return value.find_first_of(",\"\r\n") != std::string_view::npos; }

// A JSON number for an Integer, Decimal or Flag value written as one
// ("12", "-3", "12.50"); false for anything else.
bool Number(std::string_view text, FieldKind kind, nlohmann::ordered_json& out)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Plain decimal digits only: no "inf", "nan" or exponent.
    if (text.find_first_not_of("-.0123456789") != std::string_view::npos ||
        text.find_first_of("0123456789") == std::string_view::npos)
        return false;
    if (kind == FieldKind::Integer || kind == FieldKind::Flag) {
        int64_t v = 0;
        // "007" becomes 7. "12.50" in an Integer field stops at the point, and a value beyond 64
        // bits is out of range, so both are refused and stay strings.
        const auto [at, ec] = std::from_chars(begin, end, v);
        if (ec != std::errc() || at != end) return false;
        out = v;
        return true;
    }
    if (kind == FieldKind::Decimal) {
        double v = 0;
        // "12.50" becomes the number 12.5, so trailing zeros are not kept.
        const auto [at, ec] = std::from_chars(begin, end, v, std::chars_format::fixed);
        if (ec != std::errc() || at != end) return false;
        out = v;
        return true;
    }
    return false;
}

}  // namespace

std::string CsvRow(std::span<const std::string_view> values, std::string_view lineEnd)
{
    std::string row;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) row += ',';
        const std::string_view v = values[i];
        // A row of one empty value is "", not an empty line, which readers skip.
        if (!NeedsQuotes(v) && !(values.size() == 1 && v.empty())) {
            row.append(v);
            continue;
        }
        row += '"';
        for (char c : v) {
            if (c == '"') row += '"';
            row += c;
        }
        row += '"';
    }
    row.append(lineEnd);
    return row;
}

std::string CsvHeader(std::span<const FieldInfo> fields, std::string_view lineEnd)
{
    // The views borrow the field names, which must stay alive until CsvRow returns.
    std::vector<std::string_view> names;
    for (const FieldInfo& f : fields) names.push_back(f.name);
    return CsvRow(names, lineEnd);
}

std::string JsonLine(std::span<const FieldInfo> fields, std::span<const std::string_view> values)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (size_t i = 0; i < fields.size(); ++i) {
        // Indexing creates the key with a null value, so each field appears, in field order, even
        // without a value. Values beyond the last field are ignored.
        nlohmann::ordered_json& value = object[std::string(fields[i].name)];
        if (i >= values.size()) continue;  // stays null
        // Number sets value only on success, so the string can be assigned after a refusal.
        if (!Number(values[i], fields[i].kind, value)) value = std::string(values[i]);
    }
    // Bytes that are not valid UTF-8 are replaced by U+FFFD; by default dump would throw on them.
    // The indent of -1 keeps the object on one line.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace scalelink::tool
