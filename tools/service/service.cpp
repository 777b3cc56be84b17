/*
 * Serves an HTTP API over a fleet of label scales and runs the longer work behind it as jobs. Open
 * reads the configuration files, opens the stores and binds the port; Serve then starts the
 * scheduler thread and blocks in the server until Shutdown stops it. An API request passes the
 * token check, then reaches the Handlers method registered for its route, which checks the
 * parameters and either answers at once or starts a sync or collect job and returns its id with
 * 202. Jobs work through their scales with RunJobScales and report progress that clients poll or
 * stream. Reload replaces fleet, name index, tokens and schedules together under fleetMutex_, so
 * readers copy what they need under a shared lock; probes, sync targets and next runs have mutexes
 * of their own.
 */
#include "service/service.h"

#include "base/interrupt.h"
#include "client/report_walk.h"
#include "fleet/collect_scale.h"
#include "fleet/fleet_file.h"
#include "fleet/record_digests.h"
#include "fleet/sync_scale.h"
#include "input/converter_table.h"
#include "input/record_check.h"
#include "input/text_file.h"
#include "scale/master_data.h"
#include "scale/scale_session.h"
#include "service/event_log.h"
#include "service/numbers.h"
#include "service/record_body.h"

#include <httplib.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace scalelink::tool {
namespace {

using Json = nlohmann::json;

// By default dump throws on a string that is not valid UTF-8. With the replace handler such bytes
// become U+FFFD instead, so one odd byte in a record or a database text does not cost the client
// the whole reply.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

void Reply(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(Dump(body), "application/json");
}

// Each refusal has the same body, an object with one "error" string. Fail only fills the response,
// so a caller must return right after it or a later Reply would overwrite status and body.
void Fail(httplib::Response& res, int status, const std::string& error) { Reply(res, status, {{"error", error}}); }

// Scans the converter table for the code. A code with no entry comes out as its digits, so a
// stored sync of such a type still gets a key in last_sync rather than being dropped.
std::string TypeName(int code)
{
    size_t count = 0;
    const ConverterEntry* all = Converters(count);
    for (size_t i = 0; i < count; ++i)
        if (all[i].typeCode == code) return all[i].name;
    return std::to_string(code);
}

// A query's parameters, checked against the names a route takes.
class Query {
public:
    // A constructor cannot return a result, so the first problem found goes to error, which the
    // handler has to test itself. Handlers with a path name or type look that up first, so an
    // unknown scale with a bad parameter answers 404, not 400. The object keeps a reference to req
    // and must not outlive the request.
    Query(const httplib::Request& req, std::initializer_list<const char*> allowed, std::string& error) : req_(req)
    {
        std::set<std::string> names(allowed.begin(), allowed.end());
        for (const auto& [name, value] : req.params) {
            // An unknown name is refused rather than ignored: a misspelt dry_run would otherwise
            // start a real sync. The name is cut to 40 characters before it is echoed in the
            // error.
            if (names.count(name) == 0) {
                error = "unknown parameter \"" + name.substr(0, 40) + "\"";
                return;
            }
            // Text returns the first value only, so a second one would be dropped without notice;
            // for from or to that could select another range than the client meant.
            if (req.get_param_value_count(name) > 1) {
                error = "the parameter " + name + " comes twice";
                return;
            }
            // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter are
            // negative there and would count as below 0x20.
            for (char c : value)
                if (static_cast<unsigned char>(c) < 0x20) {
                    error = "a control character in the parameter " + name;
                    return;
                }
        }
    }
    bool Has(const char* name) const { return req_.has_param(name); }
    std::string Text(const char* name) const { return req_.get_param_value(name); }
    // An absent parameter leaves out as it is and succeeds, so the value the caller initialised it
    // with is the default. Only a value outside the four accepted spellings returns false.
    bool Flag(const char* name, bool& out, std::string& error) const
    {
        if (!Has(name)) return true;
        const std::string v = Text(name);
        if (v == "true" || v == "1") out = true;
        else if (v == "false" || v == "0") out = false;
        else {
            error = std::string(name) + " is true or false";
            return false;
        }
        return true;
    }
    // Works like Flag: when the parameter is absent, out keeps the caller's default, which may lie
    // outside min..max. Sync uses this for max_delete, where -1 means not given and cannot be
    // sent, since the minimum is 0.
    bool Number(const char* name, int64_t min, int64_t max, int64_t& out, std::string& error) const
    {
        if (!Has(name)) return true;
        if (!ParseWhole(Text(name), min, max, out)) {
            error = std::string(name) + " is a whole number from " + std::to_string(min) + " to " +
                    std::to_string(max);
            return false;
        }
        return true;
    }

private:
    const httplib::Request& req_;
};

// Accepts 1 to 64 characters. The cast to unsigned char is required, because isalnum is undefined
// for negative values other than EOF.
bool ValidTag(const std::string& tag)
{
    if (tag.empty() || tag.size() > 64) return false;
    for (char c : tag)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

// Checks the form, four digits, two and two. The fixed width is what Dates relies on: the database
// compares the dates as text, and that order equals the order in time only when each part has its
// leading zeros.
bool ValidDate(const std::string& d)
{
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    return std::regex_match(d, date);
}

// Kept by hand beside Routes(): a route added there does not appear here by itself, and a
// parameter given to a Query must be added here too. OpenApi parses this text, so it has to stay
// valid JSON; a stray comma shows up as an exception when the document is asked for.
const char* const kOpenApi = R"json(
{
  "openapi": "3.0.3",
  "info": {"title": "scalelink serve", "version": "1",
           "description": "The head office's API over a fleet of label scales. Every request needs Authorization: Bearer TOKEN; GET needs the read role, every other method the write role."},
  "components": {
    "securitySchemes": {"bearer": {"type": "http", "scheme": "bearer"}},
    "schemas": {
      "Error": {"type": "object", "properties": {"error": {"type": "string"}}, "required": ["error"]},
      "Scale": {"type": "object", "properties": {
        "name": {"type": "string"}, "address": {"type": "string"}, "tags": {"type": "array", "items": {"type": "string"}},
        "reachable": {"type": "boolean"}, "scale_type": {"type": "integer", "nullable": true},
        "state": {"type": "string", "enum": ["up_to_date", "out_of_date", "unreachable", "failed", "unknown"]},
        "last_error": {"type": "string", "nullable": true}, "checked_at": {"type": "string", "nullable": true},
        "last_sync": {"type": "object", "additionalProperties": {"type": "object", "properties": {
          "at": {"type": "string"}, "result": {"type": "string"}, "records": {"type": "integer"},
          "written": {"type": "integer"}, "deleted": {"type": "integer"}}}}}},
      "JobRef": {"type": "object", "properties": {"job": {"type": "string"}, "id": {"type": "string"}}},
      "Job": {"type": "object", "properties": {
        "id": {"type": "string"}, "kind": {"type": "string"},
        "state": {"type": "string", "enum": ["queued", "running", "done", "failed", "cancelled"]},
        "created_at": {"type": "string"}, "finished_at": {"type": "string", "nullable": true},
        "scales": {"type": "array", "items": {"type": "object", "properties": {
          "name": {"type": "string"}, "state": {"type": "string"}, "done": {"type": "integer"},
          "total": {"type": "integer"}, "message": {"type": "string"}}}},
        "result": {"type": "object"}}},
      "Records": {"type": "object", "properties": {"records": {"type": "array", "items": {"type": "object"}}}},
      "Table": {"type": "object", "properties": {"columns": {"type": "array", "items": {"type": "string"}},
                                                 "rows": {"type": "array", "items": {"type": "array"}}}}
    },
    "parameters": {
      "name": {"name": "name", "in": "path", "required": true, "schema": {"type": "string"}, "description": "a scale's name in the fleet file"},
      "type": {"name": "type", "in": "path", "required": true, "schema": {"type": "string"}, "description": "a master-data type (PLU, ...)"},
      "report": {"name": "report", "in": "path", "required": true, "schema": {"type": "string"}},
      "id": {"name": "id", "in": "path", "required": true, "schema": {"type": "string"}},
      "tag": {"name": "tag", "in": "query", "schema": {"type": "string"}},
      "scales": {"name": "scales", "in": "query", "schema": {"type": "string"}, "description": "names joined by commas"},
      "from": {"name": "from", "in": "query", "schema": {"type": "string"}},
      "to": {"name": "to", "in": "query", "schema": {"type": "string"}}
    },
    "responses": {
      "Unauthorized": {"description": "no token, or an unknown one", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
      "Forbidden": {"description": "the token's role may not do this", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
      "NotFound": {"description": "no such scale, type, report or job", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
      "BadRequest": {"description": "a parameter or the body is malformed", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}},
      "Accepted": {"description": "the job started", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/JobRef"}}}}
    }
  },
  "security": [{"bearer": []}],
  "paths": {
    "/api/v1/openapi.json": {"get": {"summary": "this document", "responses": {"200": {"description": "OpenAPI 3"}}}},
    "/api/v1/scales": {"get": {"summary": "the fleet's status, from probes no older than --status-age",
      "parameters": [{"$ref": "#/components/parameters/tag"}],
      "responses": {"200": {"description": "every scale", "content": {"application/json": {"schema": {"type": "object", "properties": {"scales": {"type": "array", "items": {"$ref": "#/components/schemas/Scale"}}}}}}},
                    "401": {"$ref": "#/components/responses/Unauthorized"}}}},
    "/api/v1/scales/{name}": {"get": {"summary": "one scale's status", "parameters": [{"$ref": "#/components/parameters/name"}],
      "responses": {"200": {"description": "the scale", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Scale"}}}},
                    "404": {"$ref": "#/components/responses/NotFound"}}}},
    "/api/v1/scales/{name}/records/{type}": {
      "get": {"summary": "pull the scale's records of a type, as push takes them",
        "parameters": [{"$ref": "#/components/parameters/name"}, {"$ref": "#/components/parameters/type"}, {"$ref": "#/components/parameters/from"}, {"$ref": "#/components/parameters/to"}],
        "responses": {"200": {"description": "the records", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Records"}}}},
                      "404": {"$ref": "#/components/responses/NotFound"}, "502": {"description": "the scale failed"}}},
      "post": {"summary": "push records to the scale", "parameters": [{"$ref": "#/components/parameters/name"}, {"$ref": "#/components/parameters/type"}],
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Records"}}, "text/csv": {"schema": {"type": "string"}}}},
        "responses": {"200": {"description": "written", "content": {"application/json": {"schema": {"type": "object", "properties": {"written": {"type": "integer"}}}}}},
                      "400": {"$ref": "#/components/responses/BadRequest"}, "403": {"$ref": "#/components/responses/Forbidden"}, "413": {"description": "the body is too large"}, "502": {"description": "the scale failed"}}},
      "delete": {"summary": "delete records from..to (or all=true with force=true)",
        "parameters": [{"$ref": "#/components/parameters/name"}, {"$ref": "#/components/parameters/type"}, {"$ref": "#/components/parameters/from"}, {"$ref": "#/components/parameters/to"},
                       {"name": "all", "in": "query", "schema": {"type": "boolean"}}, {"name": "force", "in": "query", "schema": {"type": "boolean"}}],
        "responses": {"200": {"description": "deleted", "content": {"application/json": {"schema": {"type": "object", "properties": {"deleted": {"type": "integer"}}}}}},
                      "400": {"$ref": "#/components/responses/BadRequest"}, "403": {"$ref": "#/components/responses/Forbidden"}}}},
    "/api/v1/sync/{type}": {"post": {"summary": "sync a type from the posted records (CSV or JSON), as a job",
      "parameters": [{"$ref": "#/components/parameters/type"}, {"$ref": "#/components/parameters/tag"}, {"$ref": "#/components/parameters/scales"},
                     {"name": "dry_run", "in": "query", "schema": {"type": "boolean"}}, {"name": "delete", "in": "query", "schema": {"type": "boolean"}},
                     {"name": "max_delete", "in": "query", "schema": {"type": "integer"}}, {"name": "force", "in": "query", "schema": {"type": "boolean"}},
                     {"name": "verify", "in": "query", "schema": {"type": "boolean"}}],
      "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Records"}}, "text/csv": {"schema": {"type": "string"}}}},
      "responses": {"202": {"$ref": "#/components/responses/Accepted"}, "400": {"$ref": "#/components/responses/BadRequest"}, "403": {"$ref": "#/components/responses/Forbidden"}, "413": {"description": "the body is too large"}}}},
    "/api/v1/collect/{report}": {"post": {"summary": "collect a report into the sales database, as a job",
      "parameters": [{"$ref": "#/components/parameters/report"}, {"$ref": "#/components/parameters/tag"}, {"$ref": "#/components/parameters/scales"}, {"$ref": "#/components/parameters/from"}, {"$ref": "#/components/parameters/to"}],
      "responses": {"202": {"$ref": "#/components/responses/Accepted"}, "400": {"$ref": "#/components/responses/BadRequest"}, "404": {"$ref": "#/components/responses/NotFound"}}}},
    "/api/v1/jobs": {"get": {"summary": "the jobs, running and ended", "responses": {"200": {"description": "the jobs", "content": {"application/json": {"schema": {"type": "object", "properties": {"jobs": {"type": "array", "items": {"$ref": "#/components/schemas/Job"}}}}}}}}}},
    "/api/v1/jobs/{id}": {
      "get": {"summary": "a job's progress per scale and its result", "parameters": [{"$ref": "#/components/parameters/id"}],
        "responses": {"200": {"description": "the job", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Job"}}}}, "404": {"$ref": "#/components/responses/NotFound"}}},
      "delete": {"summary": "cancel the job", "parameters": [{"$ref": "#/components/parameters/id"}],
        "responses": {"200": {"description": "cancelled (the job ends after each scale's exchange in flight)"}, "404": {"$ref": "#/components/responses/NotFound"}}}},
    "/api/v1/jobs/{id}/events": {"get": {"summary": "Server-Sent Events of the job: progress, scale, end", "parameters": [{"$ref": "#/components/parameters/id"}],
      "responses": {"200": {"description": "text/event-stream"}, "404": {"$ref": "#/components/responses/NotFound"}}}},
    "/api/v1/sales/summary": {"get": {"summary": "the analysts' questions: store_day, top_items, department",
      "parameters": [{"name": "kind", "in": "query", "required": true, "schema": {"type": "string", "enum": ["store_day", "top_items", "department"]}},
                     {"$ref": "#/components/parameters/tag"}, {"$ref": "#/components/parameters/from"}, {"$ref": "#/components/parameters/to"}],
      "responses": {"200": {"description": "the table", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Table"}}}}}}},
    "/api/v1/sales/{report}": {"get": {"summary": "a collected report's rows by scale or tag and collection date",
      "parameters": [{"$ref": "#/components/parameters/report"}, {"name": "scale", "in": "query", "schema": {"type": "string"}}, {"$ref": "#/components/parameters/tag"},
                     {"$ref": "#/components/parameters/from"}, {"$ref": "#/components/parameters/to"}, {"name": "limit", "in": "query", "schema": {"type": "integer"}}],
      "responses": {"200": {"description": "the rows", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Table"}}}}, "404": {"$ref": "#/components/responses/NotFound"}}}},
    "/api/v1/schedules": {"get": {"summary": "the schedules with their last and next runs",
      "responses": {"200": {"description": "the schedules"}}}}
  }
}
)json";

// The path template as a pattern for the server: {x} matches one segment.
std::string Pattern(const std::string& path)
{
    // For example /api/v1/scales/{name}/records/{type} becomes
    // /api/v1/scales/([^/]+)/records/([^/]+), and the handler finds the name in req.matches[1] and
    // the type in req.matches[2]. The dot of openapi.json is escaped, as it would otherwise match
    // any character.
    static const std::regex placeholder(R"(\{[a-z_]+\})");
    std::string escaped = std::regex_replace(path, std::regex(R"(\.)"), "\\.");
    return std::regex_replace(escaped, placeholder, "([^/]+)");
}

}  // namespace

const std::vector<RouteInfo>& Service::Routes()
{
    // The order counts, because the server tries patterns in the order they were registered.
    // /api/v1/sales/summary has to stand before /api/v1/sales/{report}, whose pattern also matches
    // "summary" and would answer it as an unknown report.
    static const std::vector<RouteInfo> routes = {
        {"GET", "/api/v1/openapi.json"},
        {"GET", "/api/v1/scales"},
        {"GET", "/api/v1/scales/{name}"},
        {"GET", "/api/v1/scales/{name}/records/{type}"},
        {"POST", "/api/v1/scales/{name}/records/{type}"},
        {"DELETE", "/api/v1/scales/{name}/records/{type}"},
        {"POST", "/api/v1/sync/{type}"},
        {"POST", "/api/v1/collect/{report}"},
        {"GET", "/api/v1/jobs"},
        {"GET", "/api/v1/jobs/{id}"},
        {"DELETE", "/api/v1/jobs/{id}"},
        {"GET", "/api/v1/jobs/{id}/events"},
        {"GET", "/api/v1/sales/summary"},
        {"GET", "/api/v1/sales/{report}"},
        {"GET", "/api/v1/schedules"},
    };
    return routes;
}

Json Service::OpenApi() { return Json::parse(kOpenApi); }

// The request handlers, with the service's state.
class Service::Handlers {
public:
    explicit Handlers(Service& s) : s_(s) {}

    using Fn = void (Handlers::*)(const httplib::Request&, httplib::Response&);

    // Ties each entry of Routes() to its method through the key "METHOD path", spelt exactly as in
    // the list. The lambdas given to the server hold this object's address, so the Handlers must
    // live as long as the server answers requests.
    void Register(httplib::Server& server)
    {
        const std::map<std::string, Fn> byRoute = {
            {"GET /api/v1/openapi.json", &Handlers::OpenApiDoc},
            {"GET /api/v1/scales", &Handlers::ScaleList},
            {"GET /api/v1/scales/{name}", &Handlers::OneScale},
            {"GET /api/v1/scales/{name}/records/{type}", &Handlers::Pull},
            {"POST /api/v1/scales/{name}/records/{type}", &Handlers::Push},
            {"DELETE /api/v1/scales/{name}/records/{type}", &Handlers::Delete},
            {"POST /api/v1/sync/{type}", &Handlers::Sync},
            {"POST /api/v1/collect/{report}", &Handlers::Collect},
            {"GET /api/v1/jobs", &Handlers::JobList},
            {"GET /api/v1/jobs/{id}", &Handlers::OneJob},
            {"DELETE /api/v1/jobs/{id}", &Handlers::CancelJob},
            {"GET /api/v1/jobs/{id}/events", &Handlers::Events},
            {"GET /api/v1/sales/summary", &Handlers::SalesSummary},
            {"GET /api/v1/sales/{report}", &Handlers::Sales},
            {"GET /api/v1/schedules", &Handlers::Schedules},
        };
        for (const RouteInfo& route : Routes()) {
            // at() throws for a route without a handler, so such a gap shows when the service
            // opens and not at the first request. The reverse is silent: a handler whose key is
            // not in Routes() is never registered.
            const Fn fn = byRoute.at(route.method + " " + route.path);
            // The role follows from the method alone. A new route that changes something must
            // therefore not be a GET, or a read token would be enough for it.
            const Role needed = route.method == "GET" ? Role::kRead : Role::kWrite;
            auto handler = [this, fn, needed](const httplib::Request& req, httplib::Response& res) {
                if (!Allowed(req, res, needed)) return;
                (this->*fn)(req, res);
            };
            const std::string pattern = Pattern(route.path);
            if (route.method == "GET") server.Get(pattern, handler);
            else if (route.method == "POST") server.Post(pattern, handler);
            else server.Delete(pattern, handler);
        }
    }

    // Answers 401 or 403 unless the request's token has the role.
    bool Allowed(const httplib::Request& req, httplib::Response& res, Role needed)
    {
        const std::string header = req.get_header_value("Authorization");
        Role role = Role::kNone;
        // A missing header comes back as an empty string and leaves the role at kNone, as does
        // another scheme. For "Bearer abc" the seven characters of the prefix are cut off and
        // "abc" is looked up.
        if (header.rfind("Bearer ", 0) == 0) {
            // Reload moves a new table into tokens_ under the exclusive lock, so the lookup needs
            // the shared one. It is released before the reply and the log entry are written.
            std::shared_lock lock(s_.fleetMutex_);
            role = s_.tokens_.Find(std::string_view(header).substr(7));
        }
        if (role == Role::kNone) {
            res.set_header("WWW-Authenticate", "Bearer");
            Fail(res, 401, "a valid bearer token is needed");
            // The entry holds method and remote address but not the header, which keeps tokens out
            // of the log. The request logger set in Open leaves out 401 and 403 because they are
            // recorded here.
            LogEvent("refused", {{"status", 401}, {"method", req.method}, {"from", req.remote_addr}});
            return false;
        }
        // Reached by a read token on a POST or DELETE. Such a request has already passed the check
        // before routing, which asks for the read role only, so this is where it is stopped.
        if (needed == Role::kWrite && role != Role::kWrite) {
            Fail(res, 403, "this token may only read");
            LogEvent("refused", {{"status", 403}, {"method", req.method}, {"from", req.remote_addr}});
            return false;
        }
        return true;
    }

private:
    void OpenApiDoc(const httplib::Request&, httplib::Response& res) { Reply(res, 200, OpenApi()); }

    // The scales a job targets: tag=, scales=, or the whole fleet.
    bool Targets(const Query& q, httplib::Response& res, std::vector<LineSpec>& out)
    {
        // One copy of the fleet is used for tag= and for the whole fleet, so a Reload in the
        // middle cannot mix two fleets. An error is already answered when this returns false; the
        // caller only returns.
        const std::vector<LineSpec> fleet = s_.Fleet();
        if (q.Has("tag") && q.Has("scales")) {
            Fail(res, 400, "give tag or scales, not both");
            return false;
        }
        if (q.Has("tag")) {
            const std::string tag = q.Text("tag");
            if (!ValidTag(tag)) {
                Fail(res, 400, "a tag is letters, digits, \".\", \"_\" and \"-\"");
                return false;
            }
            for (const LineSpec& l : fleet)
                if (std::find(l.tags.begin(), l.tags.end(), tag) != l.tags.end()) out.push_back(l);
        } else if (q.Has("scales")) {
            std::stringstream names(q.Text("scales"));
            std::string name;
            std::set<std::string> seen;
            // "A,B,A" gives A and B: the second A is found in seen and left out, so a job does not
            // work on one scale twice. One unknown name refuses the whole request before a job
            // exists.
            while (std::getline(names, name, ',')) {
                LineSpec line;
                if (!s_.FindScale(name, line)) {
                    Fail(res, 404, "no such scale in the fleet");
                    return false;
                }
                if (seen.insert(name).second) out.push_back(line);
            }
        } else {
            out = fleet;
        }
        // Covers a tag that no scale has and an empty scales=, for which the loop above never
        // runs. Without it a job with nothing to do would be accepted.
        if (out.empty()) {
            Fail(res, 400, "no scale is selected");
            return false;
        }
        return true;
    }

    // Resolves the first path segment to a copy of the scale's line. On false the 404 is already
    // in the response.
    bool Scale(const httplib::Request& req, httplib::Response& res, LineSpec& line)
    {
        if (!s_.FindScale(req.matches[1], line)) {
            Fail(res, 404, "no such scale in the fleet");
            return false;
        }
        return true;
    }

    // Overlong names are turned away before the lookup, and entries marked memory are answered as
    // if they did not exist. On nullptr the 404 is already written; otherwise the pointer refers
    // to the converter's entry, not to a copy.
    const ConverterEntry* Type(const std::string& name, httplib::Response& res)
    {
        const ConverterEntry* type = name.size() <= 32 ? FindConverter(name) : nullptr;
        if (type == nullptr || type->memory) {
            Fail(res, 404, "no such record type");
            return nullptr;
        }
        return type;
    }

    // The records of a body: JSON or CSV by its Content-Type, each line
    // through the program's checks.
    bool BodyLines(const httplib::Request& req, httplib::Response& res, const ConverterEntry& type,
                   std::vector<std::string>& lines)
    {
        const std::string contentType = req.get_header_value("Content-Type");
        // "text/csv; charset=utf-8" is cut to "text/csv". Without a semicolon find returns npos
        // and substr keeps the whole value; a missing header gives an empty one and ends in the
        // 415 below.
        const std::string media = contentType.substr(0, contentType.find(';'));
        std::string why;
        if (media == "application/json") {
            Json body;
            try {
                body = Json::parse(req.body);
            } catch (const std::exception&) {
                Fail(res, 400, "the body is not JSON");
                return false;
            }
            if (!JsonRecordLines(type, body, lines, why)) {
                Fail(res, 400, why);
                return false;
            }
        } else if (media == "text/csv") {
            if (!CsvRecordLines(type, req.body, lines, why)) {
                Fail(res, 400, why);
                return false;
            }
        } else {
            Fail(res, 415, "the body is application/json or text/csv");
            return false;
        }
        // Both formats have become the same kind of delimited lines by now, so one check serves
        // JSON and CSV. It runs before Push opens the scale and before Sync starts its job, so a
        // bad record refuses the whole body with nothing sent.
        if (!CheckBodyLines(type, lines, why)) {
            Fail(res, 400, why);
            return false;
        }
        return true;
    }

    void ScaleList(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"tag"}, error);
        if (!error.empty()) return Fail(res, 400, error);
        std::vector<LineSpec> lines = s_.Fleet();
        if (q.Has("tag")) {
            const std::string tag = q.Text("tag");
            if (!ValidTag(tag)) return Fail(res, 400, "a tag is letters, digits, \".\", \"_\" and \"-\"");
            std::erase_if(lines, [&](const LineSpec& l) {
                return std::find(l.tags.begin(), l.tags.end(), tag) == l.tags.end();
            });
        }
        // Probes first and reads the stored rows afterwards, so the reply is built on probes that
        // are recent enough. This may contact scales, and the request waits for it. The syncs and
        // scales are read once for the whole list instead of once per scale.
        s_.EnsureProbed(lines);
        std::vector<SyncRow> syncs;
        std::vector<ScaleRow> known;
        if (!s_.state_.Syncs(syncs, error) || !s_.state_.Scales(known, error)) return Fail(res, 500, error);
        Json list = Json::array();
        for (const LineSpec& l : lines) list.push_back(s_.ScaleJson(l, syncs, known));
        Reply(res, 200, {{"scales", list}});
    }

    void OneScale(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {}, error);
        LineSpec line;
        if (!Scale(req, res, line)) return;
        if (!error.empty()) return Fail(res, 400, error);
        s_.EnsureProbed({line});
        std::vector<SyncRow> syncs;
        std::vector<ScaleRow> known;
        if (!s_.state_.Syncs(syncs, error) || !s_.state_.Scales(known, error)) return Fail(res, 500, error);
        Reply(res, 200, s_.ScaleJson(line, syncs, known));
    }

    // Missing ends are filled in: from becomes 0 and to the type's largest key, so from=10 alone
    // means 10 up to the last key. Both ends are inclusive as far as this check goes, and from
    // equal to to is accepted.
    bool Range(const Query& q, const ConverterEntry& type, httplib::Response& res, uint32_t& from, uint32_t& to)
    {
        int64_t f = 0, t = LargestKey(type);
        std::string error;
        if (!q.Number("from", 0, LargestKey(type), f, error) || !q.Number("to", 0, LargestKey(type), t, error)) {
            Fail(res, 400, error);
            return false;
        }
        if (f > t) {
            Fail(res, 400, "from is above to");
            return false;
        }
        // Both values were limited to 0..LargestKey(type) above, so the casts cut nothing off.
        from = static_cast<uint32_t>(f);
        to = static_cast<uint32_t>(t);
        return true;
    }

    // Talks to the scale within the request instead of starting a job. The order of the answers is
    // unknown scale, unknown type, bad parameter, then the scale's own failure as 502.
    void Pull(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"from", "to"}, error);
        LineSpec line;
        if (!Scale(req, res, line)) return;
        const ConverterEntry* type = Type(req.matches[2], res);
        if (type == nullptr) return;
        if (!error.empty()) return Fail(res, 400, error);
        uint32_t from = 0, to = 0;
        if (!Range(q, *type, res, from, to)) return;
        ScaleSession scale(line);
        if (!OpenScale(scale, true, s_.Settings("pull"), error)) return Fail(res, 502, error);
        // The records are gathered whole before anything is sent. A scale that fails halfway
        // therefore gives a plain 502, never a 200 with part of the records.
        Json records = Json::array();
        const int64_t n = PullRecords(
            scale, *type, from, to, kBodyDelimiter,
            [&](std::string_view record) { records.push_back(RecordObject(*type, record, kBodyDelimiter)); },
            nullptr, error);
        if (n < 0) return Fail(res, 502, ProgramWords(error));
        Reply(res, 200, {{"records", records}});
    }

    // Checks everything that needs no scale first: path, parameters and the complete body. Only
    // then are the keys noted in the state store and the session opened.
    void Push(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {}, error);
        LineSpec line;
        if (!Scale(req, res, line)) return;
        const ConverterEntry* type = Type(req.matches[2], res);
        if (type == nullptr) return;
        if (!error.empty()) return Fail(res, 400, error);
        std::vector<std::string> lines;
        if (!BodyLines(req, res, *type, lines)) return;
        std::vector<uint32_t> keys;
        for (const std::string& l : lines) keys.push_back(LineKey(*type, l, kBodyDelimiter));
        // Comes before the scale is opened, and a failure ends the request. No record can reach
        // the scale unless the state store has first taken note of the keys concerned, even if the
        // push breaks off or the process dies during it.
        if (!s_.state_.Doubt(line.Address(), type->typeCode, keys, error)) return Fail(res, 500, error);
        ScaleSession scale(line);
        if (!OpenScale(scale, true, s_.Settings("push"), error)) return Fail(res, 502, error);
        size_t next = 0;
        // Hands out the lines one by one and returns false after the last. The view points into
        // lines, which must stay unchanged until PushRecords returns.
        const RecordSource source = [&](std::string_view& record, std::string&) {
            if (next >= lines.size()) return false;
            record = lines[next++];
            return true;
        };
        PushCount count;
        const bool ok = PushRecords(scale, *type, source, kBodyDelimiter, nullptr, count, error);
        LogEvent("push", {{"scale", line.Label()}, {"type", type->name}, {"written", count.acknowledged},
                          {"ok", ok}});
        // A failed push may have written part of the records, so the 502 carries the count too: if
        // 40 of 100 were acknowledged before the failure, the client reads "written": 40.
        if (!ok)
            return Reply(res, 502, {{"error", ProgramWords(error)}, {"written", count.acknowledged}});
        Reply(res, 200, {{"written", count.acknowledged}});
    }

    // Takes either a range or everything, and asks for both ends of the range explicitly, although
    // Range could fill them in. A forgotten to would otherwise delete up to the last key.
    void Delete(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"from", "to", "all", "force"}, error);
        LineSpec line;
        if (!Scale(req, res, line)) return;
        const ConverterEntry* type = Type(req.matches[2], res);
        if (type == nullptr) return;
        if (!error.empty()) return Fail(res, 400, error);
        bool all = false, force = false;
        if (!q.Flag("all", all, error) || !q.Flag("force", force, error)) return Fail(res, 400, error);
        // all=true alone is refused, and so is all=true&force=true&from=5, where the two wishes
        // contradict each other. With neither all nor both ends the next line refuses.
        if (all && (!force || q.Has("from") || q.Has("to")))
            return Fail(res, 400, "all=true takes force=true and no from or to");
        if (!all && (!q.Has("from") || !q.Has("to"))) return Fail(res, 400, "give from and to, or all=true");
        uint32_t from = 0, to = 0;
        if (!Range(q, *type, res, from, to)) return;
        // With all=true there is no from or to, so Range has left 0..LargestKey and the call
        // covers the whole type. As in Push it must succeed before the scale is opened, so an
        // interrupted delete has been noted beforehand.
        if (!s_.state_.DoubtRange(line.Address(), type->typeCode, from, to, error)) return Fail(res, 500, error);
        ScaleSession scale(line);
        if (!OpenScale(scale, true, s_.Settings("delete"), error)) return Fail(res, 502, error);
        uint64_t deleted = 0;
        bool ok = true;
        if (all) {
            ok = DeleteAllRecords(scale, *type, error);
            // Only after the scale confirmed the full delete is the type's entry for this address
            // forgotten. After a failure it is kept, along with the note made by DoubtRange.
            if (ok && !s_.state_.Forget(line.Address(), type->typeCode, error)) return Fail(res, 500, error);
        } else {
            ok = DeleteRecords(scale, *type, from, to, nullptr, error, &deleted) >= 0;
        }
        LogEvent("delete", {{"scale", line.Label()}, {"type", type->name}, {"ok", ok}});
        if (!ok) return Fail(res, 502, ProgramWords(error));
        Json body = {{"deleted", deleted}};
        // DeleteAllRecords gives no count, so the 0 in deleted would mislead; the reply has the
        // word "all" in its place. Clients must be ready for a number or a string here.
        if (all) body["deleted"] = "all";
        Reply(res, 200, body);
    }

    static Json JobRef(const Job& job) { return {{"job", "/api/v1/jobs/" + job.Id()}, {"id", job.Id()}}; }

    // Checks type, parameters, targets and body in the request itself, so these errors come back
    // at once. What goes wrong on a scale later is found only in the job.
    void Sync(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"tag", "scales", "dry_run", "max_delete", "force", "delete", "verify"}, error);
        const ConverterEntry* type = Type(req.matches[1], res);
        if (type == nullptr) return;
        if (!error.empty()) return Fail(res, 400, error);
        bool dryRun = false, force = false, remove = false, verify = false;
        // The -1 reaches SyncOptions unchanged when max_delete is absent. It differs from
        // max_delete=0, which the client can send.
        int64_t maxDelete = -1;
        if (!q.Flag("dry_run", dryRun, error) || !q.Flag("force", force, error) || !q.Flag("delete", remove, error) ||
            !q.Flag("verify", verify, error) || !q.Number("max_delete", 0, 1LL << 40, maxDelete, error))
            return Fail(res, 400, error);
        std::vector<LineSpec> targets;
        if (!Targets(q, res, targets)) return;
        std::vector<std::string> lines;
        if (!BodyLines(req, res, *type, lines)) return;
        const Json params = {{"type", type->name}, {"records", lines.size()}, {"dry_run", dryRun},
                             {"delete", remove}, {"force", force}, {"max_delete", maxDelete}};
        // The five flags go by position: remove, dryRun, force, verify, wait. All are bool, so a
        // swapped pair still compiles. The literal false is wait, which SyncScale receives in its
        // options.
        auto job = s_.StartSync(*type, lines, targets, params, remove, dryRun, force, verify, false, maxDelete, error);
        if (!job) return Fail(res, 400, error);
        res.set_header("Location", "/api/v1/jobs/" + job->Id());
        Reply(res, 202, JobRef(*job));
    }

    void Collect(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"tag", "scales", "from", "to"}, error);
        client::ReportName report;
        const std::string name = req.matches[1];
        if (name.size() > 64 || !client::FindReport(name, report)) return Fail(res, 404, "no such report");
        if (!error.empty()) return Fail(res, 400, error);
        // A client may ask for number 0, but without from the range starts at 1. The upper end
        // defaults to the last possible report number.
        int64_t from = 1, to = client::kLastReportNumber;
        if (!q.Number("from", 0, client::kLastReportNumber, from, error) ||
            !q.Number("to", 0, client::kLastReportNumber, to, error))
            return Fail(res, 400, error);
        if (from > to) return Fail(res, 400, "from is above to");
        // Uses Has and not the values, since from and to hold defaults by now and would look as if
        // they had been given.
        if (report.run.singleStep && (q.Has("from") || q.Has("to")))
            return Fail(res, 400, "this report comes in one exchange per report index: it takes no from or to");
        std::vector<LineSpec> targets;
        if (!Targets(q, res, targets)) return;
        const Json params = {{"report", report.name}};
        // q.Has("to") becomes everyNumber, so the job can tell a range the client closed itself
        // from the default end. The report goes in as a list of one; the list form lets several
        // reports share one collection.
        auto job = s_.StartCollect({report}, from, to, q.Has("to"), targets, params, false, error);
        if (!job) return Fail(res, 500, error);
        res.set_header("Location", "/api/v1/jobs/" + job->Id());
        Reply(res, 202, JobRef(*job));
    }

    void JobList(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {}, error);
        if (!error.empty()) return Fail(res, 400, error);
        Json list = Json::array();
        for (const auto& job : s_.jobs_.List()) list.push_back(job->Json());
        Reply(res, 200, {{"jobs", list}});
    }

    // Ids longer than 20 characters are not looked up. When the result is null the 404 is already
    // written, so callers need no else branch.
    std::shared_ptr<Job> FindJob(const httplib::Request& req, httplib::Response& res)
    {
        const std::string id = req.matches[1];
        auto job = id.size() <= 20 ? s_.jobs_.Find(id) : nullptr;
        if (!job) Fail(res, 404, "no such job");
        return job;
    }

    void OneJob(const httplib::Request& req, httplib::Response& res)
    {
        if (auto job = FindJob(req, res)) Reply(res, 200, job->Json());
    }

    // Cancel only asks the job to stop. The state in the reply is read right after it and may
    // still be "running"; the client follows the job to see it end.
    void CancelJob(const httplib::Request& req, httplib::Response& res)
    {
        if (auto job = FindJob(req, res)) {
            job->Cancel();
            LogEvent("cancel", {{"job", job->Id()}});
            Reply(res, 200, {{"id", job->Id()}, {"state", job->State()}});
        }
    }

    // Streams the job's changes: a progress event per scale whose count
    // moved, a scale event per scale whose state changed, and at the end the
    // job itself.
    void Events(const httplib::Request& req, httplib::Response& res)
    {
        auto job = FindJob(req, res);
        if (!job) return;
        struct Cursor {
            std::vector<JobScale> sent;
            uint64_t version = 0;
            bool ended = false;
        };
        // The provider is called again and again after this method has returned, so what it needs
        // between calls lives in a shared Cursor, and the job is held by a shared pointer. The
        // copies in sent start with default values; the first call sends whatever differs from
        // those, which gives a late subscriber the current state.
        auto cursor = std::make_shared<Cursor>();
        cursor->sent.resize(job->Lines().size());
        Service* service = &s_;
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider("text/event-stream", [job, cursor, service](size_t, httplib::DataSink& sink) {
            if (cursor->ended) {
                sink.done();
                return true;
            }
            // The wait is given a limit of 250 ms so that the loop gets back to look at stopping_
            // even when the job does not change. The returned version is kept for the next call,
            // so changes made in between are not waited for again.
            cursor->version = job->WaitChange(cursor->version, std::chrono::milliseconds(250));
            // Read before the scales are copied. If the job ends between the two, this pass sends
            // the newest scale states and the next one sends the end event, so nothing is lost.
            const bool ended = job->Ended() || service->stopping_;
            std::string out;
            const std::vector<JobScale> now = job->Scales();
            for (size_t i = 0; i < now.size(); ++i) {
                JobScale& was = cursor->sent[i];
                if (now[i].done != was.done || now[i].total != was.total)
                    out += "event: progress\ndata: " +
                           Dump({{"scale", now[i].name}, {"done", now[i].done}, {"total", now[i].total}}) + "\n\n";
                if (now[i].state != was.state)
                    out += "event: scale\ndata: " +
                           Dump({{"name", now[i].name}, {"state", now[i].state}, {"message", now[i].message}}) +
                           "\n\n";
                was = now[i];
            }
            // The end event goes out with this write, and the stream is closed on the following
            // call, where ended is found set. During a shutdown the event is sent although the job
            // may not have ended yet.
            if (ended) {
                out += "event: end\ndata: " + Dump(job->Json()) + "\n\n";
                cursor->ended = true;
            }
            // A line that starts with a colon is a comment in Server-Sent Events and is ignored by
            // clients. Writing it keeps the connection in use and makes a client that has gone
            // away show up as a failed write.
            if (out.empty()) out = ": waiting\n\n";
            return sink.write(out.data(), out.size());
        });
    }

    // A read-only connection to the sales database, for one request.
    struct SalesReader {
        sqlite3* db = nullptr;
        // sqlite3_open_v2 usually hands out a handle even when it fails, and that one has to be
        // closed too. The test is therefore on the pointer and not on the result of the open.
        ~SalesReader()
        {
            if (db != nullptr) sqlite3_close(db);
        }
    };

    // Runs one SELECT and writes the reply itself, on success and on failure. Values from the
    // client belong in binds, where element 0 is ?1; the sql text is built by the callers from
    // fixed pieces.
    bool RunQuery(const std::string& sql, const std::vector<std::string>& binds, httplib::Response& res)
    {
        SalesReader r;
        if (sqlite3_open_v2(s_.config_.dbPath.c_str(), &r.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            Fail(res, 500, "the sales database cannot be read");
            return false;
        }
        // Jobs may be writing to the same database, so a read waits up to 5 seconds for a lock
        // before it fails.
        sqlite3_busy_timeout(r.db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(r.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            // A report never collected has no table.
            Reply(res, 200, {{"columns", Json::array()}, {"rows", Json::array()}});
            return true;
        }
        // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the text.
        for (size_t i = 0; i < binds.size(); ++i)
            sqlite3_bind_text(st, static_cast<int>(i + 1), binds[i].c_str(), -1, SQLITE_TRANSIENT);
        Json columns = Json::array(), rows = Json::array();
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) columns.push_back(sqlite3_column_name(st, c));
        int rc = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Json row = Json::array();
            for (int c = 0; c < n; ++c) {
                // Keeps the column's type, so numbers arrive as JSON numbers and a NULL as null.
                // The NULL case is needed: sqlite3_column_text returns a null pointer for it,
                // which must not reach the string conversion.
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: row.push_back(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: row.push_back(nullptr); break;
                default: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        // Must come before the reader goes out of scope: sqlite3_close refuses to close a
        // connection that still has an open statement.
        sqlite3_finalize(st);
        // The loop also ends on an error, such as a lock that outlasted the wait. The rows read up
        // to then are thrown away, so a client does not take a cut-off table for a complete one.
        if (rc != SQLITE_DONE) {
            Fail(res, 500, "the sales database: " + std::string(sqlite3_errmsg(r.db)));
            return false;
        }
        Reply(res, 200, {{"columns", columns}, {"rows", rows}});
        return true;
    }

    // from=/to= as dates of collected_at.
    bool Dates(const Query& q, httplib::Response& res, std::string& where, std::vector<std::string>& binds,
               const std::string& column)
    {
        // Appends conditions to where and their values to binds, keeping the two in step. With a
        // tag already bound, from=2024-05-01 adds " AND substr(collected_at, 1, 10) >= ?2". The
        // first letter of the name picks the comparison.
        for (const char* p : {"from", "to"}) {
            if (!q.Has(p)) continue;
            const std::string d = q.Text(p);
            if (!ValidDate(d)) {
                Fail(res, 400, std::string(p) + " is a date YYYY-MM-DD");
                return false;
            }
            // The push has to come first, since the size of binds after it is the parameter's
            // number. Cutting the column to ten characters drops the time of day, so to=2024-05-31
            // includes what was collected during that day.
            binds.push_back(d);
            where += std::string(" AND substr(") + column + ", 1, 10) " + (p[0] == 'f' ? ">=" : "<=") + " ?" +
                     std::to_string(binds.size());
        }
        return true;
    }

    void Sales(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"scale", "tag", "from", "to", "limit"}, error);
        client::ReportName report;
        const std::string name = req.matches[1];
        if (name.size() > 64 || !client::FindReport(name, report)) return Fail(res, 404, "no such report");
        if (!error.empty()) return Fail(res, 400, error);
        int64_t limit = 1000;
        if (!q.Number("limit", 1, 100000, limit, error)) return Fail(res, 400, error);
        // Starting from the constant 1, which is true for each row, lets each filter begin with
        // AND, whichever of them are present. Without filters the query reads WHERE 1.
        std::string where = "1";
        std::vector<std::string> binds;
        if (q.Has("scale")) {
            LineSpec line;
            // The name is resolved through the current fleet, so rows of a scale that has since
            // left the fleet file cannot be asked for by scale=. The tag filter goes by the
            // scale_tags table instead.
            if (!s_.FindScale(q.Text("scale"), line)) return Fail(res, 404, "no such scale in the fleet");
            binds.push_back(line.Label());
            where += " AND scale = ?" + std::to_string(binds.size());
        }
        if (q.Has("tag")) {
            if (!ValidTag(q.Text("tag"))) return Fail(res, 400, "a tag is letters, digits, \".\", \"_\" and \"-\"");
            binds.push_back(q.Text("tag"));
            where += " AND scale IN (SELECT scale FROM scale_tags WHERE tag = ?" + std::to_string(binds.size()) + ")";
        }
        if (!Dates(q, res, where, binds, "collected_at")) return;
        // A table name cannot be a bound parameter, so it is built from the name in FindReport's
        // entry and not from the text of the request. The limit is the whole number checked above,
        // 1000 unless given. The ORDER BY makes a limited result repeatable.
        RunQuery("SELECT * FROM " + ReportTable(std::string(report.name)) + " WHERE " + where +
                     " ORDER BY collection, scale, report_index, record, part LIMIT " + std::to_string(limit),
                 binds, res);
    }

    // Each kind is a fixed query with the shared filters inserted. The alias r in the filters must
    // match the alias in each FROM, or the tag and date conditions would name no column.
    void SalesSummary(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {"kind", "tag", "from", "to"}, error);
        if (!error.empty()) return Fail(res, 400, error);
        const std::string kind = q.Text("kind");
        std::string where = "1";
        std::vector<std::string> binds;
        if (q.Has("tag")) {
            if (!ValidTag(q.Text("tag"))) return Fail(res, 400, "a tag is letters, digits, \".\", \"_\" and \"-\"");
            binds.push_back(q.Text("tag"));
            where += " AND r.scale IN (SELECT scale FROM scale_tags WHERE tag = ?" + std::to_string(binds.size()) + ")";
        }
        if (!Dates(q, res, where, binds, "r.collected_at")) return;
        std::string sql;
        // The join counts a scale once under each of its tags that begins with "store", and leaves
        // out scales that have none. A missing kind is an empty text here and falls through to the
        // 400 at the end.
        if (kind == "store_day")
            sql = "SELECT t.tag AS store, r.date, round(sum(r.amount), 2) AS total, count(*) AS records "
                  "FROM plu_total_report AS r JOIN scale_tags AS t ON t.scale = r.scale WHERE t.tag LIKE 'store%' AND " +
                  where + " GROUP BY t.tag, r.date ORDER BY t.tag, r.date";
        else if (kind == "top_items")
            sql = "SELECT item_name, round(sum(item_amount), 2) AS sold, count(*) AS records FROM plu_total_report AS r "
                  "WHERE " + where + " GROUP BY item_name ORDER BY sold DESC, item_name LIMIT 10";
        else if (kind == "department")
            sql = "SELECT name AS department, round(sum(item_amount), 2) AS sold, count(DISTINCT scale) AS scales "
                  "FROM department_report AS r WHERE " + where + " GROUP BY name ORDER BY sold DESC, name";
        else
            return Fail(res, 400, "kind is store_day, top_items or department");
        RunQuery(sql, binds, res);
    }

    void Schedules(const httplib::Request& req, httplib::Response& res)
    {
        std::string error;
        const Query q(req, {}, error);
        if (!error.empty()) return Fail(res, 400, error);
        std::vector<ScheduleEntry> entries;
        {
            // The schedules are copied in a scope of their own, which releases fleetMutex_ before
            // nextMutex_ is taken. The two locks are thus not held together here, and no lock
            // order has to be kept between them.
            std::shared_lock lock(s_.fleetMutex_);
            entries = s_.schedules_;
        }
        Json list = Json::array();
        std::lock_guard<std::mutex> lock(s_.nextMutex_);
        for (const ScheduleEntry& e : entries) {
            // Reload can bring in a schedule for which no next run has been worked out yet;
            // next_run is then null.
            const auto next = s_.nextRuns_.find(e.name);
            list.push_back({{"name", e.name},
                            {"what", e.what},
                            {"when", e.when},
                            {"target", e.target},
                            {"last_run", s_.book_.Last(e.name)},
                            {"next_run", next == s_.nextRuns_.end() ? Json() : Json(IsoTime(next->second))}});
        }
        Reply(res, 200, {{"schedules", list}});
    }

    Service& s_;
};

Service::Service(ServiceConfig config) : config_(std::move(config)) {}

// The scheduler is joined first, so that it cannot start another job once the cancel has gone out.
// The jobs use this object's members through the captured this, so the destructor must wait for
// them before the members go. After Shutdown the thread is no longer joinable and the rest finds
// little to do.
Service::~Service()
{
    stopping_ = true;
    wake_.notify_all();
    if (scheduler_.joinable()) scheduler_.join();
    jobs_.CancelAll();
    jobs_.WaitAll();
}

// Gives the API's work on scales the same parallelism and retries from the configuration; only the
// subcommand name differs from call to call.
FleetSettings Service::Settings(const char* subcommand) const
{
    FleetSettings f;
    f.jobs = config_.jobs;
    f.retries = config_.retries;
    f.subcommand = subcommand;
    return f;
}

// Returns a copy, since a reference would be left without the lock and could change under the
// caller when Reload moves in a new fleet.
std::vector<LineSpec> Service::Fleet() const
{
    std::shared_lock lock(fleetMutex_);
    return fleet_;
}

// Copies the line out under the lock for the same reason as Fleet. A request that already holds
// its copy finishes with the old address even if the fleet is reloaded meanwhile.
bool Service::FindScale(const std::string& name, LineSpec& out) const
{
    if (!IsScaleName(name)) return false;
    std::shared_lock lock(fleetMutex_);
    const auto it = byName_.find(name);
    if (it == byName_.end()) return false;
    out = fleet_[it->second];
    return true;
}

// Reads all the files into locals first and swaps them in only when each was read. One bad file
// leaves the running service with its old fleet, tokens and schedules together, and error says
// why. Without a schedule path the schedules become empty.
bool Service::Reload(std::string& error)
{
    std::vector<LineSpec> fleet;
    TokenTable tokens;
    std::vector<ScheduleEntry> schedules;
    if (!ReadFleetFile(config_.fleetPath, {}, fleet, error) || !tokens.Read(config_.tokensPath, error) ||
        (!config_.schedulePath.empty() && !ReadScheduleFile(config_.schedulePath, schedules, error)))
        return false;
    // The map holds positions in the new vector, so it is valid for that vector alone. It must be
    // replaced under the same lock as fleet_, or FindScale could return another scale's line.
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < fleet.size(); ++i) byName[fleet[i].Label()] = i;
    {
        std::unique_lock lock(fleetMutex_);
        fleet_ = std::move(fleet);
        byName_ = std::move(byName);
        tokens_ = std::move(tokens);
        schedules_ = std::move(schedules);
    }
    // Wakes whoever waits on wake_, so that new schedules are noticed without sitting out a wait
    // based on the old ones. It is done after the lock is released, so the woken thread can take
    // it at once.
    wake_.notify_all();
    return true;
}

// Must succeed before Serve is called. The steps run from cheap to binding: files, work folder,
// stores, server, routes, and the port last, so a service that cannot work never starts to listen.
bool Service::Open(std::string& error)
{
    if (!Reload(error)) return false;
    if (config_.workDir.empty()) {
        error = "no work folder";
        return false;
    }
    // The folder is made for this user only, as it holds the posted records for a short time. One
    // that exists already is fine; missing parent folders are not created.
    if (mkdir(config_.workDir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the work folder \"" + config_.workDir + "\"";
        return false;
    }
    if (!state_.Open(config_.statePath, error) || !sales_.Open(config_.dbPath, error) ||
        !book_.Open(config_.workDir + "/schedule-runs.json", error))
        return false;
    // One of the two paths is enough to choose TLS. A configuration with only a certificate or
    // only a key then fails in is_valid, where a test for both would quietly serve unencrypted.
    if (!config_.tlsCert.empty() || !config_.tlsKey.empty()) {
        auto ssl = std::make_unique<httplib::SSLServer>(config_.tlsCert.c_str(), config_.tlsKey.c_str());
        if (!ssl->is_valid()) {
            error = "the TLS certificate or key cannot be read";
            return false;
        }
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    handlers_ = std::make_unique<Handlers>(*this);
    httplib::Server& server = *server_;
    // A larger body is turned down by the server with 413 before a handler parses it; the error
    // handler below gives that reply its JSON body.
    server.set_payload_max_length(config_.maxBody);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    // A connection occupies one of the 16 threads while it is served. That includes an event
    // stream, which lasts as long as its job, and a pull or push that waits for its scale.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    handlers_->Register(server);
    // Runs before the routes are matched. Handled ends the request with the 401 already written;
    // Unhandled lets routing go on, where the route's own wrapper checks the role again. Paths
    // outside /api/ pass here without a token.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // An API path the routes do not know still needs a token.
        if (req.path.rfind("/api/", 0) == 0 && !handlers_->Allowed(req, res, Role::kRead))
            return httplib::Server::HandlerResponse::Handled;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    if (!config_.dashboardDir.empty()) {
        // Looked at once, at the start: a dashboard folder made later is not served until the
        // service is opened again. A missing folder is no error, the API works without it.
        struct stat st {};
        if (stat(config_.dashboardDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            server.set_mount_point("/static", config_.dashboardDir + "/static");
            const std::string index = config_.dashboardDir + "/index.html";
            // The page is read from disk at each request, so a changed index.html shows without a
            // restart. When the file cannot be opened the stream is in a failed state and the
            // client gets 404.
            server.Get("/", [index](const httplib::Request&, httplib::Response& res) {
                std::ifstream in(index, std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                if (!in) return Fail(res, 404, "no dashboard");
                res.set_content(text.str(), "text/html; charset=utf-8");
            });
        }
    }
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) -> httplib::Server::HandlerResponse {
        // The server calls this for each error status, also for those a handler set through Fail.
        // A body that is there already is left alone; otherwise "no such scale in the fleet" would
        // turn into "no such endpoint".
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* what = res.status == 404   ? "no such endpoint"
                           : res.status == 413 ? "the body is too large"
                           : res.status == 400 ? "bad request"
                                               : "refused";
        Fail(res, res.status, what);
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Catches what a handler throws, so that the client gets JSON like for other errors. The
    // exception's text is not passed on.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Fail(res, 500, "internal error");
    });
    // Logs API requests only. The path is cut to 200 characters and comes without the query, so
    // one long request cannot fill the log.
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        if (req.path.rfind("/api/", 0) == 0 && res.status != 401 && res.status != 403)
            LogEvent("request", {{"method", req.method}, {"path", req.path.substr(0, 200)}, {"status", res.status}});
    });
    // Port 0 lets the system choose a free port, and port_ keeps the one it chose, which Serve
    // then logs. Both ways of failing end as a port of 0 or less, which the next test catches.
    port_ = config_.port == 0 ? server.bind_to_any_port(config_.host.c_str())
                              : (server.bind_to_port(config_.host.c_str(), config_.port) ? config_.port : -1);
    if (port_ <= 0) {
        error = "cannot listen on " + config_.host + ":" + std::to_string(config_.port);
        return false;
    }
    return true;
}

// Blocks until the server is stopped, so Shutdown has to be called from another thread. The
// scheduler starts here and not in Open, so no scheduled run begins for a service that is opened
// but not served.
void Service::Serve()
{
    scheduler_ = std::thread([this] { ScheduleLoop(); });
    LogEvent("listening", {{"address", config_.host + ":" + std::to_string(port_)},
                           {"tls", !config_.tlsCert.empty()},
                           {"scales", Fleet().size()}});
    server_->listen_after_bind();
}

// Ends the jobs before the server. Clients can still ask for job states while the jobs wind down,
// and open event streams see stopping_ and send their end event before the connections close.
void Service::Shutdown()
{
    stopping_ = true;
    wake_.notify_all();
    // Taken before the cancel: afterwards these jobs no longer count as running, and their
    // accounts could not be picked out for the log. The shared pointers keep them alive until
    // then.
    const auto running = jobs_.Running();
    jobs_.CancelAll();
    jobs_.WaitAll();
    for (const auto& job : running) {
        for (const std::string& line : job->Account())
            LogEvent("account", {{"job", job->Id()}, {"kind", job->Kind()}, {"line", line}});
        LogEvent("job-end", {{"job", job->Id()}, {"state", job->State()}});
    }
    if (scheduler_.joinable()) scheduler_.join();
    if (server_) server_->stop();
}

// Refreshes the probes of the given scales that are missing or older than statusAge, several at a
// time, and returns when all are done. Failed probes are stored as well, so a scale that is
// switched off is not tried again at each request.
void Service::EnsureProbed(const std::vector<LineSpec>& lines)
{
    // Held for the whole round, so requests for status take turns. The second of two simultaneous
    // ones waits, takes its own time only then, finds the fresh probes and contacts no scale
    // twice. probesMutex_ is held only briefly, so the results stay readable meanwhile.
    std::lock_guard<std::mutex> round(probeMutex_);
    const auto now = std::chrono::steady_clock::now();
    const auto age = std::chrono::seconds(config_.statusAge);
    std::vector<const LineSpec*> stale;
    {
        std::lock_guard<std::mutex> lock(probesMutex_);
        for (const LineSpec& l : lines) {
            // The address is part of the key. When a reload gives a scale a new address, its old
            // probe no longer matches and it is probed afresh. ScaleJson must build the key the
            // same way.
            const auto it = probes_.find(l.Label() + "@" + l.Address());
            // The pointers refer to elements of lines, the caller's vector; they stay valid
            // because the threads are joined before this returns.
            if (it == probes_.end() || now - it->second.at > age) stale.push_back(&l);
        }
    }
    std::atomic<size_t> next{0};
    auto worker = [&] {
        interrupt::ThreadStop stop(stopping_);
        // next++ gives each index to exactly one worker, so no scale is taken twice and none is
        // left out. A fast worker simply takes more of them.
        for (size_t i; (i = next++) < stale.size();) {
            const LineSpec& l = *stale[i];
            ScaleSession scale(l);
            Probe p;
            p.reachable = OpenScale(scale, true, Settings("status"), p.error);
            p.scaleType = p.reachable ? scale.ScaleType() : -1;
            p.at = std::chrono::steady_clock::now();
            p.checkedAt = UtcNow();
            // Taken only after the exchange with the scale, so a slow scale does not hold up the
            // other workers.
            std::lock_guard<std::mutex> lock(probesMutex_);
            probes_[l.Label() + "@" + l.Address()] = p;
        }
    };
    std::vector<std::thread> threads;
    // The calling thread is one of the workers. With 5 stale scales and jobs at 3, n is 3: two
    // threads are started and the third share is done here. With nothing stale n is 0 and no
    // worker runs; a jobs setting of 0 counts as 1.
    const size_t n = std::min(stale.size(), std::max<size_t>(config_.jobs, 1));
    for (size_t t = 1; t < n; ++t) threads.emplace_back(worker);
    if (n > 0) worker();
    for (std::thread& t : threads) t.join();
}

// Builds one scale's status from three sources: the latest probe, the stored sync and error rows,
// and the times at which syncs were asked for. It contacts nothing itself, so EnsureProbed should
// have run for the line before.
Json Service::ScaleJson(const LineSpec& line, const std::vector<SyncRow>& syncs, const std::vector<ScaleRow>& known)
{
    Probe p;
    bool probed = false;
    {
        std::lock_guard<std::mutex> lock(probesMutex_);
        const auto it = probes_.find(line.Label() + "@" + line.Address());
        if (it != probes_.end()) {
            p = it->second;
            probed = true;
        }
    }
    // The stored rows are keyed by StateName, not by the label used for probes and shown to the
    // client; comparing with the label could miss them.
    const std::string who = StateName(line.name, line.Address());
    Json lastSync = Json::object();
    std::string latestSync;
    std::map<int, std::string> syncedAt;
    for (const SyncRow& s : syncs)
        if (s.scale == who) {
            lastSync[TypeName(s.type)] = {{"at", s.time},       {"result", "ok"},        {"records", s.records},
                                          {"written", s.written}, {"deleted", s.deleted}};
            syncedAt[s.type] = s.time;
            // Times are compared as text here and below, which works because they share one format
            // with the largest unit first. The empty string sorts before each of them and so
            // stands for never.
            latestSync = std::max(latestSync, s.time);
        }
    std::string lastError, lastErrorTime;
    for (const ScaleRow& k : known)
        if (k.scale == who) {
            lastError = k.lastError;
            lastErrorTime = k.lastErrorTime;
        }
    std::string state = "unknown";
    // The first case that fits wins. A probe that failed outranks stored errors; a stored error
    // counts only while it is newer than the latest sync of any type, so a later success clears
    // "failed".
    if (probed && !p.reachable) {
        state = "unreachable";
    } else if (!lastError.empty() && lastErrorTime > latestSync) {
        state = "failed";
    } else {
        bool behind = false, any = !syncedAt.empty();
        std::lock_guard<std::mutex> lock(targetsMutex_);
        // Each type posted for a sync sets a time the scale has to reach. If the PLU sync was
        // asked for at 12:00:00 and the scale's last one is from 11:59:58, or there is none, it is
        // out of date. With no sync asked for and none stored, any stays false and the state
        // remains "unknown".
        for (const auto& [type, askedAt] : syncTargets_) {
            any = true;
            const auto it = syncedAt.find(type);
            if (it == syncedAt.end() || it->second < askedAt) behind = true;
        }
        if (any) state = behind ? "out_of_date" : "up_to_date";
    }
    Json j = {{"name", line.Label()},
              {"address", line.Address()},
              {"tags", line.tags},
              {"reachable", probed && p.reachable},
              {"scale_type", probed && p.reachable ? Json(p.scaleType) : Json()},
              {"state", state},
              {"last_error", Json()},
              {"checked_at", probed ? Json(p.checkedAt) : Json()},
              {"last_sync", lastSync}};
    // The failed probe's message takes precedence. A stored error is shown even when a later sync
    // has succeeded, so last_error can be set while the state is "up_to_date".
    if (probed && !p.reachable) j["last_error"] = p.error;
    else if (!lastError.empty()) j["last_error"] = lastError;
    if (!lastErrorTime.empty()) j["last_error_at"] = lastErrorTime;
    return j;
}

std::shared_ptr<Job> Service::StartSync(const ConverterEntry& type, const std::vector<std::string>& lines,
                                        const std::vector<LineSpec>& targets, const Json& params, bool remove,
                                        bool dryRun, bool force, bool verify, bool wait, int64_t maxDelete,
                                        std::string& error)
{
    // The records go to a file of the job's own, read as the program reads
    // its FILE; it is removed once open.
    const std::string path =
        config_.workDir + "/sync-" + std::to_string(getpid()) + "-" + std::to_string(++fileNumber_) + ".txt";
    {
        // The process id and counter make the name unique, and O_EXCL makes the open fail rather
        // than reuse a file left by an earlier process with the same id. Mode 0600 keeps the
        // records to this user.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "cannot write the job's records";
            return nullptr;
        }
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        bool ok = true;
        // write may take less than it was given: if 4096 of 10000 bytes went out, the next turn
        // goes on at byte 4096. A result of 0 or below ends the loop as a failure, and the partial
        // file is removed.
        for (size_t at = 0; at < text.size() && ok;) {
            const ssize_t n = write(fd, text.data() + at, text.size() - at);
            ok = n > 0;
            if (ok) at += static_cast<size_t>(n);
        }
        close(fd);
        if (!ok) {
            unlink(path.c_str());
            error = "cannot write the job's records";
            return nullptr;
        }
    }
    auto file = std::make_shared<TextFile>();
    auto records = std::make_shared<FileRecords>();
    // Read in the caller's thread and not in the job, so a record that cannot be read is reported
    // in the reply to the request.
    const bool read = file->Open(path, error) && ReadFileRecords(*file, type, kBodyDelimiter, false, *records, error);
    unlink(path.c_str());
    if (!read) {
        // The file's name means nothing to the client: the record's number does.
        const std::string prefix = path + ":";
        // An error that begins with PATH:7 reaches the client as "record 7", followed by the rest
        // of the message.
        if (error.rfind(prefix, 0) == 0) error = "record " + error.substr(prefix.size());
        return nullptr;
    }
    // Noted before the job starts, so the scales count as out of date from this moment until their
    // own sync is stored with a time at least as late. A dry run changes nothing on the scales and
    // must not set it.
    if (!dryRun) {
        std::lock_guard<std::mutex> lock(targetsMutex_);
        syncTargets_[type.typeCode] = UtcNow();
    }
    // The job's lambda captures by copy, and capturing the reference would copy the whole entry.
    // The pointer keeps the original, which has to outlive the job.
    const ConverterEntry* t = &type;
    auto job = jobs_.Start("sync", targets, params, [=, this](Job& job) {
        // The options hold bare pointers; the lambda's shared pointers keep file and records alive
        // while the job runs. The flags stand here as remove, verify, force, dryRun, wait, another
        // order than in the parameter list, so take care when adding one: a swap of dryRun and
        // verify would compile and write to the scales.
        SyncOptions o{t, file.get(), records.get(), kBodyDelimiter, remove, verify, force, dryRun, wait, maxDelete,
                      &state_};
        // One text per target, sized in advance. Each scale's work writes only its own plans[i],
        // so the parallel workers need no lock and the vector must not grow meanwhile.
        std::vector<std::string> plans(targets.size());
        LogEvent("job-start", {{"job", job.Id()}, {"kind", "sync"}, {"type", t->name}, {"scales", targets.size()}});
        RunJobScales(job, config_.jobs, [&](const LineSpec& line, size_t i) {
            return SyncScale(line, o, Settings("sync"), plans[i],
                             [&](uint64_t done, uint64_t total) { job.Progress(i, done, total); });
        });
        Json result = Json::object();
        if (dryRun) {
            // The plans are joined in the order of the targets, not in the order the scales
            // finished, so a repeated dry run lists them alike. Each line becomes one array
            // element.
            Json plan = Json::array();
            for (const std::string& p : plans) {
                std::istringstream in(p);
                for (std::string l; std::getline(in, l);) plan.push_back(l);
            }
            result["plan"] = plan;
        }
        job.End(result);
        LogEvent("job-end", {{"job", job.Id()}, {"kind", "sync"}, {"state", job.State()}});
    });
    return job;
}

// Opens a collection in the sales database and starts a job that gathers the reports from each
// target into it. The two steps are in this order so that a database error is returned at once
// through error and no job is left behind.
std::shared_ptr<Job> Service::StartCollect(const std::vector<client::ReportName>& reports, int64_t from, int64_t to,
                                           bool everyNumber, const std::vector<LineSpec>& targets,
                                           const Json& params, bool wait, std::string& error)
{
    std::string names;
    for (const client::ReportName& r : reports) names += (names.empty() ? "" : ", ") + std::string(r.name);
    int64_t collection = 0;
    if (!sales_.BeginCollection(names, collection, error)) return nullptr;
    return jobs_.Start("collect", targets, params, [=, this](Job& job) {
        // The lambda has its own copies of reports and targets, so the caller's vectors may be
        // gone when the job runs. All scales write under the same collection number.
        const CollectOptions o{reports, from, to, 0, everyNumber, &sales_, collection};
        LogEvent("job-start", {{"job", job.Id()}, {"kind", "collect"}, {"reports", names}, {"scales", targets.size()}});
        RunJobScales(job, config_.jobs, [&](const LineSpec& line, size_t i) -> Outcome {
            // One writer at a time on a scale: the lease sync takes.
            ScaleLease lease(state_, StateName(line.name, line.Address()));
            std::string why;
            // If the lease cannot be had, only this scale fails, with the reason as its message;
            // the others go on. The lease is a local, so it covers the whole collection from the
            // scale.
            if (!lease.Take(wait, why)) return {false, why};
            return CollectScale(line, o, Settings("collect"), [&](uint64_t n) { job.Progress(i, n, 0); });
        });
        std::string why;
        Json result = {{"collection", collection}};
        // A cancelled job skips the finish, so a collection that was cut short is not recorded as
        // finished. If the finish fails, the job still ends and its result carries the error
        // beside the collection number.
        if (!job.Cancelled() && !sales_.FinishCollection(collection, why)) result["error"] = why;
        job.End(result);
        LogEvent("job-end", {{"job", job.Id()}, {"kind", "collect"}, {"state", job.State()}});
    });
}

}  // namespace scalelink::tool
