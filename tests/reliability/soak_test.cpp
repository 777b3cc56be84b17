// Soak: 64 lines to 64 simulated scales on 127.0.0.x, each writing 2,000 PLU
// records through ProcStrStream and reading them back with ranged reads,
// while other threads deactivate and reactivate lines with Set_Active. Every
// record whose write was acknowledged must read back as the same text; no
// descriptor may be left open; the run must finish within its time bound.
// SCALELINK_SOAK_LINES, SCALELINK_SOAK_RECORDS and SCALELINK_SOAK_SECONDS
// make a longer run (docs/reliability.md).
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

using Clock = std::chrono::steady_clock;

int Setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

std::string PluLine(int line, int number)
{
    return std::to_string(number) + ",20" + std::to_string(line * 100000 + number) + ",0," +
           std::to_string(number % 1000) + ".25,0,0,0,0,0,0,0,0,0,L" + std::to_string(line) + " ITEM " +
           std::to_string(number) + ",SOAK TEXT " + std::to_string(number * 7) + ",0,0,0,0,0,0,0,0,0";
}

// The text that a stored record prints: the line through StrToBinPlu and
// BinToStrPlu.
std::string Printed(const std::string& line)
{
    unsigned char record[424];
    char text[2048];
    if (StrToBinPlu(line.c_str(), static_cast<uint32_t>(line.size()), record, sizeof record, ",") != 424) return {};
    const int n = BinToStrPlu(record, sizeof record, text, sizeof text, ",", 0);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

constexpr int kFirstHandle = 7001;

// What each line has read back, filled by the record callback on the line's
// own worker thread.
struct LineLog {
    std::map<int, std::string> read;
};
std::vector<LineLog>* logs = nullptr;

void SCALELINK_CDECL OnRecord(int line, const char* text, int value)
{
    if (value <= 0 || text == nullptr) return;
    const std::string record(text, static_cast<size_t>(value));
    (*logs)[static_cast<size_t>(line - kFirstHandle)].read[std::atoi(record.c_str())] = record;
}

TEST(Soak, LinesWriteAndReadBackWhileOthersAbortThem)
{
    const int lineCount = Setting("SCALELINK_SOAK_LINES", 64);
    const int recordCount = Setting("SCALELINK_SOAK_RECORDS", 2000);
    const auto bound = std::chrono::seconds(Setting("SCALELINK_SOAK_SECONDS", 150));
    const auto deadline = Clock::now() + bound;
    const size_t descriptorsBefore = OpenDescriptors();

    std::vector<LineLog> lineLogs(static_cast<size_t>(lineCount));
    logs = &lineLogs;
    std::vector<std::unique_ptr<sim::Simulator>> scales;
    for (int i = 0; i < lineCount; ++i) {
        sim::Config config;
        config.address = "127.0.0." + std::to_string(2 + i);
        scales.push_back(std::make_unique<sim::Simulator>(config));
        ASSERT_TRUE(scales.back()->Start()) << config.address;
        const std::string description = "n:" + config.address + ":" + std::to_string(scales.back()->Port());
        ASSERT_EQ(setup_line(description.c_str(), nullptr, OnRecord, 0, kFirstHandle + i), kFirstHandle + i);
    }
    ASSERT_EQ(Check_Scale_type(kFirstHandle), 102);

    CMDHEADER write{}, readGe{};
    ASSERT_EQ(StrToBinCmd("PLU,WRITE", 9, &write, 8, ","), 8);
    ASSERT_EQ(StrToBinCmd("PLU,READ GE", 11, &readGe, 8, ","), 8);

    std::atomic<bool> done{false};
    std::atomic<int> aborts{0};
    std::vector<std::vector<bool>> acknowledged(static_cast<size_t>(lineCount),
                                                std::vector<bool>(static_cast<size_t>(recordCount) + 1));
    std::vector<std::thread> workers;
    for (int i = 0; i < lineCount; ++i) {
        workers.emplace_back([&, i] {
            const int handle = kFirstHandle + i;
            std::vector<unsigned char> bin(4096);
            std::vector<char> text(8192);
            // Writes of nine records, repeated until acknowledged.
            for (int first = 1; first <= recordCount && Clock::now() < deadline;) {
                std::string batch;
                const int last = std::min(first + 8, recordCount);
                for (int n = first; n <= last; ++n) batch += (n == first ? "" : "\t") + PluLine(i, n);
                // A write that could not be sent in full also gives 0, but
                // leaves the outputs untouched; an acknowledged one has its
                // empty reply text written.
                text[0] = 'x';
                const int r = ProcStrStream(&write, batch.c_str(), static_cast<int>(batch.size()), bin.data(),
                                            static_cast<int>(bin.size()), text.data(), static_cast<int>(text.size()),
                                            handle, 0, "\t", ",");
                if (r != 0 || text[0] != '\0') continue;
                for (int n = first; n <= last; ++n) acknowledged[static_cast<size_t>(i)][static_cast<size_t>(n)] = true;
                first = last + 1;
            }
            // Ranged reads, resumed after the last record read when a line
            // was deactivated or an exchange failed.
            std::map<int, std::string>& read = lineLogs[static_cast<size_t>(i)].read;
            while (Clock::now() < deadline) {
                const int from = read.empty() ? 1 : read.rbegin()->first + 1;
                if (from > recordCount) break;
                const std::string range = std::to_string(from) + "," + std::to_string(recordCount);
                Set_Active(handle, true);
                ProcStrStream(&readGe, range.c_str(), static_cast<int>(range.size()), bin.data(),
                              static_cast<int>(bin.size()), text.data(), static_cast<int>(text.size()), handle, 0,
                              "\t", ",");
            }
        });
    }
    // Two threads deactivate a random line now and then and reactivate it.
    std::vector<std::thread> aborters;
    for (int a = 0; a < 2; ++a) {
        aborters.emplace_back([&, a] {
            std::mt19937 random(static_cast<unsigned>(a + 1));
            while (!done && Clock::now() < deadline) {
                const int handle = kFirstHandle + static_cast<int>(random() % static_cast<unsigned>(lineCount));
                Set_Active(handle, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                Set_Active(handle, true);
                ++aborts;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    for (auto& w : workers) w.join();
    done = true;
    for (auto& a : aborters) a.join();
    ASSERT_LT(Clock::now(), deadline) << "the soak run exceeded its time bound";
    EXPECT_GT(aborts.load(), 0);

    for (int i = 0; i < lineCount; ++i) {
        const auto& read = lineLogs[static_cast<size_t>(i)].read;
        int checked = 0;
        for (int n = 1; n <= recordCount; ++n) {
            if (!acknowledged[static_cast<size_t>(i)][static_cast<size_t>(n)]) continue;
            auto it = read.find(n);
            ASSERT_NE(it, read.end()) << "line " << i << " record " << n << " not read back";
            ASSERT_EQ(it->second, Printed(PluLine(i, n))) << "line " << i << " record " << n;
            ++checked;
        }
        EXPECT_EQ(checked, recordCount) << "line " << i;
    }

    for (int i = 0; i < lineCount; ++i) EXPECT_TRUE(kill_line(kFirstHandle + i));
    for (auto& s : scales) s->Stop();
    scales.clear();
    logs = nullptr;
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace scalelink::test
