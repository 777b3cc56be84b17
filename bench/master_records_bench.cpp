// Records per second for each master-data converter, one typical line per
// type, in each direction.
#include "records/master_record_helpers.h"

#include <benchmark/benchmark.h>

namespace {

using scalelink::test::MasterType;
using scalelink::test::MasterTypes;

void TextToRecord(benchmark::State& state, const MasterType* t)
{
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    for (auto _ : state) {
        int n = t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()),
                         ",");
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void RecordToText(benchmark::State& state, const MasterType* t)
{
    const std::string line = t->line;
    std::vector<unsigned char> bin(t->size);
    t->toBin(line.data(), static_cast<uint32_t>(line.size()), bin.data(), static_cast<uint32_t>(bin.size()), ",");
    std::vector<char> text(1024);
    for (auto _ : state) {
        int n = t->toText(bin.data(), static_cast<uint32_t>(bin.size()), text.data(),
                          static_cast<uint32_t>(text.size()), ",", 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

const bool g_registered = [] {
    for (const MasterType& t : MasterTypes()) {
        benchmark::RegisterBenchmark((std::string("StrToBin/") + t.name).c_str(), TextToRecord, &t);
        benchmark::RegisterBenchmark((std::string("BinToStr/") + t.name).c_str(), RecordToText, &t);
    }
    return true;
}();

}  // namespace
