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

CNetwork::CNetwork(const char* address, int port, SCALELINK_CALLBACK progress, SCALELINK_CALLBACK record,
                   EchoProbe probe)
    : address_(address ? address : ""),
      port_(port),
      progress_(progress),
      record_(record),
      probe_(probe ? std::move(probe) : EchoProbe(RealEchoProbe))
{
}

CNetwork::~CNetwork() = default;

std::shared_ptr<CNetwork::Socket> CNetwork::CurrentSocket() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_;
}

bool CNetwork::Connect()
{
    if (!platform::StartSockets()) return false;
    if (!PassesIpv4Test(address_.c_str()) || port_ <= 0 || port_ >= 65535) return false;

    Close();
    platform::SocketHandle handle = platform::OpenTcpSocket();
    if (handle == platform::kNoSocket) return false;
    auto socket = std::make_shared<Socket>(handle);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        socket_ = socket;
    }

    uint32_t address = 0;
    if (!platform::ParseIpv4(address_.c_str(), &address)) {
        Close();
        NotifyMessage("ipv4 address is error! check it.\n");
        return false;
    }

    bool answered = false;
    for (int i = 0; i < kEchoTries && !answered; ++i) {
        answered = probe_(address_.c_str(), kEchoTimeoutMs);
        if (!answered) platform::SleepMs(kEchoSleepMs);
    }
    if (!answered) {
        int error = platform::LastError();
        FailMessage(error);
        Close();
        return false;
    }

    if (!platform::ConnectIpv4(socket->handle, address, static_cast<uint16_t>(port_))) {
        int error = platform::LastError();
        FailMessage(error);
        Close();
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A Close from another thread while connecting wins: the line stays closed.
    connected_ = socket_ == socket;
    return connected_;
}

int CNetwork::Send(const unsigned char* data, int length)
{
    std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) return -1;
    return platform::SendOnce(socket->handle, data, length);
}

int CNetwork::Receive(unsigned char* buffer, int size)
{
    return ReceiveWithin(buffer, size, kReceiveWaitMs);
}

int CNetwork::ReceiveWithin(unsigned char* buffer, int size, int waitMs)
{
    std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) return 0;
    if (waitMs <= 0) {
        const int n = platform::ReceiveNoWait(socket->handle, buffer, size);
        return n == platform::kReceiveTimedOut ? 0 : n;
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
        if (n != platform::kReceiveTimedOut) return n;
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
