// The options that every subcommand talking to scales shares: -l/--line (any
// number of times), --fleet and --only, --jobs, --retries, --timeout, --trace,
// --no-progress, -q/--quiet and -v/--verbose.
#pragma once

#include "cli/arguments.h"
#include "base/line_list.h"
#include "fleet/parallel.h"
#include "input/converter_table.h"

#include <string>
#include <vector>

namespace scalelink::tool {

struct LineOptions {
    std::vector<std::string> values;
    std::string fleetFile;              // --fleet, else $SCALELINK_FLEET
    std::vector<std::string> only;      // --only: tags or names
    std::string jobs = "32", retries = "0", timeout;
    bool trace = false;
    bool withTimeout = true;  // false where a subcommand's own --timeout means another wait
    bool noProgress = false;
    bool quiet = false, verbose = false;
    std::vector<LineSpec> lines;
    FleetSettings fleet;

    void AddTo(Arguments& args);
    // Resolves the lines (positional descriptions too), the fleet settings
    // and the verbosity, and routes the packet trace. Returns -1 to go on,
    // or the exit status after a usage error.
    int Resolve(const Arguments& args, const std::vector<std::string>& positionalLines = {});
    // True when progress rows should be drawn.
    bool ShowProgress() const;
};

// The -q/--quiet and -v/--verbose flags alone, for subcommands without lines.
void AddVerbosityFlags(Arguments& args, bool* quiet, bool* verbose);
int ApplyVerbosity(const Arguments& args, bool quiet, bool verbose);

// The master-data type named by name (in any letter case, with "-" or "_"
// for blanks, or its type code), or null after printing a usage error.
const ConverterEntry* MasterType(const Arguments& args, const std::string& name);

// "TYPE is a record type ...:" and the names, wrapped to the help width.
std::string MasterTypesHelp();

}  // namespace scalelink::tool
