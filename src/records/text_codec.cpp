#include "records/text_codec.h"

#include "platform/codepage.h"
#include "records/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scalelink {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline const platform::CodePage& Page()
{
    return CurrentCodePage();
}

// Length of the UTF-8 sequence that lead byte c starts; 0 for a byte that
// cannot start one.
inline size_t Utf8SequenceLength(unsigned char c)
{
    if (c < 0x80) return 1;
    if (c < 0xC2) return 0;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF5) return 4;
    return 0;
}

// Decodes one UTF-8 character at s (n bytes available, n >= 1). Returns the
// code point, or -1 for an invalid or incomplete sequence; len receives the
// bytes consumed (1 for an invalid byte).
inline int32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& len)
{
    const unsigned char c = s[0];
    const size_t need = Utf8SequenceLength(c);
    len = 1;
    if (need == 1) return c;
    if (need == 0 || need > n) return -1;
    int32_t cp = c & (0x7F >> need);
    for (size_t i = 1; i < need; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((need == 3 && cp < 0x800) || (need == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    len = need;
    return cp;
}

size_t Utf8ToWide(unsigned char* field, size_t capacity, const unsigned char* s, size_t n)
{
    size_t units = 0;
    size_t i = 0;
    while (i < n && units < capacity) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // A run of ASCII: the wide steps are tried only where one starts.
#if defined(__SSE2__)
            // Sixteen bytes at a time, widened to sixteen units; then eight.
            while (i + 16 <= n && units + 16 <= capacity) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                if (_mm_movemask_epi8(bytes) != 0) break;
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 2 * units), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 2 * units + 16), _mm_unpackhi_epi8(bytes, zero));
                i += 16;
                units += 16;
            }
            if (i + 8 <= n && units + 8 <= capacity) {
                uint64_t eight;
                std::memcpy(&eight, s + i, 8);
                if ((eight & 0x8080808080808080ULL) == 0) {
                    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 2 * units),
                                     _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
                    i += 8;
                    units += 8;
                }
            }
            // Four, for the short texts of most records.
            if (i + 4 <= n && units + 4 <= capacity) {
                uint32_t four;
                std::memcpy(&four, s + i, 4);
                if ((four & 0x80808080u) == 0) {
                    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(four));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 2 * units),
                                     _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
                    i += 4;
                    units += 4;
                }
            }
#endif
            while (i < n && units < capacity && s[i] < 0x80) StoreU16(field + 2 * units++, s[i++]);
            continue;
        }
        // Three-byte characters (all of CJK) decode without the general
        // checks: valid continuation bytes and a value past U+07FF that is
        // not a surrogate.
        // The two bytes are read once into full-width values: in the 32-bit
        // build a byte spilled and read back as a word stalls the loop.
        if ((c & 0xF0) == 0xE0 && i + 2 < n) {
            const uint32_t b1 = s[i + 1];
            const uint32_t b2 = s[i + 2];
            if (((b1 | (b2 << 8)) & 0xC0C0u) == 0x8080u) {
                const uint32_t cp3 = ((c & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                if (cp3 >= 0x800 && (cp3 < 0xD800 || cp3 > 0xDFFF)) {
                    StoreU16(field + 2 * units++, cp3);
                    i += 3;
                    continue;
                }
            }
        }
        size_t len;
        int32_t cp = DecodeUtf8(s + i, n - i, len);
        i += len;
        if (cp < 0) cp = kReplacement;
        if (cp < 0x10000) {
            StoreU16(field + 2 * units++, static_cast<uint32_t>(cp));
        } else {
            if (units + 2 > capacity) break;  // never half a surrogate pair
            cp -= 0x10000;
            StoreU16(field + 2 * units++, 0xD800 + (cp >> 10));
            StoreU16(field + 2 * units++, 0xDC00 + (cp & 0x3FF));
        }
    }
    return units;
}

size_t WideToUtf8(char* out, size_t capacity, const unsigned char* field, size_t units)
{
    size_t o = 0;
    size_t i = 0;
    while (i < units) {
        uint32_t u = LoadU16(field + 2 * i);
        if (u < 0x80) {
            // A run of ASCII: the wide step is tried only where one starts.
#if defined(__SSE2__)
            // Eight units below 0x80 at a time, narrowed to eight bytes.
            while (i + 8 <= units && o + 8 <= capacity) {
                const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 2 * i));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(
                        _mm_and_si128(eight, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128())) !=
                    0xFFFF)
                    break;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(eight, eight));
                i += 8;
                o += 8;
            }
#endif
            while (i < units && o < capacity && (u = LoadU16(field + 2 * i)) < 0x80) {
                out[o++] = static_cast<char>(u);
                ++i;
            }
            // Full: neither an ASCII byte nor a longer character fits.
            if (o >= capacity) break;
            continue;
        }
        if (u < 0x800 && o + 2 <= capacity) {
            out[o++] = static_cast<char>(0xC0 | (u >> 6));
            out[o++] = static_cast<char>(0x80 | (u & 0x3F));
            ++i;
            continue;
        }
        if ((u < 0xD800 || u > 0xDFFF) && u >= 0x800 && o + 3 <= capacity) {
            out[o++] = static_cast<char>(0xE0 | (u >> 12));
            out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out[o++] = static_cast<char>(0x80 | (u & 0x3F));
            ++i;
            continue;
        }
        uint32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = LoadU16(field + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        unsigned char buf[4];
        size_t len;
        if (cp < 0x800) {
            buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (o + len > capacity) break;  // never cut a character
        std::memcpy(out + o, buf, len);
        o += len;
        ++i;
    }
    return o;
}

size_t FieldUnits(const unsigned char* field, size_t fieldUnits)
{
    size_t n = 0;
#if defined(__SSE2__)
    for (; n + 8 <= fieldUnits; n += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 2 * n));
        const unsigned zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(eight, _mm_setzero_si128())));
        if (zero != 0) return n + static_cast<size_t>(__builtin_ctz(zero)) / 2;
    }
#endif
    while (n < fieldUnits && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    return n;
}

// Bytes below 0x80 at the start of s.
size_t AsciiBytes(const unsigned char* s, size_t n)
{
    size_t i = 0;
    for (uint64_t eight; i + 8 <= n; i += 8) {
        std::memcpy(&eight, s + i, 8);
        if ((eight & 0x8080808080808080ULL) != 0) break;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

// Units below 0x80 at the start of a field of units units.
size_t AsciiUnits(const unsigned char* field, size_t units)
{
    size_t i = 0;
    for (uint64_t four; i + 4 <= units; i += 4) {
        std::memcpy(&four, field + 2 * i, 8);
        if ((four & 0xFF80FF80FF80FF80ULL) != 0) break;
    }
    while (i < units && LoadU16(field + 2 * i) < 0x80) ++i;
    return i;
}

}  // namespace

size_t AnsiToWide(unsigned char* field, size_t capacityUnits, std::string_view text)
{
    if (text.empty() || capacityUnits == 0) return 0;
    const platform::CodePage& cp = Page();
#if defined(__SSE2__)
    // A short ASCII text, the usual name or message, in any ASCII-based code
    // page: widened in two overlapping steps.
    if (const size_t n = text.size(); n >= 4 && n <= 16 && n <= capacityUnits && cp.asciiPrefix) {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        const __m128i zero = _mm_setzero_si128();
        if (n >= 8) {
            const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
            const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
            if (_mm_movemask_epi8(_mm_or_si128(head, tail)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(field), _mm_unpacklo_epi8(head, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 2 * (n - 8)), _mm_unpacklo_epi8(tail, zero));
                return n;
            }
        } else {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + n - 4, 4);
            if (((head | tail) & 0x80808080u) == 0) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(field),
                                 _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(head)), zero));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(field + 2 * (n - 4)),
                                 _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(tail)), zero));
                return n;
            }
        }
    }
#endif
    if (cp.utf8)
        return Utf8ToWide(field, capacityUnits, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The ASCII bytes before the first other byte need no platform codec.
    size_t written = 0;
    if (cp.asciiPrefix) {
        const auto* s = reinterpret_cast<const unsigned char*>(text.data());
        const size_t ascii = AsciiBytes(s, text.size());
        written = Utf8ToWide(field, capacityUnits, s, ascii);
        if (ascii == text.size() || written == capacityUnits) return written;
        text.remove_prefix(ascii);
        field += 2 * written;
        capacityUnits -= written;
    }
    char16_t units[512];
    const size_t before = written;
    // The platform codec works on host-order units; fields hold at most a few
    // hundred units, so one pass through the local buffer serves every record.
    const size_t cap = std::min(capacityUnits, sizeof units / sizeof units[0]);
    const size_t converted = platform::CodecAnsiToUtf16(text.data(), text.size(), units, cap);
    for (size_t i = 0; i < converted; ++i) StoreU16(field + 2 * i, units[i]);
    return before + converted;
}

size_t WideToAnsi(char* out, size_t capacity, const unsigned char* field, size_t fieldUnits)
{
    const size_t units = FieldUnits(field, fieldUnits);
    if (units == 0 || capacity == 0) return 0;
    const platform::CodePage& cp = Page();
#if defined(__SSE2__)
    // A short ASCII field, the usual name or message, in any ASCII-based
    // code page: narrowed in two overlapping steps.
    if (units >= 4 && units <= 16 && units <= capacity && cp.asciiPrefix) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        if (units >= 8) {
            const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
            const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 2 * (units - 8)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(head, tail), high),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(head, head));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + units - 8), _mm_packus_epi16(tail, tail));
                return units;
            }
        } else {
            const __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field));
            const __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field + 2 * (units - 4)));
            if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(head, tail), high),
                                                   _mm_setzero_si128())) & 0xFF) == 0xFF) {
                const auto four = [](__m128i v) {
                    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
                };
                const uint32_t first = four(head);
                const uint32_t last = four(tail);
                std::memcpy(out, &first, 4);
                std::memcpy(out + units - 4, &last, 4);
                return units;
            }
        }
    }
#endif
    if (cp.utf8) return WideToUtf8(out, capacity, field, units);
    size_t ascii = 0;
    if (cp.asciiPrefix) {
        // Units below 0x80 before the first other unit are their own bytes.
        ascii = WideToUtf8(out, capacity, field, AsciiUnits(field, units));
        if (ascii == units || ascii == capacity) return ascii;
    }
    char16_t host[512];
    const size_t n = std::min(units - ascii, sizeof host / sizeof host[0]);
    for (size_t i = 0; i < n; ++i) host[i] = static_cast<char16_t>(LoadU16(field + 2 * (ascii + i)));
    return ascii + platform::CodecUtf16ToAnsi(host, n, out + ascii, capacity - ascii);
}

size_t CompletePrefixAfterLeadBytes(std::string_view text)
{
    const platform::CodePage& cp = Page();
    if (cp.asciiPrefix && (text.empty() || static_cast<unsigned char>(text.back()) < 0x80)) return text.size();
    if (!cp.utf8) return platform::CodecCompletePrefix(text.data(), text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Look back over at most three continuation bytes for the last lead byte.
    size_t i = n;
    size_t back = 0;
    while (i > 0 && back < 4) {
        --i;
        ++back;
        const unsigned char c = s[i];
        if ((c & 0xC0) != 0x80) {
            const size_t need = Utf8SequenceLength(c);
            if (need > 1 && need > n - i) {
                // A lead byte whose sequence is cut: drop it if what follows
                // is all continuation bytes (an incomplete character).
                return i;
            }
            return n;
        }
    }
    return n;
}

}  // namespace scalelink
