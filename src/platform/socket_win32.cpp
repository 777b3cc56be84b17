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
    const unsigned long value = inet_addr(head);
    if (value == INADDR_NONE) return false;
    *address = static_cast<uint32_t>(value);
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

bool ConnectIpv4(SocketHandle socket, uint32_t address, uint16_t port)
{
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (connect(Sock(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        KeepSocketError();
        return false;
    }
    SetNoDelay(Sock(socket));
    return true;
}

int SendOnce(SocketHandle socket, const void* data, int length)
{
    if (length < 0 || (data == nullptr && length > 0)) {
        SetLastError(WSAEINVAL);
        return -1;
    }
    const int sent = send(Sock(socket), static_cast<const char*>(data), length, 0);
    if (sent == SOCKET_ERROR) {
        KeepSocketError();
        return -1;
    }
    return sent;
}

WaitResult WaitReadable(SocketHandle socket, int timeoutMs)
{
    if (timeoutMs < 0) timeoutMs = 0;
    // A Windows fd_set is a list of sockets, not a bit mask, so any socket
    // value fits.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Sock(socket), &readable);
    timeval wait;
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    const int rc = select(0, &readable, nullptr, nullptr, &wait);
    if (rc == SOCKET_ERROR) {
        KeepSocketError();
        return WaitResult::kFailed;
    }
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
    const ReceiveState state = ReceiveStateOf(Sock(socket));
    if (state.timeoutMs > 0) {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(state.timeoutMs);
        for (;;) {
            if (ReceiveStateOf(Sock(socket)).shut) return 0;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return kReceiveTimedOut;
            const int slice = static_cast<int>(std::min<ULONGLONG>(deadline - now, kReceiveSliceMs));
            const WaitResult ready = WaitReadable(socket, slice);
            if (ready == WaitResult::kFailed) return -1;
            if (ready == WaitResult::kReadable) break;
        }
    }
    return RecvNow(Sock(socket), buffer, size);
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
    return RecvNow(Sock(socket), buffer, size);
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
