// scalelink demo: the library at work against a simulated scale started in
// this process on a free loopback port, step by step.
#include "cli/arguments.h"
#include "base/messages.h"
#include "input/batch_file.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "output/data_writer.h"
#include "subcommands/commands.h"
#include "input/converter_table.h"
#include "scale/master_data.h"
#include "output/output.h"
#include "output/progress.h"
#include "output/report_table.h"
#include "scale/scale_session.h"
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace scalelink::tool {
namespace {

// Takes the library through a fixed series of steps against a simulator that runs in the same
// process, and prints what each step did. DemoCommand drives the steps in order over one
// ScaleSession, from opening the line to closing it. Later steps rest on what earlier ones left on
// the scale: the compare step needs the records written before it, and the delete step needs the
// bulk PLUs. Totals gathers the counts for the summary, while other figures are asked of the
// simulator itself. A step that fails returns through Fail and ends the command with 1.
const char kUsage[] =
    "usage: scalelink demo [OPTIONS]\n"
    "\n"
    "Starts a simulated scale on 127.0.0.1 and shows the library at work, step by\n"
    "step: it opens a line, probes the scale type, writes the sample PLUs and other\n"
    "master data, reads them back and compares, reads a range with a progress bar,\n"
    "runs two sales reports, loads batch files, deletes, and closes, then sums up.\n"
    "Nothing leaves this machine.";

std::FILE* Out() { return DataOut(); }

// Takes printf formats, so a std::string has to be passed as c_str(). It flushes after each
// message, so the text appears as the steps happen and not in one piece at the end.
void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(Out(), format, args);
    va_end(args);
    std::fflush(Out());
}

// Number of the last step shown; Step raises it before printing, so the first title gets 1.
int step = 0;
void Step(const char* title, const char* explanation)
{
    Say("\n%d. %s\n   %s\n", ++step, title, explanation);
}

// Terminal columns of one UTF-8 character starting with lead byte c and code
// point cp: the wide East Asian ranges take two.
size_t Columns(uint32_t cp) { return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                                             (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                                             (cp >= 0xFF00 && cp <= 0xFF60)
                                         ? 2
                                         : 1; }

// "1,2000001000017,101,12.50,..." cut to fit width columns, never inside a
// character.
std::string Short(std::string_view line, size_t width = 68)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // at is a byte position while columns counts terminal cells; the two part ways as soon as a
    // character takes several bytes or two cells.
    size_t columns = 0, at = 0, cut = std::string_view::npos;
    while (at < line.size()) {
        const unsigned char c = static_cast<unsigned char>(line[at]);
        // The lead byte tells how many bytes the character has: below 0x80 one, below 0xE0 two,
        // below 0xF0 three, else four.
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Keeps the payload bits of the lead byte. For a three-byte character the mask is 0x3F >>
        // 2 = 0x0F, and each following byte then adds six bits.
        uint32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
        for (size_t i = 1; i < length && at + i < line.size(); ++i)
            cp = cp << 6 | (static_cast<unsigned char>(line[at + i]) & 0x3F);
        columns += Columns(cp);
        // Remembers the last place where the text still leaves room for "...", but cuts only once
        // the line really passes width. With width 68 and one-cell characters, a line of 68 is
        // returned whole, and one of 69 becomes its first 65 characters and the three dots. width
        // must be at least 3, as the subtraction is unsigned.
        if (columns > width - 3 && cut == std::string_view::npos) cut = at;
        if (columns > width) return std::string(line.substr(0, cut)) + "...";
        at += length;
    }
    return std::string(line);
}

// DemoCommand adds to these after a step has succeeded.
struct Totals {
    uint64_t written = 0, read = 0, deleted = 0, reportLines = 0;
};

// The scale's keys of a type in order, as "1 2 3 5 to 9" (runs of three or
// more shortened).
std::string KeyList(const sim::Simulator& scale, uint16_t type)
{
    std::vector<uint32_t> keys;
    for (const auto& entry : scale.Records(type)) keys.push_back(entry.first);
    std::string text;
    for (size_t i = 0; i < keys.size();) {
        // i is the first and j the last key of a run of consecutive keys.
        size_t j = i;
        while (j + 1 < keys.size() && keys[j + 1] == keys[j] + 1) ++j;
        text += (text.empty() ? "" : " ") + std::to_string(keys[i]);
        // Two neighbours are listed singly and three or more as a range: the keys 1 2 3 5 6 give
        // "1 to 3 5 6".
        if (j - i >= 2)
            text += " to " + std::to_string(keys[j]);
        else if (j > i)
            text += " " + std::to_string(keys[j]);
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

// Reads a report over record numbers 1 to 20 and returns its lines.
std::vector<std::string> RunReport(ScaleSession& session, const char* name, std::string& error)
{
    std::vector<std::string> lines;
    const std::string command = std::string(name) + ",READ GE";
    CMDHEADER header{};
    StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &header, sizeof header, ",");
    session.onRecord = [&](std::string_view text, int) {
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string l(text.substr(at, end - at));
            if (!l.empty() && l.back() == '\r') l.pop_back();
            if (!l.empty()) lines.push_back(l);
            at = end + 1;
        }
    };
    const int result = session.RunReport(header, name, "1,20,0,0");
    session.onRecord = nullptr;
    if (result < 0 && result != -2) error = std::string(name) + ": " + session.Describe(result);
    return lines;
}

// Returns the exit code, so that a failing step can end the command with one return statement.
int Fail(const std::string& message)
{
    PrintError("demo", message.c_str());
    return 1;
}

// Sends lines with "," as the delimiter. The count PushRecords fills is dropped, and the callers
// add the number of their own lines once this returns true.
bool Push(ScaleSession& session, const ConverterEntry& type, const std::vector<std::string>& lines,
          const ProgressFn& progress, std::string& error)
{
    PushCount count;
    return PushRecords(session, type, FromLines(lines), ",", progress, count, error);
}

}  // namespace

int DemoCommand(int argc, char** argv)
{
    Arguments args("demo", kUsage);
    std::string samples = SCALELINK_SAMPLES_DIR;
    bool noProgress = false;
    args.Option("--samples", &samples,
                "where plu.txt, plu_section.txt and plu_tare.pkt are\n"
                "(default: the source tree's samples/)",
                "DIR");
    args.Flag("--no-progress", &noProgress, "draw no progress bar");
    if (int rc = args.Parse(argc, argv, 0, 0); rc >= 0) return rc;
    const bool bars = !noProgress && ErrIsTerminal();

    const auto start = std::chrono::steady_clock::now();
    Totals totals;
    std::string error;
    const ConverterEntry& plu = *FindConverter("PLU");

    std::vector<std::string> pluLines;
    const std::string pluFile = samples + "/plu.txt";
    {
        TextFile file;
        if (!file.Open(pluFile, error)) return Fail(error + " (give --samples DIR)");
        LineReader reader(file);
        for (std::string_view l; reader.Next(l);) pluLines.emplace_back(l);
        if (!reader.Error().empty()) return Fail(reader.Error());
    }

    Say("scalelink demo: the library against a simulated label scale on this machine.\n");

    sim::Config config;
    config.scaleType = 5;
    sim::Simulator scale(config);
    if (!scale.Start()) return Fail("cannot start the simulated scale on 127.0.0.1");
    LineSpec line;
    line.address = "127.0.0.1";
    line.port = scale.Port();
    line.description = "n:127.0.0.1:" + std::to_string(scale.Port());
    Say("   A simulated scale listens on %s (scale type %u).\n", line.Label().c_str(), config.scaleType);

    Step("Open a line", "setup_line parses the line description, tests the address with an ICMP\n"
                        "   echo and connects over TCP; the line handle names the line from then on.");
    ScaleSession session(line);
    if (!session.Open(false, error)) return Fail(error);
    Say("   setup_line(\"%s\") -> line handle %d\n", line.description.c_str(), session.Handle());

    Step("Probe the scale type", "Check_Scale_type sends the probe packet; the scale's type goes into the\n"
                                 "   control word of every packet that follows.");
    if (!session.Probe(error)) return Fail(error);
    Say("   Check_Scale_type -> reply status %d, scale type %d\n", session.ProbeStatus(), session.ScaleType());

    Step("Write the sample PLUs", "ProcStrStream converts each text line to a 424-byte PLU record and sends\n"
                                  "   them in packets of up to 8 records, each with a CRC-16.");
    for (const std::string& l : pluLines) Say("   %s\n", Short(l).c_str());
    if (!Push(session, plu, pluLines, nullptr, error)) return Fail(error);
    totals.written += pluLines.size();
    Say("   -> %zu PLU records written; the scale holds %zu.\n", pluLines.size(), scale.Records(207).size());

    Step("Write other master data", "Every master-data type has its own record and text form; here tax rates,\n"
                                    "   tares and groups.");
    struct Table {
        const char* type;
        std::vector<std::string> lines;
    };
    const Table others[] = {
        {"Tax Rate", {"1,7.5", "2,19"}},
        {"Tare", {"1,5", "2,12", "3,150"}},
        {"Group", {"1,Fruit,0", "2,Dairy,0", "3,Meat,0"}},
    };
    for (const Table& t : others) {
        const ConverterEntry& type = *FindConverter(t.type);
        if (!Push(session, type, t.lines, nullptr, error)) return Fail(error);
        totals.written += t.lines.size();
        std::string shown;
        for (const std::string& l : t.lines) shown += (shown.empty() ? "" : "  ") + l;
        Say("   %-9s %zu records  %s\n", t.type, t.lines.size(), shown.c_str());
    }

    Step("Read them back and compare", "A ranged READ GE asks for the first record at or after each key; every\n"
                                       "   record read is compared byte for byte with the one written.");
    std::vector<std::vector<unsigned char>> expected;
    for (const std::string& l : pluLines) {
        std::vector<unsigned char> record(plu.recordSize);
        plu.strToBin(l.data(), static_cast<uint32_t>(l.size()), record.data(), plu.recordSize, ",");
        expected.push_back(record);
    }
    size_t same = 0, index = 0;
    const int64_t readBack = PullRecords(
        session, plu, 0, LargestKey(plu), ",",
        [&](std::string_view text) {
            const bool equal = index < expected.size() &&
                               std::memcmp(session.BinOut(), expected[index].data(), plu.recordSize) == 0;
            same += equal ? 1 : 0;
            Say("   %s %s\n", equal ? "same" : "DIFF", Short(text, 63).c_str());
            ++index;
        },
        nullptr, error);
    if (readBack < 0) return Fail(error);
    totals.read += static_cast<uint64_t>(readBack);
    Say("   -> %lld records read, %zu of %zu identical to what was written.\n", static_cast<long long>(readBack), same,
        expected.size());
    Say("   (The PLU text form prints the fields at positions 7 and 8 in exchanged\n"
        "   order, as scales' own files do; the records themselves are identical.)\n");
    if (same != expected.size()) return Fail("records read back differ from those written");
    uint64_t taresOnScale = 0;
    for (const Table& t : others) {
        std::vector<std::string> got;
        const int64_t n = PullRecords(session, *FindConverter(t.type), 0, LargestKey(*FindConverter(t.type)), ",",
                                      [&](std::string_view text) { got.push_back(Short(text)); }, nullptr, error);
        if (n < 0) return Fail(error);
        totals.read += static_cast<uint64_t>(n);
        if (std::strcmp(t.type, "Tare") == 0) taresOnScale = static_cast<uint64_t>(n);
        std::string shown;
        for (const std::string& g : got) shown += (shown.empty() ? "" : "  ") + g;
        Say("   %-9s %lld records  %s\n", t.type, static_cast<long long>(n), shown.c_str());
    }

    Step("Read a range with a progress bar", "500 more PLUs (keys 1001 to 1500), then keys 1001 to 1500 read back,\n"
                                             "   one exchange per record.");
    std::vector<std::string> bulk;
    for (int key = 1001; key <= 1500; ++key)
        bulk.push_back(std::to_string(key) + ",20000" + std::to_string(key) + "0000,101," + std::to_string(key % 97) +
                       ".50,0,0,1,10,20,0.000,1,0,1,Item " + std::to_string(key) + ",Generated item");
    {
        ProgressBoard board({"write"}, "records", bars);
        if (!Push(session, plu, bulk, [&](uint64_t d, uint64_t) { board.Update(0, d, bulk.size()); }, error))
            return Fail(error);
        board.Finish(0, true);
    }
    totals.written += bulk.size();
    const auto rangeStart = std::chrono::steady_clock::now();
    int64_t ranged = 0;
    {
        ProgressBoard board({"read "}, "records", bars);
        ranged = PullRecords(
            session, plu, 1001, 1500, ",", [](std::string_view) {},
            [&](uint64_t d, uint64_t) { board.Update(0, d, 500); }, error);
        if (ranged < 0) return Fail(error);
        board.Update(0, static_cast<uint64_t>(ranged), 500);
        board.Finish(0, true);
    }
    totals.read += static_cast<uint64_t>(ranged);
    const double rangeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - rangeStart).count();
    Say("   -> %lld records in %.2f s (%.0f exchanges a second).\n", static_cast<long long>(ranged), rangeSeconds,
        rangeSeconds > 0 ? static_cast<double>(ranged) / rangeSeconds : 0.0);

    Step("Sales reports", "ProcStrStream_Report asks for one report record per exchange and prints\n"
                          "   each reply as text lines, headed by the report prefix (1, selector,\n"
                          "   report index). Records 1 to 20 of the scale's seeded sales data:\n"
                          "   past the last record a scale answers empty replies, so every number\n"
                          "   of the range costs an exchange.");
    for (const char* report : {"PLU Total Report", "Day-Time Report"}) {
        const uint64_t before = session.Exchanges();
        const std::vector<std::string> lines = RunReport(session, report, error);
        if (!error.empty()) return Fail(error);
        totals.reportLines += lines.size();
        const unsigned long long exchanges = session.Exchanges() - before;
        Say("   %s: %zu lines in %llu exchange%s\n", report, lines.size(), exchanges, exchanges == 1 ? "" : "s");
        PrintTable(Out(), lines, "     ");
    }

    Step("Batch files", "LoadTxtFile runs a text file whose section header names the command\n"
                        "   (here PLU WRITE); LoadBinFile sends a packet file, one exchange a packet.");
    {
        const std::string section = samples + "/plu_section.txt";
        TextFile file;
        TextBatch batch;
        if (!file.Open(section, error) || !ReadTextBatch(file, kModeSection, batch, error)) return Fail(error);
        ProgressBoard board({"load "}, "records", bars);
        session.onProgress = [&](int done) { board.Update(0, static_cast<uint64_t>(done), batch.records); };
        const int result = session.LoadText(section, kModeSection);
        session.onProgress = nullptr;
        if (result < 0) return Fail("loading " + section + ": " + session.Describe(result));
        board.Finish(0, true);
        totals.written += batch.records;
        Say("   LoadTxtFile(plu_section.txt, mode 4) -> %d: %llu PLUs written\n", result,
            static_cast<unsigned long long>(batch.records));
    }
    {
        const std::string packets = samples + "/plu_tare.pkt";
        TextFile file;
        uint64_t records = 0;
        if (!file.Open(packets, error)) return Fail(error);
        PacketReader reader(file);
        for (BatchPacket p; reader.Next(p, error);) records += static_cast<uint64_t>(p.count);
        if (!error.empty()) return Fail(error);
        const int before = scale.RequestCount();
        const int result = session.LoadBinary(packets);
        if (result < 0) return Fail("loading " + packets + ": " + session.Describe(result));
        totals.written += records;
        Say("   LoadBinFile(plu_tare.pkt) -> %d: %llu records in %d exchanges\n", result,
            static_cast<unsigned long long>(records), scale.RequestCount() - before);
    }
    Say("   The scale now holds PLUs %s (and 1001 to 1500) and tares %s.\n",
        KeyList(scale, 207).substr(0, KeyList(scale, 207).find(" 1001")).c_str(), KeyList(scale, 215).c_str());

    Step("Delete", "Keys 1001 to 1500 one by one, then every tare with DELETE ALL.");
    const int64_t deleted = DeleteRecords(session, plu, 1001, 1500, nullptr, error);
    if (deleted < 0) return Fail(error);
    taresOnScale = scale.Records(215).size();
    if (!DeleteAllRecords(session, *FindConverter("Tare"), error)) return Fail(error);
    totals.deleted += static_cast<uint64_t>(deleted) + taresOnScale;
    Say("   -> %lld PLUs deleted, %zu left; tares left: %zu.\n", static_cast<long long>(deleted),
        scale.Records(207).size(), scale.Records(215).size());

    Step("Close", "close_line drops the connection (the next command would reconnect);\n"
                  "   kill_line destroys the line.");
    Say("   close_line -> %s, kill_line -> %s\n", close_line(session.Handle()) ? "true" : "false",
        kill_line(session.Handle()) ? "true" : "false");

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exchanges = scale.RequestCount();
    scale.Stop();
    Say("\nSummary\n"
        "   records written   %6llu\n"
        "   records read      %6llu\n"
        "   records deleted   %6llu\n"
        "   report lines      %6llu\n"
        "   exchanges         %6d   (requests the scale answered)\n"
        "   connections       %6d\n"
        "   time              %6.2f s\n",
        static_cast<unsigned long long>(totals.written), static_cast<unsigned long long>(totals.read),
        static_cast<unsigned long long>(totals.deleted),
        static_cast<unsigned long long>(totals.reportLines), exchanges, scale.ConnectionCount(), seconds);
    return FinishData("demo", 0);
}

}  // namespace scalelink::tool
