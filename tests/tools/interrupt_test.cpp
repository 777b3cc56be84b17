// Ctrl-C and SIGTERM: the program stops its lines, tells for each scale
// exactly what the scale acknowledged, and exits with 130; output files are
// never left partial.
#include "head_office_support.h"
#include "simulator/simulator.h"
#include "tool_process.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kPlu = 207;

// Waits (bounded) until the scale has received at least n packets,
// answered or not.
bool WaitForPackets(const sim::Simulator& scale, size_t n)
{
    for (int i = 0; i < 1000 && scale.ReceivedPackets().size() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return scale.ReceivedPackets().size() >= n;
}

// The N of "N of M PLU records written and acknowledged", or -1.
long Acknowledged(const std::string& err)
{
    std::smatch m;
    return std::regex_search(err, m, std::regex("interrupted: (\\d+) of \\d+ PLU records written and acknowledged"))
               ? std::stol(m[1])
               : -1;
}

TEST(Interrupt, PushStopsAndTellsExactlyWhatTheScaleHolds)
{
    const std::string file = TempPath("plus.txt");
    WriteFile(file, PluFile(1, 20000));
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        // Each reply a millisecond late: the push takes seconds, and the
        // exchange in flight at the signal ends within the grace.
        sim::Simulator scale;
        ASSERT_TRUE(scale.Start());
        scale.SetMisbehaviour({sim::Fault::kDelay, 1, 0, -1});
        ToolRun push({"push", "PLU", file, "--line", LineOf(scale.Port())});
        ASSERT_TRUE(WaitForRequests(scale, 100));
        push.Signal(signal);
        const ToolResult r = push.Wait();
        EXPECT_EQ(r.rc, 130) << r.err;
        const long told = Acknowledged(r.err);
        ASSERT_GT(told, 0) << r.err;
        EXPECT_LT(told, 20000) << r.err;
        EXPECT_EQ(static_cast<size_t>(told), scale.Records(kPlu).size()) << r.err;
        EXPECT_EQ(r.err.find("got no answer"), std::string::npos) << r.err;
    }
    std::remove(file.c_str());
}

TEST(Interrupt, AnExchangeWithoutAnswerIsCutAndSaidSo)
{
    const std::string file = TempPath("plus.txt");
    WriteFile(file, PluFile(1, 50));
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    // The two probes are answered; the write that follows never is.
    int probes = 0;
    scale.SetRequestObserver([&scale, &probes](const std::vector<sim::Packet>& request, const sim::Bytes&) {
        if (request.back().type == sim::kProbeType && ++probes % 2 == 0)
            scale.SetMisbehaviour({sim::Fault::kNoReply, 0, 0, -1});
    });
    const std::string line = LineOf(scale.Port());

    ToolRun push({"push", "PLU", file, "--line", line});
    ASSERT_TRUE(WaitForPackets(scale, 3));
    const auto signalled = Clock::now();
    push.Signal(SIGINT);
    const ToolResult r = push.Wait();
    // Well before the exchange's own 5-second wait would have ended it.
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_EQ(Acknowledged(r.err), 0) << r.err;
    EXPECT_NE(r.err.find("the request in flight (9 records) got no answer, so the scale may hold those too"),
              std::string::npos)
        << r.err;

    // A second signal does not wait for anything.
    scale.SetMisbehaviour({});
    ToolRun again({"push", "PLU", file, "--line", line});
    ASSERT_TRUE(WaitForPackets(scale, 7));
    again.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    again.Signal(SIGINT);
    const ToolResult twice = again.Wait();
    EXPECT_EQ(twice.rc, 130) << twice.err;
    EXPECT_NE(twice.err.find("interrupted again: exiting at once"), std::string::npos) << twice.err;
    std::remove(file.c_str());
}

// The names in a directory, "." and ".." left out.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(Interrupt, OutputFilesAppearOnlyWhenComplete)
{
    const std::string dir = TempPath("out");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string path = dir + "/plus.txt";
    WriteFile(path, "old\n");

    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    for (int key = 1; key <= 3000; ++key) {
        sim::Bytes record(424, 0);
        for (int i = 0; i < 4; ++i) record[i] = static_cast<unsigned char>(key >> (8 * i));
        scale.PutRecord(kPlu, record);
    }
    scale.SetMisbehaviour({sim::Fault::kDelay, 1, 0, -1});
    const std::string line = LineOf(scale.Port());

    // Interrupted: the old file stays as it was, and nothing else is left.
    ToolRun pull({"pull", "PLU", "-o", path, "--line", line});
    ASSERT_TRUE(WaitForRequests(scale, 50));
    pull.Signal(SIGINT);
    const ToolResult stopped = pull.Wait();
    EXPECT_EQ(stopped.rc, 130) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted after"), std::string::npos) << stopped.err;
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"plus.txt"});

    // A scale that fails leaves it too.
    sim::Simulator gone;
    ASSERT_TRUE(gone.Start());
    const std::string deadLine = LineOf(gone.Port());
    gone.Stop();
    EXPECT_EQ(RunTool({"pull", "PLU", "-o", path, "--line", deadLine}).rc, 1);
    EXPECT_EQ(ReadFile(path), "old\n");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"plus.txt"});

    // Complete, it replaces the file.
    scale.SetMisbehaviour({});
    const ToolResult done = RunTool({"pull", "PLU", "1", "5", "--output", path, "--line", line});
    EXPECT_EQ(done.rc, 0) << done.err;
    EXPECT_EQ(Lines(ReadFile(path)).size(), 5u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"plus.txt"});
    std::remove(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
