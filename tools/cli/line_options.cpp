#include "line_options.h"

#include "output/output.h"

namespace scalelink::tool {

const char kLineOptionsHelp[] =
    "  --line LINES    scales to work on: n:ADDRESS:PORT, several joined by commas or\n"
    "                  repeated, or @FILE with one per line; default $SCALELINK_LINE.\n"
    "                  Several scales are worked on in parallel, one thread each.\n"
    "  --trace         show the library's packet trace on standard error\n"
    "  --no-progress   draw no progress rows (none are drawn unless stderr is a terminal)\n";

void LineOptions::AddTo(Arguments& args)
{
    args.Repeated("--line", &values);
    args.Flag("--trace", &trace);
    args.Flag("--no-progress", &noProgress);
}

int LineOptions::Resolve(const Arguments& args, const std::vector<std::string>& positionalLines)
{
    std::vector<std::string> all = values;
    all.insert(all.end(), positionalLines.begin(), positionalLines.end());
    std::string error;
    if (!CollectLines(all, lines, error)) return args.UsageError(error);
    if (trace) TraceToStderr();
    return -1;
}

bool LineOptions::ShowProgress() const { return !noProgress && !trace && ErrIsTerminal(); }

const ConverterEntry* MasterType(const Arguments& args, const std::string& name)
{
    const ConverterEntry* type = FindConverter(name);
    if (type == nullptr) {
        args.UsageError("unknown record type \"" + name + "\"");
        return nullptr;
    }
    if (type->memory) {
        args.UsageError("\"" + name + "\" is the scale's memory, not a table of records");
        return nullptr;
    }
    return type;
}

}  // namespace scalelink::tool
