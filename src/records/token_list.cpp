#include "records/token_list.h"

namespace scalelink {

size_t FindDelimiter(std::string_view text, std::string_view delimiter, size_t from)
{
    return text.find(delimiter, from);
}

CTokenList::CTokenList(const char* text, const char* delimiter)
{
    const std::string_view d = delimiter != nullptr ? std::string_view(delimiter) : std::string_view();
    if (text == nullptr) {
        delimiter_ = d;
        return;
    }
    Split(text, d);
}

void CTokenList::Split(std::string_view text, std::string_view delimiter)
{
    Clear();
    delimiter_ = delimiter;
    size_t start = 0;
    if (!delimiter.empty()) {
        for (size_t at; (at = FindDelimiter(text, delimiter, start)) != std::string_view::npos;
             start = at + delimiter.size())
            Append(text.substr(start, at - start));
    }
    Append(text.substr(start));
}

}  // namespace scalelink
