// Dotted IPv4 text, read the same way on every platform.
#include "platform/socket.h"

#include <cstring>

namespace scalelink::platform {

bool ParseIpv4(const char* text, uint32_t* address)
{
    if (text == nullptr) return false;
    // "255.255.255.255": the longest text that names one address. Longer
    // texts and longer octets are refused whole, never cut to a prefix that
    // names another scale.
    constexpr size_t kLongest = 15;
    constexpr int kOctetDigits = 3;
    unsigned char octets[4] = {};
    int count = 0;
    int value = 0;
    int digits = 0;
    for (size_t i = 0;; ++i) {
        if (i > kLongest) return false;
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (++digits > kOctetDigits) return false;
            value = value * 10 + (c - '0');
            if (value > 255) return false;
        } else if ((c == '.' && count < 3) || (c == '\0' && count == 3)) {
            if (digits == 0) return false;
            octets[count++] = static_cast<unsigned char>(value);
            value = 0;
            digits = 0;
            if (c == '\0') break;
        } else {
            return false;
        }
    }
    // 255.255.255.255 is the value that inet_addr answers for failure, so
    // it has never named a scale.
    if (octets[0] == 255 && octets[1] == 255 && octets[2] == 255 && octets[3] == 255) return false;
    // The octets in the order they are written are the network byte order.
    std::memcpy(address, octets, sizeof octets);
    return true;
}

}  // namespace scalelink::platform
