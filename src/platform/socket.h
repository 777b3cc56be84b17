// TCP sockets over IPv4, the only kind the library uses. Every failing call
// sets the thread's last error (platform/last_error.h) to the platform's
// socket error number (errno on POSIX, WSAGetLastError on Win32).
#pragma once

#include <cstdint>

namespace scalelink::platform {

// A socket descriptor; kNoSocket names none.
using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Starts the socket service of the platform (WSAStartup 1.1 on Win32, called
// again on every connection attempt; nothing on POSIX). False when it cannot
// be started.
bool StartSockets();

// Parses dotted IPv4 text: four octets of one to three decimal digits, each
// at most 255, joined by three dots, 15 characters at most; a leading zero
// is read as decimal (never as octal, as inet_addr reads it). A longer text
// is refused, never cut. 255.255.255.255, inet_addr's failure value, is
// refused. False for anything else; *address is in network byte order.
bool ParseIpv4(const char* text, uint32_t* address);

// A new TCP stream socket (AF_INET, SOCK_STREAM), not inherited by child
// processes; kNoSocket on failure.
SocketHandle OpenTcpSocket();

// Connecting in two steps, so that a caller can start the connection under
// its own lock and wait outside it: once started, a ShutdownBoth from another
// thread ends the wait.
enum class ConnectStart { kStarted, kFailed };
// Starts connecting to address (network byte order) and port without
// waiting for the peer.
ConnectStart StartConnect(SocketHandle socket, uint32_t address, uint16_t port);
// Waits at most timeoutMs (> 0) for a started connection. True when it is
// made; Nagle's algorithm is then off (TCP_NODELAY), so that a request of
// several packets is never held back waiting for the peer's delayed
// acknowledgement. False when it failed, was shut down meanwhile, or the
// time passed first (last error TimedOutError()).
// POSIX: the socket is blocking again afterwards. Win32: it stays
// non-blocking; every call here waits on it as documented all the same.
bool FinishConnect(SocketHandle socket, int timeoutMs);
// Both steps in one.
bool ConnectIpv4(SocketHandle socket, uint32_t address, uint16_t port, int timeoutMs);

// The last error of a wait whose time passed (ETIMEDOUT, WSAETIMEDOUT).
int TimedOutError();

// One send of the whole buffer; never raises SIGPIPE (POSIX) when the peer
// has gone.
// Returns the byte count sent (possibly short) or -1.
int SendOnce(SocketHandle socket, const void* data, int length);

// What SendWithin returns when its time passed before the whole buffer went
// out (some of it may have).
constexpr int kSendTimedOut = -2;

// Sends the whole buffer, waiting at most timeoutMs (> 0) for room in the
// socket's buffer: length when all of it went out, kSendTimedOut (last error
// TimedOutError()), or -1 on error, also when the socket was shut down from
// another thread meanwhile. A send that need not wait makes one system call.
int SendWithin(SocketHandle socket, const void* data, int length, int timeoutMs);

enum class WaitResult { kReadable, kTimedOut, kFailed };

// Waits until the socket has data, a closed peer or a shutdown to report, for
// at most timeoutMs (0: just looks). POSIX uses poll, Win32 select (a list
// of sockets there, not a bit mask), so any descriptor number works.
WaitResult WaitReadable(SocketHandle socket, int timeoutMs);

// What ReceiveOnce and ReceiveNoWait return when nothing arrived in time.
constexpr int kReceiveTimedOut = -2;

// Bounds every later blocking ReceiveOnce on the socket to timeoutMs (> 0)
// milliseconds (SO_RCVTIMEO on POSIX and Win32). False on failure.
bool SetReceiveTimeout(SocketHandle socket, int timeoutMs);

// One recv of at most size bytes: the byte count, 0 when the peer closed or
// the socket was shut down, kReceiveTimedOut when the socket's receive
// time-out passed first, -1 on error.
int ReceiveOnce(SocketHandle socket, void* buffer, int size);

// As ReceiveOnce without waiting: kReceiveTimedOut when nothing has arrived
// (POSIX: one recv with MSG_DONTWAIT; Win32: WSAPoll with no wait, then recv).
int ReceiveNoWait(SocketHandle socket, void* buffer, int size);

// Shuts the socket down both ways; a thread blocked waiting on it wakes up.
void ShutdownBoth(SocketHandle socket);

// Makes a later close reset the connection (SO_LINGER with a zero time-out):
// the peer gets a reset instead of an orderly end. Used by the simulator.
void ResetOnClose(SocketHandle socket);

// Releases the descriptor. No other thread may still be using it.
void CloseSocket(SocketHandle socket);

// Server side, used by the scale simulator.
// A socket listening on address (dotted text) and port (0: an ephemeral
// port), with SO_REUSEADDR on POSIX (on Windows that option would let another
// socket take the port); kNoSocket on failure.
SocketHandle OpenTcpListener(const char* address, uint16_t port, int backlog);
// The next connection (TCP_NODELAY set), or kNoSocket when the listener was
// shut down (ShutdownBoth) or failed.
SocketHandle AcceptConnection(SocketHandle listener);
// The local port the socket is bound to, 0 on failure.
uint16_t LocalPort(SocketHandle socket);

}  // namespace scalelink::platform
