#include "platform/codepage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace scalelink::platform {
namespace {

bool IsUtf8Name(const std::string& name)
{
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0 ||
           strcasecmp(name.c_str(), "ANSI_X3.4-1968") == 0 || strcasecmp(name.c_str(), "ASCII") == 0 ||
           strcasecmp(name.c_str(), "US-ASCII") == 0;
}

size_t MaxBytesFor(const std::string& name)
{
    static const char* const kDoubleByte[] = {"GBK",   "CP936", "GB2312", "EUC-CN", "BIG5", "BIG5-HKSCS",
                                             "CP950", "CP949", "EUC-KR", "UHC",    "SHIFT_JIS", "SJIS",
                                             "CP932"};
    for (const char* n : kDoubleByte)
        if (strcasecmp(name.c_str(), n) == 0) return 2;
    if (strncasecmp(name.c_str(), "ISO-8859", 8) == 0 || strncasecmp(name.c_str(), "CP125", 5) == 0 ||
        strncasecmp(name.c_str(), "KOI8", 4) == 0)
        return 1;
    return 4;  // GB18030, EUC-JP, EUC-TW and whatever else: the widest case
}

// Character set of the locale that the environment names, without changing
// the process's own locale.
std::string EnvironmentCharset()
{
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            name = v;
            break;
        }
    }
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "UTF-8";
    std::string result;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
        result = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    if (result.empty()) {
        // Locale not installed: take the character set written in its name.
        const char* dot = std::strchr(name, '.');
        if (dot != nullptr) {
            result.assign(dot + 1);
            result = result.substr(0, result.find('@'));
        }
    }
    // The C locale of glibc reports ASCII; it counts as UTF-8 here.
    if (result.empty() || IsUtf8Name(result)) return "UTF-8";
    return result;
}

// Character sets in which a byte below 0x80 that no lead byte precedes is
// the ASCII character (Shift_JIS is not: its 0x5C is the yen sign).
bool AsciiPrefixCharset(const std::string& name)
{
    static const char* const kAsciiBased[] = {"GBK",    "CP936", "GB2312", "EUC-CN", "GB18030", "BIG5",
                                              "CP950",  "CP949", "EUC-KR", "UHC",    "EUC-JP",  "EUC-TW"};
    for (const char* n : kAsciiBased)
        if (strcasecmp(name.c_str(), n) == 0) return true;
    return strncasecmp(name.c_str(), "ISO-8859", 8) == 0 || strncasecmp(name.c_str(), "CP125", 5) == 0;
}

// The lead and trail bytes of a character set other than UTF-8: the bytes
// that iconv finds incomplete on their own, and those that complete a
// character after one of them.
void FindLeadBytes(CodePage& cp)
{
    iconv_t cd = iconv_open("UTF-16LE", cp.name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    const auto converts = [cd](const char* bytes, size_t length) {
        char* in = const_cast<char*>(bytes);
        size_t inLeft = length;
        char units[8];
        char* out = units;
        size_t outLeft = sizeof units;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) ? 0 : errno;
    };
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        const char one = static_cast<char>(lead);
        if (converts(&one, 1) != EINVAL) continue;
        cp.SetLeadByte(static_cast<unsigned char>(lead));
        for (unsigned trail = 0x01; trail <= 0xFF; ++trail) {
            const char pair[2] = {one, static_cast<char>(trail)};
            if (!cp.IsTrailByte(static_cast<unsigned char>(trail)) && converts(pair, 2) == 0)
                cp.SetTrailByte(static_cast<unsigned char>(trail));
        }
    }
    iconv_close(cd);
}

CodePage MakeCodePage(const std::string& charset)
{
    CodePage cp;
    cp.name = charset;
    cp.utf8 = IsUtf8Name(charset);
    cp.maxBytesPerUnit = cp.utf8 ? 3 : MaxBytesFor(charset);
    cp.asciiPrefix = cp.utf8 || AsciiPrefixCharset(charset);
    if (!cp.utf8) FindLeadBytes(cp);
    return cp;
}

bool CanConvert(const std::string& charset)
{
    iconv_t a = iconv_open("UTF-16LE", charset.c_str());
    if (a == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(a);
    iconv_t b = iconv_open(charset.c_str(), "UTF-16LE");
    if (b == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(b);
    return true;
}

CodePage& Current()
{
    static CodePage cp = [] {
        std::string charset = EnvironmentCharset();
        if (!IsUtf8Name(charset) && !CanConvert(charset)) charset = "UTF-8";
        return MakeCodePage(charset);
    }();
    return cp;
}

// Read the environment when the library loads, not at the first conversion.
const bool kLoaded = (Current(), true);

// iconv descriptors are not safe for concurrent use: each thread opens its own
// pair once and resets them per conversion.
struct Descriptors {
    std::string charset;
    iconv_t toUtf16 = reinterpret_cast<iconv_t>(-1);
    iconv_t fromUtf16 = reinterpret_cast<iconv_t>(-1);
    ~Descriptors() { Close(); }
    void Close()
    {
        if (toUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(toUtf16);
        if (fromUtf16 != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUtf16);
        toUtf16 = fromUtf16 = reinterpret_cast<iconv_t>(-1);
    }
    bool Ready()
    {
        const std::string& want = Current().name;
        if (charset != want) {
            Close();
            charset = want;
            toUtf16 = iconv_open("UTF-16LE", want.c_str());
            fromUtf16 = iconv_open(want.c_str(), "UTF-16LE");
        }
        return toUtf16 != reinterpret_cast<iconv_t>(-1) && fromUtf16 != reinterpret_cast<iconv_t>(-1);
    }
};

Descriptors& ThreadDescriptors()
{
    thread_local Descriptors d;
    return d;
}

}  // namespace

const CodePage& AnsiCodePage() { return Current(); }

bool SelectCodePage(const char* charset)
{
    if (charset == nullptr) return false;
    std::string name(charset);
    if (!IsUtf8Name(name) && !CanConvert(name)) return false;
    Current() = MakeCodePage(IsUtf8Name(name) ? std::string("UTF-8") : name);
    return true;
}

size_t CodecAnsiToUtf16(const char* text, size_t length, char16_t* out, size_t capacityUnits)
{
    Descriptors& d = ThreadDescriptors();
    if (!d.Ready() || capacityUnits == 0) return 0;
    iconv(d.toUtf16, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* o = reinterpret_cast<char*>(out);
    size_t outLeft = capacityUnits * 2;
    while (inLeft > 0) {
        if (iconv(d.toUtf16, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == EILSEQ) {
            // An invalid byte becomes U+FFFD, as the platform codecs do.
            if (outLeft < 2) break;
            o[0] = static_cast<char>(0xFD);
            o[1] = static_cast<char>(0xFF);
            o += 2;
            outLeft -= 2;
            ++in;
            --inLeft;
            continue;
        }
        break;  // E2BIG: full; EINVAL: incomplete character at the end
    }
    return (capacityUnits * 2 - outLeft) / 2;
}

size_t CodecUtf16ToAnsi(const char16_t* units, size_t count, char* out, size_t capacityBytes)
{
    Descriptors& d = ThreadDescriptors();
    if (!d.Ready() || capacityBytes == 0) return 0;
    iconv(d.fromUtf16, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(units));
    size_t inLeft = count * 2;
    char* o = out;
    size_t outLeft = capacityBytes;
    while (inLeft > 0) {
        if (iconv(d.fromUtf16, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {
            // Each unit that the character set cannot hold becomes "?", as
            // WideCharToMultiByte's default character: a surrogate pair gives
            // two.
            if (outLeft < 1) break;
            *o++ = '?';
            --outLeft;
            in += 2;
            inLeft -= 2;
            iconv(d.fromUtf16, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break;  // E2BIG
    }
    return capacityBytes - outLeft;
}

size_t CodecCompletePrefix(const char* text, size_t length)
{
    Descriptors& d = ThreadDescriptors();
    if (!d.Ready()) return length;
    iconv(d.toUtf16, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char scratch[512];
    while (inLeft > 0) {
        char* o = scratch;
        size_t outLeft = sizeof scratch;
        if (iconv(d.toUtf16, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) {
            ++in;
            --inLeft;
            continue;
        }
        if (errno == EINVAL) return length - inLeft;  // the tail starts an incomplete character
        break;
    }
    return length;
}

}  // namespace scalelink::platform
