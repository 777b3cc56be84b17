// The sales database as a head office uses it: rows never overwritten,
// figures in typed and named columns, the scales' tags beside them, the
// analyst's queries of docs/scaling.md, a database of the first schema
// migrated, ranges a report cannot take refused, and a collect that commits
// as it goes, in bounded memory, keeping what it had when stopped.
#include "db_target.h"
#include "head_office_support.h"

#include <cmath>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;

// Each row comes back as one string with its columns joined by '|', so tests that need single
// columns split it again.
std::vector<std::string> Query(const std::string& db, const std::string& sql) { return DbQuery(db, sql); }

void Exec(const std::string& db, const std::string& sql) { DbExec(db, sql); }

// Empty fields are kept, so a field's index is its column position: "a,,b" split at ',' gives "a",
// "" and "b", and an empty string gives one empty part. Quoting is not understood, so a separator
// inside a field would shift every index after it.
std::vector<std::string> Split(const std::string& s, char at)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t to; (to = s.find(at, from)) != std::string::npos; from = to + 1) parts.push_back(s.substr(from, to - from));
    parts.push_back(s.substr(from));
    return parts;
}

// The report's lines as `scalelink report --format text` prints them.
std::vector<std::string> Printed(const std::string& report, const sim::Simulator& scale)
{
    // A failed run is reported with EXPECT because ASSERT cannot be used in a function that
    // returns a value; the caller still gets whatever lines were printed.
    const ToolResult r = RunTool({"report", report, "1", "200", "--format", "text", "--line", LineOf(scale)});
    EXPECT_EQ(r.rc, 0) << r.err;
    return Lines(r.out);
}

// The ```sql blocks of docs/scaling.md.
std::vector<std::string> DocumentedQueries()
{
    // The path starts from the source directory fixed at build time, so the test finds the
    // document whatever directory it is run from.
    const std::string doc = ReadFile(std::string(SCALELINK_SOURCE_DIR) + "/docs/scaling.md");
    std::vector<std::string> queries;
    for (size_t at = 0; (at = doc.find("```sql\n", at)) != std::string::npos;) {
        // Steps over the opening fence, which is 7 characters with its line feed, so the query
        // starts at its first own character.
        at += 7;
        const size_t end = doc.find("```", at);
        queries.push_back(doc.substr(at, end - at));
        // The search goes on from the closing fence, which is not taken for an opening one because
        // no "sql" follows it. If a block were never closed, end would be npos: the query would
        // run to the end of the document and the next find would end the loop.
        at = end;
    }
    return queries;
}

// Sums the same sales twice, once here from the lines the scales print and once in SQL from the
// collected tables, and compares the two. The queries are read out of the document itself, so a
// change to them there is tested here without copying.
TEST(SalesDatabase, TheAnalystQueriesOfTheDocsOnTypedNamedColumns)
{
    sim::Simulator a({.salesSeed = 3}), b({.salesSeed = 4, .salesRecords = 9});
    ASSERT_TRUE(a.Start() && b.Start());
    const std::string fleet = TempPath("fleet.txt"), db = DbTarget("sales.db");
    // One scale to a line: name, line description, then tags separated by commas. shop-a has a
    // second tag, "deli", yet its sales are expected below under store12 alone.
    WriteFile(fleet, "shop-a " + LineOf(a) + " store12,deli\nshop-b " + LineOf(b) + " store14\n");
    const ToolResult r = RunTool({"collect", "PLU Total Report", "Department Report", "--db", db, "--fleet", fleet});
    ASSERT_EQ(r.rc, 0) << r.err;

    // What the scales print, added up here.
    std::map<std::pair<std::string, std::string>, std::pair<double, int>> perStoreDay;
    // The maps add up doubles parsed from text, so the sums can differ from the database's in the
    // last digits. That is why the totals are compared with EXPECT_NEAR and half a cent of
    // tolerance.
    std::map<std::string, double> perItem, perDepartment;
    std::vector<double> amounts;
    for (const auto& [scale, store] : {std::pair{&a, "store12"}, std::pair{&b, "store14"}}) {
        for (const std::string& line : Printed("PLU Total Report", *scale)) {
            const std::vector<std::string> f = Split(line, ',');
            // The fields are taken by position: 5 is the date and 6 the amount, counted from 0,
            // while 7 and 10 are the item and its own amount. The first use of a store and date
            // creates a zero entry to add to.
            auto& day = perStoreDay[{store, f[5]}];
            day.first += std::stod(f[6]);
            ++day.second;
            perItem[f[7]] += std::stod(f[10]);
            amounts.push_back(std::stod(f[6]));
        }
        for (const std::string& line : Printed("Department Report", *scale)) {
            const std::vector<std::string> f = Split(line, ',');
            perDepartment[f[6]] += std::stod(f[12]);
        }
    }
    // Guards against the comparisons below passing on next to no data.
    ASSERT_GT(amounts.size(), 10u);

    const std::vector<std::string> queries = DocumentedQueries();
    // The queries are used by position from here on, so adding, removing or reordering a block in
    // the document means changing this test too.
    ASSERT_EQ(queries.size(), 3u) << "totals per store per day, top items, per department";
    const std::vector<std::string> days = Query(db, queries[0]);
    ASSERT_EQ(days.size(), perStoreDay.size());
    // The map iterates by store and then date, and the rows are walked in step with it, so the
    // first query has to order its result the same way. The size check above keeps the iterator
    // from running past the end.
    auto day = perStoreDay.begin();
    for (const std::string& row : days) {
        const std::vector<std::string> c = Split(row, '|');
        EXPECT_EQ(c[0] + " " + c[1], day->first.first + " " + day->first.second);
        EXPECT_NEAR(std::stod(c[2]), day->second.first, 0.005) << row;
        EXPECT_EQ(std::stoi(c[3]), day->second.second) << row;
        ++day;
    }
    std::vector<std::pair<double, std::string>> top;
    // Negating the sum makes an ascending sort put the best seller first and leaves equal sums in
    // name order. Rounding to cents comes first, so that 7.3 and 7.3000000001 count as a tie and
    // are settled by name rather than by floating-point noise.
    for (const auto& [item, sold] : perItem) top.emplace_back(-std::round(sold * 100) / 100, item);
    std::sort(top.begin(), top.end());
    const std::vector<std::string> items = Query(db, queries[1]);
    // The query stops at ten items; with fewer items on sale, all of them have to appear.
    ASSERT_EQ(items.size(), std::min<size_t>(10, top.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const std::vector<std::string> c = Split(items[i], '|');
        EXPECT_EQ(c[0], top[i].second) << i;
        EXPECT_NEAR(std::stod(c[1]), -top[i].first, 0.005) << items[i];
    }
    const std::vector<std::string> departments = Query(db, queries[2]);
    ASSERT_EQ(departments.size(), perDepartment.size());
    for (const std::string& row : departments) {
        const std::vector<std::string> c = Split(row, '|');
        // Rows are looked up by name, so their order does not matter. A department the scales
        // never printed would be created here with 0 and then fail against any real figure.
        EXPECT_NEAR(std::stod(c[1]), perDepartment[c[0]], 0.005) << row;
    }

    // Figures compare and sort as numbers.
    std::sort(amounts.rbegin(), amounts.rend());
    // As text, "95.00" would sort above "120.00"; the expected order only comes out if the column
    // holds numbers.
    const auto sorted = Query(db, "select amount from plu_total_report order by amount desc");
    ASSERT_EQ(sorted.size(), amounts.size());
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_NEAR(std::stod(sorted[i]), amounts[i], 0.001) << i;
    const auto over = std::count_if(amounts.begin(), amounts.end(), [](double x) { return x > 100; });
    EXPECT_EQ(Query(db, "select count(*) from plu_total_report where amount > 100"),
              std::vector<std::string>{std::to_string(over)});
    // Sql takes the SQLite text first and the PostgreSQL text second. SQLite types each value
    // rather than the column, so with "distinct" a single row coming back shows that no record was
    // stored with another type.
    EXPECT_EQ(Query(db, Sql("select distinct typeof(record_number), typeof(date), typeof(amount), typeof(item_name), "
                            "typeof(unit_flag), typeof(quantity) from plu_total_report",
                            "select distinct pg_typeof(record_number)::text, pg_typeof(date)::text, "
                            "pg_typeof(amount)::text, pg_typeof(item_name)::text, pg_typeof(unit_flag)::text, "
                            "pg_typeof(quantity)::text from plu_total_report")),
              std::vector<std::string>{Sql("integer|text|real|text|integer|real",
                                           "bigint|text|numeric|text|bigint|numeric")});
    // Every column by its catalogue name: no lead, no field_N.
    EXPECT_EQ(Query(db, Sql("select count(*) from pragma_table_info('plu_total_report') where name = 'lead' or name "
                            "like 'field%'",
                            "select count(*) from information_schema.columns where table_name = 'plu_total_report' "
                            "and (column_name = 'lead' or column_name like 'field%')")),
              std::vector<std::string>{"0"});
    // The address is the line description without its two leading characters, "n:", and the tags
    // are held as one string just as the fleet file gave them.
    EXPECT_EQ(Query(db, "select name, address, tags from scales order by name"),
              (std::vector<std::string>{"shop-a|" + LineOf(a).substr(2) + "|store12,deli",
                                        "shop-b|" + LineOf(b).substr(2) + "|store14"}));
    std::remove(fleet.c_str());
    RemoveDb(db);
}

// Runs each collect twice and compares the full contents before and after, so that both a lost row
// and a needlessly added one show up.
TEST(SalesDatabase, ARowOnceCollectedIsNeverChangedOrRemoved)
{
    // One fleet name, three scales behind it in turn: the first's records;
    // the same numbers with other figures (the other layout); numbers that
    // restarted with other sales (another seed).
    sim::Simulator first({.salesSeed = 9}), changed({.salesSeed = 9, .salesLayoutB = {291}}),
        restarted({.salesSeed = 10});
    ASSERT_TRUE(first.Start() && changed.Start() && restarted.Start());
    const std::string db = DbTarget("sales.db");
    // Grows over all three scales and is never cleared, because lines of the earlier scales must
    // still be found after the later ones were collected.
    std::set<std::string> everyLine;
    std::vector<std::string> heldBefore;
    // Sorting by collection first puts the rows of a later run after all earlier ones. The earlier
    // contents must therefore be an exact prefix of the later, which is what the std::equal below
    // checks.
    const std::string all = "select collection, record, part, line from vendor_report union all "
                            "select collection, record, part, line from plu_total_report order by 1, 2, 3, 4";
    int collection = 0;
    for (const sim::Simulator* scale : {&first, &changed, &restarted}) {
        ++collection;
        SCOPED_TRACE("collection " + std::to_string(collection));
        const std::string fleet = TempPath("fleet.txt");
        WriteFile(fleet, "shop-a " + LineOf(*scale) + " store12\n");
        const ToolResult r = RunTool({"collect", "Vendor Report", "PLU Total Report", "--db", db, "--fleet", fleet});
        ASSERT_EQ(r.rc, 0) << r.err;
        for (const char* report : {"Vendor Report", "PLU Total Report"})
            for (const std::string& line : Printed(report, *scale)) everyLine.insert(line);
        // What was held stays as it was, and every line any scale printed is held.
        const std::vector<std::string> now = Query(db, all);
        // Has to be an ASSERT: std::equal is given no end for the second range and would read past
        // a shorter one.
        ASSERT_GE(now.size(), heldBefore.size());
        EXPECT_TRUE(std::equal(heldBefore.begin(), heldBefore.end(), now.begin()));
        std::set<std::string> held;
        for (const std::string& row : Query(db, "select line from vendor_report union select line from plu_total_report"))
            held.insert(row);
        // Equality works both ways: no printed line is missing, and no line is held that a scale
        // did not print.
        EXPECT_EQ(held, everyLine);
        // The second scale repeats the record numbers of the first, so nothing counts as new. Of
        // the 80 lines in this summary, 75 differ and are stored beside the old ones, and 5 are
        // identical and add no row.
        if (collection == 2) {
            EXPECT_NE(r.err.find("(0 new, 75 changed, 5 held already)"), std::string::npos) << r.err;
        }
        heldBefore = now;
        // Collected again: nothing added.
        const ToolResult again = RunTool({"collect", "Vendor Report", "PLU Total Report", "--db", db, "--fleet", fleet});
        // The number held already is left out of the match, since it differs from one round to the
        // next.
        EXPECT_NE(again.err.find("(0 new, 0 changed, "), std::string::npos) << again.err;
        EXPECT_EQ(Query(db, all), now);
        std::remove(fleet.c_str());
    }
    // The scale's first "Tomato" and what replaced it under its number both
    // stay, each with the collection that saw it.
    EXPECT_EQ(Query(db, "select count(distinct collection) from vendor_report"), std::vector<std::string>{"3"});
    // Three scales collected twice make six runs. The repeats are entered as finished collections
    // too, although they added no rows, which is why the vendor rows know only three.
    EXPECT_EQ(Query(db, "select count(*) from collections where finished_at is not null"),
              std::vector<std::string>{"6"});
    RemoveDb(db);
}

// Covers both options together, each one alone, and a command where only one of two reports
// refuses the range.
TEST(SalesDatabase, ARangeAReportCannotTakeIsAUsageError)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::string db = DbTarget("sales.db");
    const std::vector<std::vector<std::string>> cases = {{"Day-Time Report", "--from", "3", "--to", "4"},
                                                         {"Plu Sale Report", "--from", "2"},
                                                         {"PLU Total Report", "Year-Time Report", "--to", "9"}};
    for (const std::vector<std::string>& c : cases) {
        std::vector<std::string> args = {"collect"};
        args.insert(args.end(), c.begin(), c.end());
        for (const std::string& a : {std::string("--db"), db, std::string("--line"), LineOf(scale)}) args.push_back(a);
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.rc, 2) << r.err;
        EXPECT_NE(r.err.find("takes no --from or --to"), std::string::npos) << r.err;
        // Picks the report the message has to mention. Five or three entries mean a single report
        // at index 0; the case with four has two reports, and 4 - 3 = 1 picks "Year-Time Report".
        EXPECT_NE(r.err.find(c[c.size() == 5 ? 0 : c.size() - 3]), std::string::npos) << r.err;
    }
    if (OnPostgres()) {
        EXPECT_EQ(DbTables(db), std::vector<std::string>{}) << "nothing asked, nothing made";
    } else {
        EXPECT_TRUE(ReadFile(db).empty()) << "nothing asked, nothing made";
    }
    // The refusal comes before anything is sent, so a wrong command costs the scale no traffic.
    EXPECT_EQ(scale.ReceivedPackets().size(), 0u);
    RemoveDb(db);
}

// Builds the old table by hand from lines the simulator really prints, so that the collect that
// follows meets the same records again and can be asked to recognise them.
TEST(SalesDatabase, ADatabaseOfTheFirstSchemaIsMigratedOrRefused)
{
    sim::Simulator scale;
    ASSERT_TRUE(scale.Start());
    const std::vector<std::string> lines = Printed("PLU Total Report", scale);
    ASSERT_FALSE(lines.empty());
    // The tables the first typed collect made: TEXT figures, lead and
    // field_N columns, keyed without the collection.
    const std::string db = DbTarget("sales.db");
    std::string sql = "CREATE TABLE plu_total_report(scale TEXT NOT NULL, address TEXT NOT NULL, collected_at TEXT "
                      "NOT NULL, selector TEXT NOT NULL, report_index INTEGER NOT NULL, record INTEGER NOT NULL, part "
                      "TEXT NOT NULL, line TEXT NOT NULL, lead TEXT, field_2 TEXT, field_3 TEXT, record_number TEXT, "
                      "layout TEXT, date TEXT, amount TEXT, PRIMARY KEY(scale, selector, report_index, record, part));";
    for (const std::string& line : lines) {
        const std::vector<std::string> f = Split(line, ',');
        // The scale name and address have to match what the collect will see, or the rows would
        // not be found as held already. The figures go in as quoted text, as the old columns had
        // them, and the line is placed between plain quotes, so it must not contain one.
        sql += "INSERT INTO plu_total_report VALUES ('scale-1', '" + LineOf(scale).substr(2) +
               "', '2025-01-02T03:04:05Z', '0', " + f[2] + ", " + f[3] + ", '', '" + line + "', '1', '0', '" + f[2] +
               "', '" + f[3] + "', '0', '" + f[5] + "', '" + f[6] + "');";
    }
    Exec(db, sql);
    const std::string fleet = FleetFileFor({&scale});
    const ToolResult r = RunTool({"collect", "PLU Total Report", "--db", db, "--fleet", fleet});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Recognising every migrated line as held means that the migration kept what a line is
    // compared by; otherwise the collect would have added them all a second time.
    EXPECT_NE(r.err.find("(0 new, 0 changed, " + std::to_string(lines.size()) + " held already)"), std::string::npos)
        << r.err;
    if (!OnPostgres()) {
        EXPECT_EQ(Query(db, "pragma user_version"), std::vector<std::string>{"2"});
    }
    EXPECT_EQ(Query(db, "select version from schema_migrations"), std::vector<std::string>{"2"});
    // Migrated rows belong to collection 0, apart from those of real runs, and keep their old
    // time. The old table had no item_amount column, and SQLite would answer "null" for a value
    // left empty, so "real" shows that it was filled in.
    EXPECT_EQ(Query(db, Sql("select distinct collection, collected_at, typeof(amount), typeof(item_amount) from "
                            "plu_total_report",
                            "select distinct collection, collected_at, pg_typeof(amount)::text, "
                            "pg_typeof(item_amount)::text from plu_total_report")),
              std::vector<std::string>{Sql("0|2025-01-02T03:04:05Z|real|real",
                                           "0|2025-01-02T03:04:05Z|numeric|numeric")});
    EXPECT_EQ(Query(db, "select count(*) from plu_total_report"), std::vector<std::string>{std::to_string(lines.size())});
    // No table with "schema0" in its name may be left behind once the migration is done.
    for (const std::string& table : DbTables(db)) EXPECT_EQ(table.find("schema0"), std::string::npos) << table;
    RemoveDb(db);

    // Refused with a message, left as it was: the first collect's tables
    // without a part, and a schema from a newer program.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"CREATE TABLE plu_total_report(scale TEXT, selector TEXT, report_index INTEGER, record INTEGER, line TEXT, "
         "PRIMARY KEY(scale, selector, report_index, record)); INSERT INTO plu_total_report VALUES ('a', '0', 1, 1, "
         "'x')",
         "no part column"},
        {Sql("PRAGMA user_version = 7",
             "CREATE TABLE schema_migrations(version INTEGER PRIMARY KEY, what TEXT NOT NULL, applied_at TEXT NOT "
             "NULL); INSERT INTO schema_migrations VALUES (7, 'later', '2030-01-01T00:00:00Z')"),
         "made by a newer scalelink"}};
    for (const auto& [schema, message] : refused) {
        // Each case gets a database of its own, since the schema of one would hide the refusal of
        // the other.
        const std::string db = DbTarget("sales.db");
        Exec(db, schema);
        const std::vector<std::string> dump = DbTables(db);
        const ToolResult old = RunTool({"collect", "PLU Total Report", "--db", db, "--fleet", fleet});
        // The status is 1 and not 2: the command itself is well formed, it is the database that
        // cannot be used.
        EXPECT_EQ(old.rc, 1) << old.err;
        EXPECT_NE(old.err.find(message), std::string::npos) << old.err;
        EXPECT_NE(old.err.find(db), std::string::npos) << old.err;
        EXPECT_EQ(DbTables(db), dump);
        RemoveDb(db);
    }
    std::remove(fleet.c_str());
}

// Room for AddressSanitizer's shadow and allocator when sanitized.
constexpr long kPeakLimitKb = (kSanitized ? 64 : 24) * 1024;

TEST(SalesDatabase, CollectStreamsInBoundedMemory)
{
    // 26 lines for each of 4000 vendor records: 104,000 rows.
    sim::Simulator scale({.salesRecords = 4000, .recordPackets = false});
    ASSERT_TRUE(scale.Start());
    const std::string db = DbTarget("sales.db");
    const ToolResult r = RunTool({"collect", "Vendor Report", "--db", db, "--line", LineOf(scale)},
                                 {.timeoutMs = 120000, .env = kBoundedMemoryEnv});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Checked before the memory figure, because a collect that stopped early would also have a low
    // peak.
    EXPECT_EQ(Query(db, "select count(*) from vendor_report"), std::vector<std::string>{"104000"});
    RecordProperty("peak_kb", std::to_string(r.maxRssKb));
    // A peak of 0 would mean that nothing was measured, and the upper limit would then pass
    // without saying anything.
    EXPECT_GT(r.maxRssKb, 0);
    // Both figures are in kilobytes: 24 * 1024 = 24576, or 65536 in a sanitized build.
    EXPECT_LT(r.maxRssKb, kPeakLimitKb) << r.maxRssKb << " KB";
    RemoveDb(db);
}

TEST(SalesDatabase, AnInterruptedCollectKeepsWhatItCommittedAndSaysHowFar)
{
    sim::Simulator scale({.salesRecords = 3000, .recordPackets = false});
    ASSERT_TRUE(scale.Start());
    // Slows the replies, so that the signal arrives while the vendor report is still being read;
    // at full speed the collect could be over first.
    scale.SetMisbehaviour({sim::Fault::kDelay, 1, 0, -1});
    const std::string db = DbTarget("sales.db");
    ToolRun run({"collect", "PLU Total Report", "Vendor Report", "--db", db, "--line", LineOf(scale)});
    // Past the PLU totals (3000 records and one empty reply) into the vendors.
    for (int i = 0; i < 6000 && scale.RequestCount() < 3001 + 300; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(scale.RequestCount(), 3001 + 300);
    run.Signal(SIGINT);
    const ToolResult r = run.Wait();
    // 128 plus 2, the number of SIGINT: the status shells give for a program ended by that signal.
    EXPECT_EQ(r.rc, 130) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m,
                                  std::regex("interrupted: kept (\\d+) report lines of the Vendor Report through index "
                                             "1, record (\\d+), and 1 report before it whole")))
        << r.err;
    const long kept = std::stol(m[1]);
    // At least 300 vendor requests were counted, but the last replies may not have been stored
    // when the signal came, so ten records are allowed for: 290 * 26 = 7540 lines. The upper limit
    // shows that the run really was cut short.
    EXPECT_GE(kept, 290 * 26);
    EXPECT_LT(kept, 3000 * 26);
    EXPECT_EQ(kept % 26, 0) << "whole records";
    // The message and the database have to agree on both the number of lines and the last record,
    // so that a user can rely on the message to know where to go on.
    EXPECT_EQ(Query(db, "select count(*), max(record) from vendor_report"),
              std::vector<std::string>{std::to_string(kept) + "|" + std::string(m[2])});
    EXPECT_EQ(Query(db, "select count(*) from plu_total_report"), std::vector<std::string>{"3000"});
    // A collection that was cut short keeps its row without a finishing time, which is how it can
    // be told from a complete one.
    EXPECT_EQ(Query(db, "select count(*) from collections where finished_at is null"), std::vector<std::string>{"1"});
    RemoveDb(db);
}

}  // namespace
