#include "cli/record_file_arguments.h"

namespace scalelink::tool {

void AddInputFormatOptions(Arguments& args, std::string& format, std::string& delimiter, bool& decimalComma)
{
    args.Option("--format", &format,
                "text (default), csv or json: FILE as pull --format prints\n"
                "it; csv a header row of field names in any order, then a\n"
                "row per record (RFC 4180 quoting); json an object a line",
                "F");
    args.Option("--delimiter", &delimiter, "field delimiter of the lines or CSV rows (default \",\")", "D");
    args.Flag("--decimal-comma", &decimalComma,
              "CSV decimals are written 12,50 (with --delimiter ';',\n"
              "as European spreadsheets save them)");
}

void RecordFileArguments::AddDelimiter(Arguments& args)
{
    AddInputFormatOptions(args, formatName, delimiter, decimalComma);
}

int RecordFileArguments::Parse(Arguments& args, int argc, char** argv)
{
    options.AddTo(args);
    args.Footer(MasterTypesHelp());
    if (int rc = args.Parse(argc, argv, 2, 2); rc >= 0) return rc;
    std::string why;
    if (!ParseInputFormat(formatName, delimiter, decimalComma, format, why)) return args.UsageError(why);
    delimiter = format.RecordDelimiter();
    type = MasterType(args, args.Positionals()[0]);
    if (type == nullptr) return kExitUsage;
    return options.Resolve(args);
}

}  // namespace scalelink::tool
