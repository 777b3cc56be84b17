#include "line_list.h"

#include <cstdlib>
#include <fstream>

namespace scalelink::tool {
namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool IsDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Blanks are not trimmed here, so an address with a space in it is refused. Leading zeros pass
// ("010" is accepted), and an empty octet, as in "1..2.3" or after a trailing dot, fails in
// IsDigits.
bool IsIpv4(std::string_view s)
{
    int octets = 0;
    while (true) {
        const size_t dot = s.find('.');
        const std::string_view octet = s.substr(0, dot);
        // The length is tested before atoi runs, so the number has at most three digits and cannot
        // overflow an int.
        if (!IsDigits(octet) || octet.size() > 3 || std::atoi(std::string(octet).c_str()) > 255) return false;
        ++octets;
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return octets == 4;
}

// Splits at sep; empty pieces are dropped.
std::vector<std::string_view> Split(std::string_view s, char sep)
{
    // The pieces are views into s, so the text behind s must outlive the result.
    std::vector<std::string_view> parts;
    while (!s.empty()) {
        const size_t at = s.find(sep);
        const std::string_view part = Trim(s.substr(0, at));
        if (!part.empty()) parts.push_back(part);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

bool AddAll(std::string_view text, std::vector<LineSpec>& out, std::string& error)
{
    for (std::string_view part : Split(text, ',')) {
        LineSpec spec;
        if (!ParseLineSpec(part, spec, error)) return false;
        out.push_back(spec);
    }
    return true;
}

}  // namespace

bool ParseLineSpec(std::string_view text, LineSpec& out, std::string& error)
{
    const std::string quoted = "\"" + std::string(text) + "\"";
    std::vector<std::string_view> fields;
    for (std::string_view rest = text;;) {
        const size_t at = rest.find(':');
        fields.push_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    std::string kind(Trim(fields[0]));
    for (char& c : kind)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (kind != "n" && kind != "network") {
        error = "malformed line description " + quoted + ": it starts with n: or network:";
        return false;
    }
    if (fields.size() != 3) {
        error = "malformed line description " + quoted + ": expected n:ADDRESS:PORT";
        return false;
    }
    if (!IsIpv4(fields[1])) {
        error = "malformed line description " + quoted + ": \"" + std::string(fields[1]) +
                "\" is not an IPv4 address";
        return false;
    }
    const std::string_view port = Trim(fields[2]);
    if (!IsDigits(port) || port.size() > 5 || std::atoi(std::string(port).c_str()) < 1 ||
        std::atoi(std::string(port).c_str()) > 65535) {
        error = "malformed line description " + quoted + ": the port is a number from 1 to 65535";
        return false;
    }
    out.description = std::string(text);
    out.address = std::string(fields[1]);
    out.port = std::atoi(std::string(port).c_str());
    return true;
}

bool CollectLines(const std::vector<std::string>& values, std::vector<LineSpec>& out, std::string& error)
{
    out.clear();
    for (const std::string& value : values) {
        if (!value.empty() && value[0] == '@') {
            const std::string path = value.substr(1);
            std::ifstream file(path);
            if (!file) {
                error = "cannot read the line file \"" + path + "\"";
                return false;
            }
            for (std::string line; std::getline(file, line);) {
                const std::string_view t = Trim(line);
                if (t.empty() || t[0] == '#') continue;
                if (!AddAll(t, out, error)) return false;
            }
        } else if (!AddAll(value, out, error)) {
            return false;
        }
    }
    if (values.empty()) {
        const char* env = std::getenv("SCALELINK_LINE");
        if (env != nullptr && *env != '\0' && !AddAll(env, out, error)) return false;
    }
    if (out.empty()) {
        error = "no line given: use --line n:ADDRESS:PORT or set SCALELINK_LINE";
        return false;
    }
    return true;
}

}  // namespace scalelink::tool
