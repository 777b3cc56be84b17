// scalelink collect: sales reports from every scale into an SQLite database.
#include "cli/line_options.h"
#include "fleet/interrupt.h"
#include "fleet/parallel.h"
#include "input/type_names.h"
#include "output/messages.h"
#include "output/terminal.h"
#include "scale/scale_session.h"
#include "state/report_db.h"
#include "subcommands/commands.h"

#include <scalelink/scalelink.h>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink collect REPORT... --db PATH [OPTIONS]\n"
    "\n"
    "Reads each REPORT from every scale and adds its lines to the SQLite\n"
    "database PATH: one table per report (plu_total_report, ...) with the\n"
    "columns scale, address, collected_at, line and field_1... A line already\n"
    "held for the scale is not added again. Reports answered in one exchange\n"
    "(Plu Sale and the Day-, Month- and Year-Time reports) are asked once; the\n"
    "others are asked in windows of 16 record numbers from 1, the next window\n"
    "only while the last one held a record, since each number past the last\n"
    "record still costs an exchange. --from and --to give the record numbers\n"
    "instead.";

constexpr int64_t kWindow = 16;
constexpr int64_t kLastNumber = 9999999;

// Reports whose whole content comes in the reply to record number 1.
bool OneExchange(int code) { return code == 282 || code == 293 || code == 294 || code == 295; }

}  // namespace

int CollectCommand(int argc, char** argv)
{
    Arguments args("collect", kUsage);
    LineOptions options;
    std::string db, from, to, selector = "0";
    args.Option("--db", &db, "the SQLite database to add to (made when missing)", "PATH");
    args.Option("--from", &from, "first record number to ask (default 1)", "N");
    args.Option("--to", &to, "last record number to ask (default: as far as the\nscale holds records)", "N");
    args.Option("--selector", &selector, "report selector (default 0)", "N");
    options.AddTo(args);
    args.Footer("REPORT is a report name in any letter case with \"-\" or \"_\" for blanks,\nor its type code:\n" +
                WrapList(ReportNames(), "  ", HelpColumns()));
    if (int rc = args.Parse(argc, argv, 1, 64); rc >= 0) return rc;
    if (db.empty()) return args.UsageError("give the database with --db PATH");
    std::vector<ReportType> reports;
    for (const std::string& name : args.Positionals()) {
        ReportType r;
        if (!FindReport(name, r)) return args.UsageError("unknown report \"" + name + "\"");
        reports.push_back(r);
    }
    int64_t first = 1, last = -1, sel = 0;
    if (!from.empty() && !ParseNumber(from, 0, kLastNumber, first)) return args.UsageError("--from is 0 to 9999999");
    if (!to.empty() && !ParseNumber(to, 0, kLastNumber, last)) return args.UsageError("--to is 0 to 9999999");
    if (last >= 0 && first > last) return args.UsageError("--from is above --to");
    if (!ParseNumber(selector, 0, 0x7FFFFFFF, sel)) return args.UsageError("--selector is a number");
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    ReportDatabase database;
    std::string error;
    if (!database.Open(db, error)) {
        PrintError("collect", error.c_str());
        return 1;
    }

    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    return RunOnLines("collect", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        const uint64_t opening = scale.Exchanges();
        uint64_t replies = 0, lineCount = 0, added = 0;
        for (const ReportType& report : reports) {
            const std::string command = report.name + ",READ GE";
            CMDHEADER header{};
            StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &header, sizeof header, ",");
            std::vector<std::string> lines;
            bool gotRecord = false;
            scale.onRecord = [&](std::string_view text, int result) {
                if (result <= 0 || text.empty()) return;
                ++replies;
                gotRecord = true;
                for (size_t at = 0; at < text.size();) {
                    size_t end = text.find('\n', at);
                    if (end == std::string_view::npos) end = text.size();
                    std::string l(text.substr(at, end - at));
                    if (!l.empty() && l.back() == '\r') l.pop_back();
                    if (!l.empty()) lines.push_back(std::move(l));
                    at = end + 1;
                }
            };
            scale.onProgress = [&](int) { board.Update(row, scale.Exchanges() - opening, 0); };
            const bool fixed = last >= 0 || OneExchange(report.code);
            int64_t a = first, b = last >= 0 ? last : OneExchange(report.code) ? first : first + kWindow - 1;
            while (true) {
                gotRecord = false;
                const std::string parameters =
                    std::to_string(a) + "," + std::to_string(b) + ",0," + std::to_string(sel);
                const int result = scale.RunReport(header, report.name, parameters);
                if (interrupt::Stopping() && result < 0) return {false, "interrupted"};
                if (result < 0 && result != -2)
                    return {false, "reading the " + report.name + ": " + DescribeResult(result)};
                if (fixed || !gotRecord || b >= kLastNumber) break;
                a = b + 1;
                b = std::min(b + kWindow, kLastNumber);
            }
            scale.onRecord = nullptr;
            scale.onProgress = nullptr;
            size_t n = 0;
            if (!database.Add(report.name, line.Label(), line.Address(), lines, n, why)) return {false, why};
            lineCount += lines.size();
            added += n;
        }
        const uint64_t exchanges = scale.Exchanges() - opening;
        return {true, Plural(lineCount, "report line") + " (" + std::to_string(added) + " new) in " +
                          Plural(exchanges, "exchange") + ", " + std::to_string(exchanges - std::min(exchanges, replies)) +
                          " without a record"};
    });
}

}  // namespace scalelink::tool
