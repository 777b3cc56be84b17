#include "simulator/fleet.h"

#include "simulator/listener_poll.h"

#include <algorithm>
#include <chrono>

namespace scalelink::sim {

namespace {

// The acceptor looks at the stop flag between waits of this length: a
// listening socket's shutdown does not wake a wait on every platform.
constexpr int kAcceptSliceMs = 50;
// Where a fleet with ports free to choose starts looking: from kLowPort to
// below kLowTop.
constexpr uint32_t kLowPort = 10000;
constexpr uint32_t kLowTop = 30000;

}  // namespace

SimulatorFleet::SimulatorFleet(Config config, int count) : firstPort_(config.port)
{
    const uint32_t salesSeed = config.salesSeed;
    const uint32_t delaySeed = config.delaySeed;
    for (int i = 0; i < std::max(count, 1); ++i) {
        config.salesSeed = salesSeed + static_cast<uint32_t>(i);
        config.delaySeed = delaySeed + static_cast<uint32_t>(i);
        scales_.push_back(std::make_unique<Simulator>(config));
    }
}

SimulatorFleet::~SimulatorFleet() { Stop(); }

size_t SimulatorFleet::Bind(uint16_t first)
{
    if (first == 0 || first + scales_.size() - 1 > 0xFFFF) return 0;
    for (size_t i = 0; i < scales_.size(); ++i) {
        if (!scales_[i]->Listen(static_cast<uint16_t>(first + i))) {
            Unbind();
            return i;
        }
    }
    return scales_.size();
}

void SimulatorFleet::Unbind()
{
    for (auto& scale : scales_) scale->Stop();
}

bool SimulatorFleet::Start()
{
    if (started_) return true;
    const size_t count = scales_.size();
    bool bound = false;
    if (firstPort_ != 0) {
        bound = Bind(firstPort_) == count;
    } else if (count == 1) {
        bound = scales_[0]->Listen(0);
    } else if (scales_[0]->Listen(0)) {
        // Consecutive ports below the ephemeral range, where few closed
        // connections linger (on Windows such a port cannot be bound), from
        // a start that an ephemeral port chooses, so that fleets started
        // together look in different places. Upwards past every port found
        // taken, at most once round.
        const uint32_t start = kLowPort + scales_[0]->Port() % (kLowTop - kLowPort);
        scales_[0]->Stop();
        uint32_t first = start;
        bool wrapped = false;
        while (!bound && !(wrapped && first >= start)) {
            if (first + count - 1 > 0xFFFF) {
                if (wrapped) break;
                wrapped = true;
                first = kLowPort;
                continue;
            }
            const size_t taken = Bind(static_cast<uint16_t>(first));
            bound = taken == count;
            first += static_cast<uint32_t>(taken) + 1;
        }
    }
    if (!bound) return false;
    stopping_ = false;
    acceptor_ = std::thread([this] { AcceptLoop(); });
    started_ = true;
    return true;
}

void SimulatorFleet::Stop()
{
    if (!started_) return;
    stopping_ = true;
    // Wakes an accept that waits (a listener reported ready and its
    // connection went away meanwhile).
    for (auto& scale : scales_) platform::ShutdownBoth(scale->listener_);
    if (acceptor_.joinable()) acceptor_.join();
    Unbind();
    started_ = false;
}

void SimulatorFleet::AcceptLoop()
{
    std::vector<platform::SocketHandle> listeners;
    for (auto& scale : scales_) listeners.push_back(scale->listener_);
    ListenerPoll poll(listeners);
    while (!stopping_) {
        const int ready = poll.Wait(kAcceptSliceMs);
        bool failed = ready < 0;
        for (size_t i = 0; ready > 0 && i < listeners.size(); ++i) {
            if (!poll.Ready(i)) continue;
            const platform::SocketHandle socket = platform::AcceptConnection(listeners[i]);
            if (socket == platform::kNoSocket) {
                failed = true;
                continue;
            }
            scales_[i]->Adopt(socket);
        }
        // Out of descriptors or a transient failure: wait a little rather
        // than spin.
        if (failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int SimulatorFleet::RequestCount() const
{
    int total = 0;
    for (const auto& scale : scales_) total += scale->RequestCount();
    return total;
}

int SimulatorFleet::ConnectionCount() const
{
    int total = 0;
    for (const auto& scale : scales_) total += scale->ConnectionCount();
    return total;
}

}  // namespace scalelink::sim
