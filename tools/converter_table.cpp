/*
 * Finds record converters by linear search in one constant table; the pointers handed out point
 * into that table and stay valid for the whole run.
 */
#include "converter_table.h"

namespace scalelink::tool {
namespace {

const ConverterEntry kConverters[] = {
    {"PLU", 207, 424, StrToBinPlu, BinToStrPlu},
};

// Changes only A to Z, whatever the locale: 'P' becomes 'p', other characters stay as they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace

const ConverterEntry* FindConverter(std::string_view name)
{
    for (const ConverterEntry& e : kConverters)
        if (EqualIgnoringCase(e.name, name)) return &e;
    return nullptr;
}

const ConverterEntry* Converters(size_t& count)
{
    count = sizeof kConverters / sizeof kConverters[0];
    return kConverters;
}

}  // namespace scalelink::tool
