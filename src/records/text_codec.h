// Text codecs between the ANSI code page and the UTF-16LE fields of records.
#pragma once

#include "platform/codepage.h"

#include <cstddef>
#include <string_view>

namespace scalelink {

// Encodes text into a UTF-16LE field of capacityUnits units (byte offsets may
// be unaligned). Writes at most capacityUnits units, never half a surrogate
// pair, and no terminator: the caller zeroes the field first. Returns the
// units written.
size_t AnsiToWide(unsigned char* field, size_t capacityUnits, std::string_view text);

// Decodes a UTF-16LE field of fieldUnits units, up to its first zero unit,
// into at most capacity bytes of out, never cutting a character. Writes no
// terminator. Returns the bytes written.
size_t WideToAnsi(char* out, size_t capacity, const unsigned char* field, size_t fieldUnits);

// Conversions on this thread use UTF-8 whatever the code page while one of
// these lives: the client interface takes and gives UTF-8 on every platform.
inline thread_local int tUtf8Texts = 0;
class Utf8TextScope {
public:
    Utf8TextScope() { ++tUtf8Texts; }
    ~Utf8TextScope() { --tUtf8Texts; }
    Utf8TextScope(const Utf8TextScope&) = delete;
    Utf8TextScope& operator=(const Utf8TextScope&) = delete;
};

// The code page in force: UTF-8 inside a Utf8TextScope, else the ANSI code
// page. The platform keeps one code page object for the library's life and
// SelectCodePage changes it in place, so the reference taken once stays
// valid.
inline const platform::CodePage& CurrentCodePage()
{
    static const platform::CodePage& page = platform::AnsiCodePage();
    static const platform::CodePage utf8{};
    return tUtf8Texts > 0 ? utf8 : page;
}

// The byte capacity that holds a whole field of fieldUnits units in the
// current code page: the larger of partBytes and fieldUnits times the
// longest encoding of one unit. Every decoder passes this so that no field
// loses characters (a UTF-8 code page needs 3 bytes per unit).
inline size_t WideCapacity(size_t fieldUnits, size_t partBytes)
{
    const size_t whole = fieldUnits * CurrentCodePage().maxBytesPerUnit;
    return whole > partBytes ? whole : partBytes;
}

// CompletePrefix for a text whose last byte may end inside a character.
size_t CompletePrefixOfMultiByte(std::string_view text);

// Length of the longest prefix of text that does not end inside a multi-byte
// character (an incomplete trailing character is dropped). In UTF-8 and the
// ASCII-based code pages every lead byte is above 0x7F, so a text that ends
// in a lower byte ends with a whole character.
inline size_t CompletePrefix(std::string_view text)
{
    if (text.empty() || (CurrentCodePage().asciiPrefix && static_cast<unsigned char>(text.back()) < 0x80))
        return text.size();
    return CompletePrefixOfMultiByte(text);
}

}  // namespace scalelink
