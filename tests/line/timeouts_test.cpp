// A line's time-outs: a connect that is never answered and a send to a peer
// that stopped reading give up, Set_Active cuts both short, and
// Set_Timeouts sets them per line or as the defaults of new lines.
#include "line/line_table.h"
#include "line/network.h"
#include "peers.h"
#include "platform/clock.h"
#include "protocol/record_types.h"
#include "simulator/simulator.h"
#include "support/callback_log.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace scalelink {
namespace {

using test::CallbackLog;
using test::Unaccepting;

bool AlwaysAnswers(const char*, int) { return true; }

std::string Loopback(uint16_t port) { return "n:127.0.0.1:" + std::to_string(port); }

const std::string kTimedOutMessage = "failed! last error=" + std::to_string(ETIMEDOUT) + "\n";

// Puts the defaults back, whatever a test did to them.
struct DefaultsGuard {
    ~DefaultsGuard() { SetDefaultTimeouts({kDefaultTimeoutMs, kDefaultTimeoutMs, kDefaultTimeoutMs}); }
};

TEST(Timeouts, SetTimeoutsChecksItsValuesAndItsLine)
{
    DefaultsGuard restore;
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const int handle = setup_line(Loopback(scale.Port()).c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, 0);
    const std::shared_ptr<CLine> line = FindLine(handle);
    EXPECT_EQ(line->Timeouts(), (LineTimeouts{5000, 5000, 5000}));

    struct Case {
        int line;
        int receiveMs, sendMs, connectMs;
        int result;
    } cases[] = {
        {handle, 1, 600000, 250, 1},
        {handle, 0, 5000, 5000, -1},
        {handle, 5000, 600001, 5000, -1},
        {handle, 5000, 5000, -3, -1},
        {handle + 1, 100, 100, 100, 0},  // names no line
        {handle + 1, 100, 0, 100, -1},   // the values are checked first
        {handle, 2000, 3000, 4000, 1},
    };
    LineTimeouts expected{5000, 5000, 5000};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.receiveMs) + "/" + std::to_string(c.sendMs) + "/" + std::to_string(c.connectMs));
        EXPECT_EQ(Set_Timeouts(c.line, c.receiveMs, c.sendMs, c.connectMs), c.result);
        if (c.result == 1 && c.line == handle) expected = {c.receiveMs, c.sendMs, c.connectMs};
        EXPECT_EQ(line->Timeouts(), expected);  // nothing changed unless accepted
    }

    // Line 0: the defaults of lines made from now on; open lines keep theirs.
    EXPECT_EQ(Set_Timeouts(0, 700, 800, 900), 1);
    EXPECT_EQ(Set_Timeouts(0, 700, 800, 600001), -1);
    EXPECT_EQ(line->Timeouts(), expected);
    EXPECT_EQ(CNetwork("127.0.0.1", 1, nullptr, nullptr).Timeouts(), (LineTimeouts{700, 800, 900}));
    EXPECT_TRUE(kill_line(handle));
}

// A listener whose accept queue is full answers no SYN: the connect waits
// for its own time-out, 5 seconds unless set otherwise.
TEST(Timeouts, AConnectThatIsNeverAnsweredGivesUpAfterFiveSeconds)
{
    Unaccepting listener(0);
    ASSERT_TRUE(listener.FillQueue());
    CallbackLog::Clear();
    CNetwork line("127.0.0.1", listener.Port(), &CallbackLog::Progress, nullptr, AlwaysAnswers);
    line.SetHandle(9);
    const int64_t start = platform::MonotonicMs();
    EXPECT_FALSE(line.Connect());
    const int64_t elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 4990);
    EXPECT_LT(elapsed, 6000);
    EXPECT_FALSE(line.IsConnected());
    const auto calls = CallbackLog::Progresses(9);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, kTimedOutMessage);
    EXPECT_EQ(calls[0].value, 0);
}

TEST(Timeouts, LineZeroBoundsTheFirstConnectOfSetupLine)
{
    DefaultsGuard restore;
    Unaccepting listener(0);
    ASSERT_TRUE(listener.FillQueue());
    ASSERT_EQ(Set_Timeouts(0, 5000, 5000, 300), 1);
    CallbackLog::Clear();
    const int64_t start = platform::MonotonicMs();
    EXPECT_EQ(setup_line(Loopback(listener.Port()).c_str(), &CallbackLog::Progress, nullptr, 0, 77), 0);
    const int64_t elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 1500);
    const auto calls = CallbackLog::Progresses(77);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, kTimedOutMessage);
    EXPECT_EQ(FindLine(77), nullptr);
}

// A line to a peer that never reads (its connection waits in a listener's
// queue), with the way there filled by raw sends of 512 bytes under a send
// time-out of 100 ms. The peer's kernel may still compact what it holds and
// take a little more, so filling goes on until a whole round of sends finds
// no room at all. The line's time-outs are then 5 s again.
int StalledLine(const Unaccepting& peer)
{
    const int handle = setup_line(Loopback(peer.Port()).c_str(), nullptr, nullptr, 0, 0);
    if (handle == 0) return 0;
    Set_Timeouts(handle, 5000, 100, 5000);
    std::vector<unsigned char> chunk(512, 0x55);
    bool stalled = false;
    for (int round = 0; round < 30 && !stalled; ++round) {
        int sent = 0;
        while (sent < 200000 && send_data(handle, chunk.data(), static_cast<int>(chunk.size())) > 0) ++sent;
        stalled = sent == 0;
    }
    Set_Timeouts(handle, 5000, 5000, 5000);
    if (stalled) return handle;
    kill_line(handle);
    return 0;
}

CMDHEADER PluWrite()
{
    CMDHEADER header{};
    StrToBinCmd("PLU,WRITE", 9, &header, sizeof header, ",");
    return header;
}

std::vector<unsigned char> Plu()
{
    std::vector<unsigned char> record(424);
    StrToBinPlu("1,2001", 6, record.data(), 424, ",");
    return record;
}

TEST(Timeouts, ASendThatCannotCompleteGivesUpAndClosesTheLine)
{
    ASSERT_TRUE(FillRecordTypeTable());
    Unaccepting peer(8);
    const int handle = StalledLine(peer);
    ASSERT_NE(handle, 0) << "the sends never filled the way to the peer";
    const CMDHEADER write = PluWrite();
    // As many records as one packet holds: a peer's kernel that finds a
    // little more room later takes a few hundred bytes, not a whole packet.
    const int count = FindRecordType(207)->recordsPerPacket;
    std::vector<unsigned char> records;
    for (int i = 0; i < count; ++i) {
        const auto record = Plu();
        records.insert(records.end(), record.begin(), record.end());
    }
    std::vector<unsigned char> bin(64, 0xAA);
    std::vector<char> text(64, 'x');
    // A shorter wait for the reply: only the send can take 5 seconds.
    ASSERT_EQ(Set_Timeouts(handle, 1000, 5000, 5000), 1);
    int64_t start = platform::MonotonicMs();
    EXPECT_EQ(ProcBinStream(&write, records.data(), static_cast<int>(records.size()), count, bin.data(), 64, text.data(), 64,
                            handle, ","),
              -100);
    int64_t elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 4990);
    EXPECT_LT(elapsed, 6000);
    EXPECT_EQ(bin[0], 0);  // zeroed, as for any reply that did not come
    EXPECT_EQ(text[63], 0);
    EXPECT_FALSE(FindLine(handle)->IsConnected());
    EXPECT_TRUE(kill_line(handle));

    // The probe on a line with a shorter send time-out: not sent in full.
    const int probed = StalledLine(peer);
    ASSERT_NE(probed, 0);
    ASSERT_EQ(Set_Timeouts(probed, 5000, 300, 5000), 1);
    start = platform::MonotonicMs();
    EXPECT_EQ(Check_Scale_type(probed), 0);
    elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 290);
    EXPECT_LT(elapsed, 1500);
    EXPECT_FALSE(FindLine(probed)->IsConnected());
    EXPECT_TRUE(kill_line(probed));
}

// Runs exchange on another thread, deactivates the line after 300 ms and
// returns the exchange's result; the deactivation must return at once and
// end the exchange well before any 5-second time-out.
template <class Exchange>
int DeactivatedAfter300Ms(int handle, Exchange exchange)
{
    int result = 0;
    int64_t took = 0;
    std::thread worker([&] {
        const int64_t start = platform::MonotonicMs();
        result = exchange();
        took = platform::MonotonicMs() - start;
    });
    platform::SleepMs(300);
    const int64_t start = platform::MonotonicMs();
    EXPECT_EQ(Set_Active(handle, false), 1);
    EXPECT_LT(platform::MonotonicMs() - start, 500);
    worker.join();
    EXPECT_LT(took, 1500);
    return result;
}

TEST(Timeouts, DeactivationEndsASendThatWaitsForRoom)
{
    ASSERT_TRUE(FillRecordTypeTable());
    Unaccepting peer(8);
    const int handle = StalledLine(peer);
    ASSERT_NE(handle, 0);
    const CMDHEADER write = PluWrite();
    const auto record = Plu();
    // The request never went out: a failure, as any send cut short.
    EXPECT_EQ(DeactivatedAfter300Ms(handle, [&] {
                  return ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ",");
              }),
              -1);
    EXPECT_TRUE(kill_line(handle));
}

TEST(Timeouts, DeactivationEndsAReconnectInsideAnExchange)
{
    ASSERT_TRUE(FillRecordTypeTable());
    // The line's own connection takes the one place in the queue; once it
    // is closed, a reconnect finds the queue full and is never answered.
    Unaccepting listener(0);
    CallbackLog::Clear();
    const int handle = setup_line(Loopback(listener.Port()).c_str(), &CallbackLog::Progress, nullptr, 0, 0);
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(close_line(handle));
    ASSERT_TRUE(listener.FillQueue());
    const CMDHEADER write = PluWrite();
    const auto record = Plu();
    EXPECT_EQ(DeactivatedAfter300Ms(handle, [&] {
                  return ProcBinStream(&write, record.data(), 424, 1, nullptr, 0, nullptr, 0, handle, ",");
              }),
              -1);
    // A deactivated line is no connection failure: no message.
    EXPECT_TRUE(CallbackLog::Progresses(handle).empty());
    EXPECT_FALSE(FindLine(handle)->IsConnected());
    EXPECT_TRUE(kill_line(handle));
}

}  // namespace
}  // namespace scalelink
