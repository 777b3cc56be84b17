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
    "columns collection, scale, address, collected_at, selector, report_index,\n"
    "record, part, line, then one per field of the line, named as\n"
    "docs/records.md names the report's fields and typed by them (INTEGER,\n"
    "REAL, TEXT). A row is never changed or removed: a line held already as it\n"
    "stands adds no row, and a line that differs from the one held under its\n"
    "record number and part (the item, hour, discount or calendar slot it\n"
    "shows) is a new row of this collection, so every figure a scale reported\n"
    "stays. The tables collections, scales (name, address, tags) and\n"
    "scale_tags (scale, tag) say when each collect ran and what each scale is.\n"
    "\n"
    "Rows are committed at each report index and every 2000 rows: an\n"
    "interrupted or failed collect keeps what it committed and says how far it\n"
    "got. The Plu Sale and the Day-, Month- and Year-Time reports come in one\n"
    "exchange per report index and take no --from or --to; the others are read\n"
    "from record --from on, continuing from the number each reply carries, up\n"
    "to the first reply without a record, or with --to through that number.";

constexpr int64_t kLastNumber = client::kLastReportNumber;

}  // namespace

int CollectCommand(int argc, char** argv)
{
    Arguments args("collect", kUsage);
    LineOptions options;
    std::string db, from, to, selector = "0";
    args.Option("--db", &db,
                "the SQLite database to add to (made when missing), or a\n"
                "postgresql://... URI: a PostgreSQL database a chain shares",
                "PATH|URI");
    args.Option("--from", &from, "first record number to ask (default 1)", "N");
    args.Option("--to", &to, "last record number to ask, asking every number up to\nit (default: up to the first reply without a record)", "N");
    args.Option("--selector", &selector, "report selector (default 0)", "N");
    options.AddTo(args);
    args.Footer("REPORT is a report name in any letter case with \"-\" or \"_\" for blanks,\nor its type code:\n" +
                WrapList(ReportNames(), "  ", HelpColumns()));
    if (int rc = args.Parse(argc, argv, 1, 64); rc >= 0) return rc;
    if (db.empty()) return args.UsageError("give the database with --db PATH");
    std::vector<client::ReportName> reports;
    std::string reportList;
    for (const std::string& name : args.Positionals()) {
        client::ReportName found;
        if (!client::FindReport(name, found)) return args.UsageError("unknown report \"" + name + "\"");
        if (found.run.singleStep && (!from.empty() || !to.empty()))
            return args.UsageError("the " + std::string(found.name) +
                                   " comes in one exchange per report index: it takes no --from or --to");
        reports.push_back(found);
        reportList += (reportList.empty() ? "" : ", ") + std::string(found.name);
    }
    int64_t first = 1, last = kLastNumber, sel = 0;
    if (!from.empty() && !ParseNumber(from, 0, kLastNumber, first)) return args.UsageError("--from is 0 to 9999999");
    if (!to.empty() && !ParseNumber(to, 0, kLastNumber, last)) return args.UsageError("--to is 0 to 9999999");
    if (first > last) return args.UsageError("--from is above --to");
    if (!ParseNumber(selector, 0, 0x7FFFFFFF, sel)) return args.UsageError("--selector is a number");
    const bool walkEveryNumber = !to.empty();
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    ReportDatabase database;
    std::string error;
    int64_t collection = 0;
    if (!database.Open(db, error) || !database.BeginCollection(reportList, collection, error)) {
        PrintError("collect", error.c_str());
        return 1;
    }

    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    const int rc = RunOnLines("collect", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!database.AddScale(line.Label(), line.Address(), line.tags, why)) return {false, why};
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        client::ReportQuery query;
        query.from = first;
        query.to = last;
        query.everyNumber = walkEveryNumber;
        query.selector = static_cast<int32_t>(sel);
        client::ReportCount counted;
        uint64_t lineCount = 0;
        AddCounts total;
        size_t complete = 0;
        for (const client::ReportName& report : reports) {
            ReportWriter writer(database, report.type->code, std::string(report.name), line.Label(), line.Address(),
                                collection);
            std::string stored;
            const std::string prefix = "1," + std::to_string(sel) + ",";
            const bool ok = client::WalkReport(
                scale, report, query,
                [&](const client::ReportLine& l) {
                    board.Update(row, counted.exchanges, 0);
                    return writer.Add({sel, l.reportIndex, l.record, std::string(l.part),
                                       prefix + std::to_string(l.reportIndex) + "," + std::string(l.columns)},
                                      stored);
                },
                counted, why);
            // What was read before a failure or a stop is kept.
            std::string flushed;
            const bool kept = writer.Flush(flushed);
            lineCount += writer.Committed();
            total.added += writer.Counts().added;
            total.changed += writer.Counts().changed;
            total.held += writer.Counts().held;
            if (ok && kept) {
                ++complete;
                continue;
            }
            std::string account = "kept " + Plural(writer.Committed(), "report line") + " of the " +
                                  std::string(report.name);
            if (writer.Committed() > 0)
                account += " through index " + std::to_string(writer.LastIndex()) + ", record " +
                           std::to_string(writer.LastRecord());
            if (complete > 0) account += ", and " + Plural(complete, "report") + " before it whole";
            if (!stored.empty() || !kept) return {false, (stored.empty() ? flushed : stored) + "; " + account};
            if (interrupt::Stopping()) return {false, "interrupted: " + account};
            return {false, ProgramWords(why) + "; " + account};
        }
        const uint64_t exchanges = counted.exchanges, empty = counted.empty;
        return {true, Plural(lineCount, "report line") + " (" + std::to_string(total.added) + " new, " +
                          std::to_string(total.changed) + " changed, " + std::to_string(total.held) +
                          " held already) in " + Plural(exchanges, "exchange") + ", " + std::to_string(empty) +
                          " without a record"};
    });
    if (rc != 130 && !database.FinishCollection(collection, error)) {
        PrintError("collect", error.c_str());
        return 1;
    }
    return rc;
}

}  // namespace scalelink::tool
