/*
 * Loads bearer tokens from a file and finds the role a presented token carries. Read checks the
 * file's kind and permission bits first, parses the lines into a local map and replaces the held
 * table once the whole file has passed. Find answers from that table. Neither takes a lock; in the
 * service the table belongs to what fleetMutex_ guards.
 */
#include "service/tokens.h"

#include "base/input_file.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace scalelink::tool {
namespace {

bool TokenChar(char c) { return c > ' ' && c < 0x7f; }

bool Same(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    // The differences gather in diff without an early exit, which would show how much of the token
    // matched.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

}  // namespace

bool TokenTable::Read(const std::string& path, std::string& error)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read the tokens \"" + path + "\"";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "the tokens \"" + path + "\" are not a regular file";
        return false;
    }
    // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0 and passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "the tokens \"" + path + "\" may be read or written by others (chmod 600 it)";
        return false;
    }
    std::string whole;
    if (!ReadInputFile(path, "the tokens", kMaxListFileBytes, whole, error)) return false;
    std::istringstream in(whole);
    std::map<std::string, Role> read;
    std::string text;
    for (size_t number = 1; std::getline(in, text); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // A "#" starts a comment anywhere in the line, so a token cannot contain one.
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream fields(text);
        std::string role, token, extra;
        if (!(fields >> role)) continue;
        if (!(fields >> token) || (fields >> extra)) {
            error = where + "a line is ROLE TOKEN";
            return false;
        }
        Role r = Role::kNone;
        if (role == "read") r = Role::kRead;
        else if (role == "write") r = Role::kWrite;
        else {
            error = where + "the role is read or write";
            return false;
        }
        if (token.size() < kMinTokenLength) {
            error = where + "a token has at least " + std::to_string(kMinTokenLength) + " characters";
            return false;
        }
        for (char c : token)
            if (!TokenChar(c)) {
                error = where + "a token is printable ASCII";
                return false;
            }
        // The token alone is the key, so a repeat is refused even with another role.
        if (!read.emplace(token, r).second) {
            error = where + "the token comes twice";
            return false;
        }
    }
    if (read.empty()) {
        error = "the tokens \"" + path + "\" hold no token";
        return false;
    }
    tokens_ = std::move(read);
    return true;
}

Role TokenTable::Find(std::string_view token) const
{
    Role found = Role::kNone;
    // The loop goes on after a match, so the time does not tell the token's place in the table.
    for (const auto& [known, role] : tokens_)
        if (Same(token, known)) found = role;
    return found;
}

}  // namespace scalelink::tool
