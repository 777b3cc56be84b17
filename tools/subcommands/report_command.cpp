// scalelink report: a sales report from scales, as a table or as CSV lines.
#include "cli/line_options.h"
#include "fleet/interrupt.h"
#include "fleet/parallel.h"
#include "input/type_names.h"
#include "output/data_writer.h"
#include "output/messages.h"
#include "output/report_table.h"
#include "output/terminal.h"
#include "output/text_lines.h"
#include "scale/scale_session.h"
#include "subcommands/commands.h"

#include <scalelink/scalelink.h>

namespace scalelink::tool {
namespace {

// Default upper record number: well above the records of a day's report, and
// a READ GE still ends within a second or two on every report index.
constexpr int64_t kDefaultLastRecord = 100;

const char kUsage[] =
    "usage: scalelink report NAME [FROM TO] [OPTIONS]\n"
    "\n"
    "Reads the sales report NAME from each scale over record numbers FROM to TO\n"
    "and prints its lines: as an aligned table (default) or as CSV lines, each\n"
    "ending in \"\\n\" (\"\\r\\n\" with --crlf). FROM TO defaults to 1 100: past its\n"
    "last record a scale answers a report request with an empty reply, so every\n"
    "number up to TO costs an exchange (per report index); give a larger TO for\n"
    "scales that hold more records. A scale that answers every request without\n"
    "a record (it refuses them, or holds none) is a failure, exit status 1.";

}  // namespace

int ReportCommand(int argc, char** argv)
{
    Arguments args("report", kUsage);
    LineOptions options;
    std::string selector = "0", format = "table";
    bool crlf = false;
    args.Option("--selector", &selector, "report selector (default 0)", "N");
    args.Option("--format", &format, "table or csv", "F");
    args.Flag("--crlf", &crlf, "end each line in \"\\r\\n\" instead of \"\\n\"");
    options.AddTo(args);
    args.Footer("NAME is a report name in any letter case with \"-\" or \"_\" for blanks, or its type\ncode:\n" +
                WrapList(ReportNames(), "  ", HelpColumns()));
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    ReportType report;
    if (!FindReport(args.Positionals()[0], report))
        return args.UsageError("unknown report \"" + args.Positionals()[0] + "\"");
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

    const std::string command = report.name + ",READ GE";
    CMDHEADER header{};
    StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &header, sizeof header, ",");
    const std::string parameters = std::to_string(from) + "," + std::to_string(to) + ",0," + std::to_string(sel);

    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    const int rc = RunOnLines("report", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        std::vector<std::string> lines;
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
        const int result = scale.RunReport(header, report.name, parameters);
        if (interrupt::Stopping() && result < 0)
            return {false, "interrupted after " + Plural(lines.size(), "report line")};
        if (result < 0 && result != -2) return {false, "reading the report: " + DescribeResult(result)};
        // The scale's answer past a report's last record, its error mark, reads
        // as an empty reply: a report without a single line is one the scale
        // refused throughout (or holds nothing of), not a success.
        if (lines.empty())
            return {false, "no record of the " + report.name + " for record numbers " + std::to_string(from) +
                               " to " + std::to_string(to) + ": the scale answered every request without one"};
        // Each scale's lines together, as its report is complete.
        std::string text;
        if (format == "csv")
            for (const std::string& l : lines) AppendLines(text, l, crlf);
        else
            for (const std::string& l : FormatTable(lines)) AppendLines(text, l, crlf);
        if (!WriteData(text) || !FlushData())
            return {false, "cannot write to standard output: " + DataWriteError()};
        return {true, Plural(lines.size(), "report line")};
    });
    return rc != 0 ? rc : FinishData("report", rc);
}

}  // namespace scalelink::tool
