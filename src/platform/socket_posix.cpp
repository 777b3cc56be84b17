/*
 * Wraps the IPv4 TCP system calls so that signals, time-outs and shutdowns reach the caller as
 * plain return values, with errno copied to the thread's last error. A client opens a socket, runs
 * StartConnect, which makes it non-blocking, then FinishConnect, which waits and makes it blocking
 * again before data flows. Timed waits go through PollUntil and a fixed MonotonicMs deadline,
 * except the blocking receive, which relies on the kernel's own time-out. The server side goes
 * from OpenTcpListener to AcceptConnection. No state is kept besides the sockets themselves, so
 * their lifetime is the caller's to manage.
 */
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

// Does not set the last error when the text is no IPv4 address; OpenTcpListener sets EINVAL
// itself.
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

SocketHandle OpenTcpSocket()
{
    // SOCK_CLOEXEC sets the flag in the same call, leaving no moment in which another thread's
    // fork and exec could pass the descriptor on.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(errno);
        return kNoSocket;
    }
    return fd;
}

namespace {

// Changes only O_NONBLOCK, keeps the other status flags, and skips the second fcntl when nothing
// would change.
bool SetBlocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

// Waits for events on the socket until deadline (a MonotonicMs value):
// poll's result, 0 when the time passed.
int PollUntil(int fd, short events, int64_t deadline, short* revents)
{
    for (;;) {
        pollfd entry {fd, events, 0};
        // Recomputed each round so that a signal does not restart the time-out: with a deadline of
        // 5000 and an interruption at 4200, the next poll gets 800. A past deadline becomes 0,
        // since a negative time-out would make poll wait forever.
        const int64_t left = deadline - MonotonicMs();
        const int rc = poll(&entry, 1, left < 0 ? 0 : static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        *revents = entry.revents;
        return rc;
    }
}

}  // namespace

ConnectStart StartConnect(SocketHandle socket, uint32_t address, uint16_t port)
{
    if (!SetBlocking(Fd(socket), false)) {
        SetLastError(errno);
        return ConnectStart::kFailed;
    }
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    // Interrupted, a non-blocking connect goes on in the background: the
    // wait in FinishConnect sees its end either way.
    if (connect(Fd(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS &&
        errno != EINTR) {
        SetLastError(errno);
        return ConnectStart::kFailed;
    }
    return ConnectStart::kStarted;
}

bool FinishConnect(SocketHandle socket, int timeoutMs)
{
    const int fd = Fd(socket);
    short revents = 0;
    const int rc = PollUntil(fd, POLLOUT, MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0), &revents);
    if (rc == 0) {
        SetLastError(ETIMEDOUT);
        return false;
    }
    if (rc < 0) {
        SetLastError(errno);
        return false;
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Being writable only means that the attempt has ended; SO_ERROR tells how, with 0 for no
    // error.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    // A shutdown from another thread may end the attempt without an error
    // of its own: only a socket with a peer is connected.
    sockaddr_in peer {};
    socklen_t peerSize = sizeof peer;
    if (error == 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) error = ENOTCONN;
    // ReceiveOnce and SendOnce rely on a blocking socket, so failing to restore that mode fails
    // the connect.
    if (error == 0 && !SetBlocking(fd, true)) error = errno;
    if (error != 0) {
        SetLastError(error);
        return false;
    }
    SetNoDelay(fd);
    return true;
}

bool ConnectIpv4(SocketHandle socket, uint32_t address, uint16_t port, int timeoutMs)
{
    return StartConnect(socket, address, port) == ConnectStart::kStarted && FinishConnect(socket, timeoutMs);
}

int TimedOutError() { return ETIMEDOUT; }

// On a blocking socket this can wait for buffer room; it is repeated only when a signal
// interrupted it before any byte was taken.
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

int SendWithin(SocketHandle socket, const void* data, int length, int timeoutMs)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        SetLastError(EINVAL);
        return -1;
    }
    if (length == 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    int sent = 0;
    bool waiting = false;
    int64_t deadline = 0;  // counted from the first send that finds no room
    for (;;) {
        // MSG_DONTWAIT makes just this call non-blocking: the socket keeps its mode, and the
        // waiting happens in PollUntil under the deadline.
        const ssize_t n =
            send(Fd(socket), bytes + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            if (sent == length) return length;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastError(errno);
            return -1;
        }
        // The deadline is set once for the whole buffer: with timeoutMs 1000 and the first lack of
        // room at 5000, later waits also end at 6000, however many partial sends come between.
        if (!waiting) {
            waiting = true;
            deadline = MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
        }
        short revents = 0;
        const int rc = PollUntil(Fd(socket), POLLOUT, deadline, &revents);
        if (rc == 0) {
            SetLastError(ETIMEDOUT);
            return kSendTimedOut;
        }
        if (rc < 0) {
            SetLastError(errno);
            return -1;
        }
        // Room, or an error or shutdown that the next send reports.
    }
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs)
{
    short revents = 0;
    const int rc = PollUntil(Fd(socket), POLLIN, MonotonicMs() + (timeoutMs > 0 ? timeoutMs : 0), &revents);
    if (rc == 0) return WaitResult::kTimedOut;
    // poll reports an invalid descriptor through POLLNVAL with a positive result and no errno,
    // hence EBADF. POLLHUP and POLLERR count as readable, so that the next receive can report
    // them.
    if (rc < 0 || (revents & POLLNVAL)) {
        SetLastError(rc < 0 ? errno : EBADF);
        return WaitResult::kFailed;
    }
    return WaitResult::kReadable;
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
        // With flags 0 on a blocking socket EAGAIN means that SO_RCVTIMEO ran out; with
        // MSG_DONTWAIT it means that nothing was queued.
        return errno == EAGAIN || errno == EWOULDBLOCK ? kReceiveTimedOut : -1;
    }
    return static_cast<int>(got);
}

}  // namespace

bool SetReceiveTimeout(SocketHandle socket, int timeoutMs)
{
    // Zero is refused because a zero timeval would turn the time-out off.
    if (timeoutMs <= 0) {
        SetLastError(EINVAL);
        return false;
    }
    timeval wait {};
    wait.tv_sec = timeoutMs / 1000;
    // 1500 ms becomes 1 s and 500000 us; tv_usec must stay below one million.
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
    // Lets the port be bound again while connections of an earlier listener are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(fd, backlog) != 0) {
        // errno is saved before close, which could overwrite it.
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
        // A signal came, or the peer gave up before its connection was taken; the listener itself
        // still works. After ShutdownBoth, accept fails with a different error (EINVAL on Linux),
        // which ends the loop.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        SetLastError(errno);
        return kNoSocket;
    }
}

// For a listener opened with port 0 this gives the port that the system chose.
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
