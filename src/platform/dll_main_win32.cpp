// The DLL's load and unload. The static tables are built by the C++ runtime
// before DllMain runs and torn down after it returns. Nothing here loads or
// frees a library: the ICMP service is bound by the first echo and stays
// loaded until the process ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    // The library creates no threads and keeps nothing per thread.
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
