// scalelink report: a sales report from scales, as a table, its text lines,
// CSV or JSON Lines.
#include "cli/line_options.h"
#include "base/interrupt.h"
#include "fleet/parallel.h"
#include "input/type_names.h"
#include "output/data_writer.h"
#include "client/text_form.h"
#include "base/messages.h"
#include "output/record_formats.h"
#include "output/report_table.h"
#include "output/terminal.h"
#include "output/text_lines.h"
#include "scale/scale_session.h"
#include "subcommands/commands.h"

#include <scalelink/scalelink.h>

#include <mutex>

namespace scalelink::tool {
namespace {

// Default upper record number: well above the records of a day's report, and
// a READ GE still ends within a second or two on every report index.
constexpr int64_t kDefaultLastRecord = 100;

// The defaults 1 and 100 and the selector 0 are spelled out in the texts, so a change to
// kDefaultLastRecord or to the initial values in ReportCommand has to be made in them too.
const char kUsage[] =
    "usage: scalelink report NAME [FROM TO] [OPTIONS]\n"
    "\n"
    "Reads the sales report NAME from each scale over record numbers FROM to TO\n"
    "and prints its lines. FROM TO defaults to 1 100: past its last record a\n"
    "scale answers a report request with an empty reply, so every number up to\n"
    "TO costs an exchange (per report index); give a larger TO for scales that\n"
    "hold more records. A scale that answers every request without a record (it\n"
    "refuses them, or holds none) is a failure, exit status 1.\n"
    "\n"
    "--format table (the default) aligns the columns for reading; --format text\n"
    "prints the library's report lines as they are, comma-separated. --format\n"
    "csv prints a header row of the report's field names (the report prefix\n"
    "lead, selector, report_index, then the report's columns), then one row per\n"
    "line, quoted as RFC 4180 asks; --format json prints JSON Lines, one object\n"
    "per line with the field names as keys and numbers as numbers. With several\n"
    "scales each line starts with the scale (the column and key \"scale\"), and\n"
    "a table is not offered. Lines end in \"\\n\" (\"\\r\\n\" with --crlf; JSON\n"
    "Lines always in \"\\n\").";

}  // namespace

// Resolves the report name to its type code and field list, builds one command header and one
// parameter string, and has every scale's callback run the same request. A callback collects all
// lines of its scale, formats them into one string and writes that under a lock, so scales that
// finish together don't mix their rows.
int ReportCommand(int argc, char** argv)
{
    Arguments args("report", kUsage);
    LineOptions options;
    std::string selector = "0", format = "table";
    bool crlf = false;
    args.Option("--selector", &selector, "report selector (default 0)", "N");
    args.Option("--format", &format, "table (default), text, csv or json", "F");
    args.Flag("--crlf", &crlf, "end each line in \"\\r\\n\" instead of \"\\n\"");
    options.AddTo(args);
    args.Footer("NAME is a report name in any letter case with \"-\" or \"_\" for blanks, or its type\ncode:\n" +
                WrapList(ReportNames(), "  ", HelpColumns()));
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    ReportType report;
    if (!FindReport(args.Positionals()[0], report))
        return args.UsageError("unknown report \"" + args.Positionals()[0] + "\"");
    if (format != "table" && format != "text" && format != "csv" && format != "json")
        return args.UsageError("--format is table, text, csv or json");
    const catalogue::TypeInfo* type = catalogue::FindType(report.code);
    if (type == nullptr) return args.UsageError("no field list for the " + report.name);
    // These values stand when no range is given. A range typed by the user may begin at 0, while
    // the default begins at 1.
    int64_t sel = 0, from = 1, to = kDefaultLastRecord;
    if (!ParseNumber(selector, 0, 0x7FFFFFFF, sel)) return args.UsageError("--selector is a number");
    const auto& p = args.Positionals();
    // NAME is the first positional, so a count of 2 means FROM came without TO; a count of 1 keeps
    // the defaults.
    if (p.size() == 2) return args.UsageError("give both FROM and TO, or neither");
    if (p.size() == 3 && (!ParseNumber(p[1], 0, 0x7FFFFFFF, from) || !ParseNumber(p[2], 0, 0x7FFFFFFF, to)))
        return args.UsageError("record numbers are 0 to 2147483647");
    if (from > to) return args.UsageError("FROM is above TO");
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    const bool several = options.lines.size() > 1;
    // Can be tested only after Resolve, which settles how many scales there are.
    if (several && format == "table")
        return args.UsageError("several scales print no table: --format text, csv or json");
    std::vector<FieldInfo> fields = client::ReportFields(*type);
    // The extra field must be first, because each row below puts the scale's label ahead of the
    // report's values. Header, CSV cells and JSON keys all pair with the values by position.
    if (several) fields.insert(fields.begin(), FieldInfo{"scale", FieldKind::Text, -1, -1, 0, 0, 0, 0});
    const std::string_view lineEnd = crlf ? "\r\n" : "\n";
    // The CSV header goes out with the first scale's rows.
    std::mutex headerMutex;
    // Starts as true for the other formats, so the test under the lock adds a header to CSV alone.
    bool headerWritten = format != "csv";

    const std::string command = report.name + ",READ GE";
    CMDHEADER header{};
    StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &header, sizeof header, ",");
    // With no range and no selector given this is "1,100,0,0": first record, last record, a fixed
    // 0, selector.
    const std::string parameters = std::to_string(from) + "," + std::to_string(to) + ",0," + std::to_string(sel);

    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    const int rc = RunOnLines("report", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        std::vector<std::string> lines;
        // Set before RunReport, which delivers the report's text through it. One call may carry
        // several lines: "a\r\nb" is cut at index 2, the "\r" is dropped from "a", and the search
        // resumes at 3 for "b", which runs to the end. Empty lines are left out, so lines.empty()
        // below really means that no data came.
        scale.onRecord = [&](std::string_view text, int) {
            for (size_t at = 0; at < text.size();) {
                size_t end = text.find('\n', at);
                if (end == std::string_view::npos) end = text.size();
                std::string l(text.substr(at, end - at));
                if (!l.empty() && l.back() == '\r') l.pop_back();
                if (!l.empty()) lines.push_back(std::move(l));
                at = end + 1;
            }
        };
        // The total is passed as 0 and just the count of exchanges moves.
        scale.onProgress = [&](int exchanges) { board.Update(row, static_cast<uint64_t>(exchanges), 0); };
        const int result = scale.RunReport(header, report.name, parameters);
        // Both conditions are needed: a report that was complete when the stop came is still
        // printed. After an interrupted read the lines are counted in the message but not written.
        if (interrupt::Stopping() && result < 0)
            return {false, "interrupted after " + Plural(lines.size(), "report line")};
        // A result of -2 alone isn't taken as an error here; whether any line arrived decides, in
        // the test for an empty report below.
        if (result < 0 && result != -2) return {false, "reading the report: " + scale.Describe(result)};
        // The scale's answer past a report's last record, its error mark, reads
        // as an empty reply: a report without a single line is one the scale
        // refused throughout (or holds nothing of), not a success.
        if (lines.empty())
            return {false, "no record of the " + report.name + " for record numbers " + std::to_string(from) +
                               " to " + std::to_string(to) + ": the scale answered every request without one"};
        // Each scale's lines together, as its report is complete.
        std::string text;
        // Kept in a variable because values holds a view of it for every row; a temporary would
        // leave that view dangling.
        const std::string label = line.Label();
        if (format == "table") {
            for (const std::string& l : FormatTable(lines)) AppendLines(text, l, crlf);
        } else if (format == "text") {
            // The label becomes a field of its own in front of the line, so with several scales
            // each text line has one column more than with one.
            for (const std::string& l : lines) AppendLines(text, several ? label + "," + l : l, crlf);
        } else {
            std::vector<std::string_view> values, own;
            for (const std::string& l : lines) {
                // A line that can't be split fails the scale before any of its text is written, so
                // none of its rows reach the output.
                if (!client::ReportValues(*type, l, ",", own, why)) return {false, why};
                values.clear();
                if (several) values.push_back(label);
                values.insert(values.end(), own.begin(), own.end());
                if (format == "json") {
                    // JSON Lines take no lineEnd, so --crlf has no effect on them, and a short
                    // line isn't padded as CSV rows are below.
                    text += JsonLine(fields, values);
                    continue;
                }
                values.resize(fields.size());  // a line that ends early: empty cells
                text += CsvRow(values, lineEnd);
            }
        }
        bool written = false;
        {
            // The header test, the write and the flush share one lock. Released earlier, it would
            // let another scale's rows come between, or let two scales both find the header
            // missing.
            std::lock_guard<std::mutex> lock(headerMutex);
            // Put at the front of this scale's rows so that both go out in one write. Scales that
            // failed never get here, so the header falls to the first one that has rows.
            if (!headerWritten) text.insert(0, CsvHeader(fields, lineEnd));
            written = WriteData(text) && FlushData();
            headerWritten = true;
        }
        if (!written) return {false, "cannot write to standard output: " + DataWriteError()};
        return {true, Plural(lines.size(), "report line")};
    });
    return rc != 0 ? rc : FinishData("report", rc);
}

}  // namespace scalelink::tool
