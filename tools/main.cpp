// scalelink: command-line access to the library's services.
#include "cli/arguments.h"
#include "base/messages.h"
#include "output/data_writer.h"
#include "output/output.h"
#include "subcommands/commands.h"

#include "scalelink_version.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace scalelink::tool {

namespace {

// One row of the dispatch table. run gets the arguments after the subcommand's name, so argv[0] is
// the first real argument and not a program name; its result becomes the exit status.
struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// Both the lookup and the usage text walk this table, so a new row is enough to make a subcommand
// callable and listed. The rows appear in the help in this order.
const Subcommand kSubcommands[] = {
    {"demo", "see the library at work against a simulated scale", DemoCommand},
    {"ping", "is a scale reachable: ICMP echo and TCP connection", PingCommand},
    {"probe", "the scale type a scale reports", ProbeCommand},
    {"push", "write master-data records from a text file to scales", PushCommand},
    {"pull", "read master-data records from scales as text lines", PullCommand},
    {"delete", "delete master-data records from scales, by key range or all", DeleteCommand},
    {"load", "run a text batch file of command sections and records on scales", LoadCommand},
    {"load-bin", "send a binary packet file to scales", LoadBinCommand},
    {"report", "read a sales report from scales as a table or CSV", ReportCommand},
    {"sync", "bring scales to hold a file's records, sending only changes", SyncCommand},
    {"backup", "save every scale's master data to a directory", BackupCommand},
    {"restore", "write a backup back to a scale", RestoreCommand},
    {"collect", "read sales reports from scales into an SQLite database", CollectCommand},
    {"status", "each scale of a fleet: reachable, type, last sync, last error", StatusCommand},
    {"serve", "serve the head office's HTTP API over a fleet, with jobs and schedules", ServeCommand},
    {"sim", "run a simulated scale until interrupted", SimCommand},
    {"convert", "convert records between text lines and binary records, offline", ConvertCommand},
};

std::string Usage()
{
    std::string text =
        "Usage: scalelink SUBCOMMAND [ARGS...]\n"
        "  or:  scalelink help SUBCOMMAND\n"
        "  or:  scalelink --version\n"
        "\n"
        "Exchanges master data and sales reports with retail label scales over TCP/IP.\n"
        "\n"
        "subcommands:\n";
    for (const Subcommand& s : kSubcommands) {
        char row[128];
        // Names are padded to ten columns to line the summaries up; a longer name would push its
        // summary to the right. A row that does not fit in 128 bytes is cut and loses its "\n", so
        // summaries must stay short.
        std::snprintf(row, sizeof row, "  %-10s %s\n", s.name, s.summary);
        text += row;
    }
    text +=
        "\n"
        "Scales are named by line descriptions, n:ADDRESS:PORT (-l/--line, or the\n"
        "SCALELINK_LINE environment variable). Records and reports go to standard\n"
        "output, one text line each ending in \"\\n\"; messages and progress to standard\n"
        "error. \"scalelink help SUBCOMMAND\" tells each one's options. Try: scalelink demo\n"
        "\n";
    return text + kExitStatusHelp;
}

// Matches the exact spelling, letter case included; null when there is no such row. The pointer is
// into the static table and stays valid.
const Subcommand* Find(const char* name)
{
    for (const Subcommand& s : kSubcommands)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// Flushes before returning so that a failed write, such as on a full disk, shows in the exit
// status instead of passing as success.
int Print(const std::string& text)
{
    WriteData(text);
    if (FlushData()) return 0;
    std::fprintf(stderr, "scalelink: cannot write to standard output: %s\n", DataWriteError().c_str());
    return 1;
}

// Returns 2, the same status as a call without a subcommand, while a failed write gives 1.
int Unknown(const char* name)
{
    std::fprintf(stderr, "scalelink: unknown subcommand \"%s\" (try scalelink --help)\n", name);
    return 2;
}

}  // namespace
}  // namespace scalelink::tool

int main(int argc, char** argv)
{
    using namespace scalelink::tool;
    RouteTrace(false);
    if (argc < 2) {
        // A missing subcommand is a usage error, so the text goes to standard error and standard
        // output stays empty for a script reading it; an explicit --help prints the same text as
        // data with status 0.
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) return Print(Usage());
    if (std::strcmp(name, "--version") == 0 || std::strcmp(name, "-V") == 0)
        return Print("scalelink " SCALELINK_VERSION "\nlibrary: scalelink " SCALELINK_VERSION " (" SCALELINK_BUILD
                     ")\n");
    if (std::strcmp(name, "help") == 0) {
        if (argc == 2) return Print(Usage());
        const Subcommand* s = Find(argv[2]);
        if (s == nullptr) return Unknown(argv[2]);
        // "help push" runs push as if called with --help, so each subcommand keeps its options
        // text to itself. The array is a writable copy because run takes char**, and the list ends
        // in a null pointer as main's argv does.
        char help[] = "--help";
        char* args[] = {help, nullptr};
        return s->run(1, args);
    }
    const Subcommand* s = Find(name);
    if (s == nullptr) return Unknown(name);
    // Drops the program and subcommand names: for "scalelink push -l X FILE" argc is 5, and run
    // gets 3 arguments starting at "-l".
    return s->run(argc - 2, argv + 2);
}
