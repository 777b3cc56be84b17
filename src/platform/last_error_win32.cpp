// Win32: the thread's last error is the system's own (GetLastError), which is
// also where Windows Sockets keeps WSAGetLastError.
#include "platform/last_error.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace scalelink::platform {

int LastError() { return static_cast<int>(::GetLastError()); }
void SetLastError(int error) { ::SetLastError(static_cast<DWORD>(error)); }

}  // namespace scalelink::platform
