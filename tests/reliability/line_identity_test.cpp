// A command keeps to the line it started on: killed or replaced under its
// handle from another thread, the line's command ends with -100 at its next
// step and never sends on the line that takes the handle. Set_Active(line,
// 0) ends memory block walks as it ends the other loops, without a
// reconnection.
#include "records/byte_order.h"
#include "support/scale_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Answers every PLU request with the record of the key asked, and every
// memory block request with a block at the address asked, for limit
// requests; then PLU requests get the error marker and blocks come empty,
// which ends any loop.
void EndlessAnswers(sim::Simulator& scale, int limit)
{
    auto count = std::make_shared<std::atomic<int>>(0);
    scale.SetTypeHandler(207, [count, limit](const sim::Packet& r) {
        if (++*count > limit || r.records.size() < 4) return sim::Answer{static_cast<uint16_t>(r.ctrl | sim::kErrorMarker), r.size, 0, {}};
        Bytes record(424, 0);
        std::memcpy(record.data(), r.records.data(), 4);
        return sim::Answer{r.ctrl, 424, 1, record};
    });
    scale.SetTypeHandler(sim::kMemoryBlockType, [count, limit](const sim::Packet& r) {
        if (++*count > limit || r.records.size() < 4) return sim::Answer{r.ctrl, sim::kMemoryBlockSize, 0, {}};
        Bytes block(sim::kMemoryBlockSize, 0x41);
        std::memcpy(block.data(), r.records.data(), 4);
        return sim::Answer{r.ctrl, sim::kMemoryBlockSize, 1, block};
    });
}

std::string DescriptionOf(const sim::Simulator& scale) { return "n:127.0.0.1:" + std::to_string(scale.Port()); }

struct Ranged {
    const char* name;
    int (*run)(int handle);
};

int RunCommand(int handle, const char* command, const char* text)
{
    const CMDHEADER header = Command(command);
    std::vector<unsigned char> bin(4096);
    std::vector<char> out(8192);
    return ProcStrStream(&header, text, static_cast<int>(std::strlen(text)), bin.data(), static_cast<int>(bin.size()),
                         out.data(), static_cast<int>(out.size()), handle, 0, "\t", ",");
}

int RunBram(int handle, const char* command)
{
    const CMDHEADER header = Command(command);
    std::vector<unsigned char> bin(4096);
    std::vector<char> out(8192);
    return ProcStrStream_BRAM(&header, "4194304,0,0,0,0", 15, bin.data(), static_cast<int>(bin.size()), out.data(),
                              static_cast<int>(out.size()), handle, 0, "\t", ",");
}

const Ranged kRanged[] = {
    {"DELETE", [](int h) { return RunCommand(h, "PLU,DELETE", "1,1000000"); }},
    {"READ GE", [](int h) { return RunCommand(h, "PLU,READ GE", "1,1000000"); }},
    {"BRAM READ", [](int h) { return RunBram(h, "BRAM,READ"); }},
    {"BRAM WRITE", [](int h) { return RunCommand(h, "BRAM,WRITE", "4194304,0,0,0,0"); }},
};

// 30 rounds: a ranged command runs on a line to scale A while another
// thread kills the line and opens one to scale B, by turns under a handle
// the library chooses and under the old handle given again. Scale B must
// see no request at all: nothing on the test's side sends to it.
TEST(LineIdentity, AKilledLinesCommandNeverReachesTheLineThatFollows)
{
    sim::Simulator first{sim::Config{}}, second{sim::Config{}};
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    EndlessAnswers(first, 1 << 30);
    std::mt19937 random(30);
    for (int round = 0; round < 30; ++round) {
        const Ranged& command = kRanged[round % 4];
        const bool reuse = round % 2 == 1;
        SCOPED_TRACE(std::string(command.name) + (reuse ? ", handle given again" : ", handle chosen") + ", round " +
                     std::to_string(round));
        const int handle = setup_line(DescriptionOf(first).c_str(), nullptr, nullptr, 0, 0);
        ASSERT_NE(handle, 0);
        ASSERT_EQ(Check_Scale_type(handle), 102);
        const int before = first.RequestCount();

        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        std::thread runner([&] {
            result = command.run(handle);
            done = true;
        });
        // Let the command make some exchanges first.
        while (first.RequestCount() < before + 3 && !done) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        EXPECT_TRUE(kill_line(handle));
        const int next = setup_line(DescriptionOf(second).c_str(), nullptr, nullptr, 0, reuse ? handle : 0);
        ASSERT_NE(next, 0);
        if (reuse)
            EXPECT_EQ(next, handle);
        else
            EXPECT_NE(next, handle);  // a handle just freed is not handed out again at once

        const Clock::time_point t0 = Clock::now();
        while (!done && Clock::now() - t0 < std::chrono::seconds(10)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done) {
            // The command went on over the new line: end it there.
            kill_line(next);
            runner.join();
            FAIL() << "the command went on after its line was killed";
        }
        runner.join();
        EXPECT_EQ(result.load(), -100);
        EXPECT_EQ(second.RequestCount(), 0);
        EXPECT_TRUE(second.ReceivedPackets().empty());
        kill_line(next);
    }
}

class MemoryWalkStop : public ProbedScaleTest {};

// Set_Active(line, 0) from another thread during a memory block read and
// write: the walk ends with -100 soon after, and the line is not connected
// again.
TEST_F(MemoryWalkStop, DeactivationEndsTheWalkWithoutReconnecting)
{
    // Enough answers for a walk of far longer than the test waits.
    EndlessAnswers(*scale, 1 << 30);
    for (const char* command : {"BRAM,READ", "BRAM,WRITE"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(Set_Active(handle, true), 1);
        const bool read = std::strcmp(command, "BRAM,READ") == 0;
        const int before = scale->RequestCount();
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
        Clock::time_point ended;
        std::thread walk([&] {
            result = read ? RunBram(handle, command) : RunCommand(handle, command, "4194304,0,0,0,0");
            ended = Clock::now();
            done = true;
        });
        while (scale->RequestCount() < before + 20 && !done) std::this_thread::yield();
        const int connections = scale->ConnectionCount();
        const Clock::time_point stopped = Clock::now();
        ASSERT_EQ(Set_Active(handle, false), 1);
        const Clock::time_point t0 = Clock::now();
        while (!done && Clock::now() - t0 < std::chrono::seconds(5)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done) {
            kill_line(handle);  // ends a walk that looks its line up by handle
            handle = 0;
            walk.join();
            FAIL() << "the walk went on after Set_Active(line, 0)";
        }
        walk.join();
        EXPECT_EQ(result.load(), -100);
        EXPECT_LT(ended - stopped, std::chrono::milliseconds(500));
        // Give a walk that went on the time to reconnect.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(scale->ConnectionCount(), connections);

        // On a line already inactive the walk sends nothing.
        const int requests = scale->RequestCount();
        EXPECT_EQ(read ? RunBram(handle, command) : RunCommand(handle, command, "4194304,0,0,0,0"), -100);
        EXPECT_EQ(scale->RequestCount(), requests);
    }
    // A single command on an inactive line reconnects, as before.
    scale->PutRecord(207, PluRecordFrom("5,20005,0,2.50,0,0,0,0,0,0,0,0,0,A"));
    EXPECT_GT(RunCommand(handle, "PLU,READ", "5"), 0);
}

}  // namespace
}  // namespace scalelink::test
