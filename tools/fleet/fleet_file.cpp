#include "fleet/fleet_file.h"

#include "base/input_file.h"

#include <cerrno>
#include <cstring>
#include <map>

namespace scalelink::tool {
namespace {

// The words are views into s, so the line must outlive them. "#" starts a comment only at the
// start of a word: "a #b" gives "a", but "a#b" stays one word.
std::vector<std::string_view> Words(std::string_view s)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r')) ++at;
        if (at >= s.size() || s[at] == '#') break;
        size_t end = at;
        while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\r') ++end;
        words.push_back(s.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

bool IsScaleName(std::string_view name)
{
    // Barring a leading "." rules out "." and "..", and the loop below lets no slash through.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool ReadFleetFile(const std::string& path, const std::vector<std::string>& selectors, std::vector<LineSpec>& out,
                   std::string& error)
{
    out.clear();
    std::string contents;
    if (!ReadInputFile(path, "the fleet file", kMaxListFileBytes, contents, error)) return false;
    std::vector<std::string> wanted;
    for (const std::string& s : selectors)
        for (size_t at = 0; at <= s.size();) {
            size_t end = s.find(',', at);
            if (end == std::string::npos) end = s.size();
            if (end > at) wanted.push_back(s.substr(at, end - at));
            at = end + 1;
        }
    std::map<std::string, size_t> names, addresses;  // to the line they came on
    size_t number = 0;
    auto fail = [&](const std::string& message) {
        error = path + ":" + std::to_string(number) + ": " + message;
        return false;
    };
    for (size_t at = 0; at < contents.size();) {
        size_t end = contents.find('\n', at);
        if (end == std::string::npos) end = contents.size();
        const std::string_view text = std::string_view(contents).substr(at, end - at);
        at = end + 1;
        ++number;
        const std::vector<std::string_view> words = Words(text);
        if (words.empty()) continue;
        LineSpec spec;
        size_t next = 0;
        std::string why;
        if (!ParseLineSpec(words[0], spec, why)) {
            if (words.size() < 2) return fail("expected NAME n:ADDRESS:PORT [TAGS]");
            if (!IsScaleName(words[0]))
                return fail("\"" + std::string(words[0]) +
                            "\" is not a scale name (letters, digits, \".\", \"_\" and \"-\")");
            if (!ParseLineSpec(words[1], spec, why)) return fail(why);
            spec.name = std::string(words[0]);
            next = 2;
        } else {
            next = 1;
        }
        if (words.size() > next + 1) return fail("expected NAME n:ADDRESS:PORT [TAGS]: too many fields");
        if (words.size() == next + 1)
            for (std::string_view rest = words[next];;) {
                const size_t comma = rest.find(',');
                const std::string_view tag = rest.substr(0, comma);
                if (!IsScaleName(tag)) return fail("\"" + std::string(tag) + "\" is not a tag");
                spec.tags.emplace_back(tag);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        if (!spec.name.empty()) {
            if (auto [it, fresh] = names.emplace(spec.name, number); !fresh)
                return fail("the name " + spec.name + " is taken (line " + std::to_string(it->second) + ")");
        }
        if (auto [it, fresh] = addresses.emplace(spec.Address(), number); !fresh)
            return fail(spec.description + " is named already (line " + std::to_string(it->second) + ")");
        bool selected = wanted.empty();
        for (const std::string& w : wanted) {
            if (w == spec.name) selected = true;
            for (const std::string& t : spec.tags) selected = selected || w == t;
        }
        if (selected) out.push_back(std::move(spec));
    }
    if (out.empty()) {
        error = wanted.empty() ? "the fleet file \"" + path + "\" names no scale"
                               : "no scale of the fleet file \"" + path + "\" has the tag or name given by --only";
        return false;
    }
    return true;
}

}  // namespace scalelink::tool
