// Packet builder and reply parser for nine PLU records (fake 424-byte
// records): the largest PLU request (two packets, 3850 bytes) and a reply
// carrying nine records.
#include "support/quiet_stdout.h"
#include "protocol/packet.h"
#include "protocol/record_types.h"
#include "protocol/wire.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

using namespace scalelink;

// Times BuildPackets and ParseReply on the same nine synthetic records. The build benchmark packs
// them with the table's own settings; the parse benchmark first builds a single packet from them,
// outside its timed loop, and then parses that one reply again and again. Both allocate their
// output buffers before the loop, so that cost stays out of the figures.
constexpr int kRecords = 9;
constexpr int kPluSize = 424;

// Byte i holds 7 * i modulo 256, so byte 37 is 259 - 256 = 3. As 424 is no multiple of 256,
// neighbouring records differ: the second starts with 152.
std::vector<unsigned char> FakeRecords()
{
    std::vector<unsigned char> data(kRecords * kPluSize);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    return data;
}

CMDHEADER PluWrite()
{
    CMDHEADER command{};
    command.wType = 207;
    command.wParam = 1;
    command.byParam = 1;
    return command;
}

using scalelink::test::QuietStdout;

void BM_BuildPackets_NinePlu(benchmark::State& state)
{
    const RECTYPEINFO& plu = *RecordTypeInfo(207);
    const auto data = FakeRecords();
    std::vector<unsigned char> out(kBufferSize);
    const CMDHEADER command = PluWrite();
    QuietStdout quiet;
    for (auto _ : state) {
        const int n = BuildPackets(plu, command, data.data(), static_cast<int>(data.size()), kRecords, out.data(),
                                   static_cast<int>(out.size()), 5);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // The records take 9 * 424 = 3816 bytes; the other 34 are what the two packets add.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3850);
}

void BM_ParseReply_NinePlu(benchmark::State& state)
{
    // A copy, so that changing recordsPerPacket leaves the entry the other benchmark reads as it
    // was.
    RECTYPEINFO plu = *RecordTypeInfo(207);
    // One reply packet of nine records: status byte, then the packet that a
    // one-packet-per-nine build would give.
    plu.recordsPerPacket = kRecords;
    std::vector<unsigned char> reply(kBufferSize);
    reply[0] = 102;
    int length;
    {
        QuietStdout quiet;
        const auto data = FakeRecords();
        // The packet goes behind the status byte, hence one byte less room here and length + 1
        // when parsing.
        length = BuildPackets(plu, PluWrite(), data.data(), static_cast<int>(data.size()), kRecords, reply.data() + 1,
                              static_cast<int>(reply.size()) - 1, 0);
    }
    if (length <= 0) {
        state.SkipWithError("reply not built");
        return;
    }
    std::vector<unsigned char> binOut(kBufferSize);
    for (auto _ : state) {
        const int r = ParseReply(plu, reply.data(), length + 1, binOut.data(), static_cast<int>(binOut.size()), nullptr,
                                 0, ",", 1);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (length + 1));
}

BENCHMARK(BM_BuildPackets_NinePlu);
BENCHMARK(BM_ParseReply_NinePlu);

}  // namespace
