// The program on a terminal: text from a scale is shown, never obeyed
// (control characters escaped); a file or a pipe gets the bytes as they are.
// The progress rows: silenced by -q, plain lines for TERM=dumb and NO_COLOR,
// no bar on a narrow terminal; status naming each scale once.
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

// The progress rows of a push on a terminal, as each setting wants them.
TEST(Terminal, ProgressRowsFollowQuietPlainTerminalsAndTheWidth)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string file = TempPath("plu.txt");
    WriteFile(file, PluFile(1, 40));
    const std::string label = "127.0.0.1:" + std::to_string(scale.Port());
    const std::string bar = "[########################] 40/40 records";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        int columns;
        std::vector<std::string> more;
        bool escapes, withBar;
    };
    const std::vector<Case> cases = {
        {"a terminal", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, 100, {}, true, true},
        {"a narrow terminal", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, 50, {}, true, false},
        {"TERM=dumb", {{"TERM", "dumb"}, {"NO_COLOR", ""}}, 100, {}, false, true},
        {"NO_COLOR", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, 100, {}, false, true},
        {"NO_COLOR, narrow", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, 50, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunTool({"push", "PLU", file, "--line", LineOf(scale)},
                                     {.errOnTerminal = true, .columns = c.columns, .rows = 24, .env = c.env});
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.err.find('\x1b') != std::string::npos, c.escapes) << r.err;
        EXPECT_EQ(r.err.find(bar) != std::string::npos, c.withBar) << r.err;
        // The count, the rate and the time fit in any case.
        EXPECT_NE(r.err.find("40/40 records  "), std::string::npos) << r.err;
        if (!c.escapes) {
            // Plain lines: the row once when it ends, the outcome after it.
            const std::vector<std::string> lines = Lines(r.err);
            ASSERT_EQ(lines.size(), 2u) << r.err;
            EXPECT_EQ(lines[0].rfind(label + "  ", 0), 0u) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("  done")) << lines[0];
            EXPECT_EQ(lines[1], "scalelink push: " + label + ": 40 PLU records written in 6 exchanges");
        }
        // Progress rows fit the terminal.
        for (std::string line : Lines(r.err)) {
            if (const size_t at = line.rfind("\x1b[2K"); at != std::string::npos) line.erase(0, at + 4);
            if (line.rfind(label, 0) == 0) {
                EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
            }
        }
    }
    // -q: errors only, no progress.
    const ToolResult quiet = RunTool({"push", "PLU", file, "--line", LineOf(scale), "-q"},
                                     {.errOnTerminal = true, .columns = 100, .rows = 24, .env = {{"TERM", "xterm"}}});
    EXPECT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.err, "");
    std::remove(file.c_str());
}

// status prints each scale once on standard output; its summary names only
// the scales that failed.
TEST(Terminal, StatusNamesEachScaleOnceAndTheSummaryOnlyTheFailures)
{
    sim::Simulator a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    sim::Simulator gone;
    ASSERT_TRUE(gone.Start());
    const std::string down = "127.0.0.1:" + std::to_string(gone.Port());
    gone.Stop();
    const std::string state = TempPath("state.db");
    const ToolResult r = RunTool({"status", "--line", LineOf(a) + "," + LineOf(b) + ",n:" + down, "--state", state,
                                  "--timeout", "1000"});
    EXPECT_EQ(r.rc, 1);
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    for (const sim::Simulator* s : {&a, &b}) {
        const std::string label = "127.0.0.1:" + std::to_string(s->Port());
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [&](const std::string& l) { return l.rfind(label, 0) == 0; }), 1);
        EXPECT_EQ(r.err.find(label), std::string::npos) << r.err;
    }
    EXPECT_EQ(out[2].rfind(down + "  UNREACHABLE: ", 0), 0u) << out[2];
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "3 scales: 2 succeeded, 1 failed");
    EXPECT_EQ(err[1].find("  " + down), 0u) << err[1];
    EXPECT_NE(err[1].find("FAILED"), std::string::npos) << err[1];
    for (const std::string& p : {state, state + "-wal", state + "-shm"}) std::remove(p.c_str());
}

}  // namespace
