// scalelink collect: sales reports from every scale into an SQLite database.
//
// Each report is walked by the client layer (client/report_walk.h): record
// by record with READ GE, continuing from the number each reply carries, up
// to the first reply without a record.
#include "cli/line_options.h"
#include "client/report_walk.h"
#include "base/interrupt.h"
#include "fleet/collect_scale.h"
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

// The commit interval of 2000 rows and the walk rules are spelled out here by hand; nothing below
// derives them, so a change to either has to be repeated in this text.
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

}  // namespace

// Settles every argument before the database is opened, so a usage error leaves no collection
// behind. After that one collection is begun, CollectScale runs for the lines, and the collection
// is finished under the same number.
int CollectCommand(int argc, char** argv)
{
    Arguments args("collect", kUsage);
    LineOptions options;
    // The numbers are held as text at first, because an empty string is how the checks below tell
    // an option that was not given from one given its default value.
    std::string db, from, to, selector = "0";
    args.Option("--db", &db, "the SQLite database to add to (made when missing)", "PATH");
    args.Option("--from", &from, "first record number to ask (default 1)", "N");
    args.Option("--to", &to, "last record number to ask, asking every number up to\nit (default: up to the first reply without a record)", "N");
    args.Option("--selector", &selector, "report selector (default 0)", "N");
    options.AddTo(args);
    args.Footer("REPORT is a report name in any letter case with \"-\" or \"_\" for blanks,\nor its type code:\n" +
                WrapList(ReportNames(), "  ", HelpColumns()));
    // A result of 0 or more is the exit code to return at once; a negative one means the command
    // goes on. Resolve below follows the same convention.
    if (int rc = args.Parse(argc, argv, 1, 64); rc >= 0) return rc;
    if (db.empty()) return args.UsageError("give the database with --db PATH");
    std::vector<client::ReportName> reports;
    std::string reportList;
    for (const std::string& name : args.Positionals()) {
        client::ReportName found;
        if (!client::FindReport(name, found)) return args.UsageError("unknown report \"" + name + "\"");
        // The test is on the text, not the value: "--from 1" is refused for such a report although
        // 1 is the default, and the refusal comes before the number itself is checked.
        if (found.run.singleStep && (!from.empty() || !to.empty()))
            return args.UsageError("the " + std::string(found.name) +
                                   " comes in one exchange per report index: it takes no --from or --to");
        reports.push_back(found);
        // Joins the names as found, not as typed, into one string such as "A, B" for the
        // collection. A report named twice is listed twice, here and in reports.
        reportList += (reportList.empty() ? "" : ", ") + std::string(found.name);
    }
    int64_t first = 1, last = client::kLastReportNumber, sel = 0;
    if (!from.empty() && !ParseNumber(from, 0, client::kLastReportNumber, first)) return args.UsageError("--from is 0 to 9999999");
    if (!to.empty() && !ParseNumber(to, 0, client::kLastReportNumber, last)) return args.UsageError("--to is 0 to 9999999");
    // Compares against the defaults too: "--to 0" alone fails here, since first is still 1, while
    // "--from 0 --to 0" passes and asks for record 0.
    if (first > last) return args.UsageError("--from is above --to");
    if (!ParseNumber(selector, 0, 0x7FFFFFFF, sel)) return args.UsageError("--selector is a number");
    // Depends on --to being present, not on its value: giving the highest number leaves last at
    // its default but still switches from following the replies to asking every number.
    const bool walkEveryNumber = !to.empty();
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    ReportDatabase database;
    std::string error;
    int64_t collection = 0;
    // The || keeps the order: BeginCollection runs only once Open has succeeded, and whichever of
    // the two fails leaves its message in error.
    if (!database.Open(db, error) || !database.BeginCollection(reportList, collection, error)) {
        PrintError("collect", error.c_str());
        return 1;
    }

    // Holds a pointer to database, and the callback below captures o by reference, so both must
    // live until RunOnLines has returned.
    const CollectOptions o{reports, first, last, sel, walkEveryNumber, &database, collection};
    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    const int rc = RunOnLines("collect", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        return CollectScale(line, o, options.fleet, [&](uint64_t exchanges) { board.Update(row, exchanges, 0); });
    });
    // 130 is the customary exit code of an interrupted run (128 + SIGINT's 2), and such a
    // collection is left unfinished. A run that failed in another way is still finished and keeps
    // its own exit code, unless finishing fails too.
    if (rc != 130 && !database.FinishCollection(collection, error)) {
        PrintError("collect", error.c_str());
        return 1;
    }
    return rc;
}

}  // namespace scalelink::tool
