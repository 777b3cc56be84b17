// scalelink load and load-bin against a simulated scale.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

TEST(LoadCommand, TextBatchFilesWriteAndRead)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string line = "n:127.0.0.1:" + std::to_string(scale.Port());

    const ToolResult plus = RunTool({"load", SCALELINK_SOURCE_DIR "/samples/plu.txt", "--line", line});
    ASSERT_EQ(plus.rc, 0) << plus.err;
    EXPECT_EQ(plus.out, "");
    EXPECT_EQ(scale.Records(207).size(), 6u);

    const std::string file = TempPath("tares.txt");
    WriteFile(file, "[KQ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n1,250\n2,500\n");
    ASSERT_EQ(RunTool({"load", file, "--mode", "4", "--line", line}).rc, 0);
    EXPECT_EQ(scale.Records(215).size(), 2u);

    // A reading section prints the records it gets, and only those.
    WriteFile(file, "[KQ_STAND_FIRE,Tare,READ ALL,0,0,0,0]\n");
    const ToolResult read = RunTool({"load", file, "--mode", "4", "--line", line});
    ASSERT_EQ(read.rc, 0) << read.err;
    EXPECT_EQ(read.out, "1,250\r\n2,500\r\n");
    std::remove(file.c_str());

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"load", "/nonexistent.txt", "--line", line},
          std::vector<std::string>{"load-bin", "/nonexistent.bin", "--line", line}}) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find("cannot read \"/nonexistent."), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(RunTool({"load", SCALELINK_SOURCE_DIR "/samples/plu.txt", "--mode", "2", "--line", line}).rc, 2);
}

}  // namespace
