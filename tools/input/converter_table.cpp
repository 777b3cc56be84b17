/*
 * Builds a table of the catalogue's non-report types once, on first use, and hands out pointers
 * into it. The table does not change afterwards, so those pointers stay valid while the program
 * runs.
 */
#include "converter_table.h"

#include <algorithm>
#include <vector>

namespace scalelink::tool {
namespace {

// Every type of the catalogue that is not a report.
std::vector<ConverterEntry> Build()
{
    std::vector<ConverterEntry> entries;
    for (const catalogue::TypeInfo& t : catalogue::Types()) {
        if (t.kind == catalogue::TypeKind::Report) continue;
        // The name, info and type pointers refer to the catalogue's own data; nothing behind them
        // is copied.
        entries.push_back({t.name.data(), t.code, t.recordSize[0], t.exchange.strToBin, t.exchange.binToStr,
                           &t.exchange, t.kind == catalogue::TypeKind::Memory, &t});
    }
    std::sort(entries.begin(), entries.end(),
              [](const ConverterEntry& a, const ConverterEntry& b) { return a.typeCode < b.typeCode; });
    return entries;
}

const std::vector<ConverterEntry>& Table()
{
    static const std::vector<ConverterEntry> table = Build();
    return table;
}

}  // namespace

// std::all_of is true for an empty range, so an empty name gives null just as "207" does.
const ConverterEntry* FindConverter(std::string_view name)
{
    // Types are named here, not numbered.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) return nullptr;
    const catalogue::TypeInfo* type = catalogue::FindTypeByName(name);
    // No entry has a null type, so an unknown name matches nothing; a report's name finds a type
    // but no entry, and gives null too.
    for (const ConverterEntry& e : Table())
        if (e.type == type) return &e;
    return nullptr;
}

const ConverterEntry* Converters(size_t& count)
{
    count = Table().size();
    return Table().data();
}

}  // namespace scalelink::tool
