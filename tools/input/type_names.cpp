/*
 * Turns what a user typed into a converter entry or a sales report, and lists the known names for
 * help and completion. Record types are resolved by the catalogue, then looked up in the converter
 * table. Reports are matched here, by code or folded name, against a list built anew from the
 * catalogue on each call.
 */
#include "input/type_names.h"

#include "protocol/catalogue.h"

#include <algorithm>
#include <charconv>

namespace scalelink::tool {
namespace {

// Type codes are below 1024.
constexpr int kLargestTypeCode = 1023;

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
    // The whole text must be a number in range: "283" gives 283, while "283x" stops early, "1024"
    // is too large and "" does not parse, so these give -1.
    int code = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && code >= 0 &&
                   code <= kLargestTypeCode
               ? code
               : -1;
}

// Every report name, in type code order; "Non-PLU Report" follows "PLU
// Total Report", whose code it shares, so a lookup by code finds the latter.
std::vector<ReportType> Reports()
{
    std::vector<ReportType> reports;
    for (const catalogue::TypeName& n : catalogue::Names())
        if (n.type->kind == catalogue::TypeKind::Report) reports.push_back({std::string(n.name), n.type->code});
    // The sort must be stable: reports sharing a code keep their catalogue order, and FindReport
    // takes the first one.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const ReportType& a, const ReportType& b) { return a.code < b.code; });
    return reports;
}

}  // namespace

const ConverterEntry* FindRecordType(std::string_view name)
{
    const catalogue::TypeInfo* type = catalogue::FindTypeByName(name);
    if (type == nullptr) return nullptr;
    size_t count = 0;
    const ConverterEntry* entries = Converters(count);
    // Entries are matched by the address of their catalogue type, not by name. A type the
    // catalogue knows but the table lacks gives null.
    for (size_t i = 0; i < count; ++i)
        if (entries[i].type == type) return &entries[i];
    return nullptr;
}

bool FindReport(std::string_view name, ReportType& out)
{
    // Text that is no code gives -1, which leaves the match to the name. When nothing matches, out
    // keeps its old value.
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
