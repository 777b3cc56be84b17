// Win32: the ANSI code page is CP_ACP, converted with MultiByteToWideChar and
// WideCharToMultiByte. SelectCodePage (tests and tools) replaces CP_ACP by a
// named code page; UTF-8 (65001, also as the system's ACP) takes the shared
// fast codec.
#include "platform/codepage.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace scalelink::platform {
namespace {

struct Selected {
    UINT id = CP_ACP;  // the code page passed to the conversions
    CodePage cp;
};

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

// Code page number of a character set name: "UTF-8", "GBK", "CP936", "1252".
UINT CodePageId(const char* name)
{
    static const struct {
        const char* name;
        UINT id;
    } kNames[] = {{"UTF-8", CP_UTF8},  {"UTF8", CP_UTF8},      {"GBK", 936},      {"GB2312", 936},
                  {"BIG5", 950},       {"SHIFT_JIS", 932},     {"SJIS", 932},     {"UHC", 949},
                  {"EUC-KR", 949},     {"ISO-8859-1", 28591},  {"ASCII", 20127}, {"US-ASCII", 20127}};
    for (const auto& n : kNames)
        if (EqualsNoCase(name, n.name)) return n.id;
    const char* digits = name;
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'P' || name[1] == 'p')) digits += 2;
    if (*digits == '\0') return 0;
    UINT id = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || id > 100000) return 0;
        id = id * 10 + static_cast<UINT>(*p - '0');
    }
    return id;
}

// Describes code page id; false when Windows cannot convert it or it is
// neither UTF-8 nor a single- or double-byte code page.
bool Describe(UINT id, CodePage& cp)
{
    const UINT actual = id == CP_ACP ? GetACP() : id;
    cp.name = "CP" + std::to_string(actual);
    if (actual == CP_UTF8) {
        cp.utf8 = true;
        cp.maxBytesPerUnit = 3;
        return true;
    }
    CPINFO info;
    if (!GetCPInfo(id, &info) || info.MaxCharSize < 1 || info.MaxCharSize > 2) return false;
    cp.utf8 = false;
    // One UTF-16 unit of a single- or double-byte code page is one character.
    cp.maxBytesPerUnit = info.MaxCharSize;
    // The lead byte ranges, in pairs ending with two zero bytes, and the
    // bytes that complete a character after a lead byte.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (unsigned lead = info.LeadByte[i]; lead <= info.LeadByte[i + 1]; ++lead) {
            cp.SetLeadByte(static_cast<unsigned char>(lead));
            for (unsigned trail = 0x01; trail <= 0xFF; ++trail) {
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                wchar_t unit;
                if (!cp.IsTrailByte(static_cast<unsigned char>(trail)) &&
                    MultiByteToWideChar(id, MB_ERR_INVALID_CHARS, pair, 2, &unit, 1) == 1)
                    cp.SetTrailByte(static_cast<unsigned char>(trail));
            }
        }
    }
    return true;
}

Selected& Current()
{
    static Selected s = [] {
        Selected init;
        if (!Describe(CP_ACP, init.cp)) {
            init.cp.name = "CP" + std::to_string(GetACP());
            init.cp.utf8 = false;
            init.cp.maxBytesPerUnit = 2;
        }
        return init;
    }();
    return s;
}

// Read the ACP when the library loads, not at the first conversion.
const bool kLoaded = (Current(), true);

bool IsDoubleByte() { return Current().cp.maxBytesPerUnit == 2; }

int ToWide(const char* text, size_t length, wchar_t* out, int capacity)
{
    const UINT id = Current().id;
    int n = MultiByteToWideChar(id, MB_PRECOMPOSED, text, static_cast<int>(length), out, capacity);
    if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        n = MultiByteToWideChar(id, 0, text, static_cast<int>(length), out, capacity);
    return n;
}

// No best-fit mapping: a character the code page lacks becomes its default
// character, never a look-alike such as ',' for U+FF0C, which would be read
// as a field delimiter. UTF-8 and a few code pages refuse the flag.
int ToAnsi(const wchar_t* units, size_t count, char* out, int capacity)
{
    const UINT id = Current().id;
    int n = WideCharToMultiByte(id, WC_NO_BEST_FIT_CHARS, units, static_cast<int>(count), out, capacity, nullptr,
                                nullptr);
    if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        n = WideCharToMultiByte(id, 0, units, static_cast<int>(count), out, capacity, nullptr, nullptr);
    return n;
}

inline bool IsHighSurrogate(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

const CodePage& AnsiCodePage() { return Current().cp; }

bool SelectCodePage(const char* charset)
{
    if (charset == nullptr) return false;
    const UINT id = CodePageId(charset);
    if (id == 0 || !IsValidCodePage(id)) return false;
    CodePage cp;
    if (!Describe(id, cp)) return false;
    cp.name = charset;
    Current().id = id;
    Current().cp = cp;
    return true;
}

size_t CodecAnsiToUtf16(const char* text, size_t length, char16_t* out, size_t capacityUnits)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");
    if (length == 0 || capacityUnits == 0) return 0;
    wchar_t* dest = reinterpret_cast<wchar_t*>(out);
    const int needed = ToWide(text, length, nullptr, 0);
    if (needed <= 0) return 0;
    if (static_cast<size_t>(needed) <= capacityUnits)
        return static_cast<size_t>(ToWide(text, length, dest, needed));
    // Too long: convert whole, keep what fits without half a surrogate pair.
    // Every input character gives one unit (two for a pair), so a cut at a
    // unit boundary never splits a double-byte character.
    wchar_t local[1024];
    std::vector<wchar_t> heap;
    wchar_t* all = local;
    if (static_cast<size_t>(needed) > sizeof local / sizeof local[0]) {
        heap.resize(static_cast<size_t>(needed));
        all = heap.data();
    }
    const int n = ToWide(text, length, all, needed);
    size_t keep = capacityUnits < static_cast<size_t>(n) ? capacityUnits : static_cast<size_t>(n);
    if (keep > 0 && keep < static_cast<size_t>(n) && IsHighSurrogate(all[keep - 1]) && IsLowSurrogate(all[keep]))
        --keep;
    std::memcpy(dest, all, keep * sizeof(wchar_t));
    return keep;
}

size_t CodecUtf16ToAnsi(const char16_t* units, size_t count, char* out, size_t capacityBytes)
{
    if (count == 0 || capacityBytes == 0) return 0;
    const wchar_t* src = reinterpret_cast<const wchar_t*>(units);
    const int needed = ToAnsi(src, count, nullptr, 0);
    if (needed <= 0) return 0;
    if (static_cast<size_t>(needed) <= capacityBytes)
        return static_cast<size_t>(ToAnsi(src, count, out, needed));
    // Too long: take whole characters (a surrogate pair counts as one) while
    // their bytes fit.
    size_t written = 0;
    size_t i = 0;
    while (i < count) {
        const size_t step = (IsHighSurrogate(src[i]) && i + 1 < count && IsLowSurrogate(src[i + 1])) ? 2 : 1;
        char bytes[8];
        const int len = ToAnsi(src + i, step, bytes, sizeof bytes);
        if (len <= 0 || written + static_cast<size_t>(len) > capacityBytes) break;
        std::memcpy(out + written, bytes, static_cast<size_t>(len));
        written += static_cast<size_t>(len);
        i += step;
    }
    return written;
}

size_t CodecCompletePrefix(const char* text, size_t length)
{
    if (!IsDoubleByte()) return length;
    // Walk the characters from the start: a lead byte takes the byte after it.
    const UINT id = Current().id;
    size_t i = 0;
    while (i < length) {
        if (IsDBCSLeadByteEx(id, static_cast<BYTE>(text[i]))) {
            if (i + 1 >= length) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return length;
}

}  // namespace scalelink::platform
