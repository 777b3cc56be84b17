// scalelink delete: master-data records off scales, by key range or all.
#include "cli/line_options.h"
#include "fleet/parallel.h"
#include "base/messages.h"
#include "scale/master_data.h"
#include "input/record_check.h"
#include "subcommands/commands.h"
#include "subcommands/state_marks.h"

namespace scalelink::tool {

// Removes records of one type from each given scale, by key range or the whole table at once.
// DeleteCommand settles the type, the keys and the lines before it opens a session, so a usage
// error or a dry run ends without one. RunOnLines then calls the lambda for the lines; each call
// opens its own ScaleSession and returns an Outcome with the text to show. The type and the keys
// are only read there, while the progress board is shared by the calls.
int ParseKeyRange(const Arguments& args, size_t first, const ConverterEntry& type, uint32_t& from, uint32_t& to);

namespace {

const char kUsage[] =
    "usage: scalelink delete TYPE (FROM TO | --all) [OPTIONS]\n"
    "\n"
    "Deletes the records with keys FROM to TO from each scale (exactly those: the\n"
    "keys present are read first), or with --all empties the scale's table of TYPE.";

}  // namespace

int DeleteCommand(int argc, char** argv)
{
    Arguments args("delete", kUsage);
    LineOptions options;
    bool all = false, dryRun = false;
    args.Flag("--all", &all, "delete every record of TYPE");
    args.Flag("--dry-run", &dryRun, "tell what would be deleted; send nothing");
    std::string statePath;
    AddStateOption(args, statePath);
    options.AddTo(args);
    args.Footer(MasterTypesHelp());
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    const ConverterEntry* type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return 2;
    if (all && args.Positionals().size() > 1) return args.UsageError("give FROM TO or --all, not both");
    if (!all && args.Positionals().size() != 3) return args.UsageError("give FROM TO, or --all");
    uint32_t from = 0, to = 0;
    if (!all)
        if (int rc = ParseKeyRange(args, 1, *type, from, to); rc >= 0) return rc;
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    const std::string noun = std::string(type->name) + " record";
    if (dryRun) {
        const std::string what = all ? "every " + noun
                                     : "the " + noun + "s with keys " + std::to_string(from) + " to " +
                                           std::to_string(to) + " (those present, read first)";
        Tell("delete", "dry run: would delete " + what + " on " + Plural(options.lines.size(), "scale") +
                           "; nothing sent");
        return 0;
    }

    std::string error;
    if (!MarkState(
            statePath, options.lines,
            [&](StateStore& state, const std::string& address, std::string& why) {
                return state.DoubtRange(address, type->typeCode, from, all ? LargestKey(*type) : to, why);
            },
            error)) {
        PrintError("delete", error.c_str());
        return 1;
    }
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("delete", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        if (all) {
            if (!DeleteAllRecords(scale, *type, why)) return {false, why};
            return {true, "every " + noun + " deleted"};
        }
        uint64_t deleted = 0;
        const int64_t n = DeleteRecords(scale, *type, from, to,
                                        [&](uint64_t done, uint64_t total) { board.Update(row, done, total); }, why,
                                        &deleted);
        if (n < 0) return {false, why};
        return {true, Plural(deleted, noun) + " deleted"};
    });
}

}  // namespace scalelink::tool
