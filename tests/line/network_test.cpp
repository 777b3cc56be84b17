// CNetwork over real loopback TCP against the simulator.
#include "line/network.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "simulator/simulator.h"
#include "support/wire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace scalelink {
namespace {

using test::Bytes;
using test::CallbackLog;

bool AlwaysAnswers(const char*, int) { return true; }

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CallbackLog::Clear();
        ASSERT_TRUE(sim_.Start());
    }
    std::unique_ptr<CNetwork> Line(const char* address = "127.0.0.1")
    {
        auto line = std::make_unique<CNetwork>(address, sim_.Port(), &CallbackLog::Progress, &CallbackLog::Record,
                                               AlwaysAnswers);
        line->SetHandle(3);
        return line;
    }
    // Sends a packet and reads one reply.
    static test::Reply Exchange(CLine& line, const Bytes& packet)
    {
        EXPECT_EQ(line.Send(packet.data(), static_cast<int>(packet.size())), static_cast<int>(packet.size()));
        unsigned char reply[4096];
        int got = line.Receive(reply, sizeof reply);
        return got > 0 ? test::ParseReply(reply, static_cast<size_t>(got)) : test::Reply{};
    }

    sim::Simulator sim_{sim::Config{.scaleType = 0x13}};
};

TEST(Ipv4Test, CharacterTestOfTheAddressText)
{
    struct Case {
        const char* text;
        bool passes;
    } cases[] = {
        {"192.168.1.50", true},  {"1.1.1.300", true},       {"1..2.3", true},  // empty octets pass
        {"...", true},           {"192.168.1", false},      {"192.168.1.2.3", false},
        {"300.1.1.1", false},    {"1.256.1.1", false},      {"1.1.255.1", true},
        {"", false},             {" 1.2.3.4", false},       {"1.2.3.4 ", false},
        {"1.2.3.x", false},      {"-1.2.3.4", false},       {"99999999999999.1.1.1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PassesIpv4Test(c.text), c.passes) << c.text;
    EXPECT_FALSE(PassesIpv4Test(nullptr));
}

TEST(Ipv4Test, OctetsAreConvertedInDecimal)
{
    struct Case {
        std::string text;
        const char* address;  // as inet_ntop prints it, or null: refused
    } cases[] = {
        {"127.000.000.010", "127.0.0.10"},  // inet_addr: 127.0.0.8
        {"192.168.001.050", "192.168.1.50"},
        {"0127.0.0.8", nullptr},            // four digits (inet_addr: 87.0.0.8)
        {"10.0.0.08", "10.0.0.8"},          // inet_addr: refused
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.254", "255.255.255.254"},
        {std::string(24, '0') + "1.2.3.4" + "5", nullptr},  // refused whole, not cut to 1.2.3.4
        {"10.0.0." + std::string(42, '0'), nullptr},        // not cut to 10.0.0.0
        {"10.0.0.0001", nullptr},                           // four digits of value 1
        {"001.002.003.0004", nullptr},                      // 16 characters
        {"010.000.000.001", "10.0.0.1"},                    // 15: padded, decimal
        {"255.255.255.255", nullptr},
        {"1.1.1.300", nullptr},
        {"1.2.3.0256", nullptr},
        {"1..2.3", nullptr},
        {"1.2.3.", nullptr},
        {".1.2.3", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"127.1", nullptr},
        {"2130706433", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"1.2.3.4 ", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        uint32_t address = 0xDEADBEEF;
        const bool parsed = platform::ParseIpv4(c.text.c_str(), &address);
        ASSERT_EQ(parsed, c.address != nullptr) << c.text;
        if (!parsed) continue;
        char printed[INET_ADDRSTRLEN] = {};
        ASSERT_NE(inet_ntop(AF_INET, &address, printed, sizeof printed), nullptr);
        EXPECT_STREQ(printed, c.address) << c.text;
    }
    uint32_t address = 0;
    EXPECT_FALSE(platform::ParseIpv4(nullptr, &address));
}

// Zero-padded addresses reach the scale they name. Inside a network of the
// test's own, since the same text once meant another address.
TEST(Ipv4Test, ZeroPaddedAddressesConnectToTheScaleTheyName)
{
    const int status = test::InOwnNetwork(false, [] {
        sim::Simulator ten{sim::Config{.address = "127.0.0.10"}};
        sim::Simulator eight{sim::Config{.address = "127.0.0.8"}};
        if (!ten.Start() || !eight.Start()) return 1;
        struct Case {
            std::string description;
            const sim::Simulator* reached;
        } cases[] = {
            {"n:127.000.000.010:" + std::to_string(ten.Port()), &ten},
            {"n:127.0.0.08:" + std::to_string(eight.Port()), &eight},
        };
        int code = 2;
        for (const Case& c : cases) {
            const int before = ten.ConnectionCount() + eight.ConnectionCount();
            const int handle = setup_line(c.description.c_str(), nullptr, nullptr, 0, 0);
            if (handle == 0) return code;
            if (Check_Scale_type(handle) != 102) return code + 1;
            kill_line(handle);
            if (c.reached->ConnectionCount() != 1 || ten.ConnectionCount() + eight.ConnectionCount() != before + 1)
                return code + 2;
            code += 3;
        }
        return 0;
    });
    if (status == test::kNoOwnNetwork) GTEST_SKIP() << "cannot make a network namespace here (needs root)";
    EXPECT_EQ(status, 0) << "1: simulators, 2-4: 127.000.000.010, 5-7: 127.0.0.08 (no line, no probe, wrong scale)";
}

// An address names one scale or none. Texts longer than 15 characters and
// octets of more than three digits get the address-error message and no
// connection anywhere; the texts here once reached 127.0.0.1 (the first 31
// bytes of the first, the decimal value of the others) instead of
// 127.0.0.12. Inside a network of the test's own, where only loopback exists.
TEST(Ipv4Test, LongAddressesAndLongOctetsReachNoScale)
{
    const int status = test::InOwnNetwork(false, [] {
        sim::Simulator one{sim::Config{.address = "127.0.0.1"}};
        sim::Simulator twelve{sim::Config{.address = "127.0.0.12"}};
        if (!one.Start() || !twelve.Start()) return 1;
        const auto connections = [&] { return one.ConnectionCount() + twelve.ConnectionCount(); };
        const std::string cut = "127.0.0." + std::string(22, '0') + "12";  // 32 characters
        for (const std::string& address :
             {cut, std::string("127.0.0.0001"), std::string("0127.0.0.1"), std::string("127.000.000.0012")}) {
            for (const sim::Simulator* scale : {&one, &twelve}) {
                CallbackLog::Clear();
                const std::string description = "n:" + address + ":" + std::to_string(scale->Port());
                if (setup_line(description.c_str(), &CallbackLog::Progress, nullptr, 0, 0) != 0) return 2;
                const auto messages = CallbackLog::Progresses();
                if (messages.size() != 1 || messages[0].text != "ipv4 address is error! check it.\n" ||
                    messages[0].value != 0)
                    return 3;
            }
        }
        if (connections() != 0) return 4;
        // Within 15 characters, zero-padded octets name the scale in decimal.
        const int handle =
            setup_line(("n:127.000.000.012:" + std::to_string(twelve.Port())).c_str(), nullptr, nullptr, 0, 0);
        if (handle == 0 || Check_Scale_type(handle) != 102) return 5;
        kill_line(handle);
        if (twelve.ConnectionCount() != 1 || one.ConnectionCount() != 0) return 6;
        return 0;
    });
    if (status == test::kNoOwnNetwork) GTEST_SKIP() << "cannot make a network namespace here (needs root)";
    EXPECT_EQ(status, 0) << "1: simulators, 2: a line was opened, 3: not the one address-error message, "
                            "4: a connection was made, 5-6: the padded address did not reach 127.0.0.12";
}

// Which addresses and ports reach the echo step and what is reported: the
// probe refuses, so no connection is ever attempted (and no packet leaves
// the host: the real echo is never called).
TEST(ConnectTest, AddressAndPortChecksBeforeTheEcho)
{
    struct Case {
        const char* address;
        int port;
        int probes;           // echo attempts made
        const char* message;  // kind-0 progress message, or null for none
    } cases[] = {
        {"192.168.1.50", 555, 3, "failed! last error=11010\n"},
        {"192.168.1", 555, 0, nullptr},
        {"192.168.1.2.3", 555, 0, nullptr},
        {"300.1.1.1", 555, 0, nullptr},
        {"1.1.1.300", 555, 0, "ipv4 address is error! check it.\n"},
        {"127.0.0.1", 0, 0, nullptr},
        {"127.0.0.1", 65535, 0, nullptr},
        {"127.0.0.1", -5, 0, nullptr},
        {"127.0.0.1", 65534, 3, "failed! last error=11010\n"},
    };
    for (const Case& c : cases) {
        CallbackLog::Clear();
        std::vector<std::string> asked;
        CNetwork line(c.address, c.port, &CallbackLog::Progress, nullptr, [&](const char* address, int timeoutMs) {
            asked.push_back(address);
            EXPECT_EQ(timeoutMs, 150);
            platform::SetLastError(11010);
            return false;
        });
        line.SetHandle(41);
        EXPECT_FALSE(line.Connect()) << c.address << ":" << c.port;
        EXPECT_FALSE(line.IsConnected());
        EXPECT_EQ(static_cast<int>(asked.size()), c.probes) << c.address << ":" << c.port;
        for (const std::string& a : asked) EXPECT_EQ(a, c.address);
        auto calls = CallbackLog::Progresses();
        if (c.message == nullptr) {
            EXPECT_TRUE(calls.empty()) << c.address << ":" << c.port;
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.address << ":" << c.port;
            EXPECT_EQ(calls[0].line, 41);
            EXPECT_EQ(calls[0].text, c.message);
            EXPECT_EQ(calls[0].value, 0);
        }
    }
}

TEST(ConnectTest, UnansweredEchoesTakeThreeTriesAndThreeSleeps)
{
    std::vector<int64_t> at;
    CallbackLog::Clear();
    CNetwork line("127.0.0.1", 555, &CallbackLog::Progress, nullptr, [&](const char*, int) {
        at.push_back(platform::MonotonicMs());
        platform::SleepMs(10);  // a probe that waits, then fails
        platform::SetLastError(110);
        return false;
    });
    const int64_t start = platform::MonotonicMs();
    EXPECT_FALSE(line.Connect());
    const int64_t elapsed = platform::MonotonicMs() - start;
    ASSERT_EQ(at.size(), 3u);
    // 10 ms of probe and 20 ms of sleep between the starts of two tries, and
    // a sleep after the third as well: at least 3 * (10 + 20) ms in all.
    EXPECT_GE(at[1] - at[0], 30);
    EXPECT_GE(at[2] - at[1], 30);
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, 1000);
    auto calls = CallbackLog::Progresses();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "failed! last error=110\n");
    EXPECT_TRUE(line.Close());
}

TEST_F(NetworkTest, EchoAnsweredOnSecondTryConnectsAfterOneSleep)
{
    int tries = 0;
    CNetwork line("127.0.0.1", sim_.Port(), &CallbackLog::Progress, nullptr, [&](const char*, int) {
        return ++tries == 2;
    });
    const int64_t start = platform::MonotonicMs();
    ASSERT_TRUE(line.Connect());
    EXPECT_GE(platform::MonotonicMs() - start, 20);
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(CallbackLog::Progresses().empty());
}

TEST_F(NetworkTest, ConnectRefusedReportsTheSocketError)
{
    const uint16_t port = sim_.Port();
    sim_.Stop();  // nothing listens on the port any more
    CNetwork line("127.0.0.1", port, &CallbackLog::Progress, nullptr, AlwaysAnswers);
    line.SetHandle(5);
    EXPECT_FALSE(line.Connect());
    EXPECT_FALSE(line.IsConnected());
    auto calls = CallbackLog::Progresses();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "failed! last error=" + std::to_string(ECONNREFUSED) + "\n");
    EXPECT_EQ(calls[0].line, 5);
}

TEST_F(NetworkTest, ExchangeCloseAndReconnect)
{
    auto line = Line();
    EXPECT_EQ(line->GetScaleType(), 0);
    EXPECT_FALSE(line->IsConnected());
    EXPECT_TRUE(line->Close());  // never connected
    ASSERT_TRUE(line->Connect());
    EXPECT_TRUE(line->IsConnected());

    test::Reply reply = Exchange(*line, test::ProbePacket(255));
    ASSERT_TRUE(reply.wellFormed);
    EXPECT_EQ(reply.status, 102);
    EXPECT_EQ(reply.ctrl, 0x130);

    EXPECT_TRUE(line->Close());
    EXPECT_FALSE(line->IsConnected());
    Bytes probe = test::ProbePacket(0);
    EXPECT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), -1);
    unsigned char buffer[64];
    const int64_t start = platform::MonotonicMs();
    EXPECT_EQ(line->Receive(buffer, sizeof buffer), 0);  // nothing to wait on
    EXPECT_LT(platform::MonotonicMs() - start, 100);

    ASSERT_TRUE(line->Connect());  // a new socket, a new connection
    reply = Exchange(*line, probe);
    EXPECT_TRUE(reply.wellFormed);
    EXPECT_EQ(sim_.ConnectionCount(), 2);
    // Connecting a connected line replaces its connection.
    ASSERT_TRUE(line->Connect());
    EXPECT_TRUE(Exchange(*line, probe).wellFormed);
    EXPECT_EQ(sim_.ConnectionCount(), 3);
    EXPECT_EQ(sim_.ReceivedPackets(), (std::vector<Bytes>{test::ProbePacket(255), probe, probe}));
}

TEST_F(NetworkTest, ReceiveWaitsFiveSecondsThenReturnsZero)
{
    sim_.SetMisbehaviour({sim::Fault::kNoReply});
    auto line = Line();
    ASSERT_TRUE(line->Connect());
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    unsigned char buffer[64];
    const int64_t start = platform::MonotonicMs();
    EXPECT_EQ(line->Receive(buffer, sizeof buffer), 0);
    const int64_t elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 4990);
    EXPECT_LT(elapsed, 6000);
    EXPECT_TRUE(line->IsConnected());  // a time-out does not close the line
}

TEST_F(NetworkTest, EachWaitKeepsItsOwnBoundOnOneConnection)
{
    auto line = Line();
    ASSERT_TRUE(line->Connect());
    Bytes probe = test::ProbePacket(0);
    unsigned char buffer[64];
    ASSERT_TRUE(Exchange(*line, probe).wellFormed);  // a long wait first

    // Nothing is coming: a short wait after a long one ends on time.
    int64_t start = platform::MonotonicMs();
    EXPECT_EQ(line->ReceiveWithin(buffer, sizeof buffer, 150), 0);
    int64_t elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 140);
    EXPECT_LT(elapsed, 1000);
    start = platform::MonotonicMs();
    EXPECT_EQ(line->ReceiveWithin(buffer, sizeof buffer, 0), 0);  // only looks
    EXPECT_LT(platform::MonotonicMs() - start, 50);

    // A long wait after a short one is not cut short: the reply comes
    // after 400 ms and is received.
    sim_.SetMisbehaviour({sim::Fault::kDelay, 400, 3, 1});
    ASSERT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    start = platform::MonotonicMs();
    EXPECT_EQ(line->ReceiveWithin(buffer, sizeof buffer, 2000), 18);
    elapsed = platform::MonotonicMs() - start;
    EXPECT_GE(elapsed, 390);
    EXPECT_LT(elapsed, 2000);
}

TEST_F(NetworkTest, DrainDiscardsStaleBytesAndSeesAClosedPeer)
{
    auto line = Line();
    ASSERT_TRUE(line->Connect());
    EXPECT_TRUE(line->Drain());  // nothing to discard
    // Two requests whose replies are never read: both are stale.
    Bytes probe = test::ProbePacket(0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
        platform::SleepMs(50);
    }
    EXPECT_TRUE(line->Drain());
    unsigned char buffer[64];
    EXPECT_EQ(line->ReceiveWithin(buffer, sizeof buffer, 0), 0);
    // The next exchange reads its own reply, not an old one.
    test::Reply reply = Exchange(*line, test::ProbePacket(255));
    ASSERT_TRUE(reply.wellFormed);
    EXPECT_EQ(reply.ctrl, 0x130);

    sim_.Stop();  // the peer closes the connection
    platform::SleepMs(50);
    EXPECT_FALSE(line->Drain());
}

TEST_F(NetworkTest, ReceiveReturnsWhatOneReadDelivers)
{
    // A reply in two segments 300 ms apart: the first read gets the first
    // segment only, the second read the rest.
    sim_.SetMisbehaviour({sim::Fault::kSplit, 300, 2, 1});
    auto line = Line();
    ASSERT_TRUE(line->Connect());
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    unsigned char buffer[4096];
    const int first = line->Receive(buffer, sizeof buffer);
    const int second = line->Receive(buffer + first, static_cast<int>(sizeof buffer) - first);
    EXPECT_EQ(first, 9);  // half of the 18-byte reply: status, header, CRC
    EXPECT_EQ(second, 9);
    EXPECT_TRUE(test::ParseReply(buffer, 18).wellFormed);
}

TEST_F(NetworkTest, CloseFromAnotherThreadWakesAWaitingReceive)
{
    sim_.SetMisbehaviour({sim::Fault::kNoReply});
    auto line = Line();
    ASSERT_TRUE(line->Connect());
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    int got = -5;
    int64_t waited = 0;
    std::thread receiver([&] {
        unsigned char buffer[64];
        const int64_t start = platform::MonotonicMs();
        got = line->Receive(buffer, sizeof buffer);
        waited = platform::MonotonicMs() - start;
    });
    platform::SleepMs(100);
    EXPECT_TRUE(line->Close());
    receiver.join();
    EXPECT_EQ(got, 0);
    EXPECT_LT(waited, 2000);
    EXPECT_FALSE(line->IsConnected());
}

TEST_F(NetworkTest, SendToAPeerThatClosedFailsWithoutASignal)
{
    std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test program
    sim_.SetMisbehaviour({sim::Fault::kCloseMidReply});
    auto line = Line();
    ASSERT_TRUE(line->Connect());
    Bytes probe = test::ProbePacket(0);
    ASSERT_EQ(line->Send(probe.data(), static_cast<int>(probe.size())), static_cast<int>(probe.size()));
    unsigned char buffer[64];
    EXPECT_EQ(line->Receive(buffer, sizeof buffer), 9);  // half a reply, then the close
    EXPECT_EQ(line->Receive(buffer, sizeof buffer), 0);
    // The first sends after the close may still be accepted by the kernel;
    // once the peer's reset is in, a send fails.
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = line->Send(probe.data(), static_cast<int>(probe.size()));
        if (result >= 0) platform::SleepMs(10);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(platform::LastError() == EPIPE || platform::LastError() == ECONNRESET) << platform::LastError();
}

TEST_F(NetworkTest, ExchangesWithDescriptorsAbove1023)
{
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1200)
        GTEST_SKIP() << "the hard descriptor limit " << limit.rlim_max << " is too low to pass 1024";
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(limit.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    ASSERT_GT(held.back(), 1024);
    {
        auto line = Line();
        ASSERT_TRUE(line->Connect());
        test::Reply reply = Exchange(*line, test::ProbePacket(255));
        EXPECT_TRUE(reply.wellFormed);
        EXPECT_EQ(reply.status, 102);
        // The wait on such a descriptor sees a reply that comes late.
        sim_.SetMisbehaviour({sim::Fault::kDelay, 100, 3, 1});
        reply = Exchange(*line, test::ProbePacket(0));
        EXPECT_TRUE(reply.wellFormed);
    }
    for (int fd : held) close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace scalelink
