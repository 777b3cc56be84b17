#include "input/type_names.h"

#include "protocol/name_tables.h"

#include <charconv>

namespace scalelink::tool {
namespace {

// Type codes are below 1024.
constexpr int kLargestTypeCode = 1023;
constexpr int kPluTotalReport = 283;

// Lower case, with "-", "_" and " " alike.
std::string Folded(std::string_view name)
{
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '-' || c == '_') c = ' ';
        out += c;
    }
    return out;
}

// The type code that text names, or -1.
int CodeOf(std::string_view text)
{
    int code = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && code >= 0 &&
                   code <= kLargestTypeCode
               ? code
               : -1;
}

std::vector<ReportType> Reports()
{
    std::vector<ReportType> reports;
    for (int code = 0; code <= kLargestTypeCode; ++code) {
        const char* name = TypeNameByCode(code);
        if (name == nullptr || ReportFlagByCode(code) == 0) continue;
        reports.push_back({name, code});
        // Shares its code with "PLU Total Report", so no lookup by code
        // finds it.
        if (code == kPluTotalReport) reports.push_back({"Non-PLU Report", code});
    }
    return reports;
}

}  // namespace

const ConverterEntry* FindRecordType(std::string_view name)
{
    size_t count = 0;
    const ConverterEntry* entries = Converters(count);
    const int code = CodeOf(name);
    const std::string folded = Folded(name);
    for (size_t i = 0; i < count; ++i)
        if (entries[i].typeCode == code || Folded(entries[i].name) == folded) return &entries[i];
    return nullptr;
}

bool FindReport(std::string_view name, ReportType& out)
{
    const int code = CodeOf(name);
    const std::string folded = Folded(name);
    for (const ReportType& r : Reports()) {
        if (r.code == code || Folded(r.name) == folded) {
            out = r;
            return true;
        }
    }
    return false;
}

std::vector<std::string> RecordTypeNames(bool withMemory)
{
    size_t count = 0;
    const ConverterEntry* entries = Converters(count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        if (withMemory || !entries[i].memory) names.push_back("\"" + std::string(entries[i].name) + "\"");
    return names;
}

std::vector<std::string> ReportNames()
{
    std::vector<std::string> names;
    for (const ReportType& r : Reports()) names.push_back("\"" + r.name + "\"");
    return names;
}

std::string DashedName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (c == ' ') c = '-';
    return out;
}

}  // namespace scalelink::tool
