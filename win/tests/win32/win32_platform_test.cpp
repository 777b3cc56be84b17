// The Win32 side of the platform layer under a real Windows API (Wine in the
// test runs): the ICMP service binding, echo on loopback, the Windows Sockets
// error numbers that reach the line's messages, and conversions to the ANSI
// code page.
#include "platform/codepage.h"
#include "platform/icmp.h"
#include "platform/last_error.h"
#include "platform/socket.h"
#include "simulator/simulator.h"
#include "support/callback_log.h"

#include <scalelink/scalelink.h>

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::test {
namespace {

class IcmpBinding : public ::testing::Test {
protected:
    // Every test leaves the library's own binding in place.
    void TearDown() override { ASSERT_EQ(platform::BindDefaultIcmpService(), 0); }
};

TEST_F(IcmpBinding, TheFirstLibraryThatExportsTheServiceIsBound)
{
    struct Case {
        std::vector<const char*> names;
        int bound;
    };
    const Case cases[] = {
        {{"Iphlpapi.dll", "ICMP.DLL"}, 0},
        {{"no_such_icmp_library.dll", "ICMP.DLL"}, 1},
        // kernel32 loads but has no IcmpSendEcho: it is released and skipped.
        {{"kernel32.dll", "Iphlpapi.dll"}, 1},
        {{"no_such_icmp_library.dll", "kernel32.dll"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        EXPECT_EQ(platform::BindIcmpService(c.names.data(), static_cast<int>(c.names.size())), c.bound);
        platform::SetLastError(0);
        EXPECT_EQ(platform::IcmpEcho("127.0.0.1", 1000), c.bound >= 0);
        EXPECT_EQ(platform::LastError(), c.bound >= 0 ? 0 : platform::kNoIcmpService);
    }
}

TEST_F(IcmpBinding, WithoutTheServiceEveryConnectionFailsWithError2)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const char* none[] = {"no_such_icmp_library.dll"};
    ASSERT_EQ(platform::BindIcmpService(none, 1), -1);
    EXPECT_FALSE(ping("127.0.0.1", 150));

    CallbackLog::Clear();
    const std::string description = "network:127.0.0.1:" + std::to_string(scale.Port());
    EXPECT_EQ(setup_line(description.c_str(), CallbackLog::Progress, CallbackLog::Record, 0, 31), 0);
    auto progress = CallbackLog::Progresses(31);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].text, "failed! last error=2\n");
    EXPECT_EQ(progress[0].value, 0);
    EXPECT_EQ(scale.ConnectionCount(), 0);
}

// Each test runs in a process of its own: this one makes the first echo.
TEST(Win32Echo, TheFirstEchoesBindTheServiceOnceNotTheLoad)
{
    EXPECT_EQ(GetModuleHandleA("iphlpapi.dll"), nullptr);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { answered += ping("127.0.0.1", 2000) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered.load(), 8);
    EXPECT_NE(GetModuleHandleA("iphlpapi.dll"), nullptr);
}

TEST(Win32Echo, LoopbackAddressesAndHostNames)
{
    EXPECT_TRUE(ping("127.0.0.1", 1000));
    EXPECT_TRUE(ping("127.3.2.1", 1000));
    EXPECT_TRUE(ping("localhost", 1000));
    platform::SetLastError(0);
    EXPECT_FALSE(ping("no-such-host.invalid", 150));
    EXPECT_NE(platform::LastError(), 0);  // as gethostbyname left it
    EXPECT_FALSE(ping(nullptr, 150));
}

TEST(Win32Sockets, RefusedConnectionReportsTheWinsockError)
{
    // A port that was just listened on and is closed again: nothing listens.
    ASSERT_TRUE(platform::StartSockets());
    platform::SocketHandle listener = platform::OpenTcpListener("127.0.0.1", 0, 1);
    ASSERT_NE(listener, platform::kNoSocket);
    const uint16_t port = platform::LocalPort(listener);
    ASSERT_NE(port, 0);
    platform::CloseSocket(listener);

    CallbackLog::Clear();
    const std::string description = "network:127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(setup_line(description.c_str(), CallbackLog::Progress, CallbackLog::Record, 0, 32), 0);
    auto progress = CallbackLog::Progresses(32);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].text, "failed! last error=10061\n");  // WSAECONNREFUSED
}

TEST(Win32Sockets, WaitReceiveCloseAndAcceptEndingAtShutdown)
{
    ASSERT_TRUE(platform::StartSockets());
    platform::SocketHandle listener = platform::OpenTcpListener("127.0.0.1", 0, 1);
    ASSERT_NE(listener, platform::kNoSocket);
    platform::SocketHandle client = platform::OpenTcpSocket();
    ASSERT_NE(client, platform::kNoSocket);
    uint32_t loopback = 0;
    ASSERT_TRUE(platform::ParseIpv4("127.0.0.1", &loopback));
    ASSERT_TRUE(platform::ConnectIpv4(client, loopback, platform::LocalPort(listener), 5000));
    platform::SocketHandle served = platform::AcceptConnection(listener);
    ASSERT_NE(served, platform::kNoSocket);

    // Nothing sent: the wait ends with a time-out, not an error.
    EXPECT_EQ(platform::WaitReadable(client, 100), platform::WaitResult::kTimedOut);
    ASSERT_EQ(platform::SendOnce(served, "abc", 3), 3);
    ASSERT_EQ(platform::WaitReadable(client, 2000), platform::WaitResult::kReadable);
    char buffer[8] = {};
    EXPECT_EQ(platform::ReceiveOnce(client, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    // The peer closing is readable and reads as 0.
    platform::ShutdownBoth(served);
    platform::CloseSocket(served);
    ASSERT_EQ(platform::WaitReadable(client, 2000), platform::WaitResult::kReadable);
    EXPECT_EQ(platform::ReceiveOnce(client, buffer, sizeof buffer), 0);
    platform::CloseSocket(client);

    // An accept waiting on another thread gives up once its listener is shut
    // down (Windows cannot shut a listener down; the platform side marks it).
    std::atomic<bool> gaveUp{false};
    std::thread acceptor([&] { gaveUp = platform::AcceptConnection(listener) == platform::kNoSocket; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::ShutdownBoth(listener);
    acceptor.join();
    EXPECT_TRUE(gaveUp);
    platform::CloseSocket(listener);
}

// A character the code page lacks becomes its default character, never a
// look-alike: under best-fit mapping code page 1252 turns U+FF0C into ',',
// which splits a printed field in two.
TEST(Win32CodePage, CharactersTheCodePageLacksAreNeverLookAlikes)
{
    struct Restore {
        ~Restore() { EXPECT_TRUE(platform::SelectCodePage("UTF-8")); }
    } restore;
    ASSERT_TRUE(platform::SelectCodePage("1252"));
    const struct {
        char16_t unit;
        const char* ansi;
    } cases[] = {
        {u'\uFF0C', "?"}, {u'\uFF1B', "?"}, {u'\u037E', "?"}, {u'\uFF5C', "?"}, {u'\uFF3C', "?"},
        {u'\uFF02', "?"}, {u'\u00E9', "\xE9"}, {u'\u20AC', "\x80"}, {u'a', "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        const char16_t text[] = {u'A', c.unit, u'B'};
        char out[8] = {};
        ASSERT_EQ(platform::CodecUtf16ToAnsi(text, 3, out, sizeof out), 3u);
        EXPECT_EQ(std::string(out, 3), std::string("A") + c.ansi + "B");
        // Cut at the capacity: converted one character at a time.
        char cut[2] = {};
        ASSERT_EQ(platform::CodecUtf16ToAnsi(text, 3, cut, sizeof cut), 2u);
        EXPECT_EQ(std::string(cut, 2), std::string("A") + c.ansi);
    }
    // A double-byte code page that holds the fullwidth comma keeps it.
    ASSERT_TRUE(platform::SelectCodePage("936"));
    const char16_t comma[] = {u'A', u'\uFF0C', u'B'};
    char out[8] = {};
    ASSERT_EQ(platform::CodecUtf16ToAnsi(comma, 3, out, sizeof out), 4u);
    EXPECT_EQ(std::string(out, 4), "A\xA3\xAC" "B");
}

// The waits that bound a line: a connect that is never answered (the
// listener's queue is full), a send to a peer that never reads (its
// connection waits in the queue), and a shutdown from another thread ending
// either at once.
TEST(Win32Sockets, ConnectAndSendGiveUpAtTheirTimeOut)
{
    ASSERT_TRUE(platform::StartSockets());
    platform::SocketHandle listener = platform::OpenTcpListener("127.0.0.1", 0, 0);
    ASSERT_NE(listener, platform::kNoSocket);
    uint32_t loopback = 0;
    ASSERT_TRUE(platform::ParseIpv4("127.0.0.1", &loopback));
    const uint16_t port = platform::LocalPort(listener);

    // Connections until one is not answered: the queue is full.
    std::vector<platform::SocketHandle> queued;
    bool full = false;
    for (int i = 0; i < 16 && !full; ++i) {
        platform::SocketHandle client = platform::OpenTcpSocket();
        ASSERT_NE(client, platform::kNoSocket);
        const auto start = std::chrono::steady_clock::now();
        full = !platform::ConnectIpv4(client, loopback, port, 300);
        if (full) {
            EXPECT_EQ(platform::LastError(), 10060);  // WSAETIMEDOUT
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
            platform::CloseSocket(client);
        } else {
            queued.push_back(client);
        }
    }
    ASSERT_TRUE(full);
    ASSERT_FALSE(queued.empty());

    platform::SocketHandle pending = platform::OpenTcpSocket();
    ASSERT_EQ(platform::StartConnect(pending, loopback, port), platform::ConnectStart::kStarted);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::ShutdownBoth(pending);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::FinishConnect(pending, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    closer.join();
    platform::CloseSocket(pending);

    // Sends to the queued connection until one finds no room in 100 ms.
    const platform::SocketHandle stalled = queued.front();
    std::vector<char> chunk(1 << 16, 'x');
    const int size = static_cast<int>(chunk.size());
    int sent = 0;
    for (int i = 0; i < 1024 && (sent = platform::SendWithin(stalled, chunk.data(), size, 100)) == size; ++i) {
    }
    EXPECT_EQ(sent, platform::kSendTimedOut);
    EXPECT_EQ(platform::LastError(), 10060);

    std::vector<char> more(1 << 20, 'y');
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        platform::ShutdownBoth(stalled);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::SendWithin(stalled, more.data(), static_cast<int>(more.size()), 5000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    stopper.join();
    for (platform::SocketHandle s : queued) platform::CloseSocket(s);
    platform::CloseSocket(listener);
}

TEST(Win32Sockets, ZeroPaddedOctetsAreDecimal)
{
    uint32_t padded = 0;
    uint32_t plain = 0;
    ASSERT_TRUE(platform::ParseIpv4("127.000.000.010", &padded));
    ASSERT_TRUE(platform::ParseIpv4("127.0.0.10", &plain));
    EXPECT_EQ(padded, plain);
    EXPECT_FALSE(platform::ParseIpv4("1.1.1.300", &padded));
    // More than 15 characters or three digits in an octet: refused whole.
    for (const std::string& text : {"127.0.0." + std::string(22, '0') + "12", std::string("127.0.0.0001"),
                                    std::string("0127.0.0.1"), std::string("127.000.000.0010")})
        EXPECT_FALSE(platform::ParseIpv4(text.c_str(), &padded)) << text;
}

}  // namespace
}  // namespace scalelink::test
