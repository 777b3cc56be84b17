/*
 * Answers each clock request with one Win32 call and keeps no state.
 */
#include "platform/clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace scalelink::platform {

LocalTime LocalNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    LocalTime t;
    t.year = now.wYear;
    t.month = now.wMonth;
    t.day = now.wDay;
    t.hour = now.wHour;
    t.minute = now.wMinute;
    t.second = now.wSecond > 59 ? 59 : now.wSecond;
    return t;
}

// The 64-bit tick count does not wrap after 49.7 days as the 32-bit one does.
int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

void SleepMs(int ms)
{
    if (ms <= 0) return;
    Sleep(static_cast<DWORD>(ms));
}

}  // namespace scalelink::platform
