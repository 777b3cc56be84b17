// The service's long work as jobs: a job works on a list of scales, at most
// a given number at once, reports each scale's progress and outcome, and
// can be cancelled; its workers stop on the job's own flag (see
// interrupt::ThreadStop), so a cancel ends one job's work after the exchange
// in flight, as Ctrl-C ends the program's.
#pragma once

#include "base/line_list.h"
#include "fleet/parallel.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scalelink::tool {

struct JobScale {
    std::string name;            // the scale's label (fleet name)
    std::string state = "queued";  // queued, running, done, failed, cancelled
    uint64_t done = 0, total = 0;
    std::string message;
};

class Job {
public:
    Job(std::string id, std::string kind, const std::vector<LineSpec>& lines, nlohmann::json params);

    const std::string& Id() const { return id_; }
    const std::string& Kind() const { return kind_; }
    const std::vector<LineSpec>& Lines() const { return lines_; }
    const std::atomic<bool>& StopFlag() const { return stop_; }
    bool Cancelled() const { return stop_; }
    void Cancel();

    void Begin(size_t scale);
    void Progress(size_t scale, uint64_t done, uint64_t total);
    void Finish(size_t scale, const Outcome& outcome);
    // The job as a whole: running, then done (every scale succeeded),
    // failed or cancelled, with its result.
    void SetRunning();
    void End(nlohmann::json result);

    bool Ended() const;
    std::string State() const;
    nlohmann::json Json() const;
    // Each scale's lines as the program's summary prints them.
    std::vector<std::string> Account() const;
    std::vector<JobScale> Scales() const;
    // Waits until something changed after version, or timeout; returns the
    // version now.
    uint64_t WaitChange(uint64_t version, std::chrono::milliseconds timeout) const;

private:
    void ChangedLocked();
    const std::string id_, kind_;
    const std::vector<LineSpec> lines_;
    const nlohmann::json params_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint64_t version_ = 0;
    std::string state_ = "queued", createdAt_, finishedAt_;
    std::vector<JobScale> scales_;
    nlohmann::json result_;
};

// Runs work on each scale of the job, at most parallel at once, each call
// under the job's stop flag; a scale not begun when the job is cancelled is
// marked cancelled. Returns once every scale is done.
using ScaleWork = std::function<Outcome(const LineSpec& line, size_t index)>;
void RunJobScales(Job& job, size_t parallel, const ScaleWork& work);

class JobTable {
public:
    ~JobTable();  // CancelAll, WaitAll

    // Starts body(job) on a thread of its own; the job ends when body
    // returns (Job::End is called by body).
    std::shared_ptr<Job> Start(const std::string& kind, const std::vector<LineSpec>& lines, nlohmann::json params,
                               std::function<void(Job&)> body);
    std::shared_ptr<Job> Find(const std::string& id) const;
    std::vector<std::shared_ptr<Job>> List() const;
    // Jobs not ended yet.
    std::vector<std::shared_ptr<Job>> Running() const;
    void CancelAll();
    void WaitAll();

    // Ended jobs kept for their results; older ones are forgotten.
    static constexpr size_t kKeptJobs = 200;

private:
    struct Entry {
        std::shared_ptr<Job> job;
        std::thread thread;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> jobs_;
    uint64_t next_ = 1;
};

}  // namespace scalelink::tool
