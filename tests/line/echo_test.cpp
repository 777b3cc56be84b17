// The exported ping, against loopback only.
#include "line/network.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/last_error.h"
#include "simulator/simulator.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace scalelink {
namespace {

bool IcmpUsable()
{
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        int fd = socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            close(fd);
            return true;
        }
    }
    return false;
}

TEST(EchoTest, LoopbackAddressesAndHostNameAnswer)
{
    if (!IcmpUsable()) {
        // Without any ICMP socket the echo is the "no ICMP service" case.
        EXPECT_FALSE(ping("127.0.0.1", 150));
        EXPECT_EQ(platform::LastError(), platform::kNoIcmpService);
        GTEST_SKIP() << "neither an ICMP datagram socket nor a raw ICMP socket can be opened";
    }
    for (const char* host : {"127.0.0.1", "localhost", "127.0.0.2"}) {
        const int64_t start = platform::MonotonicMs();
        EXPECT_TRUE(ping(host, 1000)) << host << " error " << platform::LastError();
        EXPECT_LT(platform::MonotonicMs() - start, 1000) << host;
    }
}

TEST(EchoTest, ConcurrentEchoesEachSeeTheirOwnReply)
{
    if (!IcmpUsable()) GTEST_SKIP() << "neither an ICMP datagram socket nor a raw ICMP socket can be opened";
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 5; ++n) answered += ping("127.0.0.1", 1000) ? 1 : 0;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered.load(), 80);
}

std::string gMessages;
void Collect(int, const char* text, int value)
{
    gMessages += std::to_string(value) + ":" + text;
}

// As user nobody in a network of the test's own whose ping_group_range
// leaves every group out, no ICMP socket can be opened: ping fails with
// error 2, and a line reaches its scale by TCP instead, with three tries of
// 150 ms and the messages an echo would have led to.
TEST(EchoTest, WithoutIcmpServiceALineReachesItsScaleByTcp)
{
    const int status = test::InOwnNetwork(true, [] {
        if (IcmpUsable()) return 1;
        if (ping("127.0.0.1", 150) || platform::LastError() != platform::kNoIcmpService) return 2;

        // A scale that listens: the attempt's connection is the line's.
        sim::Simulator scale;
        if (!scale.Start()) return 3;
        const std::string description = "n:127.0.0.1:" + std::to_string(scale.Port());
        gMessages.clear();
        const int handle = setup_line(description.c_str(), &Collect, nullptr, 0, 0);
        if (handle == 0) return 4;
        if (Check_Scale_type(handle) != 102 || !gMessages.empty()) return 5;
        if (scale.ConnectionCount() != 1) return 6;
        kill_line(handle);

        // Nothing listens: refused at the first try, without the sleeps.
        const uint16_t closedPort = scale.Port();
        scale.Stop();
        CNetwork refused("127.0.0.1", closedPort, &Collect, nullptr);  // the real echo
        int64_t start = platform::MonotonicMs();
        if (refused.Connect()) return 7;
        if (gMessages != "0:failed! last error=" + std::to_string(ECONNREFUSED) + "\n") return 8;
        if (platform::MonotonicMs() - start > 100) return 9;

        // A listener that never answers: three tries of 150 ms and three
        // sleeps of 20 ms, then the time-out.
        test::Unaccepting silent(0);
        if (!silent.FillQueue()) return 10;
        CNetwork unanswered("127.0.0.1", silent.Port(), &Collect, nullptr);
        gMessages.clear();
        start = platform::MonotonicMs();
        if (unanswered.Connect()) return 11;
        const int64_t elapsed = platform::MonotonicMs() - start;
        if (gMessages != "0:failed! last error=" + std::to_string(ETIMEDOUT) + "\n") return 12;
        if (elapsed < 3 * (150 + 20) || elapsed > 1500) return 13;
        return 0;
    });
    if (status == test::kNoOwnNetwork || status == test::kNoUserSwitch)
        GTEST_SKIP() << "cannot make a network namespace or become user nobody here (needs root)";
    EXPECT_EQ(status, 0) << "1: ICMP open to nobody, 2: ping, 3-6: no line to the listening scale, 7-9: refused "
                            "port, 10-13: unanswered port";
}

TEST(EchoTest, NoAddress)
{
    EXPECT_FALSE(ping(nullptr, 150));
}

}  // namespace
}  // namespace scalelink
