// Finding a byte in short texts without a call: the converters' fields and
// lines are mostly a few to a few dozen bytes, where memchr's set-up costs
// more than the scan.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scalelink {

// The first byte equal to c in [p, end), or end; the text starts at begin
// (begin <= p). Sixteen bytes at a time, then eight; the last fewer than
// eight are read in one step together with the ones before them, which are
// ignored.
inline const char* FindByteFrom(const char* begin, const char* p, const char* end, char c)
{
#if defined(__SSE2__)
    if (end - begin >= 8) {
        const __m128i wanted = _mm_set1_epi8(c);
        for (; end - p >= 16; p += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
            if (mask != 0) return p + __builtin_ctz(mask);
        }
        // The upper eight bytes of these loads are zero: only the low eight
        // bits of the mask are the text's.
        for (; end - p >= 8; p += 8) {
            const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) & 0xFFu;
            if (mask != 0) return p + __builtin_ctz(mask);
        }
        if (p == end) return end;
        const char* const word = end - 8;
        const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(word));
        const unsigned mask =
            (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) & 0xFFu) >> (p - word);
        return mask != 0 ? p + __builtin_ctz(mask) : end;
    }
#endif
    if (std::endian::native == std::endian::little && end - begin >= 4 && p < end) {
        // Four bytes at a time, the last four overlapping: each byte equal
        // to c becomes a zero byte of x, whose high bit alone stays set in
        // zeros (exact per byte, no borrow between bytes).
        const uint32_t pattern = 0x01010101u * static_cast<unsigned char>(c);
        const auto zeros = [pattern](const char* at) {
            uint32_t x;
            std::memcpy(&x, at, 4);
            x ^= pattern;
            return ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x | 0x7F7F7F7Fu);
        };
        for (; end - p >= 4; p += 4) {
            const uint32_t z = zeros(p);
            if (z != 0) return p + __builtin_ctz(z) / 8;
        }
        if (p == end) return end;
        const char* const word = end - 4;
        const uint32_t z = zeros(word) >> (8 * (p - word));
        return z != 0 ? p + __builtin_ctz(z) / 8 : end;
    }
    while (p < end && *p != c) ++p;
    return p;
}

}  // namespace scalelink
