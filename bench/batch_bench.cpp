// A 100,000-line PLU text batch file loaded into the simulated scale over
// loopback, beside the exchange ceiling measured in the same run: records per
// round trip (2, as the loader sends PLU lines) times round trips per second
// of ProcBinStream with two PLU records.
#include "support/quiet_stdout.h"
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace scalelink;

constexpr int kLines = 100000;
// At two records per round trip this moves 10,000 records, a tenth of the file's lines.
constexpr int kCeilingRoundTrips = 5000;

using scalelink::test::QuietStdout;

void SCALELINK_CDECL Ignore(int, const char*, int) {}

// Builds one line of 24 comma-separated fields. The number n appears in the first field, behind
// the prefix 2000 in the second, and in both texts, so n = 7 gives 7,20007,101 and so on up to
// ITEM 7 and its long text. No two lines of the file are alike.
std::string PluLine(int n)
{
    return std::to_string(n) + ",2000" + std::to_string(n) + ",101,12.50,0,0,1,10,20,0.250,1,0,1,ITEM " +
           std::to_string(n) + ",Long text of item " + std::to_string(n) + ",11.90,0,1,1,2,0,7,0,0";
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_LoadPluTextFile(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "scalelink_batch_bench";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "plu_100000.txt").string();
    {
        // Binary mode writes the \r\n as it stands, and the enclosing block closes the stream, so
        // the whole file is flushed before it is loaded.
        std::ofstream out(file, std::ios::binary);
        for (int n = 1; n <= kLines; ++n) out << PluLine(n) << "\r\n";
    }

    sim::Simulator scale;
    if (!scale.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    const std::string description = "n:127.0.0.1:" + std::to_string(scale.Port());
    const int line = setup_line(description.c_str(), Ignore, Ignore, 0, 0);
    // A handle of 0 counts as no line, and the test for it comes first so that the type is never
    // asked of it.
    if (line == 0 || Check_Scale_type(line) != 102) {
        state.SkipWithError("no line to the simulator");
        return;
    }

    // Two converted PLU records for the ceiling.
    CMDHEADER write{};
    const char* command = "PLU,WRITE";
    StrToBinCmd(command, static_cast<uint32_t>(std::strlen(command)), &write, sizeof write, ",");
    // The two records lie back to back, the second at offset 424, and the same request is sent in
    // every round trip.
    std::vector<unsigned char> request(2 * 424);
    for (int i = 0; i < 2; ++i) {
        const std::string text = PluLine(i + 1);
        StrToBinPlu(text.data(), static_cast<uint32_t>(text.size()), request.data() + i * 424, 424, ",");
    }
    std::vector<unsigned char> bin(4096);
    std::vector<char> out(4096);

    double ceiling = 0;
    double linesPerSecond = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCeilingRoundTrips; ++i) {
            if (ProcBinStream(&write, request.data(), static_cast<int>(request.size()), 2, bin.data(), 4096,
                              out.data(), 4096, line, ",") < 0) {
                state.SkipWithError("exchange failed");
                return;
            }
        }
        // 10,000 records over the elapsed seconds: 0.5 s would give 20,000 records per second.
        ceiling = 2 * kCeilingRoundTrips / Seconds(std::chrono::steady_clock::now() - start);

        const auto load = std::chrono::steady_clock::now();
        const int result = LoadTxtFile(file.c_str(), line, 0, 0);
        const double seconds = Seconds(std::chrono::steady_clock::now() - load);
        // The exchanges above already wrote numbers 1 and 2, which the file holds too, so an exact
        // count of 100,000 also shows that no number was kept twice.
        if (result != 0 || scale.Records(207).size() != static_cast<size_t>(kLines)) {
            state.SkipWithError("the load did not store every line");
            return;
        }
        linesPerSecond = kLines / seconds;
    }
    state.counters["lines_per_s"] = linesPerSecond;
    state.counters["ceiling_records_per_s"] = ceiling;
    state.counters["of_ceiling"] = linesPerSecond / ceiling;

    // The line is closed while the simulator is still running.
    kill_line(line);
    scale.Stop();
    std::filesystem::remove_all(dir);
}
// One iteration already loads the whole file. Its reported time also covers the ceiling exchanges,
// so the load itself is read from the counters. Real time is used because waiting on a socket
// costs no CPU time.
BENCHMARK(BM_LoadPluTextFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
