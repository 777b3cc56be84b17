// push and load read their files as they send them: memory does not grow
// with the file, load fills its requests as push does, and what is not a
// regular file (or standard input) is refused at once.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

constexpr uint16_t kPlu = 207, kTare = 215;

std::string PluLines(int count)
{
    std::string text;
    for (int key = 1; key <= count; ++key)
        text += std::to_string(key) + ",2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,Item " + std::to_string(key) +
                ",Generated item for the streaming test,11.90,0,1,1,2,0,7,0,0\n";
    return text;
}

// Room for AddressSanitizer's shadow and allocator when sanitized.
constexpr long kPeakLimitKb = (kSanitized ? 64 : 32) * 1024;

TEST(Streaming, MemoryDoesNotGrowWithTheFile)
{
    // 300,000 lines, 30 MB: read whole, they took well over 100 MB.
    const std::string file = TempPath("plus.txt");
    WriteFile(file, PluLines(300000));
    for (const char* subcommand : {"push", "load"}) {
        SCOPED_TRACE(subcommand);
        sim::Simulator scale(sim::Config{.recordPackets = false});
        ASSERT_TRUE(scale.Start());
        std::vector<std::string> args{subcommand};
        if (std::string(subcommand) == "push") args.push_back("PLU");
        args.insert(args.end(), {file, "--line", LineOf(scale.Port())});
        const ToolResult r = RunTool(args, {.timeoutMs = 120000, .env = kBoundedMemoryEnv});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(scale.Records(kPlu).size(), 300000u);
        EXPECT_GT(r.maxRssKb, 0);
        EXPECT_LT(r.maxRssKb, kPeakLimitKb) << r.maxRssKb << " KB";
    }
    std::remove(file.c_str());
}

TEST(Streaming, LoadAndPushFillEachRequest)
{
    // 20 PLUs: 9 to a request. 300 tares: 163 to a request (their packets
    // fill the 4096 bytes of one), so two requests.
    const std::string plus = TempPath("plus.txt"), tares = TempPath("tares.txt");
    WriteFile(plus, PluLines(20));
    std::string tareText = "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n";
    for (int key = 1; key <= 300; ++key) tareText += std::to_string(key) + ",5\n";
    WriteFile(tares, tareText);
    struct Case {
        std::vector<std::string> args;
        uint16_t type;
        size_t records;
        int writes;
    };
    const Case cases[] = {
        {{"load", plus}, kPlu, 20, 3},
        {{"push", "PLU", plus}, kPlu, 20, 3},
        {{"load", tares}, kTare, 300, 2},
        {{"push", "Tare", tares}, kTare, 0, 0},  // the header line is no tare
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        sim::Simulator scale;
        ASSERT_TRUE(scale.Start());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--line", LineOf(scale.Port())});
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, c.records > 0 ? 0 : 1) << r.err;
        EXPECT_EQ(scale.Records(c.type).size(), c.records);
        // Two probes, then the writes.
        EXPECT_EQ(scale.RequestCount(), c.records > 0 ? 2 + c.writes : 0);
    }
    std::remove(plus.c_str());
    std::remove(tares.c_str());
}

TEST(Streaming, OnlyRegularFilesOrStandardInputAndBoundedLines)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    const std::string fifo = TempPath("fifo"), longLine = TempPath("long.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteFile(longLine, "1," + std::string(70000, 'x') + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string stdinPath;
        std::string inError;
    };
    const Case cases[] = {
        {{"load", "/dev/zero"}, "", "cannot read \"/dev/zero\": not a regular file (a character device)"},
        {{"push", "PLU", "/dev/zero"}, "", "not a regular file (a character device)"},
        {{"load", fifo}, "", "not a regular file (a FIFO)"},
        {{"push", "Tare", fifo}, "", "not a regular file (a FIFO)"},
        {{"load", "/tmp"}, "", "cannot read \"/tmp\": Is a directory"},
        {{"load-bin", "/dev/zero"}, "", "not a regular file (a character device)"},
        {{"load", longLine}, "", longLine + ":1: the line is longer than 65536 bytes"},
        {{"push", "PLU", longLine}, "", longLine + ":1: the line is longer than 65536 bytes"},
        // Standard input is taken whatever it is, and its lines are bounded too.
        {{"load", "-"}, "/dev/zero", "stdin:1: the line is longer than 65536 bytes"},
        {{"push", "PLU", "-"}, "/dev/zero", "stdin:1: the line is longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--line", line});
        const auto start = std::chrono::steady_clock::now();
        const ToolResult r = RunTool(args, {.timeoutMs = 10000, .stdinPath = c.stdinPath});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(r.rc, 1) << r.err;
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(scale.RequestCount(), 0);

    // Through a pipe, standard input is kept aside, checked first and sent
    // after.
    std::thread writer([&fifo] { WriteFile(fifo, PluLines(12)); });
    const ToolResult piped = RunTool({"load", "-", "--line", line}, {.stdinPath = fifo});
    writer.join();
    EXPECT_EQ(piped.rc, 0) << piped.err;
    EXPECT_EQ(scale.Records(kPlu).size(), 12u);
    const ToolResult bad = RunTool({"push", "PLU", "-", "--line", line}, {.input = PluLines(3) + "PLU No,Name\n"});
    EXPECT_EQ(bad.rc, 1);
    EXPECT_NE(bad.err.find("stdin:4: the key \"PLU No\" is not a PLU key"), std::string::npos) << bad.err;
    std::remove(fifo.c_str());
    std::remove(longLine.c_str());
}

}  // namespace
