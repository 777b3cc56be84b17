#include "records/token_list.h"

#include "records/text_codec.h"

namespace scalelink {

size_t FindDelimiter(std::string_view text, std::string_view delimiter, size_t from)
{
    const platform::CodePage& page = CurrentCodePage();
    if (!page.doubleByte) return text.find(delimiter, from);
    // Walk the characters: a lead byte takes a trail byte after it along.
    for (size_t i = from; i + delimiter.size() <= text.size();) {
        if (text.compare(i, delimiter.size(), delimiter) == 0) return i;
        const bool pair = page.IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                          page.IsTrailByte(static_cast<unsigned char>(text[i + 1]));
        i += pair ? 2 : 1;
    }
    return std::string_view::npos;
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
