/*
 * Joins the line options, the record type and the delimiter into one parse, in which args.Parse
 * must run before Resolve because it fills the fields that Resolve reads.
 */
#include "cli/record_file_arguments.h"

namespace scalelink::tool {

void RecordFileArguments::AddDelimiter(Arguments& args)
{
    args.Option("--delimiter", &delimiter, "field delimiter of the lines (default \",\")", "D");
}

int RecordFileArguments::Parse(Arguments& args, int argc, char** argv)
{
    options.AddTo(args);
    args.Footer(MasterTypesHelp());
    if (int rc = args.Parse(argc, argv, 2, 2); rc >= 0) return rc;
    if (delimiter.empty()) return args.UsageError("the delimiter must not be empty");
    type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return kExitUsage;
    return options.Resolve(args);
}

}  // namespace scalelink::tool
