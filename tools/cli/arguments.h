// Command-line options of one subcommand: flags, options with a value
// ("--name VALUE", "--name=VALUE", "-n VALUE", "-nVALUE"), repeatable options
// and positional arguments, with "-h" and "--help" for every subcommand.
// The parsing is CLI11's; the help text and the one-line usage errors are
// the program's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

class Arguments {
public:
    // usage heads the help text. When no option carries a help text of its
    // own, usage is the whole help text, printed as it stands.
    Arguments(const char* subcommand, std::string usage) : subcommand_(subcommand), usage_(std::move(usage)) {}

    // names: "--name" or "-n,--name". valueName names the value in the help.
    void Flag(const char* names, bool* out, const char* help = nullptr);
    void Option(const char* names, std::string* out, const char* help = nullptr, const char* valueName = "VALUE");
    void Repeated(const char* names, std::vector<std::string>* out, const char* help = nullptr,
                  const char* valueName = "VALUE");
    // Text printed after the options in the help (type lists, notes).
    void Footer(std::string text) { footer_ = std::move(text); }

    // Parses argv. Returns -1 when the subcommand should go on, 0 after
    // printing the help for --help (1 when standard output fails), 2 after
    // printing a usage error. Positionals must number between minPositional
    // and maxPositional.
    int Parse(int argc, char** argv, size_t minPositional, size_t maxPositional);

    const std::vector<std::string>& Positionals() const { return positionals_; }

    // Prints "scalelink SUBCOMMAND: message (try scalelink SUBCOMMAND --help)"
    // and returns 2.
    int UsageError(const std::string& message) const;

    const char* Subcommand() const { return subcommand_; }
    // The help text, as --help prints it.
    std::string Help() const;

private:
    enum class Kind { kFlag, kValue, kRepeated };
    struct Spec {
        std::string names;
        Kind kind;
        bool* flag;
        std::string* value;
        std::vector<std::string>* values;
        const char* help;
        const char* valueName;
    };

    const char* subcommand_;
    std::string usage_;
    std::string footer_;
    std::vector<Spec> specs_;
    std::vector<std::string> positionals_;
};

// Parses a whole decimal number in [min, max]; false for anything else.
bool ParseNumber(std::string_view text, int64_t min, int64_t max, int64_t& out);

// Exit statuses of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;
// The sentence every help text ends with.
extern const char kExitStatusHelp[];

}  // namespace scalelink::tool
