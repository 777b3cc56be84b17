/*
 * Computes SHA-256 through libcrypto's EVP interface and renders bytes as hexadecimal. The
 * constructor allocates and starts a context, Add feeds it pieces in order and Finish closes it,
 * so one Sha256Stream yields one digest. Sha256 runs that sequence over a single buffer.
 */
#include "state/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace scalelink::tool {

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new())
{
    if (context_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::Add(std::string_view data)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data.data(), data.size());
}

std::string Sha256Stream::Finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size);
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string Sha256(std::string_view data)
{
    Sha256Stream s;
    s.Add(data);
    return s.Finish();
}

std::string Hex(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Reading the bytes as unsigned keeps c >> 4 within 0 to 15; 0xa5 gives "a5".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace scalelink::tool
