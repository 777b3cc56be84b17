// scalelink load and load-bin: batch files run on scales.
#include "cli/arguments.h"
#include "input/batch_file.h"
#include "subcommands/commands.h"
#include "cli/line_options.h"
#include "output/output.h"
#include "fleet/parallel.h"
#include "scale/scale_session.h"

#include <cstdio>
#include <mutex>

namespace scalelink::tool {
namespace {

const std::string kLoadUsage = std::string(
    "usage: scalelink load FILE [--mode N] [--line LINES]\n"
    "\n"
    "Runs a text batch file on each scale (LoadTxtFile): record lines, written as\n"
    "PLUs unless a section header line names another command. Records that a\n"
    "reading section returns are printed on standard output. The file is checked\n"
    "before anything is sent.\n"
    "  --mode N   file mode; by default taken from the first line:\n"
    "             4  the first line is a section header, such as\n"
    "                [KQ_STAND_FIRE,Tare,WRITE,0,0,0,0] or\n"
    "                [KQ_STAND_FIRE,PLU,READ GE,1,100,0,0]\n"
    "             3  a first line \"D:A\" deletes every PLU first\n"
    "             0  every line is a PLU line\n"
    "             1  the first line is ignored, the others are PLU lines\n"
    "A reading or deleting section over a key range ends when the scale has no\n"
    "further record; that is its normal end, not a failure.\n") + kLineOptionsHelp;

const std::string kLoadBinUsage = std::string(
    "usage: scalelink load-bin FILE [--line LINES]\n"
    "\n"
    "Sends a binary packet file to each scale: every packet (an 8-byte command\n"
    "header, then records of its type) in one exchange, as LoadBinFile does, with\n"
    "progress; records that reading packets return are printed on standard\n"
    "output. The file is checked before anything is sent; a packet the scale\n"
    "refuses is reported and the others are still sent.\n") + kLineOptionsHelp;

std::string Plural(uint64_t n, const std::string& what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// A reading section ends on the scale's error reply when no record is left at
// or after the key asked (a ranged DELETE too, which deletes until then), and
// a report index past its last record may end the same way.
bool EndsNormally(const TextBatch& batch, int result)
{
    return result >= 0 || (result == -2 && (batch.Reads() || batch.report || batch.operation == 1));
}

std::string Done(const TextBatch& batch, uint64_t records, bool printed)
{
    const std::string type = batch.typeName + " record";
    if (batch.report) return Plural(records, "report line") + (printed ? "" : " (not printed)");
    if (batch.Writes()) return Plural(records, type) + " written";
    if (batch.Reads()) return Plural(records, type) + " read" + (printed ? "" : " (not printed)");
    if (batch.operation == 1) return Plural(records, type) + " deleted";
    return "every " + batch.typeName + " record deleted";
}

int Load(int argc, char** argv)
{
    Arguments args("load", kLoadUsage.c_str());
    LineOptions options;
    options.AddTo(args);
    std::string mode;
    args.Option("--mode", &mode);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    int64_t fileMode = kModeAuto;
    if (!mode.empty() && (!ParseNumber(mode, 0, 4, fileMode) || fileMode == 2))
        return args.UsageError("--mode is 0, 1, 3 or 4");
    const std::string path = args.Positionals()[0];
    TextBatch batch;
    std::string error;
    if (!ReadTextBatch(path, static_cast<int>(fileMode), batch, error)) {
        PrintError("load", error.c_str());
        return 1;
    }
    if (int rc = options.Resolve(args); rc >= 0) return rc;

    const bool print = options.lines.size() == 1;
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    std::mutex outMutex;
    return RunOnLines("load", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        uint64_t records = 0;
        // The delete-all of a "D:A" line is reported as progress "1" before
        // any record is written.
        bool skipProgress = batch.deletesAllFirst;
        scale.onProgress = [&](int count) {
            if (skipProgress) {
                skipProgress = false;
                return;
            }
            if (batch.Writes())
                board.Update(row, static_cast<uint64_t>(count), batch.dataLines.size());
            else
                board.Update(row, records, 0);
        };
        scale.onRecord = [&](std::string_view text, int result) {
            // The loader also hands over its section header, "[...]".
            if (result <= 0 || text.empty() || text[0] == '[') return;
            // A report reply is several lines, a master-data reply one record.
            if (batch.report)
                for (char c : text) records += c == '\n' ? 1 : 0;
            else
                ++records;
            // A ranged delete hands over each record it deleted: not data.
            if (!print || !(batch.Reads() || batch.report)) return;
            std::lock_guard<std::mutex> lock(outMutex);
            std::fwrite(text.data(), 1, text.size(), DataOut());
        };
        const int result = scale.LoadText(path, batch.mode);
        std::fflush(DataOut());
        if (batch.Writes()) records = batch.dataLines.size();
        if (!EndsNormally(batch, result))
            return {false, "loading \"" + path + "\": " + DescribeResult(result)};
        return {true, Done(batch, records, print) + " in " + Plural(scale.Exchanges(), "exchange")};
    });
}

int LoadBin(int argc, char** argv)
{
    Arguments args("load-bin", kLoadBinUsage.c_str());
    LineOptions options;
    options.AddTo(args);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    const std::string path = args.Positionals()[0];
    std::vector<BatchPacket> packets;
    std::string error;
    if (!ReadPacketFile(path, packets, error)) {
        PrintError("load-bin", error.c_str());
        return 1;
    }
    uint64_t total = 0;
    for (const BatchPacket& p : packets) total += static_cast<uint64_t>(p.count);
    if (int rc = options.Resolve(args); rc >= 0) return rc;

    const bool print = options.lines.size() == 1;
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    std::mutex outMutex;
    return RunOnLines("load-bin", options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        uint64_t done = 0, refused = 0;
        std::string firstRefusal;
        board.Update(row, 0, total);
        for (size_t i = 0; i < packets.size(); ++i) {
            const BatchPacket& p = packets[i];
            const int result = scale.RunBinary(p.command, p.records.data(), p.count, p.recordSize);
            const int op = p.command.wCtrl & 0xF;
            const bool reads = op == 2 || op == 3;
            const std::string what = "packet " + std::to_string(i + 1) + " (" + CommandName(p.command) + ", " +
                                     Plural(static_cast<uint64_t>(p.count), "record") + ", byte " +
                                     std::to_string(p.offset) + ")";
            if (result == -1 || result == -100)
                return {false, what + ": " + DescribeResult(result) + "; " + std::to_string(packets.size() - i - 1) +
                                   " packets not sent"};
            if (result < 0 && !(result == -2 && reads)) {
                if (refused++ == 0) firstRefusal = what + ": " + DescribeResult(result);
            } else if (reads && result > 0 && print) {
                std::lock_guard<std::mutex> lock(outMutex);
                std::fputs(scale.TextOut(), DataOut());
            }
            done += static_cast<uint64_t>(p.count);
            board.Update(row, done, total);
        }
        std::fflush(DataOut());
        if (refused > 0)
            return {false, Plural(refused, "packet") + " of " + std::to_string(packets.size()) +
                               " refused; the first: " + firstRefusal};
        return {true, Plural(total, "record") + " in " + Plural(packets.size(), "packet") + " sent from \"" + path +
                          "\""};
    });
}

}  // namespace

int LoadCommand(int argc, char** argv) { return Load(argc, argv); }
int LoadBinCommand(int argc, char** argv) { return LoadBin(argc, argv); }

}  // namespace scalelink::tool
