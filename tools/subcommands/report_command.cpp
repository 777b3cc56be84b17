// scalelink report: a sales report from scales, as a table or as CSV lines.
#include "cli/arguments.h"
#include "subcommands/commands.h"
#include "cli/line_options.h"
#include "output/output.h"
#include "fleet/parallel.h"
#include "output/report_table.h"
#include "scale/scale_session.h"

#include "commands/name_tables.h"

#include <scalelink/scalelink.h>

#include <algorithm>
#include <cstdio>

namespace scalelink::tool {
namespace {

constexpr int kLargestTypeCode = 1023;
// Default upper record number: well above the records of a day's report, and
// a READ GE still ends within a second or two on every report index.
constexpr int64_t kDefaultLastRecord = 100;

// Report names in type code order; "Non-PLU Report" shares 283 with
// "PLU Total Report" and is named here because a lookup by code cannot find it.
std::string ReportNames()
{
    std::string names;
    for (int code = 0; code <= kLargestTypeCode; ++code) {
        const char* name = TypeNameByCode(code);
        if (name == nullptr || ReportFlagByCode(code) == 0) continue;
        names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
        if (code == 283) names += ", \"Non-PLU Report\"";
    }
    return names;
}

std::string Usage()
{
    return std::string(
               "usage: scalelink report NAME [FROM TO] [--selector N] [--format table|csv] [--line LINES]\n"
               "\n"
               "Reads the sales report NAME from each scale over record numbers FROM to TO\n"
               "and prints its lines: as an aligned table (default) or as CSV lines.\n"
               "FROM TO defaults to 1 100: past its last record a scale answers a report\n"
               "request with an empty reply, so every number up to TO costs an exchange\n"
               "(per report index); give a larger TO for scales that hold more records.\n"
               "  --selector N    report selector (default 0)\n"
               "  --format F      table or csv\n") +
           kLineOptionsHelp + "\nNAME is a report name in any letter case:\n  " + ReportNames() + "\n";
}

}  // namespace

int ReportCommand(int argc, char** argv)
{
    const std::string usage = Usage();
    Arguments args("report", usage.c_str());
    LineOptions options;
    options.AddTo(args);
    std::string selector = "0", format = "table";
    args.Option("--selector", &selector);
    args.Option("--format", &format);
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    const std::string& name = args.Positionals()[0];
    if (ReportFlagByName(name) != 1) return args.UsageError("unknown report \"" + name + "\"");
    if (format != "table" && format != "csv") return args.UsageError("--format is table or csv");
    int64_t sel = 0, from = 1, to = kDefaultLastRecord;
    if (!ParseNumber(selector, 0, 0x7FFFFFFF, sel)) return args.UsageError("--selector is a number");
    const auto& p = args.Positionals();
    if (p.size() == 2) return args.UsageError("give both FROM and TO, or neither");
    if (p.size() == 3 && (!ParseNumber(p[1], 0, 0x7FFFFFFF, from) || !ParseNumber(p[2], 0, 0x7FFFFFFF, to)))
        return args.UsageError("record numbers are 0 to 2147483647");
    if (from > to) return args.UsageError("FROM is above TO");
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    if (options.lines.size() > 1 && format == "table")
        return args.UsageError("several scales print CSV lines only (--format csv)");

    const std::string command = name + ",READ GE";
    CMDHEADER header{};
    StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &header, sizeof header, ",");
    const std::string parameters = std::to_string(from) + "," + std::to_string(to) + ",0," + std::to_string(sel);

    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    std::vector<std::vector<std::string>> results(options.lines.size());
    const int rc = RunOnLines("report", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        std::vector<std::string>& lines = results[row];
        scale.onRecord = [&](std::string_view text, int) {
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                if (end == std::string_view::npos) end = text.size();
                std::string l(text.substr(at, end - at));
                if (!l.empty() && l.back() == '\r') l.pop_back();
                if (!l.empty()) lines.push_back(options.lines.size() > 1 ? line.Label() + "," + l : l);
                at = end + 1;
            }
        };
        scale.onProgress = [&](int exchanges) { board.Update(row, static_cast<uint64_t>(exchanges), 0); };
        const int result = scale.RunReport(header, name, parameters);
        if (result < 0 && result != -2) return {false, "reading the report: " + DescribeResult(result)};
        return {true, std::to_string(lines.size()) + " report lines"};
    });
    for (const auto& lines : results) {
        if (format == "csv")
            for (const std::string& l : lines) std::fprintf(DataOut(), "%s\n", l.c_str());
        else
            PrintTable(DataOut(), lines);
    }
    std::fflush(DataOut());
    return rc;
}

}  // namespace scalelink::tool
