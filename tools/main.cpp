// scalelink: command-line access to the library's services.
#include "subcommands/commands.h"
#include "output/output.h"

#include <cstdio>
#include <cstring>

namespace scalelink::tool {

void PrintError(const char* subcommand, const char* message)
{
    std::fprintf(stderr, "scalelink %s: %s\n", subcommand, message);
}

namespace {

struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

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
    {"sim", "run a simulated scale until interrupted", SimCommand},
    {"convert", "convert records between text lines and binary records, offline", ConvertCommand},
};

void PrintUsage(std::FILE* to)
{
    std::fprintf(to, "usage: scalelink SUBCOMMAND [ARGS...]\n       scalelink SUBCOMMAND --help\n\nsubcommands:\n");
    for (const Subcommand& s : kSubcommands) std::fprintf(to, "  %-10s %s\n", s.name, s.summary);
    std::fprintf(to,
                 "\nScales are named by line descriptions, n:ADDRESS:PORT (--line, or the\n"
                 "SCALELINK_LINE environment variable). Try: scalelink demo\n");
}

}  // namespace
}  // namespace scalelink::tool

int main(int argc, char** argv)
{
    using namespace scalelink::tool;
    CaptureLibraryOutput();
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
        PrintUsage(DataOut());
        std::fflush(DataOut());
        return 0;
    }
    for (const Subcommand& s : kSubcommands)
        if (std::strcmp(s.name, name) == 0) return s.run(argc - 2, argv + 2);
    std::fprintf(stderr, "scalelink: unknown subcommand \"%s\" (try scalelink --help)\n", name);
    return 2;
}
