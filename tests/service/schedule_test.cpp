// Schedules: the file's checks, runs that are shown with their results, a
// run missed while the service was down run once at start.
#include "service_support.h"

#include "service/schedule.h"

#include <sys/stat.h>

namespace scalelink::test {
namespace {

// Tests the schedule file reader, the functions that work out run times, and the service's own
// runs. The first two tests call ReadScheduleFile, NextRun and LastDue directly. The last two give
// a ServiceHarness a schedule text, poll /api/v1/schedules until the runs show as done, and
// compare the outcome with the records on the simulated scales. In the last test the file of
// earlier runs has to be written before Start, so that the service finds it when it comes up.
TEST(ServiceSchedule, FileIsChecked)
{
    TempFolder folder;
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"# ok\nplu every:15m tag:store12 sync PLU /x.csv --delete --max-delete=5\n"
         "closing at:23:30 all collect plu-total-report\n",
         ""},
        {"plu every:15x all sync PLU /x.csv\n", ":1: WHEN is"},
        {"plu at:24:00 all sync PLU /x.csv\n", ":1: WHEN is"},
        {"plu every:1m everyone sync PLU /x.csv\n", ":1: TARGET is"},
        {"plu every:1m scales:../x sync PLU /x.csv\n", ":1: TARGET is"},
        {"plu every:1m all sync PLU\n", ":1: sync takes TYPE FILE"},
        {"plu every:1m all sync PLU /x.csv --verbose\n", ":1: sync takes --delete"},
        {"plu every:1m all backup\n", ":1: WHAT is sync or collect"},
        {"plu every:1m all collect\n", ":1: collect takes REPORT"},
        {"a every:1m all collect x\na every:2m all collect x\n", ":2: the name a comes twice"},
        {"a every:1m\n", ":1: a line is NAME WHEN TARGET WHAT"},
    };
    for (const Case& c : cases) {
        std::vector<tool::ScheduleEntry> entries;
        std::string error;
        const bool ok = tool::ReadScheduleFile(folder.Write("s", c.text), entries, error);
        // An empty error marks the text that must be read. It gives two entries in file order:
        // every:15m is 15 * 60 = 900 seconds, and at:23:30 is minute 1410 of the day.
        if (*c.error == 0) {
            ASSERT_TRUE(ok) << error;
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].everySeconds, 900);
            EXPECT_EQ(entries[1].atMinute, 23 * 60 + 30);
        } else {
            EXPECT_FALSE(ok) << c.text;
            // A case holds a part of the message from the line number on, so the text in front of
            // it is free to differ.
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // A FIFO or a folder in its place is refused at once, naming the path.
    const std::string fifo = folder.Path("fifo");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
    // here instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, folder.Path("")}) {
        std::vector<tool::ScheduleEntry> entries;
        std::string error;
        EXPECT_FALSE(tool::ReadScheduleFile(path, entries, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(ServiceSchedule, NextAndLastDueTimes)
{
    tool::ScheduleEntry every;
    every.everySeconds = 900;
    const tool::SystemTime origin = std::chrono::system_clock::from_time_t(1700000000);
    // The next run lies strictly after the given time: at the origin itself it is a whole period
    // away, not now.
    EXPECT_EQ(tool::NextRun(every, origin, origin), origin + std::chrono::seconds(900));
    // Periods count from the origin, not from the time asked about: 1000 seconds in, the next
    // multiple of 900 is 1800, not 1900.
    EXPECT_EQ(tool::NextRun(every, origin + std::chrono::seconds(1000), origin), origin + std::chrono::seconds(1800));
    tool::ScheduleEntry at;
    at.atMinute = 23 * 60 + 30;
    const tool::SystemTime next = tool::NextRun(at, origin, origin);
    EXPECT_GT(next, origin);
    // The local time zone is not fixed here, so the test checks bounds and differences. 25 hours
    // leaves room for a day on which the clocks go back.
    EXPECT_LE(next - origin, std::chrono::hours(25));
    EXPECT_EQ(tool::NextRun(at, next, origin) - next, std::chrono::hours(24));  // no daylight change in November
    // One second after a due time that time is the last due one; one second before it, the answer
    // is the day before's.
    EXPECT_EQ(tool::LastDue(at, next + std::chrono::seconds(1)), next);
    EXPECT_EQ(tool::LastDue(at, next - std::chrono::seconds(1)), next - std::chrono::hours(24));
}

TEST(ServiceSchedule, RunsAreShownAndNeverOverlapOnAScale)
{
    TempFolder files;
    const std::string plu = files.Write("plu.csv", PluCsv(1, 20));
    // The harness tags scale-1 and scale-3 odd, so both schedules want those two each second,
    // while scale-2 belongs to plu alone.
    ServiceHarness h(3, "plu every:1s all sync PLU " + plu + "\nodd every:1s tag:odd sync PLU " + plu + "\n");
    ASSERT_TRUE(h.Start());
    Json schedules;
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        schedules = h.GetJson("/api/v1/schedules", status, kReadToken);
        ASSERT_EQ(status, 200);
        // An empty list leaves this true and ends the polling at once, so the count of two is
        // asserted after the loop.
        bool both = true;
        for (const Json& s : schedules["schedules"])
            both = both && s["last_run"].is_object() && s["last_run"]["state"] == "done";
        if (both) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(schedules["schedules"].size(), 2u);
    for (const Json& s : schedules["schedules"]) {
        EXPECT_EQ(s["last_run"]["state"], "done") << schedules.dump();
        EXPECT_TRUE(s["next_run"].is_string());
    }
    EXPECT_EQ(schedules["schedules"][0]["what"], "sync PLU " + plu);
    // Every run sends the same keys 1 to 20, so repeated runs still leave 20 records.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.Fleet().Scale(i).Records(kPluType).size(), 20u);
    // Two schedules on scale-1 and scale-3 every second: every run of either
    // waited for the lease rather than fail beside the other.
    for (const auto& job : h.Service().Jobs().List())
        for (const tool::JobScale& s : job->Scales()) {
            if (job->Ended()) {
                EXPECT_EQ(s.state, "done") << s.name << ": " << s.message;
            }
        }
}

TEST(ServiceSchedule, MissedRunRunsOnceAtStart)
{
    TempFolder files;
    const std::string plu = files.Write("plu.csv", PluCsv(1, 5));
    ServiceHarness h(2, "nightly at:03:00 all sync PLU " + plu + "\nfresh every:1h all sync PLU " + plu + "\n");
    // The last runs, as a service down since two days ago left them.
    std::filesystem::create_directories(h.Settings().workDir);
    // Any 48 hours hold two 03:00s, yet just one run is expected. Ten minutes is well inside the
    // hour of fresh, so that one is not due.
    const std::string old = tool::IsoTime(std::chrono::system_clock::now() - std::chrono::hours(48));
    const std::string recent = tool::IsoTime(std::chrono::system_clock::now() - std::chrono::minutes(10));
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // service starts.
    std::ofstream(h.Settings().workDir + "/schedule-runs.json")
        << Json{{"nightly", {{"started_at", old}, {"state", "done"}}},
                {"fresh", {{"started_at", recent}, {"state", "done"}}}}
               .dump();
    ASSERT_TRUE(h.Start());
    Json j;
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        j = h.GetJson("/api/v1/schedules", status, kReadToken);
        // The run written above is done as well but has no job member. Without the second test the
        // loop would stop at the first reply, before the new run.
        if (j["schedules"][0]["last_run"]["state"] == "done" && j["schedules"][0]["last_run"].contains("job")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(j["schedules"][0]["last_run"]["state"], "done") << j.dump();
    EXPECT_EQ(h.Fleet().Scale(0).Records(kPluType).size(), 5u);
    // Only the missed one ran: one job.
    EXPECT_EQ(h.Service().Jobs().List().size(), 1u);
    EXPECT_EQ(j["schedules"][1]["last_run"]["started_at"], recent);
}

}  // namespace
}  // namespace scalelink::test
