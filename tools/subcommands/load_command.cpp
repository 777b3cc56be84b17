// scalelink load and load-bin: batch files run on scales.
#include "cli/line_options.h"
#include "cli/record_file_arguments.h"
#include "base/interrupt.h"
#include "fleet/parallel.h"
#include "input/batch_file.h"
#include "input/record_check.h"
#include "input/record_rows.h"
#include "input/text_file.h"
#include "output/data_writer.h"
#include "base/messages.h"
#include "output/text_lines.h"
#include "scale/master_data.h"
#include "scale/scale_session.h"
#include "subcommands/commands.h"
#include "subcommands/state_marks.h"

namespace scalelink::tool {
namespace {

const char kLoadUsage[] =
    "usage: scalelink load FILE [--mode N] [OPTIONS]\n"
    "\n"
    "Runs a text batch file on each scale: record lines, written as PLUs unless a\n"
    "section header line names another command. FILE is a regular file or - for\n"
    "standard input; its lines end in \"\\n\" or \"\\r\\n\". The file is checked before\n"
    "anything is sent: the records of a WRITE section field by field, as push\n"
    "checks its lines (a bad field fails the file with FILE:LINE: field NAME:\n"
    "and nothing is sent; --lenient checks only the keys). Record lines are sent\n"
    "as push sends them, as many to an exchange as a request holds, read as they\n"
    "are sent; a section that reads or deletes runs through the library's\n"
    "LoadTxtFile. Records that a reading section returns are printed on\n"
    "standard output, each line ending in \"\\n\" (\"\\r\\n\" with --crlf).\n"
    "\n"
    "File modes (--mode N; by default taken from the first line):\n"
    "  4  the first line is a section header, such as\n"
    "     [KQ_STAND_FIRE,Tare,WRITE,0,0,0,0] or [KQ_STAND_FIRE,PLU,READ GE,1,100,0,0]\n"
    "  3  a first line \"D:A\" deletes every PLU first\n"
    "  0  every line is a PLU line\n"
    "  1  the first line is ignored, the others are PLU lines\n"
    "A reading or deleting section over a key range ends when the scale has no\n"
    "further record; that is its normal end, not a failure.\n"
    "\n"
    "With --format csv or json FILE holds records of one type (--type, PLU by\n"
    "default) as pull --format csv or json prints them, and load writes them as\n"
    "push does; --delimiter and --decimal-comma read a spreadsheet's CSV. FILE\n"
    "may be UTF-8 (a byte-order mark is skipped) or UTF-16 with its byte-order\n"
    "mark.";

const char kLoadBinUsage[] =
    "usage: scalelink load-bin FILE [OPTIONS]\n"
    "\n"
    "Sends a binary packet file to each scale: every packet (an 8-byte command\n"
    "header, then records of its type) in one exchange, as LoadBinFile does, with\n"
    "progress; records that reading packets return are printed on standard\n"
    "output, each line ending in \"\\n\" (\"\\r\\n\" with --crlf). FILE is a regular\n"
    "file or - for standard input. The file is checked before anything is sent;\n"
    "a packet the scale refuses is reported and the others are still sent.";

// A reading section ends on the scale's error reply when no record is left at
// or after the key asked (a ranged DELETE too, which deletes until then), and
// a report index past its last record may end the same way.
bool EndsNormally(const TextBatch& batch, int result)
{
    // The -2 of a write stays a failure, and so does another negative result, such as -1, whatever
    // the batch does.
    return result >= 0 || (result == -2 && (batch.Reads() || batch.report || batch.operation == 1));
}

// The order of the tests matters: a report is counted in lines, so it is tested before the record
// cases. What is no report, write, read or operation 1 falls through to the last line, which gives
// no count. The printed argument only adds a note to data that was fetched but not shown.
std::string Done(const TextBatch& batch, uint64_t records, bool printed)
{
    const std::string type = batch.typeName + " record";
    if (batch.report) return Plural(records, "report line") + (printed ? "" : " (not printed)");
    if (batch.Writes()) return Plural(records, type) + " written";
    if (batch.Reads()) return Plural(records, type) + " read" + (printed ? "" : " (not printed)");
    if (batch.operation == 1) return Plural(records, type) + " deleted";
    return "every " + batch.typeName + " record deleted";
}

// What a dry run of the batch would send.
std::string WouldSend(const TextBatch& batch)
{
    if (batch.WritesRecords()) {
        const uint64_t perRequest = RecordsPerRequest(*batch.type);
        // The division rounds up, so a partly filled last request counts as an exchange: 10
        // records at 4 to a request give (10 + 3) / 4 = 3. It needs perRequest to be at least 1.
        return std::string(batch.deletesAllFirst ? "would delete every PLU record, then " : "would ") + "write " +
               Plural(batch.records, batch.typeName + " record") + " in " +
               Plural((batch.records + perRequest - 1) / perRequest, "exchange");
    }
    if (!batch.header.empty()) return "would run the section " + batch.header;
    return "would write its " + batch.typeName + " lines";
}

// Writes the batch's records as push does; the "D:A" of file mode 3 first.
Outcome WriteBatch(ScaleSession& scale, const TextFile& file, const TextBatch& batch, const InputFormat& format,
                   ProgressBoard& board, size_t row)
{
    std::string why;
    if (batch.deletesAllFirst && !DeleteAllRecords(scale, *FindConverter("PLU"), why)) return {false, why};
    BatchRecords records(file, batch);
    RecordReader rows(file, *batch.type->type, format);
    const std::string delimiter = format.kind == InputFormat::Text ? "," : format.RecordDelimiter();
    const RecordSource source = [&](std::string_view& record, std::string& error) {
        if (format.kind == InputFormat::Text) return records.Next(record, error);
        if (!rows.Next(record)) {
            error = rows.Error();
            return false;
        }
        std::string bad;
        if (CheckRecordLine(*batch.type, record, delimiter, batch.lenient, bad)) return true;
        error = file.Name() + ":" + std::to_string(rows.Number()) + ": " + bad + " (the file changed)";
        return false;
    };
    board.Update(row, 0, batch.records);
    PushCount count;
    const std::string noun = batch.typeName + " record";
    const bool ok = PushRecords(scale, *batch.type, source, delimiter,
                                [&](uint64_t done, uint64_t) { board.Update(row, done, batch.records); }, count, why);
    if (ok)
        return {true, Plural(count.acknowledged, noun) + " written in " + Plural(scale.Exchanges(), "exchange")};
    std::string account = std::to_string(count.acknowledged) + " of " + Plural(batch.records, noun) +
                          " written and acknowledged by the scale";
    if (count.unanswered > 0)
        account += "; the request in flight (" + Plural(count.unanswered, "record") +
                   ") got no answer, so the scale may hold those too";
    return {false, (why == "interrupted" ? "interrupted" : "loading \"" + file.Name() + "\": " + why) + "; " +
                       account};
}

int Load(int argc, char** argv)
{
    Arguments args("load", kLoadUsage);
    LineOptions options;
    std::string mode, formatName = "text", delimiter = ",", typeName;
    bool dryRun = false, crlf = false, lenient = false, decimalComma = false;
    std::string statePath;
    args.Option("--mode", &mode, "file mode 0, 1, 3 or 4 (see above)", "N");
    AddInputFormatOptions(args, formatName, delimiter, decimalComma);
    args.Option("--type", &typeName, "the type of the records of a CSV or JSON file (default PLU)", "TYPE");
    AddStateOption(args, statePath);
    args.Flag("--dry-run", &dryRun, "check the file and tell what would be sent; send nothing");
    args.Flag("--lenient", &lenient,
              "check only the keys of written records; the library converts\n"
              "the other fields as it does (out-of-range numbers saturate,\n"
              "bad numbers are 0, long texts are cut)");
    args.Flag("--crlf", &crlf, "end each printed line in \"\\r\\n\" instead of \"\\n\"");
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    int64_t fileMode = kModeAuto;
    if (!mode.empty() && (!ParseNumber(mode, 0, 4, fileMode) || fileMode == 2))
        return args.UsageError("--mode is 0, 1, 3 or 4");
    InputFormat format;
    std::string error;
    if (!ParseInputFormat(formatName, delimiter, decimalComma, format, error)) return args.UsageError(error);
    const bool rows = format.kind != InputFormat::Text;
    if (!rows && format.delimiter != ",")
        return args.UsageError("a batch file's fields are delimited by \",\"; --delimiter is for --format csv");
    if (rows && !mode.empty()) return args.UsageError("--mode is for a batch file, not --format csv or json");
    if (!rows && !typeName.empty())
        return args.UsageError("--type is for --format csv or json; a batch file names its type in its header");
    TextFile file;
    TextBatch batch;
    if (rows) {
        const ConverterEntry* type = MasterType(args, typeName.empty() ? "PLU" : typeName);
        if (type == nullptr) return kExitUsage;
        batch.typeName = type->name;
        batch.typeCode = type->typeCode;
        batch.type = type;
        batch.lenient = lenient;
    }
    if (!file.Open(args.Positionals()[0], error) || !file.DecodeUtf16(error) ||
        (rows ? !CheckRecordFile(file, *batch.type, format, lenient, batch.records, error)
              : !ReadTextBatch(file, static_cast<int>(fileMode), batch, error, lenient))) {
        PrintError("load", error.c_str());
        return 1;
    }
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    if (dryRun) {
        Tell("load", "dry run: " + file.Name() + " checked (file mode " + std::to_string(batch.mode) + "); " +
                         WouldSend(batch) + " on " + Plural(options.lines.size(), "scale") + "; nothing sent");
        return 0;
    }

    // A section that writes or deletes master data: the next sync compares
    // that type in full.
    if (batch.type != nullptr && !batch.type->memory && !batch.Reads() &&
        !MarkState(
            statePath, options.lines,
            [&](StateStore& state, const std::string& address, std::string& why) {
                return state.Forget(address, batch.type->typeCode, why);
            },
            error)) {
        PrintError("load", error.c_str());
        return 1;
    }
    const bool print = options.lines.size() == 1;
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("load", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        if (batch.WritesRecords()) return WriteBatch(scale, file, batch, format, board, row);
        uint64_t records = 0;
        bool written = true;
        scale.onProgress = [&](int count) {
            // A write counts its records in the progress.
            if (batch.Writes()) records = static_cast<uint64_t>(count);
            board.Update(row, records, 0);
        };
        std::string text;
        scale.onRecord = [&](std::string_view reply, int result) {
            // The loader also hands over its section header, "[...]".
            if (result <= 0 || reply.empty() || reply[0] == '[') return;
            // A report reply is several lines, a master-data reply one record.
            if (batch.report)
                for (char c : reply) records += c == '\n' ? 1 : 0;
            else
                ++records;
            // A ranged delete hands over each record it deleted: not data.
            if (!print || !(batch.Reads() || batch.report)) return;
            text.clear();
            AppendLines(text, reply, crlf);
            written = WriteData(text) && written;
        };
        const int result = scale.LoadText(file.ProcPath(), batch.mode);
        if (!written || !FlushData()) return {false, "cannot write to standard output: " + DataWriteError()};
        if (interrupt::Stopping() && result < 0) return {false, "interrupted after " + Done(batch, records, print)};
        if (!EndsNormally(batch, result))
            return {false, "loading \"" + file.Name() + "\": " + scale.Describe(result)};
        return {true, Done(batch, records, print) + " in " + Plural(scale.Exchanges(), "exchange")};
    });
    return rc != 0 ? rc : FinishData("load", rc);
}

int LoadBin(int argc, char** argv)
{
    Arguments args("load-bin", kLoadBinUsage);
    LineOptions options;
    bool dryRun = false, crlf = false;
    args.Flag("--dry-run", &dryRun, "check the file and tell what would be sent; send nothing");
    args.Flag("--crlf", &crlf, "end each printed line in \"\\r\\n\" instead of \"\\n\"");
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    TextFile file;
    std::string error;
    uint64_t total = 0, packets = 0;
    if (file.Open(args.Positionals()[0], error)) {
        PacketReader reader(file);
        for (BatchPacket p; reader.Next(p, error); ++packets) total += static_cast<uint64_t>(p.count);
    }
    if (!error.empty()) {
        PrintError("load-bin", error.c_str());
        return 1;
    }
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    if (dryRun) {
        Tell("load-bin", "dry run: " + file.Name() + " checked; would send " + Plural(total, "record") + " in " +
                             Plural(packets, "packet") + " to " + Plural(options.lines.size(), "scale") +
                             "; nothing sent");
        return 0;
    }

    const bool print = options.lines.size() == 1;
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("load-bin", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        uint64_t done = 0, refused = 0, sent = 0;
        std::string firstRefusal, text;
        board.Update(row, 0, total);
        PacketReader reader(file);
        for (BatchPacket p; reader.Next(p, why); ++sent) {
            if (interrupt::Stopping())
                return {false, "interrupted: " + std::to_string(sent) + " of " + Plural(packets, "packet") + " sent, " +
                                   Plural(done, "record") + " in them"};
            const int result = scale.RunBinary(p.command, p.records.data(), p.count, p.recordSize);
            const int op = p.command.wCtrl & 0xF;
            const bool reads = op == 2 || op == 3;
            const std::string what = "packet " + std::to_string(sent + 1) + " (" + CommandName(p.command) + ", " +
                                     Plural(static_cast<uint64_t>(p.count), "record") + ", byte " +
                                     std::to_string(p.offset) + ")";
            if (result == -1 || result == -100)
                return {false, what + ": " + scale.Describe(result) + "; " +
                                   Plural(packets - sent - 1, "packet") + " not sent"};
            if (result < 0 && !(result == -2 && reads)) {
                if (refused++ == 0) firstRefusal = what + ": " + scale.Describe(result);
            } else if (reads && result > 0 && print) {
                text.clear();
                AppendLines(text, scale.TextOut(), crlf);
                if (!WriteData(text)) return {false, "cannot write to standard output: " + DataWriteError()};
            }
            done += static_cast<uint64_t>(p.count);
            board.Update(row, done, total);
        }
        if (!why.empty()) return {false, why};
        if (!FlushData()) return {false, "cannot write to standard output: " + DataWriteError()};
        if (refused > 0)
            return {false, Plural(refused, "packet") + " of " + std::to_string(packets) + " refused; the first: " +
                               firstRefusal};
        return {true, Plural(total, "record") + " in " + Plural(packets, "packet") + " sent from \"" + file.Name() +
                          "\""};
    });
    return rc != 0 ? rc : FinishData("load-bin", rc);
}

}  // namespace

// Load and LoadBin sit in the anonymous namespace, so other source files reach them through these
// two functions.
int LoadCommand(int argc, char** argv) { return Load(argc, argv); }
int LoadBinCommand(int argc, char** argv) { return LoadBin(argc, argv); }

}  // namespace scalelink::tool
