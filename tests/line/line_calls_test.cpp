// The six line calls over loopback against the simulator.
#include "line/line_calls.h"
#include "line/line_table.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "simulator/simulator.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <latch>

#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace scalelink {
namespace {

using test::Bytes;
using test::CallbackLog;

// setup_line tests its address with a real ICMP echo to 127.0.0.1.
bool IcmpUsable()
{
    // Either socket will do. On Linux the datagram kind depends on the user's group and the raw
    // kind on privilege, so one may open where the other does not.
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        int fd = socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define REQUIRE_ICMP() \
    if (!IcmpUsable()) GTEST_SKIP() << "neither an ICMP datagram socket nor a raw ICMP socket can be opened"

class LineCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CallbackLog::Clear();
        ASSERT_TRUE(sim_.Start());
    }
    std::string Description(const char* kind = "network") const
    {
        return std::string(kind) + ":127.0.0.1:" + std::to_string(sim_.Port());
    }
    // Passes the handle through, so 0 asks the library to choose one and the result is the handle
    // to use from then on.
    int Open(int handle, const char* kind = "network")
    {
        return setup_line(Description(kind).c_str(), &CallbackLog::Progress, &CallbackLog::Record, 0, handle);
    }
    // One probe exchange through send_data and recv_data.
    static test::Reply Exchange(int handle)
    {
        Bytes probe = test::ProbePacket(255);
        EXPECT_EQ(send_data(handle, probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
        unsigned char reply[4096];
        int got = recv_data(handle, reply, sizeof reply);
        // A failed or empty receive becomes a default Reply, so callers need to look only at
        // wellFormed.
        return got > 0 ? test::ParseReply(reply, static_cast<size_t>(got)) : test::Reply{};
    }

    // Type 7 shows up in the upper four bits of a reply's ctrl: 7 << 4 is 112. Each test gets a
    // simulator of its own, so connection and request counts start at zero.
    sim::Simulator sim_{sim::Config{.scaleType = 7}};
};

TEST_F(LineCallsTest, DescriptionsThatAreRefused)
{
    int probes = 0;
    // Counts the call and then agrees, so a description accepted by mistake would show in the
    // count as well as in the result.
    auto probe = [&](const char*, int) { return ++probes, true; };
    const char* refused[] = {
        "network:10.0.0.5",        // two fields
        "network:10.0.0.5:555:x",  // four fields
        "serial:COM1:96",          // unknown kind
        "net:127.0.0.1:555",
        "",
        "network",
    };
    for (const char* d : refused)
        EXPECT_EQ(SetupLine(d, &CallbackLog::Progress, nullptr, 0, probe), 0) << d;
    EXPECT_EQ(setup_line(nullptr, &CallbackLog::Progress, nullptr, 0, 0), 0);
    EXPECT_EQ(probes, 0);  // no line got as far as connecting
    EXPECT_TRUE(CallbackLog::Progresses().empty());
}

TEST_F(LineCallsTest, KindIsLowerCasedAndTrimmedAddressIsNot)
{
    // The example addresses are never contacted: the probe records and refuses.
    std::vector<std::string> asked;
    auto refuse = [&](const char* address, int) {
        asked.push_back(address);
        // The probe sets the error that the failure message has to carry; the same number is
        // expected in the texts below.
        platform::SetLastError(11010);
        return false;
    };
    EXPECT_EQ(SetupLine(" NETWORK :10.0.0.5:555", &CallbackLog::Progress, nullptr, 7, refuse), 0);
    EXPECT_EQ(SetupLine("n:10.0.0.5:555", &CallbackLog::Progress, nullptr, 8, refuse), 0);
    EXPECT_EQ(SetupLine("\r\n N\n:10.0.0.5:555", &CallbackLog::Progress, nullptr, 9, refuse), 0);
    EXPECT_EQ(SetupLine("n: 10.0.0.5:555", &CallbackLog::Progress, nullptr, 10, refuse), 0);  // blank in the address
    // Three accepted descriptions with three probes each make nine. The fourth, with the blank, is
    // refused before its address is probed, so it adds no entry here and no message below.
    EXPECT_EQ(asked, (std::vector<std::string>(9, "10.0.0.5")));
    // Each failed connection reported once, under the handle it would have had.
    auto calls = CallbackLog::Progresses();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].line, 7);
    EXPECT_EQ(calls[1].line, 8);
    EXPECT_EQ(calls[2].line, 9);
    for (const auto& c : calls) {
        EXPECT_EQ(c.text, "failed! last error=11010\n");
        EXPECT_EQ(c.value, 0);
    }
    // A line that could not connect is not left behind in the table, even though its handle was
    // used in the message.
    for (int h : {7, 8, 9, 10}) EXPECT_EQ(FindLine(h), nullptr);
}

TEST_F(LineCallsTest, OpensAndRegistersUnderTheGivenHandle)
{
    REQUIRE_ICMP();
    // Blanks and line ends around the kind are dropped, and its case does not matter.
    const std::string d = " NETWORK \r\n:127.0.0.1:" + std::to_string(sim_.Port());
    ASSERT_EQ(setup_line(d.c_str(), &CallbackLog::Progress, nullptr, 0, 7), 7);
    auto line = FindLine(7);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->IsConnected());
    EXPECT_TRUE(line->IsActive());
    EXPECT_EQ(line->GetHandle(), 7);
    EXPECT_EQ(Open(-3, "n"), -3);  // any non-zero handle, negative ones too
    test::Reply reply = Exchange(-3);
    EXPECT_TRUE(reply.wellFormed);
    EXPECT_EQ(reply.ctrl, 7 << 4);
    EXPECT_TRUE(kill_line(7));
    EXPECT_TRUE(kill_line(-3));
    EXPECT_TRUE(CallbackLog::Progresses().empty());
}

TEST_F(LineCallsTest, HandleZeroLetsTheLibraryChoose)
{
    REQUIRE_ICMP();
    const int a = Open(0);
    const int b = Open(0);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    // A chosen handle avoids one the caller took.
    const int taken = a + b + 1;
    ASSERT_EQ(Open(taken), taken);
    std::set<int> handles{a, b, taken};
    for (int i = 0; i < 3; ++i) {
        int h = Open(0);
        // The insert fails if the handle is already in the set, so a chosen handle may repeat
        // neither an earlier choice nor the one the caller took.
        EXPECT_TRUE(handles.insert(h).second) << h;
    }
    for (int h : handles) EXPECT_TRUE(kill_line(h));
    for (int h : handles) EXPECT_EQ(FindLine(h), nullptr);
}

TEST_F(LineCallsTest, UnknownHandles)
{
    unsigned char buffer[8] = {};
    // Moving data needs a line and gives -1 without one. Closing and killing report success, since
    // what they ask for already holds.
    EXPECT_EQ(send_data(424242, buffer, sizeof buffer), -1);
    EXPECT_EQ(recv_data(424242, buffer, sizeof buffer), -1);
    EXPECT_TRUE(close_line(424242));
    EXPECT_TRUE(kill_line(424242));
    EXPECT_EQ(Set_Active(424242, false), 0);
    EXPECT_EQ(FindLine(424242), nullptr);  // lookups never add entries
    EXPECT_EQ(sim_.ConnectionCount(), 0);
}

TEST_F(LineCallsTest, KillTwice)
{
    REQUIRE_ICMP();
    ASSERT_EQ(Open(21), 21);
    // The held pointer keeps the line object alive after it leaves the table, so its state can
    // still be read.
    auto held = FindLine(21);
    EXPECT_TRUE(kill_line(21));
    EXPECT_EQ(FindLine(21), nullptr);
    EXPECT_FALSE(held->IsConnected());  // closed on the way out
    EXPECT_TRUE(kill_line(21));
    unsigned char buffer[8];
    EXPECT_EQ(recv_data(21, buffer, sizeof buffer), -1);
    ASSERT_EQ(Open(21), 21);  // the handle is free again
    EXPECT_TRUE(Exchange(21).wellFormed);
    EXPECT_TRUE(kill_line(21));
}

TEST_F(LineCallsTest, CloseKeepsTheLineAndReceiveReturnsAtOnce)
{
    REQUIRE_ICMP();
    ASSERT_EQ(Open(22), 22);
    EXPECT_TRUE(close_line(22));
    ASSERT_NE(FindLine(22), nullptr);
    EXPECT_FALSE(FindLine(22)->IsConnected());
    unsigned char buffer[64];
    const int64_t start = platform::MonotonicMs();
    // A known but closed line gives 0 at once; -1 is the answer for a handle with no line.
    EXPECT_EQ(recv_data(22, buffer, sizeof buffer), 0);
    EXPECT_LT(platform::MonotonicMs() - start, 100);
    EXPECT_EQ(send_data(22, buffer, 8), -1);  // neither call reconnects
    EXPECT_TRUE(close_line(22));
    // Reopening takes an explicit Connect on the line, which is still the one in the table, and
    // the handle then works as before.
    ASSERT_TRUE(FindLine(22)->Connect());
    EXPECT_TRUE(Exchange(22).wellFormed);
    EXPECT_TRUE(kill_line(22));
}

TEST_F(LineCallsTest, SetActiveClearWakesAReceiveOnAnotherThread)
{
    REQUIRE_ICMP();
    ASSERT_EQ(Open(23), 23);
    // The request is taken but not answered, so the receive below has nothing to return until the
    // line is deactivated.
    sim_.SetMisbehaviour({sim::Fault::kNoReply});
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(send_data(23, probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    // A value recv_data is not expected to give, so the check for 0 proves that the receive really
    // returned.
    int got = -5;
    int64_t waited = 0;
    std::thread receiver([&] {
        unsigned char buffer[64];
        const int64_t start = platform::MonotonicMs();
        got = recv_data(23, buffer, sizeof buffer);
        waited = platform::MonotonicMs() - start;
    });
    // Lets the receiver get into its wait first; otherwise the test might only show a receive on a
    // line that is already closed.
    platform::SleepMs(100);
    EXPECT_EQ(Set_Active(23, false), 1);
    // got and waited are plain variables written by the other thread, so they may be read only
    // after the join.
    receiver.join();
    EXPECT_EQ(got, 0);
    EXPECT_LT(waited, 2000);
    auto line = FindLine(23);
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->IsActive());
    EXPECT_FALSE(line->IsConnected());
    EXPECT_EQ(Set_Active(23, true), 1);
    EXPECT_TRUE(line->IsActive());
    EXPECT_FALSE(line->IsConnected());  // setting the flag does not reconnect
    EXPECT_TRUE(kill_line(23));
}

TEST_F(LineCallsTest, SetupUnderARegisteredHandleReplacesAndClosesTheOldLine)
{
    REQUIRE_ICMP();
    ASSERT_EQ(Open(24), 24);
    // Without this pointer the replaced line could no longer be reached through the table to check
    // that it was closed.
    auto first = FindLine(24);
    ASSERT_EQ(Open(24), 24);
    auto second = FindLine(24);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->IsConnected());
    EXPECT_TRUE(second->IsConnected());
    EXPECT_TRUE(Exchange(24).wellFormed);
    EXPECT_TRUE(kill_line(24));
}

TEST_F(LineCallsTest, KillWhileAnotherThreadReceives)
{
    REQUIRE_ICMP();
    ASSERT_EQ(Open(25), 25);
    sim_.SetMisbehaviour({sim::Fault::kNoReply});
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(send_data(25, probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    int got = -5;
    std::thread receiver([&] {
        unsigned char buffer[64];
        got = recv_data(25, buffer, sizeof buffer);
    });
    platform::SleepMs(100);
    EXPECT_TRUE(kill_line(25));
    receiver.join();
    // The receiver had found its line before the kill, so it sees a closed line and returns 0, not
    // the -1 of an unknown handle.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(FindLine(25), nullptr);
}

TEST_F(LineCallsTest, FiftyLinesFromFiftyThreads)
{
    REQUIRE_ICMP();
    constexpr int kThreads = 50;
    // Each thread writes only its own element, so no lock is needed. The flags are int as well,
    // because vector<bool> packs its elements and neighbouring writes would collide.
    std::vector<int> handles(kThreads, 0);
    std::vector<int> good(kThreads, 0);
    std::vector<int> killed(kThreads, 0);
    // All lines stay open until every thread has exchanged, so that the
    // chosen handles must all differ (a killed line's handle may be reused).
    std::latch allOpen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const int h = Open(0);
            handles[i] = h;
            if (h != 0)
                for (int n = 0; n < 3; ++n) good[i] += Exchange(h).wellFormed ? 1 : 0;
            // A thread whose line did not open must arrive too, or the others would wait here
            // forever. That is why the early return comes after this line.
            allOpen.arrive_and_wait();
            if (h == 0) return;
            // Half of the threads deactivate first, so kill_line is tried on active and on already
            // closed lines while others do the same.
            if (i % 2 == 0) Set_Active(h, false);
            killed[i] = kill_line(h) ? 1 : 0;
        });
    }
    for (auto& t : threads) t.join();
    std::set<int> distinct;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_NE(handles[i], 0) << i;
        EXPECT_EQ(good[i], 3) << i;
        EXPECT_EQ(killed[i], 1) << i;
        distinct.insert(handles[i]);
        EXPECT_EQ(FindLine(handles[i]), nullptr);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    // One connection for each line means no line had to reconnect, and 50 threads with 3 exchanges
    // each make the 150 requests expected next.
    EXPECT_EQ(sim_.ConnectionCount(), kThreads);
    EXPECT_EQ(sim_.RequestCount(), 3 * kThreads);
    EXPECT_TRUE(CallbackLog::Progresses().empty());
}

}  // namespace
}  // namespace scalelink
