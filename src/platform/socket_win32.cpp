// Win32: Windows Sockets 1.1. Every failing call leaves WSAGetLastError as
// the thread's last error.
#include "platform/socket.h"

#include "platform/last_error.h"

#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace scalelink::platform {

namespace {

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

SocketHandle Handle(SOCKET socket) { return socket == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(socket); }

void KeepSocketError() { SetLastError(WSAGetLastError()); }

void SetNoDelay(SOCKET s)
{
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Sockets are handles; a child process started by the caller must not keep
// the scale's connection open.
void NotInherited(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

// Listening sockets that ShutdownBoth was called on. Windows cannot shut a
// listener down, so a blocked accept would never wake: AcceptConnection waits
// in short slices and gives up once its listener is marked here.
std::mutex gListenersMutex;
std::vector<SOCKET> gShutListeners;

constexpr int kAcceptSliceMs = 50;

bool IsShutListener(SOCKET s)
{
    std::lock_guard<std::mutex> lock(gListenersMutex);
    return std::find(gShutListeners.begin(), gShutListeners.end(), s) != gShutListeners.end();
}

// Receive time-outs. A socket whose SO_RCVTIMEO expired is in an
// indeterminate state on Windows, so the time-out is kept here and a receive
// waits with select, in slices short enough to notice a shutdown from
// another thread (which does not always wake a waiting recv or select).
struct ReceiveState {
    int timeoutMs = 0;
    bool shut = false;
};
std::mutex gReceiveMutex;
std::vector<std::pair<SOCKET, ReceiveState>> gReceive;

constexpr int kReceiveSliceMs = 100;

ReceiveState ReceiveStateOf(SOCKET s)
{
    std::lock_guard<std::mutex> lock(gReceiveMutex);
    for (const auto& entry : gReceive)
        if (entry.first == s) return entry.second;
    return {};
}

template <class Change>
void ChangeReceiveState(SOCKET s, Change change)
{
    std::lock_guard<std::mutex> lock(gReceiveMutex);
    for (auto& entry : gReceive) {
        if (entry.first == s) {
            change(entry.second);
            return;
        }
    }
    gReceive.emplace_back(s, ReceiveState{});
    change(gReceive.back().second);
}

void ForgetReceiveState(SOCKET s)
{
    std::lock_guard<std::mutex> lock(gReceiveMutex);
    gReceive.erase(std::remove_if(gReceive.begin(), gReceive.end(), [s](const auto& e) { return e.first == s; }),
                   gReceive.end());
}

int RecvNow(SOCKET s, void* buffer, int size)
{
    const int got = recv(s, static_cast<char*>(buffer), size, 0);
    if (got == SOCKET_ERROR) {
        // A socket shut down for receiving reports an error where POSIX
        // reports the end of the stream.
        if (WSAGetLastError() == WSAESHUTDOWN) return 0;
        KeepSocketError();
        return -1;
    }
    return got;
}

// The sets of select that a wait asks for.
enum Ready : unsigned { kRead = 1, kWrite = 2, kExcept = 4 };

// One select on the socket for at most timeoutMs: SOCKET_ERROR (last error
// kept), 0 when the time passed, else > 0 with *ready the sets it is in. A
// Windows fd_set is a list of sockets, not a bit mask, so any socket value
// fits.
int SelectOne(SOCKET s, unsigned wanted, int timeoutMs, unsigned* ready)
{
    fd_set sets[3];
    fd_set* use[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        if (wanted & (1u << i)) {
            FD_ZERO(&sets[i]);
            FD_SET(s, &sets[i]);
            use[i] = &sets[i];
        }
    }
    if (timeoutMs < 0) timeoutMs = 0;
    timeval wait;
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    const int rc = select(0, use[0], use[1], use[2], &wait);
    if (rc == SOCKET_ERROR) {
        KeepSocketError();
        return rc;
    }
    *ready = 0;
    for (int i = 0; i < 3; ++i)
        if (use[i] != nullptr && FD_ISSET(s, use[i])) *ready |= 1u << i;
    return rc;
}

enum class Waited { kReady, kTimedOut, kShut, kFailed };

// Waits in slices until the socket is in one of the wanted sets, was shut
// down (ShutdownBoth: a shutdown from another thread does not always wake a
// waiting select), or timeoutMs passed (a negative timeoutMs: no limit).
Waited WaitInSlices(SOCKET s, unsigned wanted, int timeoutMs, unsigned* ready)
{
    const bool bounded = timeoutMs >= 0;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(bounded ? timeoutMs : 0);
    for (;;) {
        if (ReceiveStateOf(s).shut) return Waited::kShut;
        int slice = kReceiveSliceMs;
        if (bounded) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return Waited::kTimedOut;
            slice = static_cast<int>(std::min<ULONGLONG>(deadline - now, kReceiveSliceMs));
        }
        const int rc = SelectOne(s, wanted, slice, ready);
        if (rc == SOCKET_ERROR) return Waited::kFailed;
        if (rc > 0) return Waited::kReady;
    }
}

bool SetBlocking(SOCKET s, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        KeepSocketError();
        return false;
    }
    return true;
}

// One send; on a socket with no room (WSAEWOULDBLOCK) waits for room for at
// most timeoutMs (negative: no limit) and tries again. The byte count sent,
// kSendTimedOut, or -1.
int SendWaiting(SOCKET s, const char* data, int length, int timeoutMs)
{
    for (;;) {
        const int sent = send(s, data, length, 0);
        if (sent != SOCKET_ERROR) return sent;
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            KeepSocketError();
            return -1;
        }
        unsigned ready = 0;
        switch (WaitInSlices(s, kWrite | kExcept, timeoutMs, &ready)) {
        case Waited::kReady:
            break;
        case Waited::kTimedOut:
            SetLastError(WSAETIMEDOUT);
            return kSendTimedOut;
        case Waited::kShut:
            SetLastError(WSAESHUTDOWN);
            return -1;
        case Waited::kFailed:
            return -1;
        }
    }
}

}  // namespace

bool StartSockets()
{
    // Started on every connection attempt and never cleaned up: WSAStartup
    // only counts the extra calls.
    WSADATA data;
    const int rc = WSAStartup(MAKEWORD(1, 1), &data);
    if (rc != 0) {
        SetLastError(rc);
        return false;
    }
    return true;
}

SocketHandle OpenTcpSocket()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        KeepSocketError();
        return kNoSocket;
    }
    NotInherited(s);
    return Handle(s);
}

ConnectStart StartConnect(SocketHandle socket, uint32_t address, uint16_t port)
{
    // The socket stays non-blocking: every wait on it below is made with
    // select, in slices that notice a shutdown from another thread.
    if (!SetBlocking(Sock(socket), false)) return ConnectStart::kFailed;
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (connect(Sock(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        KeepSocketError();
        return ConnectStart::kFailed;
    }
    return ConnectStart::kStarted;
}

bool FinishConnect(SocketHandle socket, int timeoutMs)
{
    const SOCKET s = Sock(socket);
    unsigned ready = 0;
    switch (WaitInSlices(s, kWrite | kExcept, timeoutMs > 0 ? timeoutMs : 0, &ready)) {
    case Waited::kReady:
        break;
    case Waited::kTimedOut:
        SetLastError(WSAETIMEDOUT);
        return false;
    case Waited::kShut:
        SetLastError(WSAECONNABORTED);
        return false;
    case Waited::kFailed:
        return false;
    }
    // A failed attempt is in the except set, with its error in SO_ERROR.
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = WSAGetLastError();
    if (error == 0 && !(ready & kWrite)) error = WSAECONNREFUSED;
    if (error != 0) {
        SetLastError(error);
        return false;
    }
    SetNoDelay(s);
    return true;
}

bool ConnectIpv4(SocketHandle socket, uint32_t address, uint16_t port, int timeoutMs)
{
    return StartConnect(socket, address, port) == ConnectStart::kStarted && FinishConnect(socket, timeoutMs);
}

int TimedOutError() { return WSAETIMEDOUT; }

int SendOnce(SocketHandle socket, const void* data, int length)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        SetLastError(WSAEINVAL);
        return -1;
    }
    // A socket made non-blocking by StartConnect waits here as a blocking
    // one would.
    return SendWaiting(Sock(socket), static_cast<const char*>(data), length, -1);
}

int SendWithin(SocketHandle socket, const void* data, int length, int timeoutMs)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        SetLastError(WSAEINVAL);
        return -1;
    }
    const char* bytes = static_cast<const char*>(data);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
    int sent = 0;
    while (sent < length) {
        const ULONGLONG now = GetTickCount64();
        const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
        const int n = SendWaiting(Sock(socket), bytes + sent, length - sent, left);
        if (n < 0) return n;
        sent += n;
    }
    return length;
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs)
{
    unsigned ready = 0;
    const int rc = SelectOne(Sock(socket), kRead, timeoutMs, &ready);
    if (rc == SOCKET_ERROR) return WaitResult::kFailed;
    return rc > 0 ? WaitResult::kReadable : WaitResult::kTimedOut;
}

bool SetReceiveTimeout(SocketHandle socket, int timeoutMs)
{
    if (socket == kNoSocket || timeoutMs <= 0) return false;
    ChangeReceiveState(Sock(socket), [timeoutMs](ReceiveState& r) { r.timeoutMs = timeoutMs; });
    return true;
}

int ReceiveOnce(SocketHandle socket, void* buffer, int size)
{
    if (size < 0 || (buffer == nullptr && size > 0)) {
        SetLastError(WSAEINVAL);
        return -1;
    }
    const SOCKET s = Sock(socket);
    const ReceiveState state = ReceiveStateOf(s);
    const bool bounded = state.timeoutMs > 0;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(state.timeoutMs);
    // Without a time-out the socket is read first, as a blocking recv is (a
    // socket that StartConnect left non-blocking then waits below); with
    // one, the wait comes first.
    bool wait = bounded;
    for (;;) {
        if (wait) {
            int left = -1;
            if (bounded) {
                const ULONGLONG now = GetTickCount64();
                left = now >= deadline ? 0 : static_cast<int>(deadline - now);
            }
            unsigned ready = 0;
            switch (WaitInSlices(s, kRead, left, &ready)) {
            case Waited::kReady:
                break;
            case Waited::kTimedOut:
                return kReceiveTimedOut;
            case Waited::kShut:
                return 0;
            case Waited::kFailed:
                return -1;
            }
        }
        const int got = RecvNow(s, buffer, size);
        if (got != -1 || LastError() != WSAEWOULDBLOCK) return got;
        wait = true;  // nothing there after all
    }
}

int ReceiveNoWait(SocketHandle socket, void* buffer, int size)
{
    if (size < 0 || (buffer == nullptr && size > 0)) {
        SetLastError(WSAEINVAL);
        return -1;
    }
    const WaitResult ready = WaitReadable(socket, 0);
    if (ready == WaitResult::kFailed) return -1;
    if (ready == WaitResult::kTimedOut) return kReceiveTimedOut;
    const int got = RecvNow(Sock(socket), buffer, size);
    return got == -1 && LastError() == WSAEWOULDBLOCK ? kReceiveTimedOut : got;
}

void ShutdownBoth(SocketHandle socket)
{
    if (socket == kNoSocket) return;
    ChangeReceiveState(Sock(socket), [](ReceiveState& r) { r.shut = true; });
    if (shutdown(Sock(socket), SD_BOTH) != 0 && WSAGetLastError() == WSAENOTCONN) {
        // Not connected: a listener (or a socket that never connected), which
        // only AcceptConnection looks for.
        std::lock_guard<std::mutex> lock(gListenersMutex);
        gShutListeners.push_back(Sock(socket));
    }
}

void ResetOnClose(SocketHandle socket)
{
    if (socket == kNoSocket) return;
    linger off{};
    off.l_onoff = 1;
    off.l_linger = 0;
    setsockopt(Sock(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
}

void CloseSocket(SocketHandle socket)
{
    if (socket == kNoSocket) return;
    {
        std::lock_guard<std::mutex> lock(gListenersMutex);
        gShutListeners.erase(std::remove(gShutListeners.begin(), gShutListeners.end(), Sock(socket)),
                             gShutListeners.end());
    }
    ForgetReceiveState(Sock(socket));
    closesocket(Sock(socket));
}

SocketHandle OpenTcpListener(const char* address, uint16_t port, int backlog)
{
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    uint32_t parsed = 0;
    if (!StartSockets()) return kNoSocket;
    if (!ParseIpv4(address, &parsed)) {
        SetLastError(WSAEINVAL);
        return kNoSocket;
    }
    local.sin_addr.s_addr = parsed;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        KeepSocketError();
        return kNoSocket;
    }
    NotInherited(s);
    // No SO_REUSEADDR: on Windows it would let another socket take the port.
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(s, backlog) != 0) {
        KeepSocketError();
        closesocket(s);
        return kNoSocket;
    }
    return Handle(s);
}

SocketHandle AcceptConnection(SocketHandle listener)
{
    for (;;) {
        if (IsShutListener(Sock(listener))) {
            SetLastError(WSAESHUTDOWN);
            return kNoSocket;
        }
        const WaitResult ready = WaitReadable(listener, kAcceptSliceMs);
        if (ready == WaitResult::kFailed) return kNoSocket;
        if (ready == WaitResult::kTimedOut) continue;
        SOCKET s = accept(Sock(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            NotInherited(s);
            SetNoDelay(s);
            return Handle(s);
        }
        if (WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAEINTR) continue;
        KeepSocketError();
        return kNoSocket;
    }
}

uint16_t LocalPort(SocketHandle socket)
{
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    int size = sizeof local;
    if (getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        KeepSocketError();
        return 0;
    }
    return ntohs(local.sin_port);
}

}  // namespace scalelink::platform
