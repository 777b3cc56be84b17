// The program on many scales at once, and `scalelink sim` as a process.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// Checks the program with several scales in one command, and its sim subcommand as a separate
// process. The first test starts twenty simulators inside the test program, names them through a
// file and a list, and follows them through push, delete and pull. The SimProcess tests start the
// program's own simulator, talk to it with other subcommands, then stop it and look at what it
// printed. The last test covers the help texts.
const std::string kSample = SCALELINK_SOURCE_DIR "/samples/plu.txt";

TEST(ParallelScales, PushToTwentyScalesOnLoopbackAddresses)
{
    // 127.0.0.2 to 127.0.0.21, each its own simulated scale.
    std::vector<std::unique_ptr<sim::Simulator>> scales;
    // The file opens with a "#" line, which must be skipped and not taken for a scale. Addresses
    // ending in 2 to 11 go to the file and 12 to 21 to the list, ten each.
    std::string lineFile = "# twenty scales\n", lineList;
    for (int i = 2; i <= 21; ++i) {
        sim::Config config;
        config.address = "127.0.0." + std::to_string(i);
        scales.push_back(std::make_unique<sim::Simulator>(config));
        ASSERT_TRUE(scales.back()->Start()) << config.address;
        const std::string line = "n:" + config.address + ":" + std::to_string(scales.back()->Port());
        // Half in a file, half as one comma-separated option.
        if (i <= 11)
            lineFile += line + "\n";
        else
            lineList += (lineList.empty() ? "" : ",") + line;
    }
    const std::string file = TempPath("lines.txt");
    WriteFile(file, lineFile);

    // Both forms of --line are given together, and the summary must count the scales of both.
    const ToolResult ok = RunTool({"push", "PLU", kSample, "--line", "@" + file, "--line", lineList});
    EXPECT_EQ(ok.rc, 0) << ok.err;
    EXPECT_NE(ok.err.find("20 scales: 20 succeeded, 0 failed"), std::string::npos) << ok.err;
    for (const auto& scale : scales) EXPECT_EQ(scale->Records(207).size(), 6u) << scale->Port();

    // One scale gone: the others still get their records, and the summary
    // says which one failed.
    for (const auto& scale : scales) scale->PutRecord(207, sim::Bytes(424, 0));
    // Addresses start at 2, so index 5 is 127.0.0.7. The label is made before the scale stops,
    // while its port is at hand.
    const std::string goneLabel = "127.0.0.7:" + std::to_string(scales[5]->Port());
    scales[5]->Stop();
    const ToolResult some = RunTool({"delete", "PLU", "1", "6", "--line", "@" + file, "--line", lineList});
    EXPECT_EQ(some.rc, 1);
    EXPECT_NE(some.err.find("20 scales: 19 succeeded, 1 failed"), std::string::npos) << some.err;
    const auto lines = Lines(some.err);
    // The search is case-sensitive, so it finds the line of the scale that failed and passes over
    // the "1 failed" of the summary.
    const auto failed = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.find("FAILED") != std::string::npos; });
    // Asserted, because the iterator is dereferenced right after.
    ASSERT_NE(failed, lines.end()) << some.err;
    EXPECT_NE(failed->find(goneLabel), std::string::npos) << *failed;
    EXPECT_NE(failed->find("Connection refused"), std::string::npos) << *failed;
    for (size_t i = 0; i < scales.size(); ++i) {
        if (i == 5) continue;
        EXPECT_EQ(scales[i]->Records(207).size(), 1u) << i;  // key 0 stays
    }

    // Several scales pull into one file each.
    const std::string dir = TempPath("pulled");
    const std::string two = "n:127.0.0.2:" + std::to_string(scales[0]->Port()) + ",n:127.0.0.3:" +
                            std::to_string(scales[1]->Port());
    const ToolResult pull = RunTool({"pull", "PLU", "--line", two, "--output", dir});
    ASSERT_EQ(pull.rc, 0) << pull.err;
    EXPECT_EQ(pull.out, "");
    // Each scale's file is named after its address and port. It holds one line, the key 0 record
    // that outlived the delete.
    EXPECT_EQ(Lines(ReadFile(dir + "/127.0.0.3_" + std::to_string(scales[1]->Port()) + ".txt")).size(), 1u);
    std::remove(file.c_str());
}

// Port 0 lets the system pick a free port, which the test then asks the process for, so runs do
// not collide on a fixed number.
TEST(SimProcess, ServesUntilTerminatedAndTellsEachRequest)
{
    SimProcess scale;
    ASSERT_TRUE(scale.Start({"--port", "0", "--scale-type", "5", "--verbose"}));
    const std::string line = LineOf(scale.Port());

    const ToolResult probe = RunTool({"probe", line});
    EXPECT_EQ(probe.rc, 0) << probe.err;
    EXPECT_NE(probe.out.find("scale type 5"), std::string::npos) << probe.out;
    ASSERT_EQ(RunTool({"push", "PLU", kSample, "--line", line}).rc, 0);
    const ToolResult pull = RunTool({"pull", "PLU", "1", "2", "--line", line});
    EXPECT_EQ(Lines(pull.out).size(), 2u) << pull.err;

    // The process is stopped before its output is checked, since the "stopped after" line is only
    // due at the end.
    EXPECT_EQ(scale.Stop(), 0);
    EXPECT_NE(scale.out.find("PLU WRITE, 6 records in 1 packet -> ok"), std::string::npos) << scale.out;
    EXPECT_NE(scale.out.find("PLU READ GE, 1 record in 1 packet -> ok, 1 record"), std::string::npos) << scale.out;
    EXPECT_NE(scale.err.find("stopped after"), std::string::npos) << scale.err;
}

TEST(SimProcess, ServesSeveralScalesOnConsecutivePorts)
{
    SimProcess scales;
    ASSERT_TRUE(scales.Start({"--port", "0", "--scales", "3", "--delay", "20:10"}));
    // The scales listen on consecutive ports, so scale i is reached at the first port plus i.
    auto line = [&](int i) { return LineOf(scales.Port() + i); };

    const ToolResult probe = RunTool({"probe", line(0), line(1), line(2)});
    EXPECT_EQ(probe.rc, 0) << probe.err;
    EXPECT_EQ(Lines(probe.out).size(), 3u) << probe.out;
    // Records pushed to the middle scale are on that scale only.
    ASSERT_EQ(RunTool({"push", "PLU", kSample, "--line", line(1)}).rc, 0);
    EXPECT_EQ(Lines(RunTool({"pull", "PLU", "--line", line(1)}).out).size(), 6u);
    for (int i : {0, 2}) {
        const ToolResult pull = RunTool({"pull", "PLU", "--line", line(i)});
        EXPECT_EQ(pull.rc, 0) << pull.err;
        EXPECT_EQ(pull.out, "") << i;
    }

    EXPECT_EQ(scales.Stop(), 0);
    // substr(2) drops the leading "n:" of a line, leaving the address and port that sim prints.
    const std::string range = "listening on " + line(0).substr(2) + " to " + line(2).substr(2) + " (3 scales";
    EXPECT_NE(scales.out.find(range), std::string::npos) << scales.out;
    // The total depends on the commands above, one connection for each scale they address: 3 + 1 +
    // 3 = 7. Another command added to this test changes it.
    EXPECT_NE(scales.err.find("on 7 connections"), std::string::npos) << scales.err;  // 3 probes, a push, 3 pulls
}

TEST(SimProcess, MisbehavesWhenAskedAndRefusesBadOptions)
{
    SimProcess scale;
    ASSERT_TRUE(scale.Start({"--port", "0", "--fault", "error-marker"}));
    // The fault is active from the start, so it already hits the probe that comes before the
    // records, and the push ends there.
    const ToolResult push = RunTool({"push", "PLU", kSample, "--line", LineOf(scale.Port())});
    EXPECT_EQ(push.rc, 1);
    EXPECT_NE(push.err.find("the scale answered the probe with an error"), std::string::npos) << push.err;
    EXPECT_EQ(scale.Stop(), 0);

    // Ports end at 65535, which rules out 70000 and also 1000 scales from 65000, the last of which
    // would need 65999.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sim", "--fault", "bogus"}, {"sim", "--port", "70000"}, {"sim", "extra"},
          {"sim", "--scales", "0"}, {"sim", "--port", "65000", "--scales", "1000"}, {"sim", "--delay", "20:x"},
          {"sim", "--fault", "split", "--delay", "20:5"}}) {
        // A sim that accepted such options would serve until terminated; the time limit keeps that
        // from hanging the test.
        const ToolResult r = RunTool(args, {.input = "", .errOnTerminal = false, .timeoutMs = 5000});
        EXPECT_EQ(r.rc, 2) << args[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Help, EverySubcommandHasHelp)
{
    for (const char* sub : {"ping", "probe", "push", "pull", "delete", "sim", "convert", "demo", "report", "load", "load-bin"}) {
        const ToolResult r = RunTool({sub, "--help"});
        EXPECT_EQ(r.rc, 0) << sub;
        // rfind with position 0 can only match at the very start, so the usage line has to come
        // first.
        EXPECT_EQ(r.out.rfind(std::string("usage: scalelink ") + sub, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const ToolResult all = RunTool({"--help"});
    // The spaces around the name matter: without the one after it, "load" would also be found in
    // "load-bin".
    for (const char* sub : {"ping", "probe", "push", "pull", "delete", "sim", "convert", "demo", "report", "load", "load-bin"})
        EXPECT_NE(all.out.find(std::string("  ") + sub + " "), std::string::npos) << sub;
    EXPECT_EQ(RunTool({}).rc, 2);
}

}  // namespace
