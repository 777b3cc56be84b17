/*
 * Converts between bytes and upper-case hex text; decoding takes either letter case, skips
 * whitespace even inside a pair, and throws std::invalid_argument on another character or a
 * leftover digit.
 */
#include "support/hex.h"

#include <cctype>
#include <stdexcept>

namespace scalelink::test {

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> out;
    // The high digit waiting for its partner, -1 when there is none: for "2B", 2 is held, then 2 *
    // 16 + 11 gives 43.
    int pending = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else throw std::invalid_argument("not hex: " + hex);
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<unsigned char>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd hex: " + hex);
    return out;
}

std::string ToHex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        if (i) s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

}  // namespace scalelink::test
