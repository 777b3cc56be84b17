// PLU converters against a straightforward baseline: std::string fields from
// a simple split, strtol/strtod, snprintf, and iconv with a descriptor opened
// once per direction.
#include <scalelink/scalelink.h>

#include "platform/codepage.h"
#include "support/alloc_counter.h"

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

constexpr size_t kSize = 424;

const std::string kLine =
    "1001,2000012345678,12,15.80,1,0,3,4,5,1.25,1,0,1,\xE8\x8B\xB9\xE6\x9E\x9C Fuji,"
    "\xE5\xB1\xB1\xE4\xB8\x9C\xE7\x83\x9F\xE5\x8F\xB0 Fresh red apples from the orchard,13.50,0,2,1,2,4,500,-3,12";

// ---- Baseline -------------------------------------------------------------

std::vector<std::string> Split(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t p; (p = text.find(delimiter, start)) != std::string::npos; start = p + delimiter.size())
        fields.push_back(text.substr(start, p - start));
    fields.push_back(text.substr(start));
    return fields;
}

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

void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t Get32(const unsigned char* p)
{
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

int BaselineStrToBin(const char* text, uint32_t textLen, unsigned char* bin, uint32_t binLen, const char* delimiter)
{
    std::string copy(text, strnlen(text, textLen));
    const std::vector<std::string> f = Split(copy, delimiter);
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    unsigned char r[kSize] = {};
    Put32(r + 0, BaseInteger(field(0)));
    const std::string code = field(1);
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
    Put32(r + 92, static_cast<int32_t>(std::trunc(std::strtod(field(9).c_str(), nullptr) * 10000)));
    static const unsigned toScale[8] = {0, 1, 4, 0, 2, 5, 0, 3};
    uint32_t flags = (BaseInteger(field(10)) & 3) | (BaseInteger(field(11)) & 1) << 2 | (BaseInteger(field(12)) & 1) << 3;
    for (int n = 0; n < 3; ++n) {
        const int32_t h = BaseInteger(field(18 + n));
        flags |= (h >= 0 && h <= 7 ? toScale[h] : 0) << (4 + 4 * n);
    }
    Put32(r + 104, flags);
    BaseToWide(r + 20, 28, field(13));
    BaseToWide(r + 124, 150, field(14));
    Put32(r + 80, BaseHundredths(field(15)));
    r[87] = static_cast<unsigned char>(BaseInteger(field(16)));
    r[85] = static_cast<unsigned char>(BaseInteger(field(17)));
    const uint32_t shortNumber = static_cast<uint32_t>(BaseInteger(field(21)));
    r[100] = static_cast<unsigned char>(shortNumber);
    r[101] = static_cast<unsigned char>(shortNumber >> 8);
    Put32(r + 120, BaseInteger(field(22)));
    r[19] = static_cast<unsigned char>(BaseInteger(field(23)));
    if (binLen < kSize) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, r, kSize);
    return kSize;
}

int BaselineBinToStr(const unsigned char* bin, uint32_t binLen, char* text, uint32_t textLen, const char* delimiter)
{
    if (binLen < kSize) return -1;
    std::vector<unsigned char> r(bin, bin + kSize);
    std::string out;
    char buf[64];
    auto add = [&](const std::string& s, bool last = false) {
        out += s;
        if (!last) out += delimiter;
    };
    auto u = [&](unsigned long long v) { std::snprintf(buf, sizeof buf, "%llu", v); return std::string(buf); };
    auto s = [&](long long v) { std::snprintf(buf, sizeof buf, "%lld", v); return std::string(buf); };
    auto scaled = [&](int32_t v, double d, int places) {
        std::snprintf(buf, sizeof buf, "%.*f", places, v / d);
        return std::string(buf);
    };
    add(u(Get32(&r[0])));
    unsigned long long code = 0;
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
    static const unsigned toHost[16] = {0, 1, 4, 7, 2, 5, 0, 0};
    for (int n = 0; n < 3; ++n) add(u(toHost[flags >> (4 + 4 * n) & 0xF]));
    add(u(r[100] | r[101] << 8));
    add(s(static_cast<int32_t>(Get32(&r[120]))));
    add(s(static_cast<int8_t>(r[19])), true);
    out += "\r\n";
    if (out.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

// Both implementations must agree on the typical line before they are timed.
bool SameResults()
{
    scalelink::platform::SelectCodePage("UTF-8");
    unsigned char a[kSize], b[kSize];
    char ta[2048], tb[2048];
    const uint32_t n = static_cast<uint32_t>(kLine.size());
    if (StrToBinPlu(kLine.data(), n, a, kSize, ",") != int(kSize)) return false;
    if (BaselineStrToBin(kLine.data(), n, b, kSize, ",") != int(kSize)) return false;
    if (std::memcmp(a, b, kSize) != 0) return false;
    const int la = BinToStrPlu(a, kSize, ta, sizeof ta, ",", 0);
    const int lb = BaselineBinToStr(a, kSize, tb, sizeof tb, ",");
    return la > 0 && la == lb && std::memcmp(ta, tb, la) == 0;
}

// ---- Benchmarks -------------------------------------------------------------

void ReportAllocations(benchmark::State& state, const scalelink::test::AllocationScope& scope)
{
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(scope.Count()), benchmark::Counter::kAvgIterations);
}

void BM_StrToBinPlu(benchmark::State& state)
{
    if (!SameResults()) return state.SkipWithError("converter and baseline disagree");
    unsigned char bin[kSize];
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrToBinPlu(kLine.data(), kLine.size(), bin, kSize, ","));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, scope);
}

void BM_StrToBinPlu_Baseline(benchmark::State& state)
{
    if (!SameResults()) return state.SkipWithError("converter and baseline disagree");
    unsigned char bin[kSize];
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BaselineStrToBin(kLine.data(), kLine.size(), bin, kSize, ","));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, scope);
}

void BM_BinToStrPlu(benchmark::State& state)
{
    if (!SameResults()) return state.SkipWithError("converter and baseline disagree");
    unsigned char bin[kSize];
    StrToBinPlu(kLine.data(), kLine.size(), bin, kSize, ",");
    char text[2048];
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BinToStrPlu(bin, kSize, text, sizeof text, ",", 0));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, scope);
}

void BM_BinToStrPlu_Baseline(benchmark::State& state)
{
    if (!SameResults()) return state.SkipWithError("converter and baseline disagree");
    unsigned char bin[kSize];
    StrToBinPlu(kLine.data(), kLine.size(), bin, kSize, ",");
    char text[2048];
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BaselineBinToStr(bin, kSize, text, sizeof text, ","));
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, scope);
}

BENCHMARK(BM_StrToBinPlu);
BENCHMARK(BM_StrToBinPlu_Baseline);
BENCHMARK(BM_BinToStrPlu);
BENCHMARK(BM_BinToStrPlu_Baseline);

}  // namespace
