// Line descriptions as the program takes them: "n:ADDRESS:PORT" or
// "network:ADDRESS:PORT", several joined by commas, repeated --line options,
// or "@FILE" naming a file with one description per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

struct LineSpec {
    std::string description;  // n:ADDRESS:PORT, handed to setup_line
    std::string address;
    int port = 0;
    std::string name;               // from a fleet file; empty for a bare line
    std::vector<std::string> tags;  // from a fleet file
    // ADDRESS:PORT.
    std::string Address() const { return address + ":" + std::to_string(port); }
    // How messages name the scale: its fleet name, else ADDRESS:PORT.
    std::string Label() const { return name.empty() ? Address() : name; }
};

// Checks one description: kind "network" or "n" (any case, blanks around it
// ignored), a dotted-decimal IPv4 address, a port from 1 to 65534. On failure
// error says what is wrong.
bool ParseLineSpec(std::string_view text, LineSpec& out, std::string& error);

// Every description of the --line values; when there are none, the
// SCALELINK_LINE environment variable. False with error set when one is
// malformed, a file cannot be read, or no line is given at all.
bool CollectLines(const std::vector<std::string>& values, std::vector<LineSpec>& out, std::string& error);

}  // namespace scalelink::tool
