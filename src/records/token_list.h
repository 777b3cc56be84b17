// CTokenList: a text split at a delimiter string matched as a whole.
//
// Fields are views into the text given to the constructor or to Split; that
// text must outlive the list. Up to kInline fields are held without a heap
// allocation.
#pragma once

#include "records/byte_scan.h"
#include "records/number_text.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scalelink {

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
    void Clear() { count_ = 0; overflow_.clear(); }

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
    // Left uninitialised: only the first count_ entries are ever read.
    struct Span {
        const char* data;
        size_t size;
    };
    void Append(const char* data, size_t size)
    {
        if (count_ < kInline) inline_[count_] = Span{data, size};
        else overflow_.emplace_back(data, size);
        ++count_;
    }
    void SplitAtByte(std::string_view text, char delimiter);

    std::string_view delimiter_;
    Span inline_[kInline];
    std::vector<std::string_view> overflow_;
    size_t count_ = 0;
};

// The fields of a text read one after the other, in order, at a one-byte
// delimiter: each read takes the next field, so that no list of fields is
// built. Gives the same fields as CTokenList (missing ones are empty). The
// text must outlive the cursor.
class FieldCursor {
public:
    FieldCursor(std::string_view text, char delimiter)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), delimiter_(delimiter)
    {
    }

    // True for a delimiter that cannot be part of an integer's text (a
    // digit, a sign or white space): NextInteger may then parse straight
    // from the text, as the parse stops at the delimiter by itself.
    static bool Usable(std::string_view delimiter)
    {
        if (delimiter.size() != 1) return false;
        const char c = delimiter[0];
        return !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != ' ' && !(c >= '\t' && c <= '\r');
    }

    std::string_view Next()
    {
        const char* start = p_;
        const char* at = Find(p_);
        p_ = at < end_ ? at + 1 : end_;
        return {start, static_cast<size_t>(at - start)};
    }

    // As n calls of Next: sixteen bytes are looked at once and all their
    // delimiters passed together.
    void Skip(int n)
    {
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi8(delimiter_);
        while (n > 0 && end_ - p_ >= 16) {
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_)), wanted)));
            const int found = __builtin_popcount(mask);
            if (found >= n) {
                for (int i = 1; i < n; ++i) mask &= mask - 1;
                p_ += __builtin_ctz(mask) + 1;
                return;
            }
            p_ += 16;
            n -= found;
        }
#endif
        for (; n > 0; --n) Next();
    }

    // ParseInteger of the next field. Requires Usable(delimiter).
    int32_t NextInteger()
    {
        const int32_t value = ParseIntegerPrefix(p_, end_);
        if (p_ < end_ && *p_ == delimiter_) ++p_;  // the usual case: the field ends with its number
        else Next();                               // skip what follows the number
        return value;
    }

private:
    // The first delimiter at or after p, or end_. Fields are short: no call.
    const char* Find(const char* p) const { return FindByteFrom(begin_, p, end_, delimiter_); }

    const char* begin_;
    const char* p_;
    const char* end_;
    char delimiter_;
};

// The same reads over a CTokenList, for delimiters FieldCursor cannot take.
class ListCursor {
public:
    explicit ListCursor(const CTokenList& fields) : fields_(fields) {}
    std::string_view Next() { return fields_.Field(next_++); }
    void Skip(int n) { next_ += n; }
    int32_t NextInteger() { return ParseInteger(Next()); }

private:
    const CTokenList& fields_;
    int next_ = 0;
};

}  // namespace scalelink
