// scalelink collect: sales reports from every scale into an SQLite database.
//
// Each report record is asked for with its own request (ProcBinStream with a
// request from the report's converter), one report index at a time. A scale
// answers a READ GE request for record n with its first record at or above
// n, so the walk continues from the number each reply carries and ends at
// the first reply without a record: one exchange per record plus one per
// report index. (ProcStrStream_Report walks every index over one range and
// does not end an index at an empty reply, so each number past an index's
// last record would cost an exchange.)
#include "cli/line_options.h"
#include "fleet/interrupt.h"
#include "fleet/parallel.h"
#include "input/type_names.h"
#include "output/messages.h"
#include "output/terminal.h"
#include "scale/scale_session.h"
#include "state/report_db.h"
#include "subcommands/commands.h"

#include "protocol/name_tables.h"
#include "protocol/record_types.h"

#include <scalelink/scalelink.h>

#include <array>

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

constexpr int64_t kLastNumber = 9999999;
constexpr size_t kCalendarReplySize = 956;

struct Report {
    std::string name;
    int code = 0;
    uint32_t firstIndex = 1, indexCount = 1;
    bool singleStep = false;  // the whole report comes in the reply to one request
    CMDHEADER header{};
    const RECTYPEINFO* type = nullptr;
};

uint32_t LoadLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Field n (from 0) of a comma-separated line.
std::string Field(std::string_view line, size_t n)
{
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = line.find(',', at);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return std::string(line.substr(at, line.find(',', at) - at));
}

// The field of a report line (after the three prefix fields) that tells the
// line's part of its record: the ticket item, the discount label or the
// hour; -1 for the one-line records, -2 for the calendar slots, told by
// their order in the reply.
int PartField(int code)
{
    switch (code) {
    case 282: return 6;
    case 284: return 7;
    case 285: return 9;
    case 286:
    case 287: return 9;
    case 288: return 10;
    case 291: return 7;
    case 293:
    case 294:
    case 295: return -2;
    default: return -1;
    }
}

// A report name whose retrieval runs report index r alone and asks for one
// record number at a time; empty when there is none.
std::string NameOfIndex(uint32_t r)
{
    for (std::string name : ReportNames()) {
        name = name.substr(1, name.size() - 2);
        if (static_cast<uint32_t>(FirstReportIndexByName(name)) == r && ReportIndexCountByName(name) == 1 &&
            SingleStepByName(name) == 0)
            return name;
    }
    return {};
}

// The report prefix the library puts before every report line of this line
// handle, read back from the lines an empty calendar reply gives: the prefix
// and five delimiters.
std::string LinePrefix(int handle)
{
    const RECTYPEINFO* calendar = RecordTypeInfo(293);
    std::array<unsigned char, kCalendarReplySize> zeros{};
    std::array<char, 2048> text{};
    if (calendar == nullptr || calendar->binToStr(zeros.data(), static_cast<uint32_t>(zeros.size()), text.data(),
                                                  static_cast<uint32_t>(text.size()), ",", handle) <= 0)
        return {};
    std::string_view first(text.data());
    first = first.substr(0, first.find('\r'));
    return std::string(first.substr(0, first.size() >= 5 ? first.size() - 5 : 0));
}

// The reply's lines, under the prefix of the request ("1,selector,index"),
// as rows of the record.
void AddLines(std::string_view text, const std::string& linePrefix, const std::string& selector, int64_t index,
              int64_t record, int code, std::vector<ReportRow>& rows)
{
    const std::string prefix = "1," + selector + "," + std::to_string(index);
    const int partField = PartField(code);
    size_t slot = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(at, end - at);
        at = end + 1;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l.empty()) continue;
        if (l.substr(0, linePrefix.size()) == linePrefix) l.remove_prefix(linePrefix.size());
        ReportRow row{selector, index, record, {}, prefix + std::string(l)};
        ++slot;
        row.part = partField == -2 ? std::to_string(slot) : partField >= 0 ? Field(row.line, size_t(partField)) : "";
        rows.push_back(std::move(row));
    }
}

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
    std::vector<Report> reports;
    for (const std::string& name : args.Positionals()) {
        ReportType found;
        if (!FindReport(name, found)) return args.UsageError("unknown report \"" + name + "\"");
        Report r;
        r.name = found.name;
        r.code = found.code;
        r.firstIndex = static_cast<uint32_t>(FirstReportIndexByName(r.name));
        r.indexCount = static_cast<uint32_t>(ReportIndexCountByName(r.name));
        r.singleStep = SingleStepByName(r.name) != 0;
        r.type = RecordTypeInfo(r.code);
        const std::string command = r.name + ",READ GE";
        if (r.type == nullptr || r.type->strToBin == nullptr ||
            StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &r.header, sizeof r.header, ",") != 8)
            return args.UsageError("the library cannot read the " + r.name);
        reports.push_back(r);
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
        std::string linePrefix = LinePrefix(scale.Handle());
        uint64_t exchanges = 0, empty = 0, lineCount = 0;
        AddCounts total;
        std::array<unsigned char, 4096> request{};
        for (const Report& report : reports) {
            std::vector<ReportRow> rows;
            // One request: its result, or 1 when stopping.
            // The first request of an index goes through report retrieval,
            // under a name that runs that index alone, when there is one: the
            // line's report prefix then names the index, which the converters
            // read (the discount report lists all its items only under index
            // 1). Over a range of one number it makes one exchange and leaves
            // the reply in the outputs, also one for a higher number.
            auto ask = [&](int64_t index, int64_t number, bool firstOfIndex, int& result) {
                if (interrupt::Stopping()) return false;
                const std::string byName = firstOfIndex ? NameOfIndex(static_cast<uint32_t>(index)) : "";
                if (!byName.empty()) {
                    const std::string n = std::to_string(number);
                    result = scale.RunReport(report.header, byName, n + "," + n + ",0," + selector);
                    linePrefix = LinePrefix(scale.Handle());
                    board.Update(row, ++exchanges, 0);
                    return true;
                }
                std::string text = "1," + selector + "," + std::to_string(index) + "," + std::to_string(number);
                text.append(9, ',');
                const uint32_t size = static_cast<uint32_t>(report.type->recordSize);
                result = report.type->strToBin(text.c_str(), static_cast<uint32_t>(text.size()), request.data(), size, ",");
                if (result >= 0) {
                    result = scale.RunBinary(report.header, request.data(), 1, size);
                    board.Update(row, ++exchanges, 0);
                }
                return true;
            };
            for (uint32_t index = report.firstIndex; index - report.firstIndex < report.indexCount; ++index) {
                int64_t number = report.singleStep ? 1 : first;
                for (bool firstOfIndex = true; number <= last; firstOfIndex = false) {
                    int result = 0;
                    if (!ask(index, number, firstOfIndex && !report.singleStep, result)) return {false, "interrupted"};
                    if (result < 0)
                        return {false, "reading the " + report.name + " (index " + std::to_string(index) +
                                           ", record " + std::to_string(number) + "): " + DescribeResult(result)};
                    const std::string_view text = scale.TextOut();
                    if (report.singleStep) {
                        if (text.empty()) ++empty;
                        AddLines(text, linePrefix, selector, index, 1, report.code, rows);
                        break;
                    }
                    // Every record-indexed reply holds its record number at byte 4;
                    // a reply without a record leaves the output zero.
                    const int64_t record = static_cast<int32_t>(LoadLe32(scale.BinOut() + 4));
                    if (record == 0) {
                        ++empty;
                        if (!walkEveryNumber) break;
                        ++number;
                        continue;
                    }
                    if (record < number)
                        return {false, "the " + report.name + " answered record " + std::to_string(record) +
                                           " to a request for record " + std::to_string(number)};
                    if (record > last) break;
                    AddLines(text, linePrefix, selector, index, record, report.code, rows);
                    number = record + 1;
                }
            }
            AddCounts counts;
            if (!database.Add(report.code, report.name, line.Label(), line.Address(), rows, counts, why))
                return {false, why};
            lineCount += rows.size();
            total.added += counts.added;
            total.updated += counts.updated;
        }
        return {true, Plural(lineCount, "report line") + " (" + std::to_string(total.added) + " new, " +
                          std::to_string(total.updated) + " updated) in " + Plural(exchanges, "exchange") + ", " +
                          std::to_string(empty) + " without a record"};
    });
}

}  // namespace scalelink::tool
