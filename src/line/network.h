// CNetwork: a TCP line to a scale at an IPv4 address and port.
#pragma once

#include "line/line.h"
#include "platform/socket.h"

#include <scalelink/scalelink.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace scalelink {

// Reachability test run before every connection: true when the host at
// address answered within timeoutMs. On false the thread's last error
// (platform::LastError) says why; it goes into the failure message.
using EchoProbe = std::function<bool(const char* address, int timeoutMs)>;

// The real probe: one ICMP echo (the exported ping).
bool RealEchoProbe(const char* address, int timeoutMs);

// The address test made before connecting: digits and dots only, exactly three
// dots, and each of the first three octets at most 255 (empty octets pass; the
// last octet is left to the platform's address parser).
bool PassesIpv4Test(const char* text);

class CNetwork final : public CLine {
public:
    // Stores the values; opens nothing. The callbacks belong to the caller and
    // must stay callable while the line lives. An empty probe means the real
    // one. The line starts with the default time-outs (DefaultTimeouts).
    CNetwork(const char* address, int port, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record,
             EchoProbe probe = {});
    // Releases the socket if the line still holds one.
    ~CNetwork() override;

    CNetwork(const CNetwork&) = delete;
    CNetwork& operator=(const CNetwork&) = delete;

    bool Connect() override;
    int Send(const unsigned char* data, int length) override;
    int Receive(unsigned char* buffer, int size) override;
    int ReceiveWithin(unsigned char* buffer, int size, int waitMs) override;
    bool Drain() override;
    bool Close() override;
    bool IsConnected() const override;
    void NotifyRecord(const char* text, int value) override;
    void NotifyProgress(const char* text) override;
    void SetHandle(int handle) override { handle_.store(handle, std::memory_order_relaxed); }
    int GetHandle() const override { return handle_.load(std::memory_order_relaxed); }
    void SetScaleType(uint16_t scaleType) override { scaleType_.store(scaleType, std::memory_order_relaxed); }
    uint16_t GetScaleType() const override { return scaleType_.load(std::memory_order_relaxed); }
    void NotifyMessage(const char* text) override;
    bool PeerClosed() const override { return peerClosed_.load(std::memory_order_relaxed); }

    // Reachability: tries, time-out of each, sleep after each unanswered one.
    // Where the real echo finds no ICMP service on a POSIX host (no ICMP
    // socket is open to this user), each try is a TCP connection attempt
    // instead, and the connection it makes is the line's.
    static constexpr int kEchoTries = 3;
    static constexpr int kEchoTimeoutMs = 150;
    static constexpr int kEchoSleepMs = 20;

private:
    // The descriptor is closed when the last holder lets go: a Send or
    // Receive keeps its own reference, so Close from another thread never
    // closes a descriptor that a call is still inside.
    struct Socket {
        explicit Socket(platform::SocketHandle h) : handle(h) {}
        ~Socket() { platform::CloseSocket(handle); }
        Socket(const Socket&) = delete;
        Socket& operator=(const Socket&) = delete;
        const platform::SocketHandle handle;
        // The receive time-out set on the socket in milliseconds (0: none
        // yet). Set once per connection and lowered only when a receive
        // must end sooner, so that a typical exchange makes no setsockopt.
        std::atomic<int> receiveTimeoutMs{0};
    };

    std::shared_ptr<Socket> CurrentSocket() const;
    void FailMessage(int error);
    // A new socket made the line's, in place of expected; null when the
    // line's socket is no longer expected (a Close came from another thread)
    // or no socket could be made.
    std::shared_ptr<Socket> Replace(const std::shared_ptr<Socket>& expected);
    // True when socket is no longer the line's (closed meanwhile).
    bool Closed(const std::shared_ptr<Socket>& socket) const;
    // Connects socket within timeoutMs; false with the last error set.
    bool ConnectSocket(const std::shared_ptr<Socket>& socket, uint32_t address, int timeoutMs);
    // The reachability step by TCP (see kEchoTries); the result of Connect.
    bool ReachByTcp(std::shared_ptr<Socket> socket, uint32_t address);
    // The end of Connect: connected when socket is still the line's.
    bool Connected(const std::shared_ptr<Socket>& socket);
    // The end of a failed Connect: the failure message with error unless
    // the line was closed meanwhile (that is no connection failure), then
    // the line closed.
    bool Fail(const std::shared_ptr<Socket>& socket, int error);

    const std::string address_;
    const int port_;
    const SCALELINK_CALLBACK progress_;
    const SCALELINK_CALLBACK record_;
    const bool realEcho_;  // no probe was given: the ICMP echo
    const EchoProbe probe_;
    std::atomic<int> handle_{0};
    std::atomic<uint16_t> scaleType_{0};
    std::atomic<bool> peerClosed_{false};  // see PeerClosed

    mutable std::mutex mutex_;  // guards socket_ and connected_
    std::shared_ptr<Socket> socket_;
    bool connected_ = false;
};

}  // namespace scalelink
