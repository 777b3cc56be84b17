// Many simulated scales in one process, as a head office sees a chain's
// shops: scale i listens on port first + i of one address and has records,
// memory and sales data of its own. One thread waits for connections on all
// the listeners and hands each to its scale, which serves it as a single
// Simulator does (a thread per connection), so an idle scale costs a
// listening socket and no thread.
#pragma once

#include "simulator/simulator.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace scalelink::sim {

class SimulatorFleet {
public:
    // count scales (at least 1) from config: scale i gets port config.port +
    // i, salesSeed + i and delaySeed + i. With config.port 0 a single scale
    // takes an ephemeral port and a fleet finds count consecutive free ports
    // from 10000 up.
    SimulatorFleet(Config config, int count);
    ~SimulatorFleet();  // Stop()

    SimulatorFleet(const SimulatorFleet&) = delete;
    SimulatorFleet& operator=(const SimulatorFleet&) = delete;

    // Binds every scale and starts accepting; returns once connections are
    // accepted (true), or false when the ports cannot all be bound (then
    // none is).
    bool Start();
    // Stops accepting, then stops every scale (Simulator::Stop).
    void Stop();

    int Size() const { return static_cast<int>(scales_.size()); }
    Simulator& Scale(int index) { return *scales_[static_cast<size_t>(index)]; }
    const Simulator& Scale(int index) const { return *scales_[static_cast<size_t>(index)]; }
    // Port(0) + index once started.
    uint16_t Port(int index) const { return Scale(index).Port(); }
    // Sums over the scales.
    int RequestCount() const;
    int ConnectionCount() const;

private:
    // Binds scale i on first + i, every scale or none: the count when all
    // are bound, else the index of the first that could not be (0 for a
    // range past port 65535).
    size_t Bind(uint16_t first);
    void Unbind();
    void AcceptLoop();

    const uint16_t firstPort_;
    std::vector<std::unique_ptr<Simulator>> scales_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
};

}  // namespace scalelink::sim
