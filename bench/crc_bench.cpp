// CalcCRC16 (slicing by 16) beside one table lookup per byte, at the size of
// a one-record PLU packet and of a full exchange buffer. BM_Exchange_CrcShare
// (exchange_bench.cpp) sets the full buffer's CRC against one loopback
// exchange in the same run.
#include <scalelink/scalelink.h>

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

// Entry i is the CRC of the single byte i, highest bit first, with the polynomial 0x1021. For i =
// 1 the bit reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
constexpr std::array<uint16_t, 256> MakeByteTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kByteTable = MakeByteTable();

// One table lookup per byte.
uint16_t ByteTableCrc16(const unsigned char* data, size_t length)
{
    // The CRC starts at 0. Its high byte, combined with the next data byte, picks the entry, and
    // the low byte moves up, so the single byte 01 gives 0x1021.
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kByteTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

std::vector<unsigned char> RandomBytes(size_t n)
{
    // The fixed seed gives every implementation the same bytes in each run.
    std::mt19937 random(441);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(random());
    return v;
}

template <class Crc>
void Run(benchmark::State& state, Crc crc)
{
    const auto data = RandomBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Lets the data's address escape, so the compiler can't assume that it knows the input.
        benchmark::DoNotOptimize(data.data());
        benchmark::DoNotOptimize(crc(data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc16_ByteTable(benchmark::State& state) { Run(state, &ByteTableCrc16); }
void BM_CalcCRC16(benchmark::State& state)
{
    Run(state, [](const unsigned char* p, size_t n) { return CalcCRC16(p, static_cast<uint32_t>(n)); });
}

BENCHMARK(BM_Crc16_ByteTable)->Arg(441)->Arg(4096);
BENCHMARK(BM_CalcCRC16)->Arg(441)->Arg(4096);

}  // namespace
