#include "records/token_list.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scalelink {

CTokenList::CTokenList(const char* text, const char* delimiter)
{
    if (text == nullptr) {
        delimiter_ = delimiter != nullptr ? std::string_view(delimiter) : std::string_view();
        return;
    }
    Split(text, delimiter != nullptr ? std::string_view(delimiter) : std::string_view());
}

// One pass over the text: sixteen bytes compared at a time where SSE2 is
// there, each hit taken from the bit mask.
void CTokenList::SplitAtByte(std::string_view text, char delimiter)
{
    const char* p = text.data();
    const size_t n = text.size();
    size_t start = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(delimiter);
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
        while (mask != 0) {
            const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
            Append(p + start, at - start);
            start = at + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == delimiter) {
            Append(p + start, i - start);
            start = i + 1;
        }
    }
    Append(p + start, n - start);
}

void CTokenList::Split(std::string_view text, std::string_view delimiter)
{
    Clear();
    delimiter_ = delimiter;
    if (delimiter.empty()) {
        Append(text.data(), text.size());
        return;
    }
    if (delimiter.size() == 1) {
        SplitAtByte(text, delimiter[0]);
        return;
    }
    size_t pos = 0;
    for (;;) {
        const size_t p = text.find(delimiter, pos);
        if (p == std::string_view::npos) break;
        Append(text.data() + pos, p - pos);
        pos = p + delimiter.size();
    }
    Append(text.data() + pos, text.size() - pos);
}

}  // namespace scalelink
