// Win32: the ICMP echo service (IcmpCreateFile, IcmpSendEcho,
// IcmpCloseHandle), bound by name from its library by the first echo, so that
// the DLL still loads on a system that lacks it and loads no library while
// the loader lock is held.
#include "platform/icmp.h"

#include "platform/last_error.h"
#include "platform/socket.h"

#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>

namespace scalelink::platform {

namespace {

constexpr UCHAR kTimeToLive = 30;
constexpr WORD kDataSize = 32;
constexpr unsigned char kDataByte = 0x45;
// One echo reply record, the data sent, and the 8 bytes of an ICMP error
// message, as IcmpSendEcho's documentation asks.
constexpr DWORD kReplySize = sizeof(ICMP_ECHO_REPLY) + kDataSize + 8;

using CreateFileFn = HANDLE(WINAPI*)();
using SendEchoFn = DWORD(WINAPI*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD, DWORD);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

struct IcmpService {
    HMODULE library = nullptr;
    CreateFileFn createFile = nullptr;
    SendEchoFn sendEcho = nullptr;
    CloseHandleFn closeHandle = nullptr;
};

IcmpService gService;
INIT_ONCE gBindOnce = INIT_ONCE_STATIC_INIT;

template <class Fn>
Fn Lookup(HMODULE library, const char* name)
{
    // GetProcAddress returns a generic function pointer; the service's
    // functions have the types above.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

bool Bind(const char* name)
{
    HMODULE library = LoadLibraryA(name);
    if (library == nullptr) return false;
    IcmpService bound;
    bound.library = library;
    bound.createFile = Lookup<CreateFileFn>(library, "IcmpCreateFile");
    bound.sendEcho = Lookup<SendEchoFn>(library, "IcmpSendEcho");
    bound.closeHandle = Lookup<CloseHandleFn>(library, "IcmpCloseHandle");
    if (bound.createFile == nullptr || bound.sendEcho == nullptr || bound.closeHandle == nullptr) {
        FreeLibrary(library);
        return false;
    }
    gService = bound;
    return true;
}

bool Resolve(const char* address, IPAddr* out)
{
    uint32_t parsed = 0;
    if (ParseIpv4(address, &parsed)) {
        *out = parsed;
        return true;
    }
    // Name resolution needs Windows Sockets started, also when ping is
    // called before any line connects.
    if (!StartSockets()) return false;
    const hostent* host = gethostbyname(address);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_addr_list == nullptr ||
        host->h_addr_list[0] == nullptr) {
        SetLastError(WSAGetLastError());
        return false;
    }
    std::memcpy(out, host->h_addr_list[0], sizeof *out);
    return true;
}

const char* const kDefaultLibraries[] = {"Iphlpapi.dll", "ICMP.DLL"};

int BindFirst(const char* const* names, int count)
{
    if (gService.library != nullptr) FreeLibrary(gService.library);
    gService = IcmpService();
    for (int i = 0; i < count; ++i)
        if (Bind(names[i])) return i;
    return -1;
}

BOOL CALLBACK BindDefault(PINIT_ONCE, PVOID, PVOID*)
{
    BindFirst(kDefaultLibraries, 2);
    return TRUE;
}

// The service, bound once per process by whichever thread asks first; the
// others wait for that binding. The library stays loaded until the process
// ends: unloading it from DllMain is not allowed.
const IcmpService& Service()
{
    InitOnceExecuteOnce(&gBindOnce, BindDefault, nullptr, nullptr);
    return gService;
}

}  // namespace

int BindIcmpService(const char* const* names, int count)
{
    Service();  // the first-use binding must not replace this one later
    return BindFirst(names, count);
}

int BindDefaultIcmpService() { return BindIcmpService(kDefaultLibraries, 2); }

bool IcmpEcho(const char* address, int timeoutMs)
{
    const IcmpService& service = Service();
    if (service.library == nullptr) {
        SetLastError(kNoIcmpService);
        return false;
    }
    if (address == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    IPAddr target = 0;
    if (!Resolve(address, &target)) return false;

    HANDLE icmp = service.createFile();
    if (icmp == INVALID_HANDLE_VALUE) return false;

    IP_OPTION_INFORMATION options;
    std::memset(&options, 0, sizeof options);
    options.Ttl = kTimeToLive;
    options.Tos = 0;
    options.Flags = 0;

    unsigned char request[kDataSize];
    std::memset(request, kDataByte, sizeof request);
    // ICMP_ECHO_REPLY holds a pointer: keep the buffer aligned for it.
    alignas(ICMP_ECHO_REPLY) unsigned char reply[kReplySize];
    std::memset(reply, 0, sizeof reply);

    const DWORD wait = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : 0;
    const DWORD replies = service.sendEcho(icmp, target, request, kDataSize, &options, reply, kReplySize, wait);
    // No reply: the error IcmpSendEcho left, kept across IcmpCloseHandle.
    DWORD error = replies == 1 ? 0 : GetLastError();
    bool answered = false;
    if (replies == 1) {
        const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
        const auto* data = static_cast<const unsigned char*>(echo->Data);
        answered = echo->DataSize == kDataSize && data != nullptr;
        for (WORD i = 0; answered && i < kDataSize; ++i) answered = data[i] == kDataByte;
        if (!answered) error = kEchoDataAltered;
    }
    service.closeHandle(icmp);
    if (!answered) SetLastError(static_cast<int>(error));
    return answered;
}

}  // namespace scalelink::platform
