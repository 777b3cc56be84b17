// CTokenList: a text split at a delimiter string matched as a whole.
//
// The delimiter is matched only where a character of the ANSI code page
// starts: in a double-byte code page the trail byte of a character (in GBK
// 0x40 to 0xFE, so "|" or "\\") is never taken for a delimiter.
//
// Fields are views into the text given to the constructor or to Split; that
// text must outlive the list. Up to kInline fields are held without a heap
// allocation.
#pragma once

#include "records/text_codec.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink {

// FindDelimiter in a double-byte code page.
size_t FindDelimiterBetweenCharacters(std::string_view text, std::string_view delimiter, size_t from);

// Position of the first delimiter at or after from that starts at a
// character of the code page, or npos. Requires a non-empty delimiter.
inline size_t FindDelimiter(std::string_view text, std::string_view delimiter, size_t from)
{
    if (CurrentCodePage().doubleByte) return FindDelimiterBetweenCharacters(text, delimiter, from);
    // Texts here are short: a plain loop, where memchr would take longer to
    // start than to finish.
    for (size_t i = from; i + delimiter.size() <= text.size(); ++i)
        if (text[i] == delimiter[0] && text.substr(i, delimiter.size()) == delimiter) return i;
    return std::string_view::npos;
}

class CTokenList {
public:
    CTokenList() = default;
    // An absent text gives an empty list; an empty delimiter gives one field
    // holding the whole text.
    CTokenList(const char* text, const char* delimiter);
    CTokenList(std::string_view text, std::string_view delimiter) { Split(text, delimiter); }

    CTokenList(const CTokenList&) = delete;
    CTokenList& operator=(const CTokenList&) = delete;

    // Replaces the delimiter, empties the list and splits text.
    void Split(std::string_view text, std::string_view delimiter);
    void Clear()
    {
        count_ = 0;
        overflow_.clear();
    }

    int Count() const { return static_cast<int>(count_); }
    // Field i, or the empty string when i is negative or not below Count.
    std::string_view Field(int i) const
    {
        if (i < 0 || static_cast<size_t>(i) >= count_) return {};
        if (static_cast<size_t>(i) < kInline) return {inline_[i].data, inline_[i].size};
        return overflow_[i - kInline];
    }
    std::string FieldCopy(int i) const { return std::string(Field(i)); }
    std::string_view Delimiter() const { return delimiter_; }

private:
    static constexpr size_t kInline = 32;
    // Left uninitialised: only the first count_ entries are read, and zeroing
    // all of them would cost a converter of a short line a third of its time.
    struct Span {
        const char* data;
        size_t size;
    };
    void Append(std::string_view field)
    {
        if (count_ < kInline) inline_[count_] = Span{field.data(), field.size()};
        else overflow_.push_back(field);
        ++count_;
    }

    void SplitAtByte(std::string_view text, char delimiter);

    std::string_view delimiter_;
    Span inline_[kInline];
    std::vector<std::string_view> overflow_;
    size_t count_ = 0;
};

}  // namespace scalelink
