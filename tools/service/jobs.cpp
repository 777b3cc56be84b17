#include "service/jobs.h"

#include "base/interrupt.h"
#include "state/state_store.h"

namespace scalelink::tool {

Job::Job(std::string id, std::string kind, const std::vector<LineSpec>& lines, nlohmann::json params)
    : id_(std::move(id)), kind_(std::move(kind)), lines_(lines), params_(std::move(params)), createdAt_(UtcNow())
{
    for (const LineSpec& line : lines_) {
        JobScale s;
        s.name = line.Label();
        scales_.push_back(s);
    }
}

void Job::Cancel()
{
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    ChangedLocked();
}

void Job::ChangedLocked()
{
    ++version_;
    changed_.notify_all();
}

void Job::Begin(size_t scale)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scales_[scale].state = "running";
    ChangedLocked();
}

void Job::Progress(size_t scale, uint64_t done, uint64_t total)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scales_[scale].done = done;
    scales_[scale].total = total;
    ChangedLocked();
}

void Job::Finish(size_t scale, const Outcome& outcome)
{
    std::lock_guard<std::mutex> lock(mutex_);
    JobScale& s = scales_[scale];
    s.state = outcome.ok ? "done" : (stop_ ? "cancelled" : "failed");
    s.message = outcome.message;
    ChangedLocked();
}

void Job::SetRunning()
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = "running";
    ChangedLocked();
}

void Job::End(nlohmann::json result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bool failed = false;
    for (const JobScale& s : scales_) failed = failed || s.state != "done";
    if (result.is_object() && result.contains("error")) failed = true;
    state_ = stop_ ? "cancelled" : failed ? "failed" : "done";
    finishedAt_ = UtcNow();
    result_ = std::move(result);
    ChangedLocked();
}

bool Job::Ended() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !finishedAt_.empty();
}

std::string Job::State() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::vector<JobScale> Job::Scales() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return scales_;
}

nlohmann::json Job::Json() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json scales = nlohmann::json::array();
    size_t done = 0, failed = 0;
    for (const JobScale& s : scales_) {
        scales.push_back(
            {{"name", s.name}, {"state", s.state}, {"done", s.done}, {"total", s.total}, {"message", s.message}});
        done += s.state == "done";
        failed += s.state == "failed" || s.state == "cancelled";
    }
    nlohmann::json j = {{"id", id_},
                        {"kind", kind_},
                        {"state", state_},
                        {"created_at", createdAt_},
                        {"finished_at", finishedAt_.empty() ? nlohmann::json() : nlohmann::json(finishedAt_)},
                        {"params", params_},
                        {"succeeded", done},
                        {"failed", failed},
                        {"scales", scales},
                        {"result", result_.is_null() ? nlohmann::json::object() : result_}};
    return j;
}

std::vector<std::string> Job::Account() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (size_t i = 0; i < scales_.size(); ++i) {
        const JobScale& s = scales_[i];
        const std::string who = s.name == lines_[i].Address() ? s.name : s.name + " (" + lines_[i].Address() + ")";
        if (s.state == "done") lines.push_back(who + ": " + s.message);
        else if (s.state == "queued" || (s.state == "cancelled" && s.message.empty()))
            lines.push_back(who + ": FAILED: not started: cancelled");
        else lines.push_back(who + ": FAILED: " + s.message);
    }
    return lines;
}

uint64_t Job::WaitChange(uint64_t version, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return version_ != version; });
    return version_;
}

void RunJobScales(Job& job, size_t parallel, const ScaleWork& work)
{
    const size_t count = job.Lines().size();
    std::atomic<size_t> next{0};
    auto worker = [&] {
        interrupt::ThreadStop stop(job.StopFlag());
        for (;;) {
            const size_t i = next++;
            if (i >= count) return;
            if (job.Cancelled()) {
                job.Finish(i, {false, "not started: cancelled"});
                continue;
            }
            job.Begin(i);
            Outcome outcome;
            try {
                outcome = work(job.Lines()[i], i);
            } catch (const std::exception& e) {
                outcome = {false, std::string("internal error: ") + e.what()};
            }
            if (!outcome.ok && job.Cancelled() && outcome.message.find("interrupted") == std::string::npos)
                outcome.message = "interrupted: " + outcome.message;
            job.Finish(i, outcome);
        }
    };
    std::vector<std::thread> threads;
    const size_t n = std::max<size_t>(1, std::min(parallel, count));
    for (size_t t = 1; t < n; ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
}

JobTable::~JobTable()
{
    CancelAll();
    WaitAll();
}

std::shared_ptr<Job> JobTable::Start(const std::string& kind, const std::vector<LineSpec>& lines,
                                     nlohmann::json params, std::function<void(Job&)> body)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Forget the oldest ended jobs past the number kept.
    size_t ended = 0;
    for (const Entry& e : jobs_) ended += e.job->Ended();
    for (auto it = jobs_.begin(); it != jobs_.end() && ended > kKeptJobs;) {
        if (it->job->Ended()) {
            if (it->thread.joinable()) it->thread.join();
            it = jobs_.erase(it);
            --ended;
        } else {
            ++it;
        }
    }
    auto job = std::make_shared<Job>(std::to_string(next_++), kind, lines, std::move(params));
    Entry entry{job, {}};
    entry.thread = std::thread([job, body = std::move(body)] {
        job->SetRunning();
        body(*job);
    });
    jobs_.push_back(std::move(entry));
    return job;
}

std::shared_ptr<Job> JobTable::Find(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : jobs_)
        if (e.job->Id() == id) return e.job;
    return nullptr;
}

std::vector<std::shared_ptr<Job>> JobTable::List() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Job>> out;
    for (const Entry& e : jobs_) out.push_back(e.job);
    return out;
}

std::vector<std::shared_ptr<Job>> JobTable::Running() const
{
    std::vector<std::shared_ptr<Job>> out;
    for (auto& job : List())
        if (!job->Ended()) out.push_back(job);
    return out;
}

void JobTable::CancelAll()
{
    for (auto& job : Running()) job->Cancel();
}

void JobTable::WaitAll()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Entry& e : jobs_)
            if (e.thread.joinable()) threads.push_back(std::move(e.thread));
    }
    for (std::thread& t : threads) t.join();
}

}  // namespace scalelink::tool
