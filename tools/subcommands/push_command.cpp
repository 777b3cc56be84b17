// scalelink push: master-data records from a text file to scales.
#include "subcommands/commands.h"
#include "cli/line_options.h"
#include "scale/master_data.h"
#include "fleet/parallel.h"


namespace scalelink::tool {
namespace {

std::string Usage()
{
    return std::string(
               "usage: scalelink push TYPE FILE [--line LINES] [--delimiter D]\n"
               "\n"
               "Writes the records of FILE (one text line each; - for standard input) to\n"
               "each scale. Every line is checked before anything is sent.\n"
               "  --delimiter D   field delimiter of the lines (default \",\")\n") +
           kLineOptionsHelp + "\nTYPE is a record type name in any letter case (extra-text for \"Extra Text\"):\n  " +
           ConverterNames(false, false) + "\n";
}

}  // namespace

int PushCommand(int argc, char** argv)
{
    const std::string usage = Usage();
    Arguments args("push", usage.c_str());
    LineOptions options;
    options.AddTo(args);
    std::string delimiter = ",";
    args.Option("--delimiter", &delimiter);
    if (int rc = args.Parse(argc, argv, 2, 2); rc >= 0) return rc;
    if (delimiter.empty()) return args.UsageError("the delimiter must not be empty");
    const ConverterEntry* type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return 2;
    if (int rc = options.Resolve(args); rc >= 0) return rc;

    const std::string& path = args.Positionals()[1];
    std::vector<std::string> lines;
    std::vector<size_t> numbers;
    std::string error;
    if (!ReadRecordLines(path, lines, numbers, error) ||
        !CheckRecordLines(*type, lines, numbers, path == "-" ? "stdin" : path, delimiter, error)) {
        PrintError("push", error.c_str());
        return 1;
    }

    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("push", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        const int64_t n = PushRecords(scale, *type, lines, delimiter,
                                      [&](uint64_t done, uint64_t total) { board.Update(row, done, total); }, why);
        if (n < 0) return {false, why};
        return {true, std::to_string(n) + " " + type->name + " records written in " +
                          std::to_string(scale.Exchanges()) + " exchanges"};
    });
    return rc;
}

}  // namespace scalelink::tool
