#include "scale/reachability.h"

#include "platform/last_error.h"

namespace scalelink::tool {

// The library's "no ICMP echo service" last error.
constexpr int kNoIcmpService = 2;

bool IcmpUnavailable() { return platform::LastError() == kNoIcmpService; }

}  // namespace scalelink::tool
