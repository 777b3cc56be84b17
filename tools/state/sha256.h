// SHA-256 digests (libcrypto's), raw or in hexadecimal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scalelink::tool {

// The 32-byte digest of data.
std::string Sha256(std::string_view data);

// Incremental: Add any number of pieces, then Finish for the 32 bytes.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Add(std::string_view data);
    std::string Finish();

private:
    void* context_;
};

// Lower-case hexadecimal of bytes.
std::string Hex(std::string_view bytes);

}  // namespace scalelink::tool
