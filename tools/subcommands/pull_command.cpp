// scalelink pull: master-data records from scales as text lines.
#include "subcommands/commands.h"
#include "cli/line_options.h"
#include "scale/master_data.h"
#include "output/output.h"
#include "fleet/parallel.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace scalelink::tool {
namespace {

std::string Usage()
{
    return std::string(
               "usage: scalelink pull TYPE [FROM TO] [--line LINES] [--output PATH] [--delimiter D]\n"
               "\n"
               "Reads the records with keys FROM to TO (default: all) from each scale and\n"
               "prints them as text lines, exactly as push takes them back.\n"
               "  --output PATH   write to the file PATH instead of standard output; with\n"
               "                  several scales PATH is a directory that receives one file\n"
               "                  per scale, ADDRESS_PORT.txt (required then)\n"
               "  --delimiter D   field delimiter of the lines (default \",\")\n") +
           kLineOptionsHelp + "\nTYPE is a record type name in any letter case (extra-text for \"Extra Text\"):\n  " +
           ConverterNames(false, false) + "\n";
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f != nullptr && f != DataOut()) std::fclose(f);
    }
};

}  // namespace

// Parses FROM TO positionals at index first of args into from..to, limited to
// the type's keys. Returns -1 to go on, or 2 after a usage error.
int ParseKeyRange(const Arguments& args, size_t first, const ConverterEntry& type, uint32_t& from, uint32_t& to)
{
    const auto& p = args.Positionals();
    const uint32_t largest = LargestKey(type);
    from = 0;
    to = largest;
    if (p.size() == first) return -1;
    if (p.size() != first + 2) return args.UsageError("give both FROM and TO, or neither");
    int64_t a = 0, b = 0;
    if (!ParseNumber(p[first], 0, largest, a) || !ParseNumber(p[first + 1], 0, largest, b))
        return args.UsageError(std::string("keys of ") + type.name + " are numbers from 0 to " +
                               std::to_string(largest));
    if (a > b) return args.UsageError("FROM is above TO");
    from = static_cast<uint32_t>(a);
    to = static_cast<uint32_t>(b);
    return -1;
}

int PullCommand(int argc, char** argv)
{
    const std::string usage = Usage();
    Arguments args("pull", usage.c_str());
    LineOptions options;
    options.AddTo(args);
    std::string delimiter = ",", output;
    args.Option("--delimiter", &delimiter);
    args.Option("--output", &output);
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    if (delimiter.empty()) return args.UsageError("the delimiter must not be empty");
    const ConverterEntry* type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return 2;
    uint32_t from = 0, to = 0;
    if (int rc = ParseKeyRange(args, 1, *type, from, to); rc >= 0) return rc;
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    const bool several = options.lines.size() > 1;
    if (several && output.empty()) return args.UsageError("several scales need --output DIRECTORY");
    if (several) {
        struct stat st{};
        if (stat(output.c_str(), &st) != 0 && mkdir(output.c_str(), 0777) != 0) {
            PrintError("pull", ("cannot make the directory \"" + output + "\": " + std::strerror(errno)).c_str());
            return 1;
        }
    }

    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("pull", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        std::string path = output;
        if (several) path = output + "/" + line.address + "_" + std::to_string(line.port) + ".txt";
        std::unique_ptr<std::FILE, FileCloser> out(path.empty() ? DataOut() : std::fopen(path.c_str(), "wb"));
        if (!out) return {false, "cannot write \"" + path + "\": " + std::strerror(errno)};
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        bool written = true;
        const int64_t n = PullRecords(
            scale, *type, from, to, delimiter,
            [&](std::string_view text) { written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size() && written; },
            [&](uint64_t done, uint64_t) { board.Update(row, done, 0); }, why);
        if (n < 0) return {false, why};
        if (!written || std::fflush(out.get()) != 0) return {false, "cannot write the records"};
        return {true, std::to_string(n) + " " + type->name + " records read" + (path.empty() ? "" : " to " + path)};
    });
    return rc;
}

}  // namespace scalelink::tool
