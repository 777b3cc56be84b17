// What the program prints can be trusted: only a scale's well-formed probe
// reply counts as a scale, and a failed write to standard output is a
// failure.
#include "simulator/simulator.h"
#include "support/closing_peer.h"
#include "tool_process.h"

#include <scalelink/scalelink.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// A peer on 127.0.0.1 that answers every connection's first bytes with one
// fixed reply and closes it.
class CannedPeer {
public:
    explicit CannedPeer(std::string reply) : reply_(std::move(reply))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CannedPeer()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int Port() const { return port_; }
    std::string Line() const { return LineOf(port_); }

private:
    void Serve()
    {
        // Bounded: a handful of connections, each served once.
        for (int served = 0; served < 16 && !stop_; ++served) {
            const int c = accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            timeval wait{2, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char request[256];
            if (recv(c, request, sizeof request, 0) > 0) send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A reply to the probe: status byte, then a packet of type 238 with no
// records and the control word given, its CRC right unless spoilt.
std::string ProbeReply(unsigned status, unsigned control, bool spoilCrc = false)
{
    std::string r = {static_cast<char>(status), 2, 8, 0, 0, 0, 6, 0, 0, static_cast<char>(238), 0,
                     static_cast<char>(control & 0xFF), static_cast<char>(control >> 8), 1, 0, 1};
    const uint16_t crc = CalcCRC16(reinterpret_cast<const unsigned char*>(r.data()) + 2, 14);
    r += static_cast<char>(crc >> 8);
    r += static_cast<char>((crc & 0xFF) ^ (spoilCrc ? 1 : 0));
    return r;
}

TEST(Trust, ProbeAcceptsOnlyAWellFormedProbeReply)
{
    struct Case {
        const char* what;
        std::string reply;
        int rc;
        std::string inOutput;
    };
    const Case cases[] = {
        {"HTTP server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 1, "an HTTP server answered"},
        {"error reply", ProbeReply(102, 0x4000 | 0x30), 1, "answered the probe with an error"},
        {"bad CRC", ProbeReply(102, 0x30, true), 1, "fails its CRC"},
        {"short packet", ProbeReply(102, 0x30).substr(0, 12), 1, "is not a packet"},
        // Well formed, from a scale of another kind: no second probe, type 0.
        {"other status", ProbeReply(6, 0x30), 0, "scale type 0  (reply status 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedPeer peer(c.reply);
        ASSERT_GT(peer.Port(), 0);
        const ToolResult r = RunTool({"probe", peer.Line()});
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_NE((c.rc == 0 ? r.out : r.err).find(c.inOutput), std::string::npos) << r.out << r.err;
        if (c.rc != 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(peer.Port())), std::string::npos) << r.err;
        }
    }

    // The simulated scale's replies pass, with its scale type.
    sim::Simulator scale(sim::Config{.scaleType = 19});
    ASSERT_TRUE(scale.Start());
    const ToolResult ok = RunTool({"probe", LineOf(scale.Port())});
    EXPECT_EQ(ok.rc, 0) << ok.err;
    EXPECT_NE(ok.out.find("scale type 19  (reply status 102)"), std::string::npos) << ok.out;
}

TEST(Trust, AFailedWriteToStandardOutputIsAFailure)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    // Enough records that pull's output does not fit a stdio buffer.
    sim::Bytes tare(8, 0);
    for (int key = 1; key <= 600; ++key) {
        tare[0] = static_cast<unsigned char>(key);
        tare[1] = static_cast<unsigned char>(key >> 8);
        scale.PutRecord(215, tare);
    }
    const std::vector<std::vector<std::string>> commands = {
        {"probe", line},
        {"pull", "Tare", "--line", line},
        {"report", "Day-Time Report", "--line", line},
        {"report", "Time Report", "--format", "csv", "--line", line},
        {"ping", line},
        {"push", "--help"},
        {"--version"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const ToolResult r = RunTool(args, {.stdoutPath = "/dev/full"});
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"), std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace

// --timeout bounds the wait for a reply: a scale that never answers fails the
// push after the time given, not after the default 5 seconds, and the
// message gives that time; a scale that closes the connection is said to;
// a value out of range is a usage error.
TEST(Trust, TimeoutBoundsTheWaitForAReply)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    scale.SetMisbehaviour({.fault = sim::Fault::kNoReply});
    const std::string line = LineOf(scale.Port());
    const auto start = std::chrono::steady_clock::now();
    const ToolResult r = RunTool({"push", "tare", "-", "--line", line, "--timeout", "400"}, {.input = "1,100\n"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(scale.Port())), std::string::npos) << r.err;
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));

    // A scale that answers the probe and then nothing: the time-out given,
    // not a lost connection.
    sim::Simulator silent;
    ASSERT_TRUE(silent.Start());
    silent.MisbehaveAfterProbe({.fault = sim::Fault::kNoReply});
    const ToolResult quiet = RunTool({"push", "tare", "-", "--line", LineOf(silent.Port()), "--timeout", "1000"},
                                     {.input = "1,100\n"});
    EXPECT_EQ(quiet.rc, 1);
    EXPECT_EQ(quiet.err.find("scalelink push: 127.0.0.1:" + std::to_string(silent.Port()) +
                             ": writing records 1 to 1: no reply within 1000 ms; "),
              0u)
        << quiet.err;
    EXPECT_EQ(quiet.err.find("connection"), std::string::npos) << quiet.err;
    // One that hangs up: said so, at once, whatever the time-out.
    ClosingPeer closing;
    const ToolResult closed = RunTool({"push", "tare", "-", "--line", LineOf(closing.Port()), "--timeout", "30000"},
                                      {.input = "1,100\n", .timeoutMs = 20000});
    EXPECT_EQ(closed.rc, 1);
    EXPECT_EQ(closed.err, "scalelink push: 127.0.0.1:" + std::to_string(closing.Port()) +
                              ": the scale closed the connection without answering the scale type probe\n");

    for (const char* bad : {"0", "600001", "-1", "1.5", "x"}) {
        SCOPED_TRACE(bad);
        const ToolResult u = RunTool({"push", "tare", "-", "--line", line, "--timeout", bad}, {.input = "1,100\n"});
        EXPECT_EQ(u.rc, 2) << u.err;
    }
}
