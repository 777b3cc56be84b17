// The exported ping, against loopback only.
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/last_error.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <netinet/in.h>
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

TEST(EchoTest, NoAddress)
{
    EXPECT_FALSE(ping(nullptr, 150));
}

}  // namespace
}  // namespace scalelink
