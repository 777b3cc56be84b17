// Record lines of a text held in memory, as every front end reads them: "\n"
// ends a line and a "\r" before it is dropped, empty lines are skipped, and so
// is a UTF-8 byte-order mark at the start of the text.
#pragma once

#include <cstddef>
#include <string_view>

namespace scalelink::client {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// line without a "\r" at its end.
inline std::string_view WithoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

class LineSplitter {
public:
    explicit LineSplitter(std::string_view text) : text_(text)
    {
        if (text_.starts_with(kUtf8Bom)) text_.remove_prefix(kUtf8Bom.size());
    }

    // The next non-empty line without its line end; false at the end.
    bool Next(std::string_view& line)
    {
        while (at_ < text_.size()) {
            size_t end = text_.find('\n', at_);
            if (end == std::string_view::npos) end = text_.size();
            line = WithoutCarriageReturn(text_.substr(at_, end - at_));
            at_ = end + 1;
            ++number_;
            if (!line.empty()) return true;
        }
        return false;
    }

    // The number in the text of the line last returned (1 for the first).
    size_t Number() const { return number_; }

private:
    std::string_view text_;
    size_t at_ = 0;
    size_t number_ = 0;
};

}  // namespace scalelink::client
