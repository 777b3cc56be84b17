/*
 * Adds the option that names the state store, and opens that store once to run a caller's marking
 * function for each line's address.
 */
#include "subcommands/state_marks.h"

#include <sys/stat.h>

namespace scalelink::tool {

void AddStateOption(Arguments& args, std::string& path)
{
    args.Option("--state", &path,
                "the state store that sync keeps (default as for sync):\n"
                "the records changed are marked there, so that the next\n"
                "sync sends or compares them again; untouched when missing;\n"
                "or a postgresql:// URI, as for sync",
                "PATH|URI");
}

bool MarkState(const std::string& path, const std::vector<LineSpec>& lines,
               const std::function<bool(StateStore& state, const std::string& address, std::string& error)>& mark,
               std::string& error)
{
    const std::string at = path.empty() ? DefaultStatePath() : path;
    struct stat st{};
    // Only a file path can be tested with stat; a server URI goes straight to Open.
    if (!IsDatabaseServer(at) && stat(at.c_str(), &st) != 0) return true;
    StateStore state;
    if (!state.Open(at, error)) return false;
    // Stops at the first failure; marks made for earlier lines are not undone here.
    for (const LineSpec& line : lines)
        if (!mark(state, line.Address(), error)) return false;
    return true;
}

}  // namespace scalelink::tool
