/*
 * Converts single record fields between text and bytes, guided by a FieldInfo that gives the
 * offset, the length and the accepted names. The filling functions add the field's offset to the
 * record start themselves, while the printing and digit-reading ones expect a pointer already at
 * the field. The last function copies a memory block's data out unchanged.
 */
#include "records/record_text.h"

#include "records/master_layouts.h"
#include "records/names.h"

#include <cstring>

namespace scalelink::records {

// The first match wins. An unknown name gives names.size(), one past the last valid index, so
// callers must check for it.
uint32_t NameIndex(const FieldInfo& f, std::string_view text)
{
    size_t i = 0;
    while (i < f.names.size() && !SameName(f.names[i], text)) ++i;
    return static_cast<uint32_t>(i);
}

void FillBytes(const FieldInfo& f, std::string_view text, unsigned char* record)
{
    std::string_view bytes = text.substr(0, static_cast<size_t>(f.maxChars));
    if (f.wholeCharacters) bytes = bytes.substr(0, CompletePrefix(bytes));
    // Shorter text leaves the rest of the field as it was; no padding or terminator is written.
    std::copy(bytes.begin(), bytes.end(), record + f.offset);
}

void FillDigits(const FieldInfo& f, std::string_view text, unsigned char* record)
{
    unsigned char* p = record + f.offset;
    const size_t digits = static_cast<size_t>(f.maxChars);
    // The min keeps this unsigned subtraction from wrapping. With 5 digits, "42" becomes 00042 and
    // "1234567" keeps 12345.
    const size_t pad = digits - std::min(text.size(), digits);
    std::fill(p, p + pad, '0');
    std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(digits - pad), p + pad);
}

void PrintBytes(const FieldInfo& f, const unsigned char* p, TextOut& out)
{
    const auto* bytes = reinterpret_cast<const char*>(p);
    const size_t chars = static_cast<size_t>(f.maxChars);
    // A field filled to its last byte has no zero; find then stops at the field's end.
    std::string_view text(bytes, static_cast<size_t>(std::find(bytes, bytes + chars, '\0') - bytes));
    if (f.wholeCharacters) text = text.substr(0, CompletePrefix(text));
    out.Put(text);
}

// Stops at the first non-digit, so "12a4" gives 12. Up to 19 digits fit in 64 bits.
uint64_t DigitsValue(const unsigned char* p, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

int SCALELINK_CALL MemoryBlockToText(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen,
                                     const char* /*delimiter*/, int /*flag*/)
{
    const FieldInfo& data = kMemoryBlockFields[1];
    const uint32_t size = static_cast<uint32_t>(data.maxChars);
    if (bin == nullptr || text == nullptr) return -1;
    if (binLen < kMemoryBlock.size[0] || textLen < size) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, bin + data.offset, size);
    // The count is the only end mark, as no terminator is added.
    return static_cast<int>(size);
}

}  // namespace scalelink::records
