#include "platform/socket.h"

#include "platform/clock.h"
#include "platform/last_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace scalelink::platform {

namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

void SetNoDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool FillAddress(const char* text, uint16_t port, sockaddr_in* out)
{
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    uint32_t address = 0;
    if (!ParseIpv4(text, &address)) return false;
    out->sin_addr.s_addr = address;
    return true;
}

}  // namespace

bool StartSockets() { return true; }

bool ParseIpv4(const char* text, uint32_t* address)
{
    if (text == nullptr) return false;
    char head[32];
    size_t n = 0;
    while (n < sizeof head - 1 && text[n] != '\0') {
        head[n] = text[n];
        ++n;
    }
    head[n] = '\0';
    in_addr_t value = inet_addr(head);
    if (value == INADDR_NONE) return false;
    *address = value;
    return true;
}

SocketHandle OpenTcpSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(errno);
        return kNoSocket;
    }
    return fd;
}

bool ConnectIpv4(SocketHandle socket, uint32_t address, uint16_t port)
{
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    int rc;
    do {
        rc = connect(Fd(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        SetLastError(errno);
        return false;
    }
    SetNoDelay(Fd(socket));
    return true;
}

int SendOnce(SocketHandle socket, const void* data, int length)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        SetLastError(EINVAL);
        return -1;
    }
    ssize_t sent;
    do {
        sent = send(Fd(socket), data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        SetLastError(errno);
        return -1;
    }
    return static_cast<int>(sent);
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs)
{
    if (timeoutMs < 0) timeoutMs = 0;
    const int64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        pollfd entry {Fd(socket), POLLIN, 0};
        int left = static_cast<int>(deadline - MonotonicMs());
        int rc = poll(&entry, 1, left < 0 ? 0 : left);
        if (rc > 0) {
            if (entry.revents & POLLNVAL) {
                SetLastError(EBADF);
                return WaitResult::kFailed;
            }
            return WaitResult::kReadable;
        }
        if (rc == 0) return WaitResult::kTimedOut;
        if (errno != EINTR) {
            SetLastError(errno);
            return WaitResult::kFailed;
        }
    }
}

namespace {

int Receive(SocketHandle socket, void* buffer, int size, int flags)
{
    if (size < 0 || (buffer == nullptr && size > 0)) {
        SetLastError(EINVAL);
        return -1;
    }
    ssize_t got;
    do {
        got = recv(Fd(socket), buffer, static_cast<size_t>(size), flags);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        SetLastError(errno);
        return errno == EAGAIN || errno == EWOULDBLOCK ? kReceiveTimedOut : -1;
    }
    return static_cast<int>(got);
}

}  // namespace

bool SetReceiveTimeout(SocketHandle socket, int timeoutMs)
{
    if (timeoutMs <= 0) {
        SetLastError(EINVAL);
        return false;
    }
    timeval wait {};
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    if (setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

int ReceiveOnce(SocketHandle socket, void* buffer, int size) { return Receive(socket, buffer, size, 0); }

int ReceiveNoWait(SocketHandle socket, void* buffer, int size)
{
    return Receive(socket, buffer, size, MSG_DONTWAIT);
}

void ShutdownBoth(SocketHandle socket)
{
    if (socket != kNoSocket) shutdown(Fd(socket), SHUT_RDWR);
}

void ResetOnClose(SocketHandle socket)
{
    if (socket == kNoSocket) return;
    linger off{};
    off.l_onoff = 1;
    off.l_linger = 0;
    setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

void CloseSocket(SocketHandle socket)
{
    if (socket != kNoSocket) close(Fd(socket));
}

SocketHandle OpenTcpListener(const char* address, uint16_t port, int backlog)
{
    sockaddr_in local {};
    if (!FillAddress(address, port, &local)) {
        SetLastError(EINVAL);
        return kNoSocket;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(errno);
        return kNoSocket;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(fd, backlog) != 0) {
        SetLastError(errno);
        close(fd);
        return kNoSocket;
    }
    return fd;
}

SocketHandle AcceptConnection(SocketHandle listener)
{
    for (;;) {
        int fd = accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            SetNoDelay(fd);
            return fd;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        SetLastError(errno);
        return kNoSocket;
    }
}

uint16_t LocalPort(SocketHandle socket)
{
    sockaddr_in local {};
    socklen_t size = sizeof local;
    if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        SetLastError(errno);
        return 0;
    }
    return ntohs(local.sin_port);
}

}  // namespace scalelink::platform
