// Command-line options of one subcommand: flags, options with a value
// ("--name VALUE" or "--name=VALUE"), repeatable options and positional
// arguments, with "--help" handled for every subcommand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

class Arguments {
public:
    // usage is printed in full for --help; its first line heads usage errors.
    Arguments(const char* subcommand, const char* usage) : subcommand_(subcommand), usage_(usage) {}

    void Flag(const char* name, bool* out) { specs_.push_back({name, Kind::kFlag, out, nullptr, nullptr}); }
    void Option(const char* name, std::string* out) { specs_.push_back({name, Kind::kValue, nullptr, out, nullptr}); }
    void Repeated(const char* name, std::vector<std::string>* out)
    {
        specs_.push_back({name, Kind::kRepeated, nullptr, nullptr, out});
    }

    // Parses argv. Returns -1 when the subcommand should go on, 0 after
    // printing the usage for --help, 2 after printing a usage error.
    // Positionals must number between minPositional and maxPositional.
    int Parse(int argc, char** argv, size_t minPositional, size_t maxPositional);

    const std::vector<std::string>& Positionals() const { return positionals_; }

    // Prints "scalelink SUBCOMMAND: message (try scalelink SUBCOMMAND --help)"
    // and returns 2.
    int UsageError(const std::string& message) const;

    const char* Subcommand() const { return subcommand_; }

private:
    enum class Kind { kFlag, kValue, kRepeated };
    struct Spec {
        const char* name;
        Kind kind;
        bool* flag;
        std::string* value;
        std::vector<std::string>* values;
    };

    const char* subcommand_;
    const char* usage_;
    std::vector<Spec> specs_;
    std::vector<std::string> positionals_;
};

// Parses a whole decimal number in [min, max]; false for anything else.
bool ParseNumber(std::string_view text, int64_t min, int64_t max, int64_t& out);

}  // namespace scalelink::tool
