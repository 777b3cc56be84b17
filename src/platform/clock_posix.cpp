/*
 * Reads POSIX wall-clock and monotonic time and sleeps through signals, holding no state between
 * calls.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace scalelink::platform {

LocalTime LocalNow()
{
    std::time_t now = std::time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;
    return t;
}

int64_t MonotonicMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int ms)
{
    if (ms <= 0) return;
    struct timespec left {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the unslept remainder in left, so a signal resumes the wait rather than
    // restarting it; 1500 ms starts as 1 s and 500000000 ns.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace scalelink::platform
