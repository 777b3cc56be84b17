// Names as callers and files write them: letters in any case.
#pragma once

#include <algorithm>
#include <string_view>

namespace scalelink {

// c with an ASCII capital lowered; with separators, '-' and '_' as a blank.
constexpr char FoldedNameChar(char c, bool separators)
{
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    if (separators && (c == '-' || c == '_')) return ' ';
    return c;
}

// The two names are equal ignoring the case of ASCII letters, and with
// separators also with "-", "_" and " " alike.
constexpr bool SameName(std::string_view a, std::string_view b, bool separators = false)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [separators](char x, char y) {
               return FoldedNameChar(x, separators) == FoldedNameChar(y, separators);
           });
}

}  // namespace scalelink
