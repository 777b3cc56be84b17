// The arguments of the subcommands that send a file of master-data records
// to scales (push, sync): TYPE FILE, --delimiter and the line options.
#pragma once

#include "cli/arguments.h"
#include "cli/line_options.h"
#include "input/converter_table.h"

#include <string>

namespace scalelink::tool {

struct RecordFileArguments {
    LineOptions options;
    std::string delimiter = ",";
    const ConverterEntry* type = nullptr;  // set by Parse

    // Adds --delimiter; the subcommand chooses where it stands among its own
    // options in the help.
    void AddDelimiter(Arguments& args);
    // After the subcommand's own options: adds the line options and the type
    // list, parses TYPE FILE, checks the delimiter and TYPE and resolves the
    // lines. Returns -1 to go on, or the exit status after --help or a usage
    // error. FILE is args.Positionals()[1].
    int Parse(Arguments& args, int argc, char** argv);
};

}  // namespace scalelink::tool
