// scalelink collect and status: a second collect of the same sales adds no
// row (tests/tools/sales_db_test.cpp has the rest of the sales database);
// status tells a scale that is down and what the state store holds.
#include "db_target.h"
#include "head_office_support.h"

#include "state/report_db.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// Drives the scalelink program as a separate run per step against simulated scales, then reads
// back what it left behind. The collect tests query the database directly and hold its rows
// against the simulator's own Sales() data or against what the report subcommand prints; the
// status test parses the program's JSON. Simulators must be started before their line descriptions
// go into a fleet file or an argument, and files are removed last. Queries go through DbQuery, so
// a row arrives as one string with its columns joined by "|".
std::vector<std::string> Query(const std::string& db, const std::string& sql) { return DbQuery(db, sql); }

TEST(Collect, TwiceGivesTheSameRows)
{
    sim::Simulator a, b({.salesSeed = 7});
    ASSERT_TRUE(a.Start() && b.Start());
    const std::string fleet = FleetFileFor({&a, &b}), db = DbTarget("sales.db");
    const std::vector<std::string> args = {"collect", "PLU Total Report", "Vendor Report", "Day-Time Report",
                                           "--db", db, "--fleet", fleet};
    ToolResult r = RunTool(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // One row per scale, such as "scale-1|40". The order by is needed because the result is
    // compared by position here and again after the second collect.
    const std::string count = "select scale, count(*) from plu_total_report group by scale order by scale";
    const std::vector<std::string> first = Query(db, count);
    // Fatal, because first[0] is read next.
    ASSERT_EQ(first.size(), 2u);
    // The scale's own records: its PLU totals report holds Sales() records
    // of index 1, each one line.
    EXPECT_EQ(first[0], "scale-1|" + std::to_string(a.Sales().RecordNumbers(283, 1).size()));
    // Only the lines of the second scale, sorted, so that the same query after the second collect
    // can be compared as a whole list.
    const auto rows = Query(db, "select line from vendor_report where scale = 'scale-2' order by line");
    EXPECT_FALSE(rows.empty());
    EXPECT_FALSE(Query(db, "select * from day_time_report").empty());

    r = RunTool(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // Row counts alone would miss a row rewritten with other contents, so the message must also
    // report nothing changed.
    EXPECT_NE(r.err.find("(0 new, 0 changed, "), std::string::npos) << r.err;
    EXPECT_EQ(Query(db, count), first);
    EXPECT_EQ(Query(db, "select line from vendor_report where scale = 'scale-2' order by line"), rows);

    // Fields by the catalogue's names, the scale's address beside its name.
    const auto fields = Query(db, "select address, record_number from plu_total_report where scale = 'scale-1' "
                                  "order by cast(record_number as integer)");
    ASSERT_FALSE(fields.empty());
    // substr(2) drops the "n:" of the line description and leaves ADDRESS:PORT. The query sorts
    // record_number as an integer, since as text 10 would come before 9; the first row is
    // therefore the lowest number.
    EXPECT_EQ(fields[0], LineOf(a).substr(2) + "|" + std::to_string(a.Sales().RecordNumbers(283, 1)[0]));
    EXPECT_EQ(RunTool({"collect", "PLU Total Report", "--fleet", fleet}).rc, 2) << "no --db";
    for (const std::string& p : {fleet, db, db + "-wal", db + "-shm"}) std::remove(p.c_str());
}

// The number in "N without a record" of a collect message.
int WithoutRecord(const std::string& err)
{
    // For "131 exchanges, 10 without a record", at is the space before "without" and start the
    // space before "10", so the text between them is "10". Searching from the end takes the last
    // such message. A missing phrase gives -1, which no expected count equals.
    const size_t at = err.rfind(" without a record");
    const size_t start = err.rfind(' ', at - 1);
    return at == std::string::npos || start == std::string::npos ? -1 : std::stoi(err.substr(start + 1, at - start - 1));
}

TEST(Collect, AsksOncePerRecordAndOncePastEachIndexWithTheLinesOfTheReport)
{
    sim::Simulator scale({.salesSeed = 5, .salesRecords = 12});
    ASSERT_TRUE(scale.Start());
    const std::string db = DbTarget("sales.db");
    const std::vector<std::string> reports = {"Discount Report", "Cancel Report", "Time Report", "Day-Time Report"};
    std::vector<std::string> args = {"collect"};
    args.insert(args.end(), reports.begin(), reports.end());
    // The first element is spelled std::string because a braced list in a range-for needs elements
    // of one type, and db is a std::string.
    for (const std::string& a : {std::string("--db"), db, std::string("--line"), LineOf(scale)}) args.push_back(a);
    const ToolResult r = RunTool(args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // Record-indexed: each record once, then one empty reply per index (5
    // discount, 4 cancel, 1 time); the day report in one exchange.
    const size_t indexes = 5 + 4 + 1, exchanges = indexes * 12 + indexes + 1;
    // With 10 indexes of 12 records: 120 replies with a record, 10 empty ones that end the
    // indexes, and 1 for the day report, so 131 exchanges, 10 without a record.
    EXPECT_NE(r.err.find(std::to_string(exchanges) + " exchanges, " + std::to_string(indexes) + " without a record"),
              std::string::npos)
        << r.err;
    // Every index's record numbers, the discount report's index 1 with its
    // three items, the others with one.
    for (uint8_t index = 1; index <= 5; ++index) {
        std::string expected;
        for (int32_t n : scale.Sales().RecordNumbers(284, index)) expected += (expected.empty() ? "" : ",") + std::to_string(n);
        // distinct is needed because a discount record of index 1 is stored as three rows.
        const std::string records =
            "(select distinct record from discount_report where report_index = " + std::to_string(index) + ") r";
        // SQLite's group_concat takes its order from the sorted subquery; PostgreSQL's string_agg
        // needs text and has its own order by, which sorts by the column, not by the text. An
        // aggregate without group by yields exactly one row.
        EXPECT_EQ(Query(db, Sql("select group_concat(record) from (select record from " + records + " order by record)",
                                "select string_agg(record::text, ',' order by record) from " + records)),
                  std::vector<std::string>{expected})
            << "index " << int(index);
    }
    // 12 records of three items make 36 rows; index 2 below has one item per record, so 12.
    EXPECT_EQ(Query(db, "select count(*) from discount_report where report_index = 1"), std::vector<std::string>{"36"});
    EXPECT_EQ(Query(db, "select count(*) from discount_report where report_index = 2"), std::vector<std::string>{"12"});
    // The lines are those report retrieval prints.
    for (const std::string& report : reports) {
        // The range 1 to 100 has to span the record numbers collect found, or the two sets of
        // lines would differ.
        const ToolResult printed = RunTool({"report", report, "1", "100", "--format", "text", "--line", LineOf(scale)});
        ASSERT_EQ(printed.rc, 0) << printed.err;
        std::vector<std::string> lines = Lines(printed.out);
        // Converted before sorting, as the conversion may change bytes and with them the order.
        // std::sort compares bytes, so the query's order by has to agree with that for these
        // lines.
        for (std::string& line : lines) line = DbStoredText(db, line);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(Query(db, "select line from " + scalelink::tool::ReportTable(report) + " order by line"), lines)
            << report;
    }

    // --from and --to: every number of the range asked, none outside it.
    const std::vector<int32_t> numbers = scale.Sales().RecordNumbers(283, 1);
    // If the numbers were 1 to 12, this asks for 3 to 15: ten records, then 13, 14 and 15 without
    // one. A gap inside the range would raise the count of 3 expected below.
    const std::string from = std::to_string(numbers[2]), to = std::to_string(numbers.back() + 3);
    const ToolResult ranged = RunTool({"collect", "PLU Total Report", "--db", db, "--line", LineOf(scale), "--from",
                                       from, "--to", to});
    ASSERT_EQ(ranged.rc, 0) << ranged.err;
    EXPECT_EQ(WithoutRecord(ranged.err), 3) << ranged.err;
    // The collect above did not include this report, so the table holds the rows of the ranged run
    // alone.
    EXPECT_EQ(Query(db, "select min(record), max(record), count(*) from plu_total_report"),
              std::vector<std::string>{from + "|" + std::to_string(numbers.back()) + "|10"});
    for (const std::string& p : {db, db + "-wal", db + "-shm"}) std::remove(p.c_str());
}

TEST(Status, ShowsAScaleThatIsDownAndWhatWasSynced)
{
    sim::Simulator up, down;
    ASSERT_TRUE(up.Start() && down.Start());
    const std::string fleet = FleetFileFor({&up, &down}), state = DbTarget("state.db"), file = TempPath("plu.txt");
    WriteFile(file, PluFile(1, 12));
    // Both scales must be up here, so that the one stopped next already has a successful sync in
    // the state store.
    ASSERT_EQ(RunTool({"sync", "PLU", file, "--fleet", fleet, "--state", state}).rc, 0);
    down.Stop();
    // The failed sync is the scale's last error.
    EXPECT_EQ(RunTool({"sync", "PLU", file, "--fleet", fleet, "--state", state}).rc, 1);

    const ToolResult r = RunTool({"status", "--fleet", fleet, "--state", state, "--format", "json"});
    // One scale that is down makes the exit status 1, yet both scales are still printed.
    EXPECT_EQ(r.rc, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // The output is one JSON object per line, in the order of the fleet file, so each line is
    // parsed on its own.
    const nlohmann::json first = nlohmann::json::parse(lines[0]), second = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(first["scale"], "scale-1");
    EXPECT_TRUE(first["reachable"]);
    EXPECT_EQ(first["scale_type"], 0);
    ASSERT_EQ(first["synced"].size(), 1u);
    EXPECT_EQ(first["synced"][0]["type"], kPluType);
    // The 12 records of PluFile(1, 12); syncing the same file twice leaves one entry, not two.
    EXPECT_EQ(first["synced"][0]["records"], 12);
    // Asked with contains, since operator[] on a const json object requires the key to exist.
    EXPECT_FALSE(first.contains("last_error"));
    EXPECT_EQ(second["scale"], "scale-2");
    EXPECT_FALSE(second["reachable"]);
    EXPECT_NE(second["last_error"].get<std::string>().find("cannot connect"), std::string::npos);
    EXPECT_EQ(second["synced"].size(), 1u) << "the earlier sync stays the last successful one";

    const ToolResult text = RunTool({"status", "--fleet", fleet, "--state", state});
    EXPECT_NE(text.out.find("scale-2  UNREACHABLE"), std::string::npos) << text.out;
    for (const std::string& p : {fleet, file, state, state + "-wal", state + "-shm"}) std::remove(p.c_str());
}

}  // namespace
