// Why a scale could not be reached, as far as the library tells.
#pragma once

namespace scalelink::tool {

// True when the library's last ping on this thread failed because no ICMP
// service is available (last error 2): on POSIX, this user may open neither
// an unprivileged ICMP socket nor a raw one.
bool IcmpUnavailable();

}  // namespace scalelink::tool
