// scalelink delete: master-data records off scales, by key range or all.
#include "subcommands/commands.h"
#include "cli/line_options.h"
#include "scale/master_data.h"
#include "fleet/parallel.h"

#include <cstdio>

namespace scalelink::tool {

int ParseKeyRange(const Arguments& args, size_t first, const ConverterEntry& type, uint32_t& from, uint32_t& to);

namespace {

std::string Usage()
{
    return std::string(
               "usage: scalelink delete TYPE (FROM TO | --all) [--line LINES]\n"
               "\n"
               "Deletes the records with keys FROM to TO from each scale (exactly those: the\n"
               "keys present are read first), or with --all empties the scale's table of TYPE.\n") +
           kLineOptionsHelp + "\nTYPE is a record type name in any letter case (extra-text for \"Extra Text\"):\n  " +
           ConverterNames(false, false) + "\n";
}

}  // namespace

int DeleteCommand(int argc, char** argv)
{
    const std::string usage = Usage();
    Arguments args("delete", usage.c_str());
    LineOptions options;
    options.AddTo(args);
    bool all = false;
    args.Flag("--all", &all);
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    const ConverterEntry* type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return 2;
    if (all && args.Positionals().size() > 1) return args.UsageError("give FROM TO or --all, not both");
    if (!all && args.Positionals().size() != 3) return args.UsageError("give FROM TO, or --all");
    uint32_t from = 0, to = 0;
    if (!all)
        if (int rc = ParseKeyRange(args, 1, *type, from, to); rc >= 0) return rc;
    if (int rc = options.Resolve(args); rc >= 0) return rc;

    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("delete", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        if (all) {
            if (!DeleteAllRecords(scale, *type, why)) return {false, why};
            return {true, std::string("every ") + type->name + " record deleted"};
        }
        const int64_t n = DeleteRecords(scale, *type, from, to,
                                        [&](uint64_t done, uint64_t total) { board.Update(row, done, total); }, why);
        if (n < 0) return {false, why};
        return {true, std::to_string(n) + " " + type->name + " records deleted"};
    });
    return rc;
}

}  // namespace scalelink::tool
