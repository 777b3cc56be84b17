// scalelink push: master-data records from a text file to scales.
#include "cli/record_file_arguments.h"
#include "fleet/parallel.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "base/messages.h"
#include "scale/master_data.h"
#include "subcommands/commands.h"
#include "subcommands/state_marks.h"

namespace scalelink::tool {
namespace {

// Checks a record file as a whole, then writes its records to each scale. The check also yields
// the record count and the keys; the keys go to the state store before the first connection. For
// one scale a reader feeds the file's records to PushRecords as they are sent, and for several
// they are converted once into a buffer that every callback sends. Both ways read through the same
// source, which checks each record again.
const char kUsage[] =
    "usage: scalelink push TYPE FILE [OPTIONS]\n"
    "\n"
    "Writes the records of FILE (one text line each, ending in \"\\n\" or \"\\r\\n\";\n"
    "- for standard input) to each scale, as many to an exchange as a request\n"
    "holds. Every line is checked before anything is sent: its key, and each field\n"
    "against what the record can hold (numbers and their range, decimal places,\n"
    "text length, flags, codes, names); one bad field fails the whole file as\n"
    "FILE:LINE: field NAME: ... The file is UTF-8 (a leading byte-order mark is\n"
    "skipped), or UTF-16 with its byte-order mark; fields are at the positions\n"
    "pull prints them. With --format csv or json FILE holds what pull --format\n"
    "csv or json prints: CSV rows under a header row that names the fields in any\n"
    "order (a field it leaves out is empty), or JSON Lines with the field names\n"
    "as keys. For one scale the file is then read again as it is sent, so memory\n"
    "does not grow with it; for several, its records are converted once and held\n"
    "in memory (their binary size: 1,000 PLUs take 0.4 MB), and every scale is\n"
    "sent the same. FILE is a regular file or standard input. On Ctrl-C the\n"
    "program stops after the exchange in flight and tells how many records each\n"
    "scale acknowledged.";

}  // namespace

// Steps run in a fixed order: arguments, file check, dry-run exit, state marks, conversion,
// sending. A failure in any step before the sending returns with no scale contacted.
int PushCommand(int argc, char** argv)
{
    Arguments args("push", kUsage);
    RecordFileArguments common;
    bool dryRun = false, lenient = false;
    std::string statePath;
    common.AddDelimiter(args);
    AddStateOption(args, statePath);
    args.Flag("--dry-run", &dryRun, "check the file and tell what would be sent; send nothing");
    args.Flag("--lenient", &lenient,
              "check only the keys; the library converts the other fields\n"
              "as it does (out-of-range numbers saturate, bad numbers are\n"
              "0, long texts are cut)");
    if (int rc = common.Parse(args, argc, argv); rc >= 0) return rc;
    const LineOptions& options = common.options;
    const std::string& delimiter = common.delimiter;
    const ConverterEntry* type = common.type;

    TextFile file;
    uint64_t total = 0;
    std::string error;
    std::vector<uint32_t> keys;
    // The order matters, since || stops at the first failure: the file has to be open before it is
    // decoded, and decoded before its records are checked. That first failure is the one error
    // holds.
    if (!file.Open(args.Positionals()[1], error) || !file.DecodeUtf16(error) ||
        !CheckRecordFile(file, *type, common.format, lenient, total, error, &keys)) {
        PrintError("push", error.c_str());
        return 1;
    }
    const std::string noun = std::string(type->name) + " record";
    const uint64_t perRequest = RecordsPerRequest(*type);
    if (dryRun) {
        // The exchange count is rounded up: 250 records at 100 to a request give (250 + 99) / 100
        // = 3, and an empty file gives 0. Returning here, ahead of MarkState, keeps a dry run from
        // touching the state.
        Tell("push", "dry run: " + Plural(total, noun) + " checked in " + file.Name() + "; would write them to " +
                         Plural(options.lines.size(), "scale") + " in " +
                         Plural((total + perRequest - 1) / perRequest, "exchange") + " each; nothing sent");
        return 0;
    }

    // The marks are made before anything is sent, so a push that breaks off midway has already
    // recorded its keys as in doubt. If marking fails, nothing is sent.
    if (!MarkState(
            statePath, options.lines,
            [&](StateStore& state, const std::string& address, std::string& why) {
                return state.Doubt(address, type->typeCode, keys, why);
            },
            error)) {
        PrintError("push", error.c_str());
        return 1;
    }
    // The file's records as checked at sending (it may have changed since).
    const auto linesOf = [&](RecordReader& reader) -> RecordSource {
        // The source returned holds references to the reader and to this function's locals, so the
        // caller's reader must outlive it; both callers keep theirs in a local variable for the
        // whole call.
        return [&](std::string_view& record, std::string& readError) {
            // A false result ends the source in either case, at the end of the records or on a
            // read error; what Error() holds is passed on for the caller to judge.
            if (!reader.Next(record)) {
                readError = reader.Error();
                return false;
            }
            std::string bad;
            // Uses the same lenient setting as the first check, so an unchanged file passes again.
            // For several scales a failure here comes before any sending; for one scale, earlier
            // exchanges may already be acknowledged.
            if (CheckRecordLine(*type, record, delimiter, lenient, bad)) return true;
            readError = file.Name() + ":" + std::to_string(reader.Number()) + ": " + bad + " (the file changed)";
            return false;
        };
    };
    // For several scales the records are converted once and every scale
    // sends the same bytes; one scale reads the file as it sends.
    std::vector<unsigned char> converted;
    const bool shared = options.lines.size() > 1;
    // The buffer is filled before RunOnLines starts the callbacks, so a record that can't be
    // converted fails the command for all scales alike.
    if (shared) {
        RecordReader reader(file, *type->type, common.format);
        if (!client::ConvertRecords(*type->type, linesOf(reader), delimiter, converted, error)) {
            PrintError("push", error.c_str());
            return 1;
        }
    }
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    return RunOnLines("push", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        // Shows the total at once, before the first exchange is acknowledged.
        board.Update(row, 0, total);
        PushCount count;
        const ProgressFn progress = [&](uint64_t done, uint64_t) { board.Update(row, done, total); };
        bool ok = false;
        if (shared) {
            ok = PushConverted(scale, *type, converted, progress, count, why);
        } else {
            RecordReader reader(file, *type->type, common.format);
            ok = PushRecords(scale, *type, linesOf(reader), delimiter, progress, count, why);
        }
        if (ok)
            return {true, Plural(count.acknowledged, noun) + " written in " + Plural(scale.Exchanges(), "exchange")};
        // Says what the scale is known to hold and what it may hold: with 120 records acknowledged
        // and 40 unanswered out of 500, it has taken between 120 and 160 of them.
        std::string account = std::to_string(count.acknowledged) + " of " + Plural(total, noun) +
                              " written and acknowledged by the scale";
        if (count.unanswered > 0)
            account += "; the request in flight (" + Plural(count.unanswered, "record") +
                       ") got no answer, so the scale may hold those too";
        // Matches the exact text the push functions put in why; if that wording changed, the
        // result would still fail with the account, through the line below.
        if (why == "interrupted") return {false, "interrupted: " + account};
        return {false, why + "; " + account};
    });
}

}  // namespace scalelink::tool
