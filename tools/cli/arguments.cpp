#include "arguments.h"

#include "subcommands/commands.h"
#include "output/output.h"

#include <charconv>
#include <cstdio>

namespace scalelink::tool {

int Arguments::UsageError(const std::string& message) const
{
    PrintError(subcommand_, (message + " (try scalelink " + subcommand_ + " --help)").c_str());
    return 2;
}

int Arguments::Parse(int argc, char** argv, size_t minPositional, size_t maxPositional)
{
    bool onlyPositionals = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (onlyPositionals || a.size() < 2 || a[0] != '-' || (a[1] >= '0' && a[1] <= '9')) {
            positionals_.emplace_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositionals = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(usage_, DataOut());
            std::fflush(DataOut());
            return 0;
        }
        const size_t equals = a.find('=');
        const std::string_view name = a.substr(0, equals);
        const Spec* spec = nullptr;
        for (const Spec& s : specs_)
            if (name == s.name) spec = &s;
        if (spec == nullptr) return UsageError("unknown option \"" + std::string(name) + "\"");
        if (spec->kind == Kind::kFlag) {
            if (equals != std::string_view::npos) return UsageError(std::string(name) + " takes no value");
            *spec->flag = true;
            continue;
        }
        std::string value;
        if (equals != std::string_view::npos) {
            value = a.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return UsageError(std::string(name) + " needs a value");
        }
        if (spec->kind == Kind::kValue)
            *spec->value = value;
        else
            spec->values->push_back(value);
    }
    if (positionals_.size() < minPositional) return UsageError("missing arguments");
    if (positionals_.size() > maxPositional)
        return UsageError("unexpected argument \"" + positionals_[maxPositional] + "\"");
    return -1;
}

bool ParseNumber(std::string_view text, int64_t min, int64_t max, int64_t& out)
{
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace scalelink::tool
