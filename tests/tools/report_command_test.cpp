// scalelink report against a scale that answers PLU total reports.
#include "simulator/simulator.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

TEST(ReportCommand, PrintsCsvAndAlignedTable)
{
    sim::Simulator scale;
    int asked = 0;
    // Every request gets one 168-byte reply record with a recognisable count.
    scale.SetTypeHandler(283, [&asked](const sim::Packet& request) {
        sim::Bytes record(168, 0);
        record[8] = static_cast<unsigned char>(++asked);
        return sim::Answer{request.ctrl, 168, 1, record};
    });
    ASSERT_TRUE(scale.Start());
    const std::string line = "n:127.0.0.1:" + std::to_string(scale.Port());

    const ToolResult csv = RunTool({"report", "plu total report", "1", "3", "--selector", "7", "--format", "csv",
                                    "--line", line});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    const auto rows = Lines(csv.out);
    ASSERT_FALSE(rows.empty()) << csv.err;
    for (const std::string& r : rows) EXPECT_EQ(r.rfind("1,7,1,", 0), 0u) << r;  // the report prefix
    EXPECT_EQ(csv.out.find("lpPackHeader"), std::string::npos);

    const ToolResult table = RunTool({"report", "PLU Total Report", "1", "3", "--selector", "7", "--line", line});
    ASSERT_EQ(table.rc, 0) << table.err;
    const auto cells = Lines(table.out);
    ASSERT_EQ(cells.size(), rows.size());
    EXPECT_EQ(cells[0].find(','), std::string::npos) << cells[0];
    // Aligned: every row has the same length.
    for (const std::string& c : cells) EXPECT_EQ(c.size(), cells[0].size()) << c;

    struct Case {
        std::vector<std::string> args;
        std::string inError;
    };
    for (const Case& c : {Case{{"report", "Sales Report", "--line", line}, "unknown report \"Sales Report\""},
                          Case{{"report", "Time Report", "--format", "xml", "--line", line}, "table or csv"},
                          Case{{"report", "Time Report", "5", "--line", line}, "give both FROM and TO"}}) {
        const ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
    }
}

}  // namespace
