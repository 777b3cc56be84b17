#include "cli/arguments.h"
#include "base/messages.h"

#include "output/data_writer.h"

#include <CLI/CLI.hpp>

#include <charconv>

namespace scalelink::tool {

const char kExitStatusHelp[] =
    "Exit status: 0 success, 1 failure (of a file, an output or any scale),\n"
    "2 usage error, 130 interrupted (Ctrl-C or SIGTERM).\n";

namespace {

// "-l,--line" as the help shows it: "-l, --line".
std::string ShownNames(const std::string& names)
{
    std::string shown;
    for (char c : names) shown += c == ',' ? std::string(", ") : std::string(1, c);
    return shown;
}

// A leading "-" that is not a negative number or a lone "-".
bool LooksLikeOption(const std::string& a)
{
    return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9');
}

}  // namespace

void Arguments::Flag(const char* names, bool* out, const char* help)
{
    specs_.push_back({names, Kind::kFlag, out, nullptr, nullptr, help, nullptr});
}

void Arguments::Option(const char* names, std::string* out, const char* help, const char* valueName)
{
    specs_.push_back({names, Kind::kValue, nullptr, out, nullptr, help, valueName});
}

void Arguments::Repeated(const char* names, std::vector<std::string>* out, const char* help, const char* valueName)
{
    specs_.push_back({names, Kind::kRepeated, nullptr, nullptr, out, help, valueName});
}

int Arguments::UsageError(const std::string& message) const
{
    PrintError(subcommand_, (message + " (try scalelink " + subcommand_ + " --help)").c_str());
    return 2;
}

std::string Arguments::Help() const
{
    bool described = false;
    for (const Spec& s : specs_) described = described || s.help != nullptr;
    // One described option is enough for the full layout; with none, the footer and the exit
    // statuses are left out too.
    if (!described) return usage_;
    std::string text = usage_;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "\noptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Spec& s : specs_) {
        if (s.help == nullptr) continue;
        std::string left = "  " + ShownNames(s.names);
        if (s.kind != Kind::kFlag) left += std::string(" ") + s.valueName;
        rows.emplace_back(left, s.help);
    }
    rows.emplace_back("  -h, --help", "show this help");
    size_t column = 0;
    for (const auto& row : rows) column = std::max(column, row.first.size());
    // Two blanks part the columns, up to a cap of 24. If "  -l, --line LINES" (18 characters) is
    // the widest entry, the help starts at column 20; an entry of 30 leaves it at 24 and gets its
    // own line.
    column = std::min<size_t>(column + 2, 24);
    for (const auto& [left, help] : rows) {
        // A long option name takes a line of its own; continuation lines of
        // the help text line up under its first line.
        std::string line = left;
        if (line.size() + 2 > column) {
            text += line + "\n";
            line.clear();
        }
        line.resize(column, ' ');
        for (char c : std::string(help)) {
            line += c;
            if (c == '\n') line += std::string(column, ' ');
        }
        text += line + "\n";
    }
    if (!footer_.empty()) text += "\n" + footer_;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += std::string("\n") + kExitStatusHelp;
    return text;
}

int Arguments::Parse(int argc, char** argv, size_t minPositional, size_t maxPositional)
{
    CLI::App app("", subcommand_);
    // CLI11's built-in help flag has to go first: its names would clash with the "-h,--help" added
    // below.
    app.set_help_flag();
    // Unknown words land in app.remaining() instead of raising an error, so the loop after the
    // parse can word the message.
    app.allow_extras(true);
    bool help = false;
    app.add_flag("-h,--help", help);
    for (const Spec& s : specs_) {
        switch (s.kind) {
        case Kind::kFlag:
            app.add_flag(s.names, *s.flag);
            break;
        case Kind::kValue:
            app.add_option(s.names, *s.value);
            break;
        case Kind::kRepeated:
            // One value per occurrence: otherwise the vector option would also swallow the words
            // after it, and in "-l A TYPE FILE" the positionals would become lines. TakeAll keeps
            // the values of all occurrences.
            app.add_option(s.names, *s.values)
                ->allow_extra_args(false)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            break;
        }
    }
    app.add_option("arguments", positionals_)->allow_extra_args(true);

    // CLI11 takes its arguments after the program name. A flag given a
    // value ("--all=1") is a usage error, which CLI11 would take as a
    // boolean.
    std::vector<const char*> all{subcommand_};
    bool onlyPositionals = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        onlyPositionals = onlyPositionals || a == "--";
        const size_t equals = a.find('=');
        // Commas around both sides make the match whole: "--quiet=1" looks for ",--quiet," in
        // ",-q,--quiet,", while "--qui=1" finds nothing. After "--" the test is off.
        if (!onlyPositionals && LooksLikeOption(a) && equals != std::string::npos)
            for (const Spec& s : specs_)
                if (s.kind == Kind::kFlag && ("," + s.names + ",").find("," + a.substr(0, equals) + ",") !=
                                                 std::string::npos)
                    return UsageError(a.substr(0, equals) + " takes no value");
        all.push_back(argv[i]);
    }
    // ArgumentMismatch derives from ParseError, so its handler has to come first.
    try {
        app.parse(static_cast<int>(all.size()), all.data());
    } catch (const CLI::ArgumentMismatch& e) {
        // "--line: 1 required VALUE missing"
        const std::string what = e.what();
        return UsageError(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
        return UsageError(what);
    }
    // Tested before the extras and the counts, so "--help" works without the required positionals.
    if (help) {
        WriteData(Help());
        return FlushData() ? 0 : FinishData(subcommand_, 1);
    }
    for (const std::string& extra : app.remaining()) {
        // "--" itself passes LooksLikeOption, so it is dropped before that test; "-5" fails the
        // test and counts as a positional.
        if (extra == "--") continue;
        if (LooksLikeOption(extra)) return UsageError("unknown option \"" + extra.substr(0, extra.find('=')) + "\"");
        positionals_.push_back(extra);
    }
    if (positionals_.size() < minPositional) return UsageError("missing arguments");
    if (positionals_.size() > maxPositional)
        return UsageError("unexpected argument \"" + positionals_[maxPositional] + "\"");
    return -1;
}

// out is written only on success. from_chars takes no leading blank or "+", reports overflow
// through ec and stops at the first foreign character, so "12x" fails because end falls short of
// the text's end.
bool ParseNumber(std::string_view text, int64_t min, int64_t max, int64_t& out)
{
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace scalelink::tool
