// The batch file loaders on arbitrary file contents, against a simulated
// scale on 127.0.0.1 that accepts anything.
//
// Input: a mode byte, a scale type byte, then the file contents. Mode bits
// 0-2 pick LoadTxtFile's file mode (0, 1, 2, 3, 4, 4, 5, -1: mode 4, the
// section header, twice as often); bit 3 loads the file with LoadBinFile as a
// packet file (kind 6) instead; bits 4-6 put that many records of every type
// into the scale before the load, so that ranged reads and deletes find
// something.
//
// One simulator and one line serve the whole process; every input starts
// from empty tables. What keeps a run short: the tables hold only what the
// input puts there, so a READ ALL or a ranged section (up to 10 million keys)
// ends on the error marker past the last record; the memory is a few blocks,
// so a memory block line walks only those; the sales data holds two records
// per report index.
//
// Checked: the result lies in the documented set (a WRITE section 0, -1 or
// -2; other commands a text length below 4096, -1 or -2; a packet file 0);
// no load waits for a reply (-100: the simulator answers everything); the
// number of exchanges is bounded by the lines and records of the input; the
// section header reaches the record callback before any exchange of the
// command, with its byte length; no file descriptor is left open; a run takes
// less than 4 seconds.
#include "fuzz_support.h"
#include "protocol/record_types.h"
#include "simulator/simulator.h"
#include "support/quiet_stdout.h"

#include <scalelink/scalelink.h>

#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace scalelink;
using namespace scalelink::fuzz;

namespace {

constexpr size_t kMaxFile = 8192;           // longer inputs are skipped: the work grows with the lines
constexpr uint32_t kMemoryBlocks = 4;        // blocks of 512 bytes in the scale's memory
constexpr int kSalesRecords = 2;             // per report type and index
constexpr int kMaxReportIndexes = 8;         // more than any report name walks
// The slowest loads found take about 1.5 s under ASan on two busy cores (4 KB
// of memory block lines, five exchanges each); a reply wait alone is 5 s.
constexpr auto kRunBound = std::chrono::seconds(4);

const int kFileModes[8] = {0, 1, 2, 3, 4, 4, 5, -1};

// What the line's callbacks saw during one load.
struct Seen {
    int records = 0;
    std::string firstRecord;
    int firstValue = 0;
    int requestsAtFirstRecord = 0;
};

sim::Simulator* g_scale = nullptr;
Seen g_seen;

void OnProgress(int, const char*, int) {}

void OnRecord(int, const char* text, int value)
{
    if (g_seen.records++ == 0) {
        g_seen.firstRecord = text != nullptr ? text : "";
        g_seen.firstValue = value;
        g_seen.requestsAtFirstRecord = g_scale->RequestCount();
    }
}

int OpenDescriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

struct Bench {
    sim::Simulator scale;
    int line = 0;
    std::string path;
    int descriptors = 0;

    Bench()
        : scale(sim::Config{.memorySize = kMemoryBlocks * 512, .salesRecords = kSalesRecords}),
          path(std::filesystem::temp_directory_path() / ("scalelink_batch_fuzz_" + std::to_string(getpid())))
    {
        FUZZ_CHECK(scale.Start());
        g_scale = &scale;
        FUZZ_CHECK(FillRecordTypeTable());
        const std::string description = "network:127.0.0.1:" + std::to_string(scale.Port());
        line = setup_line(description.c_str(), OnProgress, OnRecord, 0, 0);
        FUZZ_CHECK(line != 0);
        std::ofstream(path, std::ios::binary).flush();
        descriptors = OpenDescriptors();
    }
    ~Bench()
    {
        kill_line(line);
        std::filesystem::remove(path);
    }
};

// Records of every type the scale knows, count of each, keys 1, 4, 7, ...
void PutRecords(sim::Simulator& scale, int count)
{
    for (int code = 0; code < 1024; ++code) {
        const std::optional<sim::TypeInfo> type = sim::FindType(static_cast<uint16_t>(code));
        if (!type || code == sim::kMemoryBlockType || (code >= 282 && code <= 295)) continue;
        for (int i = 0; i < count; ++i) {
            sim::Bytes record(type->recordSize);
            for (size_t j = 0; j < record.size(); ++j) record[j] = static_cast<unsigned char>(j * 31 + i * 7 + 1);
            for (int k = 0; k < type->keyWidth; ++k) record[k] = k == 0 ? static_cast<unsigned char>(1 + 3 * i) : 0;
            scale.PutRecord(static_cast<uint16_t>(code), record);
        }
    }
}

// Lines that a text load can send: line feeds, lone carriage returns, and
// 4095-byte pieces of long lines.
int64_t LineBound(std::string_view file)
{
    int64_t lines = 1 + static_cast<int64_t>(file.size() / 4095);
    for (char c : file)
        if (c == '\n' || c == '\r') ++lines;
    return lines;
}

// The operation of the command that the written section header names: it
// holds fields 0 to 5 of the command line.
int OperationOfHeader(const std::string& header)
{
    constexpr std::string_view head = "[KQ_STAND_FIRE,", tail = "]\r\n";
    FUZZ_CHECK(header.starts_with(head) && header.ends_with(tail));
    const std::string command = header.substr(head.size(), header.size() - head.size() - tail.size());
    CMDHEADER converted{};
    FUZZ_CHECK(StrToBinCmd(command.c_str(), static_cast<uint32_t>(command.size()), &converted, sizeof converted,
                           ",") == 8);
    return converted.wCtrl & 0xF;
}

// Runs load with the library's packet trace discarded, so that long runs do
// not fill the log.
template <typename Load>
int Quietly(Load load)
{
    const scalelink::test::QuietStdout quiet;
    return load();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bench bench;
    Input in(data, size);
    const uint8_t mode = in.U8();
    const int scaleType = in.U8();
    const std::string file = in.Rest();
    if (file.size() > kMaxFile) return 0;
    {
        std::ofstream out(bench.path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        FUZZ_CHECK(out.good());
    }
    bench.scale.ClearTables();
    bench.scale.ClearReceived();
    const int preloaded = (mode >> 4) & 7;
    PutRecords(bench.scale, preloaded);
    g_seen = Seen{};
    const int requestsBefore = bench.scale.RequestCount();
    const bool packetFile = (mode & 8) != 0;
    const int fileMode = kFileModes[mode & 7];

    const auto start = std::chrono::steady_clock::now();
    const int r = Quietly([&] {
        return packetFile ? LoadBinFile(bench.path.c_str(), bench.line, 6, 0)
                          : LoadTxtFile(bench.path.c_str(), bench.line, scaleType, fileMode);
    });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const int requests = bench.scale.RequestCount() - requestsBefore;
    g_seen.requestsAtFirstRecord -= requestsBefore;

    FUZZ_CHECK(r != -100);
    FUZZ_CHECK(elapsed < kRunBound);
    if (packetFile) {
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(g_seen.records == 0);  // a packet load calls no callback
        // One exchange per packet: each has an 8-byte header and a record.
        FUZZ_CHECK(requests <= static_cast<int>(file.size() / 9));
    } else {
        FUZZ_CHECK(r >= -2 && r < 4096);
        // The default command always converts, so every mode but 4 reports it.
        if (fileMode != 4) FUZZ_CHECK(g_seen.records > 0);
        if (g_seen.records == 0) {
            FUZZ_CHECK(requests == 0);
        } else {
            FUZZ_CHECK(g_seen.firstValue == static_cast<int>(g_seen.firstRecord.size()));
            // Only the delete-all of a "D:A" first line goes before it.
            FUZZ_CHECK(g_seen.requestsAtFirstRecord <= (fileMode == 3 ? 1 : 0));
            const int operation = OperationOfHeader(g_seen.firstRecord);
            if (operation == 0) FUZZ_CHECK(r == 0 || r == -1 || r == -2);
            // A WRITE line is one exchange, or a walk of the memory blocks;
            // a ranged command walks the records put there, the memory or
            // the sales records of every report index.
            const int64_t perLine = kMemoryBlocks + 1;
            const int64_t bound = operation == 0
                ? 1 + LineBound(file) * perLine
                : 1 + std::max<int64_t>({preloaded + 1, perLine, kMaxReportIndexes * (kSalesRecords + 1)});
            FUZZ_CHECK(requests <= bound);
        }
    }
    // The loader closed its file; the line's socket and the simulator's side
    // of it may have been replaced meanwhile. The simulator's thread for a
    // connection the line dropped closes its socket when it next wakes, which
    // on a busy machine can come late, so a few such sockets may still be
    // open here. A leak grows with every input that causes it and soon passes
    // the margin; a late close does not.
    constexpr int kLateCloses = 16;
    for (int i = 0; i < 200 && OpenDescriptors() > bench.descriptors + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    FUZZ_CHECK(OpenDescriptors() <= bench.descriptors + kLateCloses);
    return 0;
}
