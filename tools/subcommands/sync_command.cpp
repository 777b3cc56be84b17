// scalelink sync: brings scales to hold exactly a file's records of a type,
// sending only what differs from what the state store knows the scale holds,
// after a cheap check that the scale still holds what the store says.
#include "cli/record_file_arguments.h"
#include "base/interrupt.h"
#include "fleet/parallel.h"
#include "fleet/record_digests.h"
#include "fleet/sync_scale.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "base/messages.h"
#include "output/data_writer.h"
#include "scale/master_data.h"
#include "state/sha256.h"
#include "state/state_store.h"
#include "subcommands/commands.h"

#include <chrono>
#include <deque>
#include <set>
#include <thread>

namespace scalelink::tool {
namespace {

const char kUsage[] =
    "usage: scalelink sync TYPE FILE [OPTIONS]\n"
    "\n"
    "Every line of FILE is checked as push checks it before anything is sent.\n"
    "Brings each scale to hold the records of FILE (text lines, as push takes\n"
    "them): writes the records that differ from what the scale acknowledged\n"
    "before, as kept in the state store, and with --delete deletes the keys the\n"
    "store holds that FILE does not. Before trusting the store, each sync reads\n"
    "a few of the records it holds back from the scale (the lowest and highest\n"
    "key, and two between, in about five exchanges); a record missing, differing\n"
    "or extra makes it read the scale's whole table of TYPE and write what\n"
    "differs. A scale the store does not know (a new name or address), and every\n"
    "scale with --verify, gets that whole comparison. Every record of a request\n"
    "is marked in doubt in the store before the request is sent and settled only\n"
    "by the scale's answer, so an interrupted sync (Ctrl-C, a lost line, kill -9)\n"
    "leaves the store true and the next sync completes it. A failing store ends\n"
    "the sync before its next request. One sync at a time works on a scale: a\n"
    "second one refuses, or with --wait waits for the first.";

}  // namespace

// Everything that can be refused without a scale is refused first: the options, then the file with
// all its records, then the store. The scales are worked on after that, each by SyncScale with the
// same shared options.
int SyncCommand(int argc, char** argv)
{
    Arguments args("sync", kUsage);
    RecordFileArguments common;
    std::string statePath, maxDelete;
    bool remove = false, verify = false, lenient = false, force = false, dryRun = false, wait = false;
    args.Option("--state", &statePath,
                "the state store (SQLite), made when missing; default\n"
                "$XDG_STATE_HOME/scalelink/state.db (~/.local/state/...)",
                "PATH");
    args.Flag("--delete", &remove, "delete the keys the scale holds and FILE does not");
    args.Option("--max-delete", &maxDelete,
                "refuse, before any change, to delete more than N records\n"
                "(default: a tenth of what the scale holds, at least 10)",
                "N");
    args.Flag("--force", &force, "delete past --max-delete, or everything for an empty FILE");
    args.Flag("--dry-run", &dryRun,
              "check the scale and print what would be written and deleted\n"
              "(\"NAME write KEY\", \"NAME delete KEY\"); change nothing");
    args.Flag("--verify", &verify, "compare the scale in full first, read back what is written");
    args.Flag("--wait", &wait, "wait for another sync working on a scale, rather than refuse");
    args.Flag("--lenient", &lenient, "check only the keys, as push --lenient does");
    common.AddDelimiter(args);
    if (int rc = common.Parse(args, argc, argv); rc >= 0) return rc;
    // -1 means that --max-delete was not given, which keeps it apart from 0, a limit the user may
    // well set so that no record is deleted.
    int64_t limit = -1;
    if (!maxDelete.empty() && !ParseNumber(maxDelete, 0, 1LL << 40, limit))
        return args.UsageError("--max-delete is a number of records");
    // These are views into common, which has to live until the scales are done.
    const LineOptions& options = common.options;
    const std::string& delimiter = common.delimiter;
    const ConverterEntry* type = common.type;
    if (statePath.empty()) statePath = DefaultStatePath();

    // The file, the records and the store are declared here because SyncOptions keeps pointers to
    // them; they must outlive RunOnLines and are shared by all scales.
    TextFile file;
    FileRecords records;
    StateStore state;
    std::string error;
    // Positional 0 is TYPE and 1 is FILE. The store comes last in the chain, so a file that cannot
    // be read or fails its check ends the command before the store is opened or made.
    if (!file.Open(args.Positionals()[1], error) ||
        !ReadFileRecords(file, *type, delimiter, lenient, records, error) || !state.Open(statePath, error)) {
        PrintError("sync", error.c_str());
        return 1;
    }
    // Filled by position, so the order has to match the fields of SyncOptions. The five flags in a
    // row are all bool: swapping two of them, say force and dryRun, would still compile and change
    // what the sync does.
    SyncOptions o{type, &file, &records, delimiter, remove, verify, force, dryRun, wait, limit, &state};
    // One text per line of the fleet. SyncScale gets only the entry of its own row, so scales
    // handled together do not share a string.
    std::vector<std::string> plans(options.lines.size());
    ProgressBoard board(Labels(options.lines), "records", options.ShowProgress());
    // Each scale reports its progress through a callback tied to its row of the board. The
    // callback refers to row in this lambda, so it is valid only while SyncScale runs.
    const int rc = RunOnLines("sync", options.lines, board, options.fleet, [&](const LineSpec& line, size_t row) {
        return SyncScale(line, o, options.fleet, plans[row],
                         [&](uint64_t done, uint64_t total) { board.Update(row, done, total); });
    });
    // The plans matter to a dry run only; a real sync ends here with the status of the scales.
    if (!dryRun) return rc;
    std::string text;
    // Joined in the order of the lines, not in the order the scales finished. Nothing is put
    // between the plans, so each has to bring its own line ends.
    for (const std::string& p : plans) text += p;
    // A plan that could not be written out in full ends with status 1, whatever the scales
    // returned, so that a cut-off list is not taken for a complete one.
    if (!WriteData(text) || !FlushData()) {
        PrintError("sync", ("cannot write to standard output: " + DataWriteError()).c_str());
        return 1;
    }
    // A failure on a scale is returned as it is; otherwise FinishData decides the status.
    return rc != 0 ? rc : FinishData("sync", rc);
}

}  // namespace scalelink::tool
