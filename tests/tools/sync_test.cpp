// scalelink sync and the fleet file: only what changed is sent, --delete
// removes exactly the keys the file lacks, an interrupted sync leaves the
// state store true and a rerun completes it; a fleet file names and selects
// scales, and its errors name the file and line.
#include "fleet/fleet_file.h"
#include "db_target.h"
#include "head_office_support.h"
#include "state/state_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace scalelink::test;
namespace sim = scalelink::sim;
namespace tool = scalelink::tool;

// One path, one lines vector and one error string serve the whole test, so the comparisons hold
// only if a successful read replaces what the previous one left in lines.
TEST(FleetFile, NamesTagsCommentsAndErrorsWithTheirLine)
{
    const std::string path = TempPath("fleet.txt");
    WriteFile(path,
              "# head office\n"
              "\n"
              "deli-1   n:127.0.0.1:5601  store12,deli   # the counter\n"
              "bakery.2 N:127.0.0.1:5602  store12\n"
              "n:127.0.0.1:5603 deli\n");
    std::vector<tool::LineSpec> lines;
    std::string error;
    ASSERT_TRUE(tool::ReadFleetFile(path, {}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Label(), "deli-1");
    EXPECT_EQ(lines[0].description, "n:127.0.0.1:5601");
    EXPECT_EQ(lines[0].tags, (std::vector<std::string>{"store12", "deli"}));
    EXPECT_EQ(lines[2].Label(), "127.0.0.1:5603");
    EXPECT_EQ(lines[2].tags, std::vector<std::string>{"deli"});

    // A selection holds names or tags, several of them joined by commas, and the labels come out
    // in the order of the file. For example store12 picks the first two entries by tag, and deli
    // picks the first and the third.
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> selections = {
        {{"deli"}, {"deli-1", "127.0.0.1:5603"}},
        {{"bakery.2"}, {"bakery.2"}},
        {{"deli-1,bakery.2"}, {"deli-1", "bakery.2"}},
        {{"store12"}, {"deli-1", "bakery.2"}},
    };
    for (const auto& [only, labels] : selections) {
        ASSERT_TRUE(tool::ReadFleetFile(path, only, lines, error)) << error;
        std::vector<std::string> got;
        for (const auto& l : lines) got.push_back(l.Label());
        EXPECT_EQ(got, labels) << only[0];
    }
    EXPECT_FALSE(tool::ReadFleetFile(path, {"nothing"}, lines, error));
    EXPECT_NE(error.find("--only"), std::string::npos) << error;

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"a n:127.0.0.1:1\nb n:127.0.0.1:99999\n", ":2: malformed line description"},
        {"a n:127.0.0.1:1\na n:127.0.0.1:2\n", ":2: the name a is taken (line 1)"},
        {"a n:127.0.0.1:1\nb n:127.0.0.01:1\n", ":2: n:127.0.0.1:1 is named already (line 1)"},
        {"../up n:127.0.0.1:1\n", ":1: \"../up\" is not a scale name"},
        {"a n:127.0.0.1:1 t1 t2\n", ":1: expected NAME n:ADDRESS:PORT [TAGS]: too many fields"},
        {"a n:127.0.0.1:1 t1,,t2\n", ":1: \"\" is not a tag"},
        {"justaname\n", ":1: expected NAME n:ADDRESS:PORT [TAGS]"},
        {"# nothing\n", "names no scale"},
    };
    for (const auto& [text, expected] : bad) {
        WriteFile(path, text);
        EXPECT_FALSE(tool::ReadFleetFile(path, {}, lines, error)) << text;
        EXPECT_NE(error.find(expected[0] == ':' ? path + expected : expected), std::string::npos) << text << error;
    }
    std::remove(path.c_str());
}

TEST(FleetFile, SubcommandsTakeItAndReportByName)
{
    sim::Simulator a, b;
    ASSERT_TRUE(a.Start() && b.Start());
    const std::string fleet = FleetFileFor({&a, &b});
    const std::string file = TempPath("plu.txt");
    WriteFile(file, PluFile(1, 3));
    const ToolResult push = RunTool({"push", "PLU", file, "--fleet", fleet, "--only", "odd"});
    EXPECT_EQ(push.rc, 0) << push.err;
    EXPECT_NE(push.err.find("scale-1"), std::string::npos) << push.err;
    EXPECT_EQ(a.Records(kPluType).size(), 3u);
    EXPECT_TRUE(b.Records(kPluType).empty());

    // $SCALELINK_FLEET stands for --fleet; --line and --fleet exclude each other.
    const ToolResult pull = RunTool({"probe"}, {.env = {{"SCALELINK_FLEET", fleet}}});
    EXPECT_EQ(pull.rc, 0) << pull.err;
    EXPECT_NE(pull.out.find("scale-2"), std::string::npos) << pull.out;
    const ToolResult both = RunTool({"probe", "--fleet", fleet, "--line", LineOf(a)});
    // Exit status 2 stands for a wrong invocation, which here includes a fleet file that cannot be
    // read; a sync refused for its data ends with 1 instead.
    EXPECT_EQ(both.rc, 2);
    const ToolResult missing = RunTool({"probe", "--fleet", fleet + ".none"});
    EXPECT_EQ(missing.rc, 2);
    EXPECT_NE(missing.err.find("cannot read the fleet file"), std::string::npos) << missing.err;
    std::remove(fleet.c_str());
    std::remove(file.c_str());
}

// What most of the sync tests share: one simulated scale, a counter of its requests, a state store
// and an input file. Successive Sync calls use the same store, so each run builds on what the
// earlier ones recorded. The destructor body stops the scale before the members are destroyed, so
// counts still exists while the scale is running.
struct SyncCase {
    sim::Simulator scale;
    RequestCounts counts;
    std::string state = DbTarget("state.db"), file = TempPath("plu.txt");
    SyncCase(const sim::Config& config = {}) : scale(config)
    {
        counts.Watch(scale);
        EXPECT_TRUE(scale.Start());
    }
    ~SyncCase()
    {
        scale.Stop();
        for (const std::string& p : {state, state + "-wal", state + "-shm", file}) std::remove(p.c_str());
    }
    ToolResult Sync(const std::string& text, std::vector<std::string> extra = {})
    {
        WriteFile(file, text);
        std::vector<std::string> args = {"sync", "PLU", file, "--line", LineOf(scale), "--state", state};
        args.insert(args.end(), extra.begin(), extra.end());
        // Clearing here makes the counts those of this run alone; otherwise a second sync that
        // sends nothing would still show the 100 records of the first.
        counts.Clear();
        return RunTool(args);
    }
};

TEST(Sync, SendsOnlyWhatChanged)
{
    SyncCase c;
    ToolResult r = c.Sync(PluFile(1, 100));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.counts.Written(kPluType), 100);
    EXPECT_EQ(c.scale.Records(kPluType).size(), 100u);

    r = c.Sync(PluFile(1, 100));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.counts.Writes(kPluType), 0) << r.err;
    EXPECT_NE(r.err.find("0 PLU records written"), std::string::npos) << r.err;

    r = c.Sync(PluFile(1, 100, 42), {"--verify"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(c.counts.Writes(kPluType), 1);
    EXPECT_EQ(c.counts.Written(kPluType), 1);
    EXPECT_NE(r.err.find("read back alike"), std::string::npos) << r.err;
    const sim::Bytes changed = c.scale.Records(kPluType).at(42);

    // Back to the first file: that one record goes again.
    r = c.Sync(PluFile(1, 100));
    ASSERT_EQ(r.rc, 0) << r.err;
    // This works only if the previous run put the changed record into the store. Had the store
    // kept the state of the first run, this file would look unchanged and record 42 would stay as
    // it was.
    EXPECT_EQ(c.counts.Written(kPluType), 1);
    EXPECT_NE(c.scale.Records(kPluType).at(42), changed);
}

TEST(Sync, DeleteRemovesExactlyTheKeysNotInTheFile)
{
    SyncCase c;
    // Keys the store never saw are on the scale already.
    WriteFile(c.file, PluFile(1, 10) + PluFile(500, 505));
    ASSERT_EQ(RunTool({"push", "PLU", c.file, "--line", LineOf(c.scale)}).rc, 0);
    ToolResult r = c.Sync(PluFile(3, 8), {"--delete"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The push left 16 records, 1-10 and 500-505. The file keeps 3-8, so 1, 2, 9, 10 and the six
    // from 500 on go: the 10 deletions in the message.
    EXPECT_EQ(Keys(c.scale, kPluType), (std::vector<uint32_t>{3, 4, 5, 6, 7, 8}));
    // A scale the store does not know is compared in full: 3-8 are there alike.
    EXPECT_NE(r.err.find("compared with the scale in full, 0 PLU records written, 10 deleted"), std::string::npos)
        << r.err;

    // Known now: dropping two lines deletes those two and sends nothing.
    r = c.Sync(PluFile(4, 7), {"--delete"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Keys(c.scale, kPluType), (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(c.counts.Writes(kPluType), 0);
    EXPECT_EQ(c.counts.Deletes(kPluType), 2);
    // Without --delete nothing goes.
    r = c.Sync(PluFile(4, 5));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Keys(c.scale, kPluType).size(), 4u);
    EXPECT_EQ(c.counts.Deletes(kPluType), 0);
}

TEST(Sync, AnInterruptedSyncKeepsWhatWasAcknowledgedAndARerunCompletes)
{
    SyncCase c;
    c.scale.SetMisbehaviour({sim::Fault::kDelay, 2, 0, -1});
    const std::string text = PluFile(1, 4000);
    WriteFile(c.file, text);
    // Started as a ToolRun because the signal has to arrive while the program runs; SyncCase::Sync
    // returns only after it has ended.
    ToolRun run({"sync", "PLU", c.file, "--line", LineOf(c.scale), "--state", c.state});
    // The signal waits for 50 requests, so that some records are acknowledged by then. The delay
    // set above keeps the 4000 records from being through too early; the bounds on first below
    // check both.
    WaitForRequests(c.scale, 50);
    run.Signal(SIGINT);
    const ToolResult r = run.Wait();
    // 130 is 128 plus the number of SIGINT, 2. The program must exit by itself to give it, since a
    // process killed by the signal is reported as -1.
    ASSERT_EQ(r.rc, 130) << r.err;

    // The store holds exactly the records the scale holds.
    tool::StateStore store;
    std::string error;
    ASSERT_TRUE(store.Open(c.state, error)) << error;
    bool known = false;
    std::map<uint32_t, tool::RecordDigest> held;
    ASSERT_TRUE(store.Load("127.0.0.1:" + std::to_string(c.scale.Port()), kPluType, known, held, error)) << error;
    EXPECT_TRUE(known);
    // The records acknowledged are settled; at most the one request not sent
    // after the stop is in doubt.
    std::vector<uint32_t> stored;
    size_t doubtful = 0;
    // An empty digest marks a key in doubt. The map is walked in ascending key order, so stored is
    // sorted for the comparison with the scale's keys.
    for (const auto& [key, digest] : held) {
        if (!digest.empty()) stored.push_back(key);
        doubtful += digest.empty() ? 1 : 0;
    }
    const size_t first = stored.size();
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, 4000u);
    EXPECT_LE(doubtful, 9u);
    // Equality works both ways: a key stored but absent from the scale would be skipped by the
    // rerun, and one on the scale but not stored would be sent twice.
    EXPECT_EQ(stored, Keys(c.scale, kPluType));

    c.scale.SetMisbehaviour({});
    const ToolResult again = c.Sync(text);
    ASSERT_EQ(again.rc, 0) << again.err;
    // Settled records are skipped and doubtful ones count as unsent. With 400 settled, for
    // example, the rerun writes 3600.
    EXPECT_EQ(c.counts.Written(kPluType), static_cast<int>(4000 - first));
    EXPECT_EQ(c.scale.Records(kPluType).size(), 4000u);
}

TEST(Sync, RefusesABadFileBeforeSendingAnything)
{
    SyncCase c;
    const std::vector<std::pair<std::string, std::string>> bad = {
        {PluFile(1, 3) + PluFile(2, 2), ":4: the key 2 comes twice (line 2)"},
        {PluFile(1, 2) + "PLU No,Code\n", ":3: "},
    };
    for (const auto& [text, expected] : bad) {
        const ToolResult r = c.Sync(text);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(c.file + expected), std::string::npos) << r.err;
        // Not even a probe may go out: the whole file is checked before the scale is contacted.
        EXPECT_EQ(c.scale.RequestCount(), 0);
    }
}

// A fleet of simulated scales in one process: every scale synced, the second
// run sends nothing to any.
TEST(Sync, TwoHundredScales)
{
    sim::Config config;
    config.recordPackets = false;
    sim::SimulatorFleet fleet(config, 200);
    ASSERT_TRUE(fleet.Start());
    std::vector<const sim::Simulator*> scales;
    for (int i = 0; i < fleet.Size(); ++i) scales.push_back(&fleet.Scale(i));
    const std::string list = FleetFileFor(scales), file = TempPath("plu.txt"), state = DbTarget("state.db");
    WriteFile(file, PluFile(1, 50));
    ToolResult r = RunTool({"sync", "PLU", file, "--fleet", list, "--state", state, "--jobs", "200"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("200 scales: 200 succeeded, 0 failed"), std::string::npos) << r.err;
    for (int i = 0; i < fleet.Size(); ++i) ASSERT_EQ(fleet.Scale(i).Records(kPluType).size(), 50u) << i;
    // The baseline separates the second run from the first: 7 requests for each of 200 scales make
    // 1400, with no write among them.
    const int before = fleet.RequestCount();
    r = RunTool({"sync", "PLU", file, "--fleet", list, "--state", state, "--jobs", "200"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(fleet.RequestCount() - before, (2 + 5) * 200)
        << "the probe's two requests per scale and the check's five reads, nothing else";
    for (const std::string& p : {list, file, state, state + "-wal", state + "-shm"}) std::remove(p.c_str());
}

}  // namespace
