// The text codecs (AnsiToWide, WideToAnsi) beside iconv with a descriptor
// opened once per direction, on an ASCII text and on a mixed text, in the
// UTF-8 and the GBK code page; CTokenList beside a std::string split.
#include "platform/codepage.h"
#include "records/text_codec.h"
#include "records/token_list.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace scalelink;

// In UTF-16 units, so a field takes 300 bytes.
constexpr size_t kUnits = 150;  // the PLU's long text field

const std::string kAscii = "Fresh red apples from the orchard, picked this morning, sold by weight";
// UTF-8: 17 CJK characters and 19 ASCII bytes.
const std::string kMixedUtf8 =
    "\xE5\xB1\xB1\xE4\xB8\x9C\xE7\x83\x9F\xE5\x8F\xB0 Fuji \xE8\x8B\xB9\xE6\x9E\x9C "
    "\xE6\x96\xB0\xE9\xB2\x9C\xE7\x9B\xB4\xE4\xBE\x9B 500g \xE6\xAF\x8F\xE6\x97\xA5\xE7\xB2\xBE"
    "\xE9\x80\x89\xE4\xBC\x98\xE8\xB4\xA8 A-grade";

// One descriptor per direction, since an iconv descriptor converts only between the two encodings
// it was opened for.
struct Codec {
    iconv_t toWide;
    iconv_t fromWide;
};

// Opened once per code page for the whole run, reset before each call.
Codec& Iconv(const char* charset)
{
    // Both pairs are opened at the first call, whichever charset it names. That call comes from
    // Agree, so opening them falls outside the timed loops. A name other than GBK gets the UTF-8
    // pair.
    static Codec utf8{iconv_open("UTF-16LE", "UTF-8"), iconv_open("UTF-8", "UTF-16LE")};
    static Codec gbk{iconv_open("UTF-16LE", "GBK"), iconv_open("GBK", "UTF-16LE")};
    return std::strcmp(charset, "GBK") == 0 ? gbk : utf8;
}

// Returns the units written, worked out from the space iconv leaves over. The 70 characters of
// kAscii use 140 of 300 bytes, so 160 remain and 150 - 80 = 70. Units after the text are left
// untouched.
size_t IconvToWide(iconv_t cd, unsigned char* field, size_t units, const std::string& text)
{
    // A call with null buffers puts the descriptor back in its initial state, so nothing carries
    // over from an earlier conversion.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = reinterpret_cast<char*>(field);
    size_t outLeft = units * 2;
    iconv(cd, &in, &inLeft, &out, &outLeft);
    return units - outLeft / 2;
}

size_t IconvFromWide(iconv_t cd, char* out, size_t capacity, const unsigned char* field, size_t units)
{
    // iconv knows no terminator, so the text's length is found first. A unit ends the text only if
    // both its bytes are zero, as the letter A is stored as 41 00. A full field has no zero unit
    // and ends at units.
    size_t n = 0;
    while (n < units && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(field));
    size_t inLeft = n * 2;
    char* o = out;
    size_t outLeft = capacity;
    iconv(cd, &in, &inLeft, &o, &outLeft);
    // The result is a byte count, and no terminating NUL is written.
    return capacity - outLeft;
}

// The text in the code page's bytes (GBK through iconv once, before timing).
std::string InCodePage(const char* charset, const std::string& utf8)
{
    if (std::strcmp(charset, "GBK") != 0) return utf8;
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // Twice the input is more than enough, since ASCII stays at one byte and a CJK character goes
    // from three bytes to two. The surplus is cut off below.
    std::string out(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Both sides must give the same field and the same text back.
bool Agree(const char* charset, const std::string& text)
{
    // The comparison covers all 300 bytes, but IconvToWide writes only the text's own units, so
    // the rest of its field has to be zero beforehand.
    unsigned char a[kUnits * 2] = {}, b[kUnits * 2] = {};
    AnsiToWide(a, kUnits, text);
    IconvToWide(Iconv(charset).toWide, b, kUnits, text);
    if (std::memcmp(a, b, sizeof a) != 0) return false;
    // Three bytes per unit cover the worst case in UTF-8: a single unit needs at most three, and a
    // surrogate pair needs four for its two units.
    char ta[kUnits * 3], tb[kUnits * 3];
    const size_t na = WideToAnsi(ta, sizeof ta, a, kUnits);
    const size_t nb = IconvFromWide(Iconv(charset).fromWide, tb, sizeof tb, a, kUnits);
    // The lengths are compared first, so memcmp reads only bytes that both sides have written.
    return na == nb && na == text.size() && std::memcmp(ta, tb, na) == 0 && std::memcmp(ta, text.data(), na) == 0;
}

// Times one direction for either side, so that setup and loop are the same for both. The code page
// must be selected before Agree runs, because AnsiToWide takes no charset argument and depends on
// the selection. The iconv side gets its charset through the descriptor.
void ToWide(benchmark::State& state, const char* charset, const std::string* utf8, bool library)
{
    if (!platform::SelectCodePage(charset)) return state.SkipWithError("code page not available");
    const std::string text = InCodePage(charset, *utf8);
    if (!Agree(charset, text)) {
        // The selection outlives this benchmark, so UTF-8 is put back on this path as well as at
        // the end.
        platform::SelectCodePage("UTF-8");
        return state.SkipWithError("codec and iconv disagree");
    }
    unsigned char field[kUnits * 2];
    iconv_t cd = Iconv(charset).toWide;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library ? AnsiToWide(field, kUnits, text) : IconvToWide(cd, field, kUnits, text));
        // Makes the compiler treat the field as read, so the stores into it can't be dropped.
        benchmark::ClobberMemory();
    }
    // Counts bytes in the code page, so the mixed text has fewer bytes per iteration in GBK than
    // in UTF-8, and rates across code pages aren't directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    platform::SelectCodePage("UTF-8");
}

void FromWide(benchmark::State& state, const char* charset, const std::string* utf8, bool library)
{
    if (!platform::SelectCodePage(charset)) return state.SkipWithError("code page not available");
    const std::string text = InCodePage(charset, *utf8);
    if (!Agree(charset, text)) {
        platform::SelectCodePage("UTF-8");
        return state.SkipWithError("codec and iconv disagree");
    }
    unsigned char field[kUnits * 2] = {};
    // The field is filled once before timing, and both sides then decode the same bytes.
    AnsiToWide(field, kUnits, text);
    char out[kUnits * 3];
    iconv_t cd = Iconv(charset).fromWide;
    for (auto _ : state) {
        benchmark::DoNotOptimize(library ? WideToAnsi(out, sizeof out, field, kUnits)
                                         : IconvFromWide(cd, out, sizeof out, field, kUnits));
        benchmark::ClobberMemory();
    }
    // The rate counts the text bytes produced, not the 300 bytes of the field.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    platform::SelectCodePage("UTF-8");
}

// The initializer runs before main, which is how the benchmarks get registered in time. Two code
// pages, two texts, two sides and two directions make 16. The pointers passed on stay valid, as
// they refer to string literals and to the two constants above.
const bool g_codecs = [] {
    struct Text {
        const char* name;
        const std::string* utf8;
    };
    for (const char* charset : {"UTF-8", "GBK"}) {
        for (const Text& t : {Text{"Ascii", &kAscii}, Text{"Mixed", &kMixedUtf8}}) {
            for (bool library : {true, false}) {
                // Gives names such as BM_Codec_ToWide/GBK/Mixed_Baseline, where the suffix marks
                // the iconv side.
                const std::string suffix = std::string(charset) + "/" + t.name + (library ? "" : "_Baseline");
                benchmark::RegisterBenchmark(("BM_Codec_ToWide/" + suffix).c_str(), ToWide, charset, t.utf8, library);
                benchmark::RegisterBenchmark(("BM_Codec_FromWide/" + suffix).c_str(), FromWide, charset, t.utf8,
                                             library);
            }
        }
    }
    return true;
}();

// ---- CTokenList -------------------------------------------------------------

const std::string kPluLine =
    "1001,2000012345678,12,15.80,1,0,3,4,5,1.25,1,0,1,Apple Fuji,Fresh red apples from the orchard,13.50,0,2,1,2,4,"
    "500,-3,12";

// Empty fields are kept: "a,,b" gives three fields, a trailing delimiter adds an empty last one,
// and an empty text gives one empty field. The delimiter must not be empty, or start would never
// advance.
std::vector<std::string> StringSplit(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t p; (p = text.find(delimiter, start)) != std::string::npos; start = p + delimiter.size())
        fields.push_back(text.substr(start, p - start));
    fields.push_back(text.substr(start));
    return fields;
}

void BM_TokenList(benchmark::State& state)
{
    const std::string delimiter = ",";
    {
        CTokenList list(kPluLine, delimiter);
        const auto expected = StringSplit(kPluLine, delimiter);
        bool same = list.Count() == static_cast<int>(expected.size());
        // The loop stops at the first field that differs, and the count was compared before, so
        // expected[i] stays in range.
        for (int i = 0; same && i < list.Count(); ++i) same = list.Field(i) == expected[i];
        if (!same) return state.SkipWithError("CTokenList and the split disagree");
    }
    for (auto _ : state) {
        CTokenList list(kPluLine, delimiter);
        // Index 23 is the last of the line's 24 fields, so the whole line has to be split to reach
        // it.
        benchmark::DoNotOptimize(list.Field(23).data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPluLine.size()));
}

void BM_TokenList_Baseline(benchmark::State& state)
{
    const std::string delimiter = ",";
    for (auto _ : state) {
        auto fields = StringSplit(kPluLine, delimiter);
        benchmark::DoNotOptimize(fields[23].data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPluLine.size()));
}

BENCHMARK(BM_TokenList);
BENCHMARK(BM_TokenList_Baseline);

}  // namespace
