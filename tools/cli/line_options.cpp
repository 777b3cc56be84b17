#include "cli/line_options.h"

#include "fleet/fleet_file.h"
#include "input/type_names.h"
#include "base/messages.h"
#include "output/output.h"
#include "output/terminal.h"

#include <cstdlib>

namespace scalelink::tool {

void LineOptions::AddTo(Arguments& args)
{
    args.Repeated("-l,--line", &values,
                  "scales to work on: n:ADDRESS:PORT, several joined by commas\n"
                  "or repeated, or @FILE with one per line; default\n"
                  "$SCALELINK_LINE. A scale named twice is worked on once.",
                  "LINES");
    args.Option("--fleet", &fleetFile,
                "the scales of a fleet file, one per line:\n"
                "NAME n:ADDRESS:PORT [TAGS]; default $SCALELINK_FLEET\n"
                "when neither --line nor $SCALELINK_LINE is given",
                "FILE");
    args.Repeated("--only", &only, "of the fleet, only the scales with this tag or name\n"
                  "(several joined by commas or repeated)",
                  "TAG");
    args.Option("--jobs", &jobs, "scales worked on at once (default 32)", "N");
    args.Option("--retries", &retries,
                "try a failed connection N more times, waiting 0.5 s, 1 s,\n"
                "2 s... in between (default 0); nothing sent is retried",
                "N");
    if (withTimeout)
        args.Option("--timeout", &timeout,
                    "wait at most MS milliseconds for a connection, for room to\n"
                    "send a request and for its reply (default 5000)",
                    "MS");
    args.Flag("--trace", &trace, "show the library's packet trace on standard error");
    args.Flag("--no-progress", &noProgress,
              "draw no progress rows (none unless stderr is a terminal,\n"
              "none with -q; plain lines with TERM=dumb or NO_COLOR)");
    AddVerbosityFlags(args, &quiet, &verbose);
}

void AddVerbosityFlags(Arguments& args, bool* quiet, bool* verbose)
{
    args.Flag("-q,--quiet", quiet, "print errors only");
    args.Flag("-v,--verbose", verbose, "tell each step (connections, retries)");
}

int ApplyVerbosity(const Arguments& args, bool quiet, bool verbose)
{
    if (quiet && verbose) return args.UsageError("--quiet and --verbose exclude each other");
    SetVerbosity(quiet ? Verbosity::kQuiet : verbose ? Verbosity::kVerbose : Verbosity::kNormal);
    return -1;
}

int LineOptions::Resolve(const Arguments& args, const std::vector<std::string>& positionalLines)
{
    if (int rc = ApplyVerbosity(args, quiet, verbose); rc >= 0) return rc;
    int64_t n = 0;
    // The defaults are text as well ("32" and "0") and pass the same range checks as typed values.
    if (!ParseNumber(jobs, 1, 4096, n)) return args.UsageError("--jobs is a number from 1 to 4096");
    fleet.jobs = static_cast<size_t>(n);
    if (!ParseNumber(retries, 0, 100, n)) return args.UsageError("--retries is a number from 0 to 100");
    fleet.retries = static_cast<int>(n);
    // Empty means that no timeout was given, and Set_Timeouts is not called.
    if (withTimeout && !timeout.empty()) {
        if (!ParseNumber(timeout, 1, 600000, n)) return args.UsageError("--timeout is 1 to 600000 ms");
        // The defaults of every line set up from now on, first connections included.
        const int ms = static_cast<int>(n);
        Set_Timeouts(0, ms, ms, ms);
    }
    fleet.subcommand = args.Subcommand();
    std::vector<std::string> all = values;
    all.insert(all.end(), positionalLines.begin(), positionalLines.end());
    std::string error;
    std::string fleetPath = fleetFile;
    // The environment counts only when the command line names no scale, and a non-empty
    // SCALELINK_LINE wins over SCALELINK_FLEET. In that case fleetPath stays empty and
    // CollectLines gets the empty list.
    if (fleetPath.empty() && all.empty()) {
        const char* line = std::getenv("SCALELINK_LINE");
        const char* fleetEnv = std::getenv("SCALELINK_FLEET");
        if ((line == nullptr || *line == '\0') && fleetEnv != nullptr) fleetPath = fleetEnv;
    }
    if (!fleetPath.empty()) {
        // fleetPath comes from the environment only when all is empty, so this conflict needs an
        // explicit --fleet.
        if (!all.empty()) return args.UsageError("give --line or --fleet, not both");
        if (!ReadFleetFile(fleetPath, only, lines, error)) {
            // PrintError leaves out the --help hint that UsageError adds; the status is the same
            // 2.
            PrintError(args.Subcommand(), error.c_str());
            return 2;
        }
    } else if (!only.empty()) {
        return args.UsageError("--only selects from a fleet file: give --fleet");
    } else if (!CollectLines(all, lines, error)) {
        return args.UsageError(error);
    }
    // Done last, so a usage error above returns before the trace is routed.
    if (trace) RouteTrace(true);
    return -1;
}

bool LineOptions::ShowProgress() const { return !noProgress && !quiet && !trace && ErrIsTerminal(); }

const ConverterEntry* MasterType(const Arguments& args, const std::string& name)
{
    const ConverterEntry* type = FindRecordType(name);
    if (type == nullptr) {
        args.UsageError("unknown record type \"" + name + "\"");
        return nullptr;
    }
    if (type->memory) {
        args.UsageError("\"" + name + "\" is the scale's memory, not a table of records");
        return nullptr;
    }
    return type;
}

std::string MasterTypesHelp()
{
    return "TYPE is a record type, named in any letter case with \"-\" or \"_\" for blanks\n"
           "(extra-text for \"Extra Text\"), or by its type code:\n" +
           WrapList(RecordTypeNames(false), "  ", HelpColumns());
}

}  // namespace scalelink::tool
