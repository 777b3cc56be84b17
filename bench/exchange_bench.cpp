// Exchanges against the simulated scale on loopback: one PLU read through
// ProcBinStream beside a raw blocking ping-pong of the very same request and
// reply bytes on the same simulator, a ranged READ GE over 10,000 PLUs, and
// a push of PLU lines to one scale and to 64 scales at once (127.0.0.1 to
// 127.0.0.64, one thread per scale), and the CRC of a full buffer set against
// one exchange.
#include "support/quiet_stdout.h"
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
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace scalelink;

constexpr int kPluSize = 424;

using scalelink::test::QuietStdout;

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
        // The peer keeps no copy of each packet: that would be its cost
        // per request, not the library's.
        sim.SetRecording(false);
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

// The request bytes of one PLU READ as the library sends them, captured by
// the simulator; empty when the exchange failed.
sim::Bytes CaptureRequest(Scale& scale, const CMDHEADER& read)
{
    unsigned char key[kPluSize] = {1};
    std::vector<unsigned char> bin(4096);
    std::vector<char> text(4096);
    scale.sim.ClearReceived();
    scale.sim.SetRecording(true);
    const int n = ProcBinStream(&read, key, kPluSize, 1, bin.data(), static_cast<int>(bin.size()), text.data(),
                                static_cast<int>(text.size()), scale.handle, ",");
    scale.sim.SetRecording(false);
    const std::vector<sim::Bytes> sent = scale.sim.ReceivedPackets();
    return n > 0 && sent.size() == 1 ? sent[0] : sim::Bytes{};
}

// A raw connection to the simulator: one send of the request, blocking
// receives until the reply's length is complete. The floor of one round
// trip of the same bytes on this machine.
class RawPeer {
public:
    explicit RawPeer(uint16_t port)
    {
        uint32_t address = 0;
        platform::ParseIpv4("127.0.0.1", &address);
        socket_ = platform::OpenTcpSocket();
        if (socket_ != platform::kNoSocket && !platform::ConnectIpv4(socket_, address, port, 5000)) {
            platform::CloseSocket(socket_);
            socket_ = platform::kNoSocket;
        }
    }
    ~RawPeer() { platform::CloseSocket(socket_); }
    bool Ok() const { return socket_ != platform::kNoSocket; }
    // Bytes of the reply, or -1.
    int RoundTrip(const sim::Bytes& request)
    {
        if (platform::SendOnce(socket_, request.data(), static_cast<int>(request.size())) !=
            static_cast<int>(request.size()))
            return -1;
        int got = 0;
        int want = 1 + 3;  // status byte and the packet's start and wLength
        while (got < want) {
            const int n = platform::ReceiveOnce(socket_, reply_ + got, static_cast<int>(sizeof reply_) - got);
            if (n <= 0) return -1;
            got += n;
            if (got >= 4) want = 1 + LoadU16(reply_ + 2) + 9;
        }
        return got;
    }

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    unsigned char reply_[4096];
};

void BM_Exchange_RawPingPong(benchmark::State& state)
{
    QuietStdout quiet;
    Scale scale;
    if (scale.handle == 0) return state.SkipWithError("no line to the simulator");
    const sim::Bytes request = CaptureRequest(scale, Command("PLU,READ"));
    if (request.empty()) return state.SkipWithError("no request captured");
    RawPeer raw(scale.sim.Port());
    if (!raw.Ok()) return state.SkipWithError("raw connect failed");
    int64_t bytes = 0;
    for (auto _ : state) {
        const int n = raw.RoundTrip(request);
        if (n < 0) return state.SkipWithError("raw round trip failed");
        bytes += n;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// Both exchanges on one simulator, alternating round trip by round trip so
// that the machine's load falls on both alike: each iteration is one library
// exchange and one raw round trip, each timed on its own; the counters give
// each one's rate over its own total time, and their ratio.
void BM_Exchange_SideBySide(benchmark::State& state)
{
    QuietStdout quiet;
    Scale scale;
    if (scale.handle == 0) return state.SkipWithError("no line to the simulator");
    const CMDHEADER read = Command("PLU,READ");
    const sim::Bytes request = CaptureRequest(scale, read);
    if (request.empty()) return state.SkipWithError("no request captured");
    RawPeer raw(scale.sim.Port());
    if (!raw.Ok()) return state.SkipWithError("raw connect failed");
    unsigned char key[kPluSize] = {1};
    std::vector<unsigned char> bin(4096);
    std::vector<char> text(4096);
    using Clock = std::chrono::steady_clock;
    Clock::duration library{}, baseline{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (ProcBinStream(&read, key, kPluSize, 1, bin.data(), static_cast<int>(bin.size()), text.data(),
                          static_cast<int>(text.size()), scale.handle, ",") <= 0)
            return state.SkipWithError("exchange failed");
        const Clock::time_point t1 = Clock::now();
        if (raw.RoundTrip(request) < 0) return state.SkipWithError("raw round trip failed");
        const Clock::time_point t2 = Clock::now();
        library += t1 - t0;
        baseline += t2 - t1;
    }
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double pairs = static_cast<double>(state.iterations());
    state.counters["library_per_s"] = pairs / seconds(library);
    state.counters["raw_per_s"] = pairs / seconds(baseline);
    state.counters["ratio"] = seconds(baseline) / seconds(library);
}

// One PLU READ exchange and the CRC of a full 4096-byte buffer (the largest
// packet), alternating in one run and each timed on its own: the counters
// give each one's mean time and the CRC's share of an exchange in percent.
void BM_Exchange_CrcShare(benchmark::State& state)
{
    QuietStdout quiet;
    Scale scale;
    if (scale.handle == 0) return state.SkipWithError("no line to the simulator");
    const CMDHEADER read = Command("PLU,READ");
    unsigned char key[kPluSize] = {1};
    std::vector<unsigned char> bin(4096);
    std::vector<char> text(4096);
    std::vector<unsigned char> packet(4096);
    std::mt19937 random(4096);
    for (auto& b : packet) b = static_cast<unsigned char>(random());
    using Clock = std::chrono::steady_clock;
    Clock::duration exchange{}, crc{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (ProcBinStream(&read, key, kPluSize, 1, bin.data(), static_cast<int>(bin.size()), text.data(),
                          static_cast<int>(text.size()), scale.handle, ",") <= 0)
            return state.SkipWithError("exchange failed");
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(packet.data());
        benchmark::DoNotOptimize(CalcCRC16(packet.data(), static_cast<uint32_t>(packet.size())));
        const Clock::time_point t2 = Clock::now();
        exchange += t1 - t0;
        crc += t2 - t1;
    }
    const auto micros = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["exchange_us"] = micros(exchange);
    state.counters["crc_us"] = micros(crc);
    state.counters["crc_percent"] = 100 * micros(crc) / micros(exchange);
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

// Arguments: the number of scales, and the delay in milliseconds each scale
// waits before every reply (0: loopback as it is; 2: a shop network's
// latency, which bounds one scale's rate as a real network does).
void Push(benchmark::State& state)
{
    const int scales = static_cast<int>(state.range(0));
    const int delayMs = static_cast<int>(state.range(1));
    QuietStdout quiet;
    std::vector<std::unique_ptr<Scale>> fleet;
    for (int i = 1; i <= scales; ++i) {
        const std::string address = "127.0.0." + std::to_string(i);
        fleet.push_back(std::make_unique<Scale>(address.c_str(), 0));
        if (fleet.back()->handle == 0) return state.SkipWithError("a scale did not start");
        if (delayMs > 0) fleet.back()->sim.SetMisbehaviour({sim::Fault::kDelay, delayMs});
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
BENCHMARK(BM_Exchange_SideBySide)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Exchange_CrcShare)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadGe_10000Plu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Push)
    ->Name("BM_Push")
    ->ArgNames({"scales", "delay_ms"})
    ->Args({1, 0})
    ->Args({64, 0})
    ->Args({1, 2})
    ->Args({64, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
