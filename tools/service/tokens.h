// The service's bearer tokens: a file of "ROLE TOKEN" lines (role read or
// write), "#" starting a comment, readable by its owner only.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace scalelink::tool {

enum class Role { kNone, kRead, kWrite };

// Tokens are at least this long.
constexpr size_t kMinTokenLength = 16;

class TokenTable {
public:
    // Reads the file at path in place of what was held. False with error
    // set (naming PATH:LINE) when the file may be read or written by its
    // group or others, a line is malformed, a token comes twice, or the
    // file holds no token; the table is then unchanged.
    bool Read(const std::string& path, std::string& error);
    // The role of a token; kNone for an unknown one. Every known token is
    // compared in full, in time independent of where they differ.
    Role Find(std::string_view token) const;
    size_t Size() const { return tokens_.size(); }

private:
    std::map<std::string, Role> tokens_;
};

}  // namespace scalelink::tool
