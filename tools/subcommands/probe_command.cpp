// scalelink probe: the scale type that each scale reports.
#include "subcommands/commands.h"
#include "cli/line_options.h"
#include "output/output.h"
#include "fleet/parallel.h"
#include "scale/scale_session.h"

#include <cstdio>

namespace scalelink::tool {
namespace {

const std::string kUsage = std::string(
    "usage: scalelink probe [LINE...] [--line LINES]\n"
    "\n"
    "Connects to each scale, sends the scale type probe and prints what it reports:\n"
    "  127.0.0.1:5555  scale type 5  (reply status 102)\n"
    "LINE is a line description such as n:127.0.0.1:5555.\n") + kLineOptionsHelp;

}  // namespace

int ProbeCommand(int argc, char** argv)
{
    Arguments args("probe", kUsage.c_str());
    LineOptions options;
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 0, 1000); rc >= 0) return rc;
    if (int rc = options.Resolve(args, args.Positionals()); rc >= 0) return rc;

    ProgressBoard board(Labels(options.lines), "", false);
    std::vector<std::string> results(options.lines.size());
    const int rc = RunOnLines("probe", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string error;
        if (!scale.Open(true, error)) return {false, error};
        results[row] = line.Label() + "  scale type " + std::to_string(scale.ScaleType()) + "  (reply status " +
                       std::to_string(scale.ProbeStatus()) + ")";
        return {true, "scale type " + std::to_string(scale.ScaleType())};
    }, false);
    for (const std::string& r : results)
        if (!r.empty()) std::fprintf(DataOut(), "%s\n", r.c_str());
    std::fflush(DataOut());
    return rc;
}

}  // namespace scalelink::tool
