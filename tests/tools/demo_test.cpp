// The demonstration runs end to end against its own simulated scale.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// The cells of a line, blank or comma separated, empty ones left out.
std::vector<std::string> Cells(std::string line)
{
    // With commas turned into blanks, the stream extraction below splits on both, and a run of
    // separators counts as one.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream s(line);
    std::vector<std::string> cells;
    for (std::string cell; s >> cell;) cells.push_back(cell);
    return cells;
}

TEST(Demo, RunsEveryStepAndSumsUp)
{
    const ToolResult r = RunTool({"demo"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("lpPackHeader"), std::string::npos);
    // Each text is looked for in the whole output, so their order is not checked. Some totals
    // follow from earlier steps: 12 report lines are the 5 of the PLU Total Report plus the 7 of
    // the Day-Time Report.
    for (const char* step :
         {"1. Open a line", "2. Probe the scale type", "scale type 5", "-> 6 PLU records written",
          "6 records read, 6 of 6 identical", "Tare      3 records  1,5  2,12  3,150", "-> 500 records in",
          "7. Sales reports", "PLU Total Report: 5 lines in", "Day-Time Report: 7 lines in 1 exchange\n",
          "8. Batch files", "LoadTxtFile(plu_section.txt, mode 4) -> 0: 5 PLUs written",
          "LoadBinFile(plu_tare.pkt) -> 0: 14 records in 5 exchanges",
          "holds PLUs 1 to 11 (and 1001 to 1500) and tares 1 to 3.", "-> 500 PLUs deleted, 11 left; tares left: 0",
          "close_line -> true, kill_line -> true", "records written      533", "records deleted      503",
          "report lines          12", "connections            1"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step;
    // No escape character may appear, since the output is captured here and not shown on a
    // terminal.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\x1b'), 0);

    // The Day-Time table holds what the report subcommand reads from a scale
    // with the same sales data, in columns of one width per row.
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    // A separate process asks this test's own simulator, which gives a reference independent of
    // the table the demo printed.
    const ToolResult csv = RunTool({"report", "Day-Time Report", "--format", "text", "--line",
                                    LineOf(scale.Port())});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    const auto expected = Lines(csv.out);
    ASSERT_EQ(expected.size(), 7u);
    const auto lines = Lines(r.out);
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Day-Time Report: 7 lines") != std::string::npos;
    });
    // The title line and its 7 rows need at least 8 lines from first to the end. This also stops
    // the test when the title is not found, as the distance is then 0, and it keeps first + 1 + i
    // in range below.
    ASSERT_GT(std::distance(first, lines.end()), 7) << r.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& row = *(first + 1 + static_cast<long>(i));
        // Comparing cells ignores the padding and the separators, in which the two outputs may
        // differ.
        EXPECT_EQ(Cells(row), Cells(expected[i])) << row;
        // Equal length with the first row shows that the columns are padded to a common width.
        EXPECT_EQ(row.size(), (first + 1)->size()) << row;
    }
}

TEST(Demo, MissingSamplesIsOneErrorLine)
{
    const ToolResult r = RunTool({"demo", "--samples", "/nonexistent"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("cannot read \"/nonexistent/plu.txt\""), std::string::npos) << r.err;
    // One line feed means a single message, with no usage text or second error after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

}  // namespace
