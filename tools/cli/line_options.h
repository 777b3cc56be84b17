// The options that every subcommand talking to scales shares: --line (any
// number of times), --trace and --no-progress.
#pragma once

#include "cli/arguments.h"
#include "input/converter_table.h"
#include "fleet/line_list.h"

#include <string>
#include <vector>

namespace scalelink::tool {

extern const char kLineOptionsHelp[];

struct LineOptions {
    std::vector<std::string> values;
    bool trace = false;
    bool noProgress = false;
    std::vector<LineSpec> lines;

    void AddTo(Arguments& args);
    // Resolves the lines (positional descriptions too) and routes the packet
    // trace. Returns -1 to go on, or the exit status after a usage error.
    int Resolve(const Arguments& args, const std::vector<std::string>& positionalLines = {});
    // True when progress rows should be drawn.
    bool ShowProgress() const;
};

// The master-data type named by name, or null after printing a usage error.
const ConverterEntry* MasterType(const Arguments& args, const std::string& name);

}  // namespace scalelink::tool
