// The exported ping, against loopback only.
#include "line/network.h"
#include "platform/clock.h"
#include "platform/icmp.h"
#include "platform/last_error.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <grp.h>
#include <netinet/in.h>
#include <string>
#include <sys/wait.h>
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

// A child process drops root for an unprivileged user, for whom neither ICMP
// socket kind can be opened when ping_group_range leaves it out: the "no ICMP
// service" case.
TEST(EchoTest, WithoutIcmpServiceEchoesFailWithError2)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
        if (IcmpUsable()) _exit(11);
        if (ping("127.0.0.1", 150) || platform::LastError() != 2) _exit(1);
        CNetwork line("127.0.0.1", 555, &Collect, nullptr);  // the real echo
        if (line.Connect()) _exit(2);
        if (gMessages != "0:failed! last error=2\n") _exit(3);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot switch to user 65534";
    if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "unprivileged users may open ICMP sockets here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: ping, 2: connected, 3: wrong message";
}

TEST(EchoTest, NoAddress)
{
    EXPECT_FALSE(ping(nullptr, 150));
}

}  // namespace
}  // namespace scalelink
