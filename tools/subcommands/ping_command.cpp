// scalelink ping: is a scale reachable? One ICMP echo, then a TCP connection.
#include "cli/line_options.h"
#include "fleet/parallel.h"
#include "output/data_writer.h"
#include "scale/reachability.h"
#include "scale/scale_session.h"
#include "subcommands/commands.h"

#include <scalelink/scalelink.h>

#include <chrono>
#include <cstdio>

namespace scalelink::tool {
namespace {

// Each scale must pass two steps in order: an echo through the library's ping call, then opening a
// session over TCP. A failed echo ends the check of that scale, so the connection is not tried.
// Lines for reachable scales are collected in results and printed after the run.
const char kUsage[] =
    "usage: scalelink ping [LINE...] [OPTIONS]\n"
    "\n"
    "Tells whether each scale answers an ICMP echo and accepts a TCP connection.\n"
    "LINE is a line description such as n:127.0.0.1:5555. Where ICMP is not\n"
    "available to this user, ping says so; scalelink probe needs only TCP.";

}  // namespace

int PingCommand(int argc, char** argv)
{
    Arguments args("ping", kUsage);
    LineOptions options;
    std::string timeoutText = "1000";
    args.Option("--timeout", &timeoutText, "wait this long for the echo (default 1000)", "MS");
    // This must be set before AddTo, or the shared options would bring a second --timeout.
    options.withTimeout = false;  // --timeout is the echo's wait here
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 0, 1000); rc >= 0) return rc;
    int64_t timeout = 0;
    if (!ParseNumber(timeoutText, 1, 60000, timeout)) return args.UsageError("--timeout is 1 to 60000 ms");
    if (int rc = options.Resolve(args, args.Positionals()); rc >= 0) return rc;

    ProgressBoard board(Labels(options.lines), "", false);
    // The vector has its full size before the run, and each callback fills only its own row. The
    // output thus follows the order of the scales, not the order in which they finish.
    std::vector<std::string> results(options.lines.size());
    const int rc = RunOnLines("ping", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        const auto start = std::chrono::steady_clock::now();
        if (!ping(line.address.c_str(), static_cast<int>(timeout))) {
            // This is asked only after a failed echo, to keep a missing permission apart from a
            // silent scale.
            if (IcmpUnavailable())
                return {false, "ICMP echo is not available to this user, so ping cannot tell; try scalelink probe " +
                                   line.description + ", which needs only TCP"};
            return {false, line.address + " does not answer ICMP echo"};
        }
        // The time covers the whole ping call as seen from this program.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ScaleSession scale(line);
        std::string error;
        if (!OpenScale(scale, false, options.fleet, error)) return {false, error};
        char text[128];
        std::snprintf(text, sizeof text, "%s  echo %.2f ms, TCP port %d open\n", line.Label().c_str(), ms, line.port);
        results[row] = text;
        return {true, "reachable"};
    }, false);
    // Failed scales left an empty string, which adds nothing to the output.
    for (const std::string& r : results) WriteData(r);
    return FinishData("ping", rc);
}

}  // namespace scalelink::tool
