// What the service refuses before anything reaches a scale: bad tokens and
// roles, oversize and malformed bodies, path tricks, unknown parameters,
// and many such writers at once; and the tokens file it refuses to read.
#include "service_support.h"

#include <atomic>

namespace scalelink::test {
namespace {

// Tests the reading of the tokens file and what the service refuses over HTTP. BadRequests is a
// shared table of requests with the status each must get, and Send turns a row into a call. One
// test sends the rows one by one, the other from eight threads at once, followed by six valid
// uploads that contend for the same scales. The proof that a refusal touched no scale is the
// simulated fleet's own counters, which must still be zero, so these tests also rely on the
// service not calling the scales by itself meanwhile.
TEST(ServiceTokens, FileIsCheckedBeforeUse)
{
    TempFolder folder;
    struct Case {
        const char* text;
        int mode;
        const char* error;  // empty: read
    } cases[] = {
        {"read aaaaaaaaaaaaaaaaaaaa\n# c\n\nwrite bbbbbbbbbbbbbbbbbbbb # merchandise\n", 0600, ""},
        {"read aaaaaaaaaaaaaaaaaaaa\n", 0640, "may be read or written by others"},
        {"read aaaaaaaaaaaaaaaaaaaa\n", 0604, "may be read or written by others"},
        {"admin aaaaaaaaaaaaaaaaaaaa\n", 0600, ":1: the role is read or write"},
        {"read short\n", 0600, ":1: a token has at least 16"},
        {"read aaaaaaaaaaaaaaaaaaaa extra\n", 0600, ":1: a line is ROLE TOKEN"},
        {"read aaaaaaaaaaaaaaaaaaaa\nwrite aaaaaaaaaaaaaaaaaaaa\n", 0600, ":2: the token comes twice"},
        {"# nothing\n", 0600, "hold no token"},
    };
    // The two cases with modes 0640 and 0604 hold valid text, so the mode alone can be the reason
    // for their refusal.
    for (const Case& c : cases) {
        const std::string path = folder.Write("tokens", c.text);
        // The cases share one file name, so the mode is set anew for each; one left over from the
        // case before could get the next refused for the wrong reason.
        chmod(path.c_str(), static_cast<mode_t>(c.mode));
        tool::TokenTable table;
        std::string error;
        const bool ok = table.Read(path, error);
        if (*c.error == 0) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(table.Find("aaaaaaaaaaaaaaaaaaaa"), tool::Role::kRead);
            EXPECT_EQ(table.Find("bbbbbbbbbbbbbbbbbbbb"), tool::Role::kWrite);
            // 19 characters, one short of the 20 in the file: the start of a token must not count
            // as the token.
            EXPECT_EQ(table.Find("bbbbbbbbbbbbbbbbbbb"), tool::Role::kNone);
            EXPECT_EQ(table.Find(""), tool::Role::kNone);
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

// One request and the status it must get. The rows in BadRequests fill the members by position, so
// their order here matters. Body and content type go out with a POST only.
struct BadRequest {
    const char* method;
    std::string path;
    std::string token;  // empty: no Authorization header; "raw:" a header as given
    std::string body;
    const char* contentType;
    int status;
};

httplib::Result Send(httplib::Client& client, const BadRequest& r)
{
    httplib::Headers headers;
    // Finding "raw:" at position 0 is a prefix test. The four characters are cut off, so
    // "raw:Bearer" sends the header value "Bearer", a scheme with no token behind it.
    if (r.token.rfind("raw:", 0) == 0) headers.emplace("Authorization", r.token.substr(4));
    else if (!r.token.empty()) headers.emplace("Authorization", "Bearer " + r.token);
    const std::string m = r.method;
    if (m == "GET") return client.Get(r.path.c_str(), headers);
    if (m == "DELETE") return client.Delete(r.path.c_str(), headers);
    // Any method other than GET and DELETE goes out as a POST. Without a reply the result is
    // empty, so callers test it before they read the status.
    return client.Post(r.path.c_str(), headers, r.body, r.contentType);
}

// The 401 rows carry no valid token and the 403 rows use the read token on calls that write. All
// rows after those use the write token, so their 400, 404, 413 or 415 cannot come from the role.
// Each row has to be refused before a job exists: an accepted one would reach the scales and break
// the zero counts in both tests.
std::vector<BadRequest> BadRequests()
{
    const std::string w = kWriteToken, rd = kReadToken;
    // A header and three records, which some rows bend: the header line with ",nothing" added
    // names an unknown field, "1,2" appended is a record with too few values, and the text after
    // the first newline appended again repeats all three keys.
    const std::string csv = PluCsv(1, 3);
    // The oversize body is 2 << 20 = 2097152 bytes, twice the harness's limit of 1 << 20. In the
    // paths %2e is a dot, %2f a slash and %00 a zero byte, so those names turn into path pieces
    // only once decoded.
    return {
        // Tokens and roles: nothing about a scale in the reply.
        {"GET", "/api/v1/scales", "", "", "", 401},
        {"GET", "/api/v1/scales/scale-1", "not-a-known-token-at-all", "", "", 401},
        {"GET", "/api/v1/scales", "raw:Basic cmVhZDpyZWFk", "", "", 401},
        {"GET", "/api/v1/scales", "raw:Bearer", "", "", 401},
        {"GET", "/api/v1/scales", std::string(kWriteToken).substr(1), "", "", 401},
        {"GET", "/api/v1/openapi.json", "", "", "", 401},
        {"GET", "/api/v1/no-such-thing", "", "", "", 401},
        {"POST", "/api/v1/sync/PLU", rd, csv, "text/csv", 403},
        {"POST", "/api/v1/scales/scale-1/records/PLU", rd, csv, "text/csv", 403},
        {"DELETE", "/api/v1/scales/scale-1/records/PLU?from=1&to=2", rd, "", "", 403},
        {"POST", "/api/v1/collect/plu-total-report", rd, "", "text/plain", 403},
        // Bodies: oversize, malformed, failing the program's checks.
        {"POST", "/api/v1/sync/PLU", w, std::string(2 << 20, 'x'), "text/csv", 413},
        {"POST", "/api/v1/sync/PLU", w, "{\"records\": [", "application/json", 400},
        {"POST", "/api/v1/sync/PLU", w, "{\"records\": {}}", "application/json", 400},
        {"POST", "/api/v1/sync/PLU", w, "{\"records\": [{\"no_such_field\": 1}]}", "application/json", 400},
        {"POST", "/api/v1/sync/PLU", w, "{\"records\": [[1, 2]]}", "application/json", 400},
        {"POST", "/api/v1/sync/PLU", w, "{\"records\": [{\"plu_no\": {\"a\": 1}}]}", "application/json", 400},
        {"POST", "/api/v1/sync/PLU", w, csv.substr(0, csv.find('\n')) + ",nothing\n", "text/csv", 400},
        {"POST", "/api/v1/sync/PLU", w, "\"unterminated\n", "text/csv", 400},
        {"POST", "/api/v1/sync/PLU", w, csv + "1,2\n", "text/csv", 400},
        {"POST", "/api/v1/sync/PLU", w, csv + csv.substr(csv.find('\n') + 1), "text/csv", 400},  // keys twice
        {"POST", "/api/v1/sync/PLU", w, PluCsv(1, 2).replace(PluCsv(1, 2).rfind("12.50"), 5, "12.5.0"), "text/csv",
         400},
        {"POST", "/api/v1/sync/PLU", w, csv, "text/plain", 415},
        {"POST", "/api/v1/sync/PLU", w, csv, "application/x-www-form-urlencoded", 400},
        {"POST", "/api/v1/scales/scale-1/records/PLU", w, "{\"records\": [{\"plu_no\": \"99999999999\"}]}",
         "application/json", 400},
        // Path tricks and names not in the fleet.
        {"GET", "/api/v1/scales/..", w, "", "", 404},
        {"GET", "/api/v1/scales/%2e%2e", w, "", "", 404},
        {"GET", "/api/v1/scales/%2e%2e%2f%2e%2e%2fetc%2fpasswd/records/PLU", w, "", "", 404},
        {"GET", "/api/v1/scales/..%2F..%2Fstate.db", w, "", "", 404},
        {"GET", "/api/v1/scales/%2Fetc%2Fpasswd/records/PLU", w, "", "", 404},
        {"GET", "/api/v1/scales/scale-1%00/records/PLU", w, "", "", 404},
        {"GET", "/api/v1/scales/127.0.0.1:5601/records/PLU", w, "", "", 404},
        {"GET", "/api/v1/scales/n:127.0.0.1:5601", w, "", "", 404},
        {"GET", "/api/v1/scales/scale-1/records/..%2F..%2Fetc", w, "", "", 404},
        {"GET", "/api/v1/scales/scale-1/records/NO-SUCH-TYPE", w, "", "", 404},
        {"POST", "/api/v1/sync/PLU?scales=scale-1,nobody", w, csv, "text/csv", 404},
        {"POST", "/api/v1/collect/..%2f..%2fsales", w, "", "text/plain", 404},
        {"GET", "/api/v1/jobs/..%2F1", w, "", "", 404},
        {"GET", "/api/v1/sales/plu-total-report;DROP%20TABLE%20scales", w, "", "", 404},
        // Parameters.
        {"POST", "/api/v1/sync/PLU?dry_run=maybe", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?max_delete=-1", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?max_delete=1e3", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?tag=..%2f", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?tag=nobody-has-it", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?tag=all&scales=scale-1", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?unknown=1", w, csv, "text/csv", 400},
        {"POST", "/api/v1/sync/PLU?force=true&force=false", w, csv, "text/csv", 400},
        {"GET", "/api/v1/scales/scale-1/records/PLU?from=9&to=1", w, "", "", 400},
        {"GET", "/api/v1/scales/scale-1/records/PLU?from=x", w, "", "", 400},
        {"DELETE", "/api/v1/scales/scale-1/records/PLU", w, "", "", 400},
        {"GET", "/api/v1/sales/plu-total-report?from=2024-1-1", w, "", "", 400},
        {"GET", "/api/v1/sales/plu-total-report?from=2024-01-01'%20OR%201=1--", w, "", "", 400},
        {"GET", "/api/v1/sales/summary?kind=everything", w, "", "", 400},
        {"GET", "/api/v1/sales/plu-total-report?scale=..", w, "", "", 404},
    };
}

TEST(ServiceSecurity, RefusedRequestsReachNoScale)
{
    ServiceHarness h(2);
    ASSERT_TRUE(h.Start());
    for (const BadRequest& r : BadRequests()) {
        auto res = Send(h.Client(), r);
        // Stops the test on a missing reply, as the lines below dereference it.
        ASSERT_TRUE(res) << r.method << " " << r.path;
        EXPECT_EQ(res->status, r.status) << r.method << " " << r.path << ": " << res->body.substr(0, 300);
        // With exceptions off, malformed text gives a discarded value. It is no object, so the
        // check below fails with the body shown instead of the test ending in an exception.
        const Json body = Json::parse(res->body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << r.path << ": " << res->body.substr(0, 200);
        if (r.status == 401 || r.status == 403) {
            // A caller without the right role gets the error member and nothing else, with no
            // scale name or address in it. Replies with other statuses are not held to this.
            EXPECT_EQ(body.size(), 1u) << res->body;
            EXPECT_EQ(res->body.find("scale-"), std::string::npos) << res->body;
            EXPECT_EQ(res->body.find("127.0.0.1"), std::string::npos) << res->body;
        }
    }
    // Counted at the scales' end, so contact that the service does not report would show as well.
    // The connection count also catches a line opened without a request.
    EXPECT_EQ(h.Fleet().RequestCount(), 0);
    EXPECT_EQ(h.Fleet().ConnectionCount(), 0);
    int status = 0;
    EXPECT_TRUE(h.GetJson("/api/v1/jobs", status)["jobs"].empty());
}

TEST(ServiceSecurity, ParallelWritersBadAndGood)
{
    ServiceHarness h(4);
    ASSERT_TRUE(h.Start());
    const std::vector<BadRequest> bad = BadRequests();
    std::atomic<int> wrong{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            // Each thread has a client of its own, so that the requests overlap rather than take
            // turns on one connection.
            httplib::Client client("127.0.0.1", h.Service().Port());
            // Starting at t in steps of 2, even threads send the even rows and odd threads the odd
            // ones. Row 6 goes out from threads 0, 2, 4 and 6; from there on each row is sent four
            // times.
            for (size_t i = static_cast<size_t>(t); i < bad.size(); i += 2) {
                auto res = Send(client, bad[i]);
                // A missing reply counts as wrong too. The counter is atomic because all eight
                // threads may raise it.
                if (!res || res->status != bad[i].status) ++wrong;
            }
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(h.Fleet().RequestCount(), 0);

    // Good writers at once on the same scales: each scale has one writer at
    // a time (the lease), each job ends, and each scale holds one whole file.
    std::vector<std::string> ids(6);
    writers.clear();
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", h.Service().Port());
            // Writer t sends keys 1 to 40 + t, so the six files hold 40 to 45 records.
            auto res = client.Post("/api/v1/sync/PLU", h.Auth(), PluCsv(1, 40 + t), "text/csv");
            // Each writer fills its own element of a vector sized beforehand, so no lock is
            // needed. An upload not accepted leaves its id empty, which is asserted after the
            // join.
            if (res && res->status == 202) ids[static_cast<size_t>(t)] = Json::parse(res->body)["id"];
        });
    for (auto& w : writers) w.join();
    int done = 0;
    for (const std::string& id : ids) {
        ASSERT_FALSE(id.empty());
        const Json job = h.WaitJob(id);
        for (const Json& s : job["scales"]) {
            // A scale that did not end as done is accepted only if its message says that another
            // job works on it.
            if (s["state"] == "done") ++done;
            else EXPECT_NE(s["message"].get<std::string>().find("works on this scale"), std::string::npos) << s.dump();
        }
    }
    // Six jobs on four scales give 24 results. The first job to get a scale finds it free, so at
    // least one result per scale should be done.
    EXPECT_GE(done, 4);
    for (int i = 0; i < 4; ++i) {
        const size_t n = h.Fleet().Scale(i).Records(kPluType).size();
        // Which writer comes last is not fixed. As all files start at key 1, a scale ends with
        // between 40 and 45 records in whatever order they were written.
        EXPECT_TRUE(n >= 40 && n <= 45) << n;
    }
}

}  // namespace
}  // namespace scalelink::test
