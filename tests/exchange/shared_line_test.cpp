// One line handle shared by several threads: exchanges take turns, each
// caller gets the reply to its own request, and the calls that stop a line
// reach an exchange in progress without waiting their turn.
#include "records/byte_order.h"
#include "support/scale_fixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string PluName(uint32_t number) { return "ITEM" + std::to_string(number); }

std::vector<unsigned char> PluRecord(uint32_t number)
{
    return PluRecordFrom(std::to_string(number) + ",200" + std::to_string(number) + ",0,1.25,0,0,0,0,0,0,0,0,0," +
                         PluName(number) + ",long,0,0,0,0,0,0,0,0,0");
}

// Reads PLU `number`: the reply's text, or "result N" when the exchange
// failed.
std::string ReadPlu(int handle, uint32_t number)
{
    const CMDHEADER read = Command("PLU,READ");
    unsigned char key[424] = {};
    StoreU32(key, number);
    unsigned char bin[1024];
    char text[2048];
    const int r = ProcBinStream(&read, key, sizeof key, 1, bin, sizeof bin, text, sizeof text, handle, ",");
    return r > 0 ? std::string(text) : "result " + std::to_string(r);
}

class SharedLine : public ScaleTest {};

TEST_F(SharedLine, ConcurrentCallersEachGetTheirOwnReply)
{
    StartScale();
    ASSERT_EQ(Check_Scale_type(handle), 102);
    constexpr int kThreads = 4;
    constexpr int kReads = 250;
    for (uint32_t n = 1; n <= kThreads; ++n) scale->PutRecord(207, PluRecord(n));
    scale->SetRecording(false);

    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (uint32_t n = 1; n <= kThreads; ++n) {
        threads.emplace_back([&, n] {
            const std::string own = std::to_string(n) + ",200" + std::to_string(n) + ",";
            for (int i = 0; i < kReads; ++i) {
                const std::string text = ReadPlu(handle, n);
                if (text.rfind("result ", 0) == 0)
                    failed.fetch_add(1);
                else if (text.rfind(own, 0) != 0 || text.find("," + PluName(n) + ",") == std::string::npos)
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "replies delivered to the wrong caller";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(scale->RequestCount(), 2 + kThreads * kReads);  // the two probes and every read, once each
    EXPECT_EQ(scale->ConnectionCount(), 1);  // no exchange broke the connection
}

// A scale that never answers holds an exchange in its 5-second wait while a
// second caller waits its turn; each way of stopping the line acts at once
// and ends the exchange in progress. The caller that waited its turn then
// reconnects a line that was only closed or deactivated; a killed line is
// never connected again, so its exchange ends with -100.
TEST_F(SharedLine, StoppingTheLineDoesNotWaitForTheExchange)
{
    struct Case {
        const char* name;
        bool (*stop)(int handle);
        bool reconnects;
    } cases[] = {
        {"Set_Active", [](int h) { return Set_Active(h, false) == 1; }, true},
        {"close_line", [](int h) { return close_line(h); }, true},
        {"kill_line", [](int h) { return kill_line(h); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartScale();
        ASSERT_EQ(Check_Scale_type(handle), 102);
        scale->PutRecord(207, PluRecord(1));
        sim::Misbehaviour silent;
        silent.fault = sim::Fault::kNoReply;
        silent.requests = 1;  // the first read only: the second is answered
        scale->SetMisbehaviour(silent);

        std::string first, second;
        Clock::duration firstTook{};
        std::atomic<bool> firstStarted{false};
        std::thread waiting([&] {
            firstStarted = true;
            const Clock::time_point t0 = Clock::now();
            first = ReadPlu(handle, 1);
            firstTook = Clock::now() - t0;
        });
        while (!firstStarted) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::thread queued([&] { second = ReadPlu(handle, 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        const Clock::time_point t0 = Clock::now();
        EXPECT_TRUE(c.stop(handle));
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
        waiting.join();
        queued.join();
        EXPECT_EQ(first, "result -100");
        EXPECT_LT(firstTook, std::chrono::seconds(2));  // not the 5-second wait
        if (c.reconnects) {
            // A new connection and its own reply.
            EXPECT_EQ(second.rfind("1,2001,", 0), 0u) << second;
            EXPECT_EQ(scale->ConnectionCount(), 2);
        } else {
            EXPECT_EQ(second, "result -100");
            EXPECT_EQ(scale->ConnectionCount(), 1);
            EXPECT_EQ(scale->RequestCount(), 3);  // the two probes and the unanswered read
        }
        TearDown();
    }
}

}  // namespace
}  // namespace scalelink::test
