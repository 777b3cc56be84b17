// The exported ICMP echo.
#include "exports/export_frame.h"
#include "platform/icmp.h"

bool SCALELINK_CALL ping(const char* address, int timeoutMs)
{
    return scalelink::Guarded(false, [&] { return address != nullptr && scalelink::platform::IcmpEcho(address, timeoutMs); });
}
