// scalelink serve: one process that holds a fleet (the fleet file), a state
// store and a sales database, and serves the HTTP API of docs/service.md
// under /api/v1/: status, pulls and pushes, deletes, sync and collect as
// jobs, the sales, the schedules. Every API request carries a bearer token
// of the tokens file; GET needs the read role, everything else write.
#pragma once

#include "base/line_list.h"
#include "client/report_walk.h"
#include "input/converter_table.h"
#include "service/jobs.h"
#include "service/schedule.h"
#include "service/tokens.h"
#include "state/report_db.h"
#include "state/state_store.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace scalelink::tool {

struct ServiceConfig {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port (Service::Port)
    std::string fleetPath, tokensPath, statePath, dbPath, schedulePath;
    std::string workDir;       // job files and the schedules' results
    std::string dashboardDir;  // index.html and static/, when present
    std::string tlsCert, tlsKey;
    int statusAge = 60;              // seconds a probe of GET /scales stays fresh
    size_t jobs = 32;                // scales worked on at once per job
    int retries = 0;                 // further connection attempts
    size_t maxBody = 16u << 20;      // bytes of a request body
};

// One endpoint: its method and path as the OpenAPI document writes it
// ("/api/v1/scales/{name}").
struct RouteInfo {
    std::string method, path;
};

class Service {
public:
    explicit Service(ServiceConfig config);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Reads the fleet, tokens and schedules, opens the store and the sales
    // database, binds the address. False with error set.
    bool Open(std::string& error);
    int Port() const { return port_; }
    // Serves until Shutdown (from another thread); runs the schedules.
    void Serve();
    // Cancels every running job, waits for them and logs each scale's
    // account, then stops serving.
    void Shutdown();
    // Rereads the fleet, the tokens and the schedules; what fails to read
    // leaves what was held.
    bool Reload(std::string& error);

    // Every endpoint the server answers.
    static const std::vector<RouteInfo>& Routes();
    // The OpenAPI 3 document of the API.
    static nlohmann::json OpenApi();

    JobTable& Jobs() { return jobs_; }

private:
    struct Probe {
        std::chrono::steady_clock::time_point at{};
        std::string checkedAt;
        bool reachable = false;
        int scaleType = -1;
        std::string error;
    };
    class Handlers;
    friend class Handlers;

    std::vector<LineSpec> Fleet() const;
    bool FindScale(const std::string& name, LineSpec& out) const;
    void EnsureProbed(const std::vector<LineSpec>& lines);
    nlohmann::json ScaleJson(const LineSpec& line, const std::vector<SyncRow>& syncs,
                             const std::vector<ScaleRow>& known);
    FleetSettings Settings(const char* subcommand) const;
    // The schedules' thread: runs each due run as a job.
    void ScheduleLoop();
    std::shared_ptr<Job> StartRun(const ScheduleEntry& entry, std::string& error);
    std::shared_ptr<Job> StartSync(const ConverterEntry& type, const std::vector<std::string>& lines,
                                   const std::vector<LineSpec>& targets, const nlohmann::json& params, bool remove,
                                   bool dryRun, bool force, bool verify, bool wait, int64_t maxDelete,
                                   std::string& error);
    std::shared_ptr<Job> StartCollect(const std::vector<client::ReportName>& reports, int64_t from, int64_t to,
                                      bool everyNumber, const std::vector<LineSpec>& targets,
                                      const nlohmann::json& params, bool wait, std::string& error);

    ServiceConfig config_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<Handlers> handlers_;
    int port_ = 0;
    mutable std::shared_mutex fleetMutex_;  // fleet_, tokens_, schedules_
    std::vector<LineSpec> fleet_;
    std::map<std::string, size_t> byName_;
    TokenTable tokens_;
    std::vector<ScheduleEntry> schedules_;
    StateStore state_;
    ReportDatabase sales_;
    JobTable jobs_;
    std::mutex probeMutex_;  // one probe round at a time
    std::mutex probesMutex_;
    std::map<std::string, Probe> probes_;
    std::mutex targetsMutex_;
    std::map<int, std::string> syncTargets_;  // type code: when its latest sync was asked (UTC)
    ScheduleBook book_;
    std::mutex nextMutex_;
    std::map<std::string, SystemTime> nextRuns_;         // by schedule name
    std::map<std::string, std::shared_ptr<Job>> runs_;  // each schedule's latest run
    std::thread scheduler_;
    std::atomic<bool> stopping_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<uint64_t> fileNumber_{0};
};

}  // namespace scalelink::tool
