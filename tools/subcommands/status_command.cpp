// scalelink status: each scale of a fleet, as it answers now and as the
// state store remembers it.
#include "cli/line_options.h"
#include "fleet/parallel.h"
#include "output/data_writer.h"
#include "base/messages.h"
#include "scale/scale_session.h"
#include "state/state_store.h"
#include "subcommands/commands.h"

#include <nlohmann/json.hpp>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink status [OPTIONS]\n"
    "\n"
    "Asks each scale for its scale type and prints one line per scale: reachable\n"
    "or not, scale type, the last successful sync of each type and its time, and\n"
    "the last error, from the state store. Exit status 1 when a scale is\n"
    "unreachable.";

}  // namespace

int StatusCommand(int argc, char** argv)
{
    Arguments args("status", kUsage);
    LineOptions options;
    std::string statePath, format = "text";
    args.Option("--state", &statePath, "the state store (default as for sync), or a\npostgresql:// URI", "PATH|URI");
    args.Option("--format", &format, "text or json (one object per scale, one to a line)", "F");
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 0, 0); rc >= 0) return rc;
    if (format != "text" && format != "json") return args.UsageError("--format is text or json");
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    // Filled in after parsing, so an empty path here means that --state was not given.
    if (statePath.empty()) statePath = DefaultStatePath();
    StateStore state;
    std::vector<SyncRow> syncs;
    std::vector<ScaleRow> known;
    std::string error;
    // Read once, before any scale is asked. The first step that fails skips the rest and leaves
    // its reason in error. The work on the scales then only reads these two lists and does not
    // touch the store.
    if (!state.Open(statePath, error) || !state.Syncs(syncs, error) || !state.Scales(known, error)) {
        PrintError("status", error.c_str());
        return 1;
    }
    // One entry per line, sized beforehand. Each scale writes its own row only, so scales handled
    // at the same time need no lock, and the output keeps the order of the lines whichever scale
    // answers first.
    std::vector<std::string> out(options.lines.size());
    ProgressBoard board(Labels(options.lines), "scales", options.ShowProgress());
    const int rc = RunOnLines(
        "status", options.lines, board, options.fleet,
        [&](const LineSpec& line, size_t row) -> Outcome {
            ScaleSession scale(line);
            std::string why;
            // A scale that does not answer is still reported in full: why goes into its entry, and
            // what the store remembers is added below as for any other.
            const bool up = OpenScale(scale, true, options.fleet, why);
            nlohmann::json j = {{"scale", line.Label()}, {"address", line.Address()}, {"reachable", up}};
            // The scale type is asked for only after a successful opening, so the JSON object
            // holds either "scale_type" or "error".
            if (up) j["scale_type"] = scale.ScaleType();
            else j["error"] = why;
            nlohmann::json types = nlohmann::json::array();
            std::string text = line.Label() + "  " + (up ? "reachable, scale type " + std::to_string(scale.ScaleType())
                                                         : "UNREACHABLE: " + why);
            // Rows are matched by the name StateName makes of the line's name and address, one row
            // for each type synced. A scale without rows gets an empty "synced" array in JSON and
            // no addition in text.
            for (const SyncRow& s : syncs)
                if (s.scale == StateName(line.name, line.Address())) {
                    types.push_back({{"type", s.type}, {"time", s.time}, {"records", s.records}});
                    text += "; type " + std::to_string(s.type) + " synced " + s.time + " (" +
                            Plural(s.records, "record") + ")";
                }
            j["synced"] = types;
            // A row without an error adds nothing, so "last_error" and its time are absent from
            // the JSON rather than empty.
            for (const ScaleRow& k : known)
                if (k.scale == StateName(line.name, line.Address()) && !k.lastError.empty()) {
                    j["last_error"] = k.lastError;
                    j["last_error_time"] = k.lastErrorTime;
                    text += "; last error " + k.lastErrorTime + ": " + k.lastError;
                }
            // Both forms are built for each scale and the format picks one.
            out[row] = format == "json" ? j.dump() : text;
            return {up, up ? "reachable" : why};
        },
        false);
    // Joined only after RunOnLines has returned, when no row is being written any more.
    std::string text;
    for (const std::string& l : out) text += l + "\n";
    // Flushed as part of the check, because a full disk or a closed pipe may show only when
    // buffered data is written out.
    if (!WriteData(text) || !FlushData()) {
        PrintError("status", ("cannot write to standard output: " + DataWriteError()).c_str());
        return 1;
    }
    // A failing status from the scales takes precedence; only when it is 0 does the result of
    // finishing the output count.
    return rc != 0 ? rc : FinishData("status", rc);
}

}  // namespace scalelink::tool
