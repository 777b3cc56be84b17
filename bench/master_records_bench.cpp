// Each master-data converter, one typical line per type, in each direction,
// beside a straightforward table-driven version of the same conversion where
// the type's layout is plain fields: std::string fields from a simple split,
// strtoll/strtod, snprintf, and iconv with a descriptor opened once per
// direction. Before timing, the baseline must give the very record and text
// the library gives, or the benchmark fails.
#include "platform/codepage.h"
#include "records/master_record_helpers.h"
#include "support/alloc_counter.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using scalelink::test::MasterType;
using scalelink::test::MasterTypes;

// ---- Baseline ---------------------------------------------------------------

// How one text field is stored: kInt and kHundredths store `width` bytes
// little-endian, kText and kTextBreaks `width` UTF-16 units (kTextBreaks
// turns "<br>" into a line feed first), kConst stores value.
struct In {
    enum Kind { kInt, kHundredths, kText, kTextBreaks, kConst } kind;
    int field;
    int offset;
    int width;
    long long value = 0;
};

// One printed item, delimiters between items: numbers of `width` bytes at
// offset (signed or not; kScaled divides by divisor with `places` digits),
// kBits prints (u32 >> shift) & 7, kWide a UTF-16 field of `width` units
// (kWideBreaks prints a line feed as "<br>"), kLiteral its text.
struct Out {
    enum Kind { kUnsigned, kSigned, kScaled, kBits, kWide, kWideBreaks, kLiteral } kind;
    int offset = 0;
    int width = 0;
    bool isSigned = false;
    int divisor = 1;
    int places = 0;
    const char* literal = "";
};

struct Layout {
    std::vector<In> in;
    std::vector<Out> out;
    const char* end = "\r\n";
};

Out U(int offset, int width) { return {Out::kUnsigned, offset, width}; }
Out S(int offset, int width) { return {Out::kSigned, offset, width, true}; }
Out Hundredths(int offset, int width, bool isSigned) { return {Out::kScaled, offset, width, isSigned, 100, 2}; }
Out Wide(int offset, int units) { return {Out::kWide, offset, units}; }
Out Literal(const char* text) { return {Out::kLiteral, 0, 0, false, 1, 0, text}; }

// The types whose layout is plain fields (the others have name tables,
// code maps, segments or key grids of their own and no baseline here).
const std::map<std::string, Layout>& Layouts()
{
    static const std::map<std::string, Layout> layouts = {
        {"PresetKey", {{{In::kInt, 0, 0, 1}, {In::kInt, 1, 8, 4}}, {U(0, 1), S(8, 4)}}},
        {"Tare", {{{In::kInt, 0, 0, 4}, {In::kInt, 1, 4, 4}}, {S(0, 4), S(4, 4)}}},
        {"Group",
         {{{In::kInt, 0, 0, 4}, {In::kText, 1, 4, 22}, {In::kInt, 2, 48, 4}}, {U(0, 4), Wide(4, 22), U(48, 4)}}},
        {"Vendor", {{{In::kInt, 0, 0, 2}, {In::kText, 1, 2, 20}}, {U(0, 2), Wide(2, 20)}}},
        {"TaxRate",
         {{{In::kInt, 0, 0, 2}, {In::kHundredths, 1, 2, 2}}, {U(0, 2), Hundredths(2, 2, false)}, "\n"}},
        {"Discount",
         {{{In::kInt, 0, 0, 4}, {In::kText, 1, 4, 20}, {In::kText, 2, 44, 20}, {In::kHundredths, 3, 84, 4}},
          {S(0, 4), Wide(4, 20), Wide(44, 20), Hundredths(84, 4, true)}}},
        {"SpecialOffer",
         {{{In::kInt, 0, 0, 2}, {In::kInt, 1, 2, 2}, {In::kInt, 2, 4, 4}, {In::kHundredths, 3, 8, 4}},
          {U(0, 2), U(2, 2), S(4, 4), Hundredths(8, 4, true)}}},
        {"General",
         {{{In::kInt, 0, 0, 4},
           {In::kInt, 1, 4, 1},
           {In::kConst, 0, 5, 1, 1},
           {In::kInt, 6, 14, 1},
           {In::kInt, 11, 16, 1},
           {In::kInt, 12, 17, 1},
           {In::kInt, 13, 18, 1},
           {In::kConst, 0, 20, 4, 73}},
          {S(0, 4), U(4, 1), Literal("0"), Literal("0"), Literal("0"), Literal("0"), U(14, 1), Literal("0"),
           U(16, 1), U(17, 1), U(18, 1), Out{Out::kBits, 20, 0}, Out{Out::kBits, 20, 3}, Out{Out::kBits, 20, 6}}}},
        {"DateText", {{{In::kInt, 0, 0, 4}, {In::kText, 1, 4, 30}}, {S(0, 4), Wide(4, 30)}}},
        {"Advertisement",
         {{{In::kInt, 0, 0, 2}, {In::kTextBreaks, 1, 4, 60}}, {S(0, 4), Out{Out::kWideBreaks, 4, 60}}}},
        {"RunMessage", {{{In::kText, 1, 0, 100}}, {Literal("1"), Wide(0, 100)}}},
    };
    return layouts;
}

std::vector<std::string> Split(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t p; (p = text.find(delimiter, start)) != std::string::npos; start = p + delimiter.size())
        fields.push_back(text.substr(start, p - start));
    fields.push_back(text.substr(start));
    return fields;
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

iconv_t ToWide()
{
    static iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    return cd;
}

iconv_t FromWide()
{
    static iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    return cd;
}

void Store(unsigned char* p, int width, uint64_t v)
{
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t Load(const unsigned char* p, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

int64_t LoadSigned(const unsigned char* p, int width)
{
    const uint64_t v = Load(p, width);
    const uint64_t sign = uint64_t{1} << (8 * width - 1);
    return static_cast<int64_t>((v ^ sign) - sign);
}

long long Saturate(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v; }

int BaselineStrToBin(const Layout& layout, size_t size, const char* text, uint32_t textLen, unsigned char* bin,
                     uint32_t binLen, const char* delimiter)
{
    const std::string copy(text, strnlen(text, textLen));
    const std::vector<std::string> f = Split(copy, delimiter);
    auto field = [&](int i) { return static_cast<size_t>(i) < f.size() ? f[i] : std::string(); };
    std::vector<unsigned char> r(size, 0);
    for (const In& in : layout.in) {
        unsigned char* p = r.data() + in.offset;
        switch (in.kind) {
        case In::kInt:
            Store(p, in.width, static_cast<uint64_t>(Saturate(std::strtoll(field(in.field).c_str(), nullptr, 10))));
            break;
        case In::kHundredths: {
            const double x = std::strtod(field(in.field).c_str(), nullptr);
            Store(p, in.width, static_cast<uint64_t>(static_cast<int64_t>(std::trunc((x * 1000 + (x < 0 ? -1 : 1)) / 10))));
            break;
        }
        case In::kText:
        case In::kTextBreaks: {
            std::string s = field(in.field);
            if (in.kind == In::kTextBreaks) s = Replace(s, "<br>", "\n");
            iconv(ToWide(), nullptr, nullptr, nullptr, nullptr);
            char* src = s.data();
            size_t srcLeft = s.size();
            char* dst = reinterpret_cast<char*>(p);
            size_t dstLeft = static_cast<size_t>(in.width) * 2;
            iconv(ToWide(), &src, &srcLeft, &dst, &dstLeft);
            break;
        }
        case In::kConst:
            Store(p, in.width, static_cast<uint64_t>(in.value));
            break;
        }
    }
    if (binLen < size) {
        std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, r.data(), size);
    return static_cast<int>(size);
}

std::string DecodeWide(const unsigned char* p, int units)
{
    int n = 0;
    while (n < units && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
    std::string out(static_cast<size_t>(n) * 3, '\0');
    iconv(FromWide(), nullptr, nullptr, nullptr, nullptr);
    char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
    size_t srcLeft = static_cast<size_t>(n) * 2;
    char* dst = out.data();
    size_t dstLeft = out.size();
    iconv(FromWide(), &src, &srcLeft, &dst, &dstLeft);
    out.resize(out.size() - dstLeft);
    return out;
}

int BaselineBinToStr(const Layout& layout, size_t size, const unsigned char* bin, uint32_t binLen, char* text,
                     uint32_t textLen, const char* delimiter)
{
    if (binLen < size) return -1;
    const std::vector<unsigned char> r(bin, bin + size);
    std::string out;
    char buf[64];
    for (size_t i = 0; i < layout.out.size(); ++i) {
        const Out& o = layout.out[i];
        const unsigned char* p = r.data() + o.offset;
        if (i > 0) out += delimiter;
        switch (o.kind) {
        case Out::kUnsigned:
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(Load(p, o.width)));
            out += buf;
            break;
        case Out::kSigned:
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(LoadSigned(p, o.width)));
            out += buf;
            break;
        case Out::kScaled: {
            const double v = o.isSigned ? static_cast<double>(LoadSigned(p, o.width))
                                        : static_cast<double>(Load(p, o.width));
            std::snprintf(buf, sizeof buf, "%.*f", o.places, v / o.divisor);
            out += buf;
            break;
        }
        case Out::kBits:
            std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(Load(p, 4) >> o.width & 7));
            out += buf;
            break;
        case Out::kWide:
            out += DecodeWide(p, o.width);
            break;
        case Out::kWideBreaks:
            out += Replace(DecodeWide(p, o.width), "\n", "<br>");
            break;
        case Out::kLiteral:
            out += o.literal;
            break;
        }
    }
    out += layout.end;
    if (out.size() + 1 > textLen) {
        std::memset(text, 0, textLen);
        return -1;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return static_cast<int>(out.size());
}

// The baseline's record and text for the type's typical line equal the
// library's.
bool SameResults(const MasterType& t, const Layout& layout)
{
    scalelink::platform::SelectCodePage("UTF-8");
    const std::string line = t.line;
    const auto n = static_cast<uint32_t>(line.size());
    std::vector<unsigned char> a(t.size), b(t.size);
    if (t.toBin(line.data(), n, a.data(), static_cast<uint32_t>(t.size), ",") != static_cast<int>(t.size)) return false;
    if (BaselineStrToBin(layout, t.size, line.data(), n, b.data(), static_cast<uint32_t>(t.size), ",") !=
        static_cast<int>(t.size))
        return false;
    if (a != b) return false;
    char ta[2048], tb[2048];
    const int la = t.toText(a.data(), static_cast<uint32_t>(t.size), ta, sizeof ta, ",", 0);
    const int lb = BaselineBinToStr(layout, t.size, a.data(), static_cast<uint32_t>(t.size), tb, sizeof tb, ",");
    return la > 0 && la == lb && std::memcmp(ta, tb, static_cast<size_t>(la)) == 0;
}

// ---- Benchmarks -------------------------------------------------------------

void Finish(benchmark::State& state, const scalelink::test::AllocationScope& scope)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(scope.Count()), benchmark::Counter::kAvgIterations);
}

void TextToRecord(benchmark::State& state, const MasterType* t)
{
    scalelink::platform::SelectCodePage("UTF-8");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()),
                         ",");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

void RecordToText(benchmark::State& state, const MasterType* t)
{
    scalelink::platform::SelectCodePage("UTF-8");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()), ",");
    std::vector<char> text(1024);
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = t->toText(bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                          static_cast<uint32_t>(text.size()), ",", 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

void TextToRecordBaseline(benchmark::State& state, const MasterType* t, const Layout* layout)
{
    if (!SameResults(*t, *layout)) return state.SkipWithError("converter and baseline disagree");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = BaselineStrToBin(*layout, t->size, line.data(), static_cast<uint32_t>(line.size()), bin.data(),
                                 static_cast<uint32_t>(bin.size()), ",");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

void RecordToTextBaseline(benchmark::State& state, const MasterType* t, const Layout* layout)
{
    if (!SameResults(*t, *layout)) return state.SkipWithError("converter and baseline disagree");
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()), ",");
    std::vector<char> text(1024);
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        int n = BaselineBinToStr(*layout, t->size, bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                                 static_cast<uint32_t>(text.size()), ",");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    Finish(state, scope);
}

const bool g_registered = [] {
    for (const MasterType& t : MasterTypes()) {
        const std::string name = t.name;
        benchmark::RegisterBenchmark(("StrToBin/" + name).c_str(), TextToRecord, &t);
        benchmark::RegisterBenchmark(("BinToStr/" + name).c_str(), RecordToText, &t);
        const auto layout = Layouts().find(name);
        if (layout == Layouts().end()) continue;
        benchmark::RegisterBenchmark(("StrToBin_Baseline/" + name).c_str(), TextToRecordBaseline, &t,
                                     &layout->second);
        benchmark::RegisterBenchmark(("BinToStr_Baseline/" + name).c_str(), RecordToTextBaseline, &t,
                                     &layout->second);
    }
    return true;
}();

}  // namespace
