// The schedules' side of the service: each due run starts as a job, a run
// still going makes the next one wait for the following time, and every
// scale's work takes the scale's lease (waiting for it), so that runs never
// overlap on one scale.
#include "service/event_log.h"
#include "service/record_body.h"
#include "service/service.h"

#include <fstream>
#include <sstream>

namespace scalelink::tool {

std::shared_ptr<Job> Service::StartRun(const ScheduleEntry& e, std::string& error)
{
    std::vector<LineSpec> targets;
    for (const LineSpec& l : Fleet()) {
        // The target is "all", a tag or a list of labels, told apart by how the text starts:
        // rfind(x, 0) == 0 holds just when it begins with x. A target of none of these forms
        // selects nothing and ends in the error below.
        bool take = e.target == "all";
        if (e.target.rfind("tag:", 0) == 0)
            take = std::find(l.tags.begin(), l.tags.end(), e.target.substr(4)) != l.tags.end();
        if (e.target.rfind("scales:", 0) == 0) {
            // "scales:a,b" loses its first 7 characters and splits into a and b. A name must equal
            // a label exactly, so a space after a comma counts as part of the name.
            std::stringstream names(e.target.substr(7));
            for (std::string n; std::getline(names, n, ',');) take = take || n == l.Label();
        }
        if (take) targets.push_back(l);
    }
    if (targets.empty()) {
        error = "no scale of the fleet is selected by " + e.target;
        return nullptr;
    }
    const nlohmann::json params = {{"schedule", e.name}, {"what", e.what}};
    if (e.kind == "sync") {
        const ConverterEntry* type = FindConverter(e.args[0]);
        if (type == nullptr || type->memory) {
            error = "no record type " + e.args[0];
            return nullptr;
        }
        std::ifstream in(e.args[1], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            error = "cannot read \"" + e.args[1] + "\"";
            return nullptr;
        }
        std::vector<std::string> lines;
        const std::string& path = e.args[1];
        const bool json = path.size() > 5 && path.substr(path.size() - 5) == ".json";
        bool ok = false;
        if (json) {
            try {
                ok = JsonRecordLines(*type, nlohmann::json::parse(text.str()), lines, error);
            } catch (const std::exception&) {
                // parse throws on malformed text, while the caller of StartRun expects null and
                // error.
                error = "not JSON";
            }
        } else {
            ok = CsvRecordLines(*type, text.str(), lines, error);
        }
        if (!ok || !CheckBodyLines(*type, lines, error)) {
            error = path + ": " + error;
            return nullptr;
        }
        bool remove = false, force = false;
        int64_t maxDelete = -1;
        for (size_t i = 2; i < e.args.size(); ++i) {
            if (e.args[i] == "--delete") remove = true;
            else if (e.args[i] == "--force") force = true;
            else maxDelete = std::stoll(e.args[i].substr(13));
        }
        // After params come remove as asked, no dry run, force as asked, no verify, and wait on,
        // so that the job waits for a busy scale's lease.
        return StartSync(*type, lines, targets, params, remove, false, force, false, true, maxDelete, error);
    }
    std::vector<client::ReportName> reports;
    for (const std::string& name : e.args) {
        client::ReportName r;
        if (!client::FindReport(name, r)) {
            error = "no report " + name;
            return nullptr;
        }
        reports.push_back(r);
    }
    return StartCollect(reports, 1, client::kLastReportNumber, false, targets, params, true, error);
}

void Service::ScheduleLoop()
{
    const SystemTime origin = std::chrono::system_clock::now();
    std::map<std::string, std::string> known;  // name: what and when, to see a changed entry
    bool first = true;
    while (!stopping_) {
        std::vector<ScheduleEntry> entries;
        {
            // The entries are copied so that the lock is free again before files are read and jobs
            // started.
            std::shared_lock lock(fleetMutex_);
            entries = schedules_;
        }
        const SystemTime now = std::chrono::system_clock::now();
        std::map<std::string, std::string> seen;
        for (const ScheduleEntry& e : entries) {
            const std::string shape = e.when + " " + e.target + " " + e.what;
            seen[e.name] = shape;
            bool runNow = false;
            {
                std::lock_guard<std::mutex> lock(nextMutex_);
                // An entry that is new, or whose time, target or command changed, gets its next
                // time worked out afresh. On the first pass known is empty, so this holds for
                // every entry.
                if (known.count(e.name) == 0 || known[e.name] != shape) {
                    nextRuns_[e.name] = NextRun(e, now, origin);
                    // A run missed while the service was down runs once now.
                    const nlohmann::json last = book_.Last(e.name);
                    SystemTime lastStart{};
                    // Take a daily 02:00 run last started on Monday and a service started on
                    // Wednesday at 01:00: the last due time, Tuesday 02:00, is later than Monday's
                    // start, so it runs now. Several missed times still give one run. After the
                    // first pass this is skipped, so an entry added by a reload waits for its
                    // time.
                    if (first && last.is_object() && last.contains("started_at") &&
                        ParseIsoTime(last["started_at"].get<std::string>(), lastStart) &&
                        LastDue(e, now) > lastStart) {
                        runNow = true;
                        LogEvent("schedule-missed", {{"schedule", e.name}, {"last_run", last["started_at"]}});
                    }
                } else if (nextRuns_[e.name] <= now) {
                    runNow = true;
                    // Worked out from now, not from the time just due, so a late pass does not run
                    // once for each time gone by.
                    nextRuns_[e.name] = NextRun(e, now, origin);
                }
            }
            // A run that ended: its result is kept.
            auto& run = runs_[e.name];
            // This comes before the check for a run still going; otherwise a run that has just
            // ended would make the due one be skipped.
            if (run && run->Ended()) {
                const nlohmann::json j = run->Json();
                book_.Record(e.name, {{"job", run->Id()},
                                      {"started_at", j["created_at"]},
                                      {"finished_at", j["finished_at"]},
                                      {"state", j["state"]},
                                      {"succeeded", j["succeeded"]},
                                      {"failed", j["failed"]}});
                run.reset();
            }
            if (!runNow) continue;
            // The next time has already been moved on above, so a skipped run is dropped, not
            // queued.
            if (run) {
                LogEvent("schedule-skipped", {{"schedule", e.name}, {"reason", "the last run is still going"}});
                continue;
            }
            std::string error;
            // run refers to the entry's slot in runs_, so the job stays there for later passes to
            // follow.
            run = StartRun(e, error);
            if (!run) {
                LogEvent("schedule-failed", {{"schedule", e.name}, {"error", error}});
                // The failed attempt is recorded with a start time, so a restart does not take it
                // for a missed run.
                book_.Record(e.name, {{"job", nullptr}, {"started_at", UtcNow()}, {"finished_at", UtcNow()},
                                      {"state", "failed"}, {"error", error}});
                continue;
            }
            LogEvent("schedule-run", {{"schedule", e.name}, {"job", run->Id()}});
            book_.Record(e.name, {{"job", run->Id()}, {"started_at", UtcNow()}, {"finished_at", nullptr},
                                  {"state", "running"}});
        }
        known = std::move(seen);
        first = false;
        std::unique_lock<std::mutex> lock(wakeMutex_);
        // Up to half a second passes between looks at the schedules; a notify with stopping_ set
        // ends the wait early.
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_.load(); });
    }
    // Runs ended by the stop keep their results too.
    for (auto& [name, run] : runs_) {
        if (!run) continue;
        // Cancelling does not end the job at once, so the result is read after Ended holds.
        run->Cancel();
        while (!run->Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const nlohmann::json j = run->Json();
        book_.Record(name, {{"job", run->Id()}, {"started_at", j["created_at"]}, {"finished_at", j["finished_at"]},
                            {"state", j["state"]}, {"succeeded", j["succeeded"]}, {"failed", j["failed"]}});
    }
}

}  // namespace scalelink::tool
