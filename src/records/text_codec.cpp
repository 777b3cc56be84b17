#include "records/text_codec.h"

#include "records/byte_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace scalelink {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Length of the UTF-8 sequence that lead byte c starts; 0 for a byte that
// cannot start one.
size_t Utf8SequenceLength(unsigned char c)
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
int32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& len)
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
        // Names are mostly ASCII: a run of it takes no decoding.
        while (i < n && units < capacity && s[i] < 0x80) StoreU16(field + 2 * units++, s[i++]);
        if (i == n || units == capacity) break;
        size_t len;
        int32_t cp = DecodeUtf8(s + i, n - i, len);
        if (cp < 0) cp = kReplacement;
        if (cp >= 0x10000) {
            if (units + 2 > capacity) break;  // never half a surrogate pair
            cp -= 0x10000;
            StoreU16(field + 2 * units++, 0xD800 + (static_cast<uint32_t>(cp) >> 10));
            StoreU16(field + 2 * units++, 0xDC00 + (static_cast<uint32_t>(cp) & 0x3FF));
        } else {
            StoreU16(field + 2 * units++, static_cast<uint32_t>(cp));
        }
        i += len;
    }
    return units;
}

size_t WideToUtf8(char* out, size_t capacity, const unsigned char* field, size_t units)
{
    size_t o = 0;
    for (size_t i = 0; i < units; ++i) {
        // A run of ASCII units is their bytes.
        while (i < units && o < capacity && LoadU16(field + 2 * i) < 0x80) out[o++] = static_cast<char>(field[2 * i++]);
        if (i == units || o == capacity) break;
        uint32_t cp = LoadU16(field + 2 * i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const uint32_t low = LoadU16(field + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;  // a lone surrogate
        }
        const size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (o + len > capacity) break;  // never cut a character
        if (len == 1) {
            out[o++] = static_cast<char>(cp);
            continue;
        }
        // Lead byte, then six bits a byte from the highest.
        static constexpr unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        out[o++] = static_cast<char>(kLead[len] | (cp >> (6 * (len - 1))));
        for (size_t k = len - 1; k > 0; --k) out[o++] = static_cast<char>(0x80 | ((cp >> (6 * (k - 1))) & 0x3F));
    }
    return o;
}

// Units before the first zero unit of a field.
size_t FieldUnits(const unsigned char* field, size_t fieldUnits)
{
    size_t n = 0;
    while (n < fieldUnits && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    return n;
}

}  // namespace

// Outside UTF-8 the platform converts; in the code pages where bytes below
// 0x80 before any other byte are ASCII, those are widened here, since most
// names are ASCII and a platform call costs more than the whole field.
size_t AnsiToWide(unsigned char* field, size_t capacityUnits, std::string_view text)
{
    if (text.empty() || capacityUnits == 0) return 0;
    const platform::CodePage& cp = CurrentCodePage();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    if (cp.utf8) return Utf8ToWide(field, capacityUnits, s, text.size());
    size_t ascii = 0;
    if (cp.asciiPrefix) {
        while (ascii < text.size() && ascii < capacityUnits && s[ascii] < 0x80) {
            StoreU16(field + 2 * ascii, s[ascii]);
            ++ascii;
        }
        if (ascii == text.size() || ascii == capacityUnits) return ascii;
    }
    // The platform codec works on host-order units; fields hold at most a few
    // hundred units, so one pass through the local buffer serves every record.
    char16_t units[512];
    const size_t cap = std::min(capacityUnits - ascii, sizeof units / sizeof units[0]);
    const size_t converted = platform::CodecAnsiToUtf16(text.data() + ascii, text.size() - ascii, units, cap);
    for (size_t i = 0; i < converted; ++i) StoreU16(field + 2 * (ascii + i), units[i]);
    return ascii + converted;
}

size_t WideToAnsi(char* out, size_t capacity, const unsigned char* field, size_t fieldUnits)
{
    const size_t units = FieldUnits(field, fieldUnits);
    if (units == 0 || capacity == 0) return 0;
    const platform::CodePage& cp = CurrentCodePage();
    if (cp.utf8) return WideToUtf8(out, capacity, field, units);
    size_t ascii = 0;
    if (cp.asciiPrefix) {
        while (ascii < units && ascii < capacity && LoadU16(field + 2 * ascii) < 0x80) {
            out[ascii] = static_cast<char>(field[2 * ascii]);
            ++ascii;
        }
        if (ascii == units || ascii == capacity) return ascii;
    }
    char16_t host[512];
    const size_t n = std::min(units - ascii, sizeof host / sizeof host[0]);
    for (size_t i = 0; i < n; ++i) host[i] = static_cast<char16_t>(LoadU16(field + 2 * (ascii + i)));
    return ascii + platform::CodecUtf16ToAnsi(host, n, out + ascii, capacity - ascii);
}

size_t CompletePrefixOfMultiByte(std::string_view text)
{
    if (!CurrentCodePage().utf8) return platform::CodecCompletePrefix(text.data(), text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    // Look back over at most three continuation bytes for the last lead byte:
    // a lead byte whose sequence is cut is dropped with what follows it.
    for (size_t i = n, back = 0; i > 0 && back < 4; ++back) {
        --i;
        if ((s[i] & 0xC0) != 0x80) {
            const size_t need = Utf8SequenceLength(s[i]);
            return need > 1 && need > n - i ? i : n;
        }
    }
    return n;
}

}  // namespace scalelink
