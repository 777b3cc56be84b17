// Many scales at once: --jobs bounds them, a scale named twice is worked on
// once, --retries retries connections only, and the progress rows fit the
// terminal.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;
using Clock = std::chrono::steady_clock;

const std::string kSample = SCALELINK_SOURCE_DIR "/samples/plu.txt";

// Scales on 127.0.0.1 whose requests are answered after delayMs, each
// keeping the span of time in which it was asked anything.
struct Fleet {
    explicit Fleet(int n, int delayMs = 0)
    {
        for (int i = 0; i < n; ++i) {
            scales.push_back(std::make_unique<sim::Simulator>());
            spans.emplace_back();
        }
        for (int i = 0; i < n; ++i) {
            sim::Simulator& s = *scales[static_cast<size_t>(i)];
            s.SetRequestObserver([this, i](const std::vector<sim::Packet>&, const sim::Bytes&) {
                std::lock_guard<std::mutex> lock(mutex);
                auto& [first, last] = spans[static_cast<size_t>(i)];
                if (first == Clock::time_point{}) first = Clock::now();
                last = Clock::now();
            });
            if (delayMs > 0) s.SetMisbehaviour({sim::Fault::kDelay, delayMs, 0, -1});
            EXPECT_TRUE(s.Start());
        }
    }
    // The scales stop before the spans their observers write go.
    ~Fleet()
    {
        for (const auto& s : scales) s->Stop();
    }
    std::string Lines() const
    {
        std::string list;
        for (const auto& s : scales) list += (list.empty() ? "" : ",") + Line(*s);
        return list;
    }
    static std::string Line(const sim::Simulator& s) { return LineOf(s.Port()); }
    // The most scales that were being asked at one moment.
    size_t MostAtOnce()
    {
        std::lock_guard<std::mutex> lock(mutex);
        size_t most = 0;
        for (const auto& a : spans) {
            size_t at = 0;
            for (const auto& b : spans) at += b.first <= a.first && a.first <= b.second ? 1 : 0;
            most = std::max(most, at);
        }
        return most;
    }
    std::vector<std::unique_ptr<sim::Simulator>> scales;
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
};

TEST(Fleet, JobsBoundTheScalesWorkedOnAtOnce)
{
    for (size_t jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        Fleet fleet(6, 20);
        const ToolResult r = RunTool({"push", "PLU", kSample, "--jobs", std::to_string(jobs), "-l", fleet.Lines()});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.err.find("6 scales: 6 succeeded, 0 failed"), std::string::npos) << r.err;
        EXPECT_LE(fleet.MostAtOnce(), jobs);
        if (jobs > 1) {
            EXPECT_GT(fleet.MostAtOnce(), 1u);
        }
    }
}

// Several scales are sent the records converted once; one scale converts
// them as it reads the file: the scales hold the same bytes either way.
TEST(Fleet, RecordsConvertedOnceAreTheRecordsConvertedPerScale)
{
    Fleet shared(2), alone(1);
    const ToolResult many = RunTool({"push", "PLU", kSample, "-l", shared.Lines()});
    ASSERT_EQ(many.rc, 0) << many.err;
    const ToolResult one = RunTool({"push", "PLU", kSample, "-l", alone.Lines()});
    ASSERT_EQ(one.rc, 0) << one.err;
    const auto expected = alone.scales[0]->Records(207);
    ASSERT_FALSE(expected.empty());
    for (const auto& s : shared.scales) EXPECT_EQ(s->Records(207), expected);
}

TEST(Fleet, AScaleNamedTwiceIsWorkedOnOnce)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = Fleet::Line(scale);
    const std::string padded = "n:127.000.000.001:" + std::to_string(scale.Port());
    const ToolResult r = RunTool({"push", "PLU", kSample, "-l", line + "," + line, "-l", padded});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(scale.ConnectionCount(), 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// A loopback port with nothing listening on it (bound once, then released).
int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
}

TEST(Fleet, RetriesAFailedConnectionButNeverARefusedWrite)
{
    // The scale comes up a moment after the first attempt failed.
    const int port = FreePort();
    sim::Simulator late(sim::Config{.port = static_cast<uint16_t>(port)});
    ToolRun push({"push", "PLU", kSample, "--retries", "3", "-v", "-l", LineOf(port)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(late.Start());
    const ToolResult r = push.Wait();
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("Connection refused; trying again in 500 ms"), std::string::npos) << r.err;
    EXPECT_EQ(late.Records(207).size(), 6u);

    // A write the scale refuses is sent once.
    sim::Simulator refusing;
    ASSERT_TRUE(refusing.Start());
    refusing.MisbehaveAfterProbe({sim::Fault::kErrorMarker, 0, 0, -1});
    const ToolResult refused = RunTool({"push", "PLU", kSample, "--retries", "3", "-l", Fleet::Line(refusing)});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_EQ(refusing.RequestCount(), 3);  // two probes, one write

    // Without a scale, every attempt fails and the last failure is told.
    const auto start = Clock::now();
    const ToolResult none = RunTool({"probe", "--retries", "2", "-l", LineOf(FreePort())});
    EXPECT_EQ(none.rc, 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));  // 0.5 s + 1 s of back-off
    EXPECT_NE(none.err.find("Connection refused"), std::string::npos) << none.err;
}

// The rows drawn last, escape sequences taken out: the text after the last
// "cursor up" sequence, split into lines.
std::vector<std::string> LastRows(const std::string& terminal)
{
    std::string tail = terminal.substr(terminal.rfind("F") == std::string::npos ? 0 : terminal.rfind("F") + 1);
    std::string plain;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == '\x1b') {
            while (i < tail.size() && !std::isalpha(static_cast<unsigned char>(tail[i]))) ++i;
            continue;
        }
        if (tail[i] != '\r') plain += tail[i];
    }
    return Lines(plain);
}

TEST(Fleet, ProgressRowsFitTheTerminal)
{
    Fleet fleet(6, 5);
    const std::string dir = TempPath("pulled");
    struct Case {
        int columns, rows;
        std::vector<std::string> expected;  // beginnings of the board's last rows
    };
    const Case cases[] = {
        // Room for a row per scale.
        {60, 12, {"127.0.0.1:", "127.0.0.1:", "127.0.0.1:", "127.0.0.1:", "127.0.0.1:", "127.0.0.1:"}},
        // More scales than rows: one row per state.
        {40, 5, {"done 6 of 6 scales"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const ToolResult r = RunTool({"push", "PLU", kSample, "-l", fleet.Lines()},
                                     {.errOnTerminal = true, .columns = c.columns, .rows = c.rows});
        ASSERT_EQ(r.rc, 0) << r.err;
        // Every drawn row fits the width (the terminal would wrap it).
        std::string plain;
        for (size_t i = 0; i < r.err.size(); ++i) {
            if (r.err[i] == '\x1b') {
                while (i < r.err.size() && !std::isalpha(static_cast<unsigned char>(r.err[i]))) ++i;
                plain += '\n';
                continue;
            }
            plain += r.err[i];
        }
        const std::string board = plain.substr(0, plain.find("6 scales: 6 succeeded"));
        for (const std::string& row : Lines(board)) EXPECT_LT(static_cast<int>(row.size()), c.columns) << row;
        const std::string drawn = r.err.substr(0, r.err.find("6 scales: 6 succeeded"));
        const std::vector<std::string> rows = LastRows(drawn);
        ASSERT_EQ(rows.size(), c.expected.size()) << drawn;
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind(c.expected[i], 0), 0u) << rows[i];
    }
}

}  // namespace

// A fleet's first contact: every one of 4,000 simulated scales of one fresh
// `scalelink sim` process probed and written at once (--jobs 4000) with the
// default time-out. Thousands of threads that grew their heaps a page at a
// time (each step holding the memory map lock of the whole process) left
// connections waiting to be accepted past the probe's 5 s; and each session
// held 80 KiB of zeroed reply buffers and converted the file again.
TEST(Fleet, FourThousandScalesAtFirstContact)
{
    constexpr int kScales = 4000;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Two descriptors per scale in the simulator, one in the program.
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2 * kScales + 200)
        GTEST_SKIP() << "the hard descriptor limit (" << files.rlim_max << ") is below " << 2 * kScales + 200;
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--port", "0", "--scales", std::to_string(kScales), "--delay", "20"}));
    const int first = sim.Port();
    std::string fleet;
    for (int i = 0; i < kScales; ++i)
        fleet += "scale-" + std::to_string(i) + " " + LineOf(first + i) + "\n";
    const std::string fleetPath = TempPath("first_contact_fleet.txt");
    WriteFile(fleetPath, fleet);
    // 100 PLUs: 12 write exchanges per scale after the probe.
    std::string plu;
    for (int k = 1; k <= 100; ++k)
        plu += std::to_string(k) + ",2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,Item " + std::to_string(k) +
               ",Generated,11.90,0,1,1,2,0,7,0,0\n";
    const std::string pluPath = TempPath("first_contact_plu.txt");
    WriteFile(pluPath, plu);

    ToolOptions options;
    options.timeoutMs = 120000;
    const auto began = Clock::now();
    const ToolResult r =
        RunTool({"push", "PLU", pluPath, "--fleet", fleetPath, "--jobs", std::to_string(kScales), "-q"}, options);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    RecordProperty("seconds", std::to_string(seconds));
    RecordProperty("peak_kb", std::to_string(r.maxRssKb));
    const std::vector<std::string> lines = Lines(r.err);
    EXPECT_EQ(r.rc, 0) << (lines.empty() ? r.err : lines[0]) << "\n" << (lines.size() > 1 ? lines[1] : "");
    EXPECT_EQ(r.err, "");
#if !defined(__SANITIZE_ADDRESS__)
    // 40 KB per scale: its thread, socket and session. (Under AddressSanitizer
    // each thread's shadow and fake stacks outweigh that; the Release suite
    // checks it.)
    EXPECT_LT(r.maxRssKb, 40L * kScales) << "peak " << r.maxRssKb << " KB";
#endif
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(sim.err.find("on " + std::to_string(kScales) + " connections"), std::string::npos) << sim.err;
    std::remove(fleetPath.c_str());
    std::remove(pluPath.c_str());
}
