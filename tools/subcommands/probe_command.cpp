// scalelink probe: the scale type that each scale reports.
#include "cli/line_options.h"
#include "fleet/parallel.h"
#include "output/data_writer.h"
#include "scale/scale_session.h"
#include "subcommands/commands.h"

namespace scalelink::tool {
namespace {

// Opens a session to each line given and prints the scale type and reply status held by the
// session afterwards. Each result waits in a slot of its own until RunOnLines has returned, so the
// output follows the order of the lines and not the order of the answers. The status RunOnLines
// returns goes through FinishData to become the exit status.
const char kUsage[] =
    "usage: scalelink probe [LINE...] [OPTIONS]\n"
    "\n"
    "Connects to each scale, sends the scale type probe and prints what it reports:\n"
    "  127.0.0.1:5555  scale type 5  (reply status 102)\n"
    "Only a well-formed probe reply counts: a peer that answers with anything else\n"
    "(an HTTP server, a scale's error reply) is a failure. LINE is a line\n"
    "description such as n:127.0.0.1:5555.";

}  // namespace

int ProbeCommand(int argc, char** argv)
{
    Arguments args("probe", kUsage);
    LineOptions options;
    options.AddTo(args);
    // A result of 0 or more is an exit status and ends the command; a negative one means go on.
    if (int rc = args.Parse(argc, argv, 0, 1000); rc >= 0) return rc;
    if (int rc = options.Resolve(args, args.Positionals()); rc >= 0) return rc;

    ProgressBoard board(Labels(options.lines), "", false);
    // Sized before the run, so no callback moves another's slot; a scale that fails leaves its
    // slot empty.
    std::vector<std::string> results(options.lines.size());
    const int rc = RunOnLines("probe", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string error;
        if (!OpenScale(scale, true, options.fleet, error)) return {false, error};
        results[row] = line.Label() + "  scale type " + std::to_string(scale.ScaleType()) + "  (reply status " +
                       std::to_string(scale.ProbeStatus()) + ")\n";
        return {true, "scale type " + std::to_string(scale.ScaleType())};
    }, false);
    for (const std::string& r : results) WriteData(r);
    return FinishData("probe", rc);
}

}  // namespace scalelink::tool
