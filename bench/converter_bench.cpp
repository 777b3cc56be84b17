// PLU converters against two baselines: a straightforward one (std::string
// fields from a simple split, strtol/strtod, snprintf, and iconv with a
// descriptor opened once per direction) and the lean one of
// lean_baseline.h.
#include <scalelink/scalelink.h>

#include "platform/codepage.h"
#include "support/alloc_counter.h"
#include "lean_baseline.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Size in bytes of one binary PLU record. The offsets used in the converters below all lie within
// it.
constexpr size_t kSize = 424;

const std::string kLine =
    "1001,2000012345678,12,15.80,1,0,3,4,5,1.25,1,0,1,\xE8\x8B\xB9\xE6\x9E\x9C Fuji,"
    "\xE5\xB1\xB1\xE4\xB8\x9C\xE7\x83\x9F\xE5\x8F\xB0 Fresh red apples from the orchard,13.50,0,2,1,2,4,500,-3,12";

// ---- Baseline -------------------------------------------------------------

std::vector<std::string> Split(const std::string& text, const std::string& delimiter)
{
    // A text with n delimiters gives n + 1 fields, empty ones included, each copied into its own
    // string. The delimiter must not be empty, or the search would stay in place.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t p; (p = text.find(delimiter, start)) != std::string::npos; start = p + delimiter.size())
        fields.push_back(text.substr(start, p - start));
    fields.push_back(text.substr(start));
    return fields;
}

// Parses in 64 bits and then clamps, so 3000000000 becomes 2147483647 instead of wrapping. Empty
// or non-numeric text gives 0, and parsing stops at the first character that doesn't fit, so
// "12abc" gives 12.
int32_t BaseInteger(const std::string& s)
{
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v);
}

int32_t BaseHundredths(const std::string& s)
{
    const double x = std::strtod(s.c_str(), nullptr);
    return static_cast<int32_t>(std::trunc((x * 1000 + (x < 0 ? -1 : 1)) / 10));
}

// Stores the lowest byte first whatever the host's byte order: 1001 is 0x3E9 and becomes E9 03 00
// 00. Negative numbers arrive in two's complement, so -3 becomes FD FF FF FF.
void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t Get32(const unsigned char* p)
{
    // The top byte is widened to unsigned before the shift, because as an int a value of 0x80 or
    // more would be shifted into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

iconv_t ToWideDescriptor()
{
    static iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    return cd;
}

iconv_t FromWideDescriptor()
{
    static iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    return cd;
}

// Writes only the units the text needs and adds no terminator, so the caller must pass a zeroed
// field. When the text is too long, iconv stops at the last whole character that fits, and the
// rest is dropped.
void BaseToWide(unsigned char* field, size_t units, const std::string& s)
{
    iconv_t cd = ToWideDescriptor();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(s.data());
    size_t inLeft = s.size();
    char* out = reinterpret_cast<char*>(field);
    size_t outLeft = units * 2;
    iconv(cd, &in, &inLeft, &out, &outLeft);
}

std::string BaseFromWide(const unsigned char* field, size_t units)
{
    size_t n = 0;
    while (n < units && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    // One UTF-16 unit becomes at most three bytes of UTF-8, so this never runs short. The string
    // is cut to the bytes written at the end.
    std::string out(n * 3, '\0');
    iconv_t cd = FromWideDescriptor();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(field));
    size_t inLeft = n * 2;
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    out.resize(out.size() - outLeft);
    return out;
}

// Builds the record in a zeroed local buffer and copies it out only when it is complete. The
// text's fields are not in the order of the record's offsets, so each one is placed by hand.
int BaselineStrToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    // Reading ends at textLen or at the first NUL, whichever comes first.
    std::string copy(text, strnlen(text, textLen));
    const std::vector<std::string> f = Split(copy, delimiter);
    // A line with too few fields is accepted: a missing one reads as empty, which becomes 0 in a
    // number and an empty text in a name.
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    unsigned char r[kSize] = {};
    Put32(r + 0, BaseInteger(field(0)));
    const std::string code = field(1);
    // The code fills the 13 bytes from offset 4 to 16, right-aligned and padded with the character
    // 0. For 20001, eight zeros go to offsets 4 to 11 and the digits start at 17 - 5 = 12. A
    // longer code keeps its first 13 characters.
    if (code.size() >= 13) {
        std::memcpy(r + 4, code.data(), 13);
    } else {
        std::memset(r + 4, '0', 13 - code.size());
        std::memcpy(r + 17 - code.size(), code.data(), code.size());
    }
    Put32(r + 96, BaseInteger(field(2)));
    Put32(r + 76, BaseHundredths(field(3)));
    r[86] = static_cast<unsigned char>(BaseInteger(field(4)));
    Put32(r + 116, BaseInteger(field(5)));
    r[84] = static_cast<unsigned char>(BaseInteger(field(6)));
    Put32(r + 112, BaseInteger(field(7)));
    Put32(r + 108, BaseInteger(field(8)));
    // Kept in ten-thousandths and simply truncated, without the adjustment used for prices: 1.25
    // becomes 12500.
    Put32(r + 92, static_cast<int32_t>(std::trunc(std::strtod(field(9).c_str(), nullptr) * 10000)));
    // Translates a code from the text into the one kept in the record. Codes 3 and 6 become 0, as
    // does anything outside 0 to 7. The range test below also keeps the index inside the table.
    static const unsigned toScale[8] = {0, 1, 4, 0, 2, 5, 0, 3};
    // Bits 0 and 1 hold field 10, bit 2 field 11 and bit 3 field 12. The three translated codes
    // follow in four bits each, from bit 4 up. In kLine the fields 1, 0, 1 give 9, and the codes
    // 1, 2, 4 translate to 1, 4, 2, so the result is 0x2419.
    uint32_t flags = (BaseInteger(field(10)) & 3) | (BaseInteger(field(11)) & 1) << 2 | (BaseInteger(field(12)) & 1) << 3;
    for (int n = 0; n < 3; ++n) {
        const int32_t h = BaseInteger(field(18 + n));
        flags |= (h >= 0 && h <= 7 ? toScale[h] : 0) << (4 + 4 * n);
    }
    Put32(r + 104, flags);
    // 28 units take 56 bytes, from offset 20 up to the number at 76. The long text's 150 units
    // take 300 bytes from 124 and end exactly at 424.
    BaseToWide(r + 20, 28, field(13));
    BaseToWide(r + 124, 150, field(14));
    Put32(r + 80, BaseHundredths(field(15)));
    r[87] = static_cast<unsigned char>(BaseInteger(field(16)));
    r[85] = static_cast<unsigned char>(BaseInteger(field(17)));
    // Only the low 16 bits are stored: 500 becomes F4 01, and 65536 would become 0.
    const uint32_t shortNumber = static_cast<uint32_t>(BaseInteger(field(21)));
    r[100] = static_cast<unsigned char>(shortNumber);
    r[101] = static_cast<unsigned char>(shortNumber >> 8);
    Put32(r + 120, BaseInteger(field(22)));
    r[19] = static_cast<unsigned char>(BaseInteger(field(23)));
    // A buffer that is too small is cleared and never gets a partial record.
    if (binLen < kSize) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, r, kSize);
    return kSize;
}

int BaselineBinToStr(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* delimiter)
{
    // A short record is refused before text is touched, unlike the failure at the end, which
    // clears the text buffer.
    if (binLen < kSize) return -1;
    std::vector<unsigned char> r(bin, bin + kSize);
    std::string out;
    char buf[64];
    // Each field brings its own trailing delimiter, and only the last one leaves it out, so that
    // the line end follows directly.
    auto add = [&](const std::string& s, bool last = false) {
        out += s;
        if (!last) out += delimiter;
    };
    auto u = [&](unsigned long long v) { std::snprintf(buf, sizeof buf, "%llu", v); return std::string(buf); };
    auto s = [&](long long v) { std::snprintf(buf, sizeof buf, "%lld", v); return std::string(buf); };
    // The stored integer is divided back and printed with fixed places: 1580 over 100 gives 15.80,
    // and 12500 over 10000 gives 1.250.
    auto scaled = [&](int32_t v, double d, int places) {
        std::snprintf(buf, sizeof buf, "%.*f", places, v / d);
        return std::string(buf);
    };
    add(u(Get32(&r[0])));
    unsigned long long code = 0;
    // Reads the code as a number, so the padding disappears: 0000000020001 prints as 20001. It
    // stops at the first byte that is not a digit, and 13 digits fit easily in 64 bits.
    for (int i = 0; i < 13 && r[4 + i] >= '0' && r[4 + i] <= '9'; ++i) code = code * 10 + (r[4 + i] - '0');
    add(u(code));
    add(u(Get32(&r[96])));
    add(scaled(static_cast<int32_t>(Get32(&r[76])), 100, 2));
    add(u(r[86]));
    add(u(Get32(&r[116])));
    add(u(r[84]));
    add(u(Get32(&r[108])));
    add(u(Get32(&r[112])));
    add(scaled(static_cast<int32_t>(Get32(&r[92])), 10000, 3));
    const uint32_t flags = Get32(&r[104]);
    add(u(flags & 3));
    add(u(flags >> 2 & 1));
    add(u(flags >> 3 & 1));
    add(BaseFromWide(&r[20], 28));
    add(BaseFromWide(&r[124], 150));
    add(scaled(static_cast<int32_t>(Get32(&r[80])), 100, 2));
    add(u(r[87]));
    add(u(r[85]));
    // The reverse of toScale for the codes 1, 2, 4, 5 and 7. It has 16 entries because four bits
    // can hold up to 15, and the unlisted ones print as 0. The flags 0x2419 give back 1, 2 and 4.
    static const unsigned toHost[16] = {0, 1, 4, 7, 2, 5, 0, 0};
    for (int n = 0; n < 3; ++n) add(u(toHost[flags >> (4 + 4 * n) & 0xF]));
    add(u(r[100] | r[101] << 8));
    add(s(static_cast<int32_t>(Get32(&r[120]))));
    // This byte is read as signed, so 0xFF prints as -1.
    add(s(static_cast<int8_t>(r[19])), true);
    out += "\r\n";
    // The extra byte is for the terminating NUL, which is copied too but not counted in the
    // returned length.
    if (out.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

// ---- Lean baseline --------------------------------------------------------

int LeanStrToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    // The fields are string_views, so unlike in the first baseline no field is copied into a
    // string of its own.
    const std::vector<std::string_view> f = lean::Split(lean::Line(text, textLen), delimiter);
    const auto field = [&](size_t i) { return lean::At(f, i); };
    const auto integer = [&](size_t i) { return static_cast<uint32_t>(lean::Int(field(i))); };
    unsigned char r[kSize] = {};
    lean::Store(r + 0, 4, integer(0));
    const std::string_view code = field(1);
    if (code.size() >= 13) {
        std::memcpy(r + 4, code.data(), 13);
    } else {
        std::memset(r + 4, '0', 13 - code.size());
        std::memcpy(r + 17 - code.size(), code.data(), code.size());
    }
    lean::Store(r + 96, 4, integer(2));
    lean::Store(r + 76, 4, static_cast<uint32_t>(lean::Hundredths(field(3))));
    r[86] = static_cast<unsigned char>(integer(4));
    lean::Store(r + 116, 4, integer(5));
    r[84] = static_cast<unsigned char>(integer(6));
    lean::Store(r + 112, 4, integer(7));
    lean::Store(r + 108, 4, integer(8));
    // The cast goes through int32_t because converting a negative double directly to an unsigned
    // type is undefined.
    lean::Store(r + 92, 4, static_cast<uint32_t>(static_cast<int32_t>(std::trunc(lean::Decimal(field(9)) * 10000))));
    static const unsigned toScale[8] = {0, 1, 4, 0, 2, 5, 0, 3};
    uint32_t flags = (integer(10) & 3) | (integer(11) & 1) << 2 | (integer(12) & 1) << 3;
    for (size_t n = 0; n < 3; ++n) {
        const int32_t h = lean::Int(field(18 + n));
        flags |= (h >= 0 && h <= 7 ? toScale[h] : 0) << (4 + 4 * n);
    }
    lean::Store(r + 104, 4, flags);
    lean::Wide(r + 20, 28, field(13));
    lean::Wide(r + 124, 150, field(14));
    lean::Store(r + 80, 4, static_cast<uint32_t>(lean::Hundredths(field(15))));
    r[87] = static_cast<unsigned char>(integer(16));
    r[85] = static_cast<unsigned char>(integer(17));
    lean::Store(r + 100, 2, integer(21));
    lean::Store(r + 120, 4, integer(22));
    r[19] = static_cast<unsigned char>(integer(23));
    return lean::FinishBin(r, kSize, bin, binLen);
}

int LeanBinToStr(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* delimiter)
{
    if (binLen < kSize) return -1;
    unsigned char r[kSize];
    // The copy sits on the stack, where the first baseline uses a vector and so a heap allocation.
    std::memcpy(r, bin, kSize);
    std::string out;
    // Appends straight to the output instead of making a temporary string per field. It always
    // adds the delimiter, which is why the last field below is appended without it.
    const auto number = [&](int64_t v) {
        lean::AppendInt(out, v);
        out += delimiter;
    };
    const auto scaled = [&](int32_t v, double divisor, int places) {
        lean::AppendFixed(out, v / divisor, places);
        out += delimiter;
    };
    number(static_cast<int64_t>(lean::Load(r, 4)));
    uint64_t code = 0;
    for (int i = 0; i < 13 && r[4 + i] >= '0' && r[4 + i] <= '9'; ++i) code = code * 10 + (r[4 + i] - '0');
    number(static_cast<int64_t>(code));
    number(static_cast<int64_t>(lean::Load(r + 96, 4)));
    scaled(static_cast<int32_t>(lean::Load(r + 76, 4)), 100, 2);
    number(r[86]);
    number(static_cast<int64_t>(lean::Load(r + 116, 4)));
    number(r[84]);
    number(static_cast<int64_t>(lean::Load(r + 108, 4)));
    number(static_cast<int64_t>(lean::Load(r + 112, 4)));
    scaled(static_cast<int32_t>(lean::Load(r + 92, 4)), 10000, 3);
    const auto flags = static_cast<uint32_t>(lean::Load(r + 104, 4));
    number(flags & 3);
    number(flags >> 2 & 1);
    number(flags >> 3 & 1);
    lean::AppendWide(out, r + 20, 28);
    out += delimiter;
    lean::AppendWide(out, r + 124, 150);
    out += delimiter;
    scaled(static_cast<int32_t>(lean::Load(r + 80, 4)), 100, 2);
    number(r[87]);
    number(r[85]);
    static const unsigned toHost[16] = {0, 1, 4, 7, 2, 5, 0, 0};
    for (int n = 0; n < 3; ++n) number(toHost[flags >> (4 + 4 * n) & 0xF]);
    number(static_cast<int64_t>(lean::Load(r + 100, 2)));
    // Loaded as signed so that a negative value such as -3 prints with its sign, as in the first
    // baseline.
    number(lean::LoadSigned(r + 120, 4));
    lean::AppendInt(out, static_cast<int8_t>(r[19]));
    out += "\r\n";
    return lean::FinishText(out, text, textLen);
}

// Both implementations must agree on the typical line before they are timed.
bool SameResults()
{
    // The iconv baseline is fixed to UTF-8, so the library has to use the same code page for the
    // bytes to match.
    scalelink::platform::SelectCodePage("UTF-8");
    unsigned char a[kSize], b[kSize];
    char ta[2048], tb[2048];
    const uint32_t n = static_cast<uint32_t>(kLine.size());
    if (StrToBinPlu(kLine.data(), n, a, kSize, ",") != int(kSize)) return false;
    if (BaselineStrToBin(kLine.data(), n, b, kSize, ",") != int(kSize)) return false;
    if (std::memcmp(a, b, kSize) != 0) return false;
    const int la = BinToStrPlu(a, kSize, ta, sizeof ta, ",", 0);
    // Both sides read the library's record, so this compares the text conversion alone.
    const int lb = BaselineBinToStr(a, kSize, tb, sizeof tb, ",");
    // The sign is tested before memcmp, since a negative length would turn into a huge size.
    if (la <= 0 || la != lb || std::memcmp(ta, tb, la) != 0) return false;
    if (LeanStrToBin(kLine.data(), n, b, kSize, ",") != int(kSize) || std::memcmp(a, b, kSize) != 0) return false;
    const int ll = LeanBinToStr(a, kSize, tb, sizeof tb, ",");
    return ll == la && std::memcmp(ta, tb, la) == 0;
}

// ---- Benchmarks -------------------------------------------------------------

void ReportAllocations(benchmark::State& state, const scalelink::test::AllocationScope& scope)
{
    // kAvgIterations divides the total by the iterations: 5,000 allocations in 1,000 iterations
    // show as 5.
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(scope.Count()), benchmark::Counter::kAvgIterations);
}

using ToBin = int (*)(const char*, uint32_t, unsigned char*, uint32_t, const char*);
using ToText = int (*)(const unsigned char*, uint32_t, char*, uint32_t, const char*);

// All three converters are called through the same kind of function pointer, so the call itself
// costs each of them the same.
void RunToBin(benchmark::State& state, ToBin convert)
{
    if (!SameResults()) return state.SkipWithError("converter and baseline disagree");
    unsigned char bin[kSize];
    // Opened after SameResults, so that the check's own allocations stay out of the count.
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(kLine.data(), static_cast<uint32_t>(kLine.size()), bin, kSize, ","));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, scope);
}

void RunToText(benchmark::State& state, ToText convert)
{
    if (!SameResults()) return state.SkipWithError("converter and baseline disagree");
    unsigned char bin[kSize];
    // The record is always made by the library, so every text converter is timed on the same
    // input.
    StrToBinPlu(kLine.data(), static_cast<uint32_t>(kLine.size()), bin, kSize, ",");
    char text[2048];
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert(bin, kSize, text, sizeof text, ","));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, scope);
}

// Passes 0 as BinToStrPlu's additional last argument, so that it fits the ToText signature.
int LibraryBinToStr(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* d)
{
    return BinToStrPlu(bin, binLen, text, textLen, d, 0);
}

void BM_StrToBinPlu(benchmark::State& state) { RunToBin(state, StrToBinPlu); }
void BM_StrToBinPlu_Baseline(benchmark::State& state) { RunToBin(state, BaselineStrToBin); }
void BM_StrToBinPlu_Lean(benchmark::State& state) { RunToBin(state, LeanStrToBin); }
void BM_BinToStrPlu(benchmark::State& state) { RunToText(state, LibraryBinToStr); }
void BM_BinToStrPlu_Baseline(benchmark::State& state) { RunToText(state, BaselineBinToStr); }
void BM_BinToStrPlu_Lean(benchmark::State& state) { RunToText(state, LeanBinToStr); }

BENCHMARK(BM_StrToBinPlu);
BENCHMARK(BM_StrToBinPlu_Baseline);
BENCHMARK(BM_StrToBinPlu_Lean);
BENCHMARK(BM_BinToStrPlu);
BENCHMARK(BM_BinToStrPlu_Baseline);
BENCHMARK(BM_BinToStrPlu_Lean);

}  // namespace
