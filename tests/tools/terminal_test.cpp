// The program on a terminal: text from a scale is shown, never obeyed
// (control characters escaped); a file or a pipe gets the bytes as they are.
#include "head_office_support.h"

#include <gtest/gtest.h>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

TEST(Terminal, ControlCharactersFromTheScaleAreShownEscaped)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    // A PLU name that would turn the screen red and ring the bell, and one
    // with a C1 control sequence introducer.
    const std::string file = TempPath("plu.txt");
    WriteFile(file, "1,2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,\x1b[31mRed\x07,Second,11.90,0,1,1,2,0,7,0,0\n"
                    "2,2000001000017,101,12.50,0,0,1,20,10,0.250,1,0,1,Csi\xc2\x9b" "2J,Second,11.90,0,1,1,2,0,7,0,0\n");
    ASSERT_EQ(RunTool({"push", "PLU", file, "--line", LineOf(scale)}).rc, 0);

    const ToolResult piped = RunTool({"pull", "PLU", "--line", LineOf(scale)});
    ASSERT_EQ(piped.rc, 0) << piped.err;
    EXPECT_NE(piped.out.find("\x1b[31mRed\x07,"), std::string::npos) << "a pipe gets the bytes";

    const ToolResult shown = RunTool({"pull", "PLU", "--line", LineOf(scale)}, {.outOnTerminal = true});
    ASSERT_EQ(shown.rc, 0) << shown.err;
    EXPECT_NE(shown.out.find("\\x1b[31mRed\\x07,"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Csi\\u009b2J,"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.out.find('\x07'), std::string::npos);
    EXPECT_EQ(shown.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(Lines(shown.out).size(), 2u) << "line ends stay";

    // JSON escapes them wherever it goes.
    const ToolResult json = RunTool({"pull", "PLU", "--format", "json", "--line", LineOf(scale)}, {.outOnTerminal = true});
    ASSERT_EQ(json.rc, 0) << json.err;
    EXPECT_NE(json.out.find("\\u001b[31mRed\\u0007"), std::string::npos) << json.out;
    std::remove(file.c_str());
}

}  // namespace
