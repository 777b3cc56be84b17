// The arguments of the subcommands that send a file of master-data records
// to scales (push, sync): TYPE FILE, --format, --delimiter, --decimal-comma
// and the line options.
#pragma once

#include "cli/arguments.h"
#include "cli/line_options.h"
#include "input/converter_table.h"
#include "input/record_rows.h"

#include <string>

namespace scalelink::tool {

// Adds --format, --delimiter and --decimal-comma (load has them too).
void AddInputFormatOptions(Arguments& args, std::string& format, std::string& delimiter, bool& decimalComma);

struct RecordFileArguments {
    LineOptions options;
    // After Parse, delimiter is that of the push-form records
    // (InputFormat::RecordDelimiter).
    std::string delimiter = ",", formatName = "text";
    bool decimalComma = false;
    InputFormat format;                    // set by Parse
    const ConverterEntry* type = nullptr;  // set by Parse

    // Adds --format, --delimiter and --decimal-comma; the subcommand chooses
    // where they stand among its own options in the help.
    void AddDelimiter(Arguments& args);
    // After the subcommand's own options: adds the line options and the type
    // list, parses TYPE FILE, checks the format, the delimiter and TYPE and
    // resolves the lines. Returns -1 to go on, or the exit status after --help or a usage
    // error. FILE is args.Positionals()[1].
    int Parse(Arguments& args, int argc, char** argv);
};

}  // namespace scalelink::tool
