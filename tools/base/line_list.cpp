/*
 * Turns option values, list files or the environment variable into one list of scales without
 * duplicates. CollectLines picks the source, AddAll cuts its text at commas, and ParseLineSpec
 * checks each piece and rewrites it in a single normal form, on which the final search for
 * duplicates relies. The first bad piece ends the work with false, and out may then still hold the
 * pieces before it.
 */
#include "line_list.h"

#include "base/input_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

namespace scalelink::tool {
namespace {

std::string_view Trim(std::string_view s)
{
    // The carriage return is among the blanks, so list files with CRLF line ends read like those
    // with LF.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool IsDigits(std::string_view s)
{
    // Empty is not a number: this refuses "1..2.3" and "1.2.3.4.", whose split leaves an empty
    // octet.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IsIpv4(std::string_view s)
{
    int octets = 0;
    while (true) {
        const size_t dot = s.find('.');
        const std::string_view octet = s.substr(0, dot);
        // The length is tested before atoi, so the value cannot overflow. "010" passes as 10;
        // "0010" is refused for its four digits.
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
    // The pieces are views into the caller's text and are valid only as long as it is.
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

// Adds the descriptions of text; where names where they came from in errors.
bool AddAll(std::string_view text, const std::string& where, std::vector<LineSpec>& out, std::string& error)
{
    // Text of commas alone, such as ",,", adds nothing and is no error here; CollectLines reports
    // a list that stays empty.
    for (std::string_view part : Split(text, ',')) {
        LineSpec spec;
        if (!ParseLineSpec(part, spec, error)) {
            if (!where.empty()) error += " (" + where + ")";
            return false;
        }
        out.push_back(spec);
    }
    return true;
}

}  // namespace

bool ParseLineSpec(std::string_view text, LineSpec& out, std::string& error)
{
    const std::string quoted = "\"" + std::string(text) + "\"";
    // Unlike Split, this keeps empty fields: "n::5001" gives three, so the message is about the
    // address and not the count. There is at least one field even for empty text, so fields[0]
    // exists.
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
    // The address is taken untrimmed, so blanks around it are refused, while those around the kind
    // and the port are dropped.
    if (!IsIpv4(fields[1])) {
        error = "malformed line description " + quoted + ": \"" + std::string(fields[1]) +
                "\" is not an IPv4 address";
        return false;
    }
    const std::string_view port = Trim(fields[2]);
    // At most five digits keep atoi within 99999. "05001" passes as 5001.
    if (!IsDigits(port) || port.size() > 5 || std::atoi(std::string(port).c_str()) < 1 ||
        std::atoi(std::string(port).c_str()) > 65534) {
        error = "malformed line description " + quoted + ": the port is a number from 1 to 65534";
        return false;
    }
    // The octets in plain decimal, so that a zero-padded address names the
    // same scale as its plain form and is never read as octal.
    std::string address;
    for (std::string_view rest = fields[1];;) {
        const size_t dot = rest.find('.');
        address += std::to_string(std::atoi(std::string(rest.substr(0, dot)).c_str()));
        if (dot == std::string_view::npos) break;
        address += '.';
        rest.remove_prefix(dot + 1);
    }
    out.address = address;
    out.port = std::atoi(std::string(port).c_str());
    out.description = "n:" + out.address + ":" + std::to_string(out.port);
    return true;
}

bool CollectLines(const std::vector<std::string>& values, std::vector<LineSpec>& out, std::string& error)
{
    out.clear();
    for (const std::string& value : values) {
        // Only an @ at the very start of a value names a file. Inside a list file or after a comma
        // it goes to ParseLineSpec, which refuses it.
        if (!value.empty() && value[0] == '@') {
            const std::string path = value.substr(1);
            std::string text;
            if (!ReadInputFile(path, "the line file", kMaxListFileBytes, text, error)) return false;
            size_t number = 0;
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                // A last line without a line feed ends at the end of the text; at then moves past
                // the size and the loop stops.
                if (end == std::string::npos) end = text.size();
                const std::string_view t = Trim(std::string_view(text).substr(at, end - at));
                at = end + 1;
                // Counted before blank lines and comments are skipped, so that the number in an
                // error is the line's place in the file.
                ++number;
                if (t.empty() || t[0] == '#') continue;
                if (!AddAll(t, path + ":" + std::to_string(number), out, error)) return false;
            }
        } else if (!AddAll(value, "", out, error)) {
            return false;
        }
    }
    // The test is on values, not on out: a list file with nothing but comments does not fall back
    // to the environment.
    if (values.empty()) {
        const char* env = std::getenv("SCALELINK_LINE");
        if (env != nullptr && *env != '\0' && !AddAll(env, "in SCALELINK_LINE", out, error)) return false;
    }
    if (out.empty()) {
        error = "no line given: use --line n:ADDRESS:PORT or set SCALELINK_LINE";
        return false;
    }
    // A scale named twice is worked on once.
    std::set<std::string> seen;
    std::vector<LineSpec> unique;
    for (LineSpec& spec : out)
        if (seen.insert(spec.Label()).second) unique.push_back(std::move(spec));
    out = std::move(unique);
    return true;
}

}  // namespace scalelink::tool
