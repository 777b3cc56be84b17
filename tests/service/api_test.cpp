// The service's API over HTTP on loopback against simulated scales: status,
// the OpenAPI document against the routes, sync and collect as jobs with
// their events, records pulled, pushed and deleted.
#include "service_support.h"

#include <set>

namespace scalelink::test {
namespace {

// One scale of the fleet is stopped before the first status request, so a single listing has to
// show both a scale that answers and one that does not. The later requests then check the tag
// filter and the lookup by name.
TEST(ServiceApi, StatusOfTwoHundredScalesAndOneByName)
{
    ServiceHarness h(200);
    ASSERT_TRUE(h.Start());
    // Fleet indices count from 0 and scale names from 1, so index 199 is scale-200, the entry read
    // as down below.
    h.Fleet().Scale(199).Stop();
    int status = 0;
    Json j = h.GetJson("/api/v1/scales", status, kReadToken);
    ASSERT_EQ(status, 200) << j.dump();
    ASSERT_EQ(j["scales"].size(), 200u);
    for (int i = 0; i < 199; ++i) {
        const Json& s = j["scales"][static_cast<size_t>(i)];
        EXPECT_EQ(s["name"], "scale-" + std::to_string(i + 1));
        EXPECT_TRUE(s["reachable"].get<bool>()) << s.dump();
        EXPECT_TRUE(s["scale_type"].is_number()) << s.dump();
        // The scale answers, but no sync has run against it yet. The sync test below sees the same
        // field become up_to_date once a job has finished.
        EXPECT_EQ(s["state"], "unknown");
    }
    const Json& down = j["scales"][199];
    EXPECT_FALSE(down["reachable"].get<bool>());
    EXPECT_EQ(down["state"], "unreachable");
    EXPECT_TRUE(down["last_error"].is_string() && !down["last_error"].get<std::string>().empty()) << down.dump();
    // Within the probe's age nothing is asked again.
    const int before = h.Fleet().RequestCount();
    j = h.GetJson("/api/v1/scales?tag=odd", status, kReadToken);
    ASSERT_EQ(status, 200);
    // The tag odd belongs to every second scale: scale-1, scale-3 and so on up to scale-199, which
    // makes 100 of 200.
    EXPECT_EQ(j["scales"].size(), 100u);
    EXPECT_EQ(h.Fleet().RequestCount(), before);
    j = h.GetJson("/api/v1/scales/scale-7", status, kReadToken);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(j["name"], "scale-7");
    EXPECT_EQ(j["tags"], Json::array({"all", "odd"}));
}

// Both sides are reduced to sets of "METHOD path" and compared as a whole, so a route left out of
// the document fails the test just as a documented path without a route does.
TEST(ServiceApi, OpenApiDocumentDescribesExactlyTheRoutes)
{
    ServiceHarness h(1);
    ASSERT_TRUE(h.Start());
    int status = 0;
    const Json doc = h.GetJson("/api/v1/openapi.json", status, kReadToken);
    ASSERT_EQ(status, 200);
    EXPECT_EQ(doc["openapi"].get<std::string>().substr(0, 2), "3.");
    std::set<std::string> documented, served;
    // Each key inside a path item is taken as an HTTP method and put in upper case to match
    // RouteInfo, so "get" under /api/v1/scales becomes "GET /api/v1/scales". A key that is not a
    // method, such as parameters shared by a whole path, would be counted as an operation and
    // break the comparison.
    for (const auto& [path, item] : doc["paths"].items())
        for (const auto& [method, op] : item.items()) {
            std::string m = method;
            // std::toupper is undefined for negative values, hence the cast to unsigned char
            // first.
            for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            documented.insert(m + " " + path);
            EXPECT_TRUE(op.contains("responses")) << path;
        }
    for (const tool::RouteInfo& r : tool::Service::Routes()) served.insert(r.method + " " + r.path);
    EXPECT_EQ(documented, served);
    // Each route is answered by its own handler, not as an unknown endpoint.
    for (const tool::RouteInfo& r : tool::Service::Routes()) {
        std::string path = r.path;
        // Placeholders are filled so that the path can be requested. {report} gets a real report
        // name and the others just "x". A route with a new placeholder name needs it added here,
        // or the braces are sent as they stand.
        for (const char* p : {"{name}", "{type}", "{report}", "{id}"}) {
            const size_t at = path.find(p);
            if (at != std::string::npos)
                path.replace(at, std::string(p).size(), std::string(p) == "{report}" ? "plu-total-report" : "x");
        }
        // Whatever is neither GET nor POST is sent as DELETE, so a route with another method needs
        // its own branch.
        httplib::Result res = r.method == "GET"    ? h.Client().Get(path.c_str(), h.Auth())
                              : r.method == "POST" ? h.Client().Post(path.c_str(), h.Auth(), "", "text/plain")
                                                   : h.Client().Delete(path.c_str(), h.Auth());
        ASSERT_TRUE(res) << path;
        // The status is not checked, because a handler may well refuse "x" or the empty body. Only
        // the text tells a refusal by the handler from a path that no route matched.
        EXPECT_EQ(res->body.find("no such endpoint"), std::string::npos) << r.method << " " << path;
    }
    // The counterpart of the loop above: it proves that an unmatched path really gives this text.
    // If the wording changed, the loop alone would pass without checking anything.
    auto res = h.Client().Get("/api/v1/nothing", h.Auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_NE(res->body.find("no such endpoint"), std::string::npos);
}

TEST(ServiceApi, SyncJobOfTwoHundredScalesWithEventsThenUpToDate)
{
    ServiceHarness h(200);
    ASSERT_TRUE(h.Start());
    // Status 202 only means that the job was accepted. The records are written afterwards, so the
    // outcome is taken from the events and from WaitJob.
    auto res = h.Client().Post("/api/v1/sync/PLU", h.Auth(), PluCsv(1, 30), "text/csv");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    const Json ref = Json::parse(res->body);
    const std::string id = ref["id"];
    EXPECT_EQ(ref["job"], "/api/v1/jobs/" + id);
    EXPECT_EQ(res->get_header_value("Location"), "/api/v1/jobs/" + id);

    // The events stream to the end of the job.
    std::string events;
    // Get returns only when the stream is over, with the receiver gathering the chunks meanwhile.
    // Returning false at 64 MiB aborts the transfer and leaves no result, so a stream that keeps
    // sending data fails the assertion below.
    auto stream = h.Client().Get(("/api/v1/jobs/" + id + "/events").c_str(), h.Auth(kReadToken),
                                 [&](const char* data, size_t n) {
                                     events.append(data, n);
                                     return events.size() < (64u << 20);
                                 });
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->get_header_value("Content-Type"), "text/event-stream");
    EXPECT_NE(events.find("event: scale\ndata: {\"message\":"), std::string::npos);
    const size_t end = events.find("event: end\ndata: ");
    ASSERT_NE(end, std::string::npos) << events.substr(0, 500);
    // 17 is the length of "event: end\ndata: " (10 + 1 + 6), so the JSON starts at end + 17 and
    // runs to the next line break.
    const Json last = Json::parse(events.substr(end + 17, events.find('\n', end + 17) - end - 17));
    EXPECT_EQ(last["state"], "done") << last.dump().substr(0, 2000);
    EXPECT_EQ(last["succeeded"], 200);

    const Json job = h.WaitJob(id);
    ASSERT_EQ(job["scales"].size(), 200u);
    for (const Json& s : job["scales"]) {
        EXPECT_EQ(s["state"], "done") << s.dump();
        EXPECT_EQ(s["done"], 30);
    }
    // This looks into the simulated scales themselves, so the job's own count of 30 is not simply
    // taken on trust.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(h.Fleet().Scale(i).Records(kPluType).size(), 30u) << i;
    int status = 0;
    Json scales = h.GetJson("/api/v1/scales", status, kReadToken);
    for (const Json& s : scales["scales"]) {
        EXPECT_EQ(s["state"], "up_to_date") << s.dump();
        EXPECT_EQ(s["last_sync"]["PLU"]["written"], 30);
    }

    // A dry run with --delete of fewer records plans and changes nothing.
    const int before = static_cast<int>(h.Fleet().Scale(0).Records(kPluType).size());
    // The scales hold records 1 to 30. This file has 1 to 25 with record 3 changed, so each of the
    // two scales should plan one write and five deletions, 26 to 30.
    res = h.Client().Post("/api/v1/sync/PLU?scales=scale-1,scale-2&dry_run=true&delete=true&max_delete=100",
                          h.Auth(), PluCsv(1, 25, 3), "text/csv");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    const Json dry = h.WaitJob(Json::parse(res->body)["id"]);
    EXPECT_EQ(dry["state"], "done") << dry.dump();
    // A set makes the lookups independent of the order in which the scales report. An entry
    // planned twice would collapse into one, so the size of 12 counts distinct steps.
    std::set<std::string> plan(dry["result"]["plan"].begin(), dry["result"]["plan"].end());
    EXPECT_EQ(plan.count("scale-1 write 3"), 1u);
    EXPECT_EQ(plan.count("scale-2 delete 30"), 1u);
    EXPECT_EQ(plan.size(), 2u * (1 + 5));
    EXPECT_EQ(static_cast<int>(h.Fleet().Scale(0).Records(kPluType).size()), before);

    // The deletion guard refuses, each scale saying why.
    res = h.Client().Post("/api/v1/sync/PLU?tag=odd&delete=true&max_delete=2", h.Auth(), PluCsv(1, 25), "text/csv");
    ASSERT_TRUE(res);
    const Json guarded = h.WaitJob(Json::parse(res->body)["id"]);
    // Five records per scale would go, 26 to 30, against a limit of 2.
    EXPECT_EQ(guarded["state"], "failed");
    EXPECT_EQ(guarded["scales"].size(), 100u);
    EXPECT_NE(guarded["scales"][0]["message"].get<std::string>().find("more than --max-delete 2"),
              std::string::npos);
    EXPECT_EQ(h.Fleet().Scale(0).Records(kPluType).size(), 30u);
}

TEST(ServiceApi, CancelledSyncEndsWithEachScalesAccount)
{
    sim::Config slow = ServiceHarness::Config();
    // The delay on replies keeps 2,000 records from being written before the cancel request
    // arrives.
    slow.replyDelayMs = 40;
    ServiceHarness h(4, "", slow);
    ASSERT_TRUE(h.Start());
    auto res = h.Client().Post("/api/v1/sync/PLU", h.Auth(), PluCsv(1, 2000), "text/csv");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    const std::string id = Json::parse(res->body)["id"];
    // Waits up to about 4 seconds (400 times 10 ms) for the first record to land on scale-1, so
    // that the cancel meets a sync already writing.
    for (int i = 0; i < 400 && h.Fleet().Scale(0).Records(kPluType).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto cancel = h.Client().Delete(("/api/v1/jobs/" + id).c_str(), h.Auth());
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status, 200);
    const Json job = h.WaitJob(id, 30);
    EXPECT_EQ(job["state"], "cancelled");
    for (const Json& s : job["scales"]) {
        EXPECT_EQ(s["state"], "cancelled") << s.dump();
        EXPECT_NE(s["message"].get<std::string>().find("interrupted"), std::string::npos) << s.dump();
    }
    // How far the write got depends on timing, so the test asks only that it did not finish.
    EXPECT_LT(h.Fleet().Scale(0).Records(kPluType).size(), 2000u);
}

TEST(ServiceApi, RecordsPulledPushedAndDeletedAsJson)
{
    ServiceHarness h(2);
    ASSERT_TRUE(h.Start());
    auto res = h.Client().Post("/api/v1/scales/scale-2/records/PLU", h.Auth(), PluCsv(5, 9), "text/csv");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // A push to one scale is answered directly with 200 and its count, not with a job. Records 5
    // to 9 make five.
    EXPECT_EQ(Json::parse(res->body)["written"], 5);
    EXPECT_EQ(h.Fleet().Scale(1).Records(kPluType).size(), 5u);
    EXPECT_TRUE(h.Fleet().Scale(0).Records(kPluType).empty());

    int status = 0;
    Json pulled = h.GetJson("/api/v1/scales/scale-2/records/PLU?from=6&to=8", status, kReadToken);
    ASSERT_EQ(status, 200) << pulled.dump();
    // Both ends of the range are included: 6, 7 and 8.
    ASSERT_EQ(pulled["records"].size(), 3u);
    const Json first = pulled["records"][0];
    EXPECT_TRUE(first.is_object());
    // What was pulled, pushed back as JSON to the other scale, stores the same records.
    res = h.Client().Post("/api/v1/scales/scale-1/records/PLU", h.Auth(), pulled.dump(), "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    // Scale-1 was empty before the push, so it must now hold exactly what scale-2 holds, cut down
    // to keys 6 to 8.
    EXPECT_EQ(h.Fleet().Scale(0).Records(kPluType), [&] {
        auto all = h.Fleet().Scale(1).Records(kPluType);
        std::erase_if(all, [](const auto& kv) { return kv.first < 6 || kv.first > 8; });
        return all;
    }());

    res = h.Client().Delete("/api/v1/scales/scale-2/records/PLU?from=5&to=6", h.Auth());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(Keys(h.Fleet().Scale(1), kPluType), (std::vector<uint32_t>{7, 8, 9}));
    res = h.Client().Delete("/api/v1/scales/scale-2/records/PLU?all=true", h.Auth());
    ASSERT_TRUE(res);
    // Deleting everything needs force=true as well; all=true alone is refused as a bad request.
    EXPECT_EQ(res->status, 400);
    res = h.Client().Delete("/api/v1/scales/scale-2/records/PLU?all=true&force=true", h.Auth());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(h.Fleet().Scale(1).Records(kPluType).empty());
}

TEST(ServiceApi, CollectJobFillsTheSalesDatabaseAndItsQueries)
{
    ServiceHarness h(3);
    ASSERT_TRUE(h.Start());
    auto res = h.Client().Post("/api/v1/collect/plu-total-report", h.Auth(), "", "text/plain");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 202) << res->body;
    const Json job = h.WaitJob(Json::parse(res->body)["id"]);
    ASSERT_EQ(job["state"], "done") << job.dump();
    int status = 0;
    Json rows = h.GetJson("/api/v1/sales/plu-total-report?scale=scale-2", status, kReadToken);
    ASSERT_EQ(status, 200) << rows.dump();
    // Without this check an empty result would let the loop over the rows pass unnoticed.
    ASSERT_FALSE(rows["rows"].empty());
    const auto& columns = rows["columns"];
    // Rows are arrays without names, so the position of a value comes from columns. If "scale" is
    // missing, find gives the end and the index equals the size, which the next assertion stops
    // before any row is indexed.
    const size_t scaleColumn = static_cast<size_t>(
        std::find(columns.begin(), columns.end(), "scale") - columns.begin());
    ASSERT_LT(scaleColumn, columns.size());
    for (const Json& row : rows["rows"]) EXPECT_EQ(row[scaleColumn], "scale-2");
    Json top = h.GetJson("/api/v1/sales/summary?kind=top_items", status, kReadToken);
    ASSERT_EQ(status, 200) << top.dump();
    EXPECT_EQ(top["columns"], Json::array({"item_name", "sold", "records"}));
    EXPECT_FALSE(top["rows"].empty());
    Json none = h.GetJson("/api/v1/sales/plu-total-report?from=1999-01-01&to=1999-12-31", status, kReadToken);
    ASSERT_EQ(status, 200);
    // A period without sales is a normal answer, status 200 with no rows, and not an error.
    EXPECT_TRUE(none["rows"].empty());
}

}  // namespace
}  // namespace scalelink::test
