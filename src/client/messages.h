// The words of the client layer's messages.
#pragma once

#include <cstdint>
#include <string>

namespace scalelink::client {

// "1 record", "2 records".
inline std::string Plural(uint64_t n, const std::string& noun)
{
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A few words for a failed exchange result (-2, -100 and the rest);
// receiveMs is the receive time-out in force; peerClosed tells that the
// scale closed the connection in the exchange, which is then what they say
// rather than a time-out.
std::string DescribeResult(int result, int receiveMs, bool peerClosed = false);

// The short text of a result code of the client interface.
const char* ResultText(int result);

}  // namespace scalelink::client
