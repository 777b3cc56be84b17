#include "line/network.h"

#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/last_error.h"

#include <cstdio>

namespace scalelink {

bool RealEchoProbe(const char* address, int timeoutMs) { return platform::IcmpEcho(address, timeoutMs); }

bool PassesIpv4Test(const char* text)
{
    if (text == nullptr) return false;
    int octet = 0;  // saturates: any value above 255 fails at the next dot
    int dots = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            octet = octet * 10 + (*p - '0');
            if (octet > 1000) octet = 1000;
        } else if (*p == '.') {
            if (octet > 255) return false;
            ++dots;
            octet = 0;
        } else {
            return false;
        }
    }
    return dots == 3;
}

namespace {

std::mutex gDefaultsMutex;
LineTimeouts gDefaults{kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs};

bool InRange(int ms) { return ms >= 1 && ms <= kMaxTimeoutMs; }

// Reachability by TCP where no ICMP socket is open to this user: POSIX only
// (Windows offers every user its ICMP service).
#ifdef _WIN32
constexpr bool kReachByTcpWithoutIcmp = false;
#else
constexpr bool kReachByTcpWithoutIcmp = true;
#endif

}  // namespace

bool ValidTimeouts(const LineTimeouts& timeouts)
{
    return InRange(timeouts.receiveMs) && InRange(timeouts.sendMs) && InRange(timeouts.connectMs);
}

LineTimeouts DefaultTimeouts()
{
    std::lock_guard<std::mutex> lock(gDefaultsMutex);
    return gDefaults;
}

void SetDefaultTimeouts(const LineTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(gDefaultsMutex);
    gDefaults = timeouts;
}

CNetwork::CNetwork(const char* address, int port, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record,
                   EchoProbe probe)
    : address_(address ? address : ""),
      port_(port),
      progress_(progress),
      record_(record),
      realEcho_(!probe),
      probe_(probe ? std::move(probe) : EchoProbe(RealEchoProbe))
{
    SetTimeouts(DefaultTimeouts());
}

CNetwork::~CNetwork() = default;

std::shared_ptr<CNetwork::Socket> CNetwork::CurrentSocket() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_;
}

std::shared_ptr<CNetwork::Socket> CNetwork::Replace(const std::shared_ptr<Socket>& expected)
{
    std::shared_ptr<Socket> released;
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ != expected) return nullptr;
    const platform::SocketHandle handle = platform::OpenTcpSocket();
    if (handle == platform::kNoSocket) return nullptr;
    released = std::move(socket_);
    socket_ = std::make_shared<Socket>(handle);
    connected_ = false;
    return socket_;
}

bool CNetwork::Closed(const std::shared_ptr<Socket>& socket) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_ != socket;
}

bool CNetwork::ConnectSocket(const std::shared_ptr<Socket>& socket, uint32_t address, int timeoutMs)
{
    {
        // Started under the lock: a Close before this finds the socket gone,
        // a Close after it shuts down a connecting socket, which ends the
        // wait below.
        std::lock_guard<std::mutex> lock(mutex_);
        if (socket_ != socket) return false;
        if (platform::StartConnect(socket->handle, address, static_cast<uint16_t>(port_)) !=
            platform::ConnectStart::kStarted)
            return false;
    }
    return platform::FinishConnect(socket->handle, timeoutMs);
}

bool CNetwork::Connected(const std::shared_ptr<Socket>& socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A Close from another thread while connecting wins: the line stays closed.
    connected_ = socket_ == socket;
    return connected_;
}

bool CNetwork::Fail(const std::shared_ptr<Socket>& socket, int error)
{
    if (!Closed(socket)) FailMessage(error);
    Close();
    return false;
}

bool CNetwork::Connect()
{
    if (!platform::StartSockets()) return false;
    if (!PassesIpv4Test(address_.c_str()) || port_ <= 0 || port_ >= 65535) return false;

    Close();
    std::shared_ptr<Socket> socket = Replace(nullptr);
    if (!socket) return false;
    // Retire comes before its Close: a line retired from here on has its new
    // socket closed, one retired before is seen here.
    if (IsRetired()) {
        Close();
        return false;
    }

    uint32_t address = 0;
    if (!platform::ParseIpv4(address_.c_str(), &address)) {
        Close();
        NotifyMessage("ipv4 address is error! check it.\n");
        return false;
    }

    bool answered = false;
    for (int i = 0; i < kEchoTries && !answered; ++i) {
        if (Closed(socket)) return Fail(socket, 0);  // no message: see Fail
        answered = probe_(address_.c_str(), kEchoTimeoutMs);
        if (!answered && realEcho_ && kReachByTcpWithoutIcmp && platform::LastError() == platform::kNoIcmpService)
            return ReachByTcp(std::move(socket), address);
        if (!answered) platform::SleepMs(kEchoSleepMs);
    }
    if (!answered) return Fail(socket, platform::LastError());
    if (!ConnectSocket(socket, address, Timeouts().connectMs)) return Fail(socket, platform::LastError());
    return Connected(socket);
}

bool CNetwork::ReachByTcp(std::shared_ptr<Socket> socket, uint32_t address)
{
    for (int i = 0; i < kEchoTries; ++i) {
        if (i > 0) {
            // Each try on a socket of its own, as each echo is a request of
            // its own.
            std::shared_ptr<Socket> next = Replace(socket);
            if (!next) {
                Close();
                return false;
            }
            socket = std::move(next);
        }
        if (ConnectSocket(socket, address, kEchoTimeoutMs)) return Connected(socket);
        const int error = platform::LastError();
        // A refusal is an answer: the host is there and nothing listens.
        if (error != platform::TimedOutError() || Closed(socket)) return Fail(socket, error);
        platform::SleepMs(kEchoSleepMs);
    }
    return Fail(socket, platform::TimedOutError());
}

int CNetwork::Send(const unsigned char* data, int length)
{
    std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) return -1;
    peerClosed_.store(false, std::memory_order_relaxed);
    const int sent = platform::SendWithin(socket->handle, data, length, Timeouts().sendMs);
    return sent == platform::kSendTimedOut ? kSendTimedOut : sent;
}

int CNetwork::Receive(unsigned char* buffer, int size)
{
    return ReceiveWithin(buffer, size, Timeouts().receiveMs);
}

int CNetwork::ReceiveWithin(unsigned char* buffer, int size, int waitMs)
{
    std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) return 0;
    // The end of the stream, unless it is this line's own Close (a shutdown).
    auto ended = [&](int n) {
        if (n == 0 && !Closed(socket)) peerClosed_.store(true, std::memory_order_relaxed);
        return n;
    };
    if (waitMs <= 0) {
        const int n = platform::ReceiveNoWait(socket->handle, buffer, size);
        return n == platform::kReceiveTimedOut ? 0 : ended(n);
    }
    // One blocking recv under the socket's receive time-out: a shutdown
    // from another thread (Close, Set_Active) wakes it like data does.
    const int64_t deadline = platform::MonotonicMs() + waitMs;
    int left = waitMs;
    bool woke = false;
    for (;;) {
        const int set = socket->receiveTimeoutMs.load(std::memory_order_relaxed);
        // A time-out longer than the wait left would overrun it; a shorter
        // one that has already passed (woke) is extended to the rest.
        if (set == 0 || set > left || woke) {
            if (!platform::SetReceiveTimeout(socket->handle, left)) return -1;
            socket->receiveTimeoutMs.store(left, std::memory_order_relaxed);
        }
        const int n = platform::ReceiveOnce(socket->handle, buffer, size);
        if (n != platform::kReceiveTimedOut) return ended(n);
        const int64_t rest = deadline - platform::MonotonicMs();
        if (rest <= 0) return 0;
        left = static_cast<int>(rest);
        woke = true;
    }
}

bool CNetwork::Drain()
{
    std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) return false;
    unsigned char scratch[4096];
    // One recv without waiting when nothing is stale (the usual case).
    // Bounded: a peer that keeps sending cannot hold the caller here.
    for (int i = 0; i < 64; ++i) {
        const int n = platform::ReceiveNoWait(socket->handle, scratch, sizeof scratch);
        if (n == platform::kReceiveTimedOut) return true;
        if (n <= 0) return false;
    }
    return true;
}

bool CNetwork::Close()
{
    std::shared_ptr<Socket> released;
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_) {
        platform::ShutdownBoth(socket_->handle);
        released = std::move(socket_);
    }
    connected_ = false;
    return true;
}

bool CNetwork::IsConnected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

void CNetwork::NotifyRecord(const char* text, int value)
{
    if (record_ != nullptr) record_(GetHandle(), text, value);
}

void CNetwork::NotifyProgress(const char* text)
{
    if (progress_ != nullptr) progress_(GetHandle(), text, 1);
}

void CNetwork::NotifyMessage(const char* text)
{
    if (progress_ != nullptr) progress_(GetHandle(), text, 0);
}

void CNetwork::FailMessage(int error)
{
    char text[48];
    std::snprintf(text, sizeof text, "failed! last error=%d\n", error);
    NotifyMessage(text);
}

}  // namespace scalelink
