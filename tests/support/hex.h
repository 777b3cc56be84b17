// Hex text helpers for byte-exact assertions.
#pragma once

#include <string>
#include <vector>

namespace scalelink::test {

// "02 B0 01" or "02b001" to bytes; blanks are ignored.
std::vector<unsigned char> FromHex(const std::string& hex);
// Bytes to "02 B0 01".
std::string ToHex(const unsigned char* data, size_t size);
inline std::string ToHex(const std::vector<unsigned char>& v) { return ToHex(v.data(), v.size()); }

}  // namespace scalelink::test
