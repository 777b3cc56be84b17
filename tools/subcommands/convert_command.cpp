// scalelink convert: text lines to binary records and back, on stdin/stdout.
#include "cli/arguments.h"
#include "base/messages.h"
#include "cli/line_options.h"
#include "input/type_names.h"
#include "output/data_writer.h"
#include "output/output.h"
#include "output/terminal.h"
#include "subcommands/commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::tool {

// Stands outside the unnamed namespace because commands.h declares it extern. That declaration
// also gives it external linkage, which a const at namespace scope would otherwise lack.
const char kConvertUsage[] =
    "usage: scalelink convert TYPE --to-bin|--to-text [OPTIONS]\n"
    "\n"
    "Reads records of TYPE on standard input and writes them on standard output,\n"
    "offline, through the library's converters: text lines in the library's own\n"
    "text form, each ending as the converter ends it (\"\\r\\n\" for most types).";

namespace {

constexpr const char* kName = "convert";

struct Options {
    // Null until ConvertCommand has looked the type up; the conversion functions use it unchecked.
    const ConverterEntry* type = nullptr;
    int direction = 0;  // 1: to binary, -1: to text
    bool hex = false;
    std::string delimiter = ",";
};

bool ReadAll(std::FILE* in, std::string& data)
{
    // Gathers the whole input in memory, 64 KiB at a time. A short read can mean the end or an
    // error, so ferror decides the result.
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.append(buf, n);
    return !std::ferror(in);
}

bool Write(const void* data, size_t size) { return WriteData({static_cast<const char*>(data), size}); }

// The lines of data without their "\n" or "\r\n"; empty lines are left out.
std::vector<std::string_view> Lines(std::string_view data, std::vector<size_t>& numbers)
{
    // The views point into data, so the caller's input must outlive them. numbers runs parallel to
    // the result: numbers[i] is the input line that lines[i] came from.
    std::vector<std::string_view> lines;
    size_t number = 0;
    while (!data.empty()) {
        // Counted before empty lines are dropped, so error messages name the line as an editor
        // shows it: "a\n\nb" gives the lines a and b with the numbers 1 and 3.
        ++number;
        const size_t end = data.find('\n');
        // Without a final "\n", end is npos and substr takes all that remains, so an unterminated
        // last line still counts.
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        lines.push_back(line);
        numbers.push_back(number);
    }
    return lines;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digit pairs, blanks between them ignored.
bool ParseHex(std::string_view line, std::vector<unsigned char>& out)
{
    out.clear();
    // -1 marks that no first digit is waiting; 0 could not, being a digit value itself.
    int high = -1;
    for (char c : line) {
        // Blanks are skipped inside a pair as well, so "4 1" reads as the single byte 0x41.
        if (c == ' ' || c == '\t') continue;
        const int v = HexDigit(c);
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            // The first digit becomes the upper half: for "41", 4 << 4 | 1 is 0x41.
            out.push_back(static_cast<unsigned char>(high << 4 | v));
            high = -1;
        }
    }
    // An odd number of digits leaves one waiting and fails. A line of blanks alone succeeds with
    // no bytes, which leaves it to the caller's size check to refuse it.
    return high < 0;
}

// Converts and writes line by line, stopping at the first failure; the records before it have been
// handed to the output by then.
int ToBinary(const Options& o, std::string_view input)
{
    std::vector<size_t> numbers;
    const std::vector<std::string_view> lines = Lines(input, numbers);
    std::vector<unsigned char> record(o.type->recordSize);
    std::string hex;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The length goes along with the pointer because a view into the input has no terminating
        // NUL of its own.
        const int n = o.type->strToBin(lines[i].data(), static_cast<uint32_t>(lines[i].size()), record.data(),
                                       o.type->recordSize, o.delimiter.c_str());
        // Only a result of exactly one record's size counts as success, so a negative or shorter
        // one stops the run before record is written.
        if (n != static_cast<int>(o.type->recordSize)) {
            PrintError(kName, ("line " + std::to_string(numbers[i]) + ": conversion failed").c_str());
            return 1;
        }
        bool written;
        if (o.hex) {
            static const char kDigits[] = "0123456789ABCDEF";
            hex.clear();
            for (unsigned char b : record) {
                // Upper half first, the order ParseHex reads: 0x4F becomes "4F". The bytes are
                // unsigned, which keeps b >> 4 within 0 to 15.
                hex += kDigits[b >> 4];
                hex += kDigits[b & 0xF];
            }
            hex += '\n';
            written = Write(hex.data(), hex.size());
        } else {
            written = Write(record.data(), record.size());
        }
        if (!written) {
            PrintError(kName, ("cannot write to standard output: " + DataWriteError()).c_str());
            return 1;
        }
    }
    return 0;
}

// Prints one record; the text buffer grows until the line fits.
bool PrintRecord(const Options& o, const unsigned char* record, std::vector<char>& text)
{
    // text must not be empty on entry, since doubling a size of 0 would never end the loop. The
    // caller keeps the buffer, so room gained for one record serves the next.
    for (;;) {
        const int n = o.type->binToStr(record, o.type->recordSize, text.data(), static_cast<uint32_t>(text.size()),
                                       o.delimiter.c_str(), 0);
        if (n >= 0) return Write(text.data(), static_cast<size_t>(n));
        // Every negative result is taken as a lack of room, so a record that cannot be printed at
        // all fails only here, after twelve doublings from 4096 bytes to 16 MiB.
        if (text.size() >= (1u << 24)) return false;
        text.resize(text.size() * 2);
    }
}

int ToText(const Options& o, std::string_view input)
{
    const size_t size = o.type->recordSize;
    std::vector<char> text(4096);
    std::vector<unsigned char> record;
    if (o.hex) {
        std::vector<size_t> numbers;
        const std::vector<std::string_view> lines = Lines(input, numbers);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string where = "line " + std::to_string(numbers[i]) + ": ";
            if (!ParseHex(lines[i], record)) {
                PrintError(kName, (where + "not a line of hex digit pairs").c_str());
                return 1;
            }
            // The converter is told recordSize whatever the line held, so a shorter record would
            // be read past its end.
            if (record.size() != size) {
                PrintError(kName, (where + std::to_string(record.size()) + " bytes, a " + o.type->name +
                                   " record has " + std::to_string(size)).c_str());
                return 1;
            }
            if (!PrintRecord(o, record.data(), text)) {
                PrintError(kName, (where + "cannot print the record").c_str());
                return 1;
            }
        }
        return 0;
    }
    // Checked before the first record is printed, so a truncated input gives no output. With
    // records of 100 bytes, 250 bytes are reported as 50 left after 2 whole records. Empty input
    // passes and prints nothing.
    if (input.size() % size != 0) {
        PrintError(kName, ("input ends inside a record: " + std::to_string(input.size() % size) +
                           " bytes left after " + std::to_string(input.size() / size) + " whole " + o.type->name +
                           " records of " + std::to_string(size) + " bytes").c_str());
        return 1;
    }
    for (size_t at = 0; at < input.size(); at += size) {
        if (!PrintRecord(o, reinterpret_cast<const unsigned char*>(input.data() + at), text)) {
            // Turns the byte offset into a count from 1: offset 200 with records of 100 bytes is
            // record 3.
            PrintError(kName, ("record " + std::to_string(at / size + 1) + ": cannot print it").c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int ConvertCommand(int argc, char** argv)
{
    Arguments args(kName, kConvertUsage);
    Options o;
    bool toBin = false, toText = false, quiet = false, verbose = false;
    args.Flag("--to-bin", &toBin, "text lines in, one binary record per non-empty line out");
    args.Flag("--to-text", &toText, "binary records in (read in record-size chunks), text lines out");
    args.Flag("--hex", &o.hex, "binary records are hex lines, one record per line");
    args.Option("--delimiter", &o.delimiter, "field delimiter of the text lines (default \",\")", "D");
    AddVerbosityFlags(args, &quiet, &verbose);
    std::vector<std::string> sized;
    size_t count = 0;
    const ConverterEntry* entries = Converters(count);
    // Built from the converter table, so a type added there shows up in the help with its size.
    for (size_t i = 0; i < count; ++i)
        sized.push_back("\"" + std::string(entries[i].name) + "\" (" + std::to_string(entries[i].recordSize) +
                        " bytes)");
    args.Footer("TYPE is a record type name in any letter case, with \"-\" or \"_\" for blanks\n"
                "(extra-text), or its type code:\n" +
                WrapList(sized, "  ", HelpColumns()));
    if (int rc = args.Parse(argc, argv, 0, 100); rc >= 0) return rc;
    if (int rc = ApplyVerbosity(args, quiet, verbose); rc >= 0) return rc;
    if (toBin && toText) return args.UsageError("--to-bin and --to-text exclude each other");
    if (o.delimiter.empty()) return args.UsageError("the delimiter must not be empty");
    // The number of names is checked here rather than left to Parse, which gives both cases their
    // own message.
    if (args.Positionals().empty()) return args.UsageError("no record type given");
    if (args.Positionals().size() > 1) return args.UsageError("more than one record type given");
    const std::string& typeName = args.Positionals()[0];
    o.type = FindRecordType(typeName);
    if (o.type == nullptr) return args.UsageError("unknown record type \"" + typeName + "\"");
    if (!toBin && !toText) return args.UsageError("give --to-bin or --to-text");
    // Both checks above have passed, so exactly one flag is set and toBin alone decides.
    o.direction = toBin ? 1 : -1;

    // Standard input is read only after all arguments have been accepted, and in full before any
    // conversion starts.
    std::string input;
    if (!ReadAll(stdin, input)) {
        PrintError(kName, "cannot read standard input");
        return 1;
    }
    const int rc = o.direction > 0 ? ToBinary(o, input) : ToText(o, input);
    // The output is finished only after a successful conversion, and FinishData then supplies the
    // exit code; a failed one returns its own code directly.
    return rc == 0 ? FinishData(kName, 0) : rc;
}

}  // namespace scalelink::tool
