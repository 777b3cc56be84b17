// scalelink collect: sales reports from every scale into an SQLite database.
//
// Each report is walked by the client layer (client/report_walk.h): record
// by record with READ GE, continuing from the number each reply carries, up
// to the first reply without a record.
#include "cli/line_options.h"
#include "client/report_walk.h"
#include "base/interrupt.h"
#include "fleet/parallel.h"
#include "input/type_names.h"
#include "base/messages.h"
#include "output/terminal.h"
#include "scale/master_data.h"
#include "scale/scale_session.h"
#include "state/report_db.h"
#include "subcommands/commands.h"

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink collect REPORT... --db PATH [OPTIONS]\n"
    "\n"
    "Reads each REPORT from every scale and adds its lines to the SQLite\n"
    "database PATH: one table per report (plu_total_report, ...) with the\n"
    "columns scale, address, collected_at, selector, report_index, record,\n"
    "part, line, then one per field of the line, named as docs/records.md\n"
    "names the report's fields (field_N where it names none). A row is keyed\n"
    "by the scale, selector, report index, record number and part (the item,\n"
    "hour, discount or calendar slot the line shows): collecting again adds\n"
    "no row, and a record whose figures\n"
    "changed updates its rows. The Plu Sale and the Day-, Month- and Year-Time\n"
    "reports come in one exchange per report index; the others are read from\n"
    "record --from on, continuing from the number each reply carries, up to\n"
    "the first reply without a record, or with --to through that number.";

constexpr int64_t kLastNumber = client::kLastReportNumber;

}  // namespace

int CollectCommand(int argc, char** argv)
{
    Arguments args("collect", kUsage);
    LineOptions options;
    std::string db, from, to, selector = "0";
    args.Option("--db", &db, "the SQLite database to add to (made when missing)", "PATH");
    args.Option("--from", &from, "first record number to ask (default 1)", "N");
    args.Option("--to", &to, "last record number to ask, asking every number up to\nit (default: up to the first reply without a record)", "N");
    args.Option("--selector", &selector, "report selector (default 0)", "N");
    options.AddTo(args);
    args.Footer("REPORT is a report name in any letter case with \"-\" or \"_\" for blanks,\nor its type code:\n" +
                WrapList(ReportNames(), "  ", HelpColumns()));
    if (int rc = args.Parse(argc, argv, 1, 64); rc >= 0) return rc;
    if (db.empty()) return args.UsageError("give the database with --db PATH");
    std::vector<client::ReportName> reports;
    for (const std::string& name : args.Positionals()) {
        client::ReportName found;
        if (!client::FindReport(name, found)) return args.UsageError("unknown report \"" + name + "\"");
        reports.push_back(found);
    }
    int64_t first = 1, last = kLastNumber, sel = 0;
    if (!from.empty() && !ParseNumber(from, 0, kLastNumber, first)) return args.UsageError("--from is 0 to 9999999");
    if (!to.empty() && !ParseNumber(to, 0, kLastNumber, last)) return args.UsageError("--to is 0 to 9999999");
    if (first > last) return args.UsageError("--from is above --to");
    if (!ParseNumber(selector, 0, 0x7FFFFFFF, sel)) return args.UsageError("--selector is a number");
    selector = std::to_string(sel);
    const bool walkEveryNumber = !to.empty();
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
        client::ReportQuery query;
        query.from = first;
        query.to = last;
        query.everyNumber = walkEveryNumber;
        query.selector = static_cast<int32_t>(sel);
        client::ReportCount counted;
        uint64_t lineCount = 0;
        AddCounts total;
        for (const client::ReportName& report : reports) {
            std::vector<ReportRow> rows;
            const std::string prefix = "1," + selector + ",";
            const bool ok = client::WalkReport(
                scale, report, query,
                [&](const client::ReportLine& l) {
                    rows.push_back({selector, l.reportIndex, l.record, std::string(l.part),
                                    prefix + std::to_string(l.reportIndex) + "," + std::string(l.columns)});
                    board.Update(row, counted.exchanges, 0);
                    return true;
                },
                counted, why);
            if (!ok) return {false, ProgramWords(why)};
            AddCounts counts;
            if (!database.Add(report.type->code, std::string(report.name), line.Label(), line.Address(), rows, counts,
                              why))
                return {false, why};
            lineCount += rows.size();
            total.added += counts.added;
            total.updated += counts.updated;
        }
        const uint64_t exchanges = counted.exchanges, empty = counted.empty;
        return {true, Plural(lineCount, "report line") + " (" + std::to_string(total.added) + " new, " +
                          std::to_string(total.updated) + " updated) in " + Plural(exchanges, "exchange") + ", " +
                          std::to_string(empty) + " without a record"};
    });
}

}  // namespace scalelink::tool
