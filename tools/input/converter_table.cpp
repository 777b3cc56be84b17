#include "converter_table.h"

#include "protocol/codes.h"
#include "protocol/name_tables.h"

#include <string>
#include <vector>

namespace scalelink::tool {
namespace {

// Type codes are below 1024.
constexpr int kLargestTypeCode = 1023;

// Every named type that is not a report and has converters.
std::vector<ConverterEntry> Build()
{
    std::vector<ConverterEntry> entries;
    for (int code = 0; code <= kLargestTypeCode; ++code) {
        const char* name = TypeNameByCode(code);
        const RECTYPEINFO* info = RecordTypeInfo(code);
        if (name == nullptr || info == nullptr || ReportFlagByCode(code) != 0 || info->strToBin == nullptr) continue;
        entries.push_back({name, code, static_cast<uint32_t>(info->recordSize), info->strToBin, info->binToStr, info,
                           code == kMemoryBlockType});
    }
    return entries;
}

const std::vector<ConverterEntry>& Table()
{
    static const std::vector<ConverterEntry> table = Build();
    return table;
}

char Fold(char c)
{
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (c == '-' || c == '_') return ' ';
    return c;
}

bool Equal(std::string_view a, std::string_view b, bool foldSeparators)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (foldSeparators) x = Fold(x), y = Fold(y);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const ConverterEntry* FindConverter(std::string_view name)
{
    for (bool fold : {false, true})
        for (const ConverterEntry& e : Table())
            if (Equal(e.name, name, fold)) return &e;
    return nullptr;
}

const ConverterEntry* Converters(size_t& count)
{
    count = Table().size();
    return Table().data();
}

std::string ConverterNames(bool withSizes, bool withMemory)
{
    std::string names;
    for (const ConverterEntry& e : Table()) {
        if (e.memory && !withMemory) continue;
        if (!names.empty()) names += ", ";
        names += "\"" + std::string(e.name) + "\"";
        if (withSizes) names += " (" + std::to_string(e.recordSize) + " bytes)";
    }
    return names;
}

}  // namespace scalelink::tool
