// scalelink load and load-bin: batch files run on scales.
#include "arguments.h"
#include "commands.h"
#include "line_options.h"
#include "output.h"
#include "parallel.h"
#include "scale_session.h"

#include "commands/name_tables.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace scalelink::tool {
namespace {

const std::string kLoadUsage = std::string(
    "usage: scalelink load FILE [--mode N] [--line LINES]\n"
    "\n"
    "Runs a text batch file on each scale: record lines, written as PLUs unless a\n"
    "section header line names another command. Records that a reading section\n"
    "returns are printed on standard output.\n"
    "  --mode N   file mode: 0 PLU lines (default), 1 skips the first line, 3 reads\n"
    "             a \"D:A\" first line as delete-all PLU, 4 starts with a section\n"
    "             header such as [KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n") + kLineOptionsHelp;

const std::string kLoadBinUsage = std::string(
    "usage: scalelink load-bin FILE [--line LINES]\n"
    "\n"
    "Sends a binary packet file (command headers and records) to each scale.\n") + kLineOptionsHelp;

// True when the file's section header (file mode 4) names a ranged command
// (DELETE, READ GE, READ ALL), whose run ends on the scale's error reply once
// no record is left at or after the key asked.
bool RangedSection(const std::string& path)
{
    // A file that cannot be opened or read counts as not ranged, so the caller keeps treating the
    // error reply as a failure.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char first[512] = {};
    const bool got = std::fgets(first, sizeof first, f) != nullptr;
    std::fclose(f);
    if (!got || first[0] != '[') return false;
    std::string header(first + 1);
    // Without a "]" the find gives npos and the whole line is kept.
    header = header.substr(0, header.find(']'));
    // [NAME,TYPE,OPERATION,...]
    const size_t a = header.find(','), b = a == std::string::npos ? a : header.find(',', a + 1);
    if (b == std::string::npos) return false;
    // For "KQ_STAND_FIRE,Tare,WRITE,0,0,0,0" a is 13 and b is 18, so the operation starts at 19
    // and runs 24 - 18 - 1 = 5 characters: "WRITE". If no third comma follows, the length is huge
    // and substr takes the rest of the header.
    const int op = OperationCodeByName(header.substr(b + 1, header.find(',', b + 1) - b - 1));
    return op == 1 || op == 3 || op == 7;
}

// Both loaders report failure as a negative result.
int Run(const char* name, const char* usage, int argc, char** argv, bool binary)
{
    // Shared body of both commands. Parse and Resolve return a negative value to go on; zero or
    // more is the exit status to end with.
    Arguments args(name, usage);
    LineOptions options;
    options.AddTo(args);
    std::string mode = "0";
    // load-bin does not offer --mode, so its mode stays "0" and passes the range check below.
    if (!binary) args.Option("--mode", &mode);
    if (int rc = args.Parse(argc, argv, 1, 1); rc >= 0) return rc;
    int64_t fileMode = 0;
    if (!ParseNumber(mode, 0, 4, fileMode) || fileMode == 2) return args.UsageError("--mode is 0, 1, 3 or 4");
    const std::string path = args.Positionals()[0];
    // Reading one byte up front reports an unreadable file once, before any scale is contacted. It
    // also catches a directory, which fopen may open but fread cannot read. An empty file passes,
    // since reading nothing sets no error flag.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    char byte;
    if (probe == nullptr || (std::fread(&byte, 1, 1, probe) == 0 && std::ferror(probe))) {
        // The reason is taken before fclose, which may change errno.
        const std::string why = std::strerror(errno);
        if (probe != nullptr) std::fclose(probe);
        PrintError(name, ("cannot read \"" + path + "\": " + why).c_str());
        return 1;
    }
    std::fclose(probe);
    if (int rc = options.Resolve(args); rc >= 0) return rc;

    // The board must outlive RunOnLines, because the callbacks below hold it by reference.
    ProgressBoard board(Labels(options.lines), "exchanges", options.ShowProgress());
    std::mutex outMutex;
    return RunOnLines(name, options.lines, board, [&](const LineSpec& line, size_t row) -> Outcome {
        ScaleSession scale(line);
        std::string why;
        if (!scale.Open(true, why)) return {false, why};
        uint64_t progress = 0, records = 0;
        // The callback's argument is ignored: each call counts as one exchange. The total is
        // passed as 0, unknown, so the row shows a count without a bar.
        scale.onProgress = [&](int) { board.Update(row, ++progress, 0); };
        scale.onRecord = [&](std::string_view text, int result) {
            // The loader also hands over its section header, "[...]".
            if (result <= 0 || text.empty() || text[0] == '[') return;
            ++records;
            if (options.lines.size() > 1) return;
            std::lock_guard<std::mutex> lock(outMutex);
            std::fwrite(text.data(), 1, text.size(), DataOut());
        };
        const int result = binary ? scale.LoadBinary(path) : scale.LoadText(path, static_cast<int>(fileMode));
        std::fflush(DataOut());
        // Result -2 is accepted only for a text file in mode 4 whose first line names a ranged
        // command, where it marks the normal end of the range. The same -2 in mode 0, or from
        // load-bin, is a failure. RangedSection comes last so that the file is opened again only
        // when its answer matters.
        if (result < 0 && !(result == -2 && !binary && fileMode == 4 && RangedSection(path)))
            return {false, "loading \"" + path + "\": " + DescribeResult(result)};
        return {true, "\"" + path + "\" loaded in " + std::to_string(scale.Exchanges()) + " exchanges"};
    });
}

}  // namespace

int LoadCommand(int argc, char** argv) { return Run("load", kLoadUsage.c_str(), argc, argv, false); }
int LoadBinCommand(int argc, char** argv) { return Run("load-bin", kLoadBinUsage.c_str(), argc, argv, true); }

}  // namespace scalelink::tool
