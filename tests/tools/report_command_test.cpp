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

TEST(ReportCommand, DefaultRangeEndsAtRecordHundred)
{
    // Past its last record a scale answers report requests with replies the
    // library takes as empty, so the range's upper end bounds the exchanges.
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const ToolResult r = RunTool({"report", "time report", "--format", "csv", "--line",
                                  "n:127.0.0.1:" + std::to_string(scale.Port())});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(Lines(r.out).empty());
    // Time report requests carry the record number at bytes 1 to 4 of the
    // record, after the 15-byte packet header.
    int32_t highest = 0;
    for (const sim::Bytes& p : scale.ReceivedPackets()) {
        if (p.size() < 20 || (p[8] | p[9] << 8) != 287) continue;
        highest = std::max(highest, static_cast<int32_t>(p[16] | p[17] << 8 | p[18] << 16 | p[19] << 24));
    }
    EXPECT_EQ(highest, 100);
}

TEST(ReportCommand, SimulatorSalesDataOptions)
{
    // scalelink sim with sales options answers as a simulator with that
    // configuration; another seed or layout answers otherwise.
    SimProcess process;
    ASSERT_TRUE(process.Start({"--port", "0", "--sales-seed", "7", "--sales-records", "2", "--layout-b",
                               "department-report,288"}));
    auto report = [](int port, const char* name) {
        const ToolResult r = RunTool({"report", name, "--format", "csv", "--line",
                                      "n:127.0.0.1:" + std::to_string(port)});
        EXPECT_EQ(r.rc, 0) << r.err;
        return r.out;
    };
    sim::Simulator same(sim::Config{.salesSeed = 7, .salesRecords = 2, .salesLayoutB = {285, 288}});
    sim::Simulator layoutA(sim::Config{.salesSeed = 7, .salesRecords = 2});
    sim::Simulator otherSeed(sim::Config{.salesSeed = 8, .salesRecords = 2, .salesLayoutB = {285, 288}});
    ASSERT_TRUE(same.Start() && layoutA.Start() && otherSeed.Start());
    for (const char* name : {"Department Report", "CheckOut Report", "PLU Total Report"}) {
        SCOPED_TRACE(name);
        const std::string got = report(process.Port(), name);
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, report(same.Port(), name));
        EXPECT_NE(got, report(otherSeed.Port(), name));
        if (std::string(name) != "PLU Total Report") {
            EXPECT_NE(got, report(layoutA.Port(), name));
        }
    }
    // Two records a report index: two PLU total lines.
    EXPECT_EQ(Lines(report(process.Port(), "PLU Total Report")).size(), 2u);
    EXPECT_EQ(process.Stop(), 0);

    // A scale that answers every request of a report without a record (its
    // error mark) gives no report: a failure, not "0 report lines".
    SimProcess none;
    ASSERT_TRUE(none.Start({"--port", "0", "--sales-records", "0"}));
    const ToolResult empty = RunTool({"report", "Department Report", "--format", "csv", "--line",
                                      "n:127.0.0.1:" + std::to_string(none.Port())});
    EXPECT_EQ(empty.rc, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("no record of the Department Report"), std::string::npos) << empty.err;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sim", "--layout-b", "PLU Total Report"}, {"sim", "--sales-records", "-1"},
          {"sim", "--sales-seed", "x"}}) {
        const ToolResult r = RunTool(args, {.input = "", .errOnTerminal = false, .timeoutMs = 5000});
        EXPECT_EQ(r.rc, 2) << args[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
