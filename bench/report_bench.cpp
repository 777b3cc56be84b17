// Report conversion throughput: the library's converters against a
// straightforward conversion built from std::string, snprintf and iconv, and
// against the lean one of lean_baseline.h, for a check-out reply (layout A,
// 26 lines) and an hourly reply (24 lines).
#include "records/byte_order.h"
#include "records/report_prefix.h"
#include "lean_baseline.h"

#include <scalelink/scalelink.h>

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds two synthetic binary replies and times their conversion to delimited text by the library
// and by two reference converters. Before any timing, SameText requires the library's text to
// equal that of the reference converter in use, so a change to a field or format on one side stops
// the benchmark instead of skewing it. The library finds its line prefix through kHandle, under
// which SameText registers it, while the reference converters insert kPrefix themselves.
// Throughput is counted in bytes of text produced, not in bytes of reply read.
constexpr int kHandle = 7001;
constexpr const char* kPrefix = "1,9,1";

// Writes two bytes per UTF-16 unit and no terminator. Readers stop at the first zero unit or at
// the field's end, so the target must be zeroed beforehand and s must fit the field.
void PutWide(std::vector<unsigned char>& r, size_t off, const std::u16string& s)
{
    for (size_t i = 0; i < s.size(); ++i) scalelink::StoreU16(&r[off + 2 * i], s[i]);
}

// The size is a 68-byte head plus 26 items of 52 bytes: 68 + 1352 = 1420. In an item the name
// fills bytes 0 to 39, followed by three 32-bit values at 40, 44 and 48.
std::vector<unsigned char> CheckOutReply()
{
    std::vector<unsigned char> r(1420, 0);
    r[1] = 24, r[2] = 3, r[3] = 7;
    scalelink::StoreU32(&r[4], 42);
    scalelink::StoreU32(&r[8], 1234567);
    PutWide(r, 12, u"Checkout \u6536\u94F6\u53F0 1");
    const unsigned char times[16] = {24, 3, 7, 9, 5, 0, 0, 0, 24, 3, 7, 18, 30, 15, 0, 0};
    std::memcpy(&r[52], times, 16);
    for (int s = 0; s < 26; ++s) {
        const size_t off = 68 + 52 * static_cast<size_t>(s);
        PutWide(r, off, u"\u82F9\u679C Item " + std::u16string(1, static_cast<char16_t>(u'A' + s)));
        // Alternates 0 and 1 so that both ways of printing the value at offset 44 are exercised:
        // item 0 gives 1.235, item 1 the plain integer 24692.
        scalelink::StoreU32(&r[off + 40], s % 2);
        scalelink::StoreU32(&r[off + 44], 12346 * (s + 1));  // no ties at three places
        scalelink::StoreU32(&r[off + 48], 250 * (s + 1));
    }
    return r;
}

// The 24 hour records of 28 bytes run from 52 to 724, where a last 40-byte name field brings the
// size to 764. No amount is zero, so the converters' skipping of empty hours is not exercised and
// all 24 lines appear.
std::vector<unsigned char> HourlyReply()
{
    std::vector<unsigned char> r(764, 0);
    r[1] = 24, r[2] = 3, r[3] = 7;
    scalelink::StoreU32(&r[4], 12);
    scalelink::StoreU32(&r[8], 99999);
    PutWide(r, 12, u"Fresh \u8089\u7C7B");
    PutWide(r, 724, u"Counter 2");
    for (int h = 0; h < 24; ++h) {
        const size_t off = 52 + 28 * static_cast<size_t>(h);
        char name[8];
        std::snprintf(name, sizeof name, "%02d:00", h);
        PutWide(r, off, std::u16string(name, name + std::strlen(name)));
        scalelink::StoreU32(&r[off + 24], 1050 * (h + 1));
    }
    return r;
}

// ---- Baseline ---------------------------------------------------------------

int32_t I32(const unsigned char* p) { return scalelink::LoadI32(p); }

// Converts a fixed-width field of at most units UTF-16 units, ending early at a zero unit; a field
// that starts with zero gives an empty string.
std::string Decode(iconv_t cd, const unsigned char* field, size_t units)
{
    size_t n = 0;
    while (n < units && (field[2 * n] | field[2 * n + 1]) != 0) ++n;
    // Three bytes per unit is the UTF-8 worst case, as a surrogate pair needs four bytes for two
    // units. The hourly reply's name at offset 12 has 8 units and becomes 6 + 2 * 3 = 12 bytes, so
    // the final resize cuts 60 down to 12.
    std::string out(units * 3, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(field));
    size_t inLeft = 2 * n;
    char* o = out.data();
    size_t outLeft = out.size();
    // Returns the descriptor to its initial state, since one descriptor serves all fields of a
    // report.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &o, &outLeft);
    out.resize(out.size() - outLeft);
    return out;
}

// The divisor is a double, so the fraction survives: 1234567 with divisor 100 and two places gives
// 12345.67.
std::string Scaled(int32_t v, double divisor, int places)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, v / divisor);
    return buf;
}

std::string Date(const unsigned char* d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "20%02d-%02d-%02d", d[0], d[1], d[2]);
    return buf;
}

// Unlike Date, prints the year without a century: 24, 3, 7, 9, 5, 0 becomes 24-03-07 09:05:00.
std::string DateTime(const unsigned char* d)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d %02d:%02d:%02d", d[0], d[1], d[2], d[3], d[4], d[5]);
    return buf;
}

// The head is the same on each line, so it is built once and repeated before each item. The first
// line ends in 0,1.235,2.50 after the item name.
std::string BaselineCheckOut(const unsigned char* r, const std::string& d)
{
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    std::string head = kPrefix + d + std::to_string(I32(r + 4)) + d + std::to_string(r[0]) + d + Date(r + 1) + d +
                       Decode(cd, r + 12, 20) + d + Scaled(I32(r + 8), 100, 2) + d + DateTime(r + 52) + d +
                       DateTime(r + 60);
    std::string text;
    for (int s = 0; s < 26; ++s) {
        const unsigned char* item = r + 68 + 52 * s;
        const int32_t unit = I32(item + 40);
        // Unit 0 means the value is in ten-thousandths, shown to three places; with another unit
        // it is printed as the integer it is.
        text += head + d + Decode(cd, item, 20) + d + std::to_string(unit) + d +
                (unit == 0 ? Scaled(I32(item + 44), 10000, 3) : std::to_string(I32(item + 44))) + d +
                Scaled(I32(item + 48), 100, 2) + "\r\n";
    }
    iconv_close(cd);
    return text;
}

std::string BaselineHourly(const unsigned char* r, const std::string& d)
{
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    // The name at 724 lies behind the hour records in the reply but belongs to the head of each
    // line.
    std::string head = kPrefix + d + std::to_string(I32(r + 4)) + d + std::to_string(r[0]) + d + Date(r + 1) + d +
                       Decode(cd, r + 12, 20) + d + Scaled(I32(r + 8), 100, 2) + d + Decode(cd, r + 724, 20);
    std::string text;
    for (int h = 0; h < 24; ++h) {
        const unsigned char* item = r + 52 + 28 * h;
        // Hours without an amount give no line. The printed number is still h, so later hours keep
        // their own numbers.
        if (I32(item + 24) == 0) continue;
        // A delimiter also follows the last field, unlike in the check-out text; the comparison is
        // byte for byte, so it has to stay.
        text += head + d + std::to_string(h) + d + Decode(cd, item, 12) + d + Scaled(I32(item + 24), 100, 2) + d +
                "\r\n";
    }
    iconv_close(cd);
    return text;
}

// ---- Lean baseline ----------------------------------------------------------

void LeanDate(std::string& out, const unsigned char* d, std::string_view separators, bool century)
{
    if (century) out += "20";
    for (size_t i = 0; i < separators.size() + 1; ++i) {
        if (i > 0) out += separators[i - 1];
        if (d[i] < 10) out += '0';
        lean::AppendInt(out, d[i]);
    }
}

// prefix D record number D byte 0 D date D name D amount
std::string LeanHead(const unsigned char* r, const std::string& d)
{
    std::string head = kPrefix + d;
    lean::AppendInt(head, I32(r + 4));
    head += d;
    lean::AppendInt(head, r[0]);
    head += d;
    LeanDate(head, r + 1, "--", true);
    head += d;
    lean::AppendWide(head, r + 12, 20);
    head += d;
    lean::AppendFixed(head, I32(r + 8) / 100.0, 2);
    return head;
}

// Must give the same bytes as BaselineCheckOut, but appends each field straight to the text
// instead of joining temporary strings.
std::string LeanCheckOut(const unsigned char* r, const std::string& d)
{
    std::string head = LeanHead(r, d);
    head += d;
    LeanDate(head, r + 52, "-- ::", false);
    head += d;
    LeanDate(head, r + 60, "-- ::", false);
    std::string text;
    for (int s = 0; s < 26; ++s) {
        const unsigned char* item = r + 68 + 52 * s;
        const int32_t unit = I32(item + 40);
        text += head;
        text += d;
        lean::AppendWide(text, item, 20);
        text += d;
        lean::AppendInt(text, unit);
        text += d;
        if (unit == 0) lean::AppendFixed(text, I32(item + 44) / 10000.0, 3);
        else lean::AppendInt(text, I32(item + 44));
        text += d;
        lean::AppendFixed(text, I32(item + 48) / 100.0, 2);
        text += "\r\n";
    }
    return text;
}

// Follows BaselineHourly field by field, including the skipped zero hours and the delimiter before
// the line end.
std::string LeanHourly(const unsigned char* r, const std::string& d)
{
    std::string head = LeanHead(r, d);
    head += d;
    lean::AppendWide(head, r + 724, 20);
    std::string text;
    for (int h = 0; h < 24; ++h) {
        const unsigned char* item = r + 52 + 28 * h;
        if (I32(item + 24) == 0) continue;
        text += head;
        text += d;
        lean::AppendInt(text, h);
        text += d;
        lean::AppendWide(text, item, 12);
        text += d;
        lean::AppendFixed(text, I32(item + 24) / 100.0, 2);
        text += d;
        text += "\r\n";
    }
    return text;
}

// ---- Benchmarks -------------------------------------------------------------

using BinToStr = int (*)(const unsigned char*, uint32_t, char*, uint32_t, const char*, int);
using Baseline = std::string (*)(const unsigned char*, const std::string&);

// The library's text of reply equals the baseline's.
bool SameText(BinToStr convert, const std::vector<unsigned char>& reply, Baseline baseline)
{
    // Has to come before convert, which receives only the handle. RunLibrary's timed calls rely on
    // this registration too.
    scalelink::SetReportPrefix(kHandle, kPrefix);
    std::vector<char> text(16384);
    const int n = convert(reply.data(), 0, text.data(), static_cast<uint32_t>(text.size()), ",", kHandle);
    // A negative result is ruled out first, so it never reaches the cast to size_t as a huge
    // length.
    return n >= 0 && std::string(text.data(), static_cast<size_t>(n)) == baseline(reply.data(), ",");
}

// The timed calls reuse one buffer, so its allocation is not measured; n keeps the length of the
// last text for the byte count.
void RunLibrary(benchmark::State& state, BinToStr convert, const std::vector<unsigned char>& reply, Baseline baseline)
{
    if (!SameText(convert, reply, baseline)) return state.SkipWithError("library and baseline texts differ");
    std::vector<char> text(16384);
    int n = 0;
    for (auto _ : state) {
        n = convert(reply.data(), 0, text.data(), static_cast<uint32_t>(text.size()), ",", kHandle);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Here convert serves only the check; the timed work is baseline, which may be either reference
// converter. Each iteration includes creating and freeing the returned string.
void RunBaseline(benchmark::State& state, BinToStr convert, const std::vector<unsigned char>& reply,
                 Baseline baseline)
{
    if (!SameText(convert, reply, baseline)) return state.SkipWithError("library and baseline texts differ");
    size_t size = 0;
    for (auto _ : state) {
        std::string text = baseline(reply.data(), ",");
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_CheckOutA_Library(benchmark::State& state)
{
    RunLibrary(state, BinToStrCheckOut_Report288, CheckOutReply(), BaselineCheckOut);
}
void BM_CheckOutA_Baseline(benchmark::State& state)
{
    RunBaseline(state, BinToStrCheckOut_Report288, CheckOutReply(), BaselineCheckOut);
}
void BM_CheckOutA_Lean(benchmark::State& state)
{
    RunBaseline(state, BinToStrCheckOut_Report288, CheckOutReply(), LeanCheckOut);
}
void BM_Hourly_Library(benchmark::State& state) { RunLibrary(state, BinToStrTime_Report287, HourlyReply(), BaselineHourly); }
void BM_Hourly_Baseline(benchmark::State& state)
{
    RunBaseline(state, BinToStrTime_Report287, HourlyReply(), BaselineHourly);
}
void BM_Hourly_Lean(benchmark::State& state) { RunBaseline(state, BinToStrTime_Report287, HourlyReply(), LeanHourly); }

// The three benchmarks of a reply must produce identical text, so their bytes per second can be
// compared directly.
BENCHMARK(BM_CheckOutA_Library);
BENCHMARK(BM_CheckOutA_Baseline);
BENCHMARK(BM_CheckOutA_Lean);
BENCHMARK(BM_Hourly_Library);
BENCHMARK(BM_Hourly_Baseline);
BENCHMARK(BM_Hourly_Lean);

}  // namespace
