// The packet trace through Set_Trace: a caller's sink receives one line per
// packet built, a null sink restores the line on standard output, and the
// sink may be swapped while lines build packets on several threads.
#include "support/scale_fixture.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

struct Collected {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool terminated = true;  // every line arrived with its zero byte at length
};

// The length leaves out the terminator, so line[length] is the zero byte itself. The lock lets the
// sink be called from several threads.
void SCALELINK_CALL Collect(void* context, const char* line, uint32_t length)
{
    auto* c = static_cast<Collected*>(context);
    std::lock_guard<std::mutex> lock(c->mutex);
    c->lines.emplace_back(line, length);
    if (line[length] != '\0') c->terminated = false;
}

// Counts only lines that begin with the expected prefix, so a garbled line would be missing from
// the total. The counter is atomic because several writers reach it at once.
void SCALELINK_CALL Count(void* context, const char* line, uint32_t length)
{
    const std::string_view text(line, length);
    if (text.starts_with("lpPackHeader->wCtrl: ")) static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

std::string PluLine(uint32_t number)
{
    return std::to_string(number) + ",2000" + std::to_string(number) + ",0,2.50,0,0,0,0,0,0,0,0,0,ITEM,TEXT";
}

class Trace : public ScaleTest {
protected:
    void TearDown() override
    {
        // Set_Trace takes no handle, so the sink holds for all lines. It goes before the base
        // class tears down, since its context was a local of the finished test.
        Set_Trace(nullptr, nullptr);
        ScaleTest::TearDown();
    }

    int Write(int line, const char* command, const std::string& text)
    {
        const CMDHEADER header = Command(command);
        return ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, 0, line, 0,
                             "\t", ",");
    }
};

TEST_F(Trace, SinkTakesEveryPacketLineAndNullRestoresStandardOutput)
{
    StartScale({.scaleType = 5});
    // Done before the sink is set, so that nothing the check builds ends up among the collected
    // lines.
    ASSERT_EQ(Check_Scale_type(handle), 102);
    std::string nine;
    for (uint32_t n = 1; n <= 9; ++n) nine += (n > 1 ? "\t" : "") + PluLine(n);

    Collected collected;
    EXPECT_EQ(Set_Trace(&Collect, &collected), 1);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Write(handle, "PLU,WRITE", nine), 0);
    // A sink replaces the standard output line; it is not an addition to it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Nine PLU records are two packets; scale type 5, operation 0: wCtrl 80.
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"lpPackHeader->wCtrl: 80", "lpPackHeader->wCtrl: 80"}));
    EXPECT_TRUE(collected.terminated);

    EXPECT_EQ(Set_Trace(nullptr, nullptr), 1);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Write(handle, "Tare,WRITE", "1,5"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "lpPackHeader->wCtrl: 80");
    // Still the two lines from before: the former sink was not called for the tare packet.
    EXPECT_EQ(collected.lines.size(), 2u);
}

TEST_F(Trace, SinkSwappedWhileLinesWorkInParallel)
{
    StartScale();
    ASSERT_EQ(Check_Scale_type(handle), 102);
    constexpr int kLines = 4;
    constexpr int kWrites = 25;
    std::vector<int> lines;
    for (int i = 0; i < kLines; ++i) {
        const int line = setup_line(Description().c_str(), nullptr, nullptr, 0, 0);
        ASSERT_NE(line, 0);
        lines.push_back(line);
    }

    std::atomic<int> first{0}, second{0};
    std::atomic<bool> done{false};
    Set_Trace(&Count, &first);
    // Each write of three tare records builds three packets.
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int line : lines)
        writers.emplace_back([&, line] {
            for (int i = 0; i < kWrites; ++i)
                if (Write(line, "Tare,WRITE", "1,5\t2,6\t3,7") != 0) ++failures;
        });
    std::thread swapper([&] {
        // Starts with the second counter, as the first is already installed.
        for (bool one = false; !done; one = !one) {
            Set_Trace(&Count, one ? &first : &second);
            std::this_thread::yield();
        }
    });
    // The writers are joined before done is set, so swapping goes on for as long as packets are
    // built.
    for (std::thread& t : writers) t.join();
    done = true;
    swapper.join();
    for (int line : lines) kill_line(line);

    EXPECT_EQ(failures, 0);
    // Which counter gets a line is chance, so only the sum is fixed: 4 lines * 25 writes * 3
    // packets = 300. A line lost or reported twice during a swap would change it.
    EXPECT_EQ(first + second, kLines * kWrites * 3);
}

}  // namespace
}  // namespace scalelink::test
