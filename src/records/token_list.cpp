#include "records/token_list.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace scalelink {

size_t FindDelimiterBetweenCharacters(std::string_view text, std::string_view delimiter, size_t from)
{
    const platform::CodePage& page = CurrentCodePage();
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

// The usual delimiter, one byte: a machine word of the text (eight bytes, or
// four in a 32-bit build) is looked at in one step, and every delimiter
// among its bytes is taken from a bit mask. A byte loop stalls on every
// delimiter it finds, which costs a PLU line more than its whole conversion
// otherwise takes.
void CTokenList::SplitAtByte(std::string_view text, char delimiter)
{
    const char* const p = text.data();
    const size_t n = text.size();
    size_t start = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        using Word = size_t;
        constexpr Word kOnes = ~Word{0} / 0xFF;  // 0x01 in every byte
        constexpr Word kLow7 = kOnes * 0x7F;
        const Word pattern = kOnes * static_cast<unsigned char>(delimiter);
        for (; i + sizeof(Word) <= n; i += sizeof(Word)) {
            Word x;
            std::memcpy(&x, p + i, sizeof x);
            x ^= pattern;
            // The high bit of each byte of x that was the delimiter.
            for (Word hits = ~(((x & kLow7) + kLow7) | x | kLow7); hits != 0; hits &= hits - 1) {
                const size_t at = i + static_cast<size_t>(std::countr_zero(hits)) / 8;
                Append(std::string_view(p + start, at - start));
                start = at + 1;
            }
        }
    }
    for (; i < n; ++i) {
        if (p[i] != delimiter) continue;
        Append(std::string_view(p + start, i - start));
        start = i + 1;
    }
    Append(std::string_view(p + start, n - start));
}

void CTokenList::Split(std::string_view text, std::string_view delimiter)
{
    Clear();
    delimiter_ = delimiter;
    size_t start = 0;
    if (delimiter.size() == 1 && !CurrentCodePage().doubleByte) {
        SplitAtByte(text, delimiter[0]);
        return;
    }
    if (!delimiter.empty()) {
        for (size_t at; (at = FindDelimiter(text, delimiter, start)) != std::string_view::npos;
             start = at + delimiter.size())
            Append(text.substr(start, at - start));
    }
    Append(text.substr(start));
}

}  // namespace scalelink
