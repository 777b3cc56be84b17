// Every converter a user's records pass through: each master-data type in
// both directions (one typical line per type, the PLU's with GBK-range
// characters in UTF-8) and report replies (a check-out of 26 lines, an
// hourly report of 24, a one-line PLU total). Each benchmark counts the
// operator new calls made while it runs (allocs_per_call) and fails when
// there is any, or when the conversion fails.
#include <scalelink/scalelink.h>

#include "platform/codepage.h"
#include "records/byte_order.h"
#include "records/master_record_helpers.h"
#include "records/report_prefix.h"
#include "support/alloc_counter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using scalelink::test::BinToStrFn;
using scalelink::test::StrToBinFn;

// Reports the allocations made since scope began; any at all fail the run.
void CheckAllocations(benchmark::State& state, const scalelink::test::AllocationScope& scope)
{
    // Read before the counter below is added, because inserting into the counters map can itself
    // allocate and would then be counted against the converter.
    const uint64_t count = scope.Count();
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
    // Tests the raw total rather than the average: a single allocation in a million iterations
    // would print as almost zero, yet still fails the run.
    if (count != 0) state.SkipWithError("the conversion allocated on the heap");
}

// size is the record's length in bytes; it sizes the binary buffer and is also the exact result
// toBin has to return for line.
struct Converter {
    std::string name;
    size_t size;
    StrToBinFn toBin;
    BinToStrFn toText;
    std::string line;
};

// The list is built on the first call and not changed afterwards. Registration keeps pointers to
// its elements, so it must stay a static returned by reference, with nothing added once it has
// been handed out.
const std::vector<Converter>& Converters()
{
    static const std::vector<Converter> converters = [] {
        // Keep the blank after each run of hex escapes when editing this line: without it, the F
        // of "Fresh" would be read as a further digit of \xB0.
        std::vector<Converter> list = {
            {"PLU", 424, StrToBinPlu, BinToStrPlu,
             "1001,2000012345678,12,15.80,1,0,3,4,5,1.25,1,0,1,\xE8\x8B\xB9\xE6\x9E\x9C Fuji,"
             "\xE5\xB1\xB1\xE4\xB8\x9C\xE7\x83\x9F\xE5\x8F\xB0 Fresh red apples from the orchard,13.50,0,2,1,2,"
             "4,500,-3,12"},
        };
        for (const scalelink::test::MasterType& t : scalelink::test::MasterTypes())
            list.push_back({t.name, t.size, t.toBin, t.toText, t.line});
        return list;
    }();
    return converters;
}

void TextToRecord(benchmark::State& state, const Converter* c)
{
    scalelink::platform::SelectCodePage("UTF-8");
    std::vector<unsigned char> bin(c->size);
    const auto convert = [&] {
        return c->toBin(c->line.data(), static_cast<uint32_t>(c->line.size()), bin.data(),
                        static_cast<uint32_t>(bin.size()), ",");
    };
    // This trial call checks the line once, since the loop ignores results, and keeps first-use
    // allocations out of the count, which starts only afterwards.
    if (convert() != static_cast<int>(c->size)) return state.SkipWithError("text to record failed");
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert());
        // DoNotOptimize covers only the returned int; the clobber makes the compiler treat the
        // bytes written to bin as observed, so the stores stay.
        benchmark::ClobberMemory();
    }
    CheckAllocations(state, scope);
    state.SetItemsProcessed(state.iterations());
}

void RecordToText(benchmark::State& state, const Converter* c)
{
    scalelink::platform::SelectCodePage("UTF-8");
    std::vector<unsigned char> bin(c->size);
    // The input record comes from the opposite converter, before counting begins, so only toText
    // is measured.
    c->toBin(c->line.data(), static_cast<uint32_t>(c->line.size()), bin.data(), static_cast<uint32_t>(bin.size()),
             ",");
    std::vector<char> text(2048);
    const auto convert = [&] {
        return c->toText(bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                         static_cast<uint32_t>(text.size()), ",", 0);
    };
    // Success here is any positive text length, not a fixed size as in TextToRecord.
    if (convert() <= 0) return state.SkipWithError("record to text failed");
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert());
        benchmark::ClobberMemory();
    }
    CheckAllocations(state, scope);
    state.SetItemsProcessed(state.iterations());
}

// ---- Report replies -----------------------------------------------------------

constexpr int kHandle = 7001;

// Writes two bytes per unit, with no terminator and no bounds check. Callers pass a zero-filled
// buffer, so the rest of a field stays zero, and must keep s within its field.
void PutWide(std::vector<unsigned char>& r, size_t off, const std::u16string& s)
{
    for (size_t i = 0; i < s.size(); ++i) scalelink::StoreU16(&r[off + 2 * i], s[i]);
}

std::vector<unsigned char> CheckOutReply()
{
    // 1420 = 68 + 26 * 52: a 68-byte head, then 26 items of 52 bytes.
    std::vector<unsigned char> r(1420, 0);
    r[1] = 24, r[2] = 3, r[3] = 7;
    scalelink::StoreU32(&r[4], 42);
    scalelink::StoreU32(&r[8], 1234567);
    PutWide(r, 12, u"Checkout \u6536\u94F6\u53F0 1");
    const unsigned char times[16] = {24, 3, 7, 9, 5, 0, 0, 0, 24, 3, 7, 18, 30, 15, 0, 0};
    // Fills offsets 52 to 67, right up to the first item.
    std::memcpy(&r[52], times, 16);
    for (int s = 0; s < 26; ++s) {
        // The last item, s = 25, starts at 1368 and ends at 1420. Its name has 40 bytes before the
        // first number and uses 18 of them.
        const size_t off = 68 + 52 * static_cast<size_t>(s);
        PutWide(r, off, u"\u82F9\u679C Item " + std::u16string(1, static_cast<char16_t>(u'A' + s)));
        scalelink::StoreU32(&r[off + 40], s % 2);
        scalelink::StoreU32(&r[off + 44], 12346 * (s + 1));
        scalelink::StoreU32(&r[off + 48], 250 * (s + 1));
    }
    return r;
}

std::vector<unsigned char> HourlyReply()
{
    // 764 = 52 + 24 * 28 + 40: the head, the hourly rows, then a second name at 724, behind the
    // rows.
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
        // Widens char by char, which is right only because the text is plain ASCII such as
        // "09:00"; its five units fit the 24 bytes before the row's value.
        PutWide(r, off, std::u16string(name, name + std::strlen(name)));
        scalelink::StoreU32(&r[off + 24], 1050 * (h + 1));
    }
    return r;
}

// Items 0 and 1 at offsets 12 and 64.
std::vector<unsigned char> PluTotalReply()
{
    // The two 52-byte items end at 116; the remaining 52 bytes stay zero.
    std::vector<unsigned char> r(168, 0);
    r[1] = 24, r[2] = 3, r[3] = 7;
    scalelink::StoreU32(&r[4], 1001);
    scalelink::StoreU32(&r[8], 1580);
    for (size_t off : {size_t{12}, size_t{64}}) {
        PutWide(r, off, u"\u82F9\u679C Fuji");
        scalelink::StoreU32(&r[off + 40], 0);
        scalelink::StoreU32(&r[off + 44], 12345);
        scalelink::StoreU32(&r[off + 48], 1580);
    }
    return r;
}

// reply is passed as a function so that the packet is built when the benchmark runs, not at
// registration.
void ReplyToText(benchmark::State& state, BinToStrFn convert, std::vector<unsigned char> (*reply)())
{
    scalelink::platform::SelectCodePage("UTF-8");
    // Set under the same handle that run passes to the converter; the two must match.
    scalelink::SetReportPrefix(kHandle, "1,9,1");
    const std::vector<unsigned char> bin = reply();
    std::vector<char> text(16384);
    const auto run = [&] {
        return convert(bin.data(), static_cast<uint32_t>(bin.size()), text.data(), static_cast<uint32_t>(text.size()),
                       ",", kHandle);
    };
    const int length = run();
    if (length <= 0) return state.SkipWithError("reply to text failed");
    scalelink::test::AllocationScope scope;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run());
        benchmark::ClobberMemory();
    }
    CheckAllocations(state, scope);
    // The rate counts bytes of text produced, using the trial call's length, not bytes of the
    // binary reply.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

// The initializer runs during static initialization and registers the benchmarks as a side effect;
// the bool exists only to trigger it.
const bool g_registered = [] {
    for (const Converter& c : Converters()) {
        benchmark::RegisterBenchmark(("StrToBin/" + c.name).c_str(), TextToRecord, &c);
        benchmark::RegisterBenchmark(("BinToStr/" + c.name).c_str(), RecordToText, &c);
    }
    benchmark::RegisterBenchmark("ReplyToText/CheckOut", ReplyToText, BinToStrCheckOut_Report288, CheckOutReply);
    benchmark::RegisterBenchmark("ReplyToText/Hourly", ReplyToText, BinToStrTime_Report287, HourlyReply);
    benchmark::RegisterBenchmark("ReplyToText/PluTotal", ReplyToText, BinToStrPluTotal_Report283, PluTotalReply);
    return true;
}();

}  // namespace
