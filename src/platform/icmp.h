// ICMP echo: is a host there?
#pragma once

namespace scalelink::platform {

// Sends one echo request of 32 bytes of 0x45 with time to live 30 to address
// (dotted IPv4 text, else a host name resolved to its first IPv4 address) and
// waits at most timeoutMs for its reply. True when the reply came in time with
// the data unchanged. On false the thread's last error tells why:
//   2            no ICMP service (POSIX: neither an ICMP datagram socket nor a
//                raw ICMP socket can be opened; Win32: no service library)
//   59           a reply came but its data differ
//   EADDRNOTAVAIL (POSIX) the address is neither IPv4 text nor a host name
//   ETIMEDOUT    (POSIX) no reply within the time-out
//   otherwise    the socket error of the failed call (Win32: the error that
//                gethostbyname, IcmpCreateFile or IcmpSendEcho left)
bool IcmpEcho(const char* address, int timeoutMs);

#ifdef _WIN32
// The binding to the ICMP echo service, one per process. The first echo binds
// "Iphlpapi.dll", else "ICMP.DLL" (once, whichever thread comes first); the
// library stays loaded until the process ends. BindIcmpService replaces the
// binding by the first of names that loads and exports IcmpCreateFile,
// IcmpSendEcho and IcmpCloseHandle; it returns that name's index, or -1 when
// none does (every echo then fails with kNoIcmpService). Not thread-safe
// against running echoes: tests only.
int BindIcmpService(const char* const* names, int count);
int BindDefaultIcmpService();
#endif

// The error numbers above that the library fixes for every platform.
constexpr int kNoIcmpService = 2;
constexpr int kEchoDataAltered = 59;

}  // namespace scalelink::platform
