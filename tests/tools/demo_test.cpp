// The demonstration runs end to end against its own simulated scale.
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace scalelink::test;

TEST(Demo, RunsEveryStepAndSumsUp)
{
    const ToolResult r = RunTool({"demo"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("lpPackHeader"), std::string::npos);
    for (const char* step : {"1. Open a line", "2. Probe the scale type", "scale type 5", "-> 6 PLU records written",
                             "6 records read, 6 of 6 identical", "Tare      3 records  1,5  2,12  3,150",
                             "-> 500 records in", "-> 500 PLUs deleted, 6 left; tares left: 0",
                             "close_line -> true, kill_line -> true", "records written      514",
                             "records deleted      503", "connections            1"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\x1b'), 0);
}

TEST(Demo, MissingSamplesIsOneErrorLine)
{
    const ToolResult r = RunTool({"demo", "--samples", "/nonexistent"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot read \"/nonexistent/plu.txt\""), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

}  // namespace
