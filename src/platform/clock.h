// Local time, a monotonic clock and sleeping.
#pragma once

#include <cstdint>

namespace scalelink::platform {

struct LocalTime {
    int year = 0;    // four digits, e.g. 2024
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 59 (60 in a leap second is reported as 59)
};

// The computer's local date and time of day.
LocalTime LocalNow();

// Milliseconds on a clock that never jumps; only differences are meaningful.
int64_t MonotonicMs();

// Blocks the calling thread for at least ms milliseconds (0 or less: returns).
void SleepMs(int ms);

}  // namespace scalelink::platform
