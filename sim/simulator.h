// A simulated label scale: a TCP server on 127.0.0.1 that speaks the scale's
// packet format, keeps one table of records per record type and a memory for
// memory blocks, and can be told to misbehave. Used by the tests, the demo and
// the `scalelink sim` subcommand. docs/simulator.md describes what it does.
//
// It is the library's peer, so it parses packets with code of its own; the
// record types, their sizes and keys come from the library's catalogue.
#pragma once

#include "platform/socket.h"
#include "simulator/sales_data.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::sim {

using Bytes = std::vector<unsigned char>;

// What the simulated scale knows of a record type.
struct TypeInfo {
    uint16_t recordSize = 0;  // for report types: the request
    uint8_t keyWidth = 0;  // bytes of little-endian key at offset 0; 0: no key
};

// The record types the scale knows, or nullopt.
std::optional<TypeInfo> FindType(uint16_t type);

constexpr uint16_t kProbeType = 238;
// The probe's status that asks for a second probe, and that probe's control word.
constexpr uint8_t kAskForScaleType = 102;
constexpr uint16_t kScaleTypeRequest = 255;
constexpr uint16_t kMemoryBlockType = 802;
constexpr uint32_t kMemoryBase = 0x400000;
constexpr uint16_t kMemoryBlockSize = 516;  // 4-byte address + 512 data bytes
constexpr uint16_t kErrorMarker = 0x4000;   // or-ed into wCtrl of an error reply

struct Config {
    std::string address = "127.0.0.1";
    uint16_t port = 0;             // 0: an ephemeral port, see Port()
    uint16_t scaleType = 0;        // reported by the probe in wCtrl bits 4-11
    uint8_t probeStatus = kAskForScaleType;     // status byte of both probe replies
    uint8_t replyStatus = 6;       // status byte of every other reply
    uint32_t memorySize = 0x10000; // bytes of memory from kMemoryBase
    // Sales data answered to report requests (sales_data.h).
    uint32_t salesSeed = 1;
    int salesRecords = 5;                // records per report type and report index
    std::set<uint16_t> salesLayoutB{};   // two-layout report types answered in layout B
    bool recordPackets = true;     // keep every packet for ReceivedPackets
    // Every reply waits replyDelayMs, plus or minus up to replyJitterMs drawn
    // from a generator seeded with delaySeed: a shop network.
    int replyDelayMs = 0;
    int replyJitterMs = 0;
    uint32_t delaySeed = 1;
};

enum class Fault {
    kNone,
    kNoReply,        // process the request, answer nothing
    kDelay,          // answer after delayMs
    kSplit,          // answer in `segments` pieces with delayMs between them
    kBadCrc,         // answer with the CRC inverted
    kErrorMarker,    // answer every request with the error marker, no record
    kCloseMidReply,  // send the first half of the answer, then close
    kResetMidReply,  // send the first half of the answer, then reset the connection
    kLength,         // answer with wLength set to `value` (CRC of the true bytes)
    kCount,          // answer with wCount set to `value` (CRC of the true bytes)
    kOtherType,      // answer with wType set to `value` (CRC matching)
    kTwice,          // send the answer twice in one segment
    kCloseAfterReply,  // send the whole answer, then close the connection
    kTwiceApart,     // send the answer, then the same again in a segment of its own 0.2 to 3 ms later
};

struct Misbehaviour {
    Fault fault = Fault::kNone;
    int delayMs = 0;
    int segments = 3;
    int requests = -1;  // applies to the next so many requests; -1: until changed
    uint16_t value = 0; // the field value of kLength, kCount and kOtherType
};

// A request packet as the scale parsed it.
struct Packet {
    uint8_t lead = 0;
    uint16_t type = 0;
    uint16_t ctrl = 0;
    uint16_t param = 0;
    uint8_t byParam = 0;
    uint16_t count = 0;
    uint16_t size = 0;
    Bytes records;     // count * size bytes
    bool crcOk = false;
};

// The packet of an answer (the status byte is added by the simulator).
struct Answer {
    uint16_t ctrl = 0;
    uint16_t size = 0;
    uint16_t count = 0;
    Bytes records;  // count * size bytes
};

// Answers requests of one type in place of the built-in behaviour (reports
// use it). Called on the connection's thread, without the simulator's lock.
using TypeHandler = std::function<Answer(const Packet& request)>;

// Watches every request answered: its packets and the reply bytes (status
// byte and packet). Called on the connection's thread, without the
// simulator's lock, before the reply is sent.
using RequestObserver = std::function<void(const std::vector<Packet>& request, const Bytes& reply)>;

class Simulator {
public:
    explicit Simulator(Config config = {});
    ~Simulator();  // Stop()

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds and listens; returns once connections are accepted (true), or
    // false when the address cannot be bound.
    bool Start();
    // The port listened on (the ephemeral one when the config gave 0).
    uint16_t Port() const { return port_; }
    // Stops accepting, closes every connection, joins every thread.
    void Stop();

    void SetMisbehaviour(Misbehaviour m);
    // Answers the scale type probe in progress (or the next) as usual and
    // misbehaves as m from the request after it: a fault for a client that
    // probes before its work.
    void MisbehaveAfterProbe(Misbehaviour m);
    void SetScaleType(uint16_t scaleType);
    void SetProbeStatus(uint8_t status);
    void SetTypeHandler(uint16_t type, TypeHandler handler);
    // Replaces the request observer (an empty one removes it).
    void SetRequestObserver(RequestObserver observer);

    // Every packet received, exact bytes, in order of arrival over all
    // connections (bytes that do not start a packet are kept as one entry).
    std::vector<Bytes> ReceivedPackets() const;
    // The sales data that report requests are answered from.
    const SalesData& Sales() const { return sales_; }
    void ClearReceived();
    // Turns the keeping of received packets on or off (benchmarks turn it
    // off: the copies cost the peer time and memory per request).
    void SetRecording(bool on) { recording_.store(on, std::memory_order_relaxed); }
    // Requests answered (or deliberately left unanswered) so far.
    int RequestCount() const;
    // Connections accepted so far.
    int ConnectionCount() const;

    // The stored records of a type: key to record bytes.
    std::map<uint32_t, Bytes> Records(uint16_t type) const;
    void PutRecord(uint16_t type, const Bytes& record);
    // Empties every record table and zeroes the memory, as at start.
    void ClearTables();
    // Memory bytes at address (kMemoryBase and up); zero outside the memory.
    Bytes Memory(uint32_t address, size_t size) const;
    void PutMemory(uint32_t address, const Bytes& data);

private:
    friend class SimulatorFleet;  // listens without an acceptor thread, hands connections over

    struct Connection {
        platform::SocketHandle socket = platform::kNoSocket;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // Binds and listens on port (0: an ephemeral one).
    bool Listen(uint16_t port);
    void AcceptLoop();
    // Serves an accepted connection on a thread of its own.
    void Adopt(platform::SocketHandle socket);
    void Serve(Connection* connection);
    // How long the next reply waits (Config::replyDelayMs and its jitter).
    int NextReplyDelay();
    // The memory is zero until first used, and takes no room until then (a
    // fleet holds many scales). Called with mutex_ held.
    void AllocateMemory();
    // The reply (status byte and packet) to one request, the packets of one
    // send; refuse: the error marker without touching any table.
    Bytes Respond(const std::vector<Packet>& request, bool refuse);
    Answer Handle(const Packet& packet);
    Answer HandleMemory(const Packet& packet);
    Fault NextFault(Misbehaviour* m);
    bool SendAnswer(platform::SocketHandle socket, const Bytes& reply, const Misbehaviour& m, Fault fault);
    // Sleeps ms unless Stop comes first; false when stopping.
    bool Pause(int ms);

    const Config config_;
    const SalesData sales_;
    uint16_t port_ = 0;
    platform::SocketHandle listener_ = platform::kNoSocket;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> recording_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Bytes> received_;
    std::map<uint16_t, std::map<uint32_t, Bytes>> tables_;
    Bytes memory_;  // empty until AllocateMemory
    std::map<uint16_t, TypeHandler> handlers_;
    RequestObserver observer_;
    Misbehaviour misbehaviour_;
    std::optional<Misbehaviour> afterProbe_;
    uint16_t scaleType_;
    uint8_t probeStatus_;
    std::minstd_rand jitter_;
    int requests_ = 0;
    int accepted_ = 0;
};

}  // namespace scalelink::sim
