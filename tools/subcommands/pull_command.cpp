// scalelink pull: master-data records from scales as text lines.
#include "cli/line_options.h"
#include "fleet/parallel.h"
#include "client/text_form.h"
#include "output/data_writer.h"
#include "base/messages.h"
#include "output/output_file.h"
#include "output/record_formats.h"
#include "output/text_lines.h"
#include "input/record_check.h"
#include "scale/master_data.h"
#include "subcommands/commands.h"

#include <scalelink/scalelink.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace scalelink::tool {
namespace {

// Reads a range of master-data records from each scale and writes them as text, CSV or JSON lines.
// The arguments, the key range and the output directory are settled first; then a callback per
// scale opens its output, connects, and has PullRecords hand over record after record to be
// formatted and written at once. A failed write cancels the session, and a file is committed only
// after the whole read succeeded. Standard output serves a single scale; several scales each write
// a file of their own.
const char kUsage[] =
    "usage: scalelink pull TYPE [FROM TO] [OPTIONS]\n"
    "\n"
    "Reads the records with keys FROM to TO (default: all) from each scale and\n"
    "prints them as text lines in the form push reads: each field where push\n"
    "takes it, so that the lines pushed back store the same records. Lines end\n"
    "in \"\\n\" (\"\\r\\n\" with --crlf, the form of scales' own files).\n"
    "\n"
    "--format csv prints a header row of the field names, then one row per\n"
    "record, quoted as RFC 4180 asks; --format json prints JSON Lines, one object\n"
    "per record with the field names as keys and numbers as numbers. Both carry\n"
    "any text, the delimiter included; --format text needs a delimiter that no\n"
    "text holds.";

}  // namespace

// Parses FROM TO positionals at index first of args into from..to, limited to
// the type's keys. Returns -1 to go on, or 2 after a usage error.
int ParseKeyRange(const Arguments& args, size_t first, const ConverterEntry& type, uint32_t& from, uint32_t& to)
{
    // The full range is set first, so a caller that gets -1 without FROM and TO reads every key
    // from 0 to the type's largest. With first = 1, two positionals (TYPE and FROM) are an error
    // and three are a range.
    const auto& p = args.Positionals();
    const uint32_t largest = LargestKey(type);
    from = 0;
    to = largest;
    if (p.size() == first) return -1;
    if (p.size() != first + 2) return args.UsageError("give both FROM and TO, or neither");
    int64_t a = 0, b = 0;
    // Both numbers are parsed as 64-bit values and held to 0..largest, which is itself a uint32_t,
    // so the casts below lose nothing.
    if (!ParseNumber(p[first], 0, largest, a) || !ParseNumber(p[first + 1], 0, largest, b))
        return args.UsageError(std::string("keys of ") + type.name + " are numbers from 0 to " +
                               std::to_string(largest));
    if (a > b) return args.UsageError("FROM is above TO");
    from = static_cast<uint32_t>(a);
    to = static_cast<uint32_t>(b);
    return -1;
}

// Returns a usage status before any connection is made, 1 if the output directory can't be made,
// and otherwise the result of the run. Every check that needs no scale comes before RunOnLines, so
// a mistyped option costs no exchange.
int PullCommand(int argc, char** argv)
{
    Arguments args("pull", kUsage);
    LineOptions options;
    std::string delimiter = ",", output, format = "text";
    bool crlf = false;
    args.Option("-o,--output", &output,
                "write to the file PATH instead of standard output; with\n"
                "several scales PATH is a directory that receives one file\n"
                "per scale, ADDRESS_PORT.txt (required then). A file appears\n"
                "only once complete.",
                "PATH");
    args.Option("--delimiter", &delimiter, "field delimiter of the lines (default \",\")", "D");
    args.Option("--format", &format, "text (default), csv or json", "F");
    args.Flag("--crlf", &crlf, "end each line in \"\\r\\n\" instead of \"\\n\"");
    options.AddTo(args);
    args.Footer(MasterTypesHelp());
    if (int rc = args.Parse(argc, argv, 1, 3); rc >= 0) return rc;
    if (delimiter.empty()) return args.UsageError("the delimiter must not be empty");
    if (format != "text" && format != "csv" && format != "json")
        return args.UsageError("--format is text, csv or json");
    const ConverterEntry* type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return 2;
    uint32_t from = 0, to = 0;
    if (int rc = ParseKeyRange(args, 1, *type, from, to); rc >= 0) return rc;
    if (int rc = options.Resolve(args); rc >= 0) return rc;
    const bool several = options.lines.size() > 1;
    if (several && output.empty()) return args.UsageError("several scales need --output DIRECTORY");
    if (several) {
        struct stat st{};
        // mkdir is tried only when stat finds nothing at the path, so errno in the message is the
        // one mkdir left. The process's umask narrows the mode 0777.
        if (stat(output.c_str(), &st) != 0 && mkdir(output.c_str(), 0777) != 0) {
            PrintError("pull", ("cannot make the directory \"" + output + "\": " + std::strerror(errno)).c_str());
            return 1;
        }
    }

    const std::string noun = std::string(type->name) + " record";
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    const int rc = RunOnLines("pull", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) -> Outcome {
        std::string path = output;
        if (several) path = output + "/" + line.address + "_" + std::to_string(line.port) + ".txt";
        OutputFile file;
        std::string why;
        // The file is opened ahead of the connection: a path that can't be written fails this
        // scale before anything is asked of it.
        if (!path.empty() && !file.Open(path, why)) return {false, why};
        ScaleSession scale(line);
        if (!OpenScale(scale, true, options.fleet, why)) return {false, why};
        bool written = true;
        // Declared outside the record callback so that their buffers are used again from record to
        // record.
        std::string text, pushLine;
        std::vector<FieldInfo> fields;
        std::vector<std::string_view> values;
        const std::string_view lineEnd = crlf ? "\r\n" : "\n";
        if (format == "csv") {
            // An empty record is passed because just the field list is wanted here. The header is
            // written before the read, so a range without records still yields a header row.
            client::PushFields(*type->type, "", delimiter, fields, values);
            text = CsvHeader(fields, lineEnd);
            if (!(path.empty() ? WriteData(text) : file.Write(text)))
                return {false, path.empty() ? "cannot write to standard output: " + DataWriteError()
                                            : file.WriteError()};
        }
        // CSV and JSON carry any text: the records are read with a control
        // character between the fields, which no text the scale shows holds.
        const std::string between = format == "text" ? delimiter : "\x1f";
        const int64_t n = PullRecords(
            scale, *type, from, to, between,
            [&](std::string_view record) {
                // Records may still arrive after a failed write. Without this test a later write
                // that succeeds would set written back to true and hide the gap.
                if (!written) return;
                pushLine.assign(record);
                text.clear();
                if (format == "text") {
                    AppendLines(text, pushLine, crlf);
                } else {
                    // Must split at the same separator PullRecords was given, hence between and
                    // not delimiter: --delimiter plays no part in the cells of CSV and JSON.
                    client::PushFields(*type->type, pushLine, between, fields, values);
                    text = format == "csv" ? CsvRow(values, lineEnd) : JsonLine(fields, values);
                }
                written = path.empty() ? WriteData(text) : file.Write(text);
                // Nothing more can be kept: end the read after this exchange.
                if (!written) scale.Cancel();
            },
            [&](uint64_t done, uint64_t) { board.Update(row, done, 0); }, why);
        // Tested before n, because a failed write cancels the session and the read's own result
        // would then tell of the cancelling instead of its cause.
        if (!written) {
            return {false, path.empty() ? "cannot write to standard output: " + DataWriteError() : file.WriteError()};
        }
        if (n < 0) return {false, why};
        // Buffered output can still fail here, so success is reported only after the flush or the
        // commit. The returns above leave without Commit.
        if (path.empty() ? !FlushData() : !file.Commit(why))
            return {false, path.empty() ? "cannot write to standard output: " + DataWriteError() : why};
        return {true, Plural(static_cast<uint64_t>(n), noun) + " read" + (path.empty() ? "" : " to " + path)};
    });
    // FinishData is called only after a run without failures; otherwise the run's own status
    // stands.
    return rc != 0 ? rc : FinishData("pull", rc);
}

}  // namespace scalelink::tool
