// The system's ANSI code page and conversions between it and UTF-16.
//
// POSIX: the character set of the locale that LC_ALL, LC_CTYPE or LANG names
// (the first that is set), read once when the library loads; the C and POSIX
// locales count as UTF-8. UTF-8 has a codec of its own (records/utf8.h); any
// other character set goes through iconv. Win32: CP_ACP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scalelink::platform {

struct CodePage {
    bool utf8 = true;           // UTF-8 (or ASCII): the library's own codec applies
    size_t maxBytesPerUnit = 3; // longest encoding of one UTF-16 unit
    bool asciiPrefix = true;    // bytes below 0x80 before any other byte are ASCII
    std::string name;           // character set name, e.g. "UTF-8", "GBK"
    // A double-byte code page (GBK, Big5, Shift_JIS...): a lead byte and a
    // trail byte after it are one character, and a trail byte may have an
    // ASCII value ("|" in GBK).
    bool doubleByte = false;
    uint32_t leadBytes[8] = {};   // bit c set: byte c is a lead byte
    uint32_t trailBytes[8] = {};  // bit c set: byte c follows some lead byte in a character

    bool IsLeadByte(unsigned char c) const { return (leadBytes[c >> 5] >> (c & 31)) & 1u; }
    bool IsTrailByte(unsigned char c) const { return (trailBytes[c >> 5] >> (c & 31)) & 1u; }
    void SetLeadByte(unsigned char c)
    {
        leadBytes[c >> 5] |= 1u << (c & 31);
        doubleByte = true;
    }
    void SetTrailByte(unsigned char c) { trailBytes[c >> 5] |= 1u << (c & 31); }
};

// The code page in force; fixed after load except through SelectCodePage,
// which changes this same object (a reference to it stays valid).
const CodePage& AnsiCodePage();

// Makes charset the ANSI code page (tests and tools only: not thread-safe
// against running conversions). Returns false, leaving the code page as it
// was, when the platform cannot convert that character set.
bool SelectCodePage(const char* charset);

// Non-UTF-8 conversions through the platform codec. Both never cut a
// character (or a surrogate pair) at the capacity and never write beyond it;
// unconvertible input converts as the platform codec does (a replacement
// character) and never stops the conversion.
size_t CodecAnsiToUtf16(const char* text, size_t length, char16_t* out, size_t capacityUnits);
size_t CodecUtf16ToAnsi(const char16_t* units, size_t count, char* out, size_t capacityBytes);
// Length of the longest prefix of text that does not end inside a character.
size_t CodecCompletePrefix(const char* text, size_t length);

}  // namespace scalelink::platform
