// Exchanges against the simulated scale on loopback: one PLU read through
// ProcBinStream beside a raw blocking ping-pong of the very same request and
// reply bytes on the same simulator, a ranged READ GE over 10,000 PLUs, and
// a push of PLU lines to one scale and to 64 scales at once (127.0.0.1 to
// 127.0.0.64, one thread per scale).
#include "platform/socket.h"
#include "records/byte_order.h"
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace scalelink;

constexpr int kPluSize = 424;

// The builder's trace line goes to standard output; /dev/null takes it while
// a benchmark runs so that the report stays readable.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

CMDHEADER Command(const char* text)
{
    CMDHEADER header{};
    StrToBinCmd(text, static_cast<uint32_t>(std::strlen(text)), &header, sizeof header, ",");
    return header;
}

std::string PluLine(uint32_t number)
{
    return std::to_string(number) + ",2000" + std::to_string(number) +
           ",12,15.80,1,0,3,4,5,1.25,1,0,1,Apple Fuji,Fresh red apples from the orchard,13.50,0,2,1,2,4,500,-3,12";
}

sim::Bytes PluRecord(uint32_t number)
{
    const std::string line = PluLine(number);
    sim::Bytes record(kPluSize);
    StrToBinPlu(line.data(), static_cast<uint32_t>(line.size()), record.data(), kPluSize, ",");
    return record;
}

// A simulator on address with the given PLUs stored, and a line to it.
struct Scale {
    explicit Scale(const char* address = "127.0.0.1", uint32_t plus = 1)
        : sim(sim::Config{.address = address, .scaleType = 5})
    {
        if (!sim.Start()) return;
        for (uint32_t n = 1; n <= plus; ++n) sim.PutRecord(207, PluRecord(n));
        const std::string description = std::string("n:") + address + ":" + std::to_string(sim.Port());
        handle = setup_line(description.c_str(), nullptr, nullptr, 0, 0);
        if (handle != 0 && Check_Scale_type(handle) != 102) {
            kill_line(handle);
            handle = 0;
        }
    }
    ~Scale()
    {
        if (handle != 0) kill_line(handle);
        sim.Stop();
    }
    sim::Simulator sim;
    int handle = 0;
};

void BM_Exchange_PluRead(benchmark::State& state)
{
    QuietStdout quiet;
    Scale scale;
    if (scale.handle == 0) return state.SkipWithError("no line to the simulator");
    const CMDHEADER read = Command("PLU,READ");
    unsigned char request[kPluSize] = {1};
    std::vector<unsigned char> bin(4096);
    std::vector<char> text(4096);
    for (auto _ : state) {
        const int n = ProcBinStream(&read, request, kPluSize, 1, bin.data(), static_cast<int>(bin.size()),
                                    text.data(), static_cast<int>(text.size()), scale.handle, ",");
        if (n <= 0) return state.SkipWithError("exchange failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// The same request bytes (captured from the library's own exchange) sent
// with one send and read back with blocking receives until the reply's
// length is complete: the floor of one round trip on this machine.
void BM_Exchange_RawPingPong(benchmark::State& state)
{
    QuietStdout quiet;
    Scale scale;
    if (scale.handle == 0) return state.SkipWithError("no line to the simulator");
    const CMDHEADER read = Command("PLU,READ");
    unsigned char key[kPluSize] = {1};
    std::vector<unsigned char> bin(4096);
    scale.sim.ClearReceived();
    std::vector<char> text(4096);
    const int replyLength = ProcBinStream(&read, key, kPluSize, 1, bin.data(), static_cast<int>(bin.size()),
                                          text.data(), static_cast<int>(text.size()), scale.handle, ",");
    const std::vector<sim::Bytes> sent = scale.sim.ReceivedPackets();
    if (replyLength <= 0 || sent.size() != 1)
        return state.SkipWithError(("no request captured: " + std::to_string(replyLength) + " " +
                                    std::to_string(sent.size())).c_str());
    const sim::Bytes& request = sent[0];

    uint32_t address = 0;
    platform::ParseIpv4("127.0.0.1", &address);
    const platform::SocketHandle s = platform::OpenTcpSocket();
    if (s == platform::kNoSocket || !platform::ConnectIpv4(s, address, scale.sim.Port()))
        return state.SkipWithError("raw connect failed");
    std::vector<unsigned char> reply(4096);
    int64_t bytes = 0;
    for (auto _ : state) {
        if (platform::SendOnce(s, request.data(), static_cast<int>(request.size())) !=
            static_cast<int>(request.size()))
            return state.SkipWithError("send failed");
        int got = 0;
        int want = 1 + 3;  // status byte and the packet's start and wLength
        while (got < want) {
            const int n = platform::ReceiveOnce(s, reply.data() + got, static_cast<int>(reply.size()) - got);
            if (n <= 0) return state.SkipWithError("receive failed");
            got += n;
            if (got >= 4) want = 1 + LoadU16(reply.data() + 2) + 9;
        }
        bytes += got;
    }
    platform::CloseSocket(s);
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// READ GE from 1 to 10,000 over a scale holding PLUs 1 to 10,000: one
// exchange per record, each record printed and delivered to the callback.
std::atomic<int64_t> g_delivered{0};
void SCALELINK_CALL CountRecord(int, const char*, int) { g_delivered.fetch_add(1, std::memory_order_relaxed); }

void BM_ReadGe_10000Plu(benchmark::State& state)
{
    QuietStdout quiet;
    Scale scale("127.0.0.1", 10000);
    if (scale.handle == 0) return state.SkipWithError("no line to the simulator");
    kill_line(scale.handle);
    const std::string description = "n:127.0.0.1:" + std::to_string(scale.sim.Port());
    scale.handle = setup_line(description.c_str(), nullptr, CountRecord, 0, 0);
    const CMDHEADER readGe = Command("PLU,READ GE");
    std::vector<unsigned char> bin(4096);
    std::vector<char> text(4096);
    const std::string range = "1,10000";
    for (auto _ : state) {
        g_delivered = 0;
        ProcStrStream(&readGe, range.c_str(), static_cast<int>(range.size()), bin.data(), static_cast<int>(bin.size()),
                      text.data(), static_cast<int>(text.size()), scale.handle, 0, "\t", ",");
        if (g_delivered != 10000) return state.SkipWithError("not every record was delivered");
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

// Each scale's thread writes `kPushCalls` calls of eight PLU lines (one
// packet) through ProcStrStream; the rate counts PLUs written per second.
constexpr int kPushCalls = 400;
constexpr int kLinesPerCall = 8;

bool PushTo(int handle)
{
    std::string text;
    for (int i = 1; i <= kLinesPerCall; ++i) {
        if (i > 1) text += '\t';
        text += PluLine(static_cast<uint32_t>(i));
    }
    const CMDHEADER write = Command("PLU,WRITE");
    std::vector<unsigned char> bin(4096);
    std::vector<char> out(4096);
    for (int c = 0; c < kPushCalls; ++c) {
        if (ProcStrStream(&write, text.c_str(), static_cast<int>(text.size()), bin.data(),
                          static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()), handle, 0, "\t",
                          ",") != 0)
            return false;
    }
    return true;
}

void Push(benchmark::State& state)
{
    const int scales = static_cast<int>(state.range(0));
    QuietStdout quiet;
    std::vector<std::unique_ptr<Scale>> fleet;
    for (int i = 1; i <= scales; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        fleet.push_back(std::make_unique<Scale>(address.c_str(), 0));
        if (fleet.back()->handle == 0) return state.SkipWithError("a scale did not start");
    }
    for (auto _ : state) {
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (auto& scale : fleet)
            threads.emplace_back([&failed, h = scale->handle] {
                if (!PushTo(h)) failed.fetch_add(1);
            });
        for (auto& t : threads) t.join();
        if (failed != 0) return state.SkipWithError("a push failed");
    }
    state.SetItemsProcessed(state.iterations() * scales * kPushCalls * kLinesPerCall);
}

BENCHMARK(BM_Exchange_PluRead)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Exchange_RawPingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ReadGe_10000Plu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Push)->Name("BM_Push")->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
