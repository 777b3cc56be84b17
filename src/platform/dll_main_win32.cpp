// The DLL's load and unload. The static tables are built by the C++ runtime
// before DllMain runs and torn down after it returns; the ICMP binding is made
// by its own static set-up (so that test programs linked with the static
// library have it too) and released here, where the DLL learns whether the
// whole process is exiting.
#include "platform/icmp.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // The library creates no threads and keeps nothing per thread.
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        // reserved is non-null when the process exits rather than FreeLibrary
        // unloading the DLL.
        scalelink::platform::ReleaseIcmpService(reserved != nullptr);
        break;
    default:
        break;
    }
    return TRUE;
}
