#include "records/token_list.h"

#include <cstring>

namespace scalelink {

CTokenList::CTokenList(const char* text, const char* delimiter)
{
    if (text == nullptr) {
        delimiter_ = delimiter != nullptr ? std::string_view(delimiter) : std::string_view();
        return;
    }
    Split(text, delimiter != nullptr ? std::string_view(delimiter) : std::string_view());
}

void CTokenList::Append(std::string_view field)
{
    if (count_ < kInline)
        inline_[count_] = field;
    else
        overflow_.push_back(field);
    ++count_;
}

void CTokenList::Split(std::string_view text, std::string_view delimiter)
{
    Clear();
    delimiter_ = delimiter;
    if (delimiter.empty()) {
        Append(text);
        return;
    }
    size_t pos = 0;
    if (delimiter.size() == 1) {
        const char d = delimiter[0];
        for (;;) {
            const void* hit = std::memchr(text.data() + pos, d, text.size() - pos);
            if (hit == nullptr) break;
            size_t p = static_cast<const char*>(hit) - text.data();
            Append(text.substr(pos, p - pos));
            pos = p + 1;
        }
    } else {
        for (;;) {
            size_t p = text.find(delimiter, pos);
            if (p == std::string_view::npos) break;
            Append(text.substr(pos, p - pos));
            pos = p + delimiter.size();
        }
    }
    Append(text.substr(pos));
}

}  // namespace scalelink
