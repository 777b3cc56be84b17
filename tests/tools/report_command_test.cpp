// scalelink report against a scale that answers PLU total reports.
#include "simulator/simulator.h"
#include "python_readers.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    const std::string line = LineOf(scale.Port());

    const ToolResult csv = RunTool({"report", "plu total report", "1", "3", "--selector", "7", "--format", "text",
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
                          Case{{"report", "Time Report", "--format", "xml", "--line", line}, "table, text, csv or json"},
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
                                  LineOf(scale.Port())});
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
        const ToolResult r = RunTool({"report", name, "--format", "text", "--line",
                                      LineOf(port)});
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
    const ToolResult empty = RunTool({"report", "Department Report", "--format", "text", "--line",
                                      LineOf(none.Port())});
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

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t at; (at = line.find(',', start)) != std::string::npos; start = at + 1)
        cells.push_back(line.substr(start, at - start));
    cells.push_back(line.substr(start));
    return cells;
}

// What Python's reader makes of output, written to a file first.
nlohmann::json Parsed(const std::string& how, const std::string& output)
{
    const std::string file = TempPath("report." + how);
    WriteFile(file, output);
    nlohmann::json parsed = ReadWithPython(how, file);
    std::remove(file.c_str());
    return parsed;
}

// CSV and JSON Lines carry the library's report lines value for value, under
// the catalogue's field names; Python's strict csv reader and its json module
// read them back. Department Report is in layout B (its short texts empty),
// Day-Time Report's lines have unnamed empty columns 4 to 7.
TEST(ReportCommand, CsvAndJsonReadBackWithPythonReaders)
{
    sim::Simulator scale(sim::Config{.salesSeed = 3, .salesRecords = 2, .salesLayoutB = {285}});
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    struct Case {
        const char* report;
        std::vector<std::string> header;
        std::vector<size_t> columns;  // the text line's column of each field
    };
    const std::vector<std::string> prefix = {"lead", "selector", "report_index"};
    auto with = [&](std::vector<std::string> rest) {
        rest.insert(rest.begin(), prefix.begin(), prefix.end());
        return rest;
    };
    const Case cases[] = {
        {"PLU Total Report",
         with({"record_number", "layout", "date", "amount", "item_name", "unit_flag", "quantity", "item_amount",
               "item1_quantity", "item1_amount"}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"Department Report",
         with({"record_number", "layout", "date", "name", "short_text1", "short_text2", "item_name", "unit_flag",
               "quantity", "item_amount"}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"Day-Time Report", with({"period_name", "amount1", "amount2"}), {0, 1, 2, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const ToolResult text = RunTool({"report", c.report, "--format", "text", "-l", line});
        ASSERT_EQ(text.rc, 0) << text.err;
        const auto lines = Lines(text.out);
        ASSERT_GE(lines.size(), 2u);

        const ToolResult csv = RunTool({"report", c.report, "--format", "csv", "-l", line});
        ASSERT_EQ(csv.rc, 0) << csv.err;
        const nlohmann::json rows = Parsed("csv", csv.out);
        ASSERT_TRUE(rows.is_array()) << csv.out;
        ASSERT_EQ(rows.size(), lines.size() + 1) << csv.out;
        EXPECT_EQ(rows[0], nlohmann::json(c.header));

        const ToolResult json = RunTool({"report", c.report, "--format", "json", "-l", line});
        ASSERT_EQ(json.rc, 0) << json.err;
        const nlohmann::json objects = Parsed("json", json.out);
        ASSERT_TRUE(objects.is_array()) << json.out;
        ASSERT_EQ(objects.size(), lines.size());

        for (size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> cells = Cells(lines[i]);
            const nlohmann::json& object = objects[i];
            ASSERT_EQ(object.size(), c.header.size()) << object.dump();
            for (size_t k = 0; k < c.header.size(); ++k) {
                const std::string& cell = cells.at(c.columns[k]);
                EXPECT_EQ(rows[i + 1][k], cell) << lines[i];
                const nlohmann::json& value = object.at(c.header[k]);
                if (value.is_number())
                    EXPECT_DOUBLE_EQ(value.get<double>(), std::stod(cell)) << c.header[k];
                else
                    EXPECT_EQ(value, cell) << c.header[k];
            }
            // Counters and amounts are numbers, names and dates text.
            EXPECT_TRUE(object["lead"].is_number_integer());
            EXPECT_TRUE(object["report_index"].is_number_integer());
            const char* amount = std::string(c.report) == "Day-Time Report" ? "amount1" : "item_amount";
            EXPECT_TRUE(object[amount].is_number()) << object.dump();
            const char* name = std::string(c.report) == "Day-Time Report" ? "period_name" : "date";
            EXPECT_TRUE(object[name].is_string()) << object.dump();
        }
    }

    // Several scales: one header, and every row names its scale first.
    sim::Simulator second(sim::Config{.salesSeed = 3, .salesRecords = 2});
    ASSERT_TRUE(second.Start());
    const std::string lines = line + "," + LineOf(second.Port());
    const ToolResult csv = RunTool({"report", "Day-Time Report", "--format", "csv", "-ql", lines});
    ASSERT_EQ(csv.rc, 0) << csv.err;
    const nlohmann::json rows = Parsed("csv", csv.out);
    ASSERT_EQ(rows.size(), 15u) << csv.out;  // 7 days from each scale
    EXPECT_EQ(rows[0][0], "scale");
    EXPECT_EQ(rows[0][4], "period_name");
    size_t firstScale = 0;
    for (size_t i = 1; i < rows.size(); ++i) firstScale += rows[i][0] == "127.0.0.1:" + std::to_string(scale.Port());
    EXPECT_EQ(firstScale, 7u);
    const ToolResult json = RunTool({"report", "Day-Time Report", "--format", "json", "-ql", lines});
    ASSERT_EQ(json.rc, 0) << json.err;
    const nlohmann::json objects = Parsed("json", json.out);
    ASSERT_EQ(objects.size(), 14u);
    for (const nlohmann::json& o : objects) EXPECT_TRUE(o["scale"].is_string() && o["amount2"].is_number()) << o;
    const ToolResult table = RunTool({"report", "Day-Time Report", "-ql", lines});
    EXPECT_EQ(table.rc, 2);
    EXPECT_NE(table.err.find("--format text, csv or json"), std::string::npos) << table.err;
}

// Texts with quotes are quoted in CSV. A text holding the delimiter adds a
// column to the line: CSV and JSON refuse it with a reason rather than put
// values under wrong names; text prints the line as it is.
TEST(ReportCommand, CsvQuotesTextsAndRefusesLinesItCannotName)
{
    std::u16string name = u"Ann \"B\"";
    sim::Simulator scale;
    // A department report record in layout A with one ticket item.
    scale.SetTypeHandler(285, [&name](const sim::Packet& request) {
        sim::Bytes record(1416, 0);
        auto wide = [&record](size_t at, std::u16string_view text) {
            for (size_t i = 0; i < text.size(); ++i) {
                record[at + 2 * i] = static_cast<unsigned char>(text[i]);
                record[at + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
            }
        };
        wide(8, name);
        wide(64, u"Fish");
        record[64 + 40] = 1;    // unit flag: a count
        record[64 + 44] = 3;    // quantity
        record[64 + 48] = 150;  // amount
        return sim::Answer{request.ctrl, 1416, 1, record};
    });
    ASSERT_TRUE(scale.Start());
    const std::string line = LineOf(scale.Port());
    auto run = [&line](const char* format) {
        return RunTool({"report", "Department Report", "1", "1", "--format", format, "-ql", line});
    };

    const ToolResult csv = run("csv");
    ASSERT_EQ(csv.rc, 0) << csv.err;
    EXPECT_NE(csv.out.find(",\"Ann \"\"B\"\"\","), std::string::npos) << csv.out;
    const nlohmann::json rows = Parsed("csv", csv.out);
    ASSERT_GE(rows.size(), 2u) << csv.out;
    EXPECT_EQ(rows[0][6], "name");
    EXPECT_EQ(rows[1][6], "Ann \"B\"");
    const ToolResult json = run("json");
    ASSERT_EQ(json.rc, 0) << json.err;
    EXPECT_EQ(Parsed("json", json.out).at(0)["name"], "Ann \"B\"");

    name = u"Ann, B";
    const ToolResult text = run("text");
    ASSERT_EQ(text.rc, 0) << text.err;
    EXPECT_NE(text.out.find(",Ann, B,"), std::string::npos) << text.out;
    for (const char* format : {"csv", "json"}) {
        SCOPED_TRACE(format);
        const ToolResult r = run(format);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("127.0.0.1:" + std::to_string(scale.Port())), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--format text prints the lines as they are"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
